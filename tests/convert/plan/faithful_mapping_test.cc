// The faithful mapping on hand-made descriptions: each source type's Access type and value rule,
// AutoNumber, names, defaults, keys and relationships, and the statement texts they give.
#include "convert/faithful_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/classic_mapping.h"
#include "convert/schema_mapping.h"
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

// The value rules the faithful mapping gives, by the kind of value.
namespace rules {
// Plain number rule: the rounding member keeps its default. The tests compare whole ValueRule
// objects, so a column that wrongly asked for a rounding check would fail against this constant
// even though its kind matches.
constexpr ValueRule kNumber{.kind = ValueKind::kNumber};
// For decimals too precise for an exact Access type. DECIMAL(29,2) becomes a Double, which holds
// about 15 significant digits, so the rule also asks for a check of values with more digits than
// that.
constexpr ValueRule kRoundedNumber{.kind = ValueKind::kNumber,
                                   .rounding = RoundingCheck::kBeyond15Digits};
constexpr ValueRule kBoolean{.kind = ValueKind::kBoolean};
constexpr ValueRule kBitNumber{.kind = ValueKind::kBitNumber};
constexpr ValueRule kDateTime{.kind = ValueKind::kDateTime};
constexpr ValueRule kTime{.kind = ValueKind::kTime};
constexpr ValueRule kText{.kind = ValueKind::kText};
constexpr ValueRule kBytes{.kind = ValueKind::kBytes};
}  // namespace rules

// The plans of one conversion, as the faithful schema completes them.
std::vector<TablePlan> PlanFaithfulTables(const std::vector<SourceDescription>& descriptions) {
  // Runs the whole planning step instead of asking the mapping about single columns, so names, key
  // choices and types taken over through foreign keys are settled in the plans returned. Plans
  // come back in the order of the descriptions, and the tests index them that way.
  return PlanTables(MappingFor(SchemaMode::kFaithful), descriptions);
}

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A column as the server would describe it; `column_type` is only there for messages.
SourceColumn Column(std::string name, std::string data_type, bool is_unsigned = false) {
  // Everything not set here keeps SourceColumn's own default. The helpers below each change one
  // aspect and hand the column on, so a test states just what matters to it.
  SourceColumn column;
  column.name = std::move(name);
  column.data_type = std::move(data_type);
  // Reads the member, not the parameter, because `data_type` was moved from on the line before.
  column.column_type = column.data_type + (is_unsigned ? " unsigned" : "");
  column.is_unsigned = is_unsigned;
  return column;
}

// One length serves text and binary types alike: varchar(255) and varbinary(255) both pass 255.
// For enum and set the caller passes the length of the longest text the column can give.
SourceColumn Sized(std::string name, std::string data_type, uint64_t max_chars) {
  SourceColumn column = Column(std::move(name), std::move(data_type));
  column.max_chars = max_chars;
  return column;
}

// For bit columns the precision is the width in bits, so bit(64) is Numeric("c", "bit", 64) with
// the scale left at 0.
SourceColumn Numeric(std::string name, std::string data_type, unsigned int precision,
                     unsigned int scale = 0) {
  SourceColumn column = Column(std::move(name), std::move(data_type));
  column.precision = precision;
  column.scale = scale;
  return column;
}

// Like the wrappers after it, takes the column by value and returns it, so calls nest:
// Charset(Sized("c", "varchar", 4), "utf8mb4").
SourceColumn Charset(SourceColumn column, std::string charset) {
  column.charset = std::move(charset);
  return column;
}

SourceColumn Required(SourceColumn column) {
  column.nullable = false;
  return column;
}

// Clears nullable as well, since the server makes every AUTO_INCREMENT column NOT NULL. That is
// why columns which do not become an AutoNumber are still expected to be written with NOT NULL.
SourceColumn AutoIncrement(SourceColumn column) {
  column.auto_increment = true;
  column.nullable = false;
  return column;
}

// What the source told of the column's stored values.
SourceColumn Ranged(SourceColumn column, std::string min, std::string max) {
  // The bounds are decimal texts, such as "-5000000000". A column that never passes through here
  // has no measured range, and the mapping must then judge it by its declared type alone.
  column.facts.range = source::ValueRange{std::move(min), std::move(max)};
  return column;
}
// The length is in UTF-16 code units, not characters: a character beyond U+FFFF counts as two, so
// four of them give 8.
SourceColumn Longest(SourceColumn column, uint64_t units) {
  column.facts.longest_utf16 = units;
  return column;
}

// The kind decides how the text is read: as a literal, "uuid()" would be six characters of data,
// while as an expression it is a call that Access has to be able to evaluate.
SourceColumn WithDefault(SourceColumn column, SourceDefaultKind kind, std::string text) {
  column.default_kind = kind;
  column.default_text = std::move(text);
  return column;
}

// A key named PRIMARY is the primary key whatever `unique` says, and a primary key is made unique
// too, so the flags cannot contradict each other. Name and columns are moved or copied in before
// the flags are derived from key.name.
SourceKey Key(std::string name, bool unique, std::vector<std::string> columns) {
  SourceKey key;
  key.name = std::move(name);
  key.primary = key.name == "PRIMARY";
  key.unique = unique || key.primary;
  key.index_type = "BTREE";
  // The empty second member means no prefix length: the whole column is indexed. Tests of prefix
  // keys set sub_part afterwards.
  for (std::string& column : columns) key.columns.push_back(SourceKeyColumn{column, {}});
  return key;
}

SourceForeignKey Foreign(std::string name, std::vector<std::string> columns, std::string table,
                         std::vector<std::string> referenced,
                         ReferentialAction on_update = ReferentialAction::kRestrict,
                         ReferentialAction on_delete = ReferentialAction::kRestrict) {
  // The initialisers are positional and must follow the member order of SourceForeignKey. The
  // referenced schema is the same "shop" that Table() gives its tables, which lets references
  // resolve within one conversion; a test of another database overwrites it.
  return SourceForeignKey{std::move(name),       std::move(columns), "shop",   std::move(table),
                          std::move(referenced), on_update,          on_delete};
}

// Builds the description of one table. Arguments come in the order columns, keys, foreign keys, so
// a table with foreign keys but no keys passes an empty list in between.
SourceDescription Table(std::string name, std::vector<SourceColumn> columns,
                        std::vector<SourceKey> keys = {},
                        std::vector<SourceForeignKey> foreign_keys = {}) {
  SourceDescription description;
  description.schema = "shop";
  description.table = std::move(name);
  description.columns = std::move(columns);
  for (size_t i = 0; i < description.columns.size(); ++i) {
    // Ordinals count from 1, as the server reports them, while the plans and the questions index
    // columns from 0.
    description.columns[i].ordinal = static_cast<unsigned int>(i + 1);
  }
  description.keys = std::move(keys);
  description.foreign_keys = std::move(foreign_keys);
  return description;
}

TablePlan PlanAlone(const SourceDescription& description) {
  // Planned with no other table present, so a foreign key to another table would be left out here.
  // The plan is returned by value because the vector it comes from ends with this statement.
  return PlanFaithfulTables({description}).front();
}

// Gives the notes of one kind as "subject: text", in the order the plan recorded them. Tests
// compare with ElementsAre, so that order is part of what they check. A note of another kind does
// not disturb them.
std::vector<std::string> NoteTexts(const TablePlan& plan, NoteKind kind) {
  std::vector<std::string> texts;
  for (const PlanNote& note : plan.notes) {
    if (note.kind == kind) texts.push_back(note.subject + ": " + note.text);
  }
  return texts;
}

