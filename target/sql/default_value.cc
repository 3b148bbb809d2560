// Column defaults: DEFAULT clauses to DefaultValue expressions and back.
#include "target/sql/default_value.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "target/sql/convert_value.h"
#include "target/sql/utf8.h"

namespace rowvane::target::sql {
namespace {

// Turns a column's DEFAULT clause into a checked value plus the expression text stored for it, and
// turns such a text back into the same pair. Both directions end in MakeColumnDefault:
// ParseDefaultExpression recognises the outer form of a text, builds a DefaultSpec from it and
// hands that over, so one set of checks decides what a column accepts. ConvertLiteral does the
// conversion; dates then pass through DateExpression, which rounds the value in place so that
// value and expression agree. No state is kept between calls.
constexpr int64_t kSecondsPerDay = 86400;

// Year, month and day of a day counted from 1899-12-30 (proleptic Gregorian).
void CivilFromSerialDay(int64_t serial_day, int* year, int* month, int* day) {
  // 25569 is the serial day of 1970-01-01 and 719468 the days from 0000-03-01 to it. A year that
  // starts in March has its leap day last, so one formula gives the month starts. Serial day 0
  // gives z = 693899.
  const int64_t z = serial_day - 25569 + 719468;  // days since 0000-03-01
  // Division truncates toward zero, so a negative z is shifted first to get the floor; day_of_era
  // then stays in 0..146096. For z = 693899, era is 4 and day_of_era 109511.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  // Leap days are taken out before dividing by 365: (109511 - 75 + 2 - 0) / 365 = 299.
  const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Day 304 of the March year gives (5 * 304 + 2) / 153 = 9, so the day is 304 - 275 + 1 = 30 and
  // the month 12. January and February belong to the next calendar year, hence the 1 added for
  // them.
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;  // from March
  *day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  *month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

// A date/time value rounded to the nearest whole second, and its expression as Access writes it
// and other engines parse it: #m/d/yyyy#, #m/d/yyyy h:nn:ss#, and #h:nn:ss# for a time alone
// (a value on 1899-12-30).
std::u16string DateExpression(DateTimeValue* value) {
  // Days count from 1899-12-30; before it the time of day is added in magnitude (-1.25 is
  // 1899-12-29 06:00).
  int64_t day = static_cast<int64_t>(std::trunc(value->days));
  // Rounding can reach a full 86400 seconds: 1.999999 becomes day 2 at midnight. The carry adds a
  // day for negative values too, since -1.999999 is late on day -1 and rounds to day 0.
  int64_t seconds = std::llround(std::fabs(value->days - static_cast<double>(day)) * kSecondsPerDay);
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    day += 1;
  }
  const double time = static_cast<double>(seconds) / static_cast<double>(kSecondsPerDay);
  // The rounded value replaces the caller's, with the time again added in magnitude: day -1 and
  // 21600 seconds give -1.25.
  value->days = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
  int year, month, day_of_month;
  CivilFromSerialDay(day, &year, &month, &day_of_month);
  char text[48];
  const int hour = static_cast<int>(seconds / 3600);
  const int minute = static_cast<int>(seconds / 60 % 60);
  const int second = static_cast<int>(seconds % 60);
  // Midnight on day 0 has no time to show, so it takes the date form, #12/30/1899#.
  if (day == 0 && seconds != 0) {
    std::snprintf(text, sizeof text, "#%d:%02d:%02d#", hour, minute, second);
  } else if (seconds == 0) {
    std::snprintf(text, sizeof text, "#%d/%d/%04d#", month, day_of_month, year);
  } else {
    std::snprintf(text, sizeof text, "#%d/%d/%04d %d:%02d:%02d#", month, day_of_month, year, hour,
                  minute, second);
  }
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// "m/d/yyyy" at the start of a date literal, as Access writes it, rewritten as "yyyy-mm-dd"
// (the rest kept); other text unchanged.
std::string IsoDateText(std::string_view text) {
  int month = 0, day = 0, year = 0, used = 0;
  const std::string copy(text);
  // %n stores the characters read but does not count as a conversion, hence 3. "1/31/2000 6:00:00"
  // becomes "2000-01-31 6:00:00"; "2000-01-31" fails at the first slash and is returned as it
  // came.
  if (std::sscanf(copy.c_str(), "%2d/%2d/%4d%n", &month, &day, &year, &used) != 3) return copy;
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
  return iso + copy.substr(static_cast<size_t>(used));
}

// Widens byte by byte, which is correct for ASCII only; other UTF-8 text has to go through
// Utf8ToUtf16.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// `upper` must already be in upper case; only ASCII letters of `a` are folded.
bool EqualsIgnoringCase(std::string_view a, std::string_view upper) {
  if (a.size() != upper.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

Status Misplaced(const DefaultSpec& spec, ColumnType type, std::string_view what) {
  return Status(StatusCode::kTypeMismatch,
                "Data type mismatch: the default " + std::string(what) + " (position " +
                    std::to_string(spec.literal.position) + ") does not fit a " +
                    std::string(ColumnTypeName(type)) + " column");
}

}  // namespace

Result<ColumnDefault> MakeColumnDefault(const DefaultSpec& spec, const TypeSpec& column) {
  ColumnDefault out;
  out.kind = spec.kind;
  const ColumnType type = column.type;
  switch (spec.kind) {
    case DefaultSpec::Kind::kNow:
    case DefaultSpec::Kind::kToday:
      if (type != ColumnType::kDateTime) {
        return Misplaced(spec, type, spec.kind == DefaultSpec::Kind::kNow ? "Now()" : "Date()");
      }
      out.expression = spec.kind == DefaultSpec::Kind::kNow ? u"Now()" : u"Date()";
      return out;
    case DefaultSpec::Kind::kDate: {
      if (type != ColumnType::kDateTime) return Misplaced(spec, type, "#" + spec.literal.text + "#");
      // A copy, so that the rewritten text keeps the literal's position for error messages.
      Literal iso = spec.literal;
      iso.text = IsoDateText(Trim(spec.literal.text));
      ASSIGN_OR_RETURN(out.value, ConvertLiteral(iso, column));
      out.expression = DateExpression(&std::get<DateTimeValue>(out.value));
      return out;
    }
    case DefaultSpec::Kind::kLiteral:
      break;
  }
  if (spec.literal.kind == LiteralKind::kNull) {
    return Status(StatusCode::kInvalidArgument, "A default cannot be NULL");
  }
  // Refused before ConvertLiteral, which would accept a 0x literal for some of these columns.
  if (type == ColumnType::kOle || spec.literal.kind == LiteralKind::kBinary) {
    return Misplaced(spec, type, "value");
  }
  // Converting first means that an expression is built only for a literal the column accepts.
  ASSIGN_OR_RETURN(out.value, ConvertLiteral(spec.literal, column));
  switch (type) {
    case ColumnType::kText:
    case ColumnType::kMemo: {
      ASSIGN_OR_RETURN(std::u16string text, Utf8ToUtf16(spec.literal.text));
      std::u16string quoted = u"\"";
      // Inner quotes are doubled: it"s becomes "it""s".
      for (char16_t c : text) {
        quoted += c;
        if (c == u'"') quoted += c;
      }
      out.expression = quoted + u"\"";
      return out;
    }
    case ColumnType::kBoolean:
      out.expression = std::get<bool>(out.value) ? u"True" : u"False";
      return out;
    case ColumnType::kDateTime:
      // A text or a serial number alike: a date literal.
      out.kind = DefaultSpec::Kind::kDate;
      out.expression = DateExpression(&std::get<DateTimeValue>(out.value));
      return out;
    case ColumnType::kGuid: {
      // The GUID keeps its spelling from the clause; the converted value holds the bytes.
      ASSIGN_OR_RETURN(std::u16string text, Utf8ToUtf16(Trim(spec.literal.text)));
      out.expression = u"\"" + text + u"\"";
      return out;
    }
    default:
      out.expression = Ascii(Trim(spec.literal.text));  // a number: ConvertLiteral checked it
      return out;
  }
}

std::optional<ColumnDefault> ParseDefaultExpression(std::u16string_view expression, const TypeSpec& column) {
  std::string text;
  for (char16_t c : expression) {
    if (c > 0x7F) {
      // Only quoted texts carry characters beyond ASCII; take them through UTF-16 below.
      text.clear();
      break;
    }
    text.push_back(static_cast<char>(c));
  }
  DefaultSpec spec;
  std::u16string_view body = expression;
  while (!body.empty() && body.front() == u' ') body.remove_prefix(1);
  if (!body.empty() && body.front() == u'=') body.remove_prefix(1);
  while (!body.empty() && body.front() == u' ') body.remove_prefix(1);
  while (!body.empty() && body.back() == u' ') body.remove_suffix(1);
  // At least two characters, so that a single quote is not taken as both the opening and the
  // closing one.
  if (body.size() >= 2 && body.front() == u'"' && body.back() == u'"') {
    std::u16string inner;
    for (size_t i = 1; i + 1 < body.size(); ++i) {
      inner += body[i];
      if (body[i] == u'"') {
        // The bound keeps the closing quote from counting as the second of a pair. In "it""s" the
        // pair gives one quote; in "a"&"b" the quote after a is followed by & and the expression
        // is given up.
        if (i + 2 < body.size() && body[i + 1] == u'"') {
          ++i;
        } else {
          return std::nullopt;  // a lone quote: more than one text
        }
      }
    }
    spec.literal.kind = LiteralKind::kString;
    spec.literal.text.clear();
    AppendUtf16AsUtf8(inner, spec.literal.text);
  } else {
    // Empty here means that the expression was empty or held a character beyond ASCII outside a
    // quoted text.
    if (text.empty()) return std::nullopt;
    std::string_view plain = Trim(text);
    if (!plain.empty() && plain.front() == '=') plain = Trim(plain.substr(1));
    if (plain.size() >= 2 && plain.front() == '#' && plain.back() == '#') {
      spec.kind = DefaultSpec::Kind::kDate;
      spec.literal.kind = LiteralKind::kString;
      spec.literal.text = std::string(plain.substr(1, plain.size() - 2));
    } else if (EqualsIgnoringCase(plain, "NOW()")) {
      spec.kind = DefaultSpec::Kind::kNow;
    } else if (EqualsIgnoringCase(plain, "DATE()")) {
      spec.kind = DefaultSpec::Kind::kToday;
    } else if (EqualsIgnoringCase(plain, "TRUE") || EqualsIgnoringCase(plain, "YES")) {
      spec.literal = Literal{LiteralKind::kNumber, "-1", 0};
    } else if (EqualsIgnoringCase(plain, "FALSE") || EqualsIgnoringCase(plain, "NO")) {
      spec.literal = Literal{LiteralKind::kNumber, "0", 0};
    } else {
      spec.literal = Literal{LiteralKind::kNumber, std::string(plain), 0};
    }
  }
  // The expression is formed anew, so "=now()" comes back as Now(). A conversion error is dropped,
  // and the caller sees no default.
  auto made = MakeColumnDefault(spec, column);
  if (!made.ok()) return std::nullopt;
  return std::move(made).value();
}

}  // namespace rowvane::target::sql
