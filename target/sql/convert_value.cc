// Literal-to-column conversion: exact decimal scanning shared by every numeric type, OLE dates,
// UTF-8 to UTF-16 texts, yes/no words, binaries and GUIDs.
#include "target/sql/convert_value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include "target/sql/utf8.h"

namespace rowvane::target::sql {
namespace {

using U128 = decltype(DecimalValue::magnitude);  // the 128-bit unsigned type of Decimal values

constexpr int kDefaultTextSize = 255;
constexpr int kDefaultBinarySize = 255;
constexpr int kDefaultDecimalPrecision = 18;
constexpr size_t kMaxU128Digits = 38;  // every 38-digit number fits in 128 bits
constexpr size_t kShownValueBytes = 40;

// Days from 1970-01-01 to 1899-12-30, the OLE date origin.
constexpr int64_t kOleEpochFromUnix = -25569;
constexpr int64_t kMicrosPerDay = 86'400'000'000;
// Serial dates of 0100-01-01 and of the day after 9999-12-31.
constexpr double kMinSerialDate = -657434.0;
constexpr double kEndSerialDate = 2958466.0;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A number written in decimal: value = (int_digits frac_digits) * 10^(exponent - frac size).
struct DecimalText {
  bool negative = false;
  // Both views borrow the scanned text, so a DecimalText must not outlive its literal.
  std::string_view int_digits;
  std::string_view frac_digits;
  int64_t exponent = 0;  // clamped to +-1e12, far beyond anything representable
};

// Scans [blanks] [sign] digits [. digits] [(e|E) [sign] digits] [blanks], with at least one
// mantissa digit. Returns false for anything else.
bool ScanDecimal(std::string_view text, DecimalText& out) {
  // Fields are filled in but not reset, so `out` must be freshly constructed. After a false return
  // its content is partial.
  text = TrimBlanks(text);
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    out.negative = text[i] == '-';
    ++i;
  }
  size_t start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  out.int_digits = text.substr(start, i - start);
  if (i < text.size() && text[i] == '.') {
    start = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    out.frac_digits = text.substr(start, i - start);
  }
  // One side of the point may be empty: ".5" and "5." pass, "." alone does not.
  if (out.int_digits.empty() && out.frac_digits.empty()) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i >= text.size() || !IsDigit(text[i])) return false;
    int64_t exponent = 0;
    while (i < text.size() && IsDigit(text[i])) {
      // Once the exponent reaches 10^12, further digits are consumed but no longer added. It stays
      // below 10^13, so neither it nor the sums built from it can overflow int64_t.
      if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    out.exponent = exponent_negative ? -exponent : exponent;
  }
  return i == text.size();
}

// The mantissa digits of `d` as one sequence, without the decimal point.
class Digits {
 public:
  explicit Digits(const DecimalText& d) : a_(d.int_digits), b_(d.frac_digits) {}
  size_t size() const { return a_.size() + b_.size(); }
  // Indexes past the integer part continue in the fraction, so "12.5" reads as 1, 2, 5 without a
  // copy.
  char operator[](size_t i) const { return i < a_.size() ? a_[i] : b_[i - a_.size()]; }

 private:
  std::string_view a_, b_;
};

enum class ScaleResult { kOk, kOverflow };

// Needs n of at most 38; a larger power wraps around in 128 bits.
U128 Pow10(size_t n) {
  U128 value = 1;
  for (size_t i = 0; i < n; ++i) value *= 10;
  return value;
}

