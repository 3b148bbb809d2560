// IndexCollector: the unique / required rules as Access applies them, the two-step insert that
// leaves nothing behind on rejection, distinct counts, and key order of the collected entries.
#include "target/index/index_collector.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace rowvane::target::index {
namespace {

std::vector<const Value*> Ptrs(const std::vector<Value>& values) {
  std::vector<const Value*> out;
  for (const Value& v : values) out.push_back(&v);
  return out;
}

Status AddRow(IndexCollector& c, std::vector<Value> values, uint32_t page, uint8_t row) {
  return c.Add(Ptrs(values), page, row);
}

TEST(IndexCollectorTest, PrimaryKeyRejectsDuplicatesAndNulls) {
  IndexCollector pk({{ColumnType::kLong}, {ColumnType::kText}}, kPrimaryKeyIndexFlags);
  EXPECT_TRUE(AddRow(pk, {int64_t{1}, std::u16string(u"a")}, 10, 0).ok());
  EXPECT_TRUE(AddRow(pk, {int64_t{1}, std::u16string(u"b")}, 10, 1).ok());
  EXPECT_TRUE(AddRow(pk, {int64_t{2}, std::u16string(u"a")}, 10, 2).ok());

  const struct {
    const char* name;
    std::vector<Value> values;
  } rejected[] = {
      {"same key", {int64_t{1}, std::u16string(u"a")}},
      {"case and trailing spaces do not count", {int64_t{1}, std::u16string(u"B  ")}},
      {"NULL in one column", {int64_t{3}, NullValue{}}},
      {"NULL in every column", {NullValue{}, NullValue{}}},
  };
  for (const auto& r : rejected) {
    SCOPED_TRACE(r.name);
    Result<PendingKey> pending = pk.Check(Ptrs(r.values));
    EXPECT_EQ(pending.status().code(), StatusCode::kConstraint);
    EXPECT_EQ(AddRow(pk, r.values, 11, 0).code(), StatusCode::kConstraint);
  }
  EXPECT_EQ(pk.entry_count(), 3u);
  EXPECT_EQ(pk.distinct_keys(), 3u);
}

TEST(IndexCollectorTest, UniqueIndexLetsAllNullKeysRepeat) {
  IndexCollector unique({{ColumnType::kLong}, {ColumnType::kLong}}, kUniqueIndexFlags);
  EXPECT_TRUE(AddRow(unique, {NullValue{}, NullValue{}}, 10, 0).ok());
  EXPECT_TRUE(AddRow(unique, {NullValue{}, NullValue{}}, 10, 1).ok());
  // A key that is only partly NULL still takes part in uniqueness, as in Access.
  EXPECT_TRUE(AddRow(unique, {int64_t{1}, NullValue{}}, 10, 2).ok());
  EXPECT_EQ(AddRow(unique, {int64_t{1}, NullValue{}}, 10, 3).code(), StatusCode::kConstraint);
  EXPECT_EQ(unique.entry_count(), 3u);
  EXPECT_EQ(unique.distinct_keys(), 2u);
}

TEST(IndexCollectorTest, PlainAndIgnoreNullsIndexes) {
  IndexCollector plain({{ColumnType::kInteger}}, kPlainIndexFlags);
  for (uint8_t row = 0; row < 6; ++row) {
    EXPECT_TRUE(AddRow(plain, {int64_t{row % 2}}, 20, row).ok());
  }
  EXPECT_TRUE(AddRow(plain, {NullValue{}}, 20, 6).ok());
  EXPECT_EQ(plain.entry_count(), 7u);
  EXPECT_EQ(plain.distinct_keys(), 3u);

  IndexCollector ignoring({{ColumnType::kInteger}}, kIndexFlagAlwaysSet | kIndexFlagIgnoreNulls);
  EXPECT_TRUE(AddRow(ignoring, {NullValue{}}, 20, 0).ok());
  EXPECT_TRUE(AddRow(ignoring, {int64_t{5}}, 20, 1).ok());
  EXPECT_EQ(ignoring.entry_count(), 1u);
}

TEST(IndexCollectorTest, CheckChangesNothingUntilCommit) {
  IndexCollector unique({{ColumnType::kLong}}, kUniqueIndexFlags);
  const std::vector<Value> row = {int64_t{7}};
  Result<PendingKey> first = unique.Check(Ptrs(row));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(unique.entry_count(), 0u);
  EXPECT_TRUE(unique.Check(Ptrs(row)).ok());
  unique.Commit(std::move(*first), 3, 0);
  EXPECT_EQ(unique.Check(Ptrs(row)).status().code(), StatusCode::kConstraint);
  EXPECT_EQ(unique.entry_count(), 1u);
}

TEST(IndexCollectorTest, TypeMismatchIsNotAConstraint) {
  IndexCollector c({{ColumnType::kLong}}, kPlainIndexFlags);
  EXPECT_EQ(AddRow(c, {std::u16string(u"x")}, 1, 0).code(), StatusCode::kTypeMismatch);
  EXPECT_EQ(c.entry_count(), 0u);
}

TEST(IndexCollectorTest, CheckRowPicksColumnsByNumber) {
  IndexCollector c({{ColumnType::kText, true, 0, 2}, {ColumnType::kLong, true, 0, 0}},
                   kUniqueIndexFlags);
  const std::vector<Value> row = {int64_t{5}, std::u16string(u"ignored"), std::u16string(u"k")};
  Result<PendingKey> pending = c.CheckRow(row);
  ASSERT_TRUE(pending.ok()) << pending.status().ToString();
  const std::vector<Value> in_order = {std::u16string(u"k"), int64_t{5}};
  const std::vector<IndexColumn> columns = c.columns();
  EXPECT_EQ(pending->key, EncodeIndexKey(columns, Ptrs(in_order)).value());
  EXPECT_EQ(c.CheckRow(std::vector<Value>{int64_t{1}}).status().code(),
            StatusCode::kInvalidArgument);
}

TEST(IndexCollectorTest, SortedEntriesAreInIndexOrder) {
  IndexCollector c({{ColumnType::kLong}}, kPlainIndexFlags);
  std::mt19937 random(7);
  for (uint32_t i = 0; i < 5000; ++i) {
    const int64_t v = static_cast<int64_t>(random() % 1000) - 500;
    ASSERT_TRUE(AddRow(c, {v}, 100 + i / 100, static_cast<uint8_t>(i % 100)).ok());
  }
  const std::vector<IndexEntryView> sorted = c.SortedEntries();
  ASSERT_EQ(sorted.size(), 5000u);
  for (size_t i = 1; i < sorted.size(); ++i) {
    ASSERT_LT(CompareIndexEntries(sorted[i - 1], sorted[i]), 0) << i;
  }
  EXPECT_LE(c.distinct_keys(), 1000u);
  EXPECT_GT(c.distinct_keys(), 900u);
}

// Keys that arrive in order are checked against the last key alone; the first key out of order
// switches to the hash table, which must then know every key that came before, repeats included.
TEST(IndexCollectorTest, KeysInOrderThenOutOfOrder) {
  IndexCollector unique({{ColumnType::kLong}}, kUniqueIndexFlags);
  IndexCollector plain({{ColumnType::kLong}}, kPlainIndexFlags);
  const int64_t ascending[] = {1, 2, 2, 3, 5, 8, 8, 8};
  const int64_t afterwards[] = {4, 8, 1, 0, 9, 4};
  std::set<int64_t> seen;
  uint8_t row = 0;
  for (int64_t v : ascending) {
    EXPECT_EQ(AddRow(unique, {v}, 7, row).ok(), !seen.contains(v)) << v;
    EXPECT_TRUE(AddRow(plain, {v}, 7, row++).ok()) << v;
    seen.insert(v);
  }
  EXPECT_EQ(unique.distinct_keys(), 5u);
  EXPECT_EQ(plain.distinct_keys(), 5u);
  for (int64_t v : afterwards) {
    EXPECT_EQ(AddRow(unique, {v}, 7, row).ok(), !seen.contains(v)) << v;
    EXPECT_TRUE(AddRow(plain, {v}, 7, row++).ok()) << v;
    seen.insert(v);
  }
  EXPECT_EQ(unique.distinct_keys(), seen.size());
  EXPECT_EQ(plain.distinct_keys(), seen.size());
  EXPECT_EQ(unique.entry_count(), seen.size());
  EXPECT_EQ(plain.entry_count(), std::size(ascending) + std::size(afterwards));

  // A key checked while the keys were in order and committed after another check found one out
  // of order still lands in the hash table.
  IndexCollector c({{ColumnType::kLong}}, kUniqueIndexFlags);
  ASSERT_TRUE(AddRow(c, {int64_t{10}}, 1, 0).ok());
  Result<PendingKey> eleven = c.Check(Ptrs({int64_t{11}}));
  ASSERT_TRUE(eleven.ok());
  ASSERT_TRUE(c.Check(Ptrs({int64_t{5}})).ok());
  c.Commit(std::move(*eleven), 1, 1);
  EXPECT_EQ(AddRow(c, {int64_t{11}}, 1, 2).code(), StatusCode::kConstraint);
  EXPECT_TRUE(AddRow(c, {int64_t{5}}, 1, 3).ok());
  EXPECT_EQ(c.distinct_keys(), 3u);
}

TEST(IndexCollectorTest, PreloadedEntriesCountForUniqueness) {
  IndexCollector c({{ColumnType::kLong}}, kUniqueIndexFlags);
  const std::string key_one = CatalogIdKey(1);
  EXPECT_TRUE(c.AddEncoded(key_one, 4, 0).ok());
  EXPECT_EQ(c.AddEncoded(key_one, 4, 1).code(), StatusCode::kConstraint);
  EXPECT_EQ(AddRow(c, {int64_t{1}}, 4, 2).code(), StatusCode::kConstraint);
  EXPECT_TRUE(AddRow(c, {int64_t{2}}, 4, 3).ok());
  EXPECT_EQ(c.distinct_keys(), 2u);
}

}  // namespace
}  // namespace rowvane::target::index