// One source column with the Access type and value rule expected of it when it is planned alone in
// a table without keys, where nothing but the column itself can influence the choice.
struct TypeCase {
  SourceColumn column;
  std::string type_text;
  ValueRule rule;
  bool reduced;  // a note tells the user the values arrive in a lesser form
};

TEST(FaithfulPlanTest, EachSourceTypeGetsItsAccessTypeAndValueRule) {
  // Each integer gets the smallest type that holds its full range. Signed tinyint needs SHORT
  // because BYTE has no negative values; unsigned smallint reaches 65535, past SHORT's 32767, so
  // it needs LONG; unsigned int reaches 4294967295, past LONG, so it takes ten decimal digits;
  // unsigned bigint reaches 18446744073709551615, which has twenty. The paired rows sit on either
  // side of a limit: 28 and 29 digits for Decimal, 255 and 256 for TEXT and BINARY.
  const TypeCase cases[] = {
      {Column("c", "tinyint", true), "BYTE", rules::kNumber, false},
      {Column("c", "tinyint"), "SHORT", rules::kNumber, false},
      {Column("c", "smallint"), "SHORT", rules::kNumber, false},
      {Column("c", "year"), "SHORT", rules::kNumber, false},
      {Column("c", "smallint", true), "LONG", rules::kNumber, false},
      {Column("c", "mediumint"), "LONG", rules::kNumber, false},
      {Column("c", "mediumint", true), "LONG", rules::kNumber, false},
      {Column("c", "int"), "LONG", rules::kNumber, false},
      {Column("c", "int", true), "DECIMAL(10,0)", rules::kNumber, false},
      {Column("c", "bigint"), "DECIMAL(20,0)", rules::kNumber, false},
      {Column("c", "bigint", true), "DECIMAL(20,0)", rules::kNumber, false},
      {Numeric("c", "decimal", 28, 4), "DECIMAL(28,4)", rules::kNumber, false},
      {Numeric("c", "decimal", 5, 0), "DECIMAL(5,0)", rules::kNumber, false},
      {Numeric("c", "decimal", 29, 2), "DOUBLE", rules::kRoundedNumber, true},
      {Column("c", "float"), "SINGLE", rules::kNumber, false},
      {Column("c", "double"), "DOUBLE", rules::kNumber, false},
      {Required(Numeric("c", "bit", 1)), "BIT", rules::kBoolean, false},
      {Numeric("c", "bit", 1), "BIT", rules::kBoolean, true},  // NULL arrives as No
      {Numeric("c", "bit", 64), "DECIMAL(20,0)", rules::kBitNumber, false},
      {Column("c", "date"), "DATETIME", rules::kDateTime, false},
      {Column("c", "datetime"), "DATETIME", rules::kDateTime, false},
      {Column("c", "timestamp"), "DATETIME", rules::kDateTime, false},
      {Column("c", "time"), "DATETIME", rules::kTime, false},
      {Sized("c", "char", 1), "TEXT(1)", rules::kText, false},
      {Sized("c", "varchar", 255), "TEXT(255)", rules::kText, false},
      {Sized("c", "varchar", 256), "MEMO", rules::kText, false},
      {Sized("c", "enum", 7), "TEXT(7)", rules::kText, false},     // longest member
      {Sized("c", "set", 255), "TEXT(255)", rules::kText, false},  // members joined
      {Sized("c", "set", 300), "MEMO", rules::kText, false},
      {Sized("c", "tinytext", 255), "MEMO", rules::kText, false},
      {Sized("c", "longtext", 4294967295), "MEMO", rules::kText, false},
      {Sized("c", "json", 4294967295), "MEMO", rules::kText, false},
      {Sized("c", "binary", 16), "BINARY(16)", rules::kBytes, false},
      {Sized("c", "varbinary", 255), "BINARY(255)", rules::kBytes, false},
      {Sized("c", "varbinary", 256), "OLEOBJECT", rules::kBytes, false},
      {Sized("c", "blob", 65535), "OLEOBJECT", rules::kBytes, false},
      {Column("c", "point"), "OLEOBJECT", rules::kBytes, false},
      {Column("c", "geometry"), "OLEOBJECT", rules::kBytes, false},
      {Column("c", "uuid"), "TEXT(36)", rules::kText, false},
      {Column("c", "inet6"), "TEXT(39)", rules::kText, false},
      {Column("c", "vector"), "OLEOBJECT", rules::kBytes, true},
      {Charset(Column("c", "newtext"), "utf8mb4"), "MEMO", rules::kText, true},
  };
  for (const TypeCase& test : cases) {
    // Every case names its column `c`, so the declared type is what tells a failing case from the
    // others.
    SCOPED_TRACE(test.column.column_type);
    const TablePlan plan = PlanAlone(Table("t", {test.column}));
    ASSERT_EQ(plan.columns.size(), 1u);
    EXPECT_EQ(plan.columns[0].type_text, test.type_text);
    EXPECT_EQ(plan.columns[0].value_rule, test.rule);
    // Compares two booleans, so a missing note and an unexpected one both fail. The nullable bit
    // column shows why it matters: it gets the same type and rule as the required one, and the
    // note alone tells them apart.
    EXPECT_EQ(NoteTexts(plan, NoteKind::kReduced).empty(), !test.reduced);
    // An empty string is a value of its own in the source, distinct from NULL, so text columns
    // must accept it. The flag follows the value rule, not the type: TEXT and MEMO both have it,
    // OLEOBJECT does not.
    EXPECT_EQ(plan.columns[0].allow_zero_length, test.rule.kind == ValueKind::kText);
    // Matches from the opening parenthesis but leaves the end open, because NOT NULL may follow
    // the type.
    EXPECT_THAT(plan.create_statement, HasSubstr("(`c` " + test.type_text));
  }
}

// next_value is the table's next AUTO_INCREMENT value, or nullopt when the source reported none,
// in which case the counter is expected to start at 1.
struct CounterCase {
  SourceColumn column;
  std::optional<uint64_t> next_value;
  std::string type_text;
};

