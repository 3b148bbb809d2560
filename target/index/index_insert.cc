// One entry into an existing index tree: the leaf that takes it is rewritten, split in two when
// full, and every parent that gains an entry in turn; a full root moves down into two new pages.
#include "target/index/index_insert.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "target/index/index_format.h"

namespace rowvane::target::index {
namespace {

// The key and row pointer of a complete page entry (see IndexPage::entries).
IndexEntryView ViewOf(const std::string& entry, bool leaf) {
  const size_t pointer = leaf ? kLeafPointerSize : kLeafPointerSize + kChildPointerSize;
  const auto* p = reinterpret_cast<const uint8_t*>(entry.data()) + entry.size() - pointer;
  return {std::string_view(entry.data(), entry.size() - pointer),
          uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2], p[3]};
}

uint32_t ChildOf(const std::string& entry) {
  const auto* p = reinterpret_cast<const uint8_t*>(entry.data()) + entry.size() - kChildPointerSize;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A leaf entry, or an intermediate entry without its child, with `child` appended.
std::string WithChild(std::string_view entry_without_child, uint32_t child) {
  std::string out(entry_without_child);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(child >> shift));
  return out;
}

// The entry a split's parent gets for the new left half `left` (page `left_number`): its greatest
// key pointing at it. An intermediate left half gives up its last entry for this, and the child
// that entry named becomes its tail.
std::string SeparatorFor(IndexPage* left, uint32_t left_number) {
  if (left->leaf) return WithChild(left->entries.back(), left_number);
  const std::string last = std::move(left->entries.back());
  left->entries.pop_back();
  left->tail_page = ChildOf(last);
  return WithChild(std::string_view(last).substr(0, last.size() - kChildPointerSize), left_number);
}

// The bytes a page's entries take (no prefix compression).
size_t EntryBytes(const std::vector<std::string>& entries, size_t begin, size_t end) {
  size_t total = 0;
  for (size_t i = begin; i < end; ++i) total += entries[i].size();
  return total;
}

// Where to cut `entries` so both sides hold about half the bytes and at least `min_side`
// entries each (0 when there are too few).
size_t SplitPoint(const std::vector<std::string>& entries, size_t min_side) {
  if (entries.size() < 2 * min_side) return 0;
  const size_t half = EntryBytes(entries, 0, entries.size()) / 2;
  size_t at = 0;
  size_t bytes = 0;
  while (at < entries.size() && bytes + entries[at].size() <= half) bytes += entries[at++].size();
  if (at < min_side) at = min_side;
  if (entries.size() - at < min_side) at = entries.size() - min_side;
  return at;
}

// One page on the way down from the root: its number, its bytes (decoded only where it
// changes), and which of its children the way continues through (an index into its entries, or
// their count for the tail).
struct Step {
  uint32_t number;
  std::array<uint8_t, kIndexPageSize> bytes;
  std::optional<IndexPage> page;
  size_t child;