// round_half_even(|d| * 10^scale) into `magnitude`; kOverflow when it has more than 38 digits.
ScaleResult ScaleToInteger(const DecimalText& d, int scale, U128& magnitude) {
  // Works on the digits alone, without floating point. For "12.345" at scale 2 there are 5
  // significant digits and shift is 0 - 3 + 2 = -1, so kept is 4 and the magnitude becomes 1234.
  // The dropped digit is a 5 with nothing after it, and 1234 is even, so it stays.
  const Digits digits(d);
  size_t first = 0;  // first significant digit
  while (first < digits.size() && digits[first] == '0') ++first;
  magnitude = 0;
  // A zero mantissa is zero whatever its exponent, so 0e999 is not an overflow.
  if (first == digits.size()) return ScaleResult::kOk;
  const int64_t significant = static_cast<int64_t>(digits.size() - first);
  // Power of ten that multiplies the significant digits read as an integer.
  const int64_t shift =
      d.exponent - static_cast<int64_t>(d.frac_digits.size()) + static_cast<int64_t>(scale);
  const int64_t kept = significant + shift;  // digits of the integer result before rounding
  // Tested before the loops below, so accumulating the digits cannot wrap the 128 bits.
  if (kept > static_cast<int64_t>(kMaxU128Digits)) return ScaleResult::kOverflow;
  // kept == 0 must go on: 0.6 at scale 0 keeps no digits yet rounds to 1, while 0.5 ties with the
  // even 0 and gives 0.
  if (kept < 0) return ScaleResult::kOk;  // below 0.1: rounds to zero
  const size_t keep_end = first + static_cast<size_t>(std::min(kept, significant));
  for (size_t i = first; i < keep_end; ++i) magnitude = magnitude * 10 + (digits[i] - '0');
  // Adds the zeros an exponent asks for beyond the written digits: "12e3" at scale 0 keeps 5
  // digits and turns 12 into 12000.
  for (int64_t i = significant; i < kept; ++i) magnitude *= 10;
  if (kept >= significant) return ScaleResult::kOk;
  // Round half to even on the dropped digits.
  const char first_dropped = digits[keep_end];
  bool round_up = first_dropped > '5';
  // A 5 is a tie only when nothing but zeros follows: 2.5 gives 2, 3.5 gives 4 and 2.501 gives 3.
  if (first_dropped == '5') {
    bool rest_nonzero = false;
    for (size_t i = keep_end + 1; i < digits.size() && !rest_nonzero; ++i) {
      rest_nonzero = digits[i] != '0';
    }
    round_up = rest_nonzero || (magnitude % 2 == 1);
  }
  if (round_up) ++magnitude;
  // Rounding up can add a digit: 38 nines followed by a dropped 9 reach 10^38, which has 39
  // digits.
  if (kept == static_cast<int64_t>(kMaxU128Digits) && magnitude >= Pow10(kMaxU128Digits)) {
    return ScaleResult::kOverflow;
  }
  return ScaleResult::kOk;
}


// Looks at the digits and ignores the exponent, so 1e-999 counts as nonzero although a double
// would underflow on it. ToBoolean relies on this.
bool IsZero(const DecimalText& d) {
  for (char c : d.int_digits) {
    if (c != '0') return false;
  }
  for (char c : d.frac_digits) {
    if (c != '0') return false;
  }
  return true;
}

// The literal's text for a message: quoted, cut to a few dozen bytes on a character boundary.
std::string ShownValue(const Literal& literal) {
  if (literal.kind == LiteralKind::kBinary) return "a binary value";
  if (literal.kind == LiteralKind::kNumber) return literal.text;
  const size_t length = Utf8PrefixLength(literal.text, kShownValueBytes);
  std::string shown = "'" + literal.text.substr(0, length);
  shown += length < literal.text.size() ? "...'" : "'";
  return shown;
}

std::string Where(const Literal& literal, ColumnType type) {
  return " (value at position " + std::to_string(literal.position) + ", " +
         std::string(ColumnTypeName(type)) + " column)";
}

// For a literal of the wrong form, and also for dates outside the supported years. Values of the
// right form that exceed the column go through TooLarge, which has a different status code.
Status Mismatch(const Literal& literal, ColumnType type, std::string_view problem) {
  return Status(StatusCode::kTypeMismatch, "Data type mismatch: " + ShownValue(literal) + " " +
                                               std::string(problem) + Where(literal, type));
}

Status TooLarge(const Literal& literal, ColumnType type, std::string_view problem) {
  return Status(StatusCode::kLimitExceeded,
                "Value too large: " + ShownValue(literal) + " " + std::string(problem) +
                    Where(literal, type));
}

// The decimal text of a number or string literal; binaries and non-numbers are a mismatch.
Result<DecimalText> NumberOf(const Literal& literal, ColumnType type) {
  DecimalText d;
  if (literal.kind == LiteralKind::kBinary || !ScanDecimal(literal.text, d)) {
    return Mismatch(literal, type, "is not a number");
  }
  return d;
}