TEST(FaithfulPlanTest, AutoIncrementBecomesAutoNumberOnlyWhenEveryValueFitsALong) {
  // An Access Long ends at 2147483647. An AutoNumber needs both the stored values and the next
  // value within that limit, so a next value of exactly 2147483647 still gives a counter and
  // 2147483648 does not. A signed int needs no measured range because its type already fits; a
  // bigint or an unsigned int does, which is why the unmeasured bigint stays Decimal although its
  // next value is just 42.
  const CounterCase cases[] = {
      {AutoIncrement(Column("id", "int")), 1001, "COUNTER(1001, 1)"},
      {AutoIncrement(Column("id", "tinyint", true)), 7, "COUNTER(7, 1)"},
      {AutoIncrement(Column("id", "int")), std::nullopt, "COUNTER(1, 1)"},
      {Ranged(AutoIncrement(Column("id", "int", true)), "1", "2147483646"), 2147483647,
       "COUNTER(2147483647, 1)"},
      {Ranged(AutoIncrement(Column("id", "bigint")), "1", "41"), 42, "COUNTER(42, 1)"},
      // The next value passes a Long: the values, which fit, keep a Long; AUTO_INCREMENT reported.
      {AutoIncrement(Column("id", "int")), 2147483648, "LONG"},
      {Ranged(AutoIncrement(Column("id", "bigint")), "1", "100"), 5000000000, "LONG"},
      // Values beyond a Long, or not measured: exact Decimal.
      {Ranged(AutoIncrement(Column("id", "int", true)), "1", "2147483648"), 2147483649,
       "DECIMAL(10,0)"},
      {Ranged(AutoIncrement(Column("id", "bigint")), "-5000000000", "7"), 8, "DECIMAL(20,0)"},
      {AutoIncrement(Column("id", "bigint", true)), 42, "DECIMAL(20,0)"},
      // A floating-point AUTO_INCREMENT counts in no whole numbers Access keeps.
      {AutoIncrement(Column("id", "double")), 3, "DOUBLE"},
  };
  for (const CounterCase& test : cases) {
    SCOPED_TRACE(test.type_text + " " + std::to_string(test.next_value.value_or(0)));
    SourceDescription description = Table("t", {test.column});
    // The next value belongs to the table, not to the column, so it is set on the description
    // after the column is in place.
    description.auto_increment = test.next_value;
    const TablePlan plan = PlanAlone(description);
    const ColumnPlan& column = plan.columns[0];
    // The expected type text alone decides which half of the expectations applies, so a new case
    // needs no extra flag.
    const bool counter = test.type_text.starts_with("COUNTER");
    // Renders the type from the plan's `type` member, where the previous test read the stored
    // `type_text`; the statement below has to agree with it as well.
    EXPECT_EQ(AccessTypeText(column.type), test.type_text);
    EXPECT_EQ(column.autonumber, counter);
    // An AutoNumber is filled by the engine: neither NOT NULL nor a default is written for it.
    EXPECT_EQ(column.required, !counter);
    // Compares the complete statement, so a stray DEFAULT or constraint fails too. For the first
    // case it is CREATE TABLE `t` (`id` COUNTER(1001, 1)); and for a column kept as a Long it ends
    // in LONG NOT NULL.
    EXPECT_EQ(plan.create_statement,
              "CREATE TABLE `t` (`id` " + test.type_text + (counter ? "" : " NOT NULL") + ");");
    // Losing the automatic numbering has to be told to the user; a column that keeps it must not
    // be reported as reduced.
    if (counter) {
      EXPECT_THAT(NoteTexts(plan, NoteKind::kReduced), IsEmpty());
    } else {
      EXPECT_THAT(NoteTexts(plan, NoteKind::kReduced),
                  ElementsAre(HasSubstr("AUTO_INCREMENT is not carried")));
    }
  }
  // The range of an AUTO_INCREMENT column is asked for where its type does not tell.
  SourceDescription wide = Table("t", {AutoIncrement(Column("id", "bigint")),
                                       AutoIncrement(Column("n", "int"))});
  // The second argument is the index of the table asked about. Just column 0 is asked: a bigint
  // may or may not fit a Long, while every int does, so a question about `n` would cost a query
  // and change nothing.
  EXPECT_THAT(FaithfulQuestions({wide}, 0),
              ElementsAre(::testing::Field(&source::ColumnQuestion::column, 0u)));
}

// Texts of characters beyond U+FFFF are measured by the copy, not asked of the source first,
// keyed, related or neither, unless rows could pass what a row holds once every such column
// grows (the copy could not move a column out of rows already written).
TEST(FaithfulPlanTest, TextsBeyondTheBasicPlaneAreMeasuredInTheCopyWhereItCanChangeThem) {
  // With utf8mb4 a varchar(n) can hold n characters beyond U+FFFF, which take 2n UTF-16 code
  // units. varchar(20) may therefore need 40 units although it is declared for 20.
  const auto emoji = [](std::string name, uint64_t chars) {
    return Charset(Sized(std::move(name), "varchar", chars), "utf8mb4");
  };
  // One column for each situation: in a unique key, free, in a plain key, referring to another
  // table, and referred to. `latin` is the counterexample, since latin1 has no characters beyond
  // U+FFFF and its length in characters is its length in code units.
  const SourceDescription texts =
      Table("texts",
            {Column("id", "int"), emoji("small", 20), emoji("free", 200), emoji("keyed", 200),
             emoji("referring", 200), Charset(Sized("latin", "varchar", 200), "latin1"),
             emoji("referred", 200)},
            {Key("PRIMARY", true, {"id"}), Key("kk", false, {"keyed"}),
             Key("small_key", true, {"small"}), Key("kr", true, {"referred"})},
            {Foreign("fk", {"referring"}, "other", {"code"})});
  // Refers to `referred`, which has the unique key `kr`, so that column is also the target of a
  // relationship when the tables are planned together.
  const SourceDescription child = Table("child", {emoji("c", 200)}, {Key("kc", false, {"c"})},
                                        {Foreign("fc", {"c"}, "texts", {"referred"})});
  std::vector<SourceColumn> wide_columns = {Column("id", "int")};
  // Nine unkeyed columns of the same length as `free`, which alone is not asked about. The sum
  // over the row makes the difference here, not a property of one column.
  for (int i = 0; i < 9; ++i) wide_columns.push_back(emoji("w" + std::to_string(i), 200));
  const SourceDescription wide = Table("wide", wide_columns);
  const SchemaMapping& mapping = MappingFor(SchemaMode::kFaithful);
  // Questions come back one list per table in the order given, so index 0 is `texts` and index 1
  // is `wide`.
  const auto questions = PlanningQuestions(mapping, {texts, wide, child});
  std::vector<size_t> asked;
  for (const source::ColumnQuestion& question : questions[0]) {
    // Other kinds of question may be asked of `texts` without harm; this part checks the length
    // questions alone.
    if (question.question == source::ValueQuestion::kLongestUtf16) asked.push_back(question.column);
  }
  EXPECT_THAT(asked, IsEmpty());
  // Nine columns of up to 255 characters would pass a row: every one is asked.
  EXPECT_EQ(questions[1].size(), 9u);
  // Planned without answers to any question, which is how columns end up marked to be measured in
  // the copy.
  const std::vector<TablePlan> plans = PlanTables(mapping, {texts, wide, child});
  std::vector<bool> grows;
  for (const ColumnPlan& column : plans[0].columns) grows.push_back(column.grows_in_copy);
  // In column order: the int and the latin1 text cannot grow, and all five utf8mb4 texts can, the
  // short one in a unique key included.
  EXPECT_THAT(grows, ElementsAre(false, true, true, true, true, false, true));
}

TEST(FaithfulPlanTest, NamesKeepCaseAndLoseOnlyWhatAccessForbids) {
  // The full stop, exclamation mark, backtick and square brackets each become one underscore, as
  // does each leading space, so the name keeps its length. A trailing space stays. The tab, a
  // control character, is replaced, but 0x7F is not. Seventy characters are cut to 64.
  const struct {
    std::string source;
    std::string access;
  } cases[] = {
      {"Order Lines", "Order Lines"},
      {"Größe", "Größe"},
      {"a.b!c`d[e]f", "a_b_c_d_e_f"},
      {"  lead", "__lead"},
      {"trail ", "trail "},
      {"tab\there\x7f", "tab_here\x7f"},
      {std::string(70, 'x'), std::string(64, 'x')},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.source);
    EXPECT_EQ(FaithfulName(test.source), test.access);
  }
  // Cutting counts characters and never splits one.
  std::string accented;
  // Each of these letters is two bytes in UTF-8. The 70 make 140 bytes and the expected 64 make
  // 128; a cut counted in bytes would leave 32 letters.
  for (int i = 0; i < 70; ++i) accented += "é";
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += "é";
  EXPECT_EQ(FaithfulName(accented), expected);

  // Collisions, compared as Access compares names, get _2, _3; a suffix keeps the name within
  // 64 characters.
  const std::vector<TablePlan> plans =
      PlanFaithfulTables({Table("Name", {Column("c", "int")}), Table("NAME", {Column("c", "int")}),
                          Table("name", {Column("c", "int")}),
                          Table(std::string(64, 'y'), {Column("c", "int")}),
                          Table(std::string(64, 'Y'), {Column("c", "int")})});
  std::vector<std::string> names;
  for (const TablePlan& plan : plans) names.push_back(plan.access_name);
  // The first table keeps its name and the later ones are numbered from 2, each with its own
  // spelling: NAME gives NAME_2, and name gives name_3 because _2 is already taken when case is
  // ignored. For the 64-character name two characters are dropped first, so 62 plus "_2" is again
  // 64.
  EXPECT_THAT(names, ElementsAre("Name", "NAME_2", "name_3", std::string(64, 'y'),
                                 std::string(62, 'Y') + "_2"));
}

