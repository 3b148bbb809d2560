// Bound values: their literal text, and their conversion for a column without that text where
// the result is sure to be the literal's. Every other case converts the literal itself, so the
// two can only differ in speed.
#include "target/sql/bound_literal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>
#include <variant>

#include "target/sql/convert_value.h"

namespace rowvane::target::sql {
namespace {

using Kind = BoundValue::Kind;
using U128 = decltype(DecimalValue::magnitude);

constexpr int kDefaultDecimalPrecision = 18;  // Numeric without a precision, as the parser sets it
// Applies when a Binary column's size is zero or negative; ToBinary in convert_value.cc uses the
// same default, so both routes refuse the same lengths.
constexpr int kDefaultBinarySize = 255;
constexpr int kMaxFractionDigits = 6;
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// [sign] digits [. digits] [(e|E) [sign] digits]: what reads back as one number token, so it can
// stand bare in a statement.
bool IsPlainNumber(std::string_view text) {
  // Stricter than ScanDecimal in convert_value.cc, which also takes ".5" and "5.": here a digit is
  // required on both sides of the point, and after an 'e'.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == 0) return false;
  if (i < text.size() && text[i] == '.') {
    const size_t start = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == start) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == start) return false;
  }
  return i == text.size();
}

// The decimal digits `scale` places from the right get the point: "12345", 2 -> "123.45",
// "-5", 3 -> "-0.005". False when `digits` is not [sign] digits.
bool PlaceDecimalPoint(std::string_view digits, int scale, std::string* out) {
  std::string_view sign;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    sign = digits.substr(0, 1);
    digits.remove_prefix(1);
  }
  // Checked before anything is appended, so a false return leaves `out` as it was.
  if (!AllDigits(digits)) return false;
  out->append(sign);
  const size_t places = static_cast<size_t>(scale);
  if (places == 0) {
    out->append(digits);
  } else if (digits.size() > places) {
    out->append(digits.substr(0, digits.size() - places)).push_back('.');
    out->append(digits.substr(digits.size() - places));
  } else {
    // Also reached when the digit count equals `places`: "123" at scale 3 becomes "0.123", never a
    // text with a bare leading point.
    out->append("0.").append(places - digits.size(), '0').append(digits);
  }
  return true;
}

// Shared by AppendDateTimeText and DateTimeInto, so the rendered text and the directly converted
// value keep the same number of fraction digits.
int FractionDigits(const DateTimeParts& parts) {
  return std::clamp<int>(parts.fraction_digits, 0, kMaxFractionDigits);
}

// 'YYYY-MM-DD HH:MM:SS[.fraction]' and its date and time forms, without the quotes.
void AppendDateTimeText(const DateTimeParts& parts, std::string* out) {
  char buffer[96];
  int n = 0;
  if (parts.form != DateTimeParts::Form::kTime) {
    n += std::snprintf(buffer + n, sizeof buffer - n, "%04d-%02d-%02d", parts.year, parts.month,
                       parts.day);
  }
  if (parts.form == DateTimeParts::Form::kDateTime) buffer[n++] = ' ';
  if (parts.form != DateTimeParts::Form::kDate) {
    n += std::snprintf(buffer + n, sizeof buffer - n, "%02d:%02d:%02d", parts.hour, parts.minute,
                       parts.second);
    const int digits = FractionDigits(parts);
    if (digits > 0) {
      char fraction[16];
      // All six digits are written first and the precision in the next call cuts them: 1500
      // microseconds is "001500", which at 3 digits gives ".001". Cutting instead of rounding
      // means the seconds never need a carry.
      std::snprintf(fraction, sizeof fraction, "%06d", parts.microsecond);
      n += std::snprintf(buffer + n, sizeof buffer - n, ".%.*s", digits, fraction);
    }
  }
  out->append(buffer, static_cast<size_t>(n));
}

// std::to_chars ignores the locale and, for a double, writes the shortest text that reads back as
// the same value. The buffer has room for the longest 64-bit integer or shortest double.
template <typename Number>
void AppendNumber(Number number, std::string* out) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out->append(buffer, result.ptr);
}

