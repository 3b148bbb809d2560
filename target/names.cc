// Name folding by a table of the code points whose folded form differs from themselves, and the
// name keys built on it.
#include "target/names.h"

#include <algorithm>
#include <cstdint>

#include "target/index/index_key.h"
#include "target/jet4_format.h"

namespace rowvane::target {
namespace {

// One source code point and the one to three code points that replace it; only the first `length`
// entries of `folded` are read.
struct FoldRow {
  char32_t code_point;
  uint8_t length;
  char32_t folded[3];
};

// Rows must stay in ascending code_point order, since FoldName finds them by binary search.
constexpr FoldRow kFoldRows[] = {
#include "target/name_fold.inc"
};

void AppendCodePoint(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Splits the 20-bit offset into two surrogates: U+1F600 leaves 0xF600, giving 0xD83D and
    // 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

}  // namespace

std::u16string FoldName(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    // ASCII skips the table, so a row below 0x80 would have no effect.
    if (unit < 0x80) {
      out.push_back(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit);
      continue;
    }
    char32_t c = unit;
    // A surrogate without its partner stays a single unit, and AppendCodePoint copies it unchanged
    // unless a row matches.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{name[i + 1]} - 0xDC00);
      ++i;
    }
    const auto* row = std::lower_bound(std::begin(kFoldRows), std::end(kFoldRows), c,
                                       [](const FoldRow& r, char32_t wanted) {
                                         return r.code_point < wanted;
                                       });
    // lower_bound returns the first row not below c, so equality must still be checked.
    if (row != std::end(kFoldRows) && row->code_point == c) {
      for (uint8_t k = 0; k < row->length; ++k) AppendCodePoint(row->folded[k], out);
    } else {
      AppendCodePoint(c, out);
    }
  }
  return out;
}

NameKey KeyOfName(std::u16string_view name) {
  NameKey key;
  key.folded = FoldName(name);
  // The same parent id goes into each key, so keys differ by name alone.
  Result<std::string> sort_key =
      index::CatalogParentIdNameKey(format::kTablesContainerId, name);
  // On failure sort_key stays empty and SameAs relies on the folded form.
  if (sort_key.ok()) key.sort_key = std::move(sort_key).value();
  return key;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return KeyOfName(a).SameAs(KeyOfName(b));
}

}  // namespace rowvane::target