// Rounds half to even first and checks the range afterwards: for Byte, 255.4 is stored as 255,
// while 255.5 rounds to 256 and is refused.
Result<Value> ToInteger(const Literal& literal, ColumnType type, int64_t min, int64_t max) {
  ASSIGN_OR_RETURN(const DecimalText d, NumberOf(literal, type));
  U128 magnitude;
  // The limit applies to the magnitude, so it depends on the sign. For Byte the negative limit is
  // 0: -0.4 rounds to 0 and passes, -0.6 rounds to 1 and does not.
  const U128 limit = static_cast<U128>(d.negative ? -min : max);
  if (ScaleToInteger(d, 0, magnitude) == ScaleResult::kOverflow || magnitude > limit) {
    return TooLarge(literal, type,
                    "is outside " + std::to_string(min) + " to " + std::to_string(max));
  }
  // The ranges passed in fit in 32 bits, so the casts and the negation are exact.
  const int64_t value = d.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return Value(value);
}

// Parses the checked decimal text with std::from_chars, which rounds correctly.
template <typename Float>
Result<Value> ToFloat(const Literal& literal, ColumnType type) {
  // The grammar is checked before std::from_chars runs, because that function also accepts words
  // such as "inf" and "nan".
  ASSIGN_OR_RETURN(const DecimalText d, NumberOf(literal, type));
  std::string_view text = TrimBlanks(literal.text);
  // std::from_chars takes no leading plus sign, although ScanDecimal does.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  Float value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // Out of range either way: decide by the decimal order of magnitude.
    const Digits digits(d);
    size_t first = 0;
    while (first < digits.size() && digits[first] == '0') ++first;
    // The value is 0.ddd * 10^order with a nonzero first digit. 1e400 has order 1 - 0 + 400 = 401
    // and is too large; 1e-400 has order -399 and becomes a zero that keeps its sign.
    const int64_t order = static_cast<int64_t>(d.int_digits.size()) - static_cast<int64_t>(first) +
                          d.exponent;
    if (order > 0) return TooLarge(literal, type, "is outside the range of the type");
    return Value(static_cast<double>(d.negative ? -Float(0) : Float(0)));
  }
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return TooLarge(literal, type, "is outside the range of the type");
  }
  // A Single is rounded to float while parsing and then widened, so the double holds a value that
  // a float represents exactly.
  return Value(static_cast<double>(value));
}

// Stores a 64-bit count of ten-thousandths: 12.34 becomes 123400. Further decimals round half to
// even, so 1.00005 gives 10000 and 1.00015 gives 10002.
Result<Value> ToCurrency(const Literal& literal) {
  ASSIGN_OR_RETURN(const DecimalText d, NumberOf(literal, ColumnType::kCurrency));
  U128 magnitude;
  const U128 limit = static_cast<U128>(std::numeric_limits<int64_t>::max()) + (d.negative ? 1 : 0);
  if (ScaleToInteger(d, 4, magnitude) == ScaleResult::kOverflow || magnitude > limit) {
    return TooLarge(literal, ColumnType::kCurrency,
                    "is outside -922337203685477.5808 to 922337203685477.5807");
  }
  int64_t value;
  if (!d.negative) {
    value = static_cast<int64_t>(magnitude);
  } else if (magnitude == limit) {
    // Here the magnitude is 2^63, which does not exist as a positive int64_t to negate, so the
    // minimum is named directly.
    value = std::numeric_limits<int64_t>::min();
  } else {
    value = -static_cast<int64_t>(magnitude);
  }
  return Value(CurrencyValue{value});
}

