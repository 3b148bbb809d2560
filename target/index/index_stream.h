// Index tree stream: writes the B-tree of one index while its entries arrive in index order, so
// that once the last entry is in only the last page of each level is left to write.
#ifndef ROWVANE_TARGET_INDEX_INDEX_STREAM_H_
#define ROWVANE_TARGET_INDEX_INDEX_STREAM_H_

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "target/index/index_format.h"
#include "target/index/index_page_fill.h"
#include "target/index/index_pages.h"

namespace rowvane::target::index {

// Builds the same tree WriteIndexPages builds for the same entries and options (page for page:
// the same entries, tails, prefixes and free space on every page), only the page numbers may
// differ: a page is numbered when it is known not to be the root (when the next page of its
// level begins), so numbers follow the order pages begin in, level by level, and the top page
// gets options.root_page (or a new number when that is 0). options.reuse_pages is not used.
//
// A page is written as soon as its contents and its right neighbour's number are known; a page
// of an upper level waits for the second child after its tail, since whether the last page of
// a level takes one child back depends on how many follow. Memory stays at about two pages per
// level.
//
// After an error from Add or Finish the stream is spent: only pages() and written_entry_bytes()
// may still be used (for a writer that takes over with the pages already numbered).
class IndexTreeStream {
 public:
  IndexTreeStream(const IndexWriteOptions& options, AllocatePageFn allocate, WritePageFn write);

  // Takes the next entry. kInvalidArgument when it does not follow the previous one in index
  // order or points past data page 16777215; kLimitExceeded for a key longer than a page
  // allows; allocate and write errors unchanged.
  Status Add(const IndexEntryView& entry);

  // Writes every page still open and returns the tree. No entries give one empty leaf.
  Result<IndexWriteResult> Finish();

  // Every page number the stream has taken so far, written or not yet, the root excepted
  // unless Finish gave it out.
  const std::vector<uint32_t>& pages() const { return pages_; }
  // Bytes of entries (key and row pointer) on the leaves written so far.
  uint64_t written_entry_bytes() const { return written_entry_bytes_; }

 private:
  // A finished page as the level above sees it: its greatest entry and its number.
  struct Child {
    std::string key;
    uint32_t page = 0;
    uint8_t row = 0;
    uint32_t number = 0;
  };
  struct Level {
    explicit Level(bool compress) : sizer(compress) { run.Reserve(); }
    page_fill::PageBuilder run;  // entries of the page being filled
    page_fill::PageSizer sizer;
    uint32_t prev_number = 0;  // the level's page before the one being filled
    uint32_t number = 0;       // the page being filled, 0 until it is known not to be the root
    size_t pages_done = 0;     // pages of this level already written
    // Upper levels: whether a child fits as an entry is asked once the child after it is there
    // (the last child of a level is never an entry). `waiting` is that last child. `ended`:
    // `tail` did not fit and ends the page, `after` is the child that followed it.
    std::optional<Child> waiting;
    bool ended = false;
    Child tail;
    Child after;
  };

  static size_t EntrySize(const Child& c) {
    return c.key.size() + kLeafPointerSize + kChildPointerSize;
  }
  Result<uint32_t> Allocate();
  // Writes the page being filled at `level` with `tail` (0: none). `last` says it ends the
  // level; a page that does not is handed to the level above and the next one is numbered.
  // The greatest entry below it is `greatest`.
  Status ClosePage(size_t level, uint32_t tail, const Child& greatest, bool last);
  // Hands a written page of level - 1 to `level`.
  Status Push(size_t level, Child child);
  // After the last child reached `level`: writes its open pages.
  Status FinishLevel(size_t level);
  void AddEntry(Level& lv, const Child& c);

  IndexWriteOptions options_;
  size_t fill_;
  AllocatePageFn allocate_;
  WritePageFn write_;
  std::deque<Level> levels_;
  std::vector<uint32_t> pages_;
  uint64_t written_entry_bytes_ = 0;
  uint64_t open_leaf_bytes_ = 0;
  Child last_written_;  // the greatest entry of the leaves written so far
  uint64_t count_ = 0;
  uint32_t root_ = 0;         // set by Finish
  uint32_t levels_done_ = 0;  // set by Finish
  bool spent_ = false;
  std::array<uint8_t, kIndexPageSize> buffer_;
};

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_INDEX_STREAM_H_
