// Text index keys in Jet's "General legacy" sort order (sort order 1033, version 0).
#ifndef ROWVANE_TARGET_INDEX_TEXT_KEY_H_
#define ROWVANE_TARGET_INDEX_TEXT_KEY_H_

#include <string>
#include <string_view>

namespace rowvane::target::index {

// Appends to `out` the value bytes of one non-NULL Text or Memo key column (everything after
// the column's 7F/80 flag byte), for an ascending or descending column.
// Every UTF-16 sequence has a key (unpaired surrogates included), so this returns true; false,
// with `out` unchanged, is kept for a value the engine could not key, in which case the caller
// must not write a key for it (the index is declined).
bool AppendTextKeyValue(std::u16string_view text, bool ascending, std::string* out);

}  // namespace rowvane::target::index

#endif  // ROWVANE_TARGET_INDEX_TEXT_KEY_H_
