// The faithful mapping of source descriptions to table plans: types, names, required and
// defaults, descriptions, keys and relationships, with a note for everything that arrives less.
#include "convert/faithful_mapping.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "common/utf8.h"
#include "convert/plan_checks.h"
#include "convert/value_rules.h"

namespace rowvane::convert {
namespace {

using source::ReferentialAction;
using source::SourceColumn;
using source::SourceDefaultKind;
using source::SourceDescription;
using source::SourceForeignKey;
using source::SourceKey;
using source::SourceKeyColumn;

// Counted in characters, not bytes, by FaithfulName, so a name in a non-Latin script keeps as many
// characters as an ASCII one.
constexpr size_t kMaxNameCharacters = 64;
constexpr size_t kMaxPropertyCharacters = 255;  // a description or a default expression
// The longest declared length that still becomes a Text: VARCHAR(255) is a TEXT(255), VARCHAR(256)
// a Memo, which neither a relationship nor a change of type by reference can use.
constexpr uint64_t kMaxTextCharacters = 255;
constexpr uint64_t kMaxBinaryBytes = 255;
// The limit for keeping a DECIMAL exact. The note MapType writes spells the 28 out as text, so the
// two must change together.
constexpr unsigned int kMaxDecimalPrecision = 28;
// The top of a Long, used both for stored values and for the next number an AutoNumber would hand
// out.
constexpr uint64_t kMaxLong = 2147483647;

// Applies to indexes in PlanKeys and to foreign keys in PlanRelationships alike.
constexpr size_t kMaxIndexColumns = 10;
// The primary key gets this name whatever it is called in the source, and the change is not
// reported as a rename.
constexpr const char* kPrimaryKeyIndexName = "PrimaryKey";

size_t CharacterCount(std::string_view text) { return Utf8CharCount(text); }

// The first `count` characters of `text`, never splitting a UTF-8 sequence.
std::string FirstCharacters(std::string_view text, size_t count) {
  return std::string(Utf8FirstChars(text, count));
}

// `rounding` differs from kNone just for a DECIMAL that becomes a Double. PlanKeys reads it later
// to decide whether a key over the column may stay unique.
ValueRule Rule(ValueKind kind, RoundingCheck rounding = RoundingCheck::kNone) {
  ValueRule rule;
  rule.kind = kind;
  rule.rounding = rounding;
  return rule;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // Works byte by byte, so it is no Unicode case folding. The cast matters: tolower is undefined
  // for negative values, which bytes above 127 would be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Adds the backticks but escapes nothing, so a name that goes into a statement must already be
// free of backticks. FaithfulName sees to that by turning them into underscores.
std::string Quoted(std::string_view name) { return "`" + std::string(name) + "`"; }

// "`a`, `b`"
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += ", ";
    list += Quoted(names[i]);
  }
  return list;
}

// A text as an Access string literal, each quote doubled; `changed`, when given, tells whether
// U+0000 or invalid UTF-8, which no Access text holds, had to go.
std::string TextLiteral(std::string_view text, bool* changed = nullptr) {
  std::string literal;
  // Uses the formatter and text rule that text values have, so a default is written under the same
  // rules as a stored text.
  const ValueFate fate =
      FormatInsertValue(Rule(ValueKind::kText), text.data(), text.size(), &literal);
  if (changed != nullptr) *changed = fate == ValueFate::kReplaced;
  return literal;
}

bool IsIntegerType(std::string_view data_type) {
  return data_type == "tinyint" || data_type == "smallint" || data_type == "mediumint" ||
         data_type == "int" || data_type == "bigint";
}

bool IsGeometryType(std::string_view data_type) {
  return data_type == "geometry" || data_type == "point" || data_type == "linestring" ||
         data_type == "polygon" || data_type == "multipoint" || data_type == "multilinestring" ||
         data_type == "multipolygon" || data_type == "geometrycollection" ||
         data_type == "geomcollection";
}

// The kinds without a usable key: AdoptReferencedTypes leaves them alone and PlanRelationships
// drops a relationship whose own column has one.
bool IsLongKind(AccessKind kind) {
  return kind == AccessKind::kMemo || kind == AccessKind::kOleObject;
}

bool IsTextKind(AccessKind kind) { return kind == AccessKind::kText || kind == AccessKind::kMemo; }

// The type a column relating to `referenced` must have: the same, and Long for an AutoNumber.
AccessType RelatedType(const AccessType& referenced) {
  // The engine numbers an AutoNumber itself, while a referencing column has to store the numbers
  // it is given. A reference to a COUNTER(42, 1) therefore wants a plain LONG.
  if (referenced.kind != AccessKind::kCounter) return referenced;
  return AccessType{AccessKind::kLong};
}

// The name a person sees in notes. AccessTypeText gives the spelling for statements, which
// differs: Yes/No here is BIT there.
std::string KindName(const AccessType& type) {
  switch (type.kind) {
    case AccessKind::kByte:
      return "Byte";
    case AccessKind::kInteger:
      return "Integer";
    case AccessKind::kLong:
      return "Long Integer";
    case AccessKind::kSingle:
      return "Single";
    case AccessKind::kDouble:
      return "Double";
    case AccessKind::kCurrency:
      return "Currency";
    case AccessKind::kDecimal:
      return "Decimal";
    case AccessKind::kYesNo:
      return "Yes/No";
    case AccessKind::kDateTime:
      return "Date/Time";
    case AccessKind::kText:
      return "Text";
    case AccessKind::kMemo:
      return "Memo";
    case AccessKind::kBinary:
      return "Binary";
    case AccessKind::kOleObject:
      return "OLE Object";
    case AccessKind::kCounter:
      return "AutoNumber";
  }
  return "";
}

struct MappedType {
  AccessType type;
  ValueRule rule = Rule(ValueKind::kText);
  std::string note;  // a reduction to report, empty when the values arrive exactly
};

// A number as the server writes it, for comparing ranges (an integer of up to 20 digits is
// exact); nullopt for anything else.
std::optional<long double> NumberOf(const std::optional<std::string>& text) {
  // The check comes before strtold because strtold by itself also accepts leading blanks,
  // hexadecimal, "inf" and "nan", which must not pass as range limits.
  if (!text.has_value() || !IsPlainNumberText(*text)) return std::nullopt;
  char* end = nullptr;
  const long double value = std::strtold(text->c_str(), &end);
  // strtold stops quietly at the first character it cannot use, so a text read only in part is
  // turned down instead of being taken for a shorter number.
  if (end != text->c_str() + text->size()) return std::nullopt;
  return value;
}

// True when every stored value of the column lies within [low, high] as far as its range facts
// tell; false when the range is not known.
bool RangeWithin(const SourceColumn& column, long double low, long double high) {
  if (!column.facts.range.has_value()) return false;
  const source::ValueRange& range = *column.facts.range;
  // Measured, but with neither limit: there is no stored value that could lie outside, so any
  // bounds are met.
  if (!range.min.has_value() && !range.max.has_value()) return true;  // no value but NULL
  const std::optional<long double> min = NumberOf(range.min);
  const std::optional<long double> max = NumberOf(range.max);
  // A limit that is missing or unreadable counts as not fitting. For the Long bounds, a range of 1
  // to 3000000000 fails because its maximum is above 2147483647.
  return min.has_value() && max.has_value() && *min >= low && *max <= high;
}

constexpr long double kMinLong = -2147483648.0L;

// Why an AUTO_INCREMENT integer column cannot be an AutoNumber (a Long the engine numbers); empty
// when it can. Every stored value and the value the next row gets must fit a Long: the narrow
// signed types fit by their type, the others by the values the source holds.
std::string CounterMisfit(const SourceColumn& column, std::optional<uint64_t> next_value) {
  // An unknown next value counts as 1, so this branch is entered only when next_value is set and
  // the dereference below is valid. A next value of 2147483648 is refused even if all stored
  // values are small.
  if (next_value.value_or(1) > kMaxLong) {
    return "its next value " + std::to_string(*next_value) +
           " is beyond what an AutoNumber (a Long Integer) can count to";
  }
  const std::string& type = column.data_type;
  // Even an unsigned mediumint ends at 16777215, so these need no measuring. FaithfulQuestions
  // lists the same narrow types and asks for a range for the other AUTO_INCREMENT integers; change
  // both together.
  if (type == "tinyint" || type == "smallint" || type == "mediumint") return "";
  if (type == "int" && !column.is_unsigned) return "";
  if (RangeWithin(column, kMinLong, kMaxLong)) return "";
  // Not fitting and not being measured have the same effect, loss of the AutoNumber, but the
  // report tells them apart.
  return column.facts.range.has_value()
             ? "it holds values beyond what an AutoNumber (a Long Integer) can hold"
             : "its values could not be measured, and an AutoNumber (a Long Integer) may not "
               "hold them";
}

// Picks the first matching branch by data_type, which is compared in lower case. PlanColumns uses
// the result for the plan and FaithfulQuestions uses it to foresee the plan's types before
// anything is measured, so it must depend on nothing but the column and the table's next value.
MappedType MapType(const SourceColumn& column, std::optional<uint64_t> next_value) {
  const std::string& type = column.data_type;
  const auto exact = [](AccessKind kind) {
    return MappedType{AccessType{kind}, Rule(ValueKind::kNumber), ""};
  };
  const auto decimal = [](int precision, int scale) {
    return MappedType{AccessType{AccessKind::kDecimal, 0, precision, scale}, Rule(ValueKind::kNumber),
                      ""};
  };
  if (IsIntegerType(type)) {
    const std::string misfit = column.auto_increment ? CounterMisfit(column, next_value) : "";
    // An empty misfit is the permission to become an AutoNumber. The text is kept because it
    // becomes the second half of the note when permission is refused.
    if (column.auto_increment && misfit.empty()) {
      AccessType counter{AccessKind::kCounter};
      // The seed is the number the next row gets: a next value of 42 gives COUNTER(42, 1), while 0
      // or an unknown one gives 1. The cast cannot overflow, since CounterMisfit has refused
      // anything above the Long maximum.
      counter.seed = static_cast<int64_t>(std::max<uint64_t>(next_value.value_or(1), 1));
      return MappedType{counter, Rule(ValueKind::kNumber), ""};
    }
    MappedType mapped;
    if (type == "tinyint") {
      // A Byte runs from 0 to 255 and has no negative numbers, so a signed tinyint needs the wider
      // Integer.
      mapped = exact(column.is_unsigned ? AccessKind::kByte : AccessKind::kInteger);
    } else if (type == "smallint") {
      // An unsigned smallint reaches 65535, beyond the 32767 of an Integer.
      mapped = exact(column.is_unsigned ? AccessKind::kLong : AccessKind::kInteger);
    } else if (type == "mediumint") {
      mapped = exact(AccessKind::kLong);
    } else if (type == "int") {
      // An unsigned int reaches 4294967295, too much for a Long. Its ten digits fit a
      // DECIMAL(10,0).
      mapped = column.is_unsigned ? decimal(10, 0) : exact(AccessKind::kLong);
    } else {
      // An unsigned bigint reaches 18446744073709551615, which has 20 digits; the signed one needs
      // 19.
      mapped = decimal(20, 0);
    }
    // An AUTO_INCREMENT column gets here only with a misfit. An INT UNSIGNED whose values end at
    // 100 but whose next value is 3000000000 loses its numbering, yet becomes a LONG and not a
    // DECIMAL(10,0).
    if (column.auto_increment) {
      // Values that fit a Long keep the Long an AutoNumber would have been.
      if (mapped.type.kind == AccessKind::kDecimal && RangeWithin(column, kMinLong, kMaxLong)) {
        mapped = exact(AccessKind::kLong);
      }
      mapped.note = "AUTO_INCREMENT is not carried over: " + misfit;
    }
    return mapped;
  }
  if (type == "decimal" || type == "numeric") {
    // DECIMAL without digits means DECIMAL(10,0) in MySQL, hence the two fallbacks.
    const unsigned int precision = column.precision.value_or(10);
    if (precision <= kMaxDecimalPrecision) {
      return decimal(static_cast<int>(precision), static_cast<int>(column.scale.value_or(0)));
    }
    // DECIMAL(30,2) ends here. The rounding check travels with the value rule and also makes
    // PlanKeys turn a unique key over this column into a plain index.
    return MappedType{AccessType{AccessKind::kDouble}, Rule(ValueKind::kNumber, RoundingCheck::kBeyond15Digits),
                      "DECIMAL(" + std::to_string(precision) + "," +
                          std::to_string(column.scale.value_or(0)) +
                          ") has more digits than an Access Decimal (28): it becomes a Double, "
                          "and values of more than 15 digits are rounded"};
  }
  if (type == "float" || type == "double" || type == "real") {
    MappedType mapped = exact(type == "float" ? AccessKind::kSingle : AccessKind::kDouble);
    // An AUTO_INCREMENT on a floating-point column never reaches the counter branch above, so its
    // loss is reported here.
    if (column.auto_increment) {
      mapped.note = "AUTO_INCREMENT is not carried over: an AutoNumber counts in whole numbers";
    }
    return mapped;
  }
  if (type == "bit") {
    // A BIT without a length is a BIT(1), so an absent precision takes the Yes/No branch.
    if (column.precision.value_or(1) <= 1) {
      MappedType mapped{AccessType{AccessKind::kYesNo}, Rule(ValueKind::kBoolean), ""};
      // Reported from the declaration alone: a nullable column gets the note whether or not a NULL
      // is stored in it.
      if (column.nullable) {
        mapped.note = "a Yes/No field holds no NULL: NULL values arrive as No";
      }
      return mapped;
    }
    // BIT(64) reaches 18446744073709551615, so 20 digits hold any width. The separate value rule
    // marks a number that comes as bits rather than as digits.
    return MappedType{AccessType{AccessKind::kDecimal, 0, 20, 0}, Rule(ValueKind::kBitNumber), ""};
  }
  if (type == "year") return exact(AccessKind::kInteger);
  if (type == "date" || type == "datetime" || type == "timestamp") {
    return MappedType{AccessType{AccessKind::kDateTime}, Rule(ValueKind::kDateTime), ""};
  }
  // Shares the Date/Time type with dates but has its own value rule, which is how AccessDefault
  // later tells a time from a date.
  if (type == "time") return MappedType{AccessType{AccessKind::kDateTime}, Rule(ValueKind::kTime), ""};
  if (type == "char" || type == "varchar" || type == "enum" || type == "set") {
    // An unknown length is taken as 256, one more than a Text holds, so the column becomes a Memo
    // rather than a Text that may be too short.
    const uint64_t characters = column.max_chars.value_or(kMaxTextCharacters + 1);
    if (characters <= kMaxTextCharacters) {
      // A CHAR(0) has length 0 and is given TEXT(1), since the size is raised to at least 1.
      return MappedType{
          AccessType{AccessKind::kText, static_cast<int>(std::max<uint64_t>(characters, 1))},
          Rule(ValueKind::kText), ""};
    }
    return MappedType{AccessType{AccessKind::kMemo}, Rule(ValueKind::kText), ""};
  }
  if (type == "tinytext" || type == "text" || type == "mediumtext" || type == "longtext" ||
      type == "json") {
    return MappedType{AccessType{AccessKind::kMemo}, Rule(ValueKind::kText), ""};
  }
  if (type == "binary" || type == "varbinary") {
    // Same scheme as for text, counted in bytes: BINARY(16) stays a BINARY(16), while
    // VARBINARY(300) or an unknown length becomes an OLE Object.
    const uint64_t bytes = column.max_chars.value_or(kMaxBinaryBytes + 1);
    if (bytes <= kMaxBinaryBytes) {
      return MappedType{
          AccessType{AccessKind::kBinary, static_cast<int>(std::max<uint64_t>(bytes, 1))},
          Rule(ValueKind::kBytes), ""};
    }
    return MappedType{AccessType{AccessKind::kOleObject}, Rule(ValueKind::kBytes), ""};
  }
  if (type == "tinyblob" || type == "blob" || type == "mediumblob" || type == "longblob" ||
      IsGeometryType(type)) {
    return MappedType{AccessType{AccessKind::kOleObject}, Rule(ValueKind::kBytes), ""};
  }
  // MariaDB's address and UUID types travel as their text forms, short enough to stay keys.
  if (type == "uuid") return MappedType{AccessType{AccessKind::kText, 36}, Rule(ValueKind::kText), ""};
  // Eight groups of four hexadecimal digits and seven colons make 39 characters.
  if (type == "inet6") return MappedType{AccessType{AccessKind::kText, 39}, Rule(ValueKind::kText), ""};
  if (type == "inet4") return MappedType{AccessType{AccessKind::kText, 15}, Rule(ValueKind::kText), ""};
  // Anything newer: its text if it has a character set, else its bytes.
  if (column.charset.empty()) {
    return MappedType{AccessType{AccessKind::kOleObject}, Rule(ValueKind::kBytes),
                      "the type " + column.column_type +
                          " has no Access counterpart: its bytes arrive in an OLE Object"};
  }
  return MappedType{AccessType{AccessKind::kMemo}, Rule(ValueKind::kText),
                    "the type " + column.column_type +
                        " has no Access counterpart: its values "
                        "arrive as text in a Memo"};
}

// The Access function of a server expression that reads the clock, or empty.
std::string ClockFunction(std::string_view expression) {
  std::string word = Lower(expression);
  // Cuts off the parentheses with whatever precision they hold: "CURRENT_TIMESTAMP(6)" becomes
  // "current_timestamp" and "curdate()" becomes "curdate", so one word list serves both spellings.
  const size_t paren = word.find('(');
  if (paren != std::string::npos) {
    if (word.back() != ')') return "";
    word.resize(paren);
  }
  if (word == "current_timestamp" || word == "now" || word == "localtime" ||
      word == "localtimestamp") {
    return "Now()";
  }
  if (word == "current_date" || word == "curdate") return "Date()";
  return "";
}

// The Access default expression of a column, or empty with `*why` saying why it is left out;
// `*why` also says what of a kept default had to change, and stays empty when nothing did.
std::string AccessDefault(const SourceColumn& column, const MappedType& mapped, std::string* why) {
  // These leave `*why` empty on purpose. An AutoNumber supplies its own values, and PlanColumns
  // reports a generated column with a note of its own.
  if (column.default_kind == SourceDefaultKind::kNone || mapped.type.kind == AccessKind::kCounter ||
      column.generated) {
    return "";
  }
  const std::string& text = column.default_text;
  std::string expression;
  if (column.default_kind == SourceDefaultKind::kExpression) {
    const std::string function = ClockFunction(text);
    // A clock function is kept for Date/Time columns alone. A VARCHAR with DEFAULT
    // CURRENT_TIMESTAMP loses its default, with a note.
    if (!function.empty() && mapped.type.kind == AccessKind::kDateTime) {
      expression = function;
    } else {
      *why = "its default " + text + " is an expression Access cannot evaluate; left out";
      return "";
    }
  } else {
    // Chooses by value rule and not by Access type, because Date/Time stands for both dates and
    // times. A case that cannot hold the default leaves `expression` empty, and the check after
    // the switch reports it.
    switch (mapped.rule.kind) {
      case ValueKind::kNumber:
      case ValueKind::kBitNumber:
        // The text goes into the statement without quotes, so nothing but a plain number may pass.
        if (IsPlainNumberText(text)) expression = text;
        break;
      case ValueKind::kBoolean:
        expression = text == "0" ? "False" : "True";
        break;
      case ValueKind::kDateTime:
        if (IsHoldableDate(text)) expression = TextLiteral(text);
        break;
      case ValueKind::kTime:
        if (IsHoldableTime(text)) expression = TextLiteral(text);
        break;
      case ValueKind::kText: {
        bool changed = false;
        expression = TextLiteral(text, &changed);
        // The default is still used here, so a filled `*why` does not mean that it was dropped.
        if (changed) {
          *why = "its default holds U+0000 or bytes that are no UTF-8, which no Access text "
                 "holds: they are removed";
        }
        break;
      }
      case ValueKind::kBytes:
        // No default is written for a binary column. The expression stays empty and the default is
        // reported as left out.
        break;
    }
    if (expression.empty()) {
      *why = "its default '" + text + "' cannot be held by a " + KindName(mapped.type) +
             " field; left out";
      return "";
    }
  }
  // Counts the finished expression, including its quotes and each doubled quote. A text of 254
  // characters makes at least 256 and is left out, and this reason then replaces an earlier one
  // about removed characters.
  if (CharacterCount(expression) > kMaxPropertyCharacters) {
    *why = "its default is longer than the 255 characters Access keeps; left out";
    return "";
  }
  return expression;
}

// Cuts a comment to what an Access description holds, noting a cut.
std::string Description(std::string_view comment, std::string_view subject,
                        std::vector<PlanNote>* notes) {
  // Exactly 255 characters pass unchanged; from 256 on the text is cut and noted. Table and column
  // comments both come through here, told apart by `subject`.
  if (CharacterCount(comment) <= kMaxPropertyCharacters) return std::string(comment);
  notes->push_back(PlanNote{NoteKind::kReduced, std::string(subject),
                            "its comment is cut to the 255 characters of an Access description"});
  return FirstCharacters(comment, kMaxPropertyCharacters);
}

// Access names for a list of source names: names that need no change are kept first, the rest
// made unique after them. `used` holds names already taken and receives the new ones.
// A name the rules changed, for the report.
void NoteRenamed(TablePlan* plan, const std::string& source, const std::string& access,
                 std::string_view what) {
  // Compares exactly, so a change of one character is reported and an unchanged name adds no note.
  if (access == source) return;
  plan->notes.push_back(PlanNote{NoteKind::kRenamed, source,
                                 Quoted(source) + ": the " + std::string(what) + " is named " +
                                     Quoted(access)});
}

// Makes one plan per source column, in the source's order. MapFaithfulTables compares the plans of
// two rounds by position and relies on that. The types set here are the columns' own;
// AdoptReferencedTypes may replace them afterwards.
void PlanColumns(const SourceDescription& description, TablePlan* plan) {
  for (const SourceColumn& source : description.columns) {
    const MappedType mapped = MapType(source, description.auto_increment);
    ColumnPlan column;
    column.source_name = source.name;
    column.access_name = FaithfulName(source.name);
    column.type = mapped.type;
    column.value_rule = mapped.rule;
    column.read = ReadFor(source);
    // Only sized types get a capacity from their declaration; the other kinds keep the value a new
    // ColumnPlan starts with.
    if (mapped.type.kind == AccessKind::kText || mapped.type.kind == AccessKind::kBinary) {
      column.capacity = mapped.type.size;
    }
    column.autonumber = mapped.type.kind == AccessKind::kCounter;
    // An AutoNumber is filled by the engine, so it is not marked required even though its source
    // column is NOT NULL.
    column.required = !source.nullable && !column.autonumber;
    // The source tells an empty string from NULL. Allowing zero length keeps that difference in
    // Text and Memo fields.
    column.allow_zero_length = IsTextKind(mapped.type.kind);
    column.description = Description(source.comment, source.name, &plan->notes);
    NoteRenamed(plan, source.name, column.access_name, "column");
    if (!mapped.note.empty()) {
      plan->notes.push_back(PlanNote{NoteKind::kReduced, source.name, mapped.note});
    }
    std::string why;
    column.default_expression = AccessDefault(source, mapped, &why);
    // Written whenever there is a reason, also when the default was kept in a changed form.
    if (!why.empty()) plan->notes.push_back(PlanNote{NoteKind::kReduced, source.name, why});
    if (source.on_update_current_timestamp) {
      plan->notes.push_back(PlanNote{NoteKind::kReduced, source.name,
                                     "ON UPDATE CURRENT_TIMESTAMP has no Access counterpart; "
                                     "left out"});
    }
    if (source.generated) {
      plan->notes.push_back(PlanNote{NoteKind::kReduced, source.name,
                                     "a generated column: its values are copied, its expression "
                                     "is not"});
    }
    if (source.invisible) {
      plan->notes.push_back(
          PlanNote{NoteKind::kReduced, source.name, "an invisible column becomes an ordinary one"});
    }
    plan->columns.push_back(std::move(column));
  }
}

// The referenced table's plan, this plan for a reference to itself, or null when unknown.
const TablePlan* ReferencedPlan(const SourceDescription& description, const SourceForeignKey& key,
                                const TablePlan& self, const ConversionTables& tables) {
  // Compares the table name alone, so callers must have ruled out other databases first. For a
  // self-reference it returns the plan still being built, which already shows types adopted in
  // this round; other tables are seen as `tables` last recorded them.
  if (key.referenced_table == description.table) return &self;
  auto found = tables.plans.find(key.referenced_table);
  return found == tables.plans.end() ? nullptr : &found->second;
}

// The values a column of this type holds, for the numbers; nullopt for the other types.
std::optional<std::pair<long double, long double>> NumberBounds(const AccessType& type) {
  switch (type.kind) {
    case AccessKind::kByte:
      return std::make_pair(0.0L, 255.0L);
    case AccessKind::kInteger:
      return std::make_pair(-32768.0L, 32767.0L);
    case AccessKind::kLong:
    case AccessKind::kCounter:
      return std::make_pair(kMinLong, static_cast<long double>(kMaxLong));
    case AccessKind::kDecimal: {
      // The whole numbers that fit before the decimal point: DECIMAL(10,0) gives -9999999999 to
      // 9999999999. DECIMAL(5,2) gives -999 to 999, a little less than the 999.99 it can hold, so
      // the bounds err on the narrow side.
      long double bound = 1;
      for (int i = 0; i < type.precision - type.scale; ++i) bound *= 10;
      return std::make_pair(-bound + 1, bound - 1);
    }
    default:
      return std::nullopt;
  }
}

// Whether every value `column` can hold by its declaration fits Text or Binary type `type`: a
// text of n characters takes at most n UTF-16 code units, or 2n where characters beyond U+FFFF
// can come.
bool DeclarationFits(const SourceColumn& column, const AccessType& type) {
  // Without a declared length nothing is proved, and the caller has to go by measured values.
  if (!column.max_chars.has_value()) return false;
  if (type.kind == AccessKind::kText) {
    // A VARCHAR(100) counts as 200 units when its character set reaches beyond U+FFFF and as 100
    // otherwise. In the first case it fits a TEXT(200) but not a TEXT(150).
    const uint64_t units = *column.max_chars * (HasCharactersBeyondBmp(column.charset) ? 2 : 1);
    return units <= static_cast<uint64_t>(type.size);
  }
  return type.kind == AccessKind::kBinary && *column.max_chars <= static_cast<uint64_t>(type.size);
}

// Why the stored values or the default of `column` do not all fit `type`, judged by what the
// source told of them (a range or a length) or by the declaration; empty when they fit. Values
// that were not measured do not fit: a type is never taken on the assumption that they do.
std::string TypeMisfit(const SourceColumn& column, const AccessType& type) {
  const source::ValueFacts& facts = column.facts;
  const bool literal = column.default_kind == SourceDefaultKind::kLiteral;
  if (const auto bounds = NumberBounds(type)) {
    // For numbers the declaration is not consulted, just the measured range. That is why
    // FaithfulQuestions asks for the range of every foreign-key column that holds numbers.
    if (!RangeWithin(column, bounds->first, bounds->second)) {
      return facts.range.has_value() ? "its values reach beyond it" : kValuesUnmeasured;
    }
    // The default goes into the CREATE TABLE statement under the new type, so it must fit even if
    // every stored value does. A default of -1 does not fit a Byte; one that is no plain number
    // does not fit either.
    if (literal) {
      const std::optional<long double> value = NumberOf(column.default_text);
      if (!value || *value < bounds->first || *value > bounds->second) {
        return "its default " + column.default_text + " does not fit it";
      }
    }
    return "";
  }
  const bool declared_fit = DeclarationFits(column, type);
  if (type.kind == AccessKind::kText) {
    const bool default_fits =
        !literal || Utf16Length(column.default_text) <= static_cast<size_t>(type.size);
    // The order decides more than the wording. AdoptReferencedTypes may take a type provisionally
    // on kValuesUnmeasured, so a default known to be too long must give its own reason instead.
    // With a TEXT(10), a default of 12 units and no measured length, the answer is the default.
    if (declared_fit || (!facts.longest_utf16.has_value() && !default_fits)) {
      // Its values fit, or its default alone settles it.
    } else if (!facts.longest_utf16.has_value()) {
      return kValuesUnmeasured;
    } else if (*facts.longest_utf16 > static_cast<uint64_t>(type.size)) {
      return LongestTextMisfit(*facts.longest_utf16);
    }
    if (!default_fits) return "its default '" + column.default_text + "' is longer";
    return "";
  }
  // The default is not looked at here, because AccessDefault never writes one for a binary column.
  if (type.kind == AccessKind::kBinary && !declared_fit) {
    if (!facts.longest_bytes.has_value()) return kValuesUnmeasured;
    if (*facts.longest_bytes > static_cast<uint64_t>(type.size)) {
      return "its longest value takes " + std::to_string(*facts.longest_bytes) + " bytes";
    }
  }
  return "";
}

const SourceColumn* FindSourceColumn(const SourceDescription& description,
                                     std::string_view name) {
  // Two passes let an exact match win over an earlier column that differs in case alone. The
  // result points into description.columns, which FaithfulQuestions needs to work out the column's
  // position.
  for (const SourceColumn& column : description.columns) {
    if (column.name == name) return &column;
  }
  for (const SourceColumn& column : description.columns) {
    if (Lower(column.name) == Lower(name)) return &column;
  }
  return nullptr;
}

// Gives every foreign-key column the type of the column it refers to, when its own values and
// default fit that type; a column whose do not keeps its own type, noted, and its relationship
// is then left out for the types that differ. A reference within the table may follow another,
// so this repeats until nothing changes (at most once per column).
void AdoptReferencedTypes(const SourceDescription& description, const ConversionTables& tables,
                          TablePlan* plan) {
  for (size_t round = 0; round <= plan->columns.size(); ++round) {
    bool changed = false;
    for (const SourceForeignKey& key : description.foreign_keys) {
      // A table of the same name in another database must not lend its types; PlanRelationships
      // drops such a key.
      if (key.referenced_schema != description.schema) continue;
      const TablePlan* referenced = ReferencedPlan(description, key, *plan, tables);
      // Happens in the first round of MapFaithfulTables, when no other table has a plan yet. The
      // column keeps its own type until a later round.
      if (referenced == nullptr) continue;
      for (size_t i = 0; i < key.columns.size() && i < key.referenced_columns.size(); ++i) {
        ColumnPlan* column = FindColumn(*plan, key.columns[i]);
        const ColumnPlan* target = FindColumn(*referenced, key.referenced_columns[i]);
        const SourceColumn* source = FindSourceColumn(description, key.columns[i]);
        // An AutoNumber keeps its type even if it is a foreign key too, since another type would
        // end its numbering.
        if (column == nullptr || target == nullptr || source == nullptr || column->autonumber) {
          continue;
        }
        if (IsLongKind(column->type.kind) || IsLongKind(target->type.kind)) continue;
        const AccessType wanted = RelatedType(target->type);
        // Also what ends the rounds: a column that has taken its type is passed over the next
        // time, without a note.
        if (column->type == wanted) continue;
        std::string misfit = TypeMisfit(*source, wanted);
        // A Text whose values alone can tell takes the type now; the copy measures them and
        // gives back its own type should one not fit. Not where another type follows from
        // this one: a column referred to, or one referring to a column that refers on.
        if (misfit == kValuesUnmeasured && wanted.kind == AccessKind::kText &&
            column->type.kind == AccessKind::kText &&
            !tables.referred.contains({description.table, column->source_name}) &&
            !tables.referring.contains({key.referenced_table, target->source_name})) {
          // The capacity stays as it was here, unlike below. A VARCHAR(50) referring to a
          // VARCHAR(20), not measured, gets type TEXT(20), own_type TEXT(50) and capacity 50.
          column->own_type = column->type;
          column->refers_to = key.referenced_columns[i];
          column->type = wanted;
          changed = true;
          continue;
        }
        if (!misfit.empty()) {
          const std::string text =
              KeepsOwnTypeNote(column->type, key.referenced_columns[i], wanted, misfit);
          // The rounds come past the same column again and would repeat the note. Comparing the
          // text as well keeps a second foreign key with another reason visible.
          const bool noted = std::any_of(plan->notes.begin(), plan->notes.end(), [&](const PlanNote& n) {
            return n.subject == source->name && n.text == text;
          });
          if (!noted) plan->notes.push_back(PlanNote{NoteKind::kReduced, source->name, text});
          continue;
        }
        column->type = wanted;
        if (wanted.kind == AccessKind::kText || wanted.kind == AccessKind::kBinary) {
          // The capacity can shrink but not grow. A TEXT(50) taking TEXT(20) gets 20; one taking
          // TEXT(80) stays at 50, because its own values are no longer than before.
          column->capacity = std::min<int64_t>(column->capacity, wanted.size);
        }
        changed = true;
      }
    }
    if (!changed) break;
  }
}

void PlanKeys(const SourceDescription& description, TablePlan* plan) {
  // One note stands for the whole table. With no keys in the plan, relationships that refer to
  // this table are later left out too, for want of a unique key.
  if (!description.keys_listed) {
    plan->notes.push_back(PlanNote{NoteKind::kKeyLeftOut, "all keys",
                                   "the server did not list the table's keys"});
    return;
  }
  for (const SourceKey& key : description.keys) {
    const std::string subject = key.name;
    const auto leave_out = [&](const std::string& why) {
      plan->notes.push_back(PlanNote{NoteKind::kKeyLeftOut, subject, why});
    };
    if (key.index_type == "FULLTEXT" || key.index_type == "SPATIAL") {
      leave_out("it is a " + key.index_type + " index, which Access does not have");
      continue;
    }
    if (key.columns.size() > kMaxIndexColumns) {
      leave_out("it has " + std::to_string(key.columns.size()) +
                " columns; an Access index holds at most " + std::to_string(kMaxIndexColumns));
      continue;
    }
    KeyPlanEntry entry;
    entry.source_name = key.name;
    entry.kind = key.primary ? KeyKind::kPrimary : key.unique ? KeyKind::kUnique : KeyKind::kPlain;
    // Two separate outcomes are collected: `left_out` drops the key altogether, while `demoted`
    // costs a primary or unique key its uniqueness and leaves a plain index.
    std::string left_out;
    std::string demoted;
    for (const SourceKeyColumn& part : key.columns) {
      // An indexed expression has no column name and is sorted out before the lookup result is
      // used.
      const ColumnPlan* column = part.column.empty() ? nullptr : FindColumn(*plan, part.column);
      if (part.column.empty()) {
        left_out = "it indexes an expression, not a column";
      } else if (column == nullptr) {
        left_out = "its column " + Quoted(part.column) + " is not in the table";
      } else if (part.sub_part.has_value()) {
        left_out = "it indexes only the first " + std::to_string(*part.sub_part) +
                   " characters of column " + Quoted(part.column);
      }
      // The entry may be half filled at this point, which does no harm because it is discarded
      // after the loop. Past this line `column` is known not to be null.
      if (!left_out.empty()) break;
      const SourceColumn* source = nullptr;
      for (const SourceColumn& candidate : description.columns) {
        if (candidate.name == column->source_name) source = &candidate;
      }
      // Two decimals that differ in a late digit can become the same Double, and a unique index
      // would then refuse the second row.
      if (demoted.empty() && column->value_rule.rounding != RoundingCheck::kNone) {
        demoted = "its column " + Quoted(part.column) +
                  " becomes a Double, which may round distinct values together";
      } else if (demoted.empty() && source != nullptr && !source->collation.empty() &&
                 IsTextKind(column->type.kind) && !source->collation.ends_with("_ci")) {
        // Under a collation such as utf8mb4_bin, "abc" and "ABC" are two keys in the source but
        // equal in the destination, so uniqueness has to go.
        demoted = "its column " + Quoted(part.column) + " compares case-sensitively (collation " +
                  source->collation + "), the destination compares without case";
      }
      entry.source_columns.push_back(column->source_name);
      entry.access_columns.push_back(column->access_name);
    }
    if (!left_out.empty()) {
      leave_out(left_out);
      continue;
    }
    // A plain index has no uniqueness to lose, so it stays as it is without a note. For a demoted
    // key the loss reaches further: HasUniqueKeyOn no longer finds it, which can cost
    // relationships that refer to this table.
    if (entry.kind != KeyKind::kPlain && !demoted.empty()) {
      entry.kind = KeyKind::kPlain;
      plan->notes.push_back(
          PlanNote{NoteKind::kDemoted, subject, "it becomes a plain index: " + demoted});
    }
    entry.access_name = key.primary ? kPrimaryKeyIndexName : FaithfulName(key.name);
    if (!key.primary) NoteRenamed(plan, key.name, entry.access_name, "index");
    // Tests the kind after a demotion, while the name above goes by the source. A demoted primary
    // key is thus still named PrimaryKey but is appended like any other index; a real one goes to
    // the front.
    if (entry.kind == KeyKind::kPrimary) {
      plan->keys.insert(plan->keys.begin(), std::move(entry));
    } else {
      plan->keys.push_back(std::move(entry));
    }
  }
}

std::string IndexStatement(const TablePlan& plan, const KeyPlanEntry& key) {
  return "CREATE INDEX " + Quoted(key.access_name) + " ON " + Quoted(plan.access_name) + " (" +
         NameList(key.access_columns) + ");";
}

// The rules of a relationship as Access DDL writes them (" ON UPDATE CASCADE ON DELETE SET
// NULL"); `why` receives, one sentence each, the rules the file cannot keep. A relationship
// without such a rule refuses the change instead, which keeps the references whole.
std::string ActionsText(const SourceForeignKey& key, std::string* why) {
  std::string actions;
  const auto not_kept = [why](const std::string& sentence) {
    *why += (why->empty() ? "" : "; ") + sentence;
  };
  // Other actions add neither text nor note, because refusing the change is what a relationship
  // without a rule does anyway. ON UPDATE SET NULL with ON DELETE CASCADE gives " ON DELETE
  // CASCADE" and one sentence in `why`.
  const auto add = [&](std::string_view event, ReferentialAction action) {
    const std::string rule = "ON " + std::string(event);
    if (action == ReferentialAction::kCascade) {
      actions += " " + rule + " CASCADE";
    } else if (action == ReferentialAction::kSetNull && event == "DELETE") {
      actions += " " + rule + " SET NULL";
    } else if (action == ReferentialAction::kSetNull) {
      not_kept(rule + " SET NULL is not kept: an Access file has no rule that sets the "
                      "referencing columns to NULL when the referenced key changes, so the "
                      "relationship refuses such a change instead");
    } else if (action == ReferentialAction::kSetDefault) {
      not_kept(rule + " SET DEFAULT has no Access counterpart: the relationship refuses the "
                      "change instead");
    }
  };
  add("UPDATE", key.on_update);
  add("DELETE", key.on_delete);
  return actions;
}

// Expects the columns and keys of `plan` to be complete: it checks the final types, looks in the
// plan's own keys for a self-reference, and marks the index a relationship replaces.
void PlanRelationships(const SourceDescription& description, const ConversionTables& tables,
                       TablePlan* plan) {
  for (const SourceForeignKey& key : description.foreign_keys) {
    const auto leave_out = [&](const std::string& why) {
      plan->notes.push_back(PlanNote{NoteKind::kRelationLeftOut, key.name, why});
    };
    const bool self =
        key.referenced_schema == description.schema && key.referenced_table == description.table;
    // Tested before any lookup by name, since the lookups know tables without their database.
    if (key.referenced_schema != description.schema) {
      leave_out("it refers to table " + Quoted(key.referenced_table) + " of database " +
                Quoted(key.referenced_schema) + ", which is not converted");
      continue;
    }
    auto access_table = tables.access_names.find(key.referenced_table);
    // A self-reference needs no entry in the list of names, because the plan carries its own. Past
    // this check access_table is valid whenever `self` is false.
    if (!self && access_table == tables.access_names.end()) {
      leave_out("it refers to table " + Quoted(key.referenced_table) + ", which is not converted");
      continue;
    }
    // Lists of different length are dropped here as well, so index i below is valid in both.
    if (key.columns.size() > kMaxIndexColumns ||
        key.columns.size() != key.referenced_columns.size()) {
      leave_out("it has " + std::to_string(key.columns.size()) +
                " columns; an Access relationship holds at most " +
                std::to_string(kMaxIndexColumns));
      continue;
    }
    RelationshipPlan relation;
    relation.source_name = key.name;
    relation.referenced_source_table = key.referenced_table;
    relation.referenced_access_table = self ? plan->access_name : access_table->second;
    const TablePlan* referenced = ReferencedPlan(description, key, *plan, tables);
    std::string why;
    for (size_t i = 0; i < key.columns.size() && why.empty(); ++i) {
      const ColumnPlan* column = FindColumn(*plan, key.columns[i]);
      if (column == nullptr) {
        why = "its column " + Quoted(key.columns[i]) + " is not in the table";
        break;
      }
      if (IsLongKind(column->type.kind)) {
        why = "its column " + Quoted(key.columns[i]) + " becomes a " + KindName(column->type) +
              ", which a relationship cannot use";
        break;
      }
      relation.source_columns.push_back(column->source_name);
      relation.access_columns.push_back(column->access_name);
      relation.referenced_source_columns.push_back(key.referenced_columns[i]);
      // Without a plan for the referenced table, the name comes from the same function PlanColumns
      // uses, and the type and unique-key checks are put off. MapFaithfulTables plans again once
      // all tables have plans.
      if (referenced == nullptr) {
        relation.referenced_access_columns.push_back(FaithfulName(key.referenced_columns[i]));
        continue;
      }
      const ColumnPlan* target = FindColumn(*referenced, key.referenced_columns[i]);
      if (target == nullptr) {
        why = "the column " + Quoted(key.referenced_columns[i]) + " it refers to is not in " +
              Quoted(key.referenced_table);
      } else if (!RelatableTypes(column->type, target->type)) {
        why = "its column " + Quoted(key.columns[i]) + " (" + KindName(column->type) +
              ") cannot take the type of " + Quoted(key.referenced_columns[i]) + " (" +
              KindName(target->type) + ")";
      } else {
        relation.referenced_access_columns.push_back(target->access_name);
      }
    }
    // Runs after the loop because the referenced columns have to be covered together: a unique key
    // on one of two columns is not enough.
    if (why.empty() && referenced != nullptr &&
        !HasUniqueKeyOn(*referenced, relation.referenced_access_columns)) {
      why =
          "the columns it refers to have no primary key or unique index in the destination, "
          "and Access relates only to those";
    }
    if (!why.empty()) {
      leave_out(why);
      continue;
    }
    std::string reduced;
    relation.actions = ActionsText(key, &reduced);
    // A rule that cannot be kept costs a note and not the relationship itself.
    if (!reduced.empty()) plan->notes.push_back(PlanNote{NoteKind::kReduced, key.name, reduced});
    // The server indexes a foreign key's columns, usually under the foreign key's own name;
    // the relationship brings that index itself.
    for (KeyPlanEntry& index : plan->keys) {
      // Needs the same columns in the same order. Unique keys are left alone, since the
      // relationship's index would not enforce them, and an index already claimed by another
      // relationship is not claimed twice.
      if (index.kind != KeyKind::kPlain || index.served_by_relationship ||
          index.access_columns != relation.access_columns) {
        continue;
      }
      index.served_by_relationship = true;
      // One index per relationship: a second plain index over the same columns is still created by
      // itself.
      break;
    }
    relation.access_name = FaithfulName(key.name);
    NoteRenamed(plan, key.name, relation.access_name, "relationship");
    plan->relationships.push_back(std::move(relation));
  }
}

// Fills tables->referring and tables->referred from the foreign keys of `descriptions`.
void NoteForeignKeyColumns(const std::vector<SourceDescription>& descriptions,
                           ConversionTables* tables) {
  for (const SourceDescription& description : descriptions) {
    for (const SourceForeignKey& key : description.foreign_keys) {
      for (const std::string& column : key.columns) {
        // Recorded before the database is compared, so a column referring to another database
        // counts as referring too. `referred` takes only columns referred to from within the same
        // database.
        tables->referring.insert({description.table, column});
      }
      if (key.referenced_schema != description.schema) continue;
      for (const std::string& column : key.referenced_columns) {
        tables->referred.insert({key.referenced_table, column});
      }
    }
  }
}

}  // namespace