  Result<IndexPage*> Decoded() {
    if (!page.has_value()) {
      ASSIGN_OR_RETURN(IndexPage decoded, DecodeIndexPage(bytes));
      page = std::move(decoded);
    }
    return &*page;
  }
};

// On an intermediate page's bytes, the first entry whose greatest entry below is not below
// `entry` (its index and child page), else the tail (the entry count and the tail page); read
// without decoding every entry, since only the page a split reaches is rewritten.
Result<std::pair<size_t, uint32_t>> ChildFor(std::span<const uint8_t> page, const IndexEntryView& entry) {
  const size_t prefix = page[kIndexPrefixLengthOffset] | page[kIndexPrefixLengthOffset + 1] << 8;
  const size_t pointer = kLeafPointerSize + kChildPointerSize;
  std::string full;
  size_t last = 0;
  size_t index = 0;
  for (size_t bit = 1; bit <= kIndexMaxEntryBytes; ++bit) {
    if ((page[kIndexEntryMaskOffset + bit / 8] & (1u << (bit % 8))) == 0) continue;
    const char* data = reinterpret_cast<const char*>(&page[kIndexEntriesOffset + last]);
    if (index == 0) {
      if (bit - last < prefix) return Status(StatusCode::kCorruption, "index page prefix is longer than its first entry");
      full.assign(data, bit - last);
    } else {
      full.resize(prefix);
      full.append(data, bit - last);
    }
    if (full.size() < pointer) return Status(StatusCode::kCorruption, "index entry shorter than its pointers");
    if (CompareIndexEntries(entry, ViewOf(full, false)) <= 0) return std::make_pair(index, ChildOf(full));
    if (index == 0) full.resize(prefix);  // later entries start from the first one's prefix
    last = bit;
    ++index;
  }
  const uint32_t tail = uint32_t{page[kIndexTailPageOffset]} | uint32_t{page[kIndexTailPageOffset + 1]} << 8 |
                        uint32_t{page[kIndexTailPageOffset + 2]} << 16 |
                        uint32_t{page[kIndexTailPageOffset + 3]} << 24;
  return std::make_pair(index, tail);
}

class Inserter {
 public:
  Inserter(const ReadPageFn& read, const WritePageFn& write, const AllocatePageFn& allocate)
      : read_(read), write_(write), allocate_(allocate) {}

  Status Write(uint32_t number, const IndexPage& page) {
    Result<std::vector<uint8_t>> encoded = EncodeIndexPage(page, /*prefix_compression=*/false);
    if (!encoded.ok()) return encoded.status();
    return write_(number, *encoded);
  }

  static bool Fits(const IndexPage& page) {
    return EntryBytes(page.entries, 0, page.entries.size()) <= kIndexMaxEntryBytes;
  }

  // Makes `page` (number `number`) the right half of itself: its first `at` entries go to a new
  // page placed before it on its level. Returns the new page's number; `left` receives it.
  Result<uint32_t> SplitOff(uint32_t number, IndexPage& page, size_t at, IndexPage* left) {
    ASSIGN_OR_RETURN(const uint32_t left_number, allocate_());
    *left = IndexPage{};
    left->leaf = page.leaf;
    left->tdef_page = page.tdef_page;
    left->prev_page = page.prev_page;
    left->next_page = number;
    left->entries.assign(page.entries.begin(), page.entries.begin() + static_cast<std::ptrdiff_t>(at));
    page.entries.erase(page.entries.begin(), page.entries.begin() + static_cast<std::ptrdiff_t>(at));
    if (page.prev_page != 0) {
      // The page before it on the level now leads to the new page.
      std::array<uint8_t, kIndexPageSize> buffer;
      RETURN_IF_ERROR(read_(page.prev_page, buffer));
      ASSIGN_OR_RETURN(IndexPage before, DecodeIndexPage(buffer));
      before.next_page = left_number;
      RETURN_IF_ERROR(Write(page.prev_page, before));
    }
    page.prev_page = left_number;
    return left_number;
  }

 private:
  const ReadPageFn& read_;
  const WritePageFn& write_;
  const AllocatePageFn& allocate_;
};

}  // namespace