TEST(FaithfulPlanTest, NameCollisionsLeaveUnchangedNamesAloneAndAreReported) {
  // "a.b" comes first but gives way to the column that already is "a_b".
  const TablePlan plan =
      PlanAlone(Table("t", {Column("a.b", "int"), Column("a_b", "int"), Column("a!b", "int")}));
  // All three columns want `a_b`. The one that needs no change keeps it, and the other two are
  // numbered in column order, 2 then 3.
  EXPECT_EQ(plan.columns[0].access_name, "a_b_2");
  EXPECT_EQ(plan.columns[1].access_name, "a_b");
  EXPECT_EQ(plan.columns[2].access_name, "a_b_3");
  // The notes show two passes: first every name changed for forbidden characters, then every name
  // that collided. A column can therefore have two notes, and the second gives the name it finally
  // carries.
  EXPECT_THAT(NoteTexts(plan, NoteKind::kRenamed),
              ElementsAre("a.b: `a.b`: the column is named `a_b`",
                          "a!b: `a!b`: the column is named `a_b`",
                          "a.b: `a.b` as `a_b_2`: the name `a_b` is taken by column `a_b`",
                          "a!b: `a!b` as `a_b_3`: the name `a_b` is taken by column `a_b`"));
  // The statement must use the final names in the source's column order. The intermediate name
  // `a_b` for the first column would give a duplicate column.
  EXPECT_EQ(plan.create_statement, "CREATE TABLE `t` (`a_b_2` LONG, `a_b` LONG, `a_b_3` LONG);");

  // Table names may differ only in case in the source; Access would take them for one.
  const std::vector<TablePlan> plans = PlanFaithfulTables(
      {Table("x.y", {Column("c", "int")}), Table("Orders", {Column("c", "int")}),
       Table("orders", {Column("c", "int")}), Table("x_y", {Column("c", "int")})});
  std::vector<std::string> names;
  for (const TablePlan& table : plans) names.push_back(table.access_name);
  // Both rules at once: `x_y` comes last yet keeps its name because it is unchanged, while
  // `Orders` and `orders` are both unchanged, so the earlier one wins.
  EXPECT_THAT(names, ElementsAre("x_y_2", "Orders", "orders_2", "x_y"));
}

// `noted` is separate from the expression because a default can be both written and reported, as
// when a character had to be removed from it.
struct DefaultCase {
  SourceColumn column;
  std::string expression;  // empty: no DEFAULT written
  bool noted;              // a note says the default was left out or changed
};

TEST(FaithfulPlanTest, LiteralDefaultsBecomeAccessExpressionsAndTheRestIsReported) {
  using K = SourceDefaultKind;
  // Quotes inside a literal are doubled, so O'Brien is written 'O''Brien'. Numbers keep their
  // text, 1.50 not becoming 1.5. Dates must exist in the calendar: 29 February is accepted for
  // 2020 and not for 2021. A time must lie within one day, which rules out 25:00:00. The one-bit
  // columns are Required because a nullable one gets a note of its own, which would upset the
  // count of notes below. The string with U+0000 is built with an explicit length, as the
  // constructor would otherwise stop at that character.
  const DefaultCase cases[] = {
      {WithDefault(Sized("c", "varchar", 20), K::kLiteral, "O'Brien"), "'O''Brien'", false},
      {WithDefault(Sized("c", "varchar", 20), K::kLiteral, ""), "''", false},
      {WithDefault(Sized("c", "enum", 5), K::kLiteral, "small"), "'small'", false},
      {WithDefault(Column("c", "int"), K::kLiteral, "-5"), "-5", false},
      {WithDefault(Numeric("c", "decimal", 8, 2), K::kLiteral, "1.50"), "1.50", false},
      {Required(WithDefault(Numeric("c", "bit", 1), K::kLiteral, "1")), "True", false},
      {Required(WithDefault(Numeric("c", "bit", 1), K::kLiteral, "0")), "False", false},
      {WithDefault(Numeric("c", "bit", 8), K::kLiteral, "165"), "165", false},
      {WithDefault(Column("c", "timestamp"), K::kExpression, "current_timestamp()"), "Now()",
       false},
      {WithDefault(Column("c", "datetime"), K::kExpression, "CURRENT_TIMESTAMP"), "Now()", false},
      {WithDefault(Column("c", "datetime"), K::kExpression, "current_timestamp(6)"), "Now()",
       false},
      {WithDefault(Column("c", "date"), K::kExpression, "curdate()"), "Date()", false},
      {WithDefault(Column("c", "datetime"), K::kLiteral, "2020-02-29 10:00:00"),
       "'2020-02-29 10:00:00'", false},
      {WithDefault(Column("c", "time"), K::kLiteral, "12:30:00"), "'12:30:00'", false},
      {WithDefault(Column("c", "int"), K::kNone, ""), "", false},
      // What a Date/Time cannot hold, and expressions Access cannot evaluate.
      {WithDefault(Column("c", "datetime"), K::kLiteral, "0000-00-00 00:00:00"), "", true},
      {WithDefault(Column("c", "date"), K::kLiteral, "2021-02-29"), "", true},
      {WithDefault(Column("c", "time"), K::kLiteral, "25:00:00"), "", true},
      // The file's engine keeps no time-of-day default.
      {WithDefault(Column("c", "time"), K::kExpression, "curtime()"), "", true},
      // U+0000 no Access text holds: removed, and said.
      {WithDefault(Sized("c", "varchar", 20), K::kLiteral, std::string("a\0b", 3)), "'ab'", true},
      // A FLOAT's default as the reader gives it, the float's exact value.
      {WithDefault(Column("c", "float"), K::kLiteral, "16777216"), "16777216", false},
      {WithDefault(Sized("c", "varchar", 36), K::kExpression, "uuid()"), "", true},
      {WithDefault(Column("c", "int"), K::kExpression, "(1 + 1)"), "", true},
      {WithDefault(Sized("c", "text", 65535), K::kLiteral, std::string(300, 'z')), "", true},
      {WithDefault(Sized("c", "blob", 65535), K::kLiteral, "ab"), "", true},
  };
  for (const DefaultCase& test : cases) {
    SCOPED_TRACE(test.column.data_type + " " + test.column.default_text);
    const TablePlan plan = PlanAlone(Table("t", {test.column}));
    EXPECT_EQ(plan.columns[0].default_expression, test.expression);
    // Exactly one note, so a default that is left out is reported once and not again by a later
    // step.
    EXPECT_EQ(NoteTexts(plan, NoteKind::kReduced).size(), test.noted ? 1u : 0u);
    if (!test.expression.empty()) {
      // The closing parenthesis pins the end of the expression: the default is the last part of
      // the only column, so '-5' could not pass for a longer text that begins the same way.
      EXPECT_THAT(plan.create_statement, HasSubstr(" DEFAULT " + test.expression + ")"));
    } else {
      // When no default is kept the keyword must be gone as well; DEFAULT with nothing after it
      // would not be a valid statement.
      EXPECT_THAT(plan.create_statement, Not(HasSubstr("DEFAULT")));
    }
  }
}