std::string KeepsOwnTypeNote(const AccessType& own, std::string_view referenced_column,
                             const AccessType& wanted, std::string_view why) {
  // Reads, for example: it keeps its own type (TEXT(50)), not that of `code` it refers to
  // (TEXT(20)): its longest value takes 31 UTF-16 code units.
  return "it keeps its own type (" + AccessTypeText(own) + "), not that of " +
         Quoted(referenced_column) + " it refers to (" + AccessTypeText(wanted) +
         "): " + std::string(why);
}

std::string LongestTextMisfit(uint64_t units) {
  return "its longest value takes " + std::to_string(units) + " UTF-16 code units";
}

// The spelling used in CREATE TABLE and in the notes about kept types. Only Decimal, Text, Binary
// and Counter carry numbers; a size set on another kind would not appear.
std::string AccessTypeText(const AccessType& type) {
  switch (type.kind) {
    case AccessKind::kByte:
      return "BYTE";
    case AccessKind::kInteger:
      return "SHORT";
    case AccessKind::kLong:
      return "LONG";
    case AccessKind::kSingle:
      return "SINGLE";
    case AccessKind::kDouble:
      return "DOUBLE";
    case AccessKind::kCurrency:
      return "CURRENCY";
    case AccessKind::kDecimal:
      return "DECIMAL(" + std::to_string(type.precision) + "," + std::to_string(type.scale) + ")";
    case AccessKind::kYesNo:
      return "BIT";
    case AccessKind::kDateTime:
      return "DATETIME";
    case AccessKind::kText:
      return "TEXT(" + std::to_string(type.size) + ")";
    case AccessKind::kMemo:
      return "MEMO";
    case AccessKind::kBinary:
      return "BINARY(" + std::to_string(type.size) + ")";
    case AccessKind::kOleObject:
      return "OLEOBJECT";
    case AccessKind::kCounter:
      // The seed is the first number handed out and the 1 is the step.
      return "COUNTER(" + std::to_string(type.seed) + ", 1)";
  }
  return "";
}

