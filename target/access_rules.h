// What callers outside the engine may know of an Access file's limits and of how it compares
// names: the one public header for planners, beside target_database.h. The format's internals
// (jet4_format.h, index/) stay the engine's own.
#ifndef ROWVANE_TARGET_ACCESS_RULES_H_
#define ROWVANE_TARGET_ACCESS_RULES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rowvane::target {

// Limits of one table. The engine refuses a statement that passes one of them.
inline constexpr size_t kMaxTableColumns = 255;
inline constexpr size_t kMaxTableIndexes = 32;   // the primary key and foreign-key indexes count
inline constexpr size_t kMaxKeyColumns = 10;     // columns of one index
inline constexpr size_t kMaxAccessNameChars = 64;  // tables, columns, indexes, relationships
inline constexpr size_t kMaxTextColumnChars = 255;  // Text(n): n counts UTF-16 code units
inline constexpr size_t kMaxBinaryColumnBytes = 255;
// The largest row outside long values, in bytes as rows are laid out (column count, fixed
// area, variable area with its offsets, null mask).
inline constexpr size_t kMaxRowBytes = 4060;
// What a Memo or OLE Object value occupies in its row once the row is full.
inline constexpr size_t kLongValueReferenceBytes = 12;

// The forms under which the engine takes two names as one. Two names are the same name to
// the engine (tables and queries in the catalog, columns of a table, indexes of a table,
// relationships in the file) when their `folded` forms are equal, or when both have a
// `sort_key` and those are equal; the engine refuses a name that is the same name as one
// already taken (kAlreadyExists, the statement changes nothing). The folded form takes as one
// every pair of names another engine reading the file takes as one (Jackcess compares with
// Java's equalsIgnoreCase and toUpperCase: "ΣΊΣΥΦΟΣ"/"σίσυφος", "Straße"/"STRASSE"); the sort
// key every pair Access's own name index does. A name that is not valid UTF-8 has an empty
// `folded` form and no sort key, and the engine refuses it.
struct AccessNameKeys {
  std::string folded;                   // case folded as the engine folds it, UTF-8
  std::optional<std::string> sort_key;  // the catalog's sort key, where the name has one
};
AccessNameKeys NameKeys(std::string_view name);

// True when the engine takes `a` and `b` as the same name (see AccessNameKeys).
bool SameAccessName(std::string_view a, std::string_view b);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_ACCESS_RULES_H_
