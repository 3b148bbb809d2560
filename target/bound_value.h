// A value bound to a parameter of a prepared INSERT: small, typed, filled without text, and
// converted to its column's type by the rules of the literal it stands for.
#ifndef ROWVANE_TARGET_BOUND_VALUE_H_
#define ROWVANE_TARGET_BOUND_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace rowvane::target {

// A date, a time of day, or both, by its parts. Parts are taken as given: one out of range
// makes the literal the value stands for one the column refuses, as that literal would be.
struct DateTimeParts {
  enum class Form : uint8_t { kDateTime, kDate, kTime };
  Form form = Form::kDateTime;
  int year = 0;    // kDateTime, kDate
  int month = 0;
  int day = 0;
  int hour = 0;    // kDateTime, kTime
  int minute = 0;
  int second = 0;
  int32_t microsecond = 0;      // 0..999999
  uint8_t fraction_digits = 0;  // 0..6: digits of the fraction of a second the value keeps

  static DateTimeParts Date(int year, int month, int day) {
    DateTimeParts p = DateAndTime(year, month, day, 0, 0, 0);
    p.form = Form::kDate;
    return p;
  }
  static DateTimeParts Time(int hour, int minute, int second, int32_t microsecond = 0,
                            uint8_t fraction_digits = 0) {
    DateTimeParts p = DateAndTime(0, 0, 0, hour, minute, second, microsecond, fraction_digits);
    p.form = Form::kTime;
    return p;
  }
  static DateTimeParts DateAndTime(int year, int month, int day, int hour, int minute, int second,
                                   int32_t microsecond = 0, uint8_t fraction_digits = 0) {
    DateTimeParts p;
    p.year = year;
    p.month = month;
    p.day = day;
    p.hour = hour;
    p.minute = minute;
    p.second = second;
    p.microsecond = microsecond;
    p.fraction_digits = fraction_digits;
    return p;
  }
};

// One bound value. Every kind stands for one literal (PreparedInsert::Render writes it), and the
// value converts to its column's type exactly as that literal does, refusals and their messages
// included:
//   kNull      NULL
//   kInteger   the number in decimal, e.g. -42            (integer)
//   kUnsigned  the number in decimal, e.g. 18446744073709551615   (unsigned_integer)
//   kDouble    the shortest decimal that reads back as the same double, e.g. 0.1, 1e+300
//              (real); a NaN or an infinity stands for the text 'NaN', 'Infinity', '-Infinity',
//              which no number column takes. With `text` not empty, the literal is `text`
//              instead: digits the caller already has for this double (as a server wrote it),
//              which must be plain number text that reads back as `real`
//   kDecimal   the exact decimal `text` as written ([sign] digits [. digits] [e [sign] digits]);
//              with `scale` >= 0, `text` is [sign] digits and the point goes `scale` digits from
//              the right (digits "12345" with scale 2 stand for 123.45). Text that is not such a
//              number stands for a quoted text instead, so no value can leave its literal.
//   kBoolean   True or False (integer: 0 is False), which Access reads as -1 and 0
//   kDateTime  'YYYY-MM-DD HH:MM:SS[.fraction]', 'YYYY-MM-DD' or 'HH:MM:SS[.fraction]' by the
//              parts' form, with `fraction_digits` digits of the microseconds (cut, not rounded)
//   kText      'text', each quote doubled (text: UTF-8)
//   kBytes     0x and two hex digits per byte (text: the raw bytes, zero bytes included)
// `quoted` makes a kInteger, kUnsigned, kDouble or kDecimal stand for the same digits as a quoted
// text ('42'), as a loader that writes every value quoted sends them; numbers convert alike
// either way, but a refusal shows the quotes.
// Views (`text`) belong to the caller and must stay valid until the execution returns.
struct BoundValue {
  enum class Kind : uint8_t {
    kNull, kInteger, kUnsigned, kDouble, kDecimal, kBoolean, kDateTime, kText, kBytes
  };
  Kind kind = Kind::kNull;
  bool quoted = false;
  int16_t scale = -1;
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;
  double real = 0;
  std::string_view text;
  DateTimeParts date;

  static BoundValue Null() { return BoundValue(); }
  static BoundValue Integer(int64_t value) {
    BoundValue v;
    v.kind = Kind::kInteger;
    v.integer = value;
    return v;
  }
  static BoundValue Unsigned(uint64_t value) {
    BoundValue v;
    v.kind = Kind::kUnsigned;
    v.unsigned_integer = value;
    return v;
  }
  static BoundValue Double(double value) {
    BoundValue v;
    v.kind = Kind::kDouble;
    v.real = value;
    return v;
  }
  // `value` written as `digits` (see kDouble).
  static BoundValue Double(double value, std::string_view digits) {
    BoundValue v = Double(value);
    v.text = digits;
    return v;
  }
  static BoundValue Decimal(std::string_view text) {
    BoundValue v;
    v.kind = Kind::kDecimal;
    v.text = text;
    return v;
  }
  static BoundValue Decimal(std::string_view digits, int16_t scale) {
    BoundValue v = Decimal(digits);
    v.scale = scale;
    return v;
  }
  static BoundValue Boolean(bool value) {
    BoundValue v;
    v.kind = Kind::kBoolean;
    v.integer = value ? 1 : 0;
    return v;
  }
  static BoundValue DateTime(const DateTimeParts& parts) {
    BoundValue v;
    v.kind = Kind::kDateTime;
    v.date = parts;
    return v;
  }
  static BoundValue Text(std::string_view utf8) {
    BoundValue v;
    v.kind = Kind::kText;
    v.text = utf8;
    return v;
  }
  static BoundValue Bytes(std::string_view bytes) {
    BoundValue v;
    v.kind = Kind::kBytes;
    v.text = bytes;
    return v;
  }
  // This value standing for its quoted text (numbers only; other kinds are unchanged).
  BoundValue Quoted() const {
    BoundValue v = *this;
    v.quoted = true;
    return v;
  }
};

// The two literal forms of the session's SQL that carry data as it is: 'text' with each quote
// doubled, and 0x followed by two upper-case hex digits per byte. A caller that writes INSERT
// text renders them with these, so its statements read as a bound value's rendering does.
void AppendQuotedLiteral(std::string_view text, std::string* out);
void AppendBinaryLiteral(std::string_view bytes, std::string* out);

}  // namespace rowvane::target

#endif  // ROWVANE_TARGET_BOUND_VALUE_H_
