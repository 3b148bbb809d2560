// Index consistency checker. Its own reading of the file format (TDEFs, usage maps, rows, long
// values, index pages), deliberately sharing nothing with the engine but the key encoding, so
// an engine mistake in one of those structures cannot hide itself.
#include "tests/support/index_checker.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "target/index/index_key.h"

namespace rowvane::testing {
namespace {

namespace idx = rowvane::target::index;
using rowvane::target::ColumnType;
using rowvane::target::Value;

constexpr size_t kPage = 4096;
// An index page holds its entries from byte 480 to its end, 3616 bytes. The bitmap that marks
// where entries end fills bytes 27 to 479. Those 453 bytes are just enough for bit numbers 0 to
// 3616, since 3616 / 8 = 452 is the last byte used.
constexpr size_t kEntriesAt = 480;
constexpr size_t kEntryArea = kPage - kEntriesAt;
constexpr size_t kMaskAt = 27;
// Caps the output for a badly damaged tree; CheckIndexTree drops further texts once it holds this
// many.
constexpr size_t kMaxProblemsPerIndex = 12;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to uint32_t before the shift. As a plain int, a top byte of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// Used for child page numbers in index entries, which are stored high byte first, unlike the page
// header fields read with Le32.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// At most `limit` bytes are printed, and " ..." marks a cut, so long keys stay readable in a
// problem text.
std::string Hex(std::string_view bytes, size_t limit = 48) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
    if (i > 0) out += ' ';
    out += kDigits[static_cast<uint8_t>(bytes[i]) >> 4];
    out += kDigits[static_cast<uint8_t>(bytes[i]) & 15];
  }
  if (bytes.size() > limit) out += " ...";
  return out;
}

// Turns each 16-bit unit into one to three bytes on its own. For example 0x043F becomes D0 BF:
// 0xC0 | 0x10, then 0x80 | 0x3F.
std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The order leaf entries must have: key bytes first, then the row's page and number, so rows with
// equal keys still have one definite order. Both the chain check and the merge with the expected
// entries rely on it.
bool EntryLess(const CheckerEntry& a, const CheckerEntry& b) {
  if (a.key != b.key) return a.key < b.key;  // std::string compares bytes as unsigned
  if (a.page != b.page) return a.page < b.page;
  return a.row < b.row;
}
std::string Describe(const CheckerEntry& e) {
  return "[" + Hex(e.key) + "] -> page " + std::to_string(e.page) + " row " + std::to_string(e.row);
}

// The file as pages.
class Image {
 public:
  // Keeps a view, not a copy. The bytes must outlive the Image and every row view taken from it.
  explicit Image(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint32_t page_count() const { return static_cast<uint32_t>(bytes_.size() / kPage); }
  // Null for a page past the end, so callers must test the result before they read a damaged page
  // reference.
  const uint8_t* Page(uint32_t n) const {
    return n < page_count() ? bytes_.data() + size_t{n} * kPage : nullptr;
  }
  // The bytes of row `row` on data page `page`, or nullopt when there is no such row.
  std::optional<std::string_view> Row(uint32_t page, uint32_t row) const {
    const uint8_t* p = Page(page);
    // Type 0x01 is a data page. Usage maps and long values are read through this method too, so
    // their rows must also lie on such pages.
    if (p == nullptr || p[0] != 0x01) return std::nullopt;
    const uint16_t count = Le16(p + 12);
    // The second test keeps the offset table, two bytes per row from byte 14, inside the page
    // before any of it is read.
    if (row >= count || 14 + 2 * size_t{count} > kPage) return std::nullopt;
    // Rows are packed from the page end downwards, so a row ends where the row before it starts,
    // and row 0 ends at 4096. With starts 4000 and 3900, row 0 has 96 bytes and row 1 has 100. The
    // mask drops the flag bits kept above the offset; rows_of looks at those itself.
    const uint32_t start = Le16(p + 14 + 2 * row) & 0x1FFF;
    const uint32_t end = row == 0 ? kPage : (Le16(p + 14 + 2 * (row - 1)) & 0x1FFF);
    if (start >= end || end > kPage) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(p) + start, end - start);
  }
  // Pages named by the usage map in row (reference & 0xFF) of page (reference >> 8).
  std::optional<std::set<uint32_t>> UsageMap(uint32_t reference, std::string* error) const {
    std::optional<std::string_view> row = Row(reference >> 8, reference & 0xFF);
    if (!row.has_value() || row->empty()) {
      *error = "usage map row " + std::to_string(reference & 0xFF) + " on page " +
               std::to_string(reference >> 8) + " does not exist";
      return std::nullopt;
    }
    const auto* b = reinterpret_cast<const uint8_t*>(row->data());
    std::set<uint32_t> pages;
    // Inline map: a 4-byte first page number, then a bitmap counted from that page. With first
    // page 100, a value of 0x05 in byte 5 lists pages 100 and 102.
    if (b[0] == 0x00) {
      if (row->size() < 5) {
        *error = "inline usage map row too short";
        return std::nullopt;
      }
      const uint32_t first = Le32(b + 1);
      for (size_t i = 5; i < row->size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
          if (b[i] & (1 << bit)) pages.insert(first + static_cast<uint32_t>((i - 5) * 8 + bit));
        }
      }
    } else if (b[0] == 0x01) {
      for (size_t slot = 0; 1 + 4 * slot + 4 <= row->size(); ++slot) {
        const uint32_t map_page = Le32(b + 1 + 4 * slot);
        // No bitmap page for this range means no pages in it. The slot still counts, because the
        // position in the list decides which range the next slot covers.
        if (map_page == 0) continue;
        const uint8_t* m = Page(map_page);
        if (m == nullptr || m[0] != 0x05) {
          *error = "usage map names bitmap page " + std::to_string(map_page) +
                   " which is not a bitmap page";
          return std::nullopt;
        }
        for (size_t i = 4; i < kPage; ++i) {
          for (int bit = 0; bit < 8; ++bit) {
            if (m[i] & (1 << bit)) {
              // A bitmap page has 4096 - 4 = 4092 bytes of bits, or 32736 pages. So slot 1, byte
              // 4, bit 3 stands for page 32739.
              pages.insert(static_cast<uint32_t>(slot * 32736 + (i - 4) * 8 + bit));
            }
          }
        }
      }
    } else {
      *error = "unknown usage map type " + std::to_string(b[0]);
      return std::nullopt;
    }
    return pages;
  }

 private:
  std::span<const uint8_t> bytes_;
};

