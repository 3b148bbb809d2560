// Index pages: builds the B-tree of one index from its entries in key order, and reads one back.
// Works through callbacks only (allocate, write, read a page), so it knows nothing of the page
// file or the table definition; the caller records the root and the page list in its TDEF.
#ifndef ROWVANE_TARGET_INDEX_INDEX_PAGES_H_
#define ROWVANE_TARGET_INDEX_INDEX_PAGES_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/index/index_format.h"

namespace rowvane::target::index {

// One leaf entry: the key and the row it points at (data page up to 24 bits, row number).
struct IndexEntry {
  std::string key;
  uint32_t page = 0;
  uint8_t row = 0;
  bool operator==(const IndexEntry&) const = default;
};

// The same, borrowing the key bytes (what the collector hands out for a big index).
struct IndexEntryView {
  std::string_view key;
  uint32_t page = 0;
  uint8_t row = 0;
};

// Index order: key bytes compared unsigned, then page, then row. Returns <0, 0 or >0.
int CompareIndexEntries(const IndexEntryView& a, const IndexEntryView& b);

// Entries in index order that can be read from the start more than once: the tree writer
// reads them twice, once to check them and plan the pages, once to fill the pages.
class IndexEntrySource {
 public:
  virtual ~IndexEntrySource() = default;
  // Goes back to the first entry. Must be called before the first Next.
  virtual Status Rewind() = 0;
  // Sets `entry` to the next entry and returns true, or returns false after the last one. The
  // key bytes stay valid until the next Next or Rewind. Errors (a failed read) end the walk.
  virtual Result<bool> Next(IndexEntryView* entry) = 0;
};

// Page callbacks. `allocate` returns a fresh page number (never 0); `write` stores one
// 4096-byte page; `read` fills one. Any error they return is passed back unchanged.
using AllocatePageFn = std::function<Result<uint32_t>()>;
using WritePageFn = std::function<Status(uint32_t page_number, std::span<const uint8_t> page)>;
using ReadPageFn = std::function<Status(uint32_t page_number, std::span<uint8_t> page)>;

struct IndexWriteOptions {
  uint32_t tdef_page = 0;  // the table's TDEF page, stored in every index page
  // Page for the root, or 0 to allocate one. Lets a caller keep the root it already named in
  // the TDEF when it rewrites an index.
  uint32_t root_page = 0;
  // Pages to use before allocating new ones (the pages of an older copy of the index). Pages
  // left unused are reported in IndexWriteResult::unused_pages for the caller to free.
  std::vector<uint32_t> reuse_pages;
  // Share a common key prefix between the entries of a page. Jet itself writes without it on
  // small indexes; readers accept both.
  bool prefix_compression = false;
  // Bytes of entry data a page is filled to (at most 3616). Lower values leave room per page.
  size_t fill_bytes = kIndexMaxEntryBytes;
};

struct IndexWriteResult {
  uint32_t root_page = 0;
  std::vector<uint32_t> pages;         // every page of the tree (for the index's usage map)
  std::vector<uint32_t> unused_pages;  // reuse_pages that were not needed
  uint32_t leaf_pages = 0;
  uint32_t levels = 0;  // 1 = the root is a leaf
};

// Builds the tree for `sorted` (which must be in index order, see CompareIndexEntries) and
// writes every page through `write`. No entries gives one empty leaf, which is the root.
// Leaves are allocated in key order; parents hold the greatest entry of each child but the
// rightmost, which is their tail. Each page is written completely (unused bytes zero).
// Errors: kInvalidArgument when entries are out of order or a data page exceeds 24 bits;
// kLimitExceeded when a key is longer than kMaxIndexKeyBytes; kInternal when the second
// reading of the source does not give as many entries as the first; source and callback
// errors unchanged. Nothing is allocated or written before every entry has been checked.
// Memory stays within a few bytes per page of the tree (plus one page of entries per level),
// whatever the number of entries, so a source that streams from a file keeps a big index out
// of memory.
Result<IndexWriteResult> WriteIndexPages(IndexEntrySource& sorted, const IndexWriteOptions& options,
                                         const AllocatePageFn& allocate, const WritePageFn& write);

// The same for entries in memory; the pages are identical.
Result<IndexWriteResult> WriteIndexPages(std::span<const IndexEntryView> sorted,
                                         const IndexWriteOptions& options,
                                         const AllocatePageFn& allocate, const WritePageFn& write);
Result<IndexWriteResult> WriteIndexPages(std::span<const IndexEntry> sorted,
                                         const IndexWriteOptions& options,
                                         const AllocatePageFn& allocate, const WritePageFn& write);

// One decoded index page.
struct IndexPage {
  bool leaf = true;
  uint32_t tdef_page = 0;
  uint32_t prev_page = 0;
  uint32_t next_page = 0;
  uint32_t tail_page = 0;
  uint16_t prefix_length = 0;
  uint16_t free_space = 0;
  // Complete entries (prefix restored): leaves key + 4-byte row pointer, intermediate pages
  // key + row pointer + 4-byte child page.
  std::vector<std::string> entries;
};

// Decodes one page. kCorruption when it is not an index page, its entries run past the page, or
// an entry (its shared prefix restored) is longer than one page holds.
Result<IndexPage> DecodeIndexPage(std::span<const uint8_t> page);

// Encodes one page from complete entries (as DecodeIndexPage returns them), computing the
// prefix when asked to and the free space. kLimitExceeded when they do not fit.
Result<std::vector<uint8_t>> EncodeIndexPage(const IndexPage& page, bool prefix_compression);

struct IndexTree {
  std::vector<IndexEntry> entries;  // leaf entries in chain order
  std::vector<uint32_t> pages;      // every page reached from the root
  uint32_t levels = 0;
};

// Reads the whole index below `root_page` level by level through the child pointers (entries,
// then the tail), giving the leaf entries in key order and every page of every level.
// kCorruption on a page that is not an index page, a page reached twice, a level mixing leaf
// and intermediate pages, or leaves whose prev/next chain does not follow the tree.
Result<IndexTree> ReadIndexTree(uint32_t root_page, const ReadPageFn& read);

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_INDEX_PAGES_H_
