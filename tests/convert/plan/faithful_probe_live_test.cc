// The questions about a table's stored values, asked of a live MariaDB server beside the values
// older applications leave behind (dates and times Access cannot hold): ranges and UTF-16 lengths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "source/table_description.h"
#include "tests/support/live_server.h"

namespace rowvane::source {
namespace {

using ::testing::Optional;

class ValueQuestionsLiveTest : public rowvane::testing::LiveServerTest {};

TEST_F(ValueQuestionsLiveTest, AnswersRangesAndLengthsWhateverElseTheTableHolds) {
  rowvane::testing::LiveConnection source;
  ASSERT_TRUE(source.Open(address_, scratch_->name()));
  ASSERT_TRUE(source.Execute("SET SESSION sql_mode = 'ALLOW_INVALID_DATES'"));
  // Dates and times Access cannot hold beside good ones; `m` holds `n`'s values under an index,
  // whose ends give its range without a pass over the rows.
  ASSERT_TRUE(source.Execute(
      "CREATE TABLE `t'x` (zero DATE NOT NULL, partial DATETIME NOT NULL, past DATE NOT NULL,"
      " ancient DATE NOT NULL, long_time TIME NOT NULL, negative TIME NOT NULL,"
      " fine DATETIME NOT NULL, maybe DATE, stamp TIMESTAMP NOT NULL DEFAULT 0,"
      " n BIGINT, t VARCHAR(20), m BIGINT, KEY (m))"));
  ASSERT_TRUE(source.Execute(
      "INSERT INTO `t'x` VALUES"
      " ('2020-01-01', '2020-01-01 10:00:00', '2020-02-29', '2020-01-01', '23:59:59',"
      "  '00:00:00', '0100-01-01 00:00:00', NULL, '2020-01-01 00:00:00', -5000000000, 'ab',"
      "  -5000000000),"
      " ('0000-00-00', '2020-00-10 10:00:00', '2021-02-29', '0099-12-31', '24:00:00',"
      "  '-00:00:01', '9999-12-31 23:59:59', '0000-00-00', 0, 7,"
      "  '\xF0\x9F\x98\x80\xF0\x9F\x98\x80x', 7)"));
  Result<SourceDescription> read = ReadSourceDescription(source.get(), scratch_->name(), "t'x");
  ASSERT_TRUE(read.ok()) << read.status().ToString();
  SourceDescription description = std::move(read).value();
  std::vector<ColumnQuestion> questions;
  for (size_t i = 0; i < description.columns.size(); ++i) {
    const std::string& type = description.columns[i].data_type;
    if (type == "bigint") questions.push_back(ColumnQuestion{i, ValueQuestion::kRange});
    if (type == "varchar") questions.push_back(ColumnQuestion{i, ValueQuestion::kLongestUtf16});
  }
  ASSERT_TRUE(AskAboutValues(source.get(), questions, &description).ok());
  const auto facts = [&](size_t i) { return description.columns[i].facts; };
  for (const size_t ranged : {9u, 11u}) {
    ASSERT_TRUE(facts(ranged).range.has_value()) << ranged;
    EXPECT_THAT(facts(ranged).range->min, Optional(std::string("-5000000000")));
    EXPECT_THAT(facts(ranged).range->max, Optional(std::string("7")));
  }
  EXPECT_THAT(facts(10).longest_utf16, Optional(5u));  // two characters beyond U+FFFF and one
  // With a bound, bytes settle it where no value has more (each unit takes at least a byte);
  // where one has, the units are counted.
  for (const auto& [bound, longest] : {std::pair<uint64_t, uint64_t>{20, 9}, {4, 5}}) {
    description.columns[10].facts = {};
    ASSERT_TRUE(AskAboutValues(source.get(), {{10, ValueQuestion::kLongestUtf16, bound}},
                               &description)
                    .ok());
    EXPECT_THAT(description.columns[10].facts.longest_utf16, Optional(longest)) << bound;
  }

  // An empty table holds nothing to lose.
  ASSERT_TRUE(source.Execute("DELETE FROM `t'x`"));
  SourceDescription empty = std::move(ReadSourceDescription(source.get(), scratch_->name(), "t'x")).value();
  ASSERT_TRUE(AskAboutValues(source.get(), questions, &empty).ok());
  for (const size_t ranged : {9u, 11u}) {
    ASSERT_TRUE(empty.columns[ranged].facts.range.has_value());  // asked: the column holds no value
    EXPECT_EQ(empty.columns[ranged].facts.range->min, std::nullopt);
  }
  EXPECT_THAT(empty.columns[10].facts.longest_utf16, Optional(0u));
}

}  // namespace
}  // namespace rowvane::source