// What ReadTable keeps of a 25-byte column descriptor. `number` picks the column's bit in a row's
// null mask and is the name index definitions use. `var_index` is used for variable columns;
// `fixed_offset` and `length` are used when bit 0x01 of `flags` is set.
struct Column {
  ColumnType type;
  uint16_t number;
  uint16_t var_index;
  uint16_t fixed_offset;
  uint16_t length;
  uint8_t flags;
  uint8_t scale;
  std::string name;
};

// An index that has a tree of its own. The logical index definitions later in the TDEF only refer
// to one of these by position.
struct RealIndex {
  std::vector<std::pair<uint16_t, bool>> columns;  // column number, ascending
  uint32_t usage_map;
  uint32_t root;
  uint8_t flags;
  uint32_t distinct;  // from the TDEF's per-index slot
};

// `name` is not filled in by ReadTable; the caller sets it from the catalog, and the problem texts
// use it.
struct Table {
  uint32_t tdef_page;
  std::string name;
  uint32_t row_count;
  uint16_t var_columns;
  uint32_t owned_map;
  std::vector<Column> columns;
  std::vector<RealIndex> indexes;
};

// Reads a table definition (with continuation pages). Returns an error text on failure.
std::optional<Table> ReadTable(const Image& image, uint32_t tdef_page, std::string* error) {
  std::string def;
  std::unordered_set<uint32_t> seen;
  // Joins the chain into one buffer, so that a structure split across two pages can be read in one
  // piece. The set of seen pages turns a chain that loops back into an error instead of an endless
  // loop.
  for (uint32_t page = tdef_page; page != 0;) {
    const uint8_t* p = image.Page(page);
    if (p == nullptr || p[0] != 0x02 || !seen.insert(page).second) {
      *error = "TDEF chain reaches page " + std::to_string(page) + ", not a fresh TDEF page";
      return std::nullopt;
    }
    const char* c = reinterpret_cast<const char*>(p);
    if (def.empty()) {
      def.assign(c, kPage);
    } else {
      // Continuation pages repeat an 8-byte header, which is dropped. The first page keeps its
      // header, so offsets into `def` equal offsets on that page.
      def.append(c + 8, kPage - 8);
    }
    page = Le32(p + 4);
  }
  const auto* d = reinterpret_cast<const uint8_t*>(def.data());
  // The stated length is not taken beyond the bytes really read; the checks below measure against
  // the smaller of the two.
  const size_t size = std::min<size_t>(Le32(d + 8), def.size());
  Table t;
  t.tdef_page = tdef_page;
  t.row_count = Le32(d + 16);
  t.var_columns = Le16(d + 43);
  const uint16_t num_columns = Le16(d + 45);
  const uint32_t num_logical = Le32(d + 47);
  const uint32_t num_real = Le32(d + 51);
  t.owned_map = Le32(d + 55);
  // Bounds the counts before they drive the loops. With at most 32 real indexes, the 12-byte slots
  // that start at byte 63 end by byte 447, well within the first page.
  if (num_real > 32 || num_logical > 64 || num_columns > 255) {
    *error = "TDEF counts out of range";
    return std::nullopt;
  }
  // From here `at` runs through the sections in file order: per-index slots, column descriptors,
  // column names, real indexes, logical indexes. No section stores its own position, so each must
  // be stepped over completely for the next to be found.
  size_t at = 63;
  std::vector<uint32_t> distinct;
  for (uint32_t i = 0; i < num_real; ++i, at += 12) distinct.push_back(Le32(d + at + 4));
  for (uint16_t i = 0; i < num_columns; ++i, at += 25) {
    if (at + 25 > size) {
      *error = "TDEF column descriptors run past its length";
      return std::nullopt;
    }
    const uint8_t* c = d + at;
    t.columns.push_back({static_cast<ColumnType>(c[0]), Le16(c + 5), Le16(c + 7), Le16(c + 21),
                         Le16(c + 23), c[15], c[12], ""});
  }
  // Names come in a separate list, in the same order as the descriptors. Each is a byte count
  // followed by 16-bit units, so a count of 4 gives two characters.
  for (Column& column : t.columns) {
    if (at + 2 > size) {
      *error = "TDEF column names run past its length";
      return std::nullopt;
    }
    const uint16_t bytes = Le16(d + at);
    at += 2;
    std::u16string name;
    for (size_t i = 0; i + 1 < bytes && at + i + 1 < size; i += 2) {
      name += static_cast<char16_t>(Le16(d + at + i));
    }
    column.name = Utf16ToUtf8(name);
    at += bytes;
  }
  for (uint32_t i = 0; i < num_real; ++i, at += 52) {
    if (at + 52 > size) {
      *error = "TDEF index definitions run past its length";
      return std::nullopt;
    }
    const uint8_t* r = d + at;
    RealIndex index;
    // Ten 3-byte slots, a column number and a direction byte each, fill bytes 4 to 33 of the
    // definition. 0xFFFF marks an unused slot. The order of the used ones is the order of the
    // columns in the key.
    for (int slot = 0; slot < 10; ++slot) {
      const uint16_t number = Le16(r + 4 + 3 * slot);
      if (number == 0xFFFF) continue;
      index.columns.push_back({number, r[4 + 3 * slot + 2] == 0x01});
    }
    index.usage_map = Le32(r + 34);
    index.root = Le32(r + 38);
    index.flags = r[46];
    // The distinct-key count sat in the slots at the front of the TDEF, at the same position as
    // this definition.
    index.distinct = distinct[i];
    t.indexes.push_back(std::move(index));
  }
  for (uint32_t i = 0; i < num_logical; ++i, at += 28) {
    if (at + 28 > size) {
      *error = "TDEF logical index definitions run past its length";
      return std::nullopt;
    }
    // Logical indexes are checked only for naming a real index that exists; nothing else of them
    // is kept.
    const uint32_t real = Le32(d + at + 8);
    if (real >= num_real) {
      *error = "logical index " + std::to_string(i) + " names real index " + std::to_string(real) +
               " of " + std::to_string(num_real);
      return std::nullopt;
    }
  }
  return t;
}

