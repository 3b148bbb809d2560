// One entry into an existing index tree, rewriting the leaf that takes it.
#include "target/index/index_insert.h"

#include <array>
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

}  // namespace

Result<bool> InsertIntoIndexTree(uint32_t root_page, const IndexEntryView& entry,
                                 const ReadPageFn& read, const WritePageFn& write) {
  if (entry.page > kMaxIndexedDataPage || entry.key.size() > kMaxIndexKeyBytes) return false;
  std::array<uint8_t, kIndexPageSize> buffer;
  uint32_t number = root_page;
  for (int depth = 0;; ++depth) {
    if (depth > 32 || number == 0) return Status(StatusCode::kCorruption, "an index tree is damaged");
    RETURN_IF_ERROR(read(number, buffer));
    ASSIGN_OR_RETURN(IndexPage page, DecodeIndexPage(buffer));
    if (!page.leaf) {
      uint32_t next = page.tail_page;
      for (const std::string& e : page.entries) {
        if (CompareIndexEntries(entry, ViewOf(e, false)) <= 0) {
          next = ChildOf(e);
          break;
        }
      }
      number = next;
      continue;
    }
    size_t at = 0;
    while (at < page.entries.size() && CompareIndexEntries(ViewOf(page.entries[at], true), entry) < 0) ++at;
    std::string stored(entry.key);
    stored.push_back(static_cast<char>(entry.page >> 16));
    stored.push_back(static_cast<char>(entry.page >> 8));
    stored.push_back(static_cast<char>(entry.page));
    stored.push_back(static_cast<char>(entry.row));
    page.entries.insert(page.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(stored));
    Result<std::vector<uint8_t>> encoded = EncodeIndexPage(page, /*prefix_compression=*/false);
    if (!encoded.ok()) {
      if (encoded.status().code() == StatusCode::kLimitExceeded) return false;
      return encoded.status();
    }
    RETURN_IF_ERROR(write(number, *encoded));
    return true;
  }
}

}  // namespace rowvane::target::index