// The precision is tested on the scaled integer, after rounding. In Decimal(5,2), 999.994 becomes
// 99999 and fits, while 999.995 rounds to 100000, which is 10^5, and is refused.
Result<Value> ToDecimal(const Literal& literal, const TypeSpec& column) {
  ASSIGN_OR_RETURN(const DecimalText d, NumberOf(literal, ColumnType::kNumeric));
  const int precision = column.precision > 0 ? column.precision : kDefaultDecimalPrecision;
  const int scale = column.scale;
  U128 magnitude;
  if (ScaleToInteger(d, scale, magnitude) == ScaleResult::kOverflow ||
      magnitude >= Pow10(static_cast<size_t>(precision))) {
    return TooLarge(literal, ColumnType::kNumeric,
                    "does not fit Decimal(" + std::to_string(precision) + "," +
                        std::to_string(scale) + ")");
  }
  // A small negative value can round to nothing, as -0.001 does at scale 2; dropping the sign then
  // keeps zero in a single form.
  return Value(DecimalValue{d.negative && magnitude != 0, magnitude, static_cast<uint8_t>(scale)});
}

// Reads exactly `count` digits (min_count..count when min_count is given) at text[i].
bool ReadDigits(std::string_view text, size_t& i, size_t min_count, size_t max_count, int& value) {
  // `i` moves past the digits read even when the result is false, so callers give up on failure.
  // Digits beyond max_count are left unread: in "12:345" the minute is 34, and the remaining 5
  // makes ToDateTime refuse the text.
  value = 0;
  size_t n = 0;
  while (i < text.size() && n < max_count && IsDigit(text[i])) {
    value = value * 10 + (text[i] - '0');
    ++i;
    ++n;
  }
  return n >= min_count;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before. That puts the
  // leap day at the end of the year, and a single formula gives the day of the year.
  year -= month <= 2;
  // An era is a block of 400 years, or 146097 days. The adjustment makes the division round down
  // for negative years.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // The last constant moves day 0 to 1970-01-01: that date has era 4 and day_of_era 135080, and
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

// Parses "H[H]:MM[:SS[.fraction]]" at text[i] to microseconds since midnight, the fraction
// rounded half to even to the microsecond (which may carry into the next day).
bool ParseTimeOfDay(std::string_view text, size_t& i, int64_t& micros) {
  int hour, minute, second = 0;
  if (!ReadDigits(text, i, 1, 2, hour) || i >= text.size() || text[i] != ':') return false;
  ++i;
  if (!ReadDigits(text, i, 2, 2, minute)) return false;
  int64_t fraction_micros = 0;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!ReadDigits(text, i, 2, 2, second)) return false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      const size_t start = i;
      while (i < text.size() && IsDigit(text[i])) ++i;
      const std::string_view digits = text.substr(start, i - start);
      if (digits.empty()) return false;
      // A short fraction is padded on the right, so ".5" is 500000 microseconds.
      for (size_t k = 0; k < 6; ++k) {
        fraction_micros = fraction_micros * 10 + (k < digits.size() ? digits[k] - '0' : 0);
      }
      if (digits.size() > 6) {
        const char first_dropped = digits[6];
        bool round_up = first_dropped > '5';
        if (first_dropped == '5') {
          // An exact half goes to the even microsecond, so ".0000005" gives 0 and ".0000015" gives
          // 2; a nonzero digit after the 5 rounds up in any case.
          round_up = fraction_micros % 2 == 1;
          for (size_t k = 7; k < digits.size() && !round_up; ++k) round_up = digits[k] != '0';
        }
        if (round_up) ++fraction_micros;
      }
    }
  }
  // The fields are checked without the rounded fraction, so 23:59:59.9999995 passes and yields
  // 86400000000 microseconds, a full day that OleDateOf later moves into the day count.
  if (hour > 23 || minute > 59 || second > 59) return false;
  micros = ((hour * 60 + minute) * 60 + second) * int64_t{1'000'000} + fraction_micros;
  return true;
}