// Decodes stored text: compressed (FF FE, one byte per unit, 00 toggles) or UCS-2.
std::u16string DecodeText(std::string_view raw) {
  std::u16string out;
  const auto* b = reinterpret_cast<const uint8_t*>(raw.data());
  if (raw.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    bool compressed = true;
    for (size_t i = 2; i < raw.size();) {
      if (b[i] == 0x00) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out += static_cast<char16_t>(b[i++]);
      } else {
        if (i + 1 >= raw.size()) break;
        out += static_cast<char16_t>(Le16(b + i));
        i += 2;
      }
    }
    return out;
  }
  for (size_t i = 0; i + 1 < raw.size(); i += 2) out += static_cast<char16_t>(Le16(b + i));
  return out;
}

// The bytes of a long value (Memo) from its 12-byte header in the row.
std::optional<std::string> ReadLongValue(const Image& image, std::string_view field,
                                         std::string* error) {
  if (field.size() < 12) {
    *error = "long value header shorter than 12 bytes";
    return std::nullopt;
  }
  const auto* h = reinterpret_cast<const uint8_t*>(field.data());
  const uint32_t word = Le32(h);
  // The low 30 bits are the length and the top two say where the data lies: 0x80000000 right after
  // this header, 0x40000000 in one other row, neither in a chain of rows.
  const uint32_t length = word & 0x3FFFFFFF;
  if (word & 0x80000000u) return std::string(field.substr(12, length));
  uint32_t ref = Le32(h + 4);
  if (word & 0x40000000u) {
    std::optional<std::string_view> row = image.Row(ref >> 8, ref & 0xFF);
    if (!row.has_value()) {
      *error = "long value row missing";
      return std::nullopt;
    }
    return std::string(row->substr(0, length));
  }
  std::string out;
  // Each row of the chain begins with the reference to the next one, and 0 ends it. The walk also
  // stops once enough bytes are there, and the guard bounds it when rows holding no data refer to
  // each other in a circle.
  for (int guard = 0; ref != 0 && out.size() < length && guard < 1 << 20; ++guard) {
    std::optional<std::string_view> row = image.Row(ref >> 8, ref & 0xFF);
    if (!row.has_value() || row->size() < 4) {
      *error = "long value chain broken";
      return std::nullopt;
    }
    ref = Le32(reinterpret_cast<const uint8_t*>(row->data()));
    out.append(row->substr(4));
  }
  // The last row may bring more than the stated length, so the surplus is cut off.
  out.resize(std::min<size_t>(out.size(), length));
  return out;
}

