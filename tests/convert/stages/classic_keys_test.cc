// Which keys a classic table keeps, which become plain indexes and which are left out, from
// hand-made key definitions as the server lists them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "convert/classic_mapping.h"
#include "tests/convert/stages/field_builder.h"

namespace rowvane::convert {
namespace {

using ::testing::ElementsAre;
using testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::kBinary;
using testing::kUtf8mb4;
using testing::Varchar;

// One column of one key, in the server's order.
struct SourceKeyPart {
  std::string key_name;
  bool unique = false;
  // Empty for a key part that is an expression rather than a column; the case that expects the
  // reason "expression" relies on it.
  std::string column;
  bool prefix = false;
};

SourceKeyPart Part(const char* key, bool unique, const char* column, bool prefix = false) {
  return SourceKeyPart{key, unique, column, prefix};
}

// The keys of the parts, part by part in order.
std::vector<source::SourceKey> KeysOf(const std::vector<SourceKeyPart>& parts) {
  std::vector<source::SourceKey> keys;
  // A new key starts whenever the name differs from the part before, so the parts of one key must
  // stand next to each other: PRIMARY b, PRIMARY a, u c gives PRIMARY(b, a) and u(c), while a name
  // that came back later would start a second key. Uniqueness is read from the key's first part
  // only.
  for (const SourceKeyPart& part : parts) {
    if (keys.empty() || keys.back().name != part.key_name) {
      keys.push_back(testing::KeyOn(part.key_name, part.unique, {}));
    }
    keys.back().columns.push_back(
        {part.column, part.prefix ? std::optional<uint64_t>(10) : std::nullopt});
  }
  return keys;
}

// What a classic plan says of its keys.
struct KeyPlan {
  std::string clause_text;
  std::vector<std::string> plain_index_statements;
  std::vector<std::string> keys_left_out;    // "key: reason"
  std::vector<std::string> keys_made_plain;  // "key: reason"
  std::vector<std::string> unique_key_names;  // the source names of the UNIQUE clauses' keys
};

// Plans the table once and sorts the outcome into a KeyPlan. The collations go by source column
// name, spelled exactly as in the fields, and must be set before planning, which decides by them
// whether a key can stay unique.
KeyPlan PlanKeys(const std::string& table, const std::vector<MYSQL_FIELD>& fields,
                 const std::vector<SourceKeyPart>& parts,
                 const std::map<std::string, std::string>& collations = {}) {
  source::SourceDescription description = testing::DescriptionOf(table, fields, KeysOf(parts));
  for (source::SourceColumn& column : description.columns) {
    if (auto found = collations.find(column.name); found != collations.end()) {
      column.collation = found->second;
    }
  }
  const TablePlan plan = testing::ClassicPlan(description);
  KeyPlan out;
  out.clause_text = BuildKeyClause(plan).text;
  out.plain_index_statements = plan.after_rows_statements;
  for (const PlanNote& note : plan.notes) {
    if (note.kind == NoteKind::kKeyLeftOut) out.keys_left_out.push_back(note.subject + ": " + note.text);
    if (note.kind == NoteKind::kDemoted) out.keys_made_plain.push_back(note.subject + ": " + note.text);
  }
  for (const KeyPlanEntry& key : plan.keys) {
    if (key.kind == KeyKind::kUnique) {
      out.unique_key_names.push_back(key.source_name);
      // The number is read after the push, so the first unique key must be UniqueKey1, and a
      // primary key takes no number. EXPECT rather than ASSERT, because ASSERT cannot be used in a
      // function that returns a value.
      EXPECT_EQ(key.access_name, "UniqueKey" + std::to_string(out.unique_key_names.size()));
    }
  }
  return out;
}

class KeyPlanTest : public ::testing::Test {
 protected:
  KeyPlan Plan(const std::vector<SourceKeyPart>& parts,
               const std::map<std::string, std::string>& collations = {}) {
    return PlanKeys("t", fields_, parts, collations);
  }

