// Index pages: bulk B-tree building from sorted entries, page encoding and decoding, and the
// walk that reads an index back. The tree is planned completely (page boundaries and page
// numbers) before the first page is written, so every pointer is known when a page is filled.
#include "target/index/index_pages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace rowvane::target::index {
namespace {

uint32_t ReadLe32(std::span<const uint8_t> p, size_t at) {
  return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 |
         uint32_t{p[at + 3]} << 24;
}
uint16_t ReadLe16(std::span<const uint8_t> p, size_t at) {
  return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}
void WriteLe32(std::span<uint8_t> p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void WriteLe16(std::span<uint8_t> p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}

size_t CommonPrefix(std::string_view a, std::string_view b) {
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
void FillPage(bool leaf, uint32_t tdef_page, uint32_t prev, uint32_t next, uint32_t tail,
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
      first_ = key;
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
  std::string_view first_;
};

// Prefix for a page's items: common to the keys of the first and last item (sorted input
// makes that common to all), or 0 without compression or for fewer than two items.
size_t PagePrefix(std::span<const PageItem> items, bool compress) {
  if (!compress || items.size() < 2) return 0;
  return CommonPrefix(items.front().key, items.back().key);
}

// The plan of one tree page.
struct PlannedPage {
  size_t begin;      // first child (intermediate) or first entry (leaf) index in its level input
  size_t end;        // one past the last entry-carrying child or entry
  size_t tail;       // intermediate pages: index of the tail child, or SIZE_MAX for none
  size_t last_leaf;  // index into the sorted entries of the greatest entry below this page
  uint32_t number = 0;
};

constexpr size_t kNoTail = static_cast<size_t>(-1);

}  // namespace

int CompareIndexEntries(const IndexEntryView& a, const IndexEntryView& b) {
  const int c = a.key.compare(b.key);  // char_traits<char> compares as unsigned char
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.page != b.page) return a.page < b.page ? -1 : 1;
  if (a.row != b.row) return a.row < b.row ? -1 : 1;
  return 0;
}

Result<IndexWriteResult> WriteIndexPages(std::span<const IndexEntryView> sorted,
                                         const IndexWriteOptions& options,
                                         const AllocatePageFn& allocate, const WritePageFn& write) {
  // Check every entry before anything is allocated or written.
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i].key.size() > kMaxIndexKeyBytes) {
      return Status(StatusCode::kLimitExceeded, "index key of " +
                                                    std::to_string(sorted[i].key.size()) +
                                                    " bytes is longer than an index page allows");
    }
    if (sorted[i].page > kMaxIndexedDataPage) {
      return Status(StatusCode::kInvalidArgument, "index entry points past page 16777215");
    }
    if (i > 0 && CompareIndexEntries(sorted[i - 1], sorted[i]) >= 0) {
      return Status(StatusCode::kInvalidArgument, "index entries are not in index order");
    }
  }
  const size_t fill = std::clamp<size_t>(options.fill_bytes, 1, kIndexMaxEntryBytes);
  const bool compress = options.prefix_compression;

  // Leaves: greedy runs of entries up to the fill size.
  std::vector<std::vector<PlannedPage>> levels(1);
  {
    PageSizer sizer(compress);
    size_t begin = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
      const size_t size = sorted[i].key.size() + kLeafPointerSize;
      if (sizer.count() > 0 && sizer.SizeWith(sorted[i].key, size) > fill) {
        levels[0].push_back({begin, i, kNoTail, i - 1});
        sizer.Reset();
        begin = i;
      }
      sizer.Add(sorted[i].key, size);
    }
    if (!sorted.empty()) levels[0].push_back({begin, sorted.size(), kNoTail, sorted.size() - 1});
    if (levels[0].empty()) levels[0].push_back({0, 0, kNoTail, 0});
  }

  // Parents: each holds the greatest entry of every child but the last, which is its tail.
  while (levels.back().size() > 1) {
    const std::vector<PlannedPage>& children = levels.back();
    std::vector<PlannedPage> parents;
    const size_t n = children.size();
    auto entry_size = [&](size_t child) {
      return sorted[children[child].last_leaf].key.size() + kLeafPointerSize + kChildPointerSize;
    };
    auto entry_key = [&](size_t child) { return sorted[children[child].last_leaf].key; };
    PageSizer sizer(compress);
    size_t begin = 0;
    while (begin < n) {
      if (begin + 1 == n) {
        // A lone child (only after pages of one huge entry each): a plain entry, no tail.
        parents.push_back({begin, begin + 1, kNoTail, children[begin].last_leaf});
        break;
      }
      // Entries while they fit (at least one); the child that ends the run is the tail. The
      // last child is never an entry.
      sizer.Reset();
      size_t j = begin;
      while (j + 1 < n &&
             (sizer.count() == 0 || sizer.SizeWith(entry_key(j), entry_size(j)) <= fill)) {
        sizer.Add(entry_key(j), entry_size(j));
        ++j;
      }
      size_t tail = j;
      if (tail + 2 == n && tail - 1 > begin) {
        // Exactly one child would remain: give one back so the last page has two.
        tail = tail - 1;
      }
      parents.push_back({begin, tail, tail, children[tail].last_leaf});
      begin = tail + 1;
    }
    levels.push_back(std::move(parents));
  }

  // Number the pages: the root gets the requested page, the rest reuse old pages or allocate.
  IndexWriteResult result;
  std::vector<uint32_t> reuse;
  for (uint32_t p : options.reuse_pages) {
    if (p != 0 && p != options.root_page) reuse.push_back(p);
  }
  size_t reuse_at = 0;
  for (size_t level = 0; level < levels.size(); ++level) {
    for (PlannedPage& page : levels[level]) {
      const bool is_root = level + 1 == levels.size();
      if (is_root && options.root_page != 0) {
        page.number = options.root_page;
      } else if (reuse_at < reuse.size()) {
        page.number = reuse[reuse_at++];
      } else {
        Result<uint32_t> allocated = allocate();
        if (!allocated.ok()) return allocated.status();
        page.number = *allocated;
      }
      result.pages.push_back(page.number);
    }
  }
  result.unused_pages.assign(reuse.begin() + static_cast<std::ptrdiff_t>(reuse_at), reuse.end());
  result.root_page = levels.back().front().number;
  result.leaf_pages = static_cast<uint32_t>(levels[0].size());
  result.levels = static_cast<uint32_t>(levels.size());

  // Fill and write, level by level.
  std::array<uint8_t, kIndexPageSize> buffer;
  std::vector<PageItem> items;
  for (size_t level = 0; level < levels.size(); ++level) {
    const std::vector<PlannedPage>& pages = levels[level];
    const bool leaf = level == 0;
    for (size_t k = 0; k < pages.size(); ++k) {
      const PlannedPage& page = pages[k];
      items.clear();
      uint32_t tail = 0;
      if (leaf) {
        for (size_t i = page.begin; i < page.end; ++i) {
          items.push_back({sorted[i].key, sorted[i].page, sorted[i].row, 0});
        }
      } else {
        const std::vector<PlannedPage>& children = levels[level - 1];
        for (size_t i = page.begin; i < page.end; ++i) {
          const IndexEntryView& last = sorted[children[i].last_leaf];
          items.push_back({last.key, last.page, last.row, children[i].number});
        }
        if (page.tail != kNoTail) tail = children[page.tail].number;
      }
      const uint32_t prev = k > 0 ? pages[k - 1].number : 0;
      const uint32_t next = k + 1 < pages.size() ? pages[k + 1].number : 0;
      FillPage(leaf, options.tdef_page, prev, next, tail, items, PagePrefix(items, compress),
               buffer);
      RETURN_IF_ERROR(write(page.number, buffer));
    }
  }
  return result;
}

