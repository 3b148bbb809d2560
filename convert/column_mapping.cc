// Destination names, type words and the CREATE TABLE text of a source table.
#include "convert/column_mapping.h"

#include <algorithm>
#include <cstdint>

#include "convert/access_names.h"
#include "target/jet4_format.h"

namespace rowvane::convert {
namespace {

constexpr size_t kTrimmedNameLimit = 20;  // longer names are trimmed and cut
constexpr size_t kLongNameKeep = 30;      // characters a long name keeps
constexpr unsigned long kMaxTextCharacters = 254;
constexpr unsigned long kMaxBinaryBytes = 255;
constexpr size_t kTextColumnChars = 255;  // what a Text column without a size holds
constexpr size_t kFixedNumberBytes = 8;   // Number (a Double) and DateTime
// Field flags of a column that is part of some key.
constexpr unsigned int kKeyFlags = PRI_KEY_FLAG | UNIQUE_KEY_FLAG | MULTIPLE_KEY_FLAG;

// Length in bytes of the UTF-8 sequence starting at text[pos]; 1 for a byte that does not start
// a well-formed sequence, so malformed input still advances one byte at a time.
size_t SequenceLength(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  } else {
    return 1;
  }
  if (pos + length > text.size()) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// The code point of a well-formed sequence of `length` bytes.
uint32_t DecodeSequence(std::string_view text, size_t pos, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
             (byte(3) & 0x3Fu);
  }
}

void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Capital of a letter of the Western code page (ASCII, Latin-1 and the few letters that code
// page adds); every other code point is its own capital.
uint32_t WesternCapital(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0xFF:
      return 0x178;  // ÿ
    case 0x161:
      return 0x160;  // š
    case 0x153:
      return 0x152;  // œ
    case 0x17E:
      return 0x17D;  // ž
    default:
      return c;
  }
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += SequenceLength(text, pos)) ++count;
  return count;
}

// The first `count` characters of `text` (all of it when shorter).
std::string_view FirstCharacters(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < text.size(); ++n) pos += SequenceLength(text, pos);
  return text.substr(0, pos);
}

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string WithoutDoubleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

std::string ReplaceChars(std::string_view text, std::string_view which, char with) {
  std::string out(text);
  for (char& c : out) {
    if (which.find(c) != std::string_view::npos) c = with;
  }
  return out;
}

std::string_view FieldOrgName(const MYSQL_FIELD& field) {
  if (field.org_name == nullptr) return {};
  return {field.org_name, field.org_name_length};
}

// "`NAME` TYPE, ..." with every name upper cased and every type word but the last one's.
std::string JoinColumns(const std::vector<std::string>& names,
                        const std::vector<std::string>& types) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ", ";
    list += '`';
    list += UpperCaseName(names[i]);
    list += "` ";
    list += i + 1 < names.size() ? UpperCaseName(types[i]) : types[i];
  }
  return list;
}

// The most bytes a column of this type word takes in the variable area of a row; 0 for the
// fixed-width types.
size_t VariableWidth(const MYSQL_FIELD& field, std::string_view type_word,
                     unsigned int max_char_bytes) {
  if (type_word == "Text") {
    const size_t characters = field.length / (max_char_bytes == 0 ? 1 : max_char_bytes);
    return 2 * std::min(characters, kTextColumnChars);
  }
  if (type_word == "Binary") return std::min<size_t>(field.length, kMaxBinaryBytes);
  if (IsLongTypeWord(type_word)) return target::format::kLongValueHeaderSize;
  return 0;
}

}  // namespace

std::string MapColumnType(enum_field_types type, unsigned long length, unsigned int charsetnr,
                          unsigned int max_char_bytes) {
  const bool binary = charsetnr == kBinaryCharsetNumber;
  switch (type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_NEWDECIMAL:
      return "Number";
    case MYSQL_TYPE_NULL:
      return "NULL";
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIMESTAMP2:
    case MYSQL_TYPE_DATETIME2:
    case MYSQL_TYPE_TIME2:
      return "DateTime";
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING: {
      if (binary) return length <= kMaxBinaryBytes ? "Binary" : "OLEObject";
      const unsigned long characters = length / (max_char_bytes == 0 ? 1 : max_char_bytes);
      return characters <= kMaxTextCharacters ? "Text" : "Memo";
    }
    case MYSQL_TYPE_BIT:
      return "Memo";
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_GEOMETRY:
      return "OLEObject";
    case MYSQL_TYPE_BLOB:
      return binary ? "OLEObject" : "Memo";
    default:
      return "Memo";
  }
}

bool IsLongTypeWord(std::string_view type_word) {
  return type_word == "Memo" || type_word == "OLEObject" || type_word == "NULL";
}

std::string AccessColumnName(std::string_view org_name) {
  std::string name;
  const std::string_view trimmed = Trim(org_name);
  if (CharacterCount(trimmed) > kTrimmedNameLimit) {
    name = WithoutDoubleQuotes(FirstCharacters(trimmed, kLongNameKeep));
  } else if (org_name == "\"\"") {
    name = "__";
  } else {
    name = WithoutDoubleQuotes(org_name);
  }
  if (name == ".") name = "\\";
  return ReplaceChars(name, "`", '_');
}

