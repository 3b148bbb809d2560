// Independent consistency check of every index in a Jet 4 file: reads table definitions, rows
// and index pages with its own small parser (only the pure key encoding comes from the engine)
// and compares each index with the rows it must describe.
#ifndef ROWVANE_TESTS_SUPPORT_INDEX_CHECKER_H_
#define ROWVANE_TESTS_SUPPORT_INDEX_CHECKER_H_

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace rowvane::testing {

struct IndexCheckReport {
  std::vector<std::string> problems;  // readable, one per finding; empty when consistent
  size_t tables = 0;                  // table definitions read
  size_t indexes = 0;                 // real indexes checked
  size_t entries = 0;                 // leaf entries compared with rows
  bool ok() const { return problems.empty(); }
  std::string Summary() const;  // the problems, one per line (or "ok")
};

// Checks every real index of every table (system tables included) of the file at `path`:
//   - the tree: index page types, TDEF field, one kind of page per level, prev/next chains,
//     free space, each parent entry equal to the greatest leaf entry of its child (all but the
//     last child, which is the tail), no page reached twice;
//   - the leaves: entries in (key, page, row) order, exactly one per row (keys recomputed from
//     the row's values; ignore-nulls indexes leave out all-NULL keys);
//   - the rules: unique indexes without duplicate keys (all-NULL keys aside), required indexes
//     without NULL key columns;
//   - the index's usage map naming exactly the tree's pages, and the distinct-key count in the
//     TDEF.
IndexCheckReport CheckIndexes(const std::string& path);
// The same on an image of a whole file in memory.
IndexCheckReport CheckIndexesInImage(std::span<const uint8_t> image);

// One leaf entry as the checker sees it.
struct CheckerEntry {
  std::string key;
  uint32_t page = 0;
  uint8_t row = 0;
};

// Checks one index tree against the entries it must hold (any order). `page_at` returns the
// 4096 bytes of a page or nullptr for a page outside the file. `usage_map` (optional) is the
// set of pages the index's usage map names. Problems are prefixed with `label`. Returns the
// leaf entries found in `found` when it is not null.
std::vector<std::string> CheckIndexTree(const std::function<const uint8_t*(uint32_t)>& page_at,
                                        uint32_t root_page, uint32_t tdef_page,
                                        std::vector<CheckerEntry> expected,
                                        const std::set<uint32_t>* usage_map,
                                        const std::string& label,
                                        std::vector<CheckerEntry>* found = nullptr);

}  // namespace rowvane::testing

#endif  // ROWVANE_TESTS_SUPPORT_INDEX_CHECKER_H_
