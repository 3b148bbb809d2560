// Files with table, column and index names and text keys in many scripts, written through the
// SQL session: read back value by value by mdbtools and mdb-reader, every index checked, and
// keys that Access's sort order counts as equal refused as duplicates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

using rowvane::testing::CheckIndexes;
using rowvane::testing::CheckWithReaders;
using rowvane::testing::IndexCheckReport;
using rowvane::testing::MdbCount;
using rowvane::testing::MdbExport;
using rowvane::testing::MdbReaderDump;
using rowvane::testing::MdbSchema;
using rowvane::testing::MdbTables;
using rowvane::testing::MdbVer;
using testing::ScratchDir;

std::string Quoted(const std::string& name) { return "`" + name + "`"; }
std::string Literal(const std::string& value) { return "'" + value + "'"; }

// The text as mdbtools 1.0 shows it: it decodes stored text as UCS-2, so each half of a
// surrogate pair (every character beyond U+FFFF, a 4-byte UTF-8 sequence) comes out as '?'.
// It names tables the same way, so this is also the name it answers to.
std::string AsMdbtoolsShows(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xF8) == 0xF0) {
      out += "??";
      i += 3;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

std::vector<std::string> AsMdbtoolsShows(std::vector<std::string> texts) {
  for (std::string& t : texts) t = AsMdbtoolsShows(t);
  return texts;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class UnicodeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!rowvane::testing::ReadersAvailable(&why)) GTEST_SKIP() << why;
    path_ = dir_.File("Таблицы 表.mdb");
    ASSERT_TRUE(CreateDatabaseFile(path_).ok());
  }

  // Opens a session; every statement given must succeed and no index may be declined.
  void Run(const std::vector<std::string>& statements) {
    TargetDatabase db;
    ASSERT_TRUE(db.Open(path_).ok());
    for (const auto& sql : statements) {
      Status s = db.Execute(sql);
      ASSERT_TRUE(s.ok()) << sql << "\n  -> " << s.ToString();
    }
    ASSERT_TRUE(db.Close().ok());
    EXPECT_TRUE(db.declined_indexes().empty())
        << db.declined_indexes()[0].index << ": " << db.declined_indexes()[0].reason;
  }

  void ExpectIndexesConsistent() {
    IndexCheckReport report = CheckIndexes(path_);
    EXPECT_TRUE(report.ok()) << report.Summary();
  }

  ScratchDir dir_;
  std::string path_;
};

// One table per script: a Text primary key, a Text unique key and a number, with names in
// the same script. Values are distinct under the sort order and given out of order.
struct ScriptTable {
  const char* label;
  std::string table, key, alt;
  std::vector<std::pair<std::string, std::string>> rows;  // key and alt values
};

const std::vector<ScriptTable>& ScriptTables() {
  static const std::vector<ScriptTable> tables = {
      {"Cyrillic",
       "Клиенты",
       "Фамилия",
       "Город",
       {{"Москва", "Ёжик"}, {"Мир", "ёлка"}, {"Ярослав", "Щука"}, {"абв", "ель"}, {"Ёж", "Ель 2"}}},
      {"Greek",
       "Πελάτες",
       "Όνομα",
       "Πόλη",
       {{"Ωμέγα", "Αθήνα"}, {"άλφα", "Θεσσαλονίκη"}, {"Βήτα", "Πάτρα"}, {"ΔΈΛΤΑ", "Ηράκλειο"}}},
      {"CJK ideographs",
       "顾客表",
       "名字",
       "城市",
       {{"中文", "北京"}, {"汉字", "上海"}, {"\U00020000\U0002A6D6", "广州"}, {"一", "深圳市"}}},
      {"Japanese kana",
       "かな表カナ",
       "なまえ",
       "フリガナ",
       {{"ひらがな", "カタカナ"}, {"ぎゃ", "がっこう"}, {"ｶﾀｶﾅ", "ｷｮｳﾄ"}, {"ー長音", "ゔぁ"}}},
      {"Korean Hangul",
       "고객",
       "이름",
       "도시",
       {{"한국어", "서울"}, {"김치", "부산"}, {"가나다", "대구"}}},
      {"Arabic",
       "العملاء",
       "الاسم",
       "المدينة",
       {{"سلام", "القاهرة"}, {"مرحبا", "دبي"}, {"أحمد", "عمّان"}}},
      {"Hebrew, Thai, Devanagari",
       "ลูกค้า",
       "नाम",
       "שם",
       {{"ภาษาไทย", "עברית"}, {"हिन्दी", "שלום"}, {"กรุงเทพฯ", "ירושלים"}}},
      {"emoji",
       "😀 Smileys",
       "🔑",
       "🏙",
       {{"😀", "🚀 rocket"}, {"a😀b", "🌍"}, {"👍🏽", "🎉"}, {"👍", "👨‍👩‍👧"}}},
      {"mixed",
       "Mixed Ωμέγα Мир 中文 😀",
       "Name ñ",
       "Ключ 키",
       {{"Zebra", "Ωμέγα Мир"}, {"Grüße ½", "سلام かな 中文 한국어"}, {"Ñandú", "日本語テキスト"}}},
  };
  return tables;
}

