// Keeps destination names apart: the set of names already given out in one table or one file,
// compared as Access compares them, and the numbered variant ("name_2") that frees a taken one.
#ifndef ROWVANE_CONVERT_ACCESS_NAMES_H_
#define ROWVANE_CONVERT_ACCESS_NAMES_H_

#include <map>
#include <string>
#include <string_view>

namespace rowvane::convert {

// Longest name the destination takes for a table, column or index, in characters.
inline constexpr size_t kMaxAccessNameChars = 64;

// `base` with "_<number>" appended, the base cut first (by whole UTF-8 characters, never inside
// one) so the result stays within `max_chars` characters.
std::string NumberedName(std::string_view base, int number, size_t max_chars = kMaxAccessNameChars);

// Names given out so far. Two names are the same when the destination would take them as one:
// letters compared without case (the capitals of UpperCaseName) or, for names the catalog can
// order, when the catalog's sort key of both is the same. Not thread-safe; one owner.
class AccessNameSet {
 public:
  bool Contains(std::string_view name) const;
  // Gives out `name`; `owner` says whose it is, for the reports of those that collide with it.
  void Add(std::string_view name, std::string_view owner = {});
  // The owner of the name `name` is the same as; empty when free or given without one.
  std::string OwnerOf(std::string_view name) const;
  // `name` when it is free, else the first free NumberedName(name, 2), (name, 3), ...; does not
  // add it.
  std::string FirstFree(std::string_view name) const;

 private:
  std::map<std::string, std::string> folded_;        // UpperCaseName of every name -> owner
  std::map<std::string, std::string> catalog_keys_;  // catalog sort key, where it has one -> owner
};

}  // namespace rowvane::convert

#endif  // ROWVANE_CONVERT_ACCESS_NAMES_H_
