// Usage maps: inline and reference forms of a page set, and the global map of page 1.
#include "target/usage_map.h"

#include <algorithm>
#include <cstring>

#include "target/data_page.h"
#include "target/encoding.h"

namespace rowvane::target {
namespace f = format;

namespace {
constexpr uint32_t kPerBitmap = f::kMapPagesPerBitmapPage;
constexpr size_t kInlineHeader = f::kMapInlineBits;  // type byte + start page

size_t InlineBitCount(size_t row_size) { return (row_size - kInlineHeader) * 8; }

// Position of the highest set bit of `bytes` (bit i of byte k is position 8k + i), or -1.
int64_t HighestBit(const uint8_t* bytes, size_t n) {
  for (size_t k = n; k-- > 0;) {
    if (bytes[k] != 0) return static_cast<int64_t>(k * 8) + 31 - __builtin_clz(bytes[k]);
  }
  return -1;
}

Status NamesImpossiblePages() {
  return Status(StatusCode::kCorruption, "A usage map names pages beyond the largest file the format allows.");
}

// Sets, in `bits` covering `count` pages from page `first`, the bit of every page at or beyond
// `page_count` (the free ones: every page below it is in use). Whole bytes at a time, so a
// build costs the same whatever the file's size.
void MarkFreeFrom(uint8_t* bits, uint32_t first, size_t count, uint32_t page_count) {
  if (page_count >= first + count) return;
  size_t from = page_count > first ? page_count - first : 0;
  for (; from < count && from % 8 != 0; ++from) bits[from / 8] |= static_cast<uint8_t>(1u << (from % 8));
  if (from < count) std::memset(bits + from / 8, 0xFF, (count - from + 7) / 8);
}
}  // namespace

UsageMap::UsageMap() : bitmap_(f::kMapRowSize - kInlineHeader, 0) {}

Result<UsageMap> UsageMap::Parse(std::string_view row, const ReadPageFn& read) {
  UsageMap map;
  if (row.size() < kInlineHeader) {
    return Status(StatusCode::kCorruption, "A usage map row is too short.");
  }
  const auto* p = reinterpret_cast<const uint8_t*>(row.data());
  map.row_size_ = row.size();
  if (p[0] == f::kMapInline) {
    // Add relies on both: a window of at least one byte, and pages that ascend from the start
    // without passing 2^32 (every page a map names lies below the format's page limit).
    if (row.size() == kInlineHeader) {
      return Status(StatusCode::kCorruption, "An inline usage map has no bitmap.");
    }
    map.start_ = GetU32(p + f::kMapInlineStart);
    map.bitmap_.assign(p + kInlineHeader, p + row.size());
    const int64_t highest = HighestBit(map.bitmap_.data(), map.bitmap_.size());
    if (highest >= 0 && map.start_ + static_cast<uint64_t>(highest) >= f::kMaxPages) return NamesImpossiblePages();
    for (uint8_t b : map.bitmap_) map.count_ += static_cast<size_t>(__builtin_popcount(b));
    return map;
  }
  if (p[0] != f::kMapReference) {
    return Status(StatusCode::kUnsupported, "A usage map has a form this engine does not know.");
  }
  map.reference_ = true;
  map.bitmap_.clear();
  size_t slots = (row.size() - 1) / 4;
  for (size_t k = 0; k < slots; ++k) {
    uint32_t page = GetU32(p + 1 + 4 * k);
    if (page == 0) continue;
    BitmapPage bp;
    bp.number = page;
    bp.bytes = std::make_unique<PageBytes>();
    RETURN_IF_ERROR(read(page, bp.bytes->data()));
    if ((*bp.bytes)[0] != f::kPageBitmap) {
      return Status(StatusCode::kCorruption, "A usage map points at a page that is not a bitmap.",
                    StatusContext{"", "", -1, page});
    }
    const uint8_t* bits = bp.bytes->data() + f::kMapBitmapPageHeader;
    const int64_t highest = HighestBit(bits, f::kPageSize - f::kMapBitmapPageHeader);
    if (highest >= 0 && k * kPerBitmap + static_cast<uint64_t>(highest) >= f::kMaxPages) {
      return NamesImpossiblePages();
    }
    for (size_t i = f::kMapBitmapPageHeader; i < f::kPageSize; ++i) {
      map.count_ += static_cast<size_t>(__builtin_popcount((*bp.bytes)[i]));
    }
    map.slots_.emplace(static_cast<uint32_t>(k), std::move(bp));
  }
  return map;
}

bool UsageMap::Contains(uint32_t page) const {
  if (!reference_) {
    if (page < start_) return false;
    uint64_t bit = page - start_;
    if (bit >= InlineBitCount(row_size_)) return false;
    return (bitmap_[bit / 8] >> (bit % 8)) & 1;
  }
  auto it = slots_.find(page / kPerBitmap);
  if (it == slots_.end()) return false;
  uint32_t bit = page % kPerBitmap;
  return ((*it->second.bytes)[f::kMapBitmapPageHeader + bit / 8] >> (bit % 8)) & 1;
}

std::vector<uint32_t> UsageMap::Pages() const {
  std::vector<uint32_t> out;
  out.reserve(count_);
  if (!reference_) {
    for (size_t i = 0; i < bitmap_.size(); ++i) {
      if (bitmap_[i] == 0) continue;
      for (int b = 0; b < 8; ++b) {
        if ((bitmap_[i] >> b) & 1) out.push_back(start_ + static_cast<uint32_t>(i * 8 + b));
      }
    }
    return out;
  }
  for (const auto& [slot, bp] : slots_) {
    for (size_t i = f::kMapBitmapPageHeader; i < f::kPageSize; ++i) {
      uint8_t v = (*bp.bytes)[i];
      if (v == 0) continue;
      for (int b = 0; b < 8; ++b) {
        if ((v >> b) & 1) {
          out.push_back(slot * kPerBitmap +
                        static_cast<uint32_t>((i - f::kMapBitmapPageHeader) * 8 + b));
        }
      }
    }
  }
  return out;
}

size_t UsageMap::PageCount() const { return count_; }

void UsageMap::Clear() {
  std::fill(bitmap_.begin(), bitmap_.end(), 0);
  for (auto& [slot, bp] : slots_) {
    std::memset(bp.bytes->data() + f::kMapBitmapPageHeader, 0,
                f::kPageSize - f::kMapBitmapPageHeader);
    bp.dirty = true;
  }
  count_ = 0;
}

Status UsageMap::SetReferenceBit(uint32_t page, const AllocatePageFn& allocate) {
  uint32_t slot = page / kPerBitmap;
  if (slot >= (row_size_ - 1) / 4) {
    return Status(StatusCode::kLimitExceeded, "A usage map cannot describe a page this far.",
                  StatusContext{"", "", -1, page});
  }
  auto it = slots_.find(slot);
  if (it == slots_.end()) {
    BitmapPage bp;
    ASSIGN_OR_RETURN(bp.number, allocate());
    bp.bytes = std::make_unique<PageBytes>();
    bp.bytes->fill(0);
    (*bp.bytes)[0] = f::kPageBitmap;
    (*bp.bytes)[1] = 0x01;
    it = slots_.emplace(slot, std::move(bp)).first;
  }
  uint32_t bit = page % kPerBitmap;
  uint8_t& byte = (*it->second.bytes)[f::kMapBitmapPageHeader + bit / 8];
  if (!((byte >> (bit % 8)) & 1)) {
    byte = static_cast<uint8_t>(byte | (1u << (bit % 8)));
    ++count_;
  }
  it->second.dirty = true;
  return Status::Ok();
}

Status UsageMap::ToReference(const AllocatePageFn& allocate) {
  // Built apart and moved in whole: a failure part-way leaves the map as it was.
  UsageMap converted;
  converted.row_size_ = row_size_;
  converted.reference_ = true;
  converted.bitmap_.clear();
  for (uint32_t p : Pages()) RETURN_IF_ERROR(converted.SetReferenceBit(p, allocate));
  *this = std::move(converted);
  return Status::Ok();
}

Status UsageMap::Add(uint32_t page, const AllocatePageFn& allocate) {
  if (Contains(page)) return Status::Ok();
  if (reference_) return SetReferenceBit(page, allocate);
  size_t bits = InlineBitCount(row_size_);
  if (count_ == 0) {
    // Jet starts small maps at page 0; elsewhere the window starts at the page, 8-aligned.
    start_ = page < bits ? 0 : page & ~7u;
  } else if (page < start_ || page - start_ >= bits) {
    std::vector<uint32_t> pages = Pages();
    uint32_t lo = std::min(pages.front(), page) & ~7u;
    uint32_t hi = std::max(pages.back(), page);
    if (hi - lo < bits) {
      std::fill(bitmap_.begin(), bitmap_.end(), 0);
      start_ = lo;
      for (uint32_t p : pages) bitmap_[(p - lo) / 8] |= static_cast<uint8_t>(1u << ((p - lo) % 8));
    } else {
      RETURN_IF_ERROR(ToReference(allocate));
      return SetReferenceBit(page, allocate);
    }
  }
  uint32_t bit = page - start_;
  bitmap_[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  ++count_;
  return Status::Ok();
}

std::string UsageMap::RowBytes() const {
  std::string row(row_size_, '\0');
  auto* p = reinterpret_cast<uint8_t*>(row.data());
  if (!reference_) {
    p[0] = f::kMapInline;
    PutU32(p + f::kMapInlineStart, start_);
    std::memcpy(p + kInlineHeader, bitmap_.data(), bitmap_.size());
    return row;
  }
  p[0] = f::kMapReference;
  for (const auto& [slot, bp] : slots_) PutU32(p + 1 + 4 * slot, bp.number);
  return row;
}

std::vector<std::pair<uint32_t, const PageBytes*>> UsageMap::TakeDirtyBitmapPages() {
  std::vector<std::pair<uint32_t, const PageBytes*>> out;
  for (auto& [slot, bp] : slots_) {
    if (!bp.dirty) continue;
    out.emplace_back(bp.number, bp.bytes.get());
    bp.dirty = false;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

namespace {
// Page 1 holds the global map row and a second, all-zero 69-byte row.
constexpr size_t kGlobalSecondRow = f::kMapRowSize;
constexpr size_t kGlobalMaxRow =
    f::kPageSize - f::kDataHeaderSize - 4 - kGlobalSecondRow;  // two offset entries
}  // namespace

size_t GlobalMap::InlineBitmapBytes(uint32_t page_count) {
  size_t bytes = (static_cast<size_t>(page_count) + 7) / 8;
  bytes = (bytes + 3) / 4 * 4;
  return std::max<size_t>(bytes, f::kMapRowSize - kInlineHeader);
}

bool GlobalMap::InlineFits(uint32_t page_count) {
  return kInlineHeader + InlineBitmapBytes(page_count) <= kGlobalMaxRow;
}

void GlobalMap::LoadFromPage(const uint8_t* page1, uint32_t page_count) {
  // Every page below the page count is taken as in use, whatever the old map says: a file cut
  // off between writing a page and writing the map would otherwise have a used page marked
  // free. The cost is that pages an earlier writer abandoned stay marked as used.
  page_count_ = page_count;
  auto row = ReadDataRow(page1, 0);
  if (page1[0] != f::kPageData || !row || row->bytes.size() < kInlineHeader) return;
  const auto* p = reinterpret_cast<const uint8_t*>(row->bytes.data());
  if (p[0] == f::kMapReference && bitmap_pages_.empty()) {
    // Our own reference form: keep its bitmap pages (they are rewritten).
    for (size_t k = 0; 1 + 4 * k + 4 <= row->bytes.size(); ++k) {
      uint32_t page = GetU32(p + 1 + 4 * k);
      if (page == 0 || page >= page_count) break;
      bitmap_pages_.push_back(page);
    }
    built_through_ = 0;
  }
}

bool GlobalMap::IsFree(uint32_t page) const { return page >= page_count_; }

Status GlobalMap::Build(uint8_t* page1, const AllocatePageFn& allocate,
                        std::vector<std::pair<uint32_t, PageBytes>>* extra_pages) {
  std::string row;
  if (InlineFits(page_count_) && bitmap_pages_.empty()) {
    size_t bytes = InlineBitmapBytes(page_count_);
    row.assign(kInlineHeader + bytes, '\0');
    auto* p = reinterpret_cast<uint8_t*>(row.data());
    p[0] = f::kMapInline;
    MarkFreeFrom(p + kInlineHeader, 0, bytes * 8, page_count_);
  } else {
    // Reference form: one bitmap page per 32736 pages of the file, allocated as the file grows
    // (allocating one may itself grow the file into the next range).
    if (bitmap_pages_.empty()) built_through_ = 0;
    while (bitmap_pages_.size() * kPerBitmap < page_count_) {
      ASSIGN_OR_RETURN(uint32_t page, allocate());
      bitmap_pages_.push_back(page);
      page_count_ = std::max(page_count_, page + 1);
    }
    size_t slots = (f::kMapRowSize - 1) / 4;
    if (bitmap_pages_.size() > slots) {
      return Status(StatusCode::kLimitExceeded, "The file is too large for its page map.");
    }
    row.assign(f::kMapRowSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(row.data());
    p[0] = f::kMapReference;
    for (size_t k = 0; k < bitmap_pages_.size(); ++k) {
      PutU32(p + 1 + 4 * k, bitmap_pages_[k]);
      // Only ranges the file grew into since the last build change (pages are never freed).
      if ((k + 1) * static_cast<uint64_t>(kPerBitmap) <= built_through_) continue;
      PageBytes bytes{};
      bytes[0] = f::kPageBitmap;
      bytes[1] = 0x01;
      MarkFreeFrom(bytes.data() + f::kMapBitmapPageHeader, static_cast<uint32_t>(k) * kPerBitmap,
                   kPerBitmap, page_count_);
      extra_pages->emplace_back(bitmap_pages_[k], bytes);
    }
    built_through_ = page_count_;
  }
  InitDataPage(page1, f::kOwnerGlobalMap);
  AppendDataRow(page1, row);
  AppendDataRow(page1, std::string(kGlobalSecondRow, '\0'));
  return Status::Ok();
}

}  // namespace rowvane::target