std::string FaithfulName(std::string_view source_name) {
  // Blanks are stripped first and the length is cut last, so stripped characters do not use up the
  // limit. " a.b[1]" becomes "a_b_1_".
  std::string name = WithoutLeadingBlanksOrControls(source_name);
  for (char& c : name) {
    // Replacing single bytes is sound in UTF-8, where an ASCII byte never occurs inside a longer
    // sequence.
    if (c == '.' || c == '!' || c == '`' || c == '[' || c == ']') c = '_';
  }
  // Reached by a name made up of nothing but blanks or control characters.
  if (name.empty()) return "_";
  return FirstCharacters(name, kMaxNameCharacters);
}

// The order of the steps is fixed: types are adopted once the columns exist, keys look at the
// resulting types, and relationships need both. The statements are not written here;
// WriteFaithfulStatements does that from the finished plan.
TablePlan PlanFaithfulTable(const SourceDescription& description, const ConversionTables& tables) {
  TablePlan plan;
  plan.source_name = description.table;
  auto named = tables.access_names.find(description.table);
  // Prefers the name recorded for the whole conversion, so that the table is created under the
  // name that relationships from other tables use.
  plan.access_name =
      named != tables.access_names.end() ? named->second : FaithfulName(description.table);
  plan.row_estimate = description.row_estimate;
  if (plan.access_name != description.table) {
    plan.notes.push_back(PlanNote{NoteKind::kTableRenamed, description.table,
                                  "created as " + Quoted(plan.access_name)});
  }
  plan.description = Description(description.comment, description.table, &plan.notes);
  PlanColumns(description, &plan);
  AdoptReferencedTypes(description, tables, &plan);
  PlanKeys(description, &plan);
  PlanRelationships(description, tables, &plan);
  return plan;
}