Result<IndexWriteResult> WriteIndexPages(std::span<const IndexEntry> sorted,
                                         const IndexWriteOptions& options,
                                         const AllocatePageFn& allocate, const WritePageFn& write) {
  std::vector<IndexEntryView> views;
  views.reserve(sorted.size());
  for (const IndexEntry& e : sorted) views.push_back({e.key, e.page, e.row});
  return WriteIndexPages(std::span<const IndexEntryView>(views), options, allocate, write);
}

Result<IndexPage> DecodeIndexPage(std::span<const uint8_t> page) {
  if (page.size() != kIndexPageSize) {
    return Status(StatusCode::kInvalidArgument, "index page buffer is not 4096 bytes");
  }
  if (page[0] != kLeafPageType && page[0] != kIntermediatePageType) {
    return Status(StatusCode::kCorruption, "not an index page");
  }
  IndexPage out;
  out.leaf = page[0] == kLeafPageType;
  out.free_space = ReadLe16(page, kIndexFreeSpaceOffset);
  out.tdef_page = ReadLe32(page, kIndexTdefPageOffset);
  out.prev_page = ReadLe32(page, kIndexPrevPageOffset);
  out.next_page = ReadLe32(page, kIndexNextPageOffset);
  out.tail_page = ReadLe32(page, kIndexTailPageOffset);
  out.prefix_length = ReadLe16(page, kIndexPrefixLengthOffset);
  const size_t pointer = out.leaf ? kLeafPointerSize : kLeafPointerSize + kChildPointerSize;
  std::string prefix;
  size_t last = 0;
  for (size_t bit = 1; bit <= kIndexMaxEntryBytes; ++bit) {
    if ((page[kIndexEntryMaskOffset + bit / 8] & (1u << (bit % 8))) == 0) continue;
    const char* data = reinterpret_cast<const char*>(&page[kIndexEntriesOffset + last]);
    std::string entry;
    if (out.entries.empty()) {
      entry.assign(data, bit - last);
      if (entry.size() < out.prefix_length) {
        return Status(StatusCode::kCorruption, "index page prefix is longer than its first entry");
      }
      prefix = entry.substr(0, out.prefix_length);
    } else {
      entry = prefix;
      entry.append(data, bit - last);
    }
    if (entry.size() < pointer) {
      return Status(StatusCode::kCorruption, "index entry shorter than its pointers");
    }
    out.entries.push_back(std::move(entry));
    last = bit;
  }
  return out;
}

