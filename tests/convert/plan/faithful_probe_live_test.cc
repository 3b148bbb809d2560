// The query that finds required Date/Time columns holding values Access cannot store, run on a
// live MariaDB server against the values older applications leave behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/faithful_plan.h"
#include "tests/support/live_server.h"

namespace rowvane::convert {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

class UnholdableProbeLiveTest : public rowvane::testing::LiveServerTest {};

TEST_F(UnholdableProbeLiveTest, FindsEveryKindOfValueThatWouldArriveAsNull) {
  rowvane::testing::LiveConnection source;
  ASSERT_TRUE(source.Open(address_, scratch_->name()));
  ASSERT_TRUE(source.Execute("SET SESSION sql_mode = 'ALLOW_INVALID_DATES'"));
  // One column per kind of value, each beside good ones; `fine` holds only holdable values and
  // `maybe` may be NULL, so neither needs a probe.
  ASSERT_TRUE(source.Execute(
      "CREATE TABLE `t'x` (zero DATE NOT NULL, partial DATETIME NOT NULL, past DATE NOT NULL,"
      " ancient DATE NOT NULL, long_time TIME NOT NULL, negative TIME NOT NULL,"
      " fine DATETIME NOT NULL, maybe DATE, stamp TIMESTAMP NOT NULL DEFAULT 0)"));
  ASSERT_TRUE(source.Execute(
      "INSERT INTO `t'x` VALUES"
      " ('2020-01-01', '2020-01-01 10:00:00', '2020-02-29', '2020-01-01', '23:59:59',"
      "  '00:00:00', '0100-01-01 00:00:00', NULL, '2020-01-01 00:00:00'),"
      " ('0000-00-00', '2020-00-10 10:00:00', '2021-02-29', '0099-12-31', '24:00:00',"
      "  '-00:00:01', '9999-12-31 23:59:59', '0000-00-00', 0)"));

  SourceDescription description;
  description.schema = scratch_->name();
  description.table = "t'x";
  for (const char* name : {"zero", "partial", "past", "ancient", "fine", "maybe", "stamp"}) {
    SourceColumn column;
    column.name = name;
    column.data_type = std::string(name) == "stamp" ? "timestamp" : "datetime";
    column.nullable = std::string(name) == "maybe";
    description.columns.push_back(column);
  }
  for (const char* name : {"long_time", "negative"}) {
    SourceColumn column;
    column.name = name;
    column.data_type = "time";
    column.nullable = false;
    description.columns.push_back(column);
  }
  const TablePlan plan = PlanFaithfulTable(description, ConversionTables{{{"t'x", "t'x"}}, {}});
  const UnholdableValuesProbe probe = PlanUnholdableValuesProbe(plan);
  ASSERT_THAT(probe.columns, ElementsAre(0, 1, 2, 3, 4, 6, 7, 8));

  const std::vector<rowvane::testing::LiveRow> rows = source.Query(probe.sql);
  ASSERT_EQ(rows.size(), 1u) << probe.sql;
  EXPECT_THAT(rows[0], ElementsAre(Optional(std::string("1")), Optional(std::string("1")),
                                   Optional(std::string("1")), Optional(std::string("1")),
                                   Optional(std::string("0")), Optional(std::string("1")),
                                   Optional(std::string("1")), Optional(std::string("1"))));

  // An empty table holds nothing to lose.
  ASSERT_TRUE(source.Execute("DELETE FROM `t'x`"));
  const std::vector<rowvane::testing::LiveRow> empty = source.Query(probe.sql);
  ASSERT_EQ(empty.size(), 1u);
  for (const auto& value : empty[0]) EXPECT_THAT(value, Optional(std::string("0")));
}

}  // namespace
}  // namespace rowvane::convert
