// Index pages: bulk B-tree building from sorted entries, page encoding and decoding, and the
// walk that reads an index back. The tree is planned completely (page boundaries and page
// numbers) from a first reading of the entries before the first page is written, so every
// pointer is known when a page is filled during the second reading.
#include "target/index/index_pages.h"

#include "target/index/index_page_fill.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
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
using page_fill::CommonPrefix;
using page_fill::FillPage;
using page_fill::PageBuilder;
using page_fill::PageItem;
using page_fill::PagePrefix;
using page_fill::PageSizer;

// The plan of one intermediate page; its children follow those of the page before it in the
// level below. Leaves are planned more compactly (see WriteIndexPages), since a big index has
// hundreds of them for every intermediate page.
struct PlannedParent {
  uint32_t end;        // one past the last entry-carrying child
  uint32_t tail;       // the tail child, or kNoTail for none
  uint32_t last_leaf;  // the leaf holding the greatest entry below this page
};

constexpr uint32_t kNoTail = UINT32_MAX;

// Reads a span of entries in memory.
template <typename Entry>
class SpanSource final : public IndexEntrySource {
 public:
  explicit SpanSource(std::span<const Entry> entries) : entries_(entries) {}
  Status Rewind() override {
    at_ = 0;
    return Status::Ok();
  }
  Result<bool> Next(IndexEntryView* entry) override {
    if (at_ == entries_.size()) return false;
    const Entry& e = entries_[at_++];
    *entry = {e.key, e.page, e.row};
    return true;
  }

 private:
  std::span<const Entry> entries_;
  size_t at_ = 0;
};

Status SourceChanged() {
  return Status(StatusCode::kInternal, "index entries changed while their pages were written");
}

}  // namespace

int CompareIndexEntries(const IndexEntryView& a, const IndexEntryView& b) {
  const int c = a.key.compare(b.key);  // char_traits<char> compares as unsigned char
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.page != b.page) return a.page < b.page ? -1 : 1;
  if (a.row != b.row) return a.row < b.row ? -1 : 1;
  return 0;
}

