// Destination names given out in one table or file, and numbered variants of taken ones.
#include "convert/access_names.h"

#include <optional>

#include "convert/column_mapping.h"
#include "target/encoding.h"
#include "target/index/index_key.h"
#include "target/jet4_format.h"

namespace rowvane::convert {
namespace {

// The catalog's sort key of a name, when it has one: names with the same key are one name to
// the catalog, which also ignores case beyond the Western letters.
std::optional<std::string> CatalogKey(std::string_view name) {
  const std::optional<std::u16string> utf16 = target::Utf8ToUtf16(name);
  if (!utf16.has_value()) return std::nullopt;
  Result<std::string> key =
      target::index::CatalogParentIdNameKey(target::format::kTablesContainerId, *utf16);
  if (!key.ok()) return std::nullopt;
  return std::move(key).value();
}

bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string NumberedName(std::string_view base, int number, size_t max_chars) {
  const std::string suffix = "_" + std::to_string(number);
  const size_t keep = max_chars > suffix.size() ? max_chars - suffix.size() : 0;
  size_t end = 0;
  for (size_t chars = 0; end < base.size() && chars < keep; ++chars) {
    ++end;
    while (end < base.size() && ContinuationByte(base[end])) ++end;
  }
  return std::string(base.substr(0, end)) + suffix;
}

bool AccessNameSet::Contains(std::string_view name) const {
  if (folded_.contains(UpperCaseName(name))) return true;
  const std::optional<std::string> key = CatalogKey(name);
  return key.has_value() && catalog_keys_.contains(*key);
}

void AccessNameSet::Add(std::string_view name, std::string_view owner) {
  folded_.emplace(UpperCaseName(name), owner);
  if (std::optional<std::string> key = CatalogKey(name)) {
    catalog_keys_.emplace(std::move(*key), owner);
  }
}

std::string AccessNameSet::OwnerOf(std::string_view name) const {
  if (auto it = folded_.find(UpperCaseName(name)); it != folded_.end()) return it->second;
  const std::optional<std::string> key = CatalogKey(name);
  if (!key.has_value()) return "";
  auto it = catalog_keys_.find(*key);
  return it == catalog_keys_.end() ? "" : it->second;
}

std::string AccessNameSet::FirstFree(std::string_view name) const {
  if (!Contains(name)) return std::string(name);
  for (int number = 2;; ++number) {
    std::string candidate = NumberedName(name, number);
    if (!Contains(candidate)) return candidate;
  }
}

}  // namespace rowvane::convert
