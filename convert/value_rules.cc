// Literals of source values under their columns' rules, and the INSERT and SELECT of a row.
#include "convert/value_rules.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/utf8.h"
#include "source/source_rules.h"

namespace rowvane::convert {
namespace {

constexpr int kMaxExactDigits = 15;  // significant digits a double always holds
constexpr int kDoubleMantissaBits = 53;
constexpr size_t kKeptFractionDigits = 3;  // milliseconds

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int TwoDigits(std::string_view text, size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// True when the text begins "YYYY-MM-DD" with digits in every place.
bool HasDateForm(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(text[i])) return false;
  }
  return true;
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

// Digits from the first non-zero one to the last non-zero one; the exponent of a number in
// E notation does not count.
int SignificantDigits(std::string_view text) {
  const size_t exponent = text.find_first_of("eE");
  if (exponent != std::string_view::npos) text = text.substr(0, exponent);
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
  return first < 0 ? 0 : last - first + 1;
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

bool Rounds(RoundingCheck check, std::string_view text) {
  switch (check) {
    case RoundingCheck::kNone:
      return false;
    case RoundingCheck::kBeyondDoubleInteger:
      return !IntegerFitsDouble(text);
    case RoundingCheck::kBeyond15Digits:
      return SignificantDigits(text) > kMaxExactDigits;
  }
  return false;
}

ValueFate AppendDateOrTime(std::string_view value, std::string* out) {
  bool cut = false;
  target::AppendQuotedLiteral(CutFraction(value, &cut), out);
  return cut ? ValueFate::kCut : ValueFate::kKept;
}

void AppendBoolean(const ValueRule& rule, bool set, std::string* out) {
  if (rule.boolean_as_number) {
    out->append(set ? "'-1'" : "'0'");
  } else {
    out->append(set ? "True" : "False");
  }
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

std::string_view Name(const ColumnPlan& column) { return column.source_name; }

// Every value is measured in bytes: the server knows a value's bytes without reading its
// characters.
std::string LengthOf(const ColumnPlan& column) {
  return "OCTET_LENGTH(" + source::QuotedName(Name(column)) + ")";
}

// The most bytes a value of the column may have on the server and still be worth sending: its
// stored form is at most `limit` bytes. A binary value is stored byte for byte; a text is stored
// in at least two bytes for every three of its UTF-8 bytes (a character of three bytes takes two,
// of one byte at least one, of two or four bytes as many), so only a text of more than 1.5 times
// `limit` bytes surely cannot fit.
uint64_t ByteBound(const ColumnPlan& column, uint64_t limit) {
  return column.value_rule.kind == ValueKind::kBytes ? limit : limit + limit / 2;
}

}  // namespace

bool IsPlainNumberText(std::string_view text) {
  bool digit = false;
  for (char c : text) {
    if (IsDigit(c)) {
      digit = true;
    } else if (c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') {
      return false;
    }
  }
  return digit;
}

bool IsHoldableDate(std::string_view text) {
  if (!HasDateForm(text)) return false;
  const int year = TwoDigits(text, 0) * 100 + TwoDigits(text, 2);
  const int month = TwoDigits(text, 5);
  const int day = TwoDigits(text, 8);
  return year >= 100 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsHoldableTime(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  int hours = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsDigit(text[i])) return false;  // a sign, so negative
    hours = hours * 10 + (text[i] - '0');
    if (hours >= 24) return false;
  }
  return true;
}

uint32_t Utf16Units(std::string_view text) {
  uint32_t units = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80 ? 1 : 0;  // a character starts here
    units += byte >= 0xF0 ? 1 : 0;           // and takes a surrogate pair
  }
  return units;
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
    const size_t valid = c == 0 ? 0 : Utf8SequenceLength(text, first);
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
    const size_t valid = Utf8SequenceLength(text, i);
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

ValueFate FormatInsertValue(const ValueRule& rule, const char* data, unsigned long length,
                            std::string* out) {
  if (data == nullptr) {
    if (rule.kind == ValueKind::kBoolean) {
      AppendBoolean(rule, false, out);
      return ValueFate::kBitNullToZero;
    }
    out->append("NULL");
    return ValueFate::kKept;
  }
  const std::string_view value(data, length);
  if (value.empty() && rule.empty_as_null) {
    out->append("NULL");
    return ValueFate::kEmptyToNull;
  }
  switch (rule.kind) {
    case ValueKind::kNumber:
      if (rule.quote_numbers || !IsPlainNumberText(value)) {
        target::AppendQuotedLiteral(value, out);
      } else {
        out->append(value);
      }
      return Rounds(rule.rounding, value) ? ValueFate::kRounded : ValueFate::kKept;
    case ValueKind::kBoolean: {
      bool set = false;
      for (char c : value) set = set || c != '\0';
      AppendBoolean(rule, set, out);
      return ValueFate::kKept;
    }
    case ValueKind::kBitNumber: {
      uint64_t number = 0;
      for (char c : value) number = (number << 8) | static_cast<unsigned char>(c);
      if (rule.quote_numbers) out->push_back('\'');
      out->append(std::to_string(number));
      if (rule.quote_numbers) out->push_back('\'');
      return ValueFate::kKept;
    }
    case ValueKind::kDateTime:
      if (rule.zero_date_as_time && IsZeroDate(value)) {
        out->append("'00:00:00'");
        return ValueFate::kZeroDateToTime;
      }
      if (HasDateForm(value) && !IsHoldableDate(value)) {
        out->append("NULL");
        return ValueFate::kNulled;
      }
      return AppendDateOrTime(value, out);
    case ValueKind::kTime:
      if (!IsHoldableTime(value)) {
        out->append("NULL");
        return ValueFate::kNulled;
      }
      return AppendDateOrTime(value, out);
    case ValueKind::kText: {
      std::string clean;
      if (CleanText(value, &clean)) {
        target::AppendQuotedLiteral(clean, out);
        return ValueFate::kReplaced;
      }
      target::AppendQuotedLiteral(value, out);
      return ValueFate::kKept;
    }
    case ValueKind::kBytes:
      target::AppendBinaryLiteral(value, out);
      return ValueFate::kKept;
  }
  return ValueFate::kKept;
}

std::string InsertStatementStart(std::string_view access_table) {
  return "INSERT INTO `" + std::string(access_table) + "` VALUES(";
}

void BuildInsertStatement(std::string_view start, std::span<const ValueRule> rules,
                          const char* const* row, const unsigned long* lengths,
                          std::string* statement, ValueFate* fates) {
  statement->assign(start);
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) statement->push_back(',');
    const ValueFate fate = FormatInsertValue(rules[i], row[i], lengths[i], statement);
    if (fates != nullptr) fates[i] = fate;
  }
  statement->push_back(')');
}