  // Columns chosen for how they fare in a key: wide is over the 254 characters a Text column
  // holds. The DECIMAL lengths count a sign and a point beside the digits, so 12 means 10 digits
  // and 22 means 20.
  std::vector<MYSQL_FIELD> fields_ = {
      Field("a", MYSQL_TYPE_LONG, 11),
      Field("b", MYSQL_TYPE_LONG, 11),
      Varchar("c", 20),
      Field("big", MYSQL_TYPE_LONGLONG, 20),
      Field("body", MYSQL_TYPE_BLOB, 262140, kUtf8mb4),
      Varchar("wide", 300),
      Field("price", MYSQL_TYPE_NEWDECIMAL, 12, kBinary, 0, 2),  // DECIMAL(10,2)
      Field("huge", MYSQL_TYPE_NEWDECIMAL, 22, kBinary, 0, 5),   // DECIMAL(20,5)
      Field("raw", MYSQL_TYPE_VAR_STRING, 16, kBinary),          // VARBINARY(16)
      Field("flag", MYSQL_TYPE_BIT, 1),
  };
};

TEST_F(KeyPlanTest, NoKeys) {
  const KeyPlan plan = Plan({});
  // No keys must give no text at all, not a lone comma, because the clause goes straight behind
  // the column list.
  EXPECT_EQ(plan.clause_text, "");
  EXPECT_THAT(plan.plain_index_statements, IsEmpty());
}

TEST_F(KeyPlanTest, CompositeKeysKeepKeyOrderNotColumnOrder) {
  const KeyPlan plan = Plan({Part("PRIMARY", true, "b"), Part("PRIMARY", true, "a"),
                             Part("u", true, "c"), Part("u", true, "a")});
  EXPECT_EQ(plan.clause_text, ", PRIMARY KEY(\"b\",\"a\"),  UNIQUE (\"c\",\"a\")");
  EXPECT_THAT(plan.keys_left_out, IsEmpty());
  EXPECT_THAT(plan.keys_made_plain, IsEmpty());
}

TEST_F(KeyPlanTest, SeparateUniqueKeysGetSeparateClauses) {
  const KeyPlan plan = Plan({Part("ua", true, "a"), Part("ub", true, "b")});
  EXPECT_EQ(plan.clause_text, ", UNIQUE (\"a\"),  UNIQUE (\"b\")");
}

TEST_F(KeyPlanTest, PrimaryClauseComesFirst) {
  const KeyPlan plan = Plan({Part("ua", true, "a"), Part("PRIMARY", true, "b")});
  EXPECT_EQ(plan.clause_text, ", PRIMARY KEY(\"b\"),  UNIQUE (\"a\")");
  // The unique keys by clause, so a refusal of the engine's UniqueKey1 leads back to "ua".
  EXPECT_THAT(plan.unique_key_names, ElementsAre("ua"));
}

TEST_F(KeyPlanTest, ColumnsMatchIgnoringCaseAndUseTheTablesSpelling) {
  const KeyPlan plan = Plan({Part("PRIMARY", true, "A")});
  EXPECT_EQ(plan.clause_text, ", PRIMARY KEY(\"a\")");
}

TEST_F(KeyPlanTest, KeysTheDestinationCannotHaveAreLeftOutAlone) {
  // Eleven adjacent parts share one name, so KeysOf folds them into a single key of eleven
  // columns, one more than the limit of 10.
  std::vector<SourceKeyPart> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(Part("many", false, "a"));
  struct Case {
    std::vector<SourceKeyPart> parts;
    const char* reason;
  };
  // Each key fails for one reason. In the case with a and gone, one column is fine and the other
  // unknown: the whole key goes, since a unique key on a alone would refuse rows the source
  // accepts.
  const Case kCases[] = {
      {{Part("k", true, "body")}, "TEXT or BLOB"},
      {{Part("k", false, "c", true)}, "first characters"},
      {{Part("k", true, "")}, "expression"},
      {{Part("k", true, "wide")}, "becomes Memo"},
      {{Part("k", false, "flag")}, "becomes Memo"},
      {{Part("k", true, "a"), Part("k", true, "gone")}, "not in the table"},
      {eleven, "at most 10"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    std::vector<SourceKeyPart> parts = c.parts;
    parts.push_back(Part("PRIMARY", true, "a"));  // a good key beside it stays
    const KeyPlan plan = Plan(parts);
    ASSERT_EQ(plan.keys_left_out.size(), 1u);
    EXPECT_THAT(plan.keys_left_out[0], HasSubstr(c.reason));
    EXPECT_EQ(plan.clause_text, ", PRIMARY KEY(\"a\")");
    // A key that is left out does not come back as a plain index either.
    EXPECT_THAT(plan.plain_index_statements, IsEmpty());
  }
}

TEST_F(KeyPlanTest, KeysThatCouldNotStayUniqueBecomePlainIndexes) {
  struct Case {
    SourceKeyPart part;
    std::map<std::string, std::string> collations;
    const char* reason;
  };
  // Values distinct at the source can become equal here. NUMBER in Access SQL is a double with
  // about 15 digits, so 9007199254740992 and 9007199254740993 turn into one value, and a column
  // compared case-sensitively may hold both 'a' and 'A', which Access treats as equal. A unique
  // index would then refuse good rows.
  const Case kCases[] = {
      {Part("PRIMARY", true, "big"), {}, "BIGINT"},
      {Part("u", true, "huge"), {}, "DECIMAL of more than 15"},
      {Part("u", true, "c"), {{"c", "utf8mb4_bin"}}, "utf8mb4_bin"},
      {Part("u", true, "c"), {{"c", "latin1_general_cs"}}, "latin1_general_cs"},
      {Part("u", true, "c"), {{"c", "utf8mb4_0900_as_cs"}}, "case-sensitively"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reason);
    const KeyPlan plan = Plan({c.part}, c.collations);
    EXPECT_EQ(plan.clause_text, "");
    ASSERT_EQ(plan.keys_made_plain.size(), 1u);
    EXPECT_THAT(plan.keys_made_plain[0], HasSubstr(c.reason));
    EXPECT_EQ(plan.plain_index_statements.size(), 1u);
  }
}

TEST_F(KeyPlanTest, KeysThatStayUnique) {
  // The counterparts of the demoted keys: this collation ignores case, and DECIMAL(10,2) has 10
  // digits where 15 are allowed.
  const KeyPlan plan =
      Plan({Part("u1", true, "c"), Part("u2", true, "price"), Part("u3", true, "raw")},
           {{"c", "utf8mb4_general_ci"}});
  EXPECT_EQ(plan.clause_text, ", UNIQUE (\"c\"),  UNIQUE (\"price\"),  UNIQUE (\"raw\")");
  EXPECT_THAT(plan.keys_made_plain, IsEmpty());
  EXPECT_THAT(plan.unique_key_names, ElementsAre("u1", "u2", "u3"));
}

TEST_F(KeyPlanTest, PlainIndexStatementsNameTheCreatedTableAndColumns) {
  std::vector<MYSQL_FIELD> fields = {Field("x.y", MYSQL_TYPE_LONG, 11),
                                     Field("big", MYSQL_TYPE_LONGLONG, 20),
                                     Field("\xC3\xA9t\xC3\xA9", MYSQL_TYPE_LONG, 11)};
  // Index names must differ within the table once unusable characters have become _. The key a.b
  // takes a_b, so the key a_b is numbered. PrimaryKey and UniqueKey1 are numbered although no
  // unique key besides the primary one is planned here, so UniqueKey1 is kept free even when no
  // clause uses it. In the odd name the outer blanks go and each of [ ] ` becomes _.
  const KeyPlan plan = PlanKeys("my.table!", fields,
                                {Part("a.b", false, "x.y"), Part("a.b", false, "big"),
                                 Part("a_b", false, "\xC3\xA9t\xC3\xA9"),
                                 Part("PrimaryKey", false, "big"), Part(" [odd]` ", false, "big"),
                                 Part("UniqueKey1", false, "big"), Part("PRIMARY", true, "x.y")});
  EXPECT_THAT(plan.plain_index_statements,
              ElementsAre("CREATE INDEX [a_b] ON [my_table_] ([X_Y], [BIG]);",
                          "CREATE INDEX [a_b_2] ON [my_table_] ([\xC3\x89T\xC3\x89]);",
                          "CREATE INDEX [PrimaryKey_2] ON [my_table_] ([BIG]);",
                          "CREATE INDEX [_odd__] ON [my_table_] ([BIG]);",
                          "CREATE INDEX [UniqueKey1_2] ON [my_table_] ([BIG]);"));
}

TEST_F(KeyPlanTest, PastTheIndexLimitThePrimaryKeyAndTheFirstKeysStay) {
  // A primary key, 39 unique keys and 2 plain ones: 42 indexes where a table holds 32.
  std::deque<std::string> names;
  std::vector<MYSQL_FIELD> fields = {Field("id", MYSQL_TYPE_LONG, 11)};
  std::vector<SourceKeyPart> parts;
  for (int i = 1; i <= 41; ++i) {
    // Field is given a bare pointer to the name. A deque leaves earlier strings where they are
    // when it grows, so the pointers stay valid; a vector could move them.
    names.push_back("c" + std::to_string(i));
    fields.push_back(Field(names.back().c_str(), MYSQL_TYPE_LONG, 11));
    names.push_back((i <= 39 ? "u" : "k") + std::to_string(i));
    parts.push_back(SourceKeyPart{names.back(), i <= 39, names[names.size() - 2], false});
  }
  parts.push_back(Part("PRIMARY", true, "id"));  // listed last, kept first
  const KeyPlan plan = PlanKeys("t", fields, parts);
  std::string expected = ", PRIMARY KEY(\"id\")";
  // 32 places less one for the primary key leave 31 unique keys, u1 to u31.
  for (int i = 1; i <= 31; ++i) expected += ",  UNIQUE (\"c" + std::to_string(i) + "\")";
  EXPECT_EQ(plan.clause_text, expected);
  EXPECT_THAT(plan.plain_index_statements, IsEmpty());
  // 42 less 32: u32 to u39 and the plain k40 and k41, reported in key order.
  ASSERT_EQ(plan.keys_left_out.size(), 10u);
  EXPECT_EQ(plan.keys_left_out.front(),
            "u32: the table would have more than 32 indexes, the most an Access table holds");
  EXPECT_THAT(plan.keys_left_out.back(), ::testing::StartsWith("k41: "));

  // Room left by fewer unique keys goes to the plain indexes, in order.
  parts.erase(parts.begin() + 30, parts.begin() + 39);  // u31 .. u39
  // Index 30 is u31, since the parts count from 0. 30 unique keys, two plain ones and the primary
  // key make 33, one too many, so k40 takes the last place and k41 goes. The columns c31 to c39
  // remain, now without keys.
  const KeyPlan fewer = PlanKeys("t", fields, parts);
  EXPECT_THAT(fewer.plain_index_statements, ElementsAre("CREATE INDEX [k40] ON [t] ([C40]);"));
  EXPECT_THAT(fewer.keys_left_out, ElementsAre(::testing::StartsWith("k41: ")));
}

TEST_F(KeyPlanTest, KeysNameTheColumnsAsThePlanNumberedThem) {
  const std::vector<MYSQL_FIELD> fields = {Field("a.b", MYSQL_TYPE_LONG, 11),
                                           Field("a_b", MYSQL_TYPE_LONG, 11)};
  // Column a.b becomes a_b first, which pushes the column a_b to a_b_2. Keys have to be looked up
  // by source name: a search by planned name would put the primary key on the wrong column.
  const KeyPlan plan = PlanKeys(
      "t", fields, {Part("PRIMARY", true, "a_b"), Part("k", false, "a_b"), Part("u", true, "a.b")});
  EXPECT_EQ(plan.clause_text, ", PRIMARY KEY(\"a_b_2\"),  UNIQUE (\"a_b\")");
  EXPECT_THAT(plan.plain_index_statements, ElementsAre("CREATE INDEX [k] ON [t] ([A_B_2]);"));
}

}  // namespace
}  // namespace rowvane::convert
