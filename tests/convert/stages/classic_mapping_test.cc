// The classic mapping from hand-made field descriptions: column names, type words, the column
// list, the key clauses and the CREATE TABLE text, names kept apart and rows that fit.
#include "convert/classic_mapping.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "convert/plan_checks.h"
#include "target/target_database.h"
#include "tests/convert/stages/field_builder.h"

namespace rowvane::convert {
namespace {

using ::testing::ElementsAre;
using testing::ClassicPlan;
using testing::DescriptionOf;
using testing::Field;
using testing::KeyOn;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::kBinary;
using testing::kUtf8mb4;
using testing::Varchar;

struct TypeCase {
  enum_field_types type;
  unsigned long length;
  unsigned int charsetnr;
  // Bytes of the longest character in the connection's set; length divided by this gives the
  // characters a text column can hold.
  unsigned int max_char_bytes;
  const char* expected;
  const char* why;
};

TEST(MapColumnTypeTest, EveryCode) {
  // The cases sit on both sides of each limit. Text holds 254 characters: 1016 / 4 = 254 stays
  // Text and 1020 / 4 = 255 becomes Memo, whereas a binary string keeps Binary up to 255 bytes. An
  // ENUM is listed here as MYSQL_TYPE_STRING and so becomes Text, while code 247 itself falls
  // under the unlisted codes and gives Memo.
  const TypeCase kCases[] = {
      {MYSQL_TYPE_DECIMAL, 10, kBinary, 4, "Number", "old DECIMAL"},
      {MYSQL_TYPE_TINY, 4, kBinary, 4, "Number", "TINYINT"},
      {MYSQL_TYPE_SHORT, 6, kBinary, 4, "Number", "SMALLINT"},
      {MYSQL_TYPE_LONG, 11, kBinary, 4, "Number", "INT"},
      {MYSQL_TYPE_FLOAT, 12, kBinary, 4, "Number", "FLOAT"},
      {MYSQL_TYPE_DOUBLE, 22, kBinary, 4, "Number", "DOUBLE"},
      {MYSQL_TYPE_NULL, 0, kBinary, 4, "NULL", "NULL"},
      {MYSQL_TYPE_TIMESTAMP, 19, kBinary, 4, "DateTime", "TIMESTAMP"},
      {MYSQL_TYPE_LONGLONG, 20, kBinary, 4, "Number", "BIGINT"},
      {MYSQL_TYPE_INT24, 9, kBinary, 4, "Number", "MEDIUMINT"},
      {MYSQL_TYPE_DATE, 10, kBinary, 4, "DateTime", "DATE"},
      {MYSQL_TYPE_TIME, 10, kBinary, 4, "DateTime", "TIME"},
      {MYSQL_TYPE_DATETIME, 19, kBinary, 4, "DateTime", "DATETIME"},
      {MYSQL_TYPE_YEAR, 4, kBinary, 4, "Number", "YEAR"},
      {MYSQL_TYPE_BIT, 1, kBinary, 4, "Memo", "BIT(1)"},
      {MYSQL_TYPE_BIT, 12, kBinary, 4, "Memo", "BIT(12)"},
      {MYSQL_TYPE_NEWDECIMAL, 22, kBinary, 4, "Number", "DECIMAL"},
      {MYSQL_TYPE_TINY_BLOB, 255, kBinary, 4, "OLEObject", "code 249"},
      {MYSQL_TYPE_MEDIUM_BLOB, 16777215, kBinary, 4, "OLEObject", "code 250"},
      {MYSQL_TYPE_LONG_BLOB, 4294967295, kBinary, 4, "OLEObject", "code 251"},
      // Code 252: binary character set is a BLOB, every other set is TEXT.
      {MYSQL_TYPE_BLOB, 65535, kBinary, 4, "OLEObject", "BLOB"},
      {MYSQL_TYPE_BLOB, 262140, kUtf8mb4, 4, "Memo", "TEXT utf8mb4"},
      {MYSQL_TYPE_BLOB, 65535, 8, 4, "Memo", "TEXT latin1"},
      {MYSQL_TYPE_BLOB, 65535, 9, 4, "Memo", "TEXT charset 9"},
      {MYSQL_TYPE_BLOB, 65535, 64, 4, "Memo", "TEXT charset 64"},
      {MYSQL_TYPE_BLOB, 65535, 224, 4, "Memo", "TEXT charset 224"},
      // Text capacity in characters: bytes / longest character of the connection's set.
      {MYSQL_TYPE_VAR_STRING, 254 * 4, kUtf8mb4, 4, "Text", "VARCHAR(254) utf8mb4"},
      {MYSQL_TYPE_VAR_STRING, 255 * 4, kUtf8mb4, 4, "Memo", "VARCHAR(255) utf8mb4"},
      {MYSQL_TYPE_VAR_STRING, 40, kUtf8mb4, 4, "Text", "VARCHAR(10) utf8mb4"},
      {MYSQL_TYPE_STRING, 254, 8, 1, "Text", "CHAR(254) single-byte connection"},
      {MYSQL_TYPE_STRING, 255, 8, 1, "Memo", "CHAR(255) single-byte connection"},
      {MYSQL_TYPE_VARCHAR, 254 * 3, 33, 3, "Text", "code 15, utf8mb3 connection"},
      {MYSQL_TYPE_VARCHAR, 255 * 3, 33, 3, "Memo", "code 15 over 254 characters"},
      {MYSQL_TYPE_STRING, 8, kUtf8mb4, 4, "Text", "ENUM"},
      // Binary strings: bytes decide.
      {MYSQL_TYPE_VAR_STRING, 255, kBinary, 4, "Binary", "VARBINARY(255)"},
      {MYSQL_TYPE_VAR_STRING, 256, kBinary, 4, "OLEObject", "VARBINARY(256)"},
      {MYSQL_TYPE_STRING, 4, kBinary, 4, "Binary", "BINARY(4)"},
      // Codes the mapping table does not list.
      {MYSQL_TYPE_GEOMETRY, 4294967295, kBinary, 4, "OLEObject", "GEOMETRY"},
      {MYSQL_TYPE_JSON, 4294967295, kUtf8mb4, 4, "Memo", "JSON (MySQL)"},
      {MYSQL_TYPE_ENUM, 8, kUtf8mb4, 4, "Memo", "code 247"},
  };
  for (const TypeCase& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(MapColumnType(c.type, c.length, c.charsetnr, c.max_char_bytes), c.expected);
  }
}

TEST(AccessColumnNameTest, NameRules) {
  // Two bytes a character, so a rule that counted bytes would show: 25 characters are 50 bytes,
  // beyond the 30 that a long name keeps.
  const std::string e25 = [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += "\xC3\xA9";  // é
    return s;
  }();
  const std::string e35 = e25 +
                          "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                          "\xC3\xA9\xC3\xA9";
  std::string e30;
  for (int i = 0; i < 30; ++i) e30 += "\xC3\xA9";
  // The rule turns on the length without outer blanks. Up to 20 characters the name is used
  // untrimmed; above that it is trimmed and cut to 30 characters. Double quotes go last: 26
  // letters, a quote and 0123456 are 34 characters, the cut keeps everything up to 012, and
  // dropping the quote leaves 29, not 30.
  const struct {
    std::string in;
    std::string out;
    const char* why;
  } kCases[] = {
      {"\"\"", "__", "exactly two double quotes"},
      {"a\"b\"", "ab", "double quotes dropped"},
      {".", "\\", "a lone dot becomes a backslash"},
      {"a.b", "a.b", "other dots stay (the statement replaces them)"},
      {"a`b", "a_b", "backtick"},
      {" id", " id", "short name keeps its leading blank"},
      {"id ", "id ", "short name keeps its trailing blank"},
      {"   exactly_twenty_chars   ", "   exactly_twenty_chars   ",
       "20 characters once trimmed: short rule, untrimmed"},
      {"  twenty_one_characters  ", "twenty_one_characters", "21 characters: trimmed"},
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz0123", "30 kept whole"},
      {" abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz0123",
       "31 characters: first 30, leading blank gone"},
      {"abcdefghijklmnopqrstuvwxyz\"0123456", "abcdefghijklmnopqrstuvwxyz012",
       "quotes are dropped after the cut"},
      {e25, e25, "25 two-byte characters (50 bytes) are 25 characters: kept whole"},
      {" " + e25.substr(0, 30) + " ", " " + e25.substr(0, 30) + " ",
       "15 two-byte characters (30 bytes) are a short name: not trimmed"},
      {e35, e30, "35 characters cut to 30 characters, 60 bytes"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "\xF0\x9F\x98\x80",
       "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
       "\xF0\x9F\x98\x80",
       "six 4-byte characters are a short name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(AccessColumnName(c.in), c.out);
  }
}

TEST(AccessColumnNameTest, LongNameCutNeverSplitsACharacter) {
  std::string name = "abcdefghijklmnopqrstuvwxyz012";  // 29 ASCII characters
  name += "\xE2\x82\xAC\xE2\x82\xAC";                  // then two euro signs
  // 31 characters are cut to 30, which is 32 bytes because the euro sign takes three. A cut at 30
  // bytes would leave only the first byte of the euro sign and so broken UTF-8.
  const std::string out = AccessColumnName(name);
  EXPECT_EQ(out, "abcdefghijklmnopqrstuvwxyz012\xE2\x82\xAC");
}

TEST(UpperCaseNameTest, WesternLettersOnlyAndWholeSequences) {
  // Some literals are split after an escape because a hex escape takes in every hex digit that
  // follows, and e and b are hex digits. The ÷ sits 0x20 above × just as é sits above É, so plain
  // subtraction over that range would turn it into ×; ÿ is in the same range but has its capital
  // outside it.
  const struct {
    std::string in;
    std::string out;
  } kCases[] = {
      {"abc_xyz 09", "ABC_XYZ 09"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},  // été -> ÉTÉ
      {"stra\xC3\x9F"
       "e",
       "STRA\xC3\x9F"
       "E"},                                                     // ß has no capital here
      {"\xC3\xBF", "\xC5\xB8"},                                  // ÿ -> Ÿ
      {"\xC5\x93\xC5\xA1\xC5\xBE", "\xC5\x92\xC5\xA0\xC5\xBD"},  // œšž -> ŒŠŽ
      {"\xC3\xB7", "\xC3\xB7"},                                  // ÷ is no letter
      {"\xD0\xB6", "\xD0\xB6"},                                  // Cyrillic ж: not Western
      {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X"},                // emoji kept whole
      {"a\xFF"
       "b",
       "A\xFF"
       "B"},               // a stray byte is kept
      {"a\xC3", "A\xC3"},  // cut sequence kept
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(UpperCaseName(c.in), c.out);
  }
}

// A new empty database in the test's scratch folder, open; the session is closed and the file
// removed when the returned session goes.
struct ScratchDatabase {
  explicit ScratchDatabase(const std::string& name) : path(::testing::TempDir() + name + ".mdb") {
    // Clears what an interrupted run may have left under this name; when there is no such file the
    // call fails and that is ignored.
    std::remove(path.c_str());
    // Open runs only if the file was made. A constructor cannot return a failure, so tests must
    // ASSERT on created before using the session.
    created = target::CreateDatabaseFile(path).ok() && session.Open(path).ok();
  }
  ~ScratchDatabase() {
    (void)session.Close();
    // The explicit Close has to come before this: the session member is destroyed only after this
    // body has run, and a file still open may not be removable.
    std::remove(path.c_str());
  }
  std::string path;
  target::TargetDatabase session;
  bool created = false;
};

std::vector<std::string> Names(const TablePlan& plan) {
  std::vector<std::string> names;
  for (const ColumnPlan& column : plan.columns) names.push_back(column.access_name);
  return names;
}

std::vector<std::string> TypeWords(const TablePlan& plan) {
  std::vector<std::string> words;
  for (const ColumnPlan& column : plan.columns) {
    // Kinds other than the four string and binary ones, dates included, come out as "Number", so
    // the words serve to tell which columns were moved out of the row and not to check types in
    // general.
    words.push_back(column.type.kind == AccessKind::kText     ? "Text"
                    : column.type.kind == AccessKind::kMemo   ? "Memo"
                    : column.type.kind == AccessKind::kBinary ? "Binary"
                    : column.type.kind == AccessKind::kOleObject ? "OLEObject"
                                                                  : "Number");
  }
  return words;
}

std::vector<std::string> Notes(const TablePlan& plan, NoteKind kind) {
  std::vector<std::string> texts;
  for (const PlanNote& note : plan.notes) {
    if (note.kind == kind) texts.push_back(note.text);
  }
  return texts;
}

TEST(ClassicStatementTest, UpperCasesNamesAndAllButTheLastTypeWord) {
  const TablePlan plan = ClassicPlan(DescriptionOf(
      "t", {Field("id", MYSQL_TYPE_LONG, 11), Varchar("name", 40),
            Field("when", MYSQL_TYPE_DATETIME, 19)}));
  EXPECT_EQ(BuildColumnList(plan), "`ID` NUMBER, `NAME` TEXT, `WHEN` DateTime");
  // With one column, that column is also the last, so its type word keeps its spelling.
  EXPECT_EQ(BuildColumnList(ClassicPlan(DescriptionOf("t", {Field("b", MYSQL_TYPE_BLOB, 65535)}))),
            "`B` OLEObject");
  EXPECT_EQ(ClassicPlan(DescriptionOf("empty", {})).create_statement, "CREATE TABLE `empty`();");
}

TEST(ClassicStatementTest, NamesLoseCharactersAccessCannotHold) {
  const std::vector<MYSQL_FIELD> fields = {
      Field("a!b", MYSQL_TYPE_LONG, 11),
      Field(".", MYSQL_TYPE_LONG, 11),
      Field("c[d]e", MYSQL_TYPE_LONG, 11),
  };
  // Each refused character becomes its own _, so the ] and . side by side give two. The column
  // named by a lone dot becomes a backslash instead, written as two in the literal.
  EXPECT_EQ(ClassicPlan(DescriptionOf("t!x[y].z`w", fields)).create_statement,
            "CREATE TABLE `t_x_y__z_w`(`A_B` NUMBER, `\\` NUMBER, `C_D_E` Number);");
  const TablePlan keyed = ClassicPlan(
      DescriptionOf("t", fields, {KeyOn("PRIMARY", true, {"a!b", "."}), KeyOn("u", true, {"c[d]e"})}));
  EXPECT_EQ(BuildKeyClause(keyed).text, ", PRIMARY KEY(\"a_b\",\"\\\"),  UNIQUE (\"c_d_e\")");
  // The clause text goes in unchanged before the closing bracket, its leading comma joining it to
  // the last column. Its names are in the planned spelling while the column list has capitals;
  // Access matches names without regard to case.
  EXPECT_EQ(keyed.create_statement,
            "CREATE TABLE `t`(`A_B` NUMBER, `\\` NUMBER, `C_D_E` Number, "
            "PRIMARY KEY(\"a_b\",\"\\\"),  UNIQUE (\"c_d_e\"));");
  EXPECT_EQ(keyed.keyless_create_statement,
            "CREATE TABLE `t`(`A_B` NUMBER, `\\` NUMBER, `C_D_E` Number);");
  EXPECT_EQ(AccessTableName("a`b!c[d]e.f"), "a_b_c_d_e_f");
}

TEST(ClassicStatementTest, KeyClauseShapes) {
  const std::vector<MYSQL_FIELD> fields = {
      Field("a", MYSQL_TYPE_LONG, 11), Field("b", MYSQL_TYPE_LONG, 11),
      Field("c", MYSQL_TYPE_LONG, 11),
      Field("a_primary_key_column_named_at_length", MYSQL_TYPE_LONG, 11)};
  // Runs the whole planning for a set of keys, so the clause is tested with the column names the
  // plan settles on. The keys are taken by value and moved into the description.
  const auto clause = [&](std::vector<source::SourceKey> keys) {
    return BuildKeyClause(ClassicPlan(DescriptionOf("t", fields, std::move(keys)))).text;
  };
  EXPECT_EQ(clause({}), "");
  EXPECT_EQ(clause({KeyOn("PRIMARY", true, {"a", "b"})}), ", PRIMARY KEY(\"a\",\"b\")");
  EXPECT_EQ(clause({KeyOn("u1", true, {"a"}), KeyOn("u2", true, {"b", "c"})}),
            ", UNIQUE (\"a\"),  UNIQUE (\"b\",\"c\")");
  // Long names are named as the column list declares them: cut, never upper cased.
  EXPECT_EQ(clause({KeyOn("PRIMARY", true, {"a_primary_key_column_named_at_length"})}),
            ", PRIMARY KEY(\"a_primary_key_column_named_at_\")");
}

TEST(NumberedNameTest, StaysWithinTheLimitByWholeCharacters) {
  const std::string e_acute = "\xC3\xA9";
  std::string accented;
  for (int i = 0; i < 63; ++i) accented += e_acute;
  // The limit is 64 characters with the number included: _2 leaves 62 for the base and _10 leaves
  // 61. The accented name has 63 characters, so with _3 it would be 65; the cut keeps 62, which
  // are 124 bytes.
  const struct {
    std::string base;
    int number;
    std::string expected;
  } kCases[] = {
      {"a_b", 2, "a_b_2"},
      {std::string(64, 'x'), 2, std::string(62, 'x') + "_2"},
      {std::string(64, 'x'), 10, std::string(61, 'x') + "_10"},
      {accented, 3, accented.substr(0, 62 * e_acute.size()) + "_3"},  // never half a character
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.base + " " + std::to_string(c.number));
    EXPECT_EQ(NumberedName(c.base, c.number), c.expected);
  }
}

// The checks call two table names the same exactly when the engine refuses the second table of
// that name, and a free numbered name is one the engine takes.
TEST(TableNamesTest, SameNamesAreTheOnesTheEngineRefuses) {
  ScratchDatabase database("same_names");
  ASSERT_TRUE(database.created);
  const auto create = [&](const std::string& sql) { return database.session.Execute(sql); };
  // Names that differ in case alone are the same, for Cyrillic and Greek too, where both σ and the
  // final ς match Σ. An accent makes a different name, as with résumé and resume.
  const struct {
    const char* first;
    const char* second;
    bool same;
  } kCases[] = {
      {"Name", "name", true},
      {"a_b", "A_B", true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},                // été, ÉTÉ
      {"\xD0\x98\xD0\xBC\xD1\x8F", "\xD0\xB8\xD0\xBC\xD1\x8F", true},  // Имя, имя
      {"\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
       "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82", true},  // ΣΊΣΥΦΟΣ, σίσυφος
      {"r\xC3\xA9sum\xC3\xA9", "resume", false},
      {"ab", "ab_2", false},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    // Each pair under a prefix of its own, so pairs do not meet.
    const std::string prefix = "p" + std::to_string(++n);
    // Both tables go into one call because a clash shows only among tables planned together; the
    // first listed keeps its name.
    const std::vector<TablePlan> plans = PlanTables(
        MappingFor(SchemaMode::kClassic),
        {DescriptionOf(prefix + c.first, {Field("x", MYSQL_TYPE_LONG, 11)}),
         DescriptionOf(prefix + c.second, {Field("x", MYSQL_TYPE_LONG, 11)})});
    ASSERT_TRUE(create("CREATE TABLE [" + prefix + c.first + "] (x INT);").ok());
    // The plan and the engine are asked the same question separately: the plan must rename the
    // second table exactly when the engine refuses its original name. The refused CREATE leaves
    // the first table in place, so the numbered name can then be tried in the same database.
    EXPECT_EQ(plans[1].access_name != prefix + c.second, c.same);
    EXPECT_EQ(create("CREATE TABLE [" + prefix + c.second + "] (x INT);").ok(), !c.same);
    if (c.same) {
      EXPECT_EQ(plans[1].access_name, prefix + c.second + "_2");
      EXPECT_THAT(Notes(plans[1], NoteKind::kTableRenamed),
                  ElementsAre(HasSubstr("is taken by table `" + prefix + c.first + "`")));
      EXPECT_TRUE(create("CREATE TABLE [" + plans[1].access_name + "] (x INT);").ok());
    }
  }
}

// Names no Access table or column can have (a leading blank, a control character) get "_" in
// those places, and the report says so.
TEST(ClassicColumnsTest, LeadingBlanksAndControlCharactersBecomeUnderscores) {
  const TablePlan plan = ClassicPlan(DescriptionOf(
      " lead\x1B", {Field(" blank", MYSQL_TYPE_LONG, 11), Field("ctl\x1Bx", MYSQL_TYPE_LONG, 11),
                    Field("fine", MYSQL_TYPE_LONG, 11)}));
  // AccessColumnName keeps the leading blank of a short name, as the name rules above show, so the
  // blank is replaced elsewhere in planning and has to be checked on the finished plan.
  EXPECT_EQ(plan.create_statement,
            "CREATE TABLE `_lead_`(`_BLANK` NUMBER, `CTL_X` NUMBER, `FINE` Number);");
  EXPECT_THAT(Notes(plan, NoteKind::kTableRenamed),
              ElementsAre("created as `_lead_`: an Access name cannot begin with a blank or hold "
                          "a control character"));
  EXPECT_THAT(Notes(plan, NoteKind::kRenamed),
              ElementsAre(HasSubstr("` blank` as `_BLANK`: an Access name cannot begin"),
                          HasSubstr("` as `CTL_X`: an Access name cannot begin")));
}

// Columns the server would not name, read with SELECT * (which leaves invisible ones out): said in
// the report, whichever mapping planned the table.
TEST(ClassicColumnsTest, ColumnsReadWithSelectStarAreReported) {
  source::SourceDescription description = DescriptionOf("t", {Field("id", MYSQL_TYPE_LONG, 11)});
  description.columns_named = false;
  description.columns[0].data_type = "int";  // as the reader tells it from the field
  for (SchemaMode mode : {SchemaMode::kClassic, SchemaMode::kFaithful}) {
    // Copies the plan out of the temporary vector, which is gone at the end of the statement.
    const TablePlan plan = PlanTables(MappingFor(mode), {description})[0];
    EXPECT_THAT(Notes(plan, NoteKind::kReduced),
                ElementsAre(HasSubstr("read with SELECT *, which leaves out invisible columns")));
  }
}

// A table named as one of the file's own system tables gets a name of its own.
TEST(TableNamesTest, SystemTableNamesAreNeverTaken) {
  const TablePlan plan =
      ClassicPlan(DescriptionOf("msysobjects", {Field("x", MYSQL_TYPE_LONG, 11)}));
  // The comparison ignores case, msysobjects against MSysObjects, and the source spelling is kept
  // in front of the number.
  EXPECT_EQ(plan.access_name, "msysobjects_2");
  EXPECT_THAT(Notes(plan, NoteKind::kTableRenamed),
              ElementsAre("created as `msysobjects_2`: the name `msysobjects` is taken by the "
                          "file's system table `MSysObjects`"));
}

struct ColumnNameCase {
  const char* why;
  std::vector<const char*> columns;
  std::vector<std::string> names;  // as planned
  // In these cases, the columns that had to take a number. Turning a.b into a_b gives no note of
  // this kind, as the first case shows with 0.
  size_t renamed;                  // notes
};

TEST(ClassicColumnsTest, CollidingNamesAreNumberedWithinTheTable) {
  // Numbers can be given only once the plain names of all columns are known: with a_b, a.b, a_b_2
  // the second column wants a_b, finds it taken, skips a_b_2 because the third column owns it, and
  // becomes a_b_3. The numbered long name has 32 characters: the limit of 30 applies to the cut,
  // not to the number added after it.
  const ColumnNameCase kCases[] = {
      {"no collision keeps every name", {"id", "a.b", "Name"}, {"id", "a_b", "Name"}, 0},
      {"characters that become _", {"a.b", "a_b"}, {"a_b", "a_b_2"}, 1},
      {"long names cut to one",
       {"customer_preferred_contact_time_start", "customer_preferred_contact_time_end"},
       {"customer_preferred_contact_tim", "customer_preferred_contact_tim_2"},
       1},
      {"a number never takes a later column's own name",
       {"a_b", "a.b", "a_b_2"},
       {"a_b", "a_b_3", "a_b_2"},
       1},
      {"three of one name", {"x!", "x.", "x["}, {"x_", "x__2", "x__3"}, 2},
  };
  for (const ColumnNameCase& c : kCases) {
    SCOPED_TRACE(c.why);
    std::vector<MYSQL_FIELD> fields;
    for (const char* column : c.columns) fields.push_back(Field(column, MYSQL_TYPE_LONG, 11));
    const TablePlan plan = ClassicPlan(DescriptionOf("t", fields));
    EXPECT_EQ(Names(plan), c.names);
    EXPECT_EQ(Notes(plan, NoteKind::kRenamed).size(), c.renamed);
    EXPECT_THAT(Notes(plan, NoteKind::kColumnMadeLong), IsEmpty());
  }
}

TEST(ClassicColumnsTest, RenamedColumnsAndKeysMakeOneStatement) {
  const std::vector<MYSQL_FIELD> fields = {Field("a.b", MYSQL_TYPE_LONG, 11),
                                           Field("a_b", MYSQL_TYPE_LONG, 11)};
  // The key names the source column a_b, which the plan calls a_b_2 because a.b came first and
  // took a_b. Column list and key clause must agree on that, or the engine would put the key on
  // the other column.
  const TablePlan plan = ClassicPlan(DescriptionOf("t", fields, {KeyOn("PRIMARY", true, {"a_b"})}));
  EXPECT_THAT(Notes(plan, NoteKind::kRenamed),
              ElementsAre("`a_b` as `A_B_2`: the name `A_B` is taken by column `a.b`"));
  EXPECT_EQ(plan.create_statement,
            "CREATE TABLE `t`(`A_B` NUMBER, `A_B_2` Number, PRIMARY KEY(\"a_b_2\"));");
}

TEST(LargestRowBytesTest, FollowsTheEngineRowLayout) {
  // 2 (column count) + 8 (one Number) + 1 (null mask) + 4 + 2 * 2 (two variable columns'
  // offsets) + 20 (Text of 10 characters, 2 bytes each) + 12 (a Memo's reference).
  const TablePlan plan = ClassicPlan(DescriptionOf(
      "t", {Field("n", MYSQL_TYPE_LONG, 11), Varchar("t", 10),
            Field("m", MYSQL_TYPE_BLOB, 65535, kUtf8mb4)}));
  // 51 bytes in all. The null mask takes one byte for every eight columns, begun or full, so three
  // columns need one.
  EXPECT_EQ(LargestRowBytes(plan), 2u + 8 + 1 + 4 + 4 + 20 + 12);
}

// The bound is the engine's own: a row of the largest values fits at 4060 bytes and is refused
// one byte past it.
TEST(LargestRowBytesTest, IsTheRowTheEngineTakesOrRefuses) {
  // The fixed parts for nine columns are 2 for the count, 2 for the null mask and 4 + 9 * 2 for
  // the offsets, 26 in all. The eight Text columns add 8 * 250 * 2 = 4000, so 34 binary bytes make
  // exactly 4060 and 35 make 4061.
  for (const unsigned long binary_bytes : {34ul, 35ul}) {
    SCOPED_TRACE(binary_bytes);
    // Made anew in each pass, since both passes create a table w.
    ScratchDatabase database("largest_row");
    ASSERT_TRUE(database.created);
    // Eight Text columns of 250 characters and one Binary column.
    std::deque<std::string> names;
    std::vector<MYSQL_FIELD> fields;
    std::string values;  // the row's literals
    for (int i = 0; i < 8; ++i) {
      names.push_back("t" + std::to_string(i));
      fields.push_back(Varchar(names.back().c_str(), 250));
      values += "'";
      for (int k = 0; k < 250; ++k) values += "\xD0\x96";  // Ж: no compression, 2 bytes each
      values += "', ";
    }
    fields.push_back(Field("b", MYSQL_TYPE_VAR_STRING, binary_bytes, kBinary));
    values += "0x";
    for (unsigned long k = 0; k < binary_bytes; ++k) values += "AB";
    // The plan before the row-size check moved anything out of the row.
    const std::vector<TablePlan> mapped =
        MappingFor(SchemaMode::kClassic).Map({DescriptionOf("w", fields)});
    const size_t largest = LargestRowBytes(mapped[0]);
    EXPECT_EQ(largest, 4060 + (binary_bytes - 34));

    ASSERT_TRUE(
        database.session.Execute(BuildCreateTableStatement("w", BuildColumnList(mapped[0]), "")).ok());
    // The limit is met by the insert, not by CREATE TABLE: the table itself has to be accepted at
    // both sizes.
    EXPECT_EQ(database.session.Execute("INSERT INTO [w] VALUES (" + values + ");").ok(), largest <= 4060);
  }
}

TEST(ClassicColumnsTest, WidestTextColumnsBecomeMemoUntilTheRowFits) {
  // A Text column costs 2 bytes a character, a Memo 12, and either one a 2-byte offset. 8 x 254 is
  // 2 + 1 + 4 + 16 + 4064 = 4087, and one Memo saves 496. 30 x 250 is 15070, which is 11010 too
  // many; at 488 saved a column that takes 23. 200 x 10 is only 371 too many, but each Memo saves
  // just 8, so 47 have to go.
  const struct {
    const char* why;
    size_t count;  // VARCHAR columns of `characters` each
    unsigned long characters;
    size_t memo;  // how many become Memo: the last ones
  } kCases[] = {
      {"7 x 254 characters fit", 7, 254, 0},
      {"8 x 254 characters are 4087 bytes", 8, 254, 1},
      {"30 x 250 characters", 30, 250, 23},
      {"100 x 10 characters fit", 100, 10, 0},
      {"200 x 10 characters are 4431 bytes", 200, 10, 47},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    std::deque<std::string> names;
    std::vector<MYSQL_FIELD> fields;
    for (size_t i = 0; i < c.count; ++i) {
      names.push_back("c" + std::to_string(i));
      fields.push_back(Varchar(names.back().c_str(), c.characters));
    }
    const TablePlan plan = ClassicPlan(DescriptionOf("t", fields));
    EXPECT_LE(LargestRowBytes(plan), 4060u);
    EXPECT_EQ(Notes(plan, NoteKind::kColumnMadeLong).size(), c.memo);
    const std::vector<std::string> words = TypeWords(plan);
    for (size_t i = 0; i < c.count; ++i) {
      // True for the last c.memo columns: among equally wide ones the later go first. With 8
      // columns and 1 Memo only i = 7 reaches 8.
      EXPECT_EQ(words[i], i + c.memo >= c.count ? "Memo" : "Text") << i;
    }
  }
  // The widest go first, whatever their place; Binary becomes OLEObject.
  const std::vector<MYSQL_FIELD> mixed = {
      Varchar("w1", 254), Varchar("w2", 254), Varchar("w3", 254),
      Varchar("w4", 254), Varchar("w5", 254), Varchar("w6", 254),
      Varchar("w7", 254), Varchar("w8", 254), Varchar("narrow", 20)};
  // The nine columns come to 4130 bytes. Turning narrow into Memo would save only 28; w8, the last
  // of the widest, saves 496 and the row fits at 3634, so nothing else changes.
  EXPECT_THAT(TypeWords(ClassicPlan(DescriptionOf("t", mixed))),
              ElementsAre("Text", "Text", "Text", "Text", "Text", "Text", "Text", "Memo", "Text"));
  // A key column stays indexable while another can go.
  EXPECT_THAT(TypeWords(ClassicPlan(DescriptionOf(
                  "t", mixed, {KeyOn("PRIMARY", true, {"w8"}), KeyOn("k", false, {"w7"})}))),
              ElementsAre("Text", "Text", "Text", "Text", "Text", "Memo", "Text", "Text", "Text"));
  std::deque<std::string> names;
  std::vector<MYSQL_FIELD> binary;
  for (int i = 0; i < 17; ++i) {
    names.push_back("b" + std::to_string(i));
    binary.push_back(Field(names.back().c_str(), MYSQL_TYPE_VAR_STRING, 255, kBinary));
  }
  // 17 columns of 255 bytes make 2 + 3 + 4 + 34 + 4335 = 4378, which is 318 too many. One column
  // cannot give up more than its 255 bytes, so two have to go. As with Text, the last columns go
  // first, and b14 stays Binary.
  const TablePlan plan = ClassicPlan(DescriptionOf("t", binary));
  EXPECT_EQ(TypeWords(plan)[14], "Binary");
  EXPECT_THAT(Notes(plan, NoteKind::kColumnMadeLong),
              ElementsAre(HasSubstr("`b15` as OLEObject"), HasSubstr("`b16` as OLEObject")));
}

}  // namespace
}  // namespace rowvane::convert