Result<std::vector<uint8_t>> EncodeIndexPage(const IndexPage& page, bool prefix_compression) {
  const size_t pointer = page.leaf ? kLeafPointerSize : kLeafPointerSize + kChildPointerSize;
  std::vector<PageItem> items;
  for (const std::string& e : page.entries) {
    if (e.size() < pointer) {
      return Status(StatusCode::kInvalidArgument, "index entry shorter than its pointers");
    }
    const std::string_view key(e.data(), e.size() - pointer);
    const auto* p = reinterpret_cast<const uint8_t*>(e.data()) + key.size();
    PageItem item{key, uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], p[3], 0};
    if (!page.leaf) {
      item.child = uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
    }
    items.push_back(item);
  }
  const size_t prefix = PagePrefix(items, prefix_compression);
  size_t total = 0;
  for (size_t i = 0; i < page.entries.size(); ++i) {
    total += page.entries[i].size() - (i > 0 ? prefix : 0);
  }
  if (total > kIndexMaxEntryBytes) {
    return Status(StatusCode::kLimitExceeded, "index entries do not fit on one page");
  }
  std::vector<uint8_t> buffer(kIndexPageSize);
  FillPage(page.leaf, page.tdef_page, page.prev_page, page.next_page, page.tail_page, items, prefix,
           buffer);
  return buffer;
}

Result<IndexTree> ReadIndexTree(uint32_t root_page, const ReadPageFn& read) {
  constexpr uint32_t kMaxLevels = 32;
  IndexTree tree;
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> level{root_page};
  std::vector<uint8_t> buffer(kIndexPageSize);
  while (true) {
    if (++tree.levels > kMaxLevels) {
      return Status(StatusCode::kCorruption, "index tree is deeper than any real index");
    }
    std::vector<uint32_t> next_level;
    std::optional<bool> leaf_level;
    for (size_t k = 0; k < level.size(); ++k) {
      const uint32_t number = level[k];
      if (number == 0 || !seen.insert(number).second) {
        return Status(StatusCode::kCorruption, "index page reached twice or page 0 in an index")
            .WithPage(number);
      }
      tree.pages.push_back(number);
      RETURN_IF_ERROR(read(number, buffer));
      Result<IndexPage> decoded = DecodeIndexPage(buffer);
      if (!decoded.ok()) return decoded.status().WithPage(number);
      const IndexPage& page = *decoded;
      if (leaf_level.has_value() && *leaf_level != page.leaf) {
        return Status(StatusCode::kCorruption, "index level mixes leaf and intermediate pages")
            .WithPage(number);
      }
      leaf_level = page.leaf;
      const uint32_t want_prev = k > 0 ? level[k - 1] : 0;
      const uint32_t want_next = k + 1 < level.size() ? level[k + 1] : 0;
      // Only the leaf chain is needed to read entries in order; links between intermediate
      // pages are not relied upon, so files whose writer left them out still read.
      if (page.leaf && (page.prev_page != want_prev || page.next_page != want_next)) {
        return Status(StatusCode::kCorruption, "index page chain does not match the tree")
            .WithPage(number);
      }
      for (const std::string& e : page.entries) {
        if (page.leaf) {
          const size_t key_size = e.size() - kLeafPointerSize;
          const auto* p = reinterpret_cast<const uint8_t*>(e.data()) + key_size;
          tree.entries.push_back(
              {e.substr(0, key_size), uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], p[3]});
        } else {
          const auto* p = reinterpret_cast<const uint8_t*>(e.data()) + e.size() - 4;
          next_level.push_back(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
                               p[3]);
        }
      }
      if (!page.leaf && page.tail_page != 0) next_level.push_back(page.tail_page);
    }
    if (*leaf_level) break;
    if (next_level.empty()) {
      return Status(StatusCode::kCorruption, "intermediate index page without children");
    }
    level = std::move(next_level);
  }
  return tree;
}

}  // namespace rowvane::target::index