Result<Value> ToDateTime(const Literal& literal) {
  constexpr ColumnType kType = ColumnType::kDateTime;
  if (literal.kind == LiteralKind::kBinary) return Mismatch(literal, kType, "is not a date");
  const std::string_view text = TrimBlanks(literal.text);
  size_t digits_end = 0;
  while (digits_end < text.size() && IsDigit(text[digits_end])) ++digits_end;
  // The character after the leading digits picks the form: '2024-03-01' is a date and '12:30' a
  // time. Everything else, and a number literal in any case, is read as a serial day, so '45352'
  // also means 2024-03-01.
  const bool is_date = digits_end > 0 && digits_end < text.size() && text[digits_end] == '-';
  const bool is_time = digits_end > 0 && digits_end < text.size() && text[digits_end] == ':';
  if (literal.kind == LiteralKind::kNumber || (!is_date && !is_time)) {
    // A number is the serial date itself.
    DecimalText d;
    if (!ScanDecimal(text, d)) return Mismatch(literal, kType, "is not a date or time");
    double serial = 0;
    std::string_view number = text;
    if (number.front() == '+') number.remove_prefix(1);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), serial);
    if ((error != std::errc() && error != std::errc::result_out_of_range) ||
        end != number.data() + number.size()) {
      return Mismatch(literal, kType, "is not a date or time");
    }
    if (error == std::errc::result_out_of_range) serial = IsZero(d) ? 0.0 : serial;
    // The lower bound lies one day below the first serial because times on days before the origin
    // are subtracted: 0100-01-01 18:00 is -657434.75.
    if (!(serial > kMinSerialDate - 1.0 && serial < kEndSerialDate)) {
      return Mismatch(literal, kType, "is outside the years 100 to 9999");
    }
    return Value(DateTimeValue{serial});
  }
  size_t i = 0;
  int64_t serial_day = 0;
  int64_t micros = 0;
  if (is_date) {
    int year, month, day;
    // A year of more than four digits stops short of digits_end and is refused instead of being
    // read in part.
    if (!ReadDigits(text, i, 1, 4, year) || i != digits_end) {
      return Mismatch(literal, kType, "is not a date or time");
    }
    ++i;  // '-'
    if (!ReadDigits(text, i, 1, 2, month) || i >= text.size() || text[i] != '-') {
      return Mismatch(literal, kType, "is not a date or time");
    }
    ++i;
    if (!ReadDigits(text, i, 1, 2, day)) return Mismatch(literal, kType, "is not a date or time");
    if (year < 100 || year > 9999) return Mismatch(literal, kType, "is outside the years 100 to 9999");
    // The month test must come first, since DaysInMonth uses the month as an array index.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
      return Mismatch(literal, kType, "is not a valid date");
    }
    serial_day = SerialDayOf(year, month, day);
    // A date alone stays at midnight. Anything after it must be a 'T' or a run of blanks, and then
    // a complete time.
    if (i < text.size()) {
      if (text[i] == 'T') {
        ++i;
      } else if (IsBlank(text[i])) {
        while (i < text.size() && IsBlank(text[i])) ++i;
      } else {
        return Mismatch(literal, kType, "is not a date or time");
      }
      if (!ParseTimeOfDay(text, i, micros)) return Mismatch(literal, kType, "is not a valid time");
    }
  } else if (!ParseTimeOfDay(text, i, micros)) {
    return Mismatch(literal, kType, "is not a valid time");
  }
  if (i != text.size()) return Mismatch(literal, kType, "is not a date or time");
  // The quotient is 1 only when rounding the fraction filled the day, so this catches 9999-12-31
  // 23:59:59.9999995, which would land in the year 10000.
  if (serial_day + micros / kMicrosPerDay >= static_cast<int64_t>(kEndSerialDate)) {
    return Mismatch(literal, kType, "is outside the years 100 to 9999");
  }
  return Value(DateTimeValue{OleDateOf(serial_day, micros)});
}

// The text of a Text or Memo literal into `text` (replaced, its room reused).
Status ToTextInto(const Literal& literal, const TypeSpec& column, std::u16string& text) {
  // Number literals are accepted and keep their spelling, so 1.50 goes in as the text "1.50".
  if (literal.kind == LiteralKind::kBinary) return Mismatch(literal, column.type, "is not a text");
  switch (ColumnTextInto(literal.text, column, text)) {
    case TextFit::kFits:
      return Status::Ok();
    case TextFit::kInvalidUtf8:
      return Mismatch(literal, column.type, "is not valid UTF-8");
    case TextFit::kHoldsNul:
      return Mismatch(literal, column.type, "holds the character U+0000");
    case TextFit::kTooLong:
      break;
  }
  // ColumnTextInto leaves the converted text in place when it is too long, which is why its length
  // can be reported here.
  return TooLarge(literal, column.type,
                  "has " + std::to_string(text.size()) + " characters; the column holds " +
                      std::to_string(column.size > 0 ? column.size : kDefaultTextSize));
}

