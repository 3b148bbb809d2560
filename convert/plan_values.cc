// Literals of planned columns' values, one rule at a time.
#include "convert/plan_values.h"

#include <cctype>
#include <cstdint>

namespace rowvane::convert {
namespace {

// Turns one row of values, as the server sends them in text form, into the literals of an INSERT
// statement. BuildPlannedInsertStatement walks the rules and the row side by side and has
// FormatPlannedValue append each literal straight to the statement. The predicates decide whether
// a value may stand bare, must be quoted or becomes NULL, and the returned fate tells the caller
// what the literal lost. Nothing is kept between calls, so rows can be built in any order.
constexpr int kMaxExactDigits = 15;  // a Double keeps every value of up to 15 digits

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Needs digits at `at` and `at + 1`, which it does not test; IsHoldableDate checks them first.
int TwoDigits(std::string_view text, size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// `month` must be 1 to 12, because it indexes the table. 1900 gives 28 days for February, 2000
// gives 29.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Digits from the first non-zero one to the last non-zero one; the exponent of a number in
// E notation does not count.
int SignificantDigits(std::string_view text) {
  const size_t exponent = text.find_first_of("eE");
  if (exponent != std::string_view::npos) text = text.substr(0, exponent);
  std::string digits;
  for (char c : text) {
    if (IsDigit(c)) digits.push_back(c);
  }
  // "0.00120" leaves the digits "000120": first is 3 and last is 4, so it has 2 significant
  // digits. A number of zeros only has none.
  const size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  const size_t last = digits.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

// Doubling each quote keeps it inside the literal: O'Brien becomes 'O''Brien'.
void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('\'');
  for (char c : text) {
    out->push_back(c);
    if (c == '\'') out->push_back('\'');
  }
  out->push_back('\'');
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
  // Without a digit, as in "", "-" or "e", the text does not count as a number and gets quoted.
  return digit;
}

bool IsHoldableDate(std::string_view text) {
  // The length test comes first, since the fixed positions read below need ten characters.
  // Whatever follows them is not looked at.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!IsDigit(text[i])) return false;
  }
  const int year = TwoDigits(text, 0) * 100 + TwoDigits(text, 2);
  const int month = TwoDigits(text, 5);
  const int day = TwoDigits(text, 8);
  // The month's range is tested before DaysInMonth uses it as an index. Four digits already limit
  // the year to 9999.
  return year >= 100 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsHoldableTime(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  int hours = 0;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsDigit(text[i])) return false;  // a sign, so negative
    hours = hours * 10 + (text[i] - '0');
    // Leaving at 24 also keeps a long run of digits from overflowing `hours`: "838:59:59" ends at
    // 83.
    if (hours >= 24) return false;
  }
  return true;
}

ValueFate FormatPlannedValue(ValueRule rule, const char* data, unsigned long length,
                             std::string* out) {
  // Null is tested before the view is built. It differs from a value of no bytes, which goes on to
  // its rule.
  if (data == nullptr) {
    out->append(rule == ValueRule::kBoolean ? "False" : "NULL");
    return ValueFate::kKept;
  }
  const std::string_view text(data, length);
  switch (rule) {
    case ValueRule::kNumber:
    case ValueRule::kRoundedNumber:
      if (!IsPlainNumberText(text)) {
        AppendQuoted(text, out);
        return ValueFate::kKept;
      }
      // The digits go out unchanged even when kRounded is returned; the fate only reports the
      // value's length in digits.
      out->append(text);
      return rule == ValueRule::kRoundedNumber && SignificantDigits(text) > kMaxExactDigits
                 ? ValueFate::kRounded
                 : ValueFate::kKept;
    case ValueRule::kBoolean:
      // This tests raw bytes, so the character '0' (0x30) counts as True, and a value of no bytes
      // gives False.
      for (char c : text) {
        if (c != '\0') {
          out->append("True");
          return ValueFate::kKept;
        }
      }
      out->append("False");
      return ValueFate::kKept;
    case ValueRule::kBitNumber: {
      uint64_t value = 0;
      // Bytes 01 02 give 1 * 256 + 2 = 258. The cast stops a signed char of 0x80 or more from
      // setting all the higher bits.
      for (char c : text) value = (value << 8) | static_cast<unsigned char>(c);
      out->append(std::to_string(value));
      return ValueFate::kKept;
    }
    case ValueRule::kDateTime:
    case ValueRule::kTime:
      if (rule == ValueRule::kDateTime ? !IsHoldableDate(text) : !IsHoldableTime(text)) {
        out->append("NULL");
        return ValueFate::kNulled;
      }
      {
        bool cut = false;
        // CutFraction runs before the append, so `cut` is settled when the fate is chosen.
        AppendQuoted(CutFraction(text, &cut), out);
        return cut ? ValueFate::kCut : ValueFate::kKept;
      }
    case ValueRule::kText: {
      std::string clean;
      if (CleanText(text, &clean)) {
        AppendQuoted(clean, out);
        return ValueFate::kReplaced;
      }
      AppendQuoted(text, out);
      return ValueFate::kKept;
    }
    case ValueRule::kBytes: {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out->append("0x");
      for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out->push_back(kHex[byte >> 4]);
        out->push_back(kHex[byte & 0x0F]);
      }
      return ValueFate::kKept;
    }
  }
  return ValueFate::kKept;
}

void BuildPlannedInsertStatement(std::string_view start, std::span<const ValueRule> rules,
                                 const char* const* row, const unsigned long* lengths,
                                 std::string* statement, ValueFate* fates) {
  // `start` must already open the value list, since only the commas and the closing parenthesis
  // are added here.
  statement->assign(start);
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) statement->push_back(',');
    const ValueFate fate = FormatPlannedValue(rules[i], row[i], lengths[i], statement);
    if (fates != nullptr) fates[i] = fate;
  }
  statement->push_back(')');
}

}  // namespace rowvane::convert
