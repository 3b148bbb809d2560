// Parser cases: the statement shapes the conversion sends, Jet's type words, key clauses,
// foreign keys, CREATE INDEX, ALTER TABLE, INSERT literals, and syntax errors with their positions.
#include "target/sql/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rowvane::target::sql {
namespace {

// Parses the statement and hands back the expected alternative of the variant. A failed parse is
// reported twice, once with its status and once as a wrong kind; a parse that gave another
// statement kind is reported only by the second message. In both cases the caller gets an empty T
// and keeps running, because a function that returns a value cannot use ASSERT.
template <typename T>
T ParseAs(std::string_view sql) {
  Result<Statement> result = ParseStatement(sql);
  EXPECT_TRUE(result.ok()) << result.status().ToString();
  if (!result.ok() || !std::holds_alternative<T>(*result)) {
    ADD_FAILURE() << "wrong statement kind for " << sql;
    return T{};
  }
  // The result is not read again, so the statement can be moved out of it instead of copied.
  return std::get<T>(std::move(result).value());
}

// Keeps the order of the definitions, so a comparison with the returned list checks the column
// order as well as the names.
std::vector<std::string> Names(const CreateTable& table) {
  std::vector<std::string> names;
  for (const ColumnDef& column : table.columns) names.push_back(column.name);
  return names;
}

// The columns are defined in backticks while the key clauses name them in double quotes. Both
// spellings must come out as the same bare name, or a key could not be matched to its column.
TEST(ParserTest, ConversionCreateTableWithKeys) {
  const CreateTable t = ParseAs<CreateTable>(
      "CREATE TABLE `T`(`A` NUMBER, `B` TEXT, `C` Memo, PRIMARY KEY(\"A\"),  UNIQUE (\"B\"));");
  EXPECT_EQ(t.table, "T");
  EXPECT_EQ(Names(t), (std::vector<std::string>{"A", "B", "C"}));
  // NUMBER without a precision is a double here, not a decimal.
  EXPECT_EQ(t.columns[0].type.type, ColumnType::kDouble);
  EXPECT_EQ(t.columns[1].type.type, ColumnType::kText);
  EXPECT_EQ(t.columns[1].type.size, 0);  // the engine's default size
  EXPECT_EQ(t.columns[2].type.type, ColumnType::kMemo);
  EXPECT_FALSE(t.columns[0].not_null);
  // ASSERT rather than EXPECT, because the next lines dereference the optional and a missing key
  // must end the test first. The size check before unique_keys[0] is there for the same reason.
  ASSERT_TRUE(t.primary_key.has_value());
  // A key clause without CONSTRAINT has an empty name, not a generated one.
  EXPECT_EQ(t.primary_key->name, "");
  EXPECT_EQ(t.primary_key->columns, std::vector<std::string>{"A"});
  ASSERT_EQ(t.unique_keys.size(), 1u);
  EXPECT_EQ(t.unique_keys[0].columns, std::vector<std::string>{"B"});
}

TEST(ParserTest, ConversionCreateTableShapes) {
  // Multi-column keys without blanks, every conversion type word, no key clause at all.
  const CreateTable keys = ParseAs<CreateTable>(
      "CREATE TABLE `order lines`(`ID` NUMBER, `LINE` NUMBER, `CODE` TEXT, `WHEN` DATETIME, "
      "`PIC` OLEOBJECT, `NOTE` Text, PRIMARY KEY(\"ID\",\"LINE\"),  UNIQUE (\"CODE\",\"WHEN\"))");
  EXPECT_EQ(keys.table, "order lines");
  // Key columns keep the order of the clause, which matters for a key over more than one column.
  EXPECT_EQ(keys.primary_key->columns, (std::vector<std::string>{"ID", "LINE"}));
  EXPECT_EQ(keys.unique_keys[0].columns, (std::vector<std::string>{"CODE", "WHEN"}));
  EXPECT_EQ(keys.columns[3].type.type, ColumnType::kDateTime);
  EXPECT_EQ(keys.columns[4].type.type, ColumnType::kOle);

  const CreateTable plain =
      ParseAs<CreateTable>("CREATE TABLE `t`(`X` DateTime);");
  // With no key clause the primary key is an empty optional and the unique keys an empty list, so
  // callers can tell a missing key from one that has no name.
  EXPECT_FALSE(plain.primary_key.has_value());
  EXPECT_TRUE(plain.unique_keys.empty());

  // Names the column-name rules produce: blanks kept, a backslash, two underscores, UTF-8.
  const CreateTable names = ParseAs<CreateTable>(
      "CREATE TABLE `a_b`(` LEAD`  NUMBER,`\\` TEXT,`__` MEMO,`\xC3\x84PFEL \xF0\x9F\x8D\x8E` "
      "OLEObject , PRIMARY KEY(\" LEAD\"))");
  // Blanks inside the delimiters belong to the name and blanks outside do not: ` LEAD` keeps its
  // leading blank, while the two blanks before NUMBER vanish. The backslash is an ordinary
  // character, and the non-ASCII name must keep its UTF-8 bytes unchanged.
  EXPECT_EQ(Names(names),
            (std::vector<std::string>{" LEAD", "\\", "__", "\xC3\x84PFEL \xF0\x9F\x8D\x8E"}));
  EXPECT_EQ(names.primary_key->columns, std::vector<std::string>{" LEAD"});
}

// Covers bare names, backticks, square brackets and double quotes in one statement, with the
// keywords in mixed case. Table, column and constraint names all go through the same forms.
TEST(ParserTest, NamesInEveryDelimiterStyle) {
  const CreateTable t = ParseAs<CreateTable>(
      "create table [my table] ( plain long, `a``b` text(10), [c]]d] short, \"e\"\"f\" byte,"
      " CONSTRAINT [pk x] PRIMARY KEY ([plain], `a``b`), constraint uq unique (\"e\"\"f\"),"
      " unique (`c]d`))");
  EXPECT_EQ(t.table, "my table");
  // A delimiter inside a name is written twice and read as one: a``b gives a`b, c]]d gives c]d and
  // e""f gives e"f. In brackets it is the closing one that is doubled.
  EXPECT_EQ(Names(t), (std::vector<std::string>{"plain", "a`b", "c]d", "e\"f"}));
  EXPECT_EQ(t.primary_key->name, "pk x");
  // The key lists use bare names after unescaping. The last UNIQUE clause names the column in
  // backticks as c]d with a single bracket, since only the delimiter in use needs doubling, and it
  // still has to equal the column defined as [c]]d].
  EXPECT_EQ(t.primary_key->columns, (std::vector<std::string>{"plain", "a`b"}));
  ASSERT_EQ(t.unique_keys.size(), 2u);
  // Named and unnamed unique clauses share one list in the order they were written.
  EXPECT_EQ(t.unique_keys[0].name, "uq");
  EXPECT_EQ(t.unique_keys[0].columns, std::vector<std::string>{"e\"f"});
  EXPECT_EQ(t.unique_keys[1].name, "");
  EXPECT_EQ(t.unique_keys[1].columns, std::vector<std::string>{"c]d"});
}

TEST(ParserTest, TypeWords) {
  struct Case {
    std::string type;
    ColumnType expected;
    // Zero means that the type was written without a size; no range is applied here to fill it in.
    int size = 0;
    int precision = 0;
    int scale = 0;
  };
  // Type words match without regard to case, and some are prefixes of longer ones: BIT alone is a
  // boolean, but BIT VARYING(4) is a binary of size 4, so the parser has to look at the following
  // word before it decides. A bare DECIMAL gets precision 18 and scale 0, and NUMERIC(10) sets
  // only the precision and leaves the scale at 0. DEC(28, 28) shows that the scale may equal the
  // precision.
  const std::vector<Case> cases = {
      {"NUMBER", ColumnType::kDouble},      {"number", ColumnType::kDouble},
      {"TEXT", ColumnType::kText},          {"MEMO", ColumnType::kMemo},
      {"OLEOBJECT", ColumnType::kOle},      {"DATETIME", ColumnType::kDateTime},
      {"DateTime", ColumnType::kDateTime},  {"OLEObject", ColumnType::kOle},
      {"BIT", ColumnType::kBoolean},        {"YESNO", ColumnType::kBoolean},
      {"LOGICAL", ColumnType::kBoolean},    {"Boolean", ColumnType::kBoolean},
      {"BYTE", ColumnType::kByte},          {"TINYINT", ColumnType::kByte},
      {"INTEGER1", ColumnType::kByte},      {"SHORT", ColumnType::kInteger},
      {"SMALLINT", ColumnType::kInteger},   {"INTEGER2", ColumnType::kInteger},
      {"LONG", ColumnType::kLong},          {"INT", ColumnType::kLong},
      {"INTEGER", ColumnType::kLong},       {"INTEGER4", ColumnType::kLong},
      {"SINGLE", ColumnType::kSingle},      {"REAL", ColumnType::kSingle},
      {"FLOAT4", ColumnType::kSingle},      {"IEEESINGLE", ColumnType::kSingle},
      {"DOUBLE", ColumnType::kDouble},      {"FLOAT", ColumnType::kDouble},
      {"FLOAT8", ColumnType::kDouble},      {"IEEEDOUBLE", ColumnType::kDouble},
      {"CURRENCY", ColumnType::kCurrency},  {"MONEY", ColumnType::kCurrency},
      {"DECIMAL", ColumnType::kNumeric, 0, 18, 0},
      {"NUMERIC(10)", ColumnType::kNumeric, 0, 10, 0},
      {"DEC(28, 28)", ColumnType::kNumeric, 0, 28, 28},
      {"decimal(12,4)", ColumnType::kNumeric, 0, 12, 4},
      {"TEXT(50)", ColumnType::kText, 50},  {"VARCHAR(255)", ColumnType::kText, 255},
      {"CHAR(1)", ColumnType::kText, 1},    {"STRING", ColumnType::kText},
      {"ALPHANUMERIC", ColumnType::kText},  {"CHARACTER VARYING(20)", ColumnType::kText, 20},
      {"NATIONAL CHARACTER VARYING (7)", ColumnType::kText, 7},
      {"NATIONAL CHAR", ColumnType::kText}, {"NVARCHAR(3)", ColumnType::kText, 3},
      {"LONGTEXT", ColumnType::kMemo},      {"LONGCHAR", ColumnType::kMemo},
      {"NOTE", ColumnType::kMemo},          {"NTEXT", ColumnType::kMemo},
      {"BINARY", ColumnType::kBinary},      {"BINARY(16)", ColumnType::kBinary, 16},
      {"VARBINARY(255)", ColumnType::kBinary, 255},
      {"BIT VARYING(4)", ColumnType::kBinary, 4},
      {"BINARY VARYING", ColumnType::kBinary},
      {"LONGBINARY", ColumnType::kOle},     {"GENERAL", ColumnType::kOle},
      {"IMAGE", ColumnType::kOle},          {"DATE", ColumnType::kDateTime},
      {"TIME", ColumnType::kDateTime},      {"TIMESTAMP", ColumnType::kDateTime},
      {"GUID", ColumnType::kGuid},          {"UNIQUEIDENTIFIER", ColumnType::kGuid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const CreateTable t = ParseAs<CreateTable>("CREATE TABLE t (c " + c.type + ")");
    // Guards the indexing below and shows that a type of several words, such as NATIONAL CHARACTER
    // VARYING (7), was not split into more columns.
    ASSERT_EQ(t.columns.size(), 1u);
    EXPECT_EQ(t.columns[0].type.type, c.expected);
    EXPECT_EQ(t.columns[0].type.size, c.size);
    EXPECT_EQ(t.columns[0].type.precision, c.precision);
    EXPECT_EQ(t.columns[0].type.scale, c.scale);
  }
}

// Attributes may follow the type in different orders: NOT NULL stands before a key in column a and
// after one in column d. WITH COMPRESSION and its short form WITH COMP are accepted and leave no
// trace in the fields checked here.
TEST(ParserTest, ColumnAttributes) {
  const CreateTable t = ParseAs<CreateTable>(
      "CREATE TABLE t (a LONG NOT NULL PRIMARY KEY, b TEXT(20) WITH COMPRESSION NULL,"
      " c MEMO WITH COMP NOT NULL, d LONG CONSTRAINT u1 UNIQUE NOT NULL)");
  EXPECT_TRUE(t.columns[0].not_null);
  // An explicit NULL gives the same result as writing nothing.
  EXPECT_FALSE(t.columns[1].not_null);
  EXPECT_TRUE(t.columns[2].not_null);
  EXPECT_TRUE(t.columns[3].not_null);
  ASSERT_TRUE(t.primary_key.has_value());
  // A key written on a column ends up in the same table-level fields as a key clause, as a key
  // over that one column. Code that reads the parsed table therefore needs only one place to look.
  EXPECT_EQ(t.primary_key->columns, std::vector<std::string>{"a"});
  ASSERT_EQ(t.unique_keys.size(), 1u);
  // The name after CONSTRAINT belongs to the key that follows it, not to the column.
  EXPECT_EQ(t.unique_keys[0].name, "u1");
  EXPECT_EQ(t.unique_keys[0].columns, std::vector<std::string>{"d"});
}

TEST(ParserTest, ForeignKeys) {
  using A = ReferenceAction;
  struct Case {
    std::string sql;  // a CREATE TABLE whose last foreign key is checked
    std::string name;
    std::vector<std::string> columns;
    std::string table;
    // Empty when REFERENCES names only the table. The parser does not fill in the other table's
    // primary key, so whoever uses the definition has to resolve it.
    std::vector<std::string> referenced;
    // Note the order of these two fields: update comes before delete, while the second statement
    // below writes its rules the other way round. Rules are recognized by their word, not by their
    // place.
    A on_update;
    A on_delete;
  };
  // kNone stands both for a rule that was left out and for a written NO ACTION, so the two cannot
  // be told apart afterwards. The last two rows put the reference on the column itself, where the
  // column list holds just that column.
  const Case cases[] = {
      {"CREATE TABLE o (c LONG, CONSTRAINT fk FOREIGN KEY (c) REFERENCES [cust] (id))", "fk",
       {"c"}, "cust", {"id"}, A::kNone, A::kNone},
      {"CREATE TABLE o (a LONG, b TEXT(5), FOREIGN KEY (a, `b`) REFERENCES p (x, y) "
       "on delete cascade ON UPDATE SET NULL)",
       "", {"a", "b"}, "p", {"x", "y"}, A::kSetNull, A::kCascade},
      {"CREATE TABLE t (id LONG PRIMARY KEY, up LONG, FOREIGN KEY (up) REFERENCES t "
       "ON UPDATE CASCADE ON DELETE NO ACTION);",
       "", {"up"}, "t", {}, A::kCascade, A::kNone},
      {"CREATE TABLE o (c LONG NOT NULL CONSTRAINT r REFERENCES \"cust\" ON DELETE SET NULL)", "r",
       {"c"}, "cust", {}, A::kNone, A::kSetNull},
      {"CREATE TABLE o (c LONG REFERENCES cust (k), d LONG)", "", {"c"}, "cust", {"k"}, A::kNone,
       A::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const CreateTable table = ParseAs<CreateTable>(c.sql);
    // back() on an empty vector is undefined behavior, so the test has to stop here when no
    // foreign key was parsed.
    ASSERT_FALSE(table.foreign_keys.empty());
    const ForeignKeyDef& key = table.foreign_keys.back();
    EXPECT_EQ(key.name, c.name);
    EXPECT_EQ(key.columns, c.columns);
    EXPECT_EQ(key.referenced_table, c.table);
    EXPECT_EQ(key.referenced_columns, c.referenced);
    EXPECT_EQ(key.on_update, c.on_update);
    EXPECT_EQ(key.on_delete, c.on_delete);
  }
  // A column-level reference keeps the column's other attributes.
  const CreateTable t = ParseAs<CreateTable>("CREATE TABLE o (c LONG NOT NULL REFERENCES p, d TEXT)");
  // The reference has neither a column list nor a rule, so the parser must end it at the comma and
  // read d as a new column. Two columns prove that it did.
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_TRUE(t.columns[0].not_null);
}

// The kind says which member holds the constraint: key for a primary or unique key, foreign_key
// for a reference. Each check below reads only the member that fits the kind.
TEST(ParserTest, AlterTableAddConstraint) {
  const AlterTable pk = ParseAs<AlterTable>("ALTER TABLE [t] ADD CONSTRAINT pk PRIMARY KEY (a, b);");
  EXPECT_EQ(pk.table, "t");
  EXPECT_EQ(pk.kind, AlterTable::Kind::kPrimaryKey);
  EXPECT_EQ(pk.key.name, "pk");
  EXPECT_EQ(pk.key.columns, (std::vector<std::string>{"a", "b"}));
  const AlterTable unique = ParseAs<AlterTable>("alter table t add constraint `u` unique (`c`)");
  EXPECT_EQ(unique.kind, AlterTable::Kind::kUnique);
  EXPECT_EQ(unique.key.name, "u");
  const AlterTable fk = ParseAs<AlterTable>(
      "ALTER TABLE o ADD CONSTRAINT r FOREIGN KEY (c) REFERENCES p (id) ON DELETE CASCADE");
  EXPECT_EQ(fk.kind, AlterTable::Kind::kForeignKey);
  // The constraint name is stored in the foreign key itself, in the same field that CREATE TABLE
  // fills.
  EXPECT_EQ(fk.foreign_key.name, "r");
  EXPECT_EQ(fk.foreign_key.referenced_table, "p");
  EXPECT_EQ(fk.foreign_key.on_delete, ReferenceAction::kCascade);
}

// Columns 0 to 2 are autonumbers, 3 to 10 carry one default each, and 11 has two DEFAULT clauses.
// The loops below rely on these places, so a column added in the middle shifts the indexes.
TEST(ParserTest, AutoNumbersAndDefaults) {
  const CreateTable t = ParseAs<CreateTable>(
      "CREATE TABLE t (id COUNTER, n AUTOINCREMENT(100, 1) NOT NULL, k COUNTER (-5, 2),"
      " a LONG DEFAULT -7, b TEXT(9) DEFAULT 'it''s' NOT NULL, c DATETIME DEFAULT #2000-01-31 10:00#,"
      " d DATETIME DEFAULT Now(), e DATE DEFAULT date ( ), f BIT DEFAULT TRUE, g BIT DEFAULT no,"
      " h CURRENCY DEFAULT \"1.5\", i LONG DEFAULT 3 DEFAULT NULL)");
  ASSERT_EQ(t.columns.size(), 12u);
  // COUNTER and AUTOINCREMENT are not column types of their own: they give a Long column with the
  // autonumber settings attached. Only that optional sets them apart from an ordinary Long such as
  // column 3.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.columns[i].type.type, ColumnType::kLong) << i;
    ASSERT_TRUE(t.columns[i].autonumber.has_value()) << i;
  }
  // Without parentheses both numbers are 1. With them both must be given, as the COUNTER(1) case
  // in the Errors test shows.
  EXPECT_EQ(t.columns[0].autonumber->seed, 1);
  EXPECT_EQ(t.columns[0].autonumber->increment, 1);
  EXPECT_EQ(t.columns[1].autonumber->seed, 100);
  EXPECT_TRUE(t.columns[1].not_null);
  // The seed may be negative, and a blank may stand between COUNTER and its parenthesis.
  EXPECT_EQ(t.columns[2].autonumber->seed, -5);
  EXPECT_EQ(t.columns[2].autonumber->increment, 2);
  EXPECT_FALSE(t.columns[3].autonumber.has_value());

  struct Expected {
    DefaultSpec::Kind kind;
    LiteralKind literal;
    std::string text;
  };
  // The parser keeps defaults as written and does not fit them to the column: "1.5" on a CURRENCY
  // column stays a string. A date loses its # marks and keeps its text under the kind kDate. Now()
  // and Date() have no literal, which shows as kNull with empty text. TRUE becomes the number -1,
  // Access's value for true, and no becomes 0.
  const std::vector<Expected> defaults = {
      {DefaultSpec::Kind::kLiteral, LiteralKind::kNumber, "-7"},
      {DefaultSpec::Kind::kLiteral, LiteralKind::kString, "it's"},
      {DefaultSpec::Kind::kDate, LiteralKind::kString, "2000-01-31 10:00"},
      {DefaultSpec::Kind::kNow, LiteralKind::kNull, ""},
      {DefaultSpec::Kind::kToday, LiteralKind::kNull, ""},
      {DefaultSpec::Kind::kLiteral, LiteralKind::kNumber, "-1"},
      {DefaultSpec::Kind::kLiteral, LiteralKind::kNumber, "0"},
      {DefaultSpec::Kind::kLiteral, LiteralKind::kString, "1.5"},
  };
  for (size_t k = 0; k < defaults.size(); ++k) {
    SCOPED_TRACE(k);
    // Skips the three autonumber columns: k = 0 is column a at index 3, and k = 7 is column h at
    // index 10.
    const ColumnDef& column = t.columns[3 + k];
    ASSERT_TRUE(column.default_value.has_value());
    EXPECT_EQ(column.default_value->kind, defaults[k].kind);
    EXPECT_EQ(column.default_value->literal.kind, defaults[k].literal);
    EXPECT_EQ(column.default_value->literal.text, defaults[k].text);
  }
  // NOT NULL after a default must still be read as an attribute and not as part of the default's
  // value.
  EXPECT_TRUE(t.columns[4].not_null);
  EXPECT_FALSE(t.columns[11].default_value.has_value());  // DEFAULT NULL undoes the earlier one
}

TEST(ParserTest, CreateIndex) {
  const CreateIndex plain = ParseAs<CreateIndex>("CREATE INDEX ord_ind ON [orders] (a,b);");
  EXPECT_EQ(plain.index, "ord_ind");
  EXPECT_EQ(plain.table, "orders");
  EXPECT_EQ(plain.columns, (std::vector<std::string>{"a", "b"}));
  // Runs parallel to columns, with one flag per column even when no direction is written.
  EXPECT_EQ(plain.descending, (std::vector<bool>{false, false}));
  EXPECT_FALSE(plain.unique);
  EXPECT_FALSE(plain.primary);

  const CreateIndex unique = ParseAs<CreateIndex>(
      "create unique index `ix 1` on `my t` ([a] asc, `b` DESC, \"c\")");
  EXPECT_EQ(unique.index, "ix 1");
  EXPECT_EQ(unique.table, "my t");
  // ASC and a missing direction both give false; only DESC sets the flag.
  EXPECT_EQ(unique.descending, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(unique.unique);

  const CreateIndex primary = ParseAs<CreateIndex>("CREATE INDEX pk ON t (id) WITH PRIMARY");
  EXPECT_TRUE(primary.primary);
  // WITH PRIMARY also sets unique, although the statement never says UNIQUE, so code that only
  // looks at unique handles a primary index correctly.
  EXPECT_TRUE(primary.unique);
}

std::vector<Literal> Values(std::string_view sql) { return ParseAs<Insert>(sql).values; }

TEST(ParserTest, ConversionInsert) {
  const Insert insert =
      ParseAs<Insert>("INSERT INTO `t` VALUES('1','O''Brien',NULL,2020,'-1');");
  EXPECT_EQ(insert.table, "t");
  // No column list is an empty optional, which differs from a list without names.
  EXPECT_FALSE(insert.columns.has_value());
  ASSERT_EQ(insert.values.size(), 5u);
  // Quotes decide the kind, not the content: '1' and '-1' are strings, while the bare 2020 is a
  // number. Fitting values to the columns is not done in the parser.
  const std::vector<std::pair<LiteralKind, std::string>> expected = {
      {LiteralKind::kString, "1"},   {LiteralKind::kString, "O'Brien"}, {LiteralKind::kNull, ""},
      {LiteralKind::kNumber, "2020"}, {LiteralKind::kString, "-1"}};
  // Zero-based offsets of the first character of each literal, opening quote included. "INSERT
  // INTO `t` VALUES(" takes 23 characters, so '1' starts at 23 and the next value at 27.
  // 'O''Brien' fills ten characters from 27 to 36, although its text has only seven, and after the
  // comma NULL starts at 38.
  const std::vector<size_t> positions = {23, 27, 38, 43, 48};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(insert.values[i].kind, expected[i].first);
    EXPECT_EQ(insert.values[i].text, expected[i].second);
    EXPECT_EQ(insert.values[i].position, positions[i]);
  }
}

TEST(ParserTest, InsertLiterals) {
  struct Case {
    std::string values;
    LiteralKind kind;
    std::string text;
  };
  // Numbers stay text, so -12.5e-3 loses no digits, but the blank in "+ 7" is dropped to give +7.
  // The words TRUE and FALSE turn into -1 and 0. Hexadecimal digits of either case become raw
  // bytes, and 0x alone is an empty binary, not an error. The last row passes a length of 3
  // because its first byte is zero and would otherwise end the string at once.
  const std::vector<Case> cases = {
      {"''", LiteralKind::kString, ""},
      {"'00:00:00'", LiteralKind::kString, "00:00:00"},
      {"'a/b ''c'' \xF0\x9F\x98\x80'", LiteralKind::kString, "a/b 'c' \xF0\x9F\x98\x80"},
      {"'line\nbreak'", LiteralKind::kString, "line\nbreak"},
      {"\"double\"", LiteralKind::kString, "double"},
      {"-12.5e-3", LiteralKind::kNumber, "-12.5e-3"},
      {"+ 7", LiteralKind::kNumber, "+7"},
      {".5", LiteralKind::kNumber, ".5"},
      {"null", LiteralKind::kNull, ""},
      {"True", LiteralKind::kNumber, "-1"},
      {"FALSE", LiteralKind::kNumber, "0"},
      {"0x", LiteralKind::kBinary, ""},
      {"0x00fF10", LiteralKind::kBinary, std::string("\x00\xff\x10", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    const std::vector<Literal> values = Values("INSERT INTO t VALUES(" + c.values + ")");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].kind, c.kind);
    EXPECT_EQ(values[0].text, c.text);
    // "INSERT INTO t VALUES(" has 21 characters. For a signed number the position is that of the
    // sign, even when a blank follows it.
    EXPECT_EQ(values[0].position, 21u);
  }
}

// Blanks, tabs and both kinds of line ending may stand between the tokens, before the statement
// and after its closing semicolon.
TEST(ParserTest, InsertWithColumnsAndLayout) {
  const Insert insert = ParseAs<Insert>(
      "  insert\ninto [t 1]\t( `a` , [b],\"c\" )\r\nvalues ( 1 ,\n'x' , 0xAB )  ;  ");
  EXPECT_EQ(insert.table, "t 1");
  ASSERT_TRUE(insert.columns.has_value());
  EXPECT_EQ(*insert.columns, (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_EQ(insert.values.size(), 3u);
  // Two hexadecimal digits make one byte. 0xAB is not valid UTF-8 by itself, which is fine because
  // binary values are written in ASCII digits and are decoded after that.
  EXPECT_EQ(insert.values[2].text, "\xAB");
}

TEST(ParserTest, LargeLiteralIsKeptWhole) {
  // 16 << 20 is 16,777,216 bytes, far beyond the 255 characters of a TEXT column. The quote at
  // index 100 forces the parser to join the text before and after an escape instead of taking the
  // literal as one untouched piece.
  std::string memo(16 << 20, 'm');
  memo[100] = '\'';
  std::string sql = "INSERT INTO `t` VALUES('";
  for (char c : memo) {
    sql += c;
    // Doubles the quote as SQL requires, so the statement's copy of the text is one byte longer
    // than memo.
    if (c == '\'') sql += c;
  }
  sql += "')";
  const std::vector<Literal> values = Values(sql);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].text, memo);
}

TEST(ParserTest, Errors) {
  // A statement that must be refused, with the code and the complete message. Messages are
  // compared word for word, so a change of wording in the parser has to be made here too.
  struct Case {
    std::string sql;
    // Three codes are in use. kSyntaxError is for text the grammar does not allow, kUnsupported
    // for SQL that is recognized but not carried out, and kLimitExceeded for a well-formed size,
    // precision or scale out of range. CREATE VIEW is thus unsupported, while the misspelled
    // CREATE TABEL is a syntax error.
    StatusCode code;
    // Names the statement kind only once it is known; before that, and for broken UTF-8, the
    // message starts with "Syntax error at position". Positions count from zero.
    std::string message;
  };
  // The position is that of the token that did not fit, or the statement's length when the text
  // ran out: 27 for the table with no closing parenthesis. In `t(`A` the name runs to the second
  // backtick and is t(, so the error falls on A at 17. An unclosed string or date is reported at
  // its opening mark, not at the end. The four UTF-8 rows all fail at byte 24, just after the
  // quote: a lead byte without its continuation, a surrogate, a cut-off sequence and an overlong
  // zero.
  const std::vector<Case> cases = {
      {"", StatusCode::kSyntaxError, "Syntax error at position 0: expected CREATE, ALTER or INSERT"},
      {"CREATE TABLE `t`(`A` NULL)", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 21: expected a column type"},
      {"CREATE TABLE `t`(`A` , `B` Text);", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 21: expected a column type"},
      {"CREATE TABLE `t`(`A` Number, `B` );", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 33: expected a column type"},
      {"CREATE TABLE `t`();", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 17: expected a column definition or "
       "key clause"},
      {"CREATE TABLE `t`(`A` Number", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 27: expected a comma or )"},
      {"CREATE TABLE `t`(`A` Number));", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 28: expected the end of the statement"},
      {"CREATE TABLE `t`(`A` Number);;", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 29: expected the end of the statement"},
      {"CREATE TABLE `t(`A` Number)", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 17: expected ("},
      {"CREATE TABLE `t`(`A` Number, PRIMARY KEY(\"A\"), PRIMARY KEY(\"A\"))",
       StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 47: expected only one primary key per "
       "table"},
      {"CREATE TABLE `t`(`A` Number, PRIMARY(\"A\"))", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 36: expected KEY"},
      {"CREATE TABLE `t`(`A` Number, UNIQUE ())", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 37: expected a column name"},
      {"CREATE TABLE ``(`A` Number)", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 13: expected a name that is not empty"},
      {"CREATE TABLE `t`(`A` Text(0))", StatusCode::kLimitExceeded,
       "The size 0 at position 26 is outside 1 to 255"},
      {"CREATE TABLE `t`(`A` Text(256))", StatusCode::kLimitExceeded,
       "The size 256 at position 26 is outside 1 to 255"},
      {"CREATE TABLE `t`(`A` Decimal(29))", StatusCode::kLimitExceeded,
       "The decimal precision 29 at position 29 is outside 1 to 28"},
      {"CREATE TABLE `t`(`A` Decimal(5,6))", StatusCode::kLimitExceeded,
       "The decimal scale 6 at position 31 is larger than the precision 5"},
      {"CREATE TABLE `t`(`A` Text(x))", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 26: expected a size"},
      {"CREATE TABLE `t`(`A` Long(4))", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 25: expected a comma or )"},
      {"CREATE TABLE `t`(`A` COUNTER(1))", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 30: expected a comma and an increment"},
      {"CREATE TABLE `t`(`A` COUNTER(1, x))", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 32: expected an increment"},
      {"CREATE TABLE `t`(`A` Long DEFAULT x)", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 34: expected a default value: a "
       "number, a text, a #date#, TRUE, FALSE, Now() or Date()"},
      {"CREATE TABLE `t`(`A` Date DEFAULT #2000-01-01)", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 34: expected a closing # for this "
       "date"},
      {"CREATE TABLE `t`(`A` Date DEFAULT Now)", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 37: expected ("},
      {"CREATE TABLE t (a LONG, CHECK (a > 0))", StatusCode::kUnsupported,
       "CHECK constraints are not supported (position 24)"},
      {"CREATE TABLE t (a LONG, FOREIGN KEY (a) REFERENCES u (b) ON DELETE CASCADE ON DELETE "
       "SET NULL)",
       StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 75: expected one ON DELETE rule only"},
      {"CREATE TABLE t (a LONG, FOREIGN KEY (a) REFERENCES u (b) ON DELETE RESTRICT)",
       StatusCode::kUnsupported, "RESTRICT rules are not supported (position 67)"},
      {"CREATE TABLE t (a LONG, FOREIGN KEY (a) REFERENCES u (b) ON INSERT CASCADE)",
       StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 60: expected UPDATE or DELETE"},
      {"CREATE TABLE t (a LONG, FOREIGN KEY (a) REFERENCES u (b) ON UPDATE SET DEFAULT)",
       StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 71: expected NULL"},
      {"CREATE TABLE t (a LONG, FOREIGN KEY (a) u (b))", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 40: expected REFERENCES"},
      {"CREATE TABLE t (a LONG FOREIGN KEY (a) REFERENCES u)", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 23: expected a comma or )"},
      {"ALTER TABLE t ADD PRIMARY KEY (a)", StatusCode::kSyntaxError,
       "Syntax error in ALTER TABLE statement at position 18: expected CONSTRAINT and the "
       "constraint's name"},
      {"ALTER TABLE t ADD CONSTRAINT c CHECK (a > 0)", StatusCode::kUnsupported,
       "CHECK constraints are not supported (position 31)"},
      {"ALTER TABLE t ADD COLUMN a LONG", StatusCode::kUnsupported,
       "ALTER TABLE ... ADD COLUMN is not supported (position 18)"},
      {"ALTER TABLE t DROP CONSTRAINT c", StatusCode::kUnsupported,
       "ALTER TABLE ... DROP is not supported (position 14)"},
      {"ALTER TABLE t ADD CONSTRAINT c UNIQUE (a) x", StatusCode::kSyntaxError,
       "Syntax error in ALTER TABLE statement at position 42: expected the end of the statement"},
      {"ALTER t ADD CONSTRAINT c UNIQUE (a)", StatusCode::kSyntaxError,
       "Syntax error in ALTER TABLE statement at position 6: expected TABLE"},
      {"CREATE TABLE `t`(`A` Number, 'x' Text)", StatusCode::kSyntaxError,
       "Syntax error in CREATE TABLE statement at position 29: expected a column definition or "
       "key clause"},
      {"CREATE VIEW v AS SELECT 1", StatusCode::kUnsupported,
       "CREATE VIEW statements are not supported (position 7)"},
      {"CREATE TABEL t (a long)", StatusCode::kSyntaxError,
       "Syntax error at position 7: expected TABLE, INDEX or UNIQUE INDEX"},
      {"CREATE UNIQUE TABLE t (a long)", StatusCode::kSyntaxError,
       "Syntax error at position 14: expected INDEX"},
      {"CREATE INDEX i ON t (a) WITH IGNORE NULL", StatusCode::kUnsupported,
       "WITH IGNORE NULL indexes are not supported (position 29)"},
      {"CREATE INDEX i ON t (a) WITH FOO", StatusCode::kSyntaxError,
       "Syntax error in CREATE INDEX statement at position 29: expected PRIMARY"},
      {"CREATE INDEX i t (a)", StatusCode::kSyntaxError,
       "Syntax error in CREATE INDEX statement at position 15: expected ON"},
      {"CREATE INDEX i ON t (a b)", StatusCode::kSyntaxError,
       "Syntax error in CREATE INDEX statement at position 23: expected ASC, DESC, a comma or )"},
      {"SELECT * FROM t", StatusCode::kUnsupported,
       "SELECT statements are not supported (position 0)"},
      {"drop table t", StatusCode::kUnsupported, "DROP statements are not supported (position 0)"},
      {"INSERT `t` VALUES(1)", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 7: expected INTO"},
      {"INSERT INTO `t` VALUES()", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 23: expected a value"},
      {"INSERT INTO `t` VALUES('a',)", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 27: expected a value"},
      {"INSERT INTO `t` VALUES('a' 'b')", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 27: expected a comma or )"},
      {"INSERT INTO `t` VALUES('it's')", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 27: expected a comma or )"},
      {"INSERT INTO `t` VALUES('abc)", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 23: expected a closing quote for this "
       "string"},
      {"INSERT INTO `t` VALUES(- 'a')", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 25: expected a number after the sign"},
      {"INSERT INTO `t` VALUES(0x123)", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 23: expected an even number of "
       "hexadecimal digits after 0x"},
      {"INSERT INTO `t` VALUES(1)(2)", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 25: expected the end of the statement"},
      {"INSERT INTO `t` VALUES(abc)", StatusCode::kSyntaxError,
       "Syntax error in INSERT INTO statement at position 23: expected a value"},
      {"INSERT INTO t SELECT * FROM u", StatusCode::kUnsupported,
       "INSERT INTO ... SELECT statements are not supported (position 14)"},
      {"INSERT INTO `t` VALUES('\xC3\x28')", StatusCode::kSyntaxError,
       "Syntax error at position 24: the statement is not valid UTF-8"},
      {"INSERT INTO `t` VALUES('\xED\xA0\x80')", StatusCode::kSyntaxError,
       "Syntax error at position 24: the statement is not valid UTF-8"},
      {"INSERT INTO `t` VALUES('\xF0\x9F\x98')", StatusCode::kSyntaxError,
       "Syntax error at position 24: the statement is not valid UTF-8"},
      {"INSERT INTO `t` VALUES('\xC0\x80')", StatusCode::kSyntaxError,
       "Syntax error at position 24: the statement is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const Result<Statement> result = ParseStatement(c.sql);
    // Ends the test if a statement is accepted, since the code and message checks below only make
    // sense for a failure.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), c.code);
    EXPECT_EQ(result.status().message(), c.message);
  }
}

}  // namespace
}  // namespace rowvane::target::sql

namespace rowvane::target::sql {
namespace {

// A parse into the last statement's room must give what a fresh parse gives, whatever came
// before: longer and shorter rows, quoted texts, signs, NULLs, a column list appearing and
// going, a failing statement in between, and a statement of another kind.
TEST(ParserTest, ReparseGivesWhatAFreshParseGives) {
  // The order matters, because each statement is parsed over what the one before it left. Starting
  // from nine values, the rows go to 4, 3, 2 and 5 values, so the list has to shrink and grow. The
  // unfinished row tests recovery from an error, and the CREATE TABLE makes the variant change its
  // kind and then change back.
  const std::vector<std::string> sequence = {
      "INSERT INTO `t` VALUES(1,'a long text that does not fit a short string','x',-5)",
      "INSERT INTO `t` VALUES(NULL,'it''s',0x00FF)",
      "INSERT INTO `t` (`a`,`b`) VALUES(+2,\"q\")",
      "INSERT INTO `t` VALUES(TRUE,FALSE,NULL,'',1.5e3)",
      "INSERT INTO `t` VALUES(1,",
      "INSERT INTO `u` VALUES('after an error')",
      "CREATE TABLE `v` (`a` LONG)",
      "INSERT INTO [w] VALUES(-0.25)",
  };
  // Declared outside the loop so that its contents carry over from one statement to the next.
  // Creating it inside would turn each pass into a fresh parse and test nothing.
  Result<Statement> reused = ParseStatement("INSERT INTO `first` VALUES(1,2,3,4,5,6,7,8,9)");
  for (const std::string& sql : sequence) {
    SCOPED_TRACE(sql);
    ReparseStatement(sql, reused);
    // The fresh parse is the reference, so no expected values need to be listed here; the tests
    // above check what a fresh parse gives.
    const Result<Statement> fresh = ParseStatement(sql);
    ASSERT_EQ(reused.ok(), fresh.ok());
    if (!fresh.ok()) {
      // Compares code, message and position together. The failed result stays in reused and is the
      // starting point of the next statement.
      EXPECT_EQ(reused.status().ToString(), fresh.status().ToString());
      // Neither result holds a statement after an error, so the dereferences below must not be
      // reached.
      continue;
    }
    // Equal indexes mean that both hold the same alternative. The null check on b below therefore
    // covers a as well.
    ASSERT_EQ(reused->index(), fresh->index());
    const Insert* a = std::get_if<Insert>(&*reused);
    const Insert* b = std::get_if<Insert>(&*fresh);
    // For the CREATE TABLE only the matching kind is checked; its fields are not compared.
    if (b == nullptr) continue;
    EXPECT_EQ(a->table, b->table);
    // The third statement has a column list and the fourth has none, so a list left over from the
    // earlier parse shows up here as a difference.
    EXPECT_EQ(a->columns, b->columns);
    // Catches values left over from a longer row and keeps the loop below within both lists.
    ASSERT_EQ(a->values.size(), b->values.size());
    for (size_t i = 0; i < b->values.size(); ++i) {
      EXPECT_EQ(a->values[i].kind, b->values[i].kind) << i;
      // A reused literal must drop its old text. In the second statement NULL takes the place that
      // held 1, and its text has to be empty, as in a fresh parse.
      EXPECT_EQ(a->values[i].text, b->values[i].text) << i;
      EXPECT_EQ(a->values[i].position, b->values[i].position) << i;
    }
  }
}

}  // namespace
}  // namespace rowvane::target::sql
