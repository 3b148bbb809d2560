// Usage maps: the page sets the format records as rows on data pages (a table's data pages, an
// index's pages, a long-value column's pages) and the global map of the whole file on page 1.
#ifndef ROWVANE_TARGET_USAGE_MAP_H_
#define ROWVANE_TARGET_USAGE_MAP_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "target/jet4_format.h"

namespace rowvane::target {

using PageBytes = std::array<uint8_t, format::kPageSize>;
using ReadPageFn = std::function<Status(uint32_t page, uint8_t* out)>;
using AllocatePageFn = std::function<Result<uint32_t>()>;

// One usage map. Inline maps cover a window of (row size - 5) * 8 pages; a page outside the
// window moves the window when every page still fits, or turns the map into a reference map
// whose bitmap pages (type 0x05) are allocated on demand. The row keeps its size throughout.
class UsageMap {
 public:
  // A new, empty inline map of the standard 69-byte row.
  UsageMap();
  // Decodes a map row; reference maps read their bitmap pages through `read`. kCorruption for a
  // row too short to hold a map, a reference to a page that is not a bitmap page, or a map that
  // names a page at or beyond the format's page limit (kMaxPages).
  static Result<UsageMap> Parse(std::string_view row, const ReadPageFn& read);

  bool Contains(uint32_t page) const;
  // Adds `page`; may allocate bitmap pages through `allocate`.
  Status Add(uint32_t page, const AllocatePageFn& allocate);
  // Removes every page.
  void Clear();
  // Every page in the map, ascending.
  std::vector<uint32_t> Pages() const;
  size_t PageCount() const;

  // The map row to store (same size as parsed or 69 bytes).
  std::string RowBytes() const;
  // Bitmap pages changed since the last call, with their contents; clears the dirty marks.
  std::vector<std::pair<uint32_t, const PageBytes*>> TakeDirtyBitmapPages();
  // Upper bound of bitmap pages a single Add could allocate.
  static constexpr uint32_t kMaxPagesPerAdd = 17;

 private:
  struct BitmapPage {
    uint32_t number = 0;
    std::unique_ptr<PageBytes> bytes;
    bool dirty = false;
  };
  bool ReferenceSlotsFit(uint32_t page) const;
  Status ToReference(const AllocatePageFn& allocate);
  Status SetReferenceBit(uint32_t page, const AllocatePageFn& allocate);

  size_t row_size_ = format::kMapRowSize;
  bool reference_ = false;
  uint32_t start_ = 0;            // inline: first page covered
  std::vector<uint8_t> bitmap_;   // inline: row_size_ - 5 bytes
  std::map<uint32_t, BitmapPage> slots_;  // reference: slot -> bitmap page
  size_t count_ = 0;
};

// The global map (page 1): which pages of the file are in use. Built for a file of a given
// page count; every page below it is in use (the engine never frees pages).
class GlobalMap {
 public:
  // Takes over page 1 of an existing file: every page below `page_count` counts as in use.
  void LoadFromPage(const uint8_t* page1, uint32_t page_count);
  void SetPageCount(uint32_t page_count) { page_count_ = page_count; }
  uint32_t page_count() const { return page_count_; }
  // The bitmap pages of the reference form taken over from the file (empty for the inline form).
  const std::vector<uint32_t>& bitmap_pages() const { return bitmap_pages_; }
  // Stops using the bitmap pages taken over (they are not ours to write); new ones are allocated
  // when the reference form is needed.
  void ForgetBitmapPages() {
    bitmap_pages_.clear();
    built_through_ = 0;
  }
  // Whether the inline form on page 1 can describe `page_count` pages.
  static bool InlineFits(uint32_t page_count);
  // Bitmap bytes of the inline row for `page_count` pages (at least 64, whole 4-byte words).
  static size_t InlineBitmapBytes(uint32_t page_count);
  // Builds page 1 (and, for files too big for the inline form, the reference form's bitmap
  // pages, allocating them through `allocate`). `extra_pages` receives the bitmap pages to write.
  Status Build(uint8_t* page1, const AllocatePageFn& allocate,
               std::vector<std::pair<uint32_t, PageBytes>>* extra_pages);

 private:
  bool IsFree(uint32_t page) const;
  uint32_t page_count_ = 0;
  std::vector<uint32_t> bitmap_pages_;  // reference form, by slot
  uint32_t built_through_ = 0;          // reference form: page count at the last Build
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_USAGE_MAP_H_