TEST(FaithfulPlanTest, TablePlanCarriesRequiredDefaultsDescriptionsKeysAndTheRowQuery) {
  // An unsigned int could pass a Long, so the measured range of 1 to 119 is needed for this key to
  // become a counter. It continues at 120, the next value set below.
  SourceColumn id = Ranged(AutoIncrement(Column("id", "int", true)), "1", "119");
  id.comment = "the customer's number";
  SourceColumn name =
      Required(WithDefault(Sized("name", "varchar", 50), SourceDefaultKind::kLiteral, "n/a"));
  SourceColumn email = Sized("e-mail", "varchar", 120);
  // A case-insensitive collation compares much as Access does, so the unique key on this column
  // can stay unique. The next test uses a binary collation and gets a plain index instead.
  email.collation = "utf8mb4_general_ci";
  SourceColumn hidden = Column("hidden", "int");
  // An invisible column is still converted and can still be indexed; it loses just its
  // invisibility, and that is reported.
  hidden.invisible = true;
  SourceColumn updated = WithDefault(Column("updated", "timestamp"), SourceDefaultKind::kExpression,
                                     "current_timestamp()");
  // Separate from the default: DEFAULT Now() can be written for inserts, but the refresh on update
  // cannot and becomes a note.
  updated.on_update_current_timestamp = true;
  // One key of each kind: primary, unique and plain. The last two have names with a hyphen and a
  // space, which Access allows inside quoted names.
  SourceDescription description =
      Table("customers", {id, name, email, hidden, updated},
            {Key("PRIMARY", true, {"id"}), Key("e-mail", true, {"e-mail"}),
             Key("by name", false, {"name", "hidden"})});
  description.comment = "who buys";
  description.auto_increment = 120;

  const TablePlan plan = PlanAlone(description);
  EXPECT_EQ(plan.access_name, "customers");
  EXPECT_EQ(plan.description, "who buys");
  EXPECT_EQ(plan.columns[0].description, "the customer's number");
  // Primary and unique keys are constraints inside CREATE TABLE, so they hold from the first row
  // on. The primary key takes the name PrimaryKey, while the unique key keeps its source name even
  // though it equals the column's.
  EXPECT_EQ(plan.create_statement,
            "CREATE TABLE `customers` (`id` COUNTER(120, 1), `name` TEXT(50) NOT NULL DEFAULT "
            "'n/a', `e-mail` TEXT(120), `hidden` LONG, `updated` DATETIME DEFAULT Now(), "
            "CONSTRAINT `PrimaryKey` PRIMARY KEY (`id`), CONSTRAINT `e-mail` UNIQUE (`e-mail`));");
  // The plain index protects nothing while rows arrive, so it is made after them, when it can be
  // built in one go.
  EXPECT_THAT(plan.after_rows_statements,
              ElementsAre("CREATE INDEX `by name` ON `customers` (`name`, `hidden`);"));
  // Invisible columns are left out of SELECT *, so the rows are read by name.
  EXPECT_EQ(BuildCopySelect(plan, 100),
            "SELECT `id`, `name`, `e-mail`, `hidden`, `updated` FROM `customers`");
  // These two are the only losses. The defaults, the comments and the counter were carried over
  // and must leave no note of this kind.
  EXPECT_THAT(NoteTexts(plan, NoteKind::kReduced),
              ElementsAre(HasSubstr("hidden: an invisible column"),
                          HasSubstr("updated: ON UPDATE CURRENT_TIMESTAMP")));
  EXPECT_THAT(plan.relationships, IsEmpty());
}

TEST(FaithfulPlanTest, KeysStayOnExactTypesAndWhatAccessCannotHoldIsReported) {
  SourceColumn code = Sized("code", "varchar", 20);
  // A binary collation tells 'a' from 'A', which Access does not when it compares keys.
  code.collation = "utf8mb4_bin";
  SourceKey prefix = Key("k_body", false, {"title"});
  // A prefix length of 10: the source indexes just the beginning of the text.
  prefix.columns[0].sub_part = 10;
  SourceKey fulltext = Key("ft", false, {"title"});
  fulltext.index_type = "FULLTEXT";
  SourceKey spatial = Key("sp", false, {"spot"});
  spatial.index_type = "SPATIAL";
  SourceKey expression = Key("k_expr", false, {""});
  std::vector<std::string> eleven;
  // Each column serves one key below: `big` an exact Decimal, `huge` with 40 digits too precise
  // for one, `title` and `body` both Memo because they can pass 255 characters, and `spot` a
  // spatial value.
  std::vector<SourceColumn> columns = {
      Required(Column("big", "bigint")), code,
      Sized("title", "varchar", 300),    Column("spot", "point"),
      Numeric("huge", "decimal", 40, 0), Sized("body", "text", 65535)};
  // Eleven columns, one more than an Access index can hold.
  for (int i = 0; i < 11; ++i) {
    columns.push_back(Column("n" + std::to_string(i), "int"));
    eleven.push_back("n" + std::to_string(i));
  }
  const TablePlan plan =
      PlanAlone(Table("t", columns,
                      {Key("PRIMARY", true, {"big"}), Key("uq_code", true, {"code"}), prefix,
                       fulltext, spatial, expression, Key("uq_huge", true, {"huge"}),
                       Key("k_wide", false, eleven), Key("k_text", false, {"body"})}));

  // A BIGINT primary key stays the primary key: Decimal(20,0) holds every value exactly.
  ASSERT_GE(plan.keys.size(), 1u);
  EXPECT_EQ(plan.keys[0].kind, KeyKind::kPrimary);
  // The text matched runs to the end of the statement, so the primary key is the last constraint.
  // No UNIQUE constraint for `uq_code` or `uq_huge` can follow it.
  EXPECT_THAT(plan.create_statement, HasSubstr("CONSTRAINT `PrimaryKey` PRIMARY KEY (`big`));"));
  EXPECT_THAT(plan.after_rows_statements, ElementsAre("CREATE INDEX `uq_code` ON `t` (`code`);",
                                                      "CREATE INDEX `uq_huge` ON `t` (`huge`);"));
  // A demoted key keeps its index but no longer enforces uniqueness. The source may hold both 'ab'
  // and 'AB' under `uq_code`, and two 40-digit numbers may round to the same Double under
  // `uq_huge`; a unique index would refuse such rows even though the source holds them
  // legitimately.
  EXPECT_THAT(NoteTexts(plan, NoteKind::kDemoted),
              ElementsAre(HasSubstr("uq_code: it becomes a plain index: its column `code` "
                                    "compares case-sensitively"),
                          HasSubstr("uq_huge: it becomes a plain index: its column `huge` becomes "
                                    "a Double")));
  // One note per key, in key order. `k_body` is reported for its prefix although its column also
  // becomes a Memo, so the prefix reason takes precedence.
  EXPECT_THAT(NoteTexts(plan, NoteKind::kKeyLeftOut),
              ElementsAre("k_body: it indexes only the first 10 characters of column `title`",
                          "ft: it is a FULLTEXT index, which Access does not have",
                          "sp: it is a SPATIAL index, which Access does not have",
                          "k_expr: it indexes an expression, not a column",
                          "k_wide: it has 11 columns; an Access index holds at most 10",
                          "k_text: its column `body` becomes Memo, which cannot be indexed"));
}