// Rows go in over two sessions, so the second session extends indexes it read from the file;
// a descending two-column index is built afterwards over the rows already there.
TEST_F(UnicodeFile, NamesAndKeysInEveryScriptReadBackExactly) {
  std::vector<std::string> first, second, names;
  for (const ScriptTable& t : ScriptTables()) {
    names.push_back(t.table);
    first.push_back("CREATE TABLE " + Quoted(t.table) + " (" + Quoted(t.key) +
                    " TEXT(100) NOT NULL, " + Quoted(t.alt) + " TEXT(100), `n` LONG, CONSTRAINT " +
                    Quoted("первичный " + t.key) + " PRIMARY KEY (" + Quoted(t.key) +
                    "), CONSTRAINT " + Quoted("уникальный " + t.alt) + " UNIQUE (" + Quoted(t.alt) +
                    "))");
    for (size_t i = 0; i < t.rows.size(); ++i) {
      (i < 2 ? first : second)
          .push_back("INSERT INTO " + Quoted(t.table) + " VALUES (" + Literal(t.rows[i].first) +
                     ", " + Literal(t.rows[i].second) + ", " + std::to_string(i) + ")");
    }
    second.push_back("CREATE INDEX `обратный 索引` ON " + Quoted(t.table) + " (" + Quoted(t.alt) +
                     " DESC, " + Quoted(t.key) + ")");
  }
  Run(first);
  Run(second);

  EXPECT_EQ(MdbVer(path_), "JET4");
  EXPECT_EQ(Sorted(MdbTables(path_)), Sorted(AsMdbtoolsShows(names)));
  auto schema = MdbSchema(path_);
  EXPECT_EQ(schema.exit_code, 0) << schema.err;
  nlohmann::json dump = MdbReaderDump(path_);
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  EXPECT_EQ(Sorted(dump["tables"].get<std::vector<std::string>>()), Sorted(names));
  for (const ScriptTable& t : ScriptTables()) {
    SCOPED_TRACE(t.label);
    std::vector<std::vector<std::string>> expected;
    for (size_t i = 0; i < t.rows.size(); ++i)
      expected.push_back({t.rows[i].first, t.rows[i].second, std::to_string(i)});
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> header = {t.key, t.alt, "n"};

    const nlohmann::json& data = dump["data"][t.table];
    std::vector<std::string> reader_header;
    for (const auto& c : data["columns"]) reader_header.push_back(c["name"].get<std::string>());
    EXPECT_EQ(reader_header, header);
    std::vector<std::vector<std::string>> reader_rows;
    for (const auto& r : data["rows"]) {
      reader_rows.push_back(
          {r[0].get<std::string>(), r[1].get<std::string>(), std::to_string(r[2].get<int>())});
    }
    std::sort(reader_rows.begin(), reader_rows.end());
    EXPECT_EQ(reader_rows, expected) << "mdb-reader";

    const std::string shown_table = AsMdbtoolsShows(t.table);
    EXPECT_EQ(MdbCount(path_, shown_table), static_cast<long>(t.rows.size()));
    auto exported = MdbExport(path_, shown_table);
    ASSERT_EQ(exported.command.exit_code, 0) << exported.command.err;
    ASSERT_FALSE(exported.rows.empty());
    EXPECT_EQ(exported.rows[0], AsMdbtoolsShows(header));
    std::vector<std::vector<std::string>> export_rows(exported.rows.begin() + 1,
                                                      exported.rows.end());
    std::vector<std::vector<std::string>> shown_rows;
    for (const auto& row : expected) shown_rows.push_back(AsMdbtoolsShows(row));
    std::sort(export_rows.begin(), export_rows.end());
    std::sort(shown_rows.begin(), shown_rows.end());
    EXPECT_EQ(export_rows, shown_rows) << "mdb-export";
  }
  IndexCheckReport report = CheckIndexes(path_);
  EXPECT_TRUE(report.ok()) << report.Summary();
  EXPECT_GE(report.indexes, 3 * ScriptTables().size());
}