SourceRead ReadFor(const source::SourceColumn& column) {
  const enum_field_types type = column.field.type;
  const bool long_kind = type == MYSQL_TYPE_BLOB || type == MYSQL_TYPE_LONG_BLOB ||
                         type == MYSQL_TYPE_MEDIUM_BLOB || type == MYSQL_TYPE_JSON;
  if (long_kind && column.field.length > kLongValueLimit) return SourceRead::kMeasured;
  if (type == MYSQL_TYPE_FLOAT) return SourceRead::kExactFloat;
  return SourceRead::kAsIs;
}

std::vector<size_t> MeasuredColumns(const TablePlan& plan) {
  std::vector<size_t> measured;
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    if (plan.columns[i].read == SourceRead::kMeasured) measured.push_back(i);
  }
  return measured;
}

std::string BuildCopySelect(const TablePlan& plan, uint64_t limit) {
  std::string select = "SELECT ";
  for (size_t i = 0; i < plan.columns.size(); ++i) {
    if (i > 0) select += ", ";
    const ColumnPlan& column = plan.columns[i];
    const std::string name = source::QuotedName(Name(column));
    switch (column.read) {
      case SourceRead::kAsIs:
        select += name;
        break;
      case SourceRead::kExactFloat:
        // The server's text form of a FLOAT has about six digits; as a double it is exact.
        // Adding a double zero makes one on every server (CAST AS DOUBLE is not on all).
        select += name + " + 0e0";
        break;
      case SourceRead::kMeasured:
        select += "IF(" + LengthOf(column) + " > " + std::to_string(ByteBound(column, limit)) +
                  ", NULL, " + name + ")";
        break;
    }
  }
  for (size_t i : MeasuredColumns(plan)) select += ", " + LengthOf(plan.columns[i]);
  return select + " FROM " + source::QuotedName(plan.source_name);
}

