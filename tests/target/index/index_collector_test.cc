// IndexCollector: the unique / required rules as Access applies them, the two-step insert that
// leaves nothing behind on rejection, distinct counts, key order of the collected entries, and
// entries moved to a spill file and back without changing any of that, and keys out of order
// sorted in runs on file with the unique check settled by their merge.
#include "target/index/index_collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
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

SpillOptions Spill(size_t threshold, std::function<std::FILE*()> open_file = {}) {
  SpillOptions options;
  options.threshold = threshold;
  options.open_file = std::move(open_file);
  return options;
}

using PageMap = std::map<uint32_t, std::array<uint8_t, kIndexPageSize>>;

// Writes the collector's index as the engine does at close; an empty map when it fails.
PageMap WritePages(const IndexCollector& c, Status* status = nullptr) {
  PageMap pages;
  uint32_t next = 100;
  std::unique_ptr<IndexEntrySource> entries = c.Entries();
  Result<IndexWriteResult> written = WriteIndexPages(
      *entries, {}, [&]() -> Result<uint32_t> { return next++; },
      [&](uint32_t n, std::span<const uint8_t> page) {
        std::copy(page.begin(), page.end(), pages[n].begin());
        return Status::Ok();
      });
  if (status != nullptr) *status = written.status();
  if (!written.ok()) pages.clear();
  return pages;
}