// The text of the literal `value` stands for, as the parser reads it (quotes and hex undone),
// into `text`, and the literal's kind.
LiteralKind LiteralTextOf(const BoundValue& value, std::string* text) {
  text->clear();
  const LiteralKind number = value.quoted ? LiteralKind::kString : LiteralKind::kNumber;
  switch (value.kind) {
    case Kind::kNull:
      return LiteralKind::kNull;
    case Kind::kInteger:
      AppendNumber(value.integer, text);
      return number;
    case Kind::kUnsigned:
      AppendNumber(value.unsigned_integer, text);
      return number;
    case Kind::kDouble:
      // NaN and the infinities have no number token, so they become strings even when `quoted` is
      // false.
      if (std::isnan(value.real)) {
        text->append("NaN");
        return LiteralKind::kString;
      }
      if (std::isinf(value.real)) {
        text->append(value.real < 0 ? "-Infinity" : "Infinity");
        return LiteralKind::kString;
      }
      // A text that came with the double takes precedence over the shortest rendering.
      if (!value.text.empty()) {
        text->append(value.text);
      } else {
        AppendNumber(value.real, text);
      }
      return number;
    case Kind::kDecimal:
      // With a scale of zero or more, `text` holds unscaled digits and the point is placed here;
      // with a negative scale it must already be a plain number. A text that fits neither reading
      // becomes a string literal, and the conversion of that string decides.
      if (value.scale >= 0) {
        if (PlaceDecimalPoint(value.text, value.scale, text)) return number;
        text->clear();
      } else if (IsPlainNumber(value.text)) {
        text->append(value.text);
        return number;
      }
      text->append(value.text);
      return LiteralKind::kString;
    case Kind::kBoolean:
      // This text goes into a Literal, not into a statement: AppendBoundLiteral writes its own
      // words for booleans before it would get here.
      text->append(value.integer != 0 ? "-1" : "0");
      return LiteralKind::kNumber;
    case Kind::kDateTime:
      AppendDateTimeText(value.date, text);
      return LiteralKind::kString;
    case Kind::kText:
      text->append(value.text);
      return LiteralKind::kString;
    case Kind::kBytes:
      text->append(value.text);
      return LiteralKind::kBinary;
  }
  return LiteralKind::kNull;
}

// Needs n of at most 38, because 10^39 no longer fits in 128 bits.
U128 Pow10(int n) {
  U128 value = 1;
  for (int i = 0; i < n; ++i) value *= 10;
  return value;
}

// An integer of the given sign and magnitude into a number column, as its decimal literal
// converts. False for another column type, or a value the column refuses.
bool IntegerInto(bool negative, uint64_t magnitude, const TypeSpec& column, Value* out) {
  const auto fits = [&](uint64_t max_positive, uint64_t max_negative) {
    return magnitude <= (negative ? max_negative : max_positive);
  };
  const auto as_int64 = [&] {
    // Called after `fits`, so the magnitude is at most 2147483648 and the result is exact.
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  };
  switch (column.type) {
    case ColumnType::kByte:
      if (!fits(255, 0)) return false;
      *out = as_int64();
      return true;
    case ColumnType::kInteger:
      if (!fits(32767, 32768)) return false;
      *out = as_int64();
      return true;
    case ColumnType::kLong:
      if (!fits(2147483647u, 2147483648u)) return false;
      *out = as_int64();
      return true;
    case ColumnType::kCurrency: {
      // Currency counts ten-thousandths, so 12 is stored as 120000. The product is formed in 128
      // bits, where no 64-bit magnitude times 10000 can overflow.
      const U128 scaled = static_cast<U128>(magnitude) * 10000;
      const U128 limit = static_cast<U128>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
      if (scaled > limit) return false;
      const uint64_t low = static_cast<uint64_t>(scaled);
      *out = CurrencyValue{negative ? static_cast<int64_t>(0 - low) : static_cast<int64_t>(low)};
      return true;
    }
    case ColumnType::kDouble: {
      // A conversion from an integer rounds to nearest, as reading its digits does.
      const double value = static_cast<double>(magnitude);
      *out = negative ? -value : value;
      return true;
    }
    case ColumnType::kSingle: {
      // Rounds once, straight to float. Going through double could round twice and differ from
      // ToFloat<float>, which reads the digits directly into a float.
      const float value = static_cast<float>(magnitude);
      *out = static_cast<double>(negative ? -value : value);
      return true;
    }
    case ColumnType::kNumeric: {
      const int precision = column.precision > 0 ? column.precision : kDefaultDecimalPrecision;
      const int scale = column.scale;
      // An integer scales without rounding, so the precision can be tested before scaling:
      // Decimal(5,2) takes 999 as 99900 and refuses 1000, as ToDecimal does on the scaled value.
      if (scale < 0 || scale > precision || magnitude >= Pow10(precision - scale)) return false;
      *out = DecimalValue{negative && magnitude != 0, static_cast<U128>(magnitude) * Pow10(scale),
                          static_cast<uint8_t>(scale)};
      return true;
    }
    case ColumnType::kBoolean:
      *out = magnitude != 0;
      return true;
    default:
      return false;
  }
}