std::string OversizedValueReason(const TablePlan& plan, const char* const* row,
                                 const std::vector<size_t>& measured, uint64_t limit) {
  for (size_t k = 0; k < measured.size(); ++k) {
    const char* text = row[plan.columns.size() + k];
    if (text == nullptr) continue;
    const uint64_t length = std::strtoull(text, nullptr, 10);
    const ColumnPlan& column = plan.columns[measured[k]];
    if (length <= ByteBound(column, limit)) continue;
    return "the value of column " + column.source_name + " is " + std::to_string(length) +
           " bytes long; Memo and OLE values are limited to 16 MB, so the row was left out";
  }
  return "";
}

namespace {

// The decimals a result column reports when its values have no fixed number of them.
constexpr unsigned int kFloatingDecimals = 31;
constexpr unsigned int kMaxFractionDigits = 6;
// The exponents the server writes a double in plain notation for; beyond, it writes "1e15".
constexpr int kLowestPlainExponent = -15;
constexpr int kHighestPlainExponent = 14;

using SourceKind = source::SourceValue::Kind;

bool CarriesBytes(SourceKind kind) {
  return kind == SourceKind::kText || kind == SourceKind::kBytes || kind == SourceKind::kDecimal ||
         kind == SourceKind::kBit;
}

target::BoundValue BooleanValue(const ValueRule& rule, bool set) {
  // '-1' and '0' are texts in the literal, so they are bound as quoted numbers.
  return rule.boolean_as_number ? target::BoundValue::Integer(set ? -1 : 0).Quoted()
                                : target::BoundValue::Boolean(set);
}

ValueFate BindNumber(const ValueRule& rule, const MYSQL_FIELD& field,
                     const source::SourceValue& value, std::string* room,
                     target::BoundValue* out) {
  char digits[24];
  std::string_view text;
  switch (value.kind) {
    case SourceKind::kSigned:
    case SourceKind::kUnsigned: {
      const bool is_signed = value.kind == SourceKind::kSigned;
      if (field.type == MYSQL_TYPE_YEAR) {
        // The server writes a year in four digits, the zero year as 0000.
        const auto end = std::to_chars(digits, digits + sizeof digits, value.unsigned_value).ptr;
        room->assign(4 - std::min<size_t>(4, static_cast<size_t>(end - digits)), '0');
        room->append(digits, end);
        text = *room;
        *out = target::BoundValue::Decimal(text);
        break;
      }
      *out = is_signed ? target::BoundValue::Integer(value.signed_value)
                       : target::BoundValue::Unsigned(value.unsigned_value);
      if (rule.rounding == RoundingCheck::kNone) break;  // the digits only serve the check
      const auto end = is_signed
                           ? std::to_chars(digits, digits + sizeof digits, value.signed_value).ptr
                           : std::to_chars(digits, digits + sizeof digits, value.unsigned_value).ptr;
      text = std::string_view(digits, static_cast<size_t>(end - digits));
      break;
    }
    case SourceKind::kDouble:
      room->clear();
      AppendServerDouble(value.double_value, room);
      text = *room;
      *out = target::BoundValue::Double(value.double_value, text);
      break;
    case SourceKind::kDecimal:
      text = value.bytes;
      *out = target::BoundValue::Decimal(text);
      break;
    default:
      *out = target::BoundValue::Null();  // a pair BindsFrom turns away
      return ValueFate::kKept;
  }
  if (rule.quote_numbers) *out = out->Quoted();
  return Rounds(rule.rounding, text) ? ValueFate::kRounded : ValueFate::kKept;
}

// The digits of a fraction of a second the server writes for `field`, and the parts of `t` with
// those cut to what the destination keeps; `cut` tells whether a non-zero digit went.
target::DateTimeParts KeptParts(const MYSQL_FIELD& field, const source::SourceDateTime& t,
                                target::DateTimeParts::Form form, bool* cut) {
  const unsigned int shown = std::min(field.decimals, kMaxFractionDigits);
  const unsigned int kept = std::min<unsigned int>(shown, kKeptFractionDigits);
  *cut = shown > kKeptFractionDigits && t.microsecond % 1000 != 0;
  target::DateTimeParts parts = target::DateTimeParts::DateAndTime(
      static_cast<int>(t.year), static_cast<int>(t.month), static_cast<int>(t.day),
      static_cast<int>(t.hour), static_cast<int>(t.minute), static_cast<int>(t.second),
      static_cast<int32_t>(t.microsecond), static_cast<uint8_t>(kept));
  parts.form = form;
  return parts;
}

ValueFate BindDateTime(const ValueRule& rule, const MYSQL_FIELD& field,
                       const source::SourceValue& value, target::BoundValue* out) {
  using Form = target::DateTimeParts::Form;
  const source::SourceDateTime& t = value.date_time;
  const bool date_only = value.kind == SourceKind::kDate;
  const bool zero_time = t.hour == 0 && t.minute == 0 && t.second == 0 && t.microsecond == 0;
  if (rule.zero_date_as_time && t.year == 0 && t.month == 0 && t.day == 0 &&
      (date_only || zero_time)) {
    *out = target::BoundValue::DateTime(target::DateTimeParts::Time(0, 0, 0));
    return ValueFate::kZeroDateToTime;
  }
  const int year = static_cast<int>(t.year);
  const int month = static_cast<int>(t.month);
  if (year < 100 || year > 9999 || month < 1 || month > 12 || t.day < 1 ||
      static_cast<int>(t.day) > DaysInMonth(year, month)) {
    *out = target::BoundValue::Null();
    return ValueFate::kNulled;
  }
  bool cut = false;
  *out = target::BoundValue::DateTime(
      KeptParts(field, t, date_only ? Form::kDate : Form::kDateTime, &cut));
  return cut ? ValueFate::kCut : ValueFate::kKept;
}

ValueFate BindTime(const MYSQL_FIELD& field, const source::SourceValue& value,
                   target::BoundValue* out) {
  const source::SourceDateTime& t = value.date_time;
  if (t.negative || t.hour >= 24) {
    *out = target::BoundValue::Null();
    return ValueFate::kNulled;
  }
  bool cut = false;
  *out = target::BoundValue::DateTime(
      KeptParts(field, t, target::DateTimeParts::Form::kTime, &cut));
  return cut ? ValueFate::kCut : ValueFate::kKept;
}

}  // namespace