Result<bool> InsertIntoIndexTree(uint32_t root_page, const IndexEntryView& entry,
                                 const ReadPageFn& read, const WritePageFn& write,
                                 const AllocatePageFn& allocate) {
  if (entry.page > kMaxIndexedDataPage || entry.key.size() > kMaxIndexKeyBytes) return false;
  std::vector<Step> path;
  for (uint32_t number = root_page;;) {
    if (path.size() > 32 || number == 0) return Status(StatusCode::kCorruption, "an index tree is damaged");
    Step& step = path.emplace_back();
    step.number = number;
    RETURN_IF_ERROR(read(number, step.bytes));
    if (step.bytes[0] == kLeafPageType) break;
    if (step.bytes[0] != kIntermediatePageType) return Status(StatusCode::kCorruption, "not an index page");
    // The first child whose greatest entry is not below the new one, else the tail: no
    // parent's entry changes when the entry goes there.
    ASSIGN_OR_RETURN(const auto child, ChildFor(step.bytes, entry));
    step.child = child.first;
    number = child.second;
  }

  // Whether every page that must split can: a page of a few huge entries cannot, and nothing
  // may be allocated or written then.
  {
    size_t added = entry.key.size() + kLeafPointerSize;
    for (size_t level = path.size(); level-- > 0;) {
      ASSIGN_OR_RETURN(const IndexPage* page, path[level].Decoded());
      const size_t bytes = EntryBytes(page->entries, 0, page->entries.size()) + added;
      if (bytes <= kIndexMaxEntryBytes) break;
      if (page->entries.size() + 1 < (page->leaf ? 2u : 4u)) return false;
      // The parent gains an entry no larger than the largest here, plus a child pointer.
      size_t largest = added;
      for (const std::string& e : page->entries) largest = std::max(largest, e.size());
      added = largest + (page->leaf ? kChildPointerSize : 0);
    }
  }

  Inserter inserter(read, write, allocate);
  IndexPage* leaf = &*path.back().page;
  size_t at = 0;
  while (at < leaf->entries.size() && CompareIndexEntries(ViewOf(leaf->entries[at], true), entry) < 0) ++at;
  std::string stored(entry.key);
  stored.push_back(static_cast<char>(entry.page >> 16));
  stored.push_back(static_cast<char>(entry.page >> 8));
  stored.push_back(static_cast<char>(entry.page));
  stored.push_back(static_cast<char>(entry.row));
  leaf->entries.insert(leaf->entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(stored));

  for (size_t level = path.size(); level-- > 0;) {
    Step& step = path[level];
    ASSIGN_OR_RETURN(IndexPage* decoded, step.Decoded());
    IndexPage& page = *decoded;
    if (Inserter::Fits(page)) {
      RETURN_IF_ERROR(inserter.Write(step.number, page));
      return true;
    }
    // An intermediate page keeps one entry back for its parent (the greatest below the left
    // half), so it needs three to split; a leaf needs two.
    const size_t cut = SplitPoint(page.entries, page.leaf ? 1 : 2);
    if (cut == 0) return false;  // a few huge entries: the caller writes the whole tree
    if (level == 0) {
      // The root keeps its page number: its halves move to two new pages below it.
      IndexPage left;
      IndexPage right = page;
      right.prev_page = 0;
      right.next_page = 0;
      ASSIGN_OR_RETURN(const uint32_t right_number, allocate());
      ASSIGN_OR_RETURN(const uint32_t left_number, inserter.SplitOff(right_number, right, cut, &left));
      std::string separator = SeparatorFor(&left, left_number);
      left.next_page = right_number;
      RETURN_IF_ERROR(inserter.Write(left_number, left));
      RETURN_IF_ERROR(inserter.Write(right_number, right));
      IndexPage root;
      root.leaf = false;
      root.tdef_page = page.tdef_page;
      root.tail_page = right_number;
      root.entries.push_back(std::move(separator));
      RETURN_IF_ERROR(inserter.Write(step.number, root));
      return true;
    }
    IndexPage left;
    ASSIGN_OR_RETURN(const uint32_t left_number, inserter.SplitOff(step.number, page, cut, &left));
    std::string separator = SeparatorFor(&left, left_number);
    RETURN_IF_ERROR(inserter.Write(left_number, left));
    RETURN_IF_ERROR(inserter.Write(step.number, page));
    // The parent names the new page just before the page it split from, whose entry (or tail)
    // still holds the greatest entry below it.
    Step& parent = path[level - 1];
    ASSIGN_OR_RETURN(IndexPage* above, parent.Decoded());
    above->entries.insert(above->entries.begin() + static_cast<std::ptrdiff_t>(parent.child), std::move(separator));
  }
  return Status(StatusCode::kInternal, "an index insertion ran past the root");
}

}  // namespace rowvane::target::index