std::string UpperCaseName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = SequenceLength(text, pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    // A byte that is not UTF-8 is kept as it is; so is every character without a capital.
    const uint32_t code_point =
        (length == 1 && lead >= 0x80) ? 0 : DecodeSequence(text, pos, length);
    const uint32_t capital = WesternCapital(code_point);
    if (capital != code_point) {
      AppendUtf8(capital, &out);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

std::string ReplaceNameBreakers(std::string_view text) { return ReplaceChars(text, "![].", '_'); }

std::string AccessTableName(std::string_view table_name) {
  return ReplaceChars(table_name, "`![].", '_');
}

std::string CreatedColumnName(std::string_view org_name) {
  return ReplaceNameBreakers(UpperCaseName(AccessColumnName(org_name)));
}

std::string BuildColumnList(std::span<const MYSQL_FIELD> fields, unsigned int max_char_bytes) {
  std::vector<std::string> names;
  std::vector<std::string> types;
  for (const MYSQL_FIELD& field : fields) {
    names.push_back(AccessColumnName(FieldOrgName(field)));
    types.push_back(MapColumnType(field.type, field.length, field.charsetnr, max_char_bytes));
  }
  return JoinColumns(names, types);
}

std::string BuildColumnList(const ClassicColumns& plan) { return JoinColumns(plan.names, plan.types); }

size_t LargestRowBytes(std::span<const MYSQL_FIELD> fields, const std::vector<std::string>& types,
                       unsigned int max_char_bytes) {
  size_t fixed = 0;
  size_t variable_columns = 0;
  size_t variable = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t width = VariableWidth(fields[i], types[i], max_char_bytes);
    if (width == 0) {
      fixed += kFixedNumberBytes;
    } else {
      ++variable_columns;
      variable += width;
    }
  }
  size_t size = 2 + fixed + (fields.size() + 7) / 8;  // column count, fixed area, null mask
  if (variable_columns > 0) size += 4 + 2 * variable_columns + variable;
  return size;
}

ClassicColumns PlanColumns(std::span<const MYSQL_FIELD> fields, unsigned int max_char_bytes) {
  ClassicColumns plan;
  // Names: every column that keeps its own name is known before a colliding one is numbered, so
  // a number never takes the name of a later column.
  const auto created = [](std::string_view name) {
    return ReplaceNameBreakers(UpperCaseName(name));
  };
  AccessNameSet taken;
  std::vector<size_t> colliding;
  for (size_t i = 0; i < fields.size(); ++i) {
    plan.names.push_back(AccessColumnName(FieldOrgName(fields[i])));
    const std::string name = created(plan.names.back());
    if (taken.Contains(name)) {
      colliding.push_back(i);
    } else {
      taken.Add(name, FieldOrgName(fields[i]));
    }
  }
  for (size_t i : colliding) {
    const std::string natural = plan.names[i];
    const std::string owner = taken.OwnerOf(created(natural));
    std::string numbered;
    for (int number = 2;; ++number) {
      numbered = NumberedName(natural, number);
      if (!taken.Contains(created(numbered))) break;
    }
    taken.Add(created(numbered), FieldOrgName(fields[i]));
    plan.names[i] = numbered;
    plan.columns_renamed.push_back("`" + std::string(FieldOrgName(fields[i])) + "` as `" +
                                   created(numbered) + "`: the name `" + created(natural) +
                                   "` is taken by column `" + owner + "`");
  }

  // Types: the widest Text and Binary columns become long values until the row fits.
  for (const MYSQL_FIELD& field : fields) {
    plan.types.push_back(MapColumnType(field.type, field.length, field.charsetnr, max_char_bytes));
  }
  const size_t first_size = LargestRowBytes(fields, plan.types, max_char_bytes);
  size_t size = first_size;
  std::vector<size_t> made_long;
  while (size > target::format::kMaxRowSize) {
    // Key columns go last: a Memo or OLEObject column cannot be indexed.
    size_t widest = fields.size();
    size_t widest_bytes = 0;
    bool widest_keyed = true;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (plan.types[i] != "Text" && plan.types[i] != "Binary") continue;
      const size_t width = VariableWidth(fields[i], plan.types[i], max_char_bytes);
      if (width <= target::format::kLongValueHeaderSize) continue;
      const bool keyed = (fields[i].flags & kKeyFlags) != 0;
      if ((widest_keyed && !keyed) || (keyed == widest_keyed && width >= widest_bytes)) {
        widest = i;
        widest_bytes = width;
        widest_keyed = keyed;
      }
    }
    if (widest == fields.size()) break;  // nothing left to move out of the row
    plan.types[widest] = plan.types[widest] == "Text" ? "Memo" : "OLEObject";
    size -= widest_bytes - target::format::kLongValueHeaderSize;
    made_long.push_back(widest);
  }
  std::sort(made_long.begin(), made_long.end());
  for (size_t i : made_long) {
    plan.columns_made_long.push_back(
        "`" + std::string(FieldOrgName(fields[i])) + "` as " + plan.types[i] +
        ": its rows could reach " + std::to_string(first_size) + " bytes, a row holds " +
        std::to_string(target::format::kMaxRowSize) + " outside Memo and OLE values");
  }
  return plan;
}

std::string BuildCreateTableStatement(std::string_view table_name, std::string_view column_list,
                                      std::string_view key_clause_text) {
  std::string statement = "CREATE TABLE `";
  statement += ReplaceChars(table_name, "`", '_');
  statement += "`(";
  statement += column_list;
  statement += key_clause_text;
  statement += ");";
  return ReplaceNameBreakers(statement);
}

std::string BuildKeyClauseText(const std::vector<ClauseKey>& keys,
                               const std::function<std::string(std::string_view)>& access_name) {
  if (keys.empty()) return "";
  std::string text = ",";
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) text += ", ";
    text += keys[k].primary ? " PRIMARY KEY(" : " UNIQUE (";
    for (size_t c = 0; c < keys[k].columns.size(); ++c) {
      if (c > 0) text += ',';
      text += '"';
      text += access_name ? access_name(keys[k].columns[c]) : AccessColumnName(keys[k].columns[c]);
      text += '"';
    }
    text += ')';
  }
  return text;
}

}  // namespace rowvane::convert