bool BindsFrom(const ValueRule& rule, const MYSQL_FIELD& field) {
  SourceKind kind = SourceKind::kNull;
  if (!source::BinaryValueKind(field, &kind)) return false;
  if (kind == SourceKind::kNull) return true;
  switch (rule.kind) {
    case ValueKind::kNumber:
      // A year is written in four digits whatever its flags say.
      if (field.type == MYSQL_TYPE_YEAR) return field.length == 4;
      if ((field.flags & ZEROFILL_FLAG) != 0) return false;
      if (kind == SourceKind::kDouble) return field.decimals >= kFloatingDecimals;
      return kind == SourceKind::kSigned || kind == SourceKind::kUnsigned ||
             kind == SourceKind::kDecimal;
    case ValueKind::kBoolean:
    case ValueKind::kBitNumber:
      return kind == SourceKind::kBit;
    case ValueKind::kDateTime:
      return (kind == SourceKind::kDate || kind == SourceKind::kDateTime) &&
             field.decimals <= kMaxFractionDigits;
    case ValueKind::kTime:
      return kind == SourceKind::kTime && field.decimals <= kMaxFractionDigits;
    case ValueKind::kText:
    case ValueKind::kBytes:
      return kind == SourceKind::kText || kind == SourceKind::kBytes;
  }
  return false;
}