// Values the sort order counts as equal, each pair tried against a primary key and a unique
// index, in the session that stored the first value and again in a later one.
TEST_F(UnicodeFile, KeysEqualUnderTheSortOrderAreDuplicates) {
  struct EqualPair {
    const char* label;
    std::string first, second;
  };
  const EqualPair pairs[] = {
      {"Cyrillic case", "Мир", "МИР"},
      {"Greek case and tonos", "άλφα", "ΆΛΦΑ"},
      {"full width against ASCII", "abc", "ＡＢＣ"},
      {"hiragana against katakana", "あ", "ア"},
      {"half-width katakana", "カタカナ", "ｶﾀｶﾅ"},
      {"trailing spaces", "Мир 中文", "Мир 中文   "},
      {"precomposed against combining accent", "é", "E\u0301"},
  };
  std::vector<std::string> create;
  for (size_t i = 0; i < std::size(pairs); ++i) {
    const std::string n = std::to_string(i);
    create.push_back("CREATE TABLE `пары " + n +
                     "` (`ключ` TEXT(50), `другой` TEXT(50), CONSTRAINT `первичный` "
                     "PRIMARY KEY (`ключ`), CONSTRAINT `уникальный` UNIQUE (`другой`))");
    create.push_back("INSERT INTO `пары " + n + "` VALUES (" + Literal(pairs[i].first) + ", " +
                     Literal(pairs[i].first) + ")");
  }
  Run(create);

  for (int session = 0; session < 2; ++session) {
    TargetDatabase db;
    ASSERT_TRUE(db.Open(path_).ok());
    for (size_t i = 0; i < std::size(pairs); ++i) {
      SCOPED_TRACE(::testing::Message() << pairs[i].label << ", session " << session);
      const std::string table = "`пары " + std::to_string(i) + "`";
      Status pk =
          db.Execute("INSERT INTO " + table + " VALUES (" + Literal(pairs[i].second) + ", 'x')");
      EXPECT_EQ(pk.code(), StatusCode::kConstraint) << pk.ToString();
      EXPECT_NE(pk.message().find("unique index"), std::string::npos) << pk.message();
      EXPECT_NE(pk.message().find("первичный"), std::string::npos) << pk.message();
      Status unique =
          db.Execute("INSERT INTO " + table + " VALUES ('y', " + Literal(pairs[i].second) + ")");
      EXPECT_EQ(unique.code(), StatusCode::kConstraint) << unique.ToString();
      EXPECT_NE(unique.message().find("уникальный"), std::string::npos) << unique.message();
    }
    if (session == 1) {
      // The session goes on after the refusals: a value the order keeps apart is accepted.
      for (size_t i = 0; i < std::size(pairs); ++i) {
        Status s =
            db.Execute("INSERT INTO `пары " + std::to_string(i) + "` VALUES ('Müller', 'Muller')");
        EXPECT_TRUE(s.ok()) << s.ToString();
      }
    }
    ASSERT_TRUE(db.Close().ok());
    EXPECT_TRUE(db.declined_indexes().empty());
  }

  nlohmann::json dump = MdbReaderDump(path_);
  ASSERT_FALSE(dump.contains("error")) << dump.dump();
  for (size_t i = 0; i < std::size(pairs); ++i) {
    SCOPED_TRACE(pairs[i].label);
    const std::string table = "пары " + std::to_string(i);
    EXPECT_EQ(MdbCount(path_, table), 2);
    const nlohmann::json& rows = dump["data"][table]["rows"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], pairs[i].first);
    EXPECT_EQ(rows[0][1], pairs[i].first);
  }
  ExpectIndexesConsistent();
}

// A table name equal to an existing one under the order is taken; a unique index over rows
// already equal under the order is refused and leaves nothing behind.
TEST_F(UnicodeFile, NamesAndLaterIndexesFoldLikeKeys) {
  Run({"CREATE TABLE `Мир` (`n` LONG, `слово` TEXT(20), PRIMARY KEY (`n`))",
       "INSERT INTO `Мир` VALUES (1, 'ＡＢＣ')", "INSERT INTO `Мир` VALUES (2, 'abc')",
       "INSERT INTO `Мир` VALUES (3, 'あ')"});
  TargetDatabase db;
  ASSERT_TRUE(db.Open(path_).ok());
  for (const char* name : {"МИР", "мир"}) {
    Status s = db.Execute(std::string("CREATE TABLE `") + name + "` (`x` LONG)");
    EXPECT_EQ(s.code(), StatusCode::kAlreadyExists) << name << ": " << s.ToString();
  }
  Status s = db.Execute("CREATE UNIQUE INDEX `единственный` ON `Мир` (`слово`)");
  EXPECT_EQ(s.code(), StatusCode::kConstraint) << s.ToString();
  // The refused index left its name free.
  s = db.Execute("CREATE INDEX `единственный` ON `Мир` (`слово` DESC)");
  EXPECT_TRUE(s.ok()) << s.ToString();
  ASSERT_TRUE(db.Close().ok());
  EXPECT_TRUE(db.declined_indexes().empty());

  std::vector<std::string> problems = CheckWithReaders(path_, {"Мир"});
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(MdbCount(path_, "Мир"), 3);
  ExpectIndexesConsistent();
}

// The first index of a table created without keys, built over rows already there and kept up
// by the rows that follow.
TEST_F(UnicodeFile, FirstIndexOfATableWithoutKeys) {
  Run({"CREATE TABLE `Слова` (`слово` TEXT(20))", "INSERT INTO `Слова` VALUES ('Мир')",
       "INSERT INTO `Слова` VALUES ('中文')", "CREATE UNIQUE INDEX `по слову` ON `Слова` (`слово`)",
       "INSERT INTO `Слова` VALUES ('かな')"});
  std::vector<std::string> problems = CheckWithReaders(path_, {"Слова"});
  for (const std::string& p : problems) ADD_FAILURE() << p;
  EXPECT_EQ(MdbCount(path_, "Слова"), 3);
  ExpectIndexesConsistent();
}

}  // namespace
}  // namespace rowvane::target