// Decodes the value of `column` from a row, as the engine's Value type holds it.
std::optional<Value> ReadValue(const Image& image, const Table& table, const Column& column,
                               std::string_view row, std::string* error) {
  const auto* b = reinterpret_cast<const uint8_t*>(row.data());
  if (row.size() < 2) {
    *error = "row shorter than its column count";
    return std::nullopt;
  }
  const uint16_t row_columns = Le16(b);
  // One bit per column, rounded up to whole bytes: 9 columns take (9 + 7) / 8 = 2 bytes.
  const size_t mask_size = (row_columns + 7) / 8;
  if (row.size() < 2 + mask_size) {
    *error = "row shorter than its null mask";
    return std::nullopt;
  }
  const uint8_t* mask = b + row.size() - mask_size;
  // A set bit means the column has a value. A column whose number lies beyond the row's own column
  // count has no bit and reads as NULL.
  const bool present =
      column.number < row_columns && (mask[column.number / 8] & (1 << (column.number % 8))) != 0;
  // For a Boolean the mask bit is the value itself, so this test must come before the NULL test,
  // or false would turn into NULL.
  if (column.type == ColumnType::kBoolean) return Value(present);
  if (!present) return Value(target::NullValue{});

  std::string_view data;
  if (column.flags & 0x01) {  // fixed length
    // Fixed offsets are counted from behind the 2-byte column count.
    const size_t at = 2 + size_t{column.fixed_offset};
    if (at + column.length > row.size()) {
      *error = "fixed column " + column.name + " runs past the row";
      return std::nullopt;
    }
    data = row.substr(at, column.length);
  } else {
    const size_t count_at = row.size() - mask_size - 2;
    const uint16_t var_count = Le16(b + count_at);
    // The second test makes room for var_count + 1 offsets of two bytes each, because the offset
    // after the last column marks where its data ends.
    if (column.var_index >= var_count || count_at < 2 * size_t{var_count} + 2) {
      *error = "variable column " + column.name + " missing from the row";
      return std::nullopt;
    }
    // The offsets run backwards from the count. With the count at byte 40, column 0 starts at the
    // offset stored at 38 and ends at the one stored at 36, which is also the start of column 1.
    const uint16_t start = Le16(b + count_at - 2 - 2 * size_t{column.var_index});
    const uint16_t end = Le16(b + count_at - 2 - 2 * (size_t{column.var_index} + 1));
    if (start > end || end > row.size()) {
      *error = "variable column " + column.name + " has bad offsets";
      return std::nullopt;
    }
    data = row.substr(start, end - start);
  }
  const auto* v = reinterpret_cast<const uint8_t*>(data.data());
  // Gathers little-endian bytes into 64 bits. The cases below first narrow to the signed type of
  // the column's width, so that FF FF in an Integer becomes -1 and not 65535.
  auto le = [&](int bytes) {
    uint64_t x = 0;
    for (int i = bytes - 1; i >= 0; --i) x = x << 8 | v[i];
    return x;
  };
  switch (column.type) {
    case ColumnType::kByte:
      return Value(static_cast<int64_t>(v[0]));
    case ColumnType::kInteger:
      return Value(static_cast<int64_t>(static_cast<int16_t>(le(2))));
    case ColumnType::kLong:
      return Value(static_cast<int64_t>(static_cast<int32_t>(le(4))));
    case ColumnType::kCurrency:
      return Value(target::CurrencyValue{static_cast<int64_t>(le(8))});
    case ColumnType::kSingle: {
      float f;
      const uint32_t bits = static_cast<uint32_t>(le(4));
      // The stored bits are copied into the floating-point variable, not converted as a number.
      std::memcpy(&f, &bits, 4);
      return Value(static_cast<double>(f));
    }
    case ColumnType::kDouble:
    case ColumnType::kDateTime: {
      double d;
      const uint64_t bits = le(8);
      std::memcpy(&d, &bits, 8);
      if (column.type == ColumnType::kDouble) return Value(d);
      return Value(target::DateTimeValue{d});
    }
    case ColumnType::kNumeric: {
      // A sign byte and four 32-bit words. A shorter field leaves the switch and gets the error
      // text at the end.
      if (data.size() < 17) break;
      target::DecimalValue dec;
      dec.negative = (v[0] & 0x80) != 0;
      // The words come most significant first, though each is little-endian inside, so every step
      // moves the earlier words up by 32 bits.
      for (int word = 0; word < 4; ++word)
        dec.magnitude = dec.magnitude << 32 | Le32(v + 1 + 4 * word);
      // The scale is taken from the column definition, not from the row.
      dec.scale = column.scale;
      return Value(dec);
    }
    case ColumnType::kBinary:
    case ColumnType::kGuid:
      return Value(std::string(data));
    case ColumnType::kText:
      return Value(DecodeText(data));
    case ColumnType::kMemo: {
      std::optional<std::string> bytes = ReadLongValue(image, data, error);
      if (!bytes.has_value()) return std::nullopt;
      return Value(DecodeText(*bytes));
    }
    default:
      break;
  }
  *error = "column " + column.name + " of type " + std::to_string(static_cast<int>(column.type)) +
           " cannot be read for a key";
  (void)table;
  return std::nullopt;
}

// One page of the walked tree.
struct TreePage {
  uint32_t number = 0;
  bool leaf = true;
  std::vector<std::string> entries;  // complete entries, prefix restored
  std::vector<uint32_t> children;    // intermediate: entry children, then the tail if any
  bool has_tail = false;
  std::string max_entry;  // greatest leaf entry below (key + 4-byte row pointer)
};

}  // namespace

// Gives exactly "ok" when nothing was found, otherwise one problem per line.
std::string IndexCheckReport::Summary() const {
  if (problems.empty()) return "ok";
  std::string out;
  for (const std::string& p : problems) out += p + "\n";
  return out;
}