// Plans all tables again and again, each round against the plans of the round before, until no
// column type changes. The result does not depend on the order of the tables, and circular
// references need no special order either.
std::vector<TablePlan> MapFaithfulTables(const std::vector<SourceDescription>& descriptions) {
  ConversionTables tables;
  for (const SourceDescription& description : descriptions) {
    // All names are recorded before the first plan, so a table can refer to one that comes later
    // in the list.
    tables.access_names[description.table] = FaithfulName(description.table);
  }
  // Must come before the first round, since AdoptReferencedTypes reads these sets to decide
  // whether a type may be taken provisionally.
  NoteForeignKeyColumns(descriptions, &tables);
  std::vector<TablePlan> plans;
  // Each round lets foreign-key types follow one more step along a chain of references; a chain
  // is never longer than the number of tables.
  for (size_t round = 0; round <= descriptions.size(); ++round) {
    std::vector<TablePlan> next;
    for (const SourceDescription& description : descriptions) {
      next.push_back(PlanFaithfulTable(description, tables));
    }
    // Round 0 has nothing to compare with. If c refers to b and b to a, round 1 gives b the type
    // of a, round 2 passes it on to c, and round 3 finds no change and ends the loop.
    bool stable = round > 0;
    for (size_t i = 0; stable && i < next.size(); ++i) {
      for (size_t c = 0; stable && c < next[i].columns.size(); ++c) {
        stable = next[i].columns[c].type == plans[i].columns[c].type;
      }
    }
    plans = std::move(next);
    // Replaced only after the whole round, so that every table in a round saw the same earlier
    // plans.
    tables.plans.clear();
    for (const TablePlan& plan : plans) tables.plans[plan.source_name] = plan;
    if (stable) break;
  }
  // References that run in a circle of differing types may not have settled: a relationship
  // whose column types still differ from the referenced ones could not be created.
  for (TablePlan& plan : plans) {
    std::vector<RelationshipPlan> kept;
    for (RelationshipPlan& relation : plan.relationships) {
      // The entry is there: a relationship is planned just for the table itself or for one in
      // access_names, and each of those has a plan.
      const TablePlan& referenced = tables.plans.at(relation.referenced_source_table);
      bool relatable = true;
      for (size_t i = 0; i < relation.source_columns.size(); ++i) {
        const ColumnPlan* column = FindColumn(plan, relation.source_columns[i]);
        const ColumnPlan* target = FindColumn(referenced, relation.referenced_source_columns[i]);
        // Checks the final types once more, because PlanRelationships compared with the previous
        // round's plans of the other tables.
        relatable = relatable && column != nullptr && target != nullptr &&
                    RelatableTypes(column->type, target->type);
      }
      if (!relatable) {
        plan.notes.push_back(PlanNote{NoteKind::kRelationLeftOut, relation.source_name,
                                      "its columns and the columns it refers to could not be "
                                      "given the same types"});
        continue;
      }
      kept.push_back(std::move(relation));
    }
    plan.relationships = std::move(kept);
  }
  return plans;
}