// A spilling collector and one that keeps everything in memory take the same rows and must
// agree on every answer, every count and every byte of the index they write, both while the
// keys arrive in order (entries spilled) and after keys out of order brought them back.
TEST(IndexCollectorTest, SpilledEntriesBehaveAsInMemory) {
  const struct {
    const char* name;
    uint8_t flags;
    int64_t per_key;  // rows per key value
  } cases[] = {
      {"primary key", kPrimaryKeyIndexFlags, 1},
      {"plain index, keys repeating across spills", kPlainIndexFlags, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexCollector spilling({{ColumnType::kLong}}, c.flags, Spill(64));
    IndexCollector memory({{ColumnType::kLong}}, c.flags, Spill(0));
    uint32_t row = 0;
    // Rows go to pages from 100 up, unless `page` says otherwise.
    auto add = [&](int64_t v, uint32_t page = 0) {
      if (page == 0) page = 100 + row / 200;
      const Status in_memory = AddRow(memory, {v}, page, static_cast<uint8_t>(row % 200));
      const Status spilled = AddRow(spilling, {v}, page, static_cast<uint8_t>(row % 200));
      ++row;
      EXPECT_EQ(spilled.code(), in_memory.code()) << v << ": " << spilled.ToString();
      return spilled.code();
    };

    int spills = 0;
    for (int64_t i = 0; i < 3000; ++i) {
      const size_t before = spilling.spilled_entries();
      EXPECT_EQ(add(i / c.per_key), StatusCode::kOk);
      if (spilling.spilled_entries() > before) ++spills;
    }
    // The last key answers for the spilled ones while keys come in order.
    EXPECT_EQ(add(2999 / c.per_key), c.per_key == 1 ? StatusCode::kConstraint : StatusCode::kOk);
    EXPECT_GT(spills, 10);
    EXPECT_GT(spilling.spilled_entries(), 2900u);
    EXPECT_EQ(memory.spilled_entries(), 0u);
    EXPECT_EQ(spilling.entry_count(), memory.entry_count());
    EXPECT_EQ(spilling.distinct_keys(), static_cast<size_t>(3000 / c.per_key));
    EXPECT_EQ(spilling.distinct_keys(), memory.distinct_keys());
    const PageMap spilled_pages = WritePages(spilling);
    EXPECT_GT(spilled_pages.size(), 2u);
    EXPECT_TRUE(spilled_pages == WritePages(memory));

    // Keys out of order: repeats of spilled keys (rejected by a unique index), new keys below.
    // In a plain index the last key repeated by a row on an earlier page comes first; it is in
    // key order but not in index order, so it too needs the spilled entries back in memory.
    const StatusCode repeat = c.per_key == 1 ? StatusCode::kConstraint : StatusCode::kOk;
    EXPECT_EQ(add(2999 / c.per_key, 1), repeat);
    if (c.per_key > 1) {
      EXPECT_EQ(spilling.spilled_entries(), 0u);
      Status written;
      EXPECT_TRUE(WritePages(spilling, &written) == WritePages(memory));
      EXPECT_TRUE(written.ok()) << written.ToString();
    }
    EXPECT_EQ(add(0), repeat);
    EXPECT_EQ(spilling.spilled_entries(), 0u);
    EXPECT_EQ(add(-5), StatusCode::kOk);
    EXPECT_EQ(add(400), repeat);
    EXPECT_EQ(add(-5), repeat);
    EXPECT_EQ(add(5000), StatusCode::kOk);
    EXPECT_EQ(add(-6), StatusCode::kOk);
    for (int64_t i = 6000; i < 7000; ++i) EXPECT_EQ(add(i), StatusCode::kOk);
    EXPECT_EQ(spilling.spilled_entries(), 0u);  // never again after keys out of order
    EXPECT_EQ(spilling.entry_count(), memory.entry_count());
    EXPECT_EQ(spilling.distinct_keys(), memory.distinct_keys());
    EXPECT_EQ(spilling.distinct_keys(), static_cast<size_t>(3000 / c.per_key + 1003));
    Status written;
    EXPECT_TRUE(WritePages(spilling, &written) == WritePages(memory));
    EXPECT_TRUE(written.ok()) << written.ToString();
  }
}

// Entries read from an existing index arrive in index order and spill too; Clear forgets them
// with the file, and the collector starts over (spilling again).
TEST(IndexCollectorTest, PreloadedEntriesSpillAndClearStartsOver) {
  IndexCollector c({{ColumnType::kLong}}, kUniqueIndexFlags, Spill(64));
  for (int32_t id = 0; id < 200; ++id) ASSERT_TRUE(c.AddEncoded(CatalogIdKey(id), 4, 0).ok());
  EXPECT_GT(c.spilled_entries(), 150u);
  EXPECT_EQ(c.AddEncoded(CatalogIdKey(199), 4, 1).code(), StatusCode::kConstraint);
  EXPECT_EQ(c.AddEncoded(CatalogIdKey(7), 4, 1).code(), StatusCode::kConstraint);
  EXPECT_EQ(c.entry_count(), 200u);

  c.Clear();
  EXPECT_EQ(c.entry_count(), 0u);
  EXPECT_EQ(c.spilled_entries(), 0u);
  EXPECT_EQ(c.distinct_keys(), 0u);
  EXPECT_EQ(WritePages(c).size(), 1u);  // one empty leaf
  for (int64_t v = 10; v < 60; ++v) ASSERT_TRUE(AddRow(c, {v}, 5, static_cast<uint8_t>(v)).ok());
  EXPECT_GT(c.spilled_entries(), 0u);
  EXPECT_TRUE(AddRow(c, {int64_t{7}}, 5, 200).ok());  // nothing of before the Clear is left
  EXPECT_EQ(c.distinct_keys(), 51u);
}

// Opens a spill file that fails: `mode` "w" gives one that cannot be read back, /dev/full one
// that cannot be written.
std::FILE* OpenFailingFile(const char* mode) {
  if (std::string_view(mode) == "full") return std::fopen("/dev/full", "w+");
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("rowvane-spill-test-" + std::to_string(reinterpret_cast<uintptr_t>(&mode)));
  std::FILE* file = std::fopen(path.c_str(), "w");
  std::filesystem::remove(path);
  return file;
}

TEST(IndexCollectorTest, SpillFileFailures) {
  std::FILE* probe = std::fopen("/dev/full", "w+");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full to fill the disk with";
  std::fclose(probe);

  // A spill that cannot be written keeps the entries in memory; nothing fails.
  IndexCollector full({{ColumnType::kLong}}, kPrimaryKeyIndexFlags,
                      Spill(64, [] { return OpenFailingFile("full"); }));
  IndexCollector memory({{ColumnType::kLong}}, kPrimaryKeyIndexFlags, Spill(0));
  for (int64_t v = 0; v < 1000; ++v) {
    ASSERT_TRUE(AddRow(full, {v}, 9, static_cast<uint8_t>(v % 200)).ok());
    ASSERT_TRUE(AddRow(memory, {v}, 9, static_cast<uint8_t>(v % 200)).ok());
  }
  EXPECT_EQ(full.spilled_entries(), 0u);
  EXPECT_EQ(AddRow(full, {int64_t{3}}, 9, 0).code(), StatusCode::kConstraint);
  EXPECT_TRUE(WritePages(full) == WritePages(memory));

  // A spill that cannot be read back: a key out of order is refused with an I/O error and the
  // collector stays as it was, so keys in order still go in.
  IndexCollector unreadable({{ColumnType::kLong}}, kPlainIndexFlags,
                            Spill(64, [] { return OpenFailingFile("w"); }));
  for (int64_t v = 0; v < 100; ++v) ASSERT_TRUE(AddRow(unreadable, {v}, 9, 100).ok());
  ASSERT_GT(unreadable.spilled_entries(), 0u);
  EXPECT_EQ(AddRow(unreadable, {int64_t{3}}, 9, 0).code(), StatusCode::kIoError);
  EXPECT_TRUE(AddRow(unreadable, {int64_t{100}}, 9, 100).ok());
  EXPECT_EQ(unreadable.entry_count(), 101u);
  Status written;
  EXPECT_TRUE(WritePages(unreadable, &written).empty());
  EXPECT_EQ(written.code(), StatusCode::kIoError);

  // A repeated key with an earlier row pointer is only found out of order at Commit, which
  // cannot refuse it: the collector reports the lost entry from then on.
  EXPECT_TRUE(AddRow(unreadable, {int64_t{100}}, 8, 0).ok());
  EXPECT_EQ(AddRow(unreadable, {int64_t{101}}, 9, 101).code(), StatusCode::kIoError);
  EXPECT_EQ(WritePages(unreadable, &written).size(), 0u);
  EXPECT_EQ(written.code(), StatusCode::kIoError);
  unreadable.Clear();
  EXPECT_TRUE(AddRow(unreadable, {int64_t{1}}, 9, 0).ok());
}

SpillOptions Runs(size_t threshold, std::function<std::FILE*()> open_file = {}) {
  SpillOptions options = Spill(threshold, std::move(open_file));
  options.external_sort = true;
  return options;
}

// Keys out of order sorted in runs on file must write the very index an in-memory collector
// writes, with the same distinct count, while memory holds only the last few entries. The
// first keys arrive in order (spilled as they are: the first run), the rest shuffled.
TEST(IndexCollectorTest, RunsMergeToTheIndexMemoryWrites) {
  const struct {
    const char* name;
    uint8_t flags;
    int64_t per_key;  // rows per key value
  } cases[] = {
      {"primary key", kPrimaryKeyIndexFlags, 1},
      {"unique index", kUniqueIndexFlags, 1},
      {"plain index, keys repeating across runs", kPlainIndexFlags, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexCollector runs({{ColumnType::kText}}, c.flags, Runs(256));
    IndexCollector memory({{ColumnType::kText}}, c.flags, Spill(0));
    std::vector<int64_t> order(3000);
    std::iota(order.begin(), order.end(), int64_t{0});
    std::shuffle(order.begin() + 500, order.end(), std::mt19937(17));
    for (size_t i = 0; i < order.size(); ++i) {
      // Text keys of several lengths: the runs hold records of varying size.
      const int64_t n = order[i] / c.per_key;
      const std::string digits = std::to_string(n * 7919 % 10007);
      const std::u16string text =
          std::u16string(digits.begin(), digits.end()) + std::u16string(n % 7, u'x');
      const auto page = static_cast<uint32_t>(100 + order[i] / 200);
      const auto row = static_cast<uint8_t>(order[i] % 200);
      ASSERT_TRUE(AddRow(memory, {text}, page, row).ok()) << i;
      ASSERT_TRUE(AddRow(runs, {text}, page, row).ok()) << i;
    }
    EXPECT_GT(runs.spilled_entries(), 2900u);
    EXPECT_EQ(runs.entry_count(), memory.entry_count());
    Status written;
    const PageMap pages = WritePages(runs, &written);
    ASSERT_TRUE(written.ok()) << written.ToString();
    EXPECT_GT(pages.size(), 2u);
    EXPECT_TRUE(pages == WritePages(memory));
    EXPECT_EQ(runs.distinct_keys(), memory.distinct_keys());
    EXPECT_EQ(runs.distinct_keys(), static_cast<size_t>(3000 / c.per_key));
    EXPECT_FALSE(runs.duplicate_keys().has_value());
    // A second reading (the tree writer reads twice) gives the same pages.
    EXPECT_TRUE(WritePages(runs) == pages);
  }
}

// With runs a unique index refuses a repeat only while the first key is still in memory; a
// repeat of a key already on file goes in and the merge names both rows. All-NULL keys never
// count. Without runs the same rows are refused as before.
TEST(IndexCollectorTest, RunsFindRepeatedKeysAtTheMerge) {
  const struct {
    const char* name;
    int64_t repeat;  // the key added again after 200 shuffled rows; -1: NULL twice
    bool refused_without_runs;
    bool duplicate;
  } cases[] = {
      {"repeat of a key on file", 3, true, true},
      {"all-NULL keys", -1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexCollector runs({{ColumnType::kLong}}, kUniqueIndexFlags, Runs(128));
    IndexCollector exact({{ColumnType::kLong}}, kUniqueIndexFlags, Spill(128));
    auto value = [](int64_t v) { return v < 0 ? Value(NullValue{}) : Value(v); };
    ASSERT_TRUE(AddRow(runs, {value(c.repeat)}, 50, 7).ok());
    ASSERT_TRUE(AddRow(exact, {value(c.repeat)}, 50, 7).ok());
    std::vector<int64_t> order(200);
    std::iota(order.begin(), order.end(), int64_t{10});
    std::shuffle(order.begin(), order.end(), std::mt19937(5));
    for (int64_t v : order) {
      ASSERT_TRUE(AddRow(runs, {v}, 60, static_cast<uint8_t>(v)).ok());
      ASSERT_TRUE(AddRow(exact, {v}, 60, static_cast<uint8_t>(v)).ok());
    }
    // A repeat of a key still in memory is refused at once.
    ASSERT_TRUE(AddRow(runs, {int64_t{1000}}, 62, 0).ok());
    ASSERT_GT(runs.entry_count(), runs.spilled_entries());
    EXPECT_EQ(AddRow(runs, {int64_t{1000}}, 62, 1).code(), StatusCode::kConstraint);
    ASSERT_TRUE(AddRow(exact, {int64_t{1000}}, 62, 0).ok());
    EXPECT_TRUE(AddRow(runs, {value(c.repeat)}, 40, 1).ok());
    EXPECT_EQ(AddRow(exact, {value(c.repeat)}, 40, 1).code(),
              c.refused_without_runs ? StatusCode::kConstraint : StatusCode::kOk);
    EXPECT_FALSE(runs.duplicate_keys().has_value());  // known only after the merge

    Status written;
    EXPECT_FALSE(WritePages(runs, &written).empty());
    ASSERT_TRUE(written.ok()) << written.ToString();
    ASSERT_EQ(runs.duplicate_keys().has_value(), c.duplicate);
    if (c.duplicate) {
      // In index order: the row on page 40 before the one on page 50.
      EXPECT_EQ(runs.duplicate_keys()->first_page, 40u);
      EXPECT_EQ(runs.duplicate_keys()->first_row, 1u);
      EXPECT_EQ(runs.duplicate_keys()->second_page, 50u);
      EXPECT_EQ(runs.duplicate_keys()->second_row, 7u);
    }
    EXPECT_EQ(runs.distinct_keys(), 202u);
    runs.Clear();
    EXPECT_FALSE(runs.duplicate_keys().has_value());
  }
}

// A lookup (what a relationship asks of its parent's key) finds every key, whether it waits in
// memory, in the spill file as it arrived, or in one of many sorted runs, and says where its
// row lies; it changes nothing of how the entries are kept. Keys that were never added are not
// found, wherever they would fall: below the first, between two, past the last.
TEST(IndexCollectorTest, LookupsFindEveryKeyOnFileAndInMemory) {
  const struct {
    const char* name;
    uint8_t flags;
    SpillOptions spill;
    bool shuffled;
    int64_t per_key;
  } cases[] = {
      {"primary key spilled in order", kPrimaryKeyIndexFlags, Spill(256), false, 1},
      {"unique index in runs", kUniqueIndexFlags, Runs(256), true, 1},
      {"plain index in runs, keys repeating", kPlainIndexFlags, Runs(256), true, 3},
      {"plain index spilled in order, keys repeating", kPlainIndexFlags, Spill(256), false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IndexCollector collector({{ColumnType::kText}}, c.flags, c.spill);
    // Even numbers only, as texts of several lengths (records of varying size on file).
    auto text = [](int64_t n) {
      const std::string digits = std::to_string(100000 + n);
      return Value(std::u16string(digits.begin(), digits.end()) + std::u16string(static_cast<size_t>((n % 5 + 5) % 5), u'z'));
    };
    std::vector<int64_t> order(3000);
    std::iota(order.begin(), order.end(), int64_t{0});
    if (c.shuffled) std::shuffle(order.begin() + 300, order.end(), std::mt19937(3));
    std::map<int64_t, std::pair<uint32_t, uint8_t>> first_row;  // key -> a row holding it
    for (int64_t i : order) {
      const int64_t n = 2 * (i / c.per_key);
      const auto page = static_cast<uint32_t>(100 + i / 200);
      const auto row = static_cast<uint8_t>(i % 200);
      ASSERT_TRUE(AddRow(collector, {text(n)}, page, row).ok()) << i;
      first_row.emplace(n, std::make_pair(page, row));
    }
    ASSERT_GT(collector.spilled_entries(), 2500u);
    const size_t spilled = collector.spilled_entries();
    for (int64_t n = -2; n <= 2 * (3000 / c.per_key) + 1; ++n) {
      const Value v = text(n);
      const std::vector<const Value*> key = {&v};
      auto found = collector.Contains(key);
      ASSERT_TRUE(found.ok()) << found.status().ToString();
      const bool added = first_row.count(n) > 0;
      ASSERT_EQ(*found, added) << n;
      if (!added || c.per_key > 1) continue;
      auto where = collector.FindDuplicate(key);
      ASSERT_TRUE(where.ok() && where->has_value()) << n;
      EXPECT_EQ((*where)->page, first_row[n].first) << n;
      EXPECT_EQ((*where)->row, first_row[n].second) << n;
    }
    EXPECT_EQ(collector.spilled_entries(), spilled);
    // The collector goes on as before: a repeat still refused by a unique index only while it is
    // in memory, new keys accepted, and the index written in order.
    ASSERT_TRUE(AddRow(collector, {text(100001)}, 900, 0).ok());
    const StatusCode repeat = c.per_key == 1 ? StatusCode::kConstraint : StatusCode::kOk;
    EXPECT_EQ(AddRow(collector, {text(100001)}, 900, 1).code(), repeat);
    Status written;
    EXPECT_FALSE(WritePages(collector, &written).empty());
    EXPECT_TRUE(written.ok()) << written.ToString();
  }
}

// Runs that cannot be written stay in memory and nothing fails; runs that cannot be read back
// fail the writing of the index with an I/O error, never a wrong index.
TEST(IndexCollectorTest, RunsWithFailingSpillFiles) {
  std::FILE* probe = std::fopen("/dev/full", "w+");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full to fill the disk with";
  std::fclose(probe);

  IndexCollector full({{ColumnType::kLong}}, kPlainIndexFlags,
                      Runs(64, [] { return OpenFailingFile("full"); }));
  IndexCollector unreadable({{ColumnType::kLong}}, kUniqueIndexFlags,
                            Runs(64, [] { return OpenFailingFile("w"); }));
  IndexCollector memory({{ColumnType::kLong}}, kPlainIndexFlags, Spill(0));
  for (int64_t i = 0; i < 1000; ++i) {
    const int64_t v = (i * 7919) % 1000;  // every key once, out of order
    const auto row = static_cast<uint8_t>(i % 200);
    ASSERT_TRUE(AddRow(full, {v}, 9, row).ok());
    ASSERT_TRUE(AddRow(unreadable, {v}, 9, row).ok());
    ASSERT_TRUE(AddRow(memory, {v}, 9, row).ok());
  }
  EXPECT_EQ(full.spilled_entries(), 0u);
  EXPECT_TRUE(WritePages(full) == WritePages(memory));
  EXPECT_GT(unreadable.spilled_entries(), 900u);
  Status written;
  EXPECT_TRUE(WritePages(unreadable, &written).empty());
  EXPECT_EQ(written.code(), StatusCode::kIoError);
}

}  // namespace
}  // namespace rowvane::target::index