Result<Value> ToText(const Literal& literal, const TypeSpec& column) {
  std::u16string text;
  RETURN_IF_ERROR(ToTextInto(literal, column, text));
  return Value(std::move(text));
}

// Only `text` is folded, and only its ASCII letters, so `lower` must already be in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The words are tried before the numbers. A number is true unless all its digits are zero, with no
// rounding to an integer first: '-1' and '0.3' are true, '0.00' is false.
Result<Value> ToBoolean(const Literal& literal) {
  constexpr ColumnType kType = ColumnType::kBoolean;
  if (literal.kind == LiteralKind::kBinary) return Mismatch(literal, kType, "is not a yes/no value");
  const std::string_view text = TrimBlanks(literal.text);
  for (std::string_view word : {"true", "yes", "on"}) {
    if (EqualsIgnoringCase(text, word)) return Value(true);
  }
  for (std::string_view word : {"false", "no", "off"}) {
    if (EqualsIgnoringCase(text, word)) return Value(false);
  }
  DecimalText d;
  if (!ScanDecimal(text, d)) return Mismatch(literal, kType, "is not a yes/no value");
  return Value(!IsZero(d));
}

Result<Value> ToBinary(const Literal& literal, const TypeSpec& column) {
  std::string bytes;
  if (literal.kind == LiteralKind::kBinary) {
    bytes = literal.text;
  } else {
    // A text goes in as the UTF-16LE bytes Jet keeps for it.
    std::u16string units;
    if (!AppendUtf8AsUtf16(literal.text, units)) {
      return Mismatch(literal, column.type, "is not valid UTF-8");
    }
    // Two bytes per unit, low byte first: "A" becomes 41 00. The size check below counts these
    // bytes, so a Binary column of size 10 holds five such characters.
    bytes.resize(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
      bytes[2 * i] = static_cast<char>(units[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
  }
  // OLE Object columns skip this check and take any length.
  if (column.type == ColumnType::kBinary) {
    const size_t size = static_cast<size_t>(column.size > 0 ? column.size : kDefaultBinarySize);
    if (bytes.size() > size) {
      return TooLarge(literal, column.type,
                      "has " + std::to_string(bytes.size()) + " bytes; the column holds " +
                          std::to_string(size));
    }
  }
  return Value(std::move(bytes));
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<Value> ToGuid(const Literal& literal) {
  constexpr ColumnType kType = ColumnType::kGuid;
  if (literal.kind == LiteralKind::kBinary) {
    if (literal.text.size() != 16) return Mismatch(literal, kType, "is not 16 bytes long");
    // Sixteen binary bytes go in unchanged; the reordering at the end applies to the text form
    // alone.
    return Value(literal.text);
  }
  if (literal.kind == LiteralKind::kNumber) return Mismatch(literal, kType, "is not a GUID");
  std::string_view text = TrimBlanks(literal.text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return Mismatch(literal, kType, "is not a GUID");
  uint8_t raw[16];
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The groups between the dashes have 8, 4, 4, 4 and 12 digits, all even counts, so a pair
    // never spans a dash and the 32 digits fill `raw` exactly.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return Mismatch(literal, kType, "is not a GUID");
      continue;
    }
    const int high = HexDigitValue(text[i]);
    const int low = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    if (high < 0 || low < 0) return Mismatch(literal, kType, "is not a GUID");
    raw[n++] = static_cast<uint8_t>(high * 16 + low);
    ++i;
  }
  // Windows order: the 32-bit and the two 16-bit groups little-endian, the rest as written.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  std::string bytes(16, '\0');
  // `raw` holds the bytes as written, so a first group of 00112233 is stored as 33 22 11 00.
  for (size_t k = 0; k < 16; ++k) bytes[k] = static_cast<char>(raw[kOrder[k]]);
  return Value(std::move(bytes));
}

}  // namespace

// `month` must be 1 to 12 because it indexes the table; ToDateTime and DateTimeInto check it
// before they call.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Subtracting the negative offset adds 25569, so 1970-01-01 is day 25569 and 1899-12-30 is day 0.
int64_t SerialDayOf(int year, int month, int day) {
  return DaysFromCivil(year, month, day) - kOleEpochFromUnix;
}

// The time is added in magnitude, so days before the origin become more negative (1899-12-29
// 06:00 is -1.25).
double OleDateOf(int64_t serial_day, int64_t micros) {
  // Whole days are moved out of `micros` before the sign of the day is looked at: day -1 with a
  // full day of microseconds becomes day 0, on the side where time is added. `micros` must not be
  // negative.
  serial_day += micros / kMicrosPerDay;
  micros %= kMicrosPerDay;
  const double time = static_cast<double>(micros) / static_cast<double>(kMicrosPerDay);
  const double day = static_cast<double>(serial_day);
  return serial_day >= 0 ? day + time : day - time;
}

TextFit ColumnTextInto(std::string_view utf8, const TypeSpec& column, std::u16string& text) {
  text.clear();
  if (!AppendUtf8AsUtf16(utf8, text)) return TextFit::kInvalidUtf8;
  if (text.find(u'\0') != std::u16string::npos) return TextFit::kHoldsNul;
  // The limit counts UTF-16 units, so a character outside the Basic Multilingual Plane uses two. A
  // size of zero or less means the default, and Memo columns have no limit.
  if (column.type == ColumnType::kText &&
      text.size() > static_cast<size_t>(column.size > 0 ? column.size : kDefaultTextSize)) {
    return TextFit::kTooLong;
  }
  return TextFit::kFits;
}

Result<std::u16string> Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  if (!AppendUtf8AsUtf16(utf8, out)) {
    return Status(StatusCode::kTypeMismatch,
                  "The text is not valid UTF-8 at byte " + std::to_string(FindInvalidUtf8(utf8)));
  }
  return out;
}

Result<Value> ConvertLiteral(const Literal& literal, const TypeSpec& column) {
  // NULL is accepted for any column type; whether the column allows it is not checked here.
  if (literal.kind == LiteralKind::kNull) return Value(NullValue{});
  switch (column.type) {
    case ColumnType::kBoolean: return ToBoolean(literal);
    case ColumnType::kByte: return ToInteger(literal, column.type, 0, 255);
    case ColumnType::kInteger: return ToInteger(literal, column.type, -32768, 32767);
    case ColumnType::kLong:
      return ToInteger(literal, column.type, std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max());
    case ColumnType::kCurrency: return ToCurrency(literal);
    case ColumnType::kSingle: return ToFloat<float>(literal, column.type);
    case ColumnType::kDouble: return ToFloat<double>(literal, column.type);
    case ColumnType::kNumeric: return ToDecimal(literal, column);
    case ColumnType::kDateTime: return ToDateTime(literal);
    case ColumnType::kText:
    case ColumnType::kMemo: return ToText(literal, column);
    case ColumnType::kBinary:
    case ColumnType::kOle: return ToBinary(literal, column);
    case ColumnType::kGuid: return ToGuid(literal);
  }
  return Status(StatusCode::kInternal, "Unknown column type");
}

Status ConvertLiteralInto(const Literal& literal, const TypeSpec& column, Value* out) {
  const bool text = column.type == ColumnType::kText || column.type == ColumnType::kMemo;
  // Texts are converted inside the string `out` already holds, to reuse its room, and a failure
  // therefore sets `out` to NULL rather than leaving half-replaced content. Other types, and NULL,
  // are built separately and moved in on success, so their failures leave `out` unchanged.
  if (text && literal.kind != LiteralKind::kNull) {
    if (!std::holds_alternative<std::u16string>(*out)) *out = std::u16string();
    Status status = ToTextInto(literal, column, std::get<std::u16string>(*out));
    if (!status.ok()) *out = NullValue{};
    return status;
  }
  Result<Value> value = ConvertLiteral(literal, column);
  if (!value.ok()) return value.status();
  *out = std::move(value).value();
  return Status::Ok();
}

}  // namespace rowvane::target::sql
