// Index pages: the pieces that lay out one B-tree page, shared by the writer that builds a whole
// tree from sorted entries and the one that writes a tree while its entries arrive. Internal to
// the index module.
#ifndef ROWVANE_TARGET_INDEX_INDEX_PAGE_FILL_H_
#define ROWVANE_TARGET_INDEX_INDEX_PAGE_FILL_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "target/index/index_format.h"

namespace rowvane::target::index::page_fill {

inline void WriteLe32(std::span<uint8_t> p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void WriteLe16(std::span<uint8_t> p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline size_t CommonPrefix(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// One entry as it goes onto a page: the key, the row pointer, and for intermediate pages the
// child page.
struct PageItem {
  std::string_view key;
  uint32_t page;
  uint8_t row;
  uint32_t child;  // 0 on leaves
};

// Fills `buffer` with one index page. `prefix` must not exceed any item's key length.
inline void FillPage(bool leaf, uint32_t tdef_page, uint32_t prev, uint32_t next, uint32_t tail,
                     std::span<const PageItem> items, size_t prefix, std::span<uint8_t> buffer) {
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  buffer[0] = leaf ? kLeafPageType : kIntermediatePageType;
  buffer[1] = 0x01;
  WriteLe32(buffer, kIndexTdefPageOffset, tdef_page);
  WriteLe32(buffer, kIndexPrevPageOffset, prev);
  WriteLe32(buffer, kIndexNextPageOffset, next);
  WriteLe32(buffer, kIndexTailPageOffset, tail);
  WriteLe16(buffer, kIndexPrefixLengthOffset, static_cast<uint16_t>(prefix));
  size_t at = kIndexEntriesOffset;
  bool first = true;
  for (const PageItem& item : items) {
    const std::string_view stored = first ? item.key : item.key.substr(prefix);
    first = false;
    std::memcpy(&buffer[at], stored.data(), stored.size());
    at += stored.size();
    buffer[at++] = static_cast<uint8_t>(item.page >> 16);
    buffer[at++] = static_cast<uint8_t>(item.page >> 8);
    buffer[at++] = static_cast<uint8_t>(item.page);
    buffer[at++] = item.row;
    if (!leaf) {
      for (int i = 3; i >= 0; --i) buffer[at++] = static_cast<uint8_t>(item.child >> (8 * i));
    }
    const size_t end = at - kIndexEntriesOffset;
    buffer[kIndexEntryMaskOffset + end / 8] |= static_cast<uint8_t>(1u << (end % 8));
  }
  WriteLe16(buffer, kIndexFreeSpaceOffset, static_cast<uint16_t>(kIndexPageSize - at));
}

// Tracks the stored size of a run of entries on one page, with or without a shared prefix.
// Keeps its own copy of the run's first key (only needed with compression), so the keys it is
// given need not outlive the call.
class PageSizer {
 public:
  explicit PageSizer(bool compress) : compress_(compress) {}
  void Reset() {
    count_ = 0;
    total_ = 0;
    prefix_ = 0;
  }
  // Stored size if `key` (entry size `entry_size`) were appended.
  size_t SizeWith(std::string_view key, size_t entry_size) const {
    if (count_ == 0) return entry_size;
    const size_t prefix = compress_ ? std::min(prefix_, CommonPrefix(first_, key)) : 0;
    return total_ + entry_size - count_ * prefix;
  }
  void Add(std::string_view key, size_t entry_size) {
    if (count_ == 0) {
      if (compress_) first_.assign(key);
      prefix_ = key.size();
    } else if (compress_) {
      prefix_ = std::min(prefix_, CommonPrefix(first_, key));
    }
    ++count_;
    total_ += entry_size;
  }
  size_t count() const { return count_; }

 private:
  bool compress_;
  size_t count_ = 0;
  size_t total_ = 0;  // uncompressed
  size_t prefix_ = 0;
  std::string first_;
};

// Prefix for a page's items: common to the keys of the first and last item (sorted input
// makes that common to all), or 0 without compression or for fewer than two items.
inline size_t PagePrefix(std::span<const PageItem> items, bool compress) {
  if (!compress || items.size() < 2) return 0;
  return CommonPrefix(items.front().key, items.back().key);
}

// The items of one page while it is being filled, with copies of their keys (a source's key
// bytes do not outlive its next read).
class PageBuilder {
 public:
  void Clear() {
    keys_.clear();
    slots_.clear();
  }
  void Add(std::string_view key, uint32_t page, uint8_t row, uint32_t child) {
    slots_.push_back({keys_.size(), key.size(), page, row, child});
    keys_.append(key);
  }
  bool empty() const { return slots_.empty(); }
  std::string_view last_key() const {
    return std::string_view(keys_).substr(slots_.back().offset, slots_.back().length);
  }
  uint32_t last_page() const { return slots_.back().page; }
  uint8_t last_row() const { return slots_.back().row; }
  uint32_t last_child() const { return slots_.back().child; }
  size_t size() const { return slots_.size(); }
  // Removes the last item (its key stays in the buffer until Clear).
  void PopBack() { slots_.pop_back(); }
  // Keeps room for a page of items, so filling one allocates nothing.
  void Reserve() {
    keys_.reserve(kIndexPageSize);
    slots_.reserve(kIndexMaxEntryBytes / kLeafPointerSize);
    items_.reserve(kIndexMaxEntryBytes / kLeafPointerSize);
  }
  // The items as FillPage takes them; they borrow this builder's keys.
  std::span<const PageItem> Items() {
    items_.clear();
    for (const Slot& s : slots_) {
      items_.push_back(
          {std::string_view(keys_).substr(s.offset, s.length), s.page, s.row, s.child});
    }
    return items_;
  }

 private:
  struct Slot {
    size_t offset;
    size_t length;
    uint32_t page;
    uint8_t row;
    uint32_t child;
  };
  std::string keys_;
  std::vector<Slot> slots_;
  std::vector<PageItem> items_;
};

}  // namespace rowvane::target::index::page_fill

#endif  // ROWVANE_TARGET_INDEX_INDEX_PAGE_FILL_H_