// Applies the field ranges of ToDateTime and the same SerialDayOf and OleDateOf, so both routes
// reach the same double. A time alone falls on day 0, the OLE origin; a date alone is midnight.
bool DateTimeInto(const DateTimeParts& parts, Value* out) {
  int64_t serial_day = 0;
  if (parts.form != DateTimeParts::Form::kTime) {
    // The month is tested before DaysInMonth is called, because that function indexes an array
    // with it.
    if (parts.year < kMinYear || parts.year > kMaxYear || parts.month < 1 || parts.month > 12 ||
        parts.day < 1 || parts.day > DaysInMonth(parts.year, parts.month)) {
      return false;
    }
    serial_day = SerialDayOf(parts.year, parts.month, parts.day);
  }
  int64_t micros = 0;
  if (parts.form != DateTimeParts::Form::kDate) {
    if (parts.hour < 0 || parts.hour > 23 || parts.minute < 0 || parts.minute > 59 ||
        parts.second < 0 || parts.second > 59 || parts.microsecond < 0 ||
        parts.microsecond > 999999) {
      return false;
    }
    // Only the digits the literal writes count.
    int64_t unit = 1;
    // Ends with unit = 10^(6 - digits). With 3 digits it is 1000 and 123456 microseconds become
    // 123000, which is what the text ".123" reads back as.
    for (int i = FractionDigits(parts); i < kMaxFractionDigits; ++i) unit *= 10;
    micros = ((parts.hour * 60 + parts.minute) * 60 + parts.second) * int64_t{1'000'000} +
             parts.microsecond / unit * unit;
  }
  *out = DateTimeValue{OleDateOf(serial_day, micros)};
  return true;
}

// Keeps a string of the right type already in `out`, and with it its capacity. The old content is
// still there, so the caller must replace it: ColumnTextInto clears it and assign overwrites it.
template <typename String>
String& StringIn(Value* out) {
  if (!std::holds_alternative<String>(*out)) *out = String();
  return std::get<String>(*out);
}