// Lists what must be measured in one table before it is planned. It mirrors the conditions of
// CounterMisfit and AdoptReferencedTypes: a question missing here leaves the value unmeasured
// there, which costs an AutoNumber or a relationship.
std::vector<source::ColumnQuestion> FaithfulQuestions(
    const std::vector<SourceDescription>& descriptions, size_t table) {
  const SourceDescription& description = descriptions.at(table);
  std::vector<source::ColumnQuestion> questions;
  const auto ask = [&](const SourceColumn& column, source::ValueQuestion question) {
    // Works out the position from the address, so `column` must be a reference into
    // description.columns and not a copy.
    const size_t index = static_cast<size_t>(&column - description.columns.data());
    // A column can be part of several foreign keys, or be AUTO_INCREMENT as well; each question
    // about it is asked once.
    for (const source::ColumnQuestion& asked : questions) {
      if (asked.column == index && asked.question == question) return;
    }
    questions.push_back(source::ColumnQuestion{index, question});
  };
  ConversionTables keys;  // only its foreign-key columns, as AdoptReferencedTypes sees them
  NoteForeignKeyColumns(descriptions, &keys);
  // Whether a length must be measured for `column` to take the type of `referenced_name` in the
  // referenced table: not when the types are the same or the declaration shows the values fit,
  // nor for a Text the copy measures (see AdoptReferencedTypes). A referenced column that refers
  // on itself may take yet another type, as may a column referred to: their lengths are asked.
  const auto length_matters = [&](const SourceColumn& column, const SourceForeignKey& key,
                                  const std::string& referenced_name) {
    if (key.referenced_schema != description.schema) return false;
    const SourceDescription* referenced = nullptr;
    for (const SourceDescription& candidate : descriptions) {
      if (candidate.schema == key.referenced_schema && candidate.table == key.referenced_table) {
        referenced = &candidate;
      }
    }
    if (referenced == nullptr) return false;  // no relationship is made
    const SourceColumn* target = FindSourceColumn(*referenced, referenced_name);
    if (target == nullptr) return false;
    // The target's final type is not known yet, so the length is asked without comparing types.
    if (keys.referring.contains({referenced->table, target->name})) return true;
    const AccessType wanted = RelatedType(MapType(*target, referenced->auto_increment).type);
    const AccessType own = MapType(column, description.auto_increment).type;
    if (own == wanted || DeclarationFits(column, wanted)) return false;
    // Two Texts need no question unless this column is itself referred to, for then
    // AdoptReferencedTypes will not take the type provisionally. Binary columns and pairs of
    // different kinds always need the length.
    return own.kind != AccessKind::kText || wanted.kind != AccessKind::kText ||
           keys.referred.contains({description.table, column.name});
  };
  for (const SourceForeignKey& key : description.foreign_keys) {
    for (size_t i = 0; i < key.columns.size(); ++i) {
      const SourceColumn* column = FindSourceColumn(description, key.columns[i]);
      if (column == nullptr) continue;
      const MappedType mapped = MapType(*column, description.auto_increment);
      // True when no length has to be measured. A column without a counterpart in the referenced
      // list gives false and is asked about.
      const bool long_enough = i < key.referenced_columns.size() &&
                               !length_matters(*column, key, key.referenced_columns[i]);
      if (mapped.type.kind == AccessKind::kText) {
        if (!long_enough) ask(*column, source::ValueQuestion::kLongestUtf16);
      } else if (mapped.type.kind == AccessKind::kBinary) {
        if (!long_enough) ask(*column, source::ValueQuestion::kLongestBytes);
      } else if (mapped.rule.kind == ValueKind::kNumber) {
        // Asked without looking at the referenced type, since TypeMisfit accepts nothing but a
        // measured range for numbers.
        ask(*column, source::ValueQuestion::kRange);
      }
    }
  }
  for (const SourceColumn& column : description.columns) {
    // The types CounterMisfit accepts unmeasured. An AUTO_INCREMENT that is INT UNSIGNED or BIGINT
    // is asked for its range, as its type alone allows more than a Long.
    const bool narrow = column.data_type == "tinyint" || column.data_type == "smallint" ||
                        column.data_type == "mediumint" ||
                        (column.data_type == "int" && !column.is_unsigned);
    if (column.auto_increment && IsIntegerType(column.data_type) && !narrow) {
      ask(column, source::ValueQuestion::kRange);
    }
  }
  return questions;
}