// The shop: customers, products, orders, order lines, and employees who report to employees.
std::vector<SourceDescription> Shop() {
  // The counter makes customers.id a Long, the type that orders.customer_id has to take over.
  SourceDescription customers =
      Table("customers", {AutoIncrement(Column("id", "int"))}, {Key("PRIMARY", true, {"id"})});
  customers.auto_increment = 31;
  // `k_label` is deliberately not unique: the order lines refer to `label`, and that reference
  // cannot become a relationship without a unique index on this side.
  SourceDescription products =
      Table("products", {Required(Sized("code", "varchar", 12)), Sized("label", "varchar", 40)},
            {Key("PRIMARY", true, {"code"}), Key("k_label", false, {"label"})});
  // Both columns are bigint, which alone would give DECIMAL(20,0). Their measured ranges fit a
  // Long, so `id` can be a counter and `customer_id` can follow the type of customers.id. The key
  // and the foreign key share one name, as when the server makes the index itself.
  SourceDescription orders = Table(
      "orders", {Ranged(AutoIncrement(Column("id", "bigint")), "1", "499"),
                 Ranged(Required(Column("customer_id", "bigint")), "1", "30")},
      {Key("PRIMARY", true, {"id"}), Key("fk_orders_customer", false, {"customer_id"})},
      {Foreign("fk_orders_customer", {"customer_id"}, "customers", {"id"},
               ReferentialAction::kRestrict, ReferentialAction::kCascade)});
  orders.auto_increment = 500;
  // Four foreign keys with different outcomes. The first two become relationships: order_id fits a
  // Long, and no product_code is longer than the 12 characters of products.code. The third refers
  // to a column without a unique key, the last to a table outside the conversion. `k_product` is
  // named differently from the foreign key over the same column.
  SourceDescription lines = Table(
      "order lines",
      {Ranged(Required(Column("order_id", "int", true)), "1", "499"),
       Ranged(Required(Column("line_no", "smallint")), "1", "9"),
       Longest(Sized("product_code", "varchar", 20), 12), Longest(Sized("label", "varchar", 40), 40)},
      {Key("PRIMARY", true, {"order_id", "line_no"}), Key("k_product", false, {"product_code"})},
      {Foreign("fk_lines_order", {"order_id"}, "orders", {"id"}, ReferentialAction::kCascade,
               ReferentialAction::kCascade),
       Foreign("fk_lines_product", {"product_code"}, "products", {"code"},
               ReferentialAction::kCascade, ReferentialAction::kSetNull),
       Foreign("fk_lines_label", {"label"}, "products", {"label"}),
       Foreign("fk_lines_gone", {"line_no"}, "suppliers", {"id"})});
  // A table that refers to itself. Its smallint unsigned key becomes a counter and so a Long,
  // which manager_id already is.
  SourceDescription employees = Table(
      "employees",
      {AutoIncrement(Column("id", "smallint", true)), Ranged(Column("manager_id", "int"), "1", "8")},
      {Key("PRIMARY", true, {"id"})},
      {Foreign("fk_manager", {"manager_id"}, "employees", {"id"}, ReferentialAction::kRestrict,
               ReferentialAction::kSetNull)});
  employees.auto_increment = 9;
  SourceForeignKey elsewhere = Foreign("fk_region", {"manager_id"}, "regions", {"id"});
  // Replaces the schema that Foreign() filled in, so the reference leaves the database being
  // converted. The expected note then names the database as well as the table.
  elsewhere.referenced_schema = "geo";
  employees.foreign_keys.push_back(elsewhere);
  // The order lines come first: their references are followed whatever the order.
  return {lines, employees, orders, customers, products};
}

TEST(FaithfulPlanTest, ForeignKeysBecomeRelationshipsOnTheReferencedTypes) {
  const std::vector<TablePlan> plans = PlanFaithfulTables(Shop());
  // The indexes used below rely on the order Shop() returns: lines, employees, orders, customers,
  // products.
  ASSERT_EQ(plans.size(), 5u);
  const TablePlan& lines = plans[0];
  const TablePlan& employees = plans[1];
  const TablePlan& orders = plans[2];

  // A BIGINT referring to an AutoNumber becomes a Long Integer, as does an INT UNSIGNED.
  EXPECT_EQ(orders.create_statement,
            "CREATE TABLE `orders` (`id` COUNTER(500, 1), `customer_id` LONG NOT NULL, "
            "CONSTRAINT `PrimaryKey` PRIMARY KEY (`id`));");
  // On its own an unsigned int would be DECIMAL(10,0); it is a Long here because orders.id is a
  // counter and the measured values, 1 to 499, fit.
  EXPECT_EQ(AccessTypeText(lines.columns[0].type), "LONG");
  // Narrowed from the declared 20 characters to the 12 of products.code, which the measured
  // longest value of 12 just allows.
  EXPECT_EQ(AccessTypeText(lines.columns[2].type), "TEXT(12)");
  EXPECT_EQ(AccessTypeText(employees.columns[1].type), "LONG");

  // The server's own index of a foreign key gives way to the relationship's index of the same
  // name, and is kept aside in case the relationship is refused.
  ASSERT_EQ(orders.relationships.size(), 1u);
  // ON UPDATE RESTRICT writes no clause, because refusing the change is what a relationship does
  // by default.
  EXPECT_EQ(orders.relationships[0].statement,
            "ALTER TABLE `orders` ADD CONSTRAINT `fk_orders_customer` FOREIGN KEY "
            "(`customer_id`) REFERENCES `customers` (`id`) ON DELETE CASCADE;");
  // The replaced statement travels with the relationship instead of standing among the statements
  // run after the rows; running both would index the same column twice under one name.
  EXPECT_EQ(orders.relationships[0].replaced_index_statement,
            "CREATE INDEX `fk_orders_customer` ON `orders` (`customer_id`);");
  EXPECT_THAT(orders.after_rows_statements, IsEmpty());

  std::vector<std::string> statements;
  for (const RelationshipPlan& relation : lines.relationships)
    statements.push_back(relation.statement);
  EXPECT_THAT(statements,
              ElementsAre("ALTER TABLE `order lines` ADD CONSTRAINT `fk_lines_order` FOREIGN KEY "
                          "(`order_id`) REFERENCES `orders` (`id`) ON UPDATE CASCADE ON DELETE "
                          "CASCADE;",
                          "ALTER TABLE `order lines` ADD CONSTRAINT `fk_lines_product` FOREIGN KEY "
                          "(`product_code`) REFERENCES `products` (`code`) ON UPDATE CASCADE ON "
                          "DELETE SET NULL;"));
  // Any plain key over exactly a relationship's columns is served by the relationship's index;
  // other plain keys stay plain indexes.
  EXPECT_THAT(lines.after_rows_statements, IsEmpty());
  // The key is matched by its columns, not by its name: `k_product` is replaced by
  // `fk_lines_product`.
  EXPECT_EQ(lines.relationships[1].replaced_index_statement,
            "CREATE INDEX `k_product` ON `order lines` (`product_code`);");
  // `label` is the referred-to side of a relationship that was not made, so nothing replaces this
  // index.
  EXPECT_THAT(plans[4].after_rows_statements,
              ElementsAre("CREATE INDEX `k_label` ON `products` (`label`);"));
  // Each dropped foreign key must be explained. Together with the two statements above, this
  // accounts for all four foreign keys of the order lines.
  EXPECT_THAT(NoteTexts(lines, NoteKind::kRelationLeftOut),
              ElementsAre(HasSubstr("fk_lines_label: the columns it refers to have no primary key "
                                    "or unique index"),
                          "fk_lines_gone: it refers to table `suppliers`, which is not converted"));

  ASSERT_EQ(employees.relationships.size(), 1u);
  EXPECT_EQ(employees.relationships[0].statement,
            "ALTER TABLE `employees` ADD CONSTRAINT `fk_manager` FOREIGN KEY (`manager_id`) "
            "REFERENCES `employees` (`id`) ON DELETE SET NULL;");
  EXPECT_THAT(NoteTexts(employees, NoteKind::kRelationLeftOut),
              ElementsAre("fk_region: it refers to table `regions` of database `geo`, which is "
                          "not converted"));
}