// The pairs converted without text; false when the pair is not one of them or the value is
// refused.
bool ConvertDirectly(const BoundValue& value, const TypeSpec& column, Value* out, bool* handled) {
  *handled = true;
  // A return inside this switch is final, while a break reaches the end, where `handled` is reset
  // and the value goes through its literal.
  switch (value.kind) {
    case Kind::kNull:
      *out = NullValue{};
      return true;
    case Kind::kInteger: {
      const bool negative = value.integer < 0;
      // Converted to unsigned before the subtraction, because the magnitude of the smallest
      // int64_t, 2^63, has no positive int64_t.
      const uint64_t magnitude =
          negative ? 0 - static_cast<uint64_t>(value.integer) : static_cast<uint64_t>(value.integer);
      // A false result is not final: an out-of-range value or an unsupported column type gets its
      // answer from the literal.
      if (IntegerInto(negative, magnitude, column, out)) return true;
      break;
    }
    case Kind::kUnsigned:
      if (IntegerInto(false, value.unsigned_integer, column, out)) return true;
      break;
    case Kind::kDouble:
      // The shortest decimal of a double reads back as the same double.
      if (column.type == ColumnType::kDouble && std::isfinite(value.real)) {
        *out = value.real;
        return true;
      }
      // Columns other than Double work from the decimal digits, not the binary value, so rounding
      // has to start from the literal's text.
      break;
    case Kind::kBoolean:
      if (column.type == ColumnType::kBoolean) {
        *out = value.integer != 0;
        return true;
      }
      break;
    case Kind::kDateTime:
      if (column.type == ColumnType::kDateTime && DateTimeInto(value.date, out)) return true;
      break;
    case Kind::kText:
      if (column.type == ColumnType::kText || column.type == ColumnType::kMemo) {
        // Refused with `handled` still true, since the literal route would call the same
        // ColumnTextInto on the same text and fail the same way.
        return ColumnTextInto(value.text, column, StringIn<std::u16string>(out)) == TextFit::kFits;
      }
      break;
    case Kind::kBytes:
      if (column.type == ColumnType::kBinary || column.type == ColumnType::kOle) {
        const size_t size = static_cast<size_t>(column.size > 0 ? column.size : kDefaultBinarySize);
        // An OLE Object column has no size limit. The test comes before StringIn, so a refused
        // value leaves `out` untouched.
        if (column.type == ColumnType::kBinary && value.text.size() > size) return false;
        StringIn<std::string>(out).assign(value.text);
        return true;
      }
      break;
    case Kind::kDecimal:
      break;
  }
  *handled = false;
  return false;
}

}  // namespace

void AppendBoundLiteral(const BoundValue& value, std::string* out) {
  if (value.kind == Kind::kBoolean) {
    out->append(value.integer != 0 ? "True" : "False");
    return;
  }
  std::string text;
  switch (LiteralTextOf(value, &text)) {
    case LiteralKind::kNull:
      out->append("NULL");
      return;
    case LiteralKind::kNumber:
      out->append(text);
      return;
    case LiteralKind::kString:
      AppendQuotedLiteral(text, out);
      return;
    case LiteralKind::kBinary:
      AppendBinaryLiteral(text, out);
      return;
  }
}

void BoundLiteralInto(const BoundValue& value, Literal* literal) {
  literal->kind = LiteralTextOf(value, &literal->text);
  literal->position = 0;
}

// Tries the typed route first and renders text when no direct pair applies. `scratch` is written
// on that second route alone, so after a direct conversion it still holds whatever an earlier call
// left there.
bool ConvertBoundInto(const BoundValue& value, const TypeSpec& column, Value* out, Literal* scratch) {
  bool handled = false;
  const bool converted = ConvertDirectly(value, column, out, &handled);
  if (handled) return converted;
  BoundLiteralInto(value, scratch);
  return ConvertLiteralInto(*scratch, column, out).ok();
}

}  // namespace rowvane::target::sql

namespace rowvane::target {

void AppendQuotedLiteral(std::string_view text, std::string* out) {
  out->push_back('\'');
  // Copies up to and including a quote, adds a second one and moves past it, so the added quote is
  // not scanned again: it's becomes 'it''s'.
  for (size_t quote = text.find('\''); quote != std::string_view::npos; quote = text.find('\'')) {
    out->append(text.substr(0, quote + 1)).push_back('\'');
    text.remove_prefix(quote + 1);
  }
  out->append(text).push_back('\'');
}

void AppendBinaryLiteral(std::string_view bytes, std::string* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out->append("0x");
  for (char c : bytes) {
    // Goes through unsigned char because char may be signed, and a byte of 0x80 or more would then
    // give a negative index.
    const auto byte = static_cast<unsigned char>(c);
    out->push_back(kDigits[byte >> 4]);
    out->push_back(kDigits[byte & 0x0F]);
  }
}

}  // namespace rowvane::target
