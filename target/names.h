// How the engine compares object names (tables, columns, indexes, relationships): a folded form
// that takes case variants as one name the way other engines reading the file do, and the
// catalog's sort key, which takes as one what Access's own name index does.
#ifndef ROWVANE_TARGET_NAMES_H_
#define ROWVANE_TARGET_NAMES_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace rowvane::target {

// The folded form of a name: every character replaced by its case-insensitive form (upper case,
// then Unicode case folding, until stable), so that names Java's equalsIgnoreCase or
// toUpperCase take as equal (Jackcess's lookups of tables, columns, indexes and relationships)
// fold equal: "ΣΊΣΥΦΟΣ" and "σίσυφος", "Straße" and "STRASSE". Unpaired surrogates stay.
std::u16string FoldName(std::u16string_view name);

// The two forms under which a name is compared.
struct NameKey {
  std::u16string folded;
  std::optional<std::string> sort_key;  // the catalog index's key, where the name has one

  // Whether the two are one name: equal folded forms, or both sort keys present and equal.
  bool SameAs(const NameKey& other) const {
    return folded == other.folded ||
           (sort_key.has_value() && other.sort_key.has_value() && *sort_key == *other.sort_key);
  }
};
NameKey KeyOfName(std::u16string_view name);

// KeyOfName(a).SameAs(KeyOfName(b)).
bool SameName(std::u16string_view a, std::u16string_view b);

// Names by their keys, each with a value (what the name belongs to), found in constant time
// by either form. The first value given for a name stays.
template <typename T>
class NameMap {
 public:
  void Add(const NameKey& key, T value) {
    folded_.emplace(key.folded, value);
    if (key.sort_key.has_value()) sort_keys_.emplace(*key.sort_key, value);
  }
  // The value of a name that is the same name as `key`, or nullptr.
  const T* Find(const NameKey& key) const {
    if (auto it = folded_.find(key.folded); it != folded_.end()) return &it->second;
    if (!key.sort_key.has_value()) return nullptr;
    auto it = sort_keys_.find(*key.sort_key);
    return it == sort_keys_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::u16string, T> folded_;
  std::unordered_map<std::string, T> sort_keys_;
};

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_NAMES_H_
