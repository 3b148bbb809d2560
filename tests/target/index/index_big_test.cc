// A primary-key index over a million rows, end to end: collected in shuffled order (uniqueness
// checked on the way), sorted, written as a multi-level tree, read back and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "target/index/index_collector.h"
#include "target/index/index_pages.h"
#include "tests/support/index_checker.h"

namespace rowvane::target::index {
namespace {

// Keys go through Check and then Commit on one collector, and a copy of each is kept as the
// expected list. Written pages land in a map keyed by page number, which serves both the tree
// reader and the checker. The reader's result is tested for size and first key, while the checker
// compares the same pages with the expected entries.
TEST(IndexBigTest, AMillionRowPrimaryKey) {
  constexpr int64_t kRows = 1000000;
  std::vector<int64_t> order(kRows);
  // Runs from -500000 to 499999, so both signs occur and no value repeats; every Check in the loop
  // must therefore succeed.
  std::iota(order.begin(), order.end(), int64_t{-kRows / 2});
  std::shuffle(order.begin(), order.end(), std::mt19937(11));

  IndexCollector pk({{ColumnType::kLong}}, kPrimaryKeyIndexFlags);
  std::vector<testing::CheckerEntry> expected;
  expected.reserve(kRows);
  for (int64_t i = 0; i < kRows; ++i) {
    const Value v = order[i];
    const Value* values[] = {&v};
    // 150 rows to a page: i = 151 gives page 21, row 1, and the last row lands on page 6686, below
    // the index pages that start at 10000.
    const uint32_t page = static_cast<uint32_t>(20 + i / 150);
    const uint8_t row = static_cast<uint8_t>(i % 150);
    Result<PendingKey> pending = pk.Check(values);
    ASSERT_TRUE(pending.ok()) << pending.status().ToString();
    // The key is copied here because the Commit below moves the pending key away.
    expected.push_back({pending->key, page, row});
    pk.Commit(std::move(*pending), page, row);
  }
  const Value dup = order[kRows / 3];
  const Value* dup_values[] = {&dup};
  EXPECT_EQ(pk.Add(dup_values, 1, 0).code(), StatusCode::kConstraint);
  EXPECT_EQ(pk.distinct_keys(), static_cast<size_t>(kRows));

  std::map<uint32_t, std::array<uint8_t, kIndexPageSize>> pages;
  uint32_t next = 10000;
  IndexWriteOptions options;
  // Must equal the 9 passed to CheckIndexTree.
  options.tdef_page = 9;
  Result<IndexWriteResult> written = WriteIndexPages(
      pk.SortedEntries(), options, [&]() -> Result<uint32_t> { return next++; },
      [&](uint32_t n, std::span<const uint8_t> page) {
        // Indexing creates the page on its first write; writing the same number again replaces it.
        std::copy(page.begin(), page.end(), pages[n].begin());
        return Status::Ok();
      });
  ASSERT_TRUE(written.ok()) << written.status().ToString();
  EXPECT_EQ(written->levels, 3u);

  Result<IndexTree> tree =
      ReadIndexTree(written->root_page, [&](uint32_t n, std::span<uint8_t> out) {
        auto it = pages.find(n);
        if (it == pages.end()) return Status(StatusCode::kNotFound, "no page");
        std::copy(it->second.begin(), it->second.end(), out.begin());
        return Status::Ok();
      });
  ASSERT_TRUE(tree.ok()) << tree.status().ToString();
  ASSERT_EQ(tree->entries.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(tree->entries.front().key, CatalogIdKey(-kRows / 2));

  const std::set<uint32_t> map(written->pages.begin(), written->pages.end());
  const std::vector<std::string> problems = testing::CheckIndexTree(
      [&](uint32_t n) -> const uint8_t* {
        auto it = pages.find(n);
        return it == pages.end() ? nullptr : it->second.data();
      },
      written->root_page, 9, std::move(expected), &map, "pk");
  for (const std::string& p : problems) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace rowvane::target::index