// A foreign-key column takes the type of the column it refers to only when its own values and
// default fit that type, as the source measured them; otherwise it keeps its own, says why, and
// the relationship of differing types is left out.
TEST(FaithfulPlanTest, AForeignKeyColumnKeepsItsTypeWhenItsValuesDoNotFitTheReferencedOne) {
  // `code` becomes TEXT(5) and `small` a BYTE, which holds 0 to 255. Both have a primary or unique
  // key, so a relationship that is missing below is due to the type alone.
  const auto parent = Table("p", {Required(Sized("code", "varchar", 5)),
                                  Required(Column("small", "tinyint", true))},
                            {Key("PRIMARY", true, {"code"}), Key("u_small", true, {"small"})});
  struct Case {
    SourceColumn column;
    const char* referenced;
    const char* type_text;  // the column's type in the plan
    const char* why;        // part of the note; empty: it takes the referenced type
  };
  // The measured facts decide at the limit: 5 units fit TEXT(5) and 10 do not, and a range of 0 to
  // 255 fits a BYTE while 1000 does not. The default is checked apart from the stored values:
  // 'ABCDEFG' has 7 characters although no stored value is longer than 2, and -1 lies below a BYTE
  // although the values run from 1 to 2.
  const Case cases[] = {
      {Longest(Sized("c", "varchar", 10), 5), "code", "TEXT(5)", ""},
      // InnoDB compares 'AB' and 'AB' padded with blanks as one key.
      {Longest(Sized("c", "varchar", 10), 10), "code", "TEXT(10)", "takes 10 UTF-16 code units"},
      // Unmeasured: the type is taken, and the copy measures (see below).
      {Sized("c", "varchar", 10), "code", "TEXT(5)", ""},
      // Unmeasured, but no value of four characters can pass five units.
      {Sized("c", "varchar", 4), "code", "TEXT(5)", ""},
      // Four characters beyond U+FFFF take eight: the copy measures them.
      {Charset(Sized("c", "varchar", 4), "utf8mb4"), "code", "TEXT(5)", ""},
      {WithDefault(Longest(Sized("c", "varchar", 10), 2), SourceDefaultKind::kLiteral, "ABCDEFG"),
       "code", "TEXT(10)", "its default 'ABCDEFG' is longer"},
      {Ranged(Column("c", "int"), "0", "255"), "small", "BYTE", ""},
      // An orphan loaded with the checks off.
      {Ranged(Column("c", "int"), "1", "1000"), "small", "LONG", "its values reach beyond it"},
      {WithDefault(Ranged(Column("c", "int"), "1", "2"), SourceDefaultKind::kLiteral, "-1"),
       "small", "LONG", "its default -1 does not fit it"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.type_text) + " " + test.why);
    // The parent is listed first, so plans[1] is the table under test. It has no keys of its own,
    // which leaves the foreign key as the only influence on its column.
    const std::vector<TablePlan> plans = PlanFaithfulTables(
        {parent, Table("t", {test.column}, {}, {Foreign("fk", {"c"}, "p", {test.referenced})})});
    EXPECT_EQ(plans[1].columns[0].type_text, test.type_text);
    // Without a reason the column must have taken the referenced type, and that has to show in
    // three ways: the type, the relationship made, and no note.
    if (*test.why == '\0') {
      EXPECT_EQ(plans[1].relationships.size(), 1u);
      EXPECT_THAT(NoteTexts(plans[1], NoteKind::kReduced), IsEmpty());
    } else {
      EXPECT_THAT(plans[1].relationships, IsEmpty());
      // ElementsAre with one matcher also demands that there is just one such note, carrying both
      // the general statement and the particular reason.
      EXPECT_THAT(NoteTexts(plans[1], NoteKind::kReduced),
                  ElementsAre(AllOf(HasSubstr("c: it keeps its own type"), HasSubstr(test.why))));
      EXPECT_THAT(NoteTexts(plans[1], NoteKind::kRelationLeftOut),
                  ElementsAre(HasSubstr("fk: its column `c`")));
    }
  }
  // The copy measures a column that took the type unmeasured, and gives back its own should a
  // value not fit.
  const ColumnPlan unmeasured =
      PlanFaithfulTables({parent, Table("t", {Sized("c", "varchar", 10)}, {},
                                        {Foreign("fk", {"c"}, "p", {"code"})})})[1]
          .columns[0];
  EXPECT_TRUE(unmeasured.grows_in_copy);
  // Asserted before the value is read below: the plan must remember the declared type, TEXT(10),
  // or the copy would have nothing to go back to when a value is longer than 5.
  ASSERT_TRUE(unmeasured.own_type.has_value());
  EXPECT_EQ(AccessTypeText(*unmeasured.own_type), "TEXT(10)");
  // The name of the referred-to column is kept in the plan along with the type.
  EXPECT_EQ(unmeasured.refers_to, "code");
  // A length is asked of the source only where neither the declarations nor the copy can tell,
  // and never for a reference to a table outside the conversion.
  struct Asked {
    SourceColumn column;
    const char* table;
    const char* referenced;
    bool asked;
  };
  // A varbinary key, for the case in which the copy does not measure the referring column and the
  // source has to be asked.
  const auto binary_parent =
      Table("b", {Required(Sized("bin", "varbinary", 5))}, {Key("PRIMARY", true, {"bin"})});
  const Asked asked[] = {
      {Sized("c", "varchar", 5), "p", "code", false},   // the same type
      {Sized("c", "varchar", 4), "p", "code", false},   // its declaration fits
      {Sized("c", "varchar", 10), "p", "code", false},  // the copy measures it
      {Sized("c", "varbinary", 10), "b", "bin", true},  // only its values can tell
      {Sized("c", "varchar", 10), "elsewhere", "code", false},
  };
  for (const Asked& test : asked) {
    // Index 2 is the referring table; the two parents come first and are never asked about here.
    const auto questions = FaithfulQuestions(
        {parent, binary_parent,
         Table("t", {test.column}, {}, {Foreign("fk", {"c"}, test.table, {test.referenced})})},
        2);
    // At most one question can come from a table with a single column. Every case is built with
    // Sized(), so max_chars is set and can be read for the message.
    EXPECT_EQ(questions.size(), test.asked ? 1u : 0u) << *test.column.max_chars << test.table;
  }
}