// Turns a finished plan into statements. Call it again after a change of types or keys: it
// overwrites or clears whatever an earlier call wrote, so nothing piles up.
void WriteFaithfulStatements(TablePlan* plan) {
  // Builds both forms of the statement. With keys it reads, for example, CREATE TABLE `t` (`id`
  // COUNTER(42, 1), `name` TEXT(20) NOT NULL, CONSTRAINT `PrimaryKey` PRIMARY KEY (`id`)); the
  // keyless form ends after the columns.
  const auto create = [plan](bool with_keys) {
    std::string statement = "CREATE TABLE " + Quoted(plan->access_name) + " (";
    for (size_t i = 0; i < plan->columns.size(); ++i) {
      const ColumnPlan& column = plan->columns[i];
      if (i > 0) statement += ", ";
      statement += Quoted(column.access_name) + " " + column.type_text;
      if (column.required) statement += " NOT NULL";
      if (!column.default_expression.empty()) statement += " DEFAULT " + column.default_expression;
    }
    for (const KeyPlanEntry& key : plan->keys) {
      // Plain indexes are never part of CREATE TABLE; they get statements of their own below.
      if (key.kind == KeyKind::kPlain || !with_keys) continue;
      statement += ", CONSTRAINT " + Quoted(key.access_name) +
                   (key.kind == KeyKind::kPrimary ? " PRIMARY KEY (" : " UNIQUE (") +
                   NameList(key.access_columns) + ")";
    }
    return statement + ");";
  };
  // Has to run before `create`, which reads type_text.
  for (ColumnPlan& column : plan->columns) column.type_text = AccessTypeText(column.type);
  plan->create_statement = create(true);
  plan->keyless_create_statement = create(false);
  plan->after_rows_statements.clear();
  for (const KeyPlanEntry& key : plan->keys) {
    // An index that a relationship brings along is skipped here, or the table would carry the same
    // index twice.
    if (key.kind == KeyKind::kPlain && !key.served_by_relationship) {
      plan->after_rows_statements.push_back(IndexStatement(*plan, key));
    }
  }
  for (RelationshipPlan& relation : plan->relationships) {
    // The actions follow the closing parenthesis directly because ActionsText starts each rule
    // with a space.
    relation.statement = "ALTER TABLE " + Quoted(plan->access_name) + " ADD CONSTRAINT " +
                         Quoted(relation.access_name) + " FOREIGN KEY (" +
                         NameList(relation.access_columns) + ") REFERENCES " +
                         Quoted(relation.referenced_access_table) + " (" +
                         NameList(relation.referenced_access_columns) + ")" + relation.actions +
                         ";";
    // Holds the statement for the index skipped above in favour of this relationship, so the index
    // can still be created by itself. It stays empty when the relationship replaces none.
    relation.replaced_index_statement.clear();
    for (const KeyPlanEntry& key : plan->keys) {
      if (key.served_by_relationship && key.access_columns == relation.access_columns) {
        relation.replaced_index_statement = IndexStatement(*plan, key);
        break;
      }
    }
  }
}

}  // namespace rowvane::convert