Result<IndexWriteResult> WriteIndexPages(IndexEntrySource& sorted, const IndexWriteOptions& options,
                                         const AllocatePageFn& allocate, const WritePageFn& write) {
  const size_t fill = std::clamp<size_t>(options.fill_bytes, 1, kIndexMaxEntryBytes);
  const bool compress = options.prefix_compression;

  // First reading: check every entry and plan the leaves as greedy runs of entries up to the
  // fill size. Of each leaf only its entry count and the size of its last key are kept (four
  // bytes a leaf; the key itself too when compressing, since the parents' prefixes depend on
  // it), so the plan of a tree over millions of entries stays small.
  std::vector<uint16_t> leaf_entries;
  std::vector<uint16_t> leaf_last_size;
  std::vector<std::string> leaf_last_key;
  static_assert(kIndexMaxEntryBytes / kLeafPointerSize <= UINT16_MAX &&
                kMaxIndexKeyBytes <= UINT16_MAX);
  {
    PageSizer sizer(compress);
    std::string previous_key;
    IndexEntryView previous;
    size_t count = 0;
    auto close_leaf = [&] {
      leaf_entries.push_back(static_cast<uint16_t>(sizer.count()));
      leaf_last_size.push_back(static_cast<uint16_t>(previous_key.size()));
      if (compress) leaf_last_key.push_back(previous_key);
    };
    RETURN_IF_ERROR(sorted.Rewind());
    IndexEntryView entry;
    while (true) {
      ASSIGN_OR_RETURN(const bool more, sorted.Next(&entry));
      if (!more) break;
      if (entry.key.size() > kMaxIndexKeyBytes) {
        return Status(StatusCode::kLimitExceeded, "index key of " +
                                                      std::to_string(entry.key.size()) +
                                                      " bytes is longer than an index page allows");
      }
      if (entry.page > kMaxIndexedDataPage) {
        return Status(StatusCode::kInvalidArgument, "index entry points past page 16777215");
      }
      if (count > 0 && CompareIndexEntries(previous, entry) >= 0) {
        return Status(StatusCode::kInvalidArgument, "index entries are not in index order");
      }
      const size_t size = entry.key.size() + kLeafPointerSize;
      if (sizer.count() > 0 && sizer.SizeWith(entry.key, size) > fill) {
        close_leaf();
        sizer.Reset();
      }
      sizer.Add(entry.key, size);
      previous_key.assign(entry.key);
      previous = {previous_key, entry.page, entry.row};
      ++count;
    }
    if (count > 0) close_leaf();
    if (leaf_entries.empty()) {  // one empty leaf
      leaf_entries.push_back(0);
      leaf_last_size.push_back(0);
    }
  }
  if (leaf_entries.size() >= kNoTail) {
    return Status(StatusCode::kLimitExceeded, "index needs more pages than a file can hold");
  }

  // Parents: each holds the greatest entry of every child but the last, which is its tail.
  // parents[0] is the level above the leaves.
  std::vector<std::vector<PlannedParent>> parents;
  auto level_size = [&](size_t level) {
    return level == 0 ? leaf_entries.size() : parents[level - 1].size();
  };
  auto last_leaf_of = [&](size_t level, size_t page) -> uint32_t {
    return level == 0 ? static_cast<uint32_t>(page) : parents[level - 1][page].last_leaf;
  };
  while (level_size(parents.size()) > 1) {
    const size_t below = parents.size();
    const size_t n = level_size(below);
    std::vector<PlannedParent> level;
    auto entry_size = [&](size_t child) {
      return leaf_last_size[last_leaf_of(below, child)] + kLeafPointerSize + kChildPointerSize;
    };
    // Without compression the sizer never looks at the keys.
    auto entry_key = [&](size_t child) -> std::string_view {
      return compress ? std::string_view(leaf_last_key[last_leaf_of(below, child)])
                      : std::string_view();
    };
    PageSizer sizer(compress);
    size_t begin = 0;
    while (begin < n) {
      if (begin + 1 == n) {
        // A lone child (only after pages of one huge entry each): a plain entry, no tail.
        level.push_back({static_cast<uint32_t>(begin + 1), kNoTail, last_leaf_of(below, begin)});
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
      level.push_back(
          {static_cast<uint32_t>(tail), static_cast<uint32_t>(tail), last_leaf_of(below, tail)});
      begin = tail + 1;
    }
    parents.push_back(std::move(level));
  }
  leaf_last_key.clear();
  leaf_last_key.shrink_to_fit();
  const size_t level_count = parents.size() + 1;

  // Number the pages level by level, leaves first: the root gets the requested page, the rest
  // reuse old pages or allocate. result.pages holds them in that order, so it also serves as
  // the plan's page numbers.
  IndexWriteResult result;
  std::vector<size_t> level_start(level_count + 1, 0);
  for (size_t level = 0; level < level_count; ++level) {
    level_start[level + 1] = level_start[level] + level_size(level);
  }
  result.pages.reserve(level_start.back());
  std::vector<uint32_t> reuse;
  for (uint32_t p : options.reuse_pages) {
    if (p != 0 && p != options.root_page) reuse.push_back(p);
  }
  size_t reuse_at = 0;
  for (size_t level = 0; level < level_count; ++level) {
    for (size_t k = 0; k < level_size(level); ++k) {
      const bool is_root = level + 1 == level_count;
      uint32_t number;
      if (is_root && options.root_page != 0) {
        number = options.root_page;
      } else if (reuse_at < reuse.size()) {
        number = reuse[reuse_at++];
      } else {
        Result<uint32_t> allocated = allocate();
        if (!allocated.ok()) return allocated.status();
        number = *allocated;
      }
      result.pages.push_back(number);
    }
  }
  auto number_of = [&](size_t level, size_t k) { return result.pages[level_start[level] + k]; };
  result.unused_pages.assign(reuse.begin() + static_cast<std::ptrdiff_t>(reuse_at), reuse.end());
  result.root_page = number_of(level_count - 1, 0);
  result.leaf_pages = static_cast<uint32_t>(leaf_entries.size());
  result.levels = static_cast<uint32_t>(level_count);

  // Second reading: fill the leaves in order. A finished page hands its number and the
  // greatest entry below it to the page above, which is written as soon as its last child is.
  std::array<uint8_t, kIndexPageSize> buffer;
  std::vector<PageBuilder> building(level_count);
  std::vector<size_t> current(level_count, 0);  // page of each level being filled
  std::vector<uint32_t> tails(level_count, 0);
  auto write_page = [&](size_t level, uint32_t tail) -> Status {
    const size_t k = current[level];
    const uint32_t prev = k > 0 ? number_of(level, k - 1) : 0;
    const uint32_t next = k + 1 < level_size(level) ? number_of(level, k + 1) : 0;
    const std::span<const PageItem> items = building[level].Items();
    FillPage(level == 0, options.tdef_page, prev, next, tail, items, PagePrefix(items, compress),
             buffer);
    return write(number_of(level, k), buffer);
  };
  // Child `child` of level `level - 1` (page number `number`) is complete; the greatest entry
  // below it is the last one the leaves took.
  std::string last_key;
  uint32_t last_page = 0;
  uint8_t last_row = 0;
  std::function<Status(size_t, size_t, uint32_t)> child_done;
  child_done = [&](size_t level, size_t child, uint32_t number) -> Status {
    const PlannedParent& parent = parents[level - 1][current[level]];
    if (child < parent.end) {
      building[level].Add(last_key, last_page, last_row, number);
    } else if (child == parent.tail) {
      tails[level] = number;
    }
    const size_t last_child = parent.tail != kNoTail ? parent.tail : parent.end - 1;
    if (child != last_child) return Status::Ok();
    RETURN_IF_ERROR(write_page(level, tails[level]));
    building[level].Clear();
    tails[level] = 0;
    const size_t done = current[level]++;
    if (level + 1 < level_count) return child_done(level + 1, done, number_of(level, done));
    return Status::Ok();
  };

  RETURN_IF_ERROR(sorted.Rewind());
  IndexEntryView entry;
  for (size_t k = 0; k < leaf_entries.size(); ++k) {
    PageBuilder& page = building[0];
    page.Clear();
    for (size_t i = 0; i < leaf_entries[k]; ++i) {
      ASSIGN_OR_RETURN(const bool more, sorted.Next(&entry));
      if (!more) return SourceChanged();
      page.Add(entry.key, entry.page, entry.row, 0);
    }
    current[0] = k;
    RETURN_IF_ERROR(write_page(0, 0));
    if (level_count > 1) {
      last_key.assign(page.last_key());
      last_page = page.last_page();
      last_row = page.last_row();
      RETURN_IF_ERROR(child_done(1, k, number_of(0, k)));
    }
  }
  ASSIGN_OR_RETURN(const bool extra, sorted.Next(&entry));
  if (extra) return SourceChanged();
  return result;
}

Result<IndexWriteResult> WriteIndexPages(std::span<const IndexEntryView> sorted,
                                         const IndexWriteOptions& options,
                                         const AllocatePageFn& allocate, const WritePageFn& write) {
  SpanSource<IndexEntryView> source(sorted);
  return WriteIndexPages(source, options, allocate, write);
}

Result<IndexWriteResult> WriteIndexPages(std::span<const IndexEntry> sorted,
                                         const IndexWriteOptions& options,
                                         const AllocatePageFn& allocate, const WritePageFn& write) {
  SpanSource<IndexEntry> source(sorted);
  return WriteIndexPages(source, options, allocate, write);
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
    // Every entry, its shared prefix restored, fits a page on its own; a prefix repeated onto
    // thousands of one-byte entries would otherwise make one page megabytes of entries.
    if (entry.size() > kIndexMaxEntryBytes) {
      return Status(StatusCode::kCorruption, "index entry longer than a page holds");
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