TEST(FaithfulPlanTest, CompositeAndChainedReferencesTakeTheFinalTypes) {
  // c.z is an INT UNSIGNED key; b.y, a BIGINT, refers to it; a.x, an INT, refers to b.y. Listed
  // so that each table is planned before the one it refers to.
  const std::vector<SourceDescription> tables = {
      Table("a", {Ranged(Column("x", "int"), "1", "9"), Longest(Sized("k", "char", 2), 2)}, {},
            {Foreign("fk_a", {"x", "k"}, "b", {"y", "k"}, ReferentialAction::kCascade,
                     ReferentialAction::kRestrict)}),
      Table("b", {Ranged(Required(Column("y", "bigint")), "1", "9"),
                  Required(Sized("k", "char", 2))},
            {Key("uq_b", true, {"k", "y"})}, {Foreign("fk_b", {"y"}, "c", {"z"})}),
      Table("c", {Required(Column("z", "int", true))}, {Key("PRIMARY", true, {"z"})}),
  };
  const std::vector<TablePlan> plans = PlanFaithfulTables(tables);
  // By itself `y` would be DECIMAL(20,0); it takes the ten digits of c.z, which its measured range
  // of 1 to 9 fits.
  EXPECT_EQ(AccessTypeText(plans[1].columns[0].type), "DECIMAL(10,0)");
  // The type must travel two steps. Taking b.y's own type instead of its final one would give
  // DECIMAL(20,0) here, and the two sides of `fk_a` would differ.
  EXPECT_EQ(AccessTypeText(plans[0].columns[0].type), "DECIMAL(10,0)");
  ASSERT_EQ(plans[0].relationships.size(), 1u);
  // The unique key on `b` lists `k` before `y`, the foreign key the other way round; the same set
  // of columns is enough. The statement keeps the foreign key's own order, since that pairs `x`
  // with `y` and `k` with `k`.
  EXPECT_EQ(plans[0].relationships[0].statement,
            "ALTER TABLE `a` ADD CONSTRAINT `fk_a` FOREIGN KEY (`x`, `k`) REFERENCES `b` (`y`, "
            "`k`) ON UPDATE CASCADE;");
}

TEST(FaithfulPlanTest, ReferencesInACircleOfDifferingTypesAreReportedNotLooped) {
  // Each primary key refers to the other's, and their types differ: no assignment of types
  // settles, so neither relationship can be made.
  const std::vector<TablePlan> plans = PlanFaithfulTables(
      {Table("a", {Ranged(Required(Column("id", "int")), "1", "9")}, {Key("PRIMARY", true, {"id"})},
             {Foreign("fk_a", {"id"}, "b", {"id"})}),
       Table("b", {Ranged(Required(Column("id", "bigint")), "1", "9")},
             {Key("PRIMARY", true, {"id"})}, {Foreign("fk_b", {"id"}, "a", {"id"})})});
  // Reaching this line at all is part of the test: passing types around the circle has to come to
  // an end.
  ASSERT_EQ(plans.size(), 2u);
  size_t related = 0, reported = 0;
  for (const TablePlan& plan : plans) {
    related += plan.relationships.size();
    reported += NoteTexts(plan, NoteKind::kRelationLeftOut).size();
  }
  // Each of the two foreign keys is either made or reported, never dropped silently and never
  // both. The sum leaves open how they divide.
  EXPECT_EQ(related + reported, 2u);
  for (const TablePlan& plan : plans) {
    for (const RelationshipPlan& relation : plan.relationships) {
      const TablePlan& other = plans[plan.source_name == "a" ? 1 : 0];
      // Should a relationship be made after all, both `id` columns must have ended with one type.
      // `other` is the opposite table: index 1 for `a`, index 0 for `b`.
      EXPECT_EQ(plan.columns[0].type, other.columns[0].type) << relation.statement;
    }
  }
}

TEST(FaithfulPlanTest, RelationshipNamesAreUniqueInTheFile) {
  const std::vector<TablePlan> plans = PlanFaithfulTables(
      {Table("p", {Required(Column("id", "int"))}, {Key("PRIMARY", true, {"id"})}),
       Table("c1", {Ranged(Column("p", "int"), "1", "2")}, {}, {Foreign("fk.p", {"p"}, "p", {"id"})}),
       Table("c2", {Ranged(Column("p", "int"), "1", "2")}, {}, {Foreign("fk_p", {"p"}, "p", {"id"})})});
  ASSERT_EQ(plans[1].relationships.size(), 1u);
  ASSERT_EQ(plans[2].relationships.size(), 1u);
  // Compared in upper case because Access ignores case in names. `fk.p` turns into `fk_p`, the
  // very name the other table's foreign key already has, and relationship names share one space
  // across the whole file, not one per table.
  EXPECT_NE(UpperCaseName(plans[1].relationships[0].access_name),
            UpperCaseName(plans[2].relationships[0].access_name));
  // The quoted name is left open at the end, so `fk_p` and a numbered form such as `fk_p_2` both
  // match: the test requires different names without saying which table gets the suffix.
  EXPECT_THAT(plans[2].relationships[0].statement, HasSubstr("ADD CONSTRAINT `fk_p"));
}

// The rules a relationship keeps, and those an Access file has no counterpart for: each of
// those is said, and the relationship stays with the rest, refusing such a change instead.
TEST(FaithfulPlanTest, RulesTheFileCannotKeepAreReportedAndTheRelationshipStays) {
  using Action = ReferentialAction;
  struct Case {
    Action on_update;
    Action on_delete;
    const char* actions;
    std::vector<const char*> not_kept;  // what the note names, in order; empty: no note
  };
  // The clauses are what the statement should end with. A rule that cannot be kept drops out of
  // the statement on its own: with SET NULL on update and CASCADE on delete, the delete rule is
  // still written. RESTRICT and NO ACTION both write nothing and need no note, since the
  // relationship refuses the change anyway.
  const Case cases[] = {
      {Action::kCascade, Action::kSetNull, " ON UPDATE CASCADE ON DELETE SET NULL", {}},
      {Action::kSetNull, Action::kCascade, " ON DELETE CASCADE", {"ON UPDATE SET NULL is not kept"}},
      {Action::kSetNull, Action::kSetDefault, "",
       {"ON UPDATE SET NULL is not kept", "ON DELETE SET DEFAULT has no Access counterpart"}},
      {Action::kRestrict, Action::kNoAction, "", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.actions);
    const std::vector<TablePlan> plans = PlanFaithfulTables(
        {Table("p", {Required(Column("id", "int"))}, {Key("PRIMARY", true, {"id"})}),
         Table("c", {Ranged(Column("p", "int"), "1", "2")}, {},
               {Foreign("fk", {"p"}, "p", {"id"}, test.on_update, test.on_delete)})});
    ASSERT_EQ(plans[1].relationships.size(), 1u);
    // The clauses stand between the referenced columns and the semicolon, so the whole statement
    // is compared and an extra clause would fail.
    EXPECT_EQ(plans[1].relationships[0].statement,
              "ALTER TABLE `c` ADD CONSTRAINT `fk` FOREIGN KEY (`p`) REFERENCES `p` (`id`)" +
                  std::string(test.actions) + ";");
    const std::vector<std::string> notes = NoteTexts(plans[1], NoteKind::kReduced);
    if (test.not_kept.empty()) {
      EXPECT_THAT(notes, IsEmpty());
      continue;
    }
    // One note covers the relationship even when both of its rules are lost. The assertion also
    // guards the reading of notes[0] below.
    ASSERT_EQ(notes.size(), 1u);
    size_t at = 0;
    for (const char* rule : test.not_kept) {
      // Each search starts where the previous rule was found, so the rules must appear in the
      // listed order: the update rule before the delete rule.
      at = notes[0].find(rule, at);
      EXPECT_NE(at, std::string::npos) << notes[0];
    }
  }
}

}  // namespace
}  // namespace rowvane::convert