// Walks the tree level by level from the root, checks each page, then compares the parents'
// entries with their children and the leaves with `expected`. Damage that leaves no way to read on
// ends the check early, with `found_out` untouched; other problems are collected. `expected` may
// come in any order and is sorted here. A null `usage_map` skips the page list comparison, and a
// null `found_out` drops the entries.
std::vector<std::string> CheckIndexTree(const std::function<const uint8_t*(uint32_t)>& page_at,
                                        uint32_t root_page, uint32_t tdef_page,
                                        std::vector<CheckerEntry> expected,
                                        const std::set<uint32_t>* usage_map,
                                        const std::string& label,
                                        std::vector<CheckerEntry>* found_out) {
  std::vector<std::string> problems;
  auto problem = [&](const std::string& text) {
    if (problems.size() < kMaxProblemsPerIndex) problems.push_back(label + ": " + text);
  };
  std::vector<std::vector<TreePage>> levels;
  std::set<uint32_t> tree_pages;
  std::vector<uint32_t> level{root_page};
  bool leaf_reached = false;
  while (!leaf_reached) {
    // Bounds the walk when a damaged tree keeps leading further down.
    if (levels.size() >= 32) {
      problem("more than 32 levels");
      return problems;
    }
    std::vector<TreePage> pages;
    std::optional<bool> level_leaf;
    for (size_t k = 0; k < level.size(); ++k) {
      TreePage tp;
      tp.number = level[k];
      const std::string where = "page " + std::to_string(tp.number);
      const uint8_t* p = page_at(tp.number);
      // Page 0 is never accepted as an index page, even though the file has one.
      if (tp.number == 0 || p == nullptr) {
        problem(where + " is outside the file");
        return problems;
      }
      // The set covers all levels, so it catches both a page with two parents and a link back up
      // the tree. At the end it is also what the usage map must equal.
      if (!tree_pages.insert(tp.number).second) {
        problem(where + " is reached twice");
        return problems;
      }
      if (p[0] != 0x03 && p[0] != 0x04) {
        problem(where + " has type " + std::to_string(p[0]) + ", not an index page");
        return problems;
      }
      tp.leaf = p[0] == 0x04;
      // All leaves have to be at the same depth. A mixed level is reported, and the walk goes on
      // with the type of the level's last page.
      if (level_leaf.has_value() && *level_leaf != tp.leaf) {
        problem(where + " mixes leaf and intermediate pages on one level");
      }
      level_leaf = tp.leaf;
      if (p[1] != 0x01) problem(where + " byte 1 is not 1");
      if (Le32(p + 4) != tdef_page) {
        problem(where + " names TDEF page " + std::to_string(Le32(p + 4)) + ", expected " +
                std::to_string(tdef_page));
      }
      // Neighbours are linked across the whole level, not just under one parent. For a level of
      // pages 10, 11, 12, page 11 must name 10 and 12, while 10 has 0 before it and 12 has 0 after
      // it.
      const uint32_t want_prev = k > 0 ? level[k - 1] : 0;
      const uint32_t want_next = k + 1 < level.size() ? level[k + 1] : 0;
      if (Le32(p + 12) != want_prev || Le32(p + 16) != want_next) {
        problem(where + " links prev " + std::to_string(Le32(p + 12)) + " / next " +
                std::to_string(Le32(p + 16)) + ", expected " + std::to_string(want_prev) + " / " +
                std::to_string(want_next));
      }
      const uint32_t tail = Le32(p + 20);
      if (tp.leaf && tail != 0) problem(where + " is a leaf with a tail page");
      // Entries from the end bitmap.
      const size_t prefix_length = Le16(p + 24);
      // The least an entry can hold: a 4-byte row pointer on a leaf, and a 4-byte child page
      // number after it on an intermediate page. The slicing further down subtracts these sizes
      // and relies on this check.
      const size_t pointer = tp.leaf ? 4 : 8;
      size_t last = 0;
      std::string prefix;
      // Bit n is set when an entry ends n bytes into the entry area. The first entry is stored
      // whole, the later ones without the shared prefix. With a prefix length of 5 and bits 12 and
      // 20 set, the first entry is bytes 0 to 11, and the second is the first 5 of those followed
      // by bytes 12 to 19, 13 in all.
      for (size_t bit = 1; bit <= kEntryArea; ++bit) {
        if ((p[kMaskAt + bit / 8] & (1 << (bit % 8))) == 0) continue;
        const char* data = reinterpret_cast<const char*>(p + kEntriesAt + last);
        std::string entry;
        if (tp.entries.empty()) {
          entry.assign(data, bit - last);
          if (entry.size() < prefix_length) problem(where + " prefix longer than first entry");
          prefix = entry.substr(0, std::min(prefix_length, entry.size()));
        } else {
          entry = prefix + std::string(data, bit - last);
        }
        if (entry.size() < pointer) {
          problem(where + " holds an entry shorter than its pointers");
          return problems;
        }
        tp.entries.push_back(std::move(entry));
        last = bit;
      }
      // The last bitmap byte has seven bits, 3617 to 3623, that would end an entry beyond the
      // page.
      for (size_t bit = kEntryArea + 1; bit < 453 * 8; ++bit) {
        if (p[kMaskAt + bit / 8] & (1 << (bit % 8))) {
          problem(where + " end bitmap has bits past the page");
          break;
        }
      }
      // Free space is what follows the last entry: with the last one ending at 600, the header
      // must say 3616 - 600 = 3016.
      if (Le16(p + 2) != kEntryArea - last) {
        problem(where + " free space " + std::to_string(Le16(p + 2)) + ", expected " +
                std::to_string(kEntryArea - last));
      }
      if (!tp.leaf) {
        // Children are gathered in entry order with the tail last, which makes the next level's
        // list run in key order. The sibling links and the pairing of parents with children both
        // depend on that.
        for (const std::string& e : tp.entries) {
          tp.children.push_back(Be32(reinterpret_cast<const uint8_t*>(e.data()) + e.size() - 4));
        }
        if (tail != 0) {
          tp.children.push_back(tail);
          tp.has_tail = true;
        }
        if (tp.children.empty()) problem(where + " is an intermediate page without children");
        if (tp.has_tail && tp.entries.empty()) {
          problem(where + " has a tail but no entries (a single child belongs in an entry)");
        }
      } else if (tp.entries.empty() && !(levels.empty() && level.size() == 1)) {
        problem(where + " is an empty leaf that is not the root");
      }
      pages.push_back(std::move(tp));
    }
    leaf_reached = *level_leaf;
    std::vector<uint32_t> next;
    for (const TreePage& tp : pages)
      next.insert(next.end(), tp.children.begin(), tp.children.end());
    levels.push_back(std::move(pages));
    if (!leaf_reached) {
      // The childless intermediate page has already been reported above, and there is no level to
      // go on to.
      if (next.empty()) return problems;
      level = std::move(next);
    }
  }

  // Greatest leaf entry per subtree, bottom-up, and the parents' copies of it.
  for (TreePage& tp : levels.back()) {
    if (!tp.entries.empty()) tp.max_entry = tp.entries.back();
  }
  // Runs from the level above the leaves up to the root, so that a child's greatest entry is known
  // before its parent needs it. `l-- > 0` decrements first; a tree of one level skips the loop.
  for (size_t l = levels.size() - 1; l-- > 0;) {
    // Counts through the whole next level, which was built by joining the `children` lists in this
    // same order. It therefore must not restart with each parent.
    size_t child_at = 0;
    for (TreePage& tp : levels[l]) {
      for (size_t c = 0; c < tp.children.size(); ++c, ++child_at) {
        const TreePage& child = levels[l + 1][child_at];
        if (c < tp.entries.size()) {
          const std::string& e = tp.entries[c];
          // Without its child page number, an intermediate entry is a full copy of a leaf entry,
          // key and row pointer. It must equal the greatest entry below that child. The tail child
          // has no entry to compare.
          const std::string copy = e.substr(0, e.size() - 4);
          if (copy != child.max_entry) {
            problem("page " + std::to_string(tp.number) + " entry " + std::to_string(c) + " [" +
                    Hex(copy) + "] is not the greatest entry of child page " +
                    std::to_string(child.number) + " [" + Hex(child.max_entry) + "]");
          }
        }
        // The last child, tail or not, holds the greatest entries of the subtree.
        if (c + 1 == tp.children.size()) tp.max_entry = child.max_entry;
      }
    }
  }

  // Leaf entries in chain order.
  std::vector<CheckerEntry> found;
  for (const TreePage& tp : levels.back()) {
    for (const std::string& e : tp.entries) {
      // The row pointer closes the entry: three bytes of page number, high byte first, then one
      // byte of row number. 00 01 02 03 is page 258, row 3.
      const auto* ptr = reinterpret_cast<const uint8_t*>(e.data()) + e.size() - 4;
      found.push_back({e.substr(0, e.size() - 4),
                       uint32_t{ptr[0]} << 16 | uint32_t{ptr[1]} << 8 | ptr[2], ptr[3]});
    }
  }
  for (size_t i = 1; i < found.size(); ++i) {
    // Strict order is required, so the same entry twice in a row is an error as well. Only the
    // first break is reported, since one misplaced entry tends to disturb its neighbours.
    if (!EntryLess(found[i - 1], found[i])) {
      problem("leaf entries out of order at entry " + std::to_string(i) + ": " +
              Describe(found[i - 1]) + " then " + Describe(found[i]));
      break;
    }
  }

  // One entry per row: compare with the expected entries.
  std::sort(expected.begin(), expected.end(), EntryLess);
  // Sorted as a copy, so that a wrong order, already reported, does not also show up as missing
  // and extra entries. `found` keeps the chain order for the caller.
  std::vector<CheckerEntry> sorted_found = found;
  std::sort(sorted_found.begin(), sorted_found.end(), EntryLess);
  size_t i = 0, j = 0;
  size_t missing = 0, extra = 0;
  // Merges the two sorted lists. With A, B expected and B, C found, A is missing, B matches and C
  // is extra. The first three of each kind are described, and the total follows after the loop.
  while (i < expected.size() || j < sorted_found.size()) {
    if (j == sorted_found.size() ||
        (i < expected.size() && EntryLess(expected[i], sorted_found[j]))) {
      if (missing++ < 3) problem("no entry for row: " + Describe(expected[i]));
      ++i;
    } else if (i == expected.size() || EntryLess(sorted_found[j], expected[i])) {
      if (extra++ < 3) problem("entry matches no row: " + Describe(sorted_found[j]));
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  if (missing + extra > 0) {
    problem(std::to_string(missing) + " rows without entry, " + std::to_string(extra) +
            " entries without row (" + std::to_string(found.size()) + " entries, " +
            std::to_string(expected.size()) + " expected)");
  }

  // The map must list the tree's pages and no others: a page left out and a page too many are both
  // errors.
  if (usage_map != nullptr && *usage_map != tree_pages) {
    std::string text = "usage map does not list exactly the index pages:";
    for (uint32_t page : tree_pages) {
      if (!usage_map->count(page)) text += " missing " + std::to_string(page);
    }
    for (uint32_t page : *usage_map) {
      if (!tree_pages.count(page)) text += " extra " + std::to_string(page);
    }
    problem(text);
  }
  if (found_out != nullptr) *found_out = std::move(found);
  return problems;
}

IndexCheckReport CheckIndexesInImage(std::span<const uint8_t> bytes) {
  IndexCheckReport report;
  // Three pages are the least that can work, because the catalog's definition is read from page 2.
  if (bytes.size() < 3 * kPage || bytes.size() % kPage != 0) {
    report.problems.push_back("file is not a whole number of 4096-byte pages (or too short)");
    return report;
  }
  const Image image(bytes);
  auto page_at = [&](uint32_t n) { return image.Page(n); };

  // Tables from the catalog: MSysObjects rows of type 1 name their TDEF page in Id.
  std::string error;
  std::optional<Table> catalog = ReadTable(image, 2, &error);
  if (!catalog.has_value()) {
    report.problems.push_back("MSysObjects (page 2): " + error);
    return report;
  }
  const Column* id_col = nullptr;
  const Column* type_col = nullptr;
  const Column* name_col = nullptr;
  for (const Column& c : catalog->columns) {
    if (c.name == "Id") id_col = &c;
    if (c.name == "Type") type_col = &c;
    if (c.name == "Name") name_col = &c;
  }
  if (id_col == nullptr || type_col == nullptr || name_col == nullptr) {
    report.problems.push_back("MSysObjects lacks Id, Type or Name");
    return report;
  }

  // Rows of a table: (page, row number, bytes) from its owned-pages map.
  struct RowRef {
    uint32_t page;
    uint8_t row;
    std::string_view bytes;
  };
  // Problems go to the caller's list and the affected page or row is left out, so the count can
  // fall short of the TDEF's. The returned byte views point into the image.
  auto rows_of = [&](const Table& t, std::vector<std::string>* problems) {
    std::vector<RowRef> rows;
    std::string map_error;
    std::optional<std::set<uint32_t>> pages = image.UsageMap(t.owned_map, &map_error);
    if (!pages.has_value()) {
      problems->push_back(t.name + ": owned-pages map: " + map_error);
      return rows;
    }
    for (uint32_t page : *pages) {
      const uint8_t* p = image.Page(page);
      // A data page names its table's TDEF page at byte 4, which shows up a map that lists another
      // table's page.
      if (p == nullptr || p[0] != 0x01 || Le32(p + 4) != t.tdef_page) {
        problems->push_back(t.name + ": owned page " + std::to_string(page) +
                            " is not a data page of the table");
        continue;
      }
      const uint16_t count = Le16(p + 12);
      for (uint16_t r = 0; r < count; ++r) {
        // Our writer never sets the offset flags; files from Access do: 0x8000 marks a
        // deleted row, 0x4000 alone a row moved elsewhere, its place holding a pointer to it
        // (index entries keep naming the original place).
        const uint16_t flags = Le16(p + 14 + 2 * r) & 0xC000;
        if (flags & 0x8000) continue;
        std::optional<std::string_view> row = image.Row(page, r);
        if (row.has_value() && flags == 0x4000 && row->size() >= 4) {
          // The pointer has the form of a usage map reference: row in the low byte, page above it.
          const uint32_t target = Le32(reinterpret_cast<const uint8_t*>(row->data()));
          row = image.Row(target >> 8, target & 0xFF);
        }
        if (!row.has_value()) {
          problems->push_back(t.name + ": row " + std::to_string(r) + " on page " +
                              std::to_string(page) + " cannot be located");
          continue;
        }
        // For a moved row the bytes are those at the new place, but page and row number remain the
        // original ones, as the expected index entries need them.
        rows.push_back({page, static_cast<uint8_t>(r), *row});
      }
    }
    return rows;
  };

  catalog->name = "MSysObjects";
  std::vector<RowRef> catalog_rows = rows_of(*catalog, &report.problems);
  std::vector<std::pair<uint32_t, std::string>> tables;
  for (const RowRef& row : catalog_rows) {
    std::string e;
    std::optional<Value> type = ReadValue(image, *catalog, *type_col, row.bytes, &e);
    std::optional<Value> id = ReadValue(image, *catalog, *id_col, row.bytes, &e);
    std::optional<Value> name = ReadValue(image, *catalog, *name_col, row.bytes, &e);
    if (!type || !id || !name) {
      report.problems.push_back("MSysObjects row unreadable: " + e);
      continue;
    }
    const int64_t* type_value = std::get_if<int64_t>(&*type);
    const int64_t* id_value = std::get_if<int64_t>(&*id);
    const std::u16string* name_value = std::get_if<std::u16string>(&*name);
    // Other kinds of catalog objects have no table definition to read.
    if (type_value == nullptr || *type_value != 1 || id_value == nullptr) continue;
    // Only the low 24 bits of the Id are used as the page number.
    tables.push_back({static_cast<uint32_t>(*id_value) & 0x00FFFFFF,
                      name_value != nullptr ? Utf16ToUtf8(*name_value) : "?"});
  }

  for (const auto& [tdef_page, table_name] : tables) {
    std::optional<Table> table = ReadTable(image, tdef_page, &error);
    if (!table.has_value()) {
      report.problems.push_back(table_name + " (TDEF " + std::to_string(tdef_page) + "): " + error);
      continue;
    }
    table->name = table_name;
    ++report.tables;
    std::vector<RowRef> rows = rows_of(*table, &report.problems);
    // Deleted rows are not in `rows`, so the TDEF has to count live rows only.
    if (rows.size() != table->row_count) {
      report.problems.push_back(table_name + ": TDEF row count " +
                                std::to_string(table->row_count) + ", rows found " +
                                std::to_string(rows.size()));
    }
    // Index definitions name columns by number, which need not be their position in the descriptor
    // list.
    std::map<uint16_t, const Column*> by_number;
    for (const Column& c : table->columns) by_number[c.number] = &c;

    for (size_t n = 0; n < table->indexes.size(); ++n) {
      const RealIndex& index = table->indexes[n];
      const std::string label = table_name + " index " + std::to_string(n);
      ++report.indexes;
      std::vector<idx::IndexColumn> key_columns;
      std::vector<const Column*> columns;
      bool usable = !index.columns.empty();
      for (const auto& [number, ascending] : index.columns) {
        auto it = by_number.find(number);
        if (it == by_number.end()) {
          report.problems.push_back(label + ": names column " + std::to_string(number) +
                                    ", which the table does not have");
          usable = false;
          continue;
        }
        columns.push_back(it->second);
        key_columns.push_back({it->second->type, ascending, it->second->scale, number});
      }
      // Without all its key columns no key can be formed, so the tree of this index is not walked.
      if (!usable) continue;

      std::vector<CheckerEntry> expected;
      const bool unique = index.flags & 0x01;
      const bool ignore_nulls = index.flags & 0x02;
      const bool required = index.flags & 0x08;
      // Works out the entry each row should have from the row data alone. The tree is then
      // compared with this list.
      for (const RowRef& row : rows) {
        std::vector<Value> values;
        std::string e;
        for (const Column* c : columns) {
          std::optional<Value> v = ReadValue(image, *table, *c, row.bytes, &e);
          if (!v.has_value()) break;
          values.push_back(std::move(*v));
        }
        // Fewer values than columns means the loop stopped at one that could not be read, and `e`
        // says why.
        if (values.size() != columns.size()) {
          report.problems.push_back(label + ": row " + std::to_string(row.row) + " on page " +
                                    std::to_string(row.page) + ": " + e);
          continue;
        }
        std::vector<const Value*> pointers;
        // The pointers are taken only once `values` is complete, as growing the vector could move
        // its elements. It must stay unchanged while they are in use.
        for (const Value& v : values) pointers.push_back(&v);
        Result<std::string> key = idx::EncodeIndexKey(key_columns, pointers);
        if (!key.ok()) {
          report.problems.push_back(label + ": key of row " + std::to_string(row.row) +
                                    " on page " + std::to_string(row.page) +
                                    " cannot be formed: " + key.status().ToString());
          continue;
        }
        // Reported, but the row is still expected in the index, so a missing entry would show up
        // separately.
        if (required && idx::HasNullKeyColumn(key_columns, pointers)) {
          report.problems.push_back(label + ": required index, but row " + std::to_string(row.row) +
                                    " on page " + std::to_string(row.page) +
                                    " has a NULL key column");
        }
        // An index that ignores nulls has no entry for a row whose key columns are all NULL. A key
        // that is only partly NULL still gets one.
        if (ignore_nulls && idx::IsAllNullKey(key_columns, *key)) continue;
        expected.push_back({std::move(*key), row.page, row.row});
      }

      std::string map_error;
      std::optional<std::set<uint32_t>> map = image.UsageMap(index.usage_map, &map_error);
      if (!map.has_value()) report.problems.push_back(label + ": usage map: " + map_error);
      std::vector<CheckerEntry> found;
      std::vector<std::string> tree_problems =
          CheckIndexTree(page_at, index.root, tdef_page, std::move(expected),
                         map.has_value() ? &*map : nullptr, label, &found);
      report.problems.insert(report.problems.end(), tree_problems.begin(), tree_problems.end());
      // When the tree walk ended early `found` is empty, so the distinct-key comparison below may
      // add a second problem with the same cause.
      report.entries += found.size();

      // Distinct keys and uniqueness.
      std::vector<std::string> keys;
      for (const CheckerEntry& e : found) keys.push_back(e.key);
      // Equal keys must be adjacent to be counted, and the chain order of a faulty tree does not
      // ensure that. Keys A, A, B give 2 distinct ones.
      std::sort(keys.begin(), keys.end());
      size_t distinct = 0;
      for (size_t k = 0; k < keys.size(); ++k) {
        if (k > 0 && keys[k] == keys[k - 1]) {
          // Rows whose key is entirely NULL may repeat even in a unique index.
          if (unique && !idx::IsAllNullKey(key_columns, keys[k])) {
            report.problems.push_back(label + ": unique index holds key [" + Hex(keys[k]) +
                                      "] more than once");
          }
          continue;
        }
        ++distinct;
      }
      if (distinct != index.distinct) {
        report.problems.push_back(label + ": TDEF distinct-key count " +
                                  std::to_string(index.distinct) + ", index has " +
                                  std::to_string(distinct));
      }
    }
  }
  return report;
}

IndexCheckReport CheckIndexes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    IndexCheckReport report;
    report.problems.push_back("cannot open " + path);
    return report;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration. The stream-buffer iterators read raw bytes and skip no whitespace.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // The image only views `bytes`, which lives until the report, made of its own strings and
  // counts, has been built.
  return CheckIndexesInImage(bytes);
}

}  // namespace rowvane::testing