ValueFate BindSourceValue(const ValueRule& rule, const MYSQL_FIELD& field,
                          const source::SourceValue& value, std::string* room,
                          target::BoundValue* out) {
  if (value.kind == SourceKind::kNull) {
    if (rule.kind == ValueKind::kBoolean) {
      *out = BooleanValue(rule, false);
      return ValueFate::kBitNullToZero;
    }
    *out = target::BoundValue::Null();
    return ValueFate::kKept;
  }
  if (rule.empty_as_null && CarriesBytes(value.kind) && value.bytes.empty()) {
    *out = target::BoundValue::Null();
    return ValueFate::kEmptyToNull;
  }
  switch (rule.kind) {
    case ValueKind::kNumber:
      return BindNumber(rule, field, value, room, out);
    case ValueKind::kBoolean: {
      bool set = false;
      for (char c : value.bytes) set = set || c != '\0';
      *out = BooleanValue(rule, set);
      return ValueFate::kKept;
    }
    case ValueKind::kBitNumber: {
      uint64_t number = 0;
      for (char c : value.bytes) number = (number << 8) | static_cast<unsigned char>(c);
      *out = target::BoundValue::Unsigned(number);
      if (rule.quote_numbers) *out = out->Quoted();
      return ValueFate::kKept;
    }
    case ValueKind::kDateTime:
      return BindDateTime(rule, field, value, out);
    case ValueKind::kTime:
      return BindTime(field, value, out);
    case ValueKind::kText:
      if (CleanText(value.bytes, room)) {
        *out = target::BoundValue::Text(*room);
        return ValueFate::kReplaced;
      }
      *out = target::BoundValue::Text(value.bytes);
      return ValueFate::kKept;
    case ValueKind::kBytes:
      *out = target::BoundValue::Bytes(value.bytes);
      return ValueFate::kKept;
  }
  return ValueFate::kKept;
}

std::string PreparedInsertStatement(std::string_view start, size_t columns) {
  std::string statement(start);
  for (size_t i = 0; i < columns; ++i) statement.append(i > 0 ? ",?" : "?");
  return statement + ")";
}

void AppendServerDouble(double value, std::string* out) {
  if (value == 0) {
    out->push_back('0');
    return;
  }
  // The shortest digits, from "d.ddde±x".
  char buffer[40];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::scientific).ptr;
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  if (text.front() == '-') {
    out->push_back('-');
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  int exponent = 0;
  std::string_view power = text.substr(e + 1);
  if (power.front() == '+') power.remove_prefix(1);
  std::from_chars(power.data(), power.data() + power.size(), exponent);
  // The significant digits without the point: at most 17 for a double.
  char digit_buffer[24];
  size_t digit_count = 0;
  digit_buffer[digit_count++] = text[0];
  const size_t digits_end = std::min(e, text.size());
  for (size_t i = 2; i < digits_end && digit_count < sizeof digit_buffer; ++i) {
    digit_buffer[digit_count++] = text[i];
  }
  const std::string_view digits(digit_buffer, digit_count);
  if (exponent < kLowestPlainExponent || exponent > kHighestPlainExponent) {
    out->push_back(digits[0]);
    if (digits.size() > 1) out->append(".").append(digits.substr(1));
    out->push_back('e');
    out->append(std::to_string(exponent));
  } else if (exponent < 0) {
    out->append("0.").append(static_cast<size_t>(-exponent - 1), '0').append(digits);
  } else {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out->append(digits).append(whole - digits.size(), '0');
    } else {
      out->append(digits.substr(0, whole)).append(".").append(digits.substr(whole));
    }
  }
}

}  // namespace rowvane::convert
