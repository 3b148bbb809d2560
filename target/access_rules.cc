// How the engine compares names, for callers that plan names before they send statements.
#include "target/access_rules.h"

#include "target/encoding.h"
#include "target/jet4_format.h"
#include "target/names.h"

namespace rowvane::target {

// Ties the limits planners see to the format's own at compile time, so changing one side alone
// stops the build. NameKeys derives a name's two comparison forms, and SameAccessName matches on
// either.
static_assert(kMaxTableColumns == format::kMaxColumns);
static_assert(kMaxTableIndexes == format::kMaxIndexes);
static_assert(kMaxKeyColumns == format::kMaxIndexColumns);
static_assert(kMaxAccessNameChars == format::kMaxNameLength);
static_assert(kMaxTextColumnChars == format::kMaxTextChars);
static_assert(kMaxBinaryColumnBytes == format::kMaxBinaryBytes);
static_assert(kMaxRowBytes == format::kMaxRowSize);
static_assert(kLongValueReferenceBytes == format::kLongValueHeaderSize);

AccessNameKeys NameKeys(std::string_view name) {
  AccessNameKeys keys;
  const std::optional<std::u16string> utf16 = Utf8ToUtf16(name);
  if (!utf16.has_value()) return keys;
  NameKey key = KeyOfName(*utf16);
  keys.folded = Utf16ToUtf8(key.folded);
  keys.sort_key = std::move(key.sort_key);
  return keys;
}

bool SameAccessName(std::string_view a, std::string_view b) {
  const AccessNameKeys ka = NameKeys(a);
  const AccessNameKeys kb = NameKeys(b);
  // Must come before the comparison: two names of invalid UTF-8 both fold to empty and would
  // otherwise count as equal.
  if (ka.folded.empty() || kb.folded.empty()) return false;
  if (ka.folded == kb.folded) return true;
  // Both keys must exist, so two names lacking one are not matched by that absence.
  return ka.sort_key.has_value() && kb.sort_key.has_value() && *ka.sort_key == *kb.sort_key;
}

}  // namespace rowvane::target
