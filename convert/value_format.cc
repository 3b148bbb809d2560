// Literals of source values and the INSERT statement of one row.
#include "convert/value_format.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "convert/column_mapping.h"

namespace rowvane::convert {
namespace {

constexpr int kMaxTimeHours = 24;  // the destination holds times of one day
constexpr int kMinYear = 100;      // the destination's date range, in years
constexpr int kMaxYear = 9999;
constexpr int kMaxExactDigits = 15;  // significant digits a double always holds
constexpr int kDoubleMantissaBits = 53;

bool IsBinaryValue(const MYSQL_FIELD& field) {
  switch (field.type) {
    case MYSQL_TYPE_GEOMETRY:
      return true;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      return field.charsetnr == kBinaryCharsetNumber;
    default:
      return false;
  }
}

bool IsDateType(enum_field_types type) {
  return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_DATETIME || type == MYSQL_TYPE_TIMESTAMP ||
         type == MYSQL_TYPE_NEWDATE || type == MYSQL_TYPE_DATETIME2 ||
         type == MYSQL_TYPE_TIMESTAMP2;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
size_t ValidSequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;  // the range the second byte must be in
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Bytes an invalid sequence at text[i] spans: its start byte and the continuation bytes after
// it, no more than the start byte announces.
size_t InvalidSequenceLength(std::string_view text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  const size_t announced = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  size_t length = 1;
  while (length < announced && i + length < text.size() &&
         (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('\'');
  // Whole runs between quotes at a time: this runs for every text value of every row.
  for (size_t quote = text.find('\''); quote != std::string_view::npos; quote = text.find('\'')) {
    out->append(text.substr(0, quote + 1)).push_back('\'');
    text.remove_prefix(quote + 1);
  }
  out->append(text).push_back('\'');
}

void AppendHex(std::string_view bytes, std::string* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out->append("0x");
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out->push_back(kDigits[byte >> 4]);
    out->push_back(kDigits[byte & 0x0F]);
  }
}

// "0000-00-00" or "0000-00-00 00:00:00", the latter with or without a fraction of zeros.
bool IsZeroDate(std::string_view text) {
  if (!text.starts_with("0000-00-00")) return false;
  std::string_view rest = text.substr(10);
  if (rest.empty()) return true;
  if (!rest.starts_with(" 00:00:00")) return false;
  rest.remove_prefix(9);
  if (rest.empty()) return true;
  if (rest.front() != '.') return false;
  rest.remove_prefix(1);
  return rest.find_first_not_of('0') == std::string_view::npos;
}

int TwoDigits(std::string_view text, size_t pos) {
  return (text[pos] - '0') * 10 + (text[pos + 1] - '0');
}

// False when the text begins with a date "YYYY-MM-DD" the destination cannot hold. Text in any
// other form is left for the engine to judge.
bool DateFitsDestination(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return true;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(text[i])) return true;
  }
  const int year = TwoDigits(text, 0) * 100 + TwoDigits(text, 2);
  const int month = TwoDigits(text, 5);
  const int day = TwoDigits(text, 8);
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last_day = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last_day;
}

// Hours of a TIME text, read as a C library reads an integer: leading blanks, a sign, digits up
// to the first non-digit; no digits give 0. Only the part before the first ":" counts.
long TimeHours(std::string_view text) {
  const size_t colon = text.find(':');
  std::string_view hours =
      colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
  size_t i = 0;
  while (i < hours.size() && (hours[i] == ' ' || (hours[i] >= '\t' && hours[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < hours.size() && (hours[i] == '+' || hours[i] == '-')) negative = hours[i++] == '-';
  long value = 0;
  for (; i < hours.size() && IsDigit(hours[i]) && value < 1000000; ++i)
    value = value * 10 + (hours[i] - '0');
  return negative ? -value : value;
}

// True when an integer text has a magnitude a double holds exactly: up to 2^53, or a multiple of
// a power of two whose odd part fits in 53 bits.
bool IntegerFitsDouble(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  uint64_t magnitude = 0;
  for (char c : text) {
    if (!IsDigit(c)) return true;  // not an integer: nothing to judge
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (magnitude == 0) return true;
  return std::bit_width(magnitude >> std::countr_zero(magnitude)) <= kDoubleMantissaBits;
}

// True when a decimal text has at most 15 significant digits, which a double always holds.
bool DecimalFitsDouble(std::string_view text) {
  int first = -1;
  int last = -1;
  int position = 0;
  for (char c : text) {
    if (!IsDigit(c)) continue;
    if (c != '0') {
      if (first < 0) first = position;
      last = position;
    }
    ++position;
  }
  return first < 0 || last - first + 1 <= kMaxExactDigits;
}

ValueFate AppendDateOrTime(std::string_view value, std::string* out) {
  bool cut = false;
  AppendQuoted(CutFraction(value, &cut), out);
  return cut ? ValueFate::kCut : ValueFate::kKept;
}

void AppendBit(const MYSQL_FIELD& field, std::string_view bytes, std::string* out) {
  if (field.length <= 1) {
    const bool set = !bytes.empty() && bytes.front() != '\0';
    out->append(set ? "'-1'" : "'0'");
    return;
  }
  uint64_t value = 0;
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  out->push_back('\'');
  out->append(std::to_string(value));
  out->push_back('\'');
}

}  // namespace

bool IsKeyColumn(const MYSQL_FIELD& field) {
  if ((field.flags & PRI_KEY_FLAG) != 0) return true;
  return (field.flags & NOT_NULL_FLAG) != 0 &&
         (field.flags & (UNIQUE_KEY_FLAG | MULTIPLE_KEY_FLAG | PART_KEY_FLAG)) != 0;
}

bool CleanText(std::string_view text, std::string* out) {
  // Most texts are clean: find the first U+0000 or invalid sequence without copying anything,
  // eight ASCII bytes at a time where it can (this runs for every text value of every row).
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t first = 0;
  while (first < text.size()) {
    if (first + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + first, 8);
      // No byte with its high bit set, and no zero byte.
      if ((word & kHighBits) == 0 && ((word - kOnes) & ~word & kHighBits) == 0) {
        first += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(text[first]);
    if (c != 0 && c < 0x80) {
      ++first;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF && first + 1 < text.size() &&
        (static_cast<unsigned char>(text[first + 1]) & 0xC0) == 0x80) {
      first += 2;  // the common two-byte letters, without the general check
      continue;
    }
    const size_t valid = c == 0 ? 0 : ValidSequenceLength(text, first);
    if (valid == 0) break;
    first += valid;
  }
  if (first == text.size()) return false;
  std::string clean(text.substr(0, first));
  for (size_t i = first; i < text.size();) {
    if (text[i] == '\0') {
      ++i;
      continue;
    }
    const size_t valid = ValidSequenceLength(text, i);
    if (valid > 0) {
      clean.append(text.substr(i, valid));
      i += valid;
      continue;
    }
    clean.append("\xEF\xBF\xBD");  // U+FFFD
    i += InvalidSequenceLength(text, i);
  }
  *out = std::move(clean);
  return true;
}

constexpr size_t kKeptFractionDigits = 3;  // milliseconds

std::string_view CutFraction(std::string_view text, bool* cut) {
  *cut = false;
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || text.find(':') > dot) return text;
  size_t end = dot + 1;
  while (end < text.size() && IsDigit(text[end])) ++end;
  if (end != text.size() || end - dot - 1 <= kKeptFractionDigits) return text;
  const size_t keep = dot + 1 + kKeptFractionDigits;
  *cut = text.find_first_not_of('0', keep) != std::string_view::npos;
  return text.substr(0, keep);
}


std::string SourceName(std::string_view name) {
  std::string quoted = "`";
  for (char c : name) {
    quoted.push_back(c);
    if (c == '`') quoted.push_back('`');
  }
  quoted.push_back('`');
  return quoted;
}

std::string BuildRowSelect(std::string_view table_name, std::span<const MYSQL_FIELD> fields) {
  if (fields.empty()) return "SELECT * FROM " + SourceName(table_name);
  return BuildCopySelect(SourceName(table_name), fields, {}, 0);
}

ValueFate FormatInsertValue(const MYSQL_FIELD& field, const char* data, unsigned long length,
                            std::string* out) {
  const std::string_view value =
      data == nullptr ? std::string_view() : std::string_view(data, length);
  if (field.type == MYSQL_TYPE_BIT) {
    if (data == nullptr && field.length > 1) {
      out->append("NULL");
      return ValueFate::kKept;
    }
    AppendBit(field, value, out);
    return data == nullptr ? ValueFate::kBitNullToZero : ValueFate::kKept;
  }
  if (value.empty()) {
    if (data == nullptr) {
      out->append("NULL");
      return ValueFate::kKept;
    }
    if (IsKeyColumn(field) && !IsBinaryValue(field)) {
      out->append("''");
      return ValueFate::kKept;
    }
    out->append("NULL");
    return ValueFate::kEmptyToNull;
  }
  if (IsBinaryValue(field)) {
    AppendHex(value, out);
    return ValueFate::kKept;
  }
  switch (field.type) {
    case MYSQL_TYPE_YEAR:
      out->append(value);
      return ValueFate::kKept;
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_TIME2:
      if (TimeHours(value) >= kMaxTimeHours || value.find('-') != std::string_view::npos) {
        out->append("NULL");
        return ValueFate::kNulled;
      }
      return AppendDateOrTime(value, out);
    case MYSQL_TYPE_LONGLONG:
      AppendQuoted(value, out);
      return IntegerFitsDouble(value) ? ValueFate::kKept : ValueFate::kRounded;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      AppendQuoted(value, out);
      return DecimalFitsDouble(value) ? ValueFate::kKept : ValueFate::kRounded;
    default:
      if (IsDateType(field.type)) {
        if (IsZeroDate(value)) {
          out->append("'00:00:00'");
          return ValueFate::kZeroDateToTime;
        }
        if (!DateFitsDestination(value)) {
          out->append("NULL");
          return ValueFate::kNulled;
        }
        return AppendDateOrTime(value, out);
      }
      break;
  }
  std::string clean;
  if (CleanText(value, &clean)) {
    AppendQuoted(clean, out);
    return ValueFate::kReplaced;
  }
  AppendQuoted(value, out);
  return ValueFate::kKept;
}

std::string InsertStatementStart(std::string_view table_name) {
  return "INSERT INTO `" + AccessTableName(table_name) + "` VALUES(";
}

void BuildInsertStatement(std::string_view start, std::span<const MYSQL_FIELD> fields,
                          const char* const* row, const unsigned long* lengths,
                          std::string* statement, ValueFate* fates) {
  statement->assign(start);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) statement->push_back(',');
    const ValueFate fate = FormatInsertValue(fields[i], row[i], lengths[i], statement);
    if (fates != nullptr) fates[i] = fate;
  }
  statement->push_back(')');
}

std::vector<size_t> OversizableColumns(std::span<const MYSQL_FIELD> fields) {
  std::vector<size_t> columns;
  for (size_t i = 0; i < fields.size(); ++i) {
    const enum_field_types type = fields[i].type;
    const bool long_kind = type == MYSQL_TYPE_BLOB || type == MYSQL_TYPE_LONG_BLOB ||
                           type == MYSQL_TYPE_MEDIUM_BLOB || type == MYSQL_TYPE_JSON;
    if (long_kind && fields[i].length > kLongValueLimit) columns.push_back(i);
  }
  return columns;
}

namespace {

std::string QuotedColumn(const MYSQL_FIELD& field) {
  return SourceName(field.org_name != nullptr && field.org_name_length > 0
                        ? std::string_view(field.org_name, field.org_name_length)
                        : std::string_view(field.name, field.name_length));
}

// Binary columns are measured in bytes, text in characters.
std::string LengthOf(const MYSQL_FIELD& field) {
  return (field.charsetnr == 63 ? "OCTET_LENGTH(" : "CHAR_LENGTH(") + QuotedColumn(field) + ")";
}

}  // namespace

std::string BuildCopySelect(std::string_view quoted_table, std::span<const MYSQL_FIELD> fields,
                            const std::vector<size_t>& oversizable, uint64_t limit) {
  std::string select = "SELECT ";
  const std::string bound = std::to_string(limit);
  size_t next = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) select += ", ";
    const std::string column = QuotedColumn(fields[i]);
    if (next < oversizable.size() && oversizable[next] == i) {
      select += "IF(" + LengthOf(fields[i]) + " > " + bound + ", NULL, " + column + ")";
      ++next;
    } else if (fields[i].type == MYSQL_TYPE_FLOAT) {
      // The server's text form of a FLOAT has about six digits; as a DOUBLE it is exact.
      select += "CAST(" + column + " AS DOUBLE)";
    } else {
      select += column;
    }
  }
  for (size_t i : oversizable) select += ", " + LengthOf(fields[i]);
  select += " FROM ";
  select += quoted_table;
  return select;
}

std::string OversizedValueReason(std::span<const MYSQL_FIELD> fields, const char* const* row,
                                 const std::vector<size_t>& oversizable, uint64_t limit) {
  for (size_t k = 0; k < oversizable.size(); ++k) {
    const char* text = row[fields.size() + k];
    if (text == nullptr) continue;
    const uint64_t length = std::strtoull(text, nullptr, 10);
    if (length <= limit) continue;
    const MYSQL_FIELD& field = fields[oversizable[k]];
    return "the value of column " + std::string(field.name, field.name_length) + " is " +
           std::to_string(length) + (field.charsetnr == 63 ? " bytes" : " characters") +
           " long; Memo and OLE values are limited to 16 MB, so the row was left out";
  }
  return "";
}

}  // namespace rowvane::convert
