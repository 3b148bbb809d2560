// Indexes whose entries wait in a temporary file during a load: a table with a primary key and
// a unique text key, loaded with a tiny spill threshold, closed, reopened and extended, and
// checked each time by the index checker and the independent readers; and keys arriving out of
// order with unique checks deferred, sorted in runs on file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "target/engine.h"
#include "target/page_file.h"
#include "target/sql/parser.h"
#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

using testing::ScratchDir;

Result<std::unique_ptr<Engine>> OpenSpilling(const std::string& path, bool deferred = false) {
  ASSIGN_OR_RETURN(std::unique_ptr<FilePageFile> file, FilePageFile::Open(path));
  EngineOptions options;
  options.index_spill_bytes = 512;  // a few dozen entries per index
  options.defer_unique_checks = deferred;
  return Engine::Open(std::move(file), path, options);
}

Status InsertRow(Engine& e, int64_t id, const std::string& code) {
  const std::u16string code16(code.begin(), code.end());
  return e.InsertValues("t", nullptr, {id, code16, std::u16string(u"row ") + code16});
}

// Runs a CREATE TABLE, CREATE INDEX or ALTER TABLE text on the engine.
Status RunSchemaStatement(Engine& e, const std::string& text) {
  auto parsed = sql::ParseStatement(text);
  if (!parsed.ok()) return parsed.status();
  if (auto* alter = std::get_if<sql::AlterTable>(&*parsed)) return e.AlterTable(*alter);
  if (auto* create = std::get_if<sql::CreateTable>(&*parsed)) return e.CreateTable(*create);
  if (auto* index = std::get_if<sql::CreateIndex>(&*parsed)) return e.CreateIndex(*index);
  return Status(StatusCode::kInvalidArgument, "unexpected statement");
}

std::string Code(int64_t n) {
  std::string digits = std::to_string(n);
  return "K" + std::string(6 - digits.size(), '0') + digits;
}

void CheckFile(const std::string& path, int64_t rows,
               const std::vector<std::string>& tables = {"t"}) {
  rowvane::testing::IndexCheckReport report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) {
    GTEST_LOG_(INFO) << "readers skipped: " << why;
    return;
  }
  const std::vector<std::string> problems = rowvane::testing::CheckWithReaders(path, tables);
  EXPECT_TRUE(problems.empty()) << problems.front();
  for (const std::string& table : tables)
    EXPECT_EQ(rowvane::testing::MdbCount(path, table), rows) << table;
}

TEST(IndexSpill, KeysInOrderSpillAndTheFileReadsBack) {
  ScratchDir dir;
  const std::string path = dir.File("spill.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  constexpr int64_t kRows = 3000;
  {
    auto engine = OpenSpilling(path);
    ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    Engine& e = **engine;
    sql::CreateTable create;
    create.table = "t";
    create.columns = {{"id", {ColumnType::kLong}, false, {}, {}, 0},
                      {"code", {ColumnType::kText, 16}, false, {}, {}, 0},
                      {"name", {ColumnType::kText, 40}, false, {}, {}, 0}};
    create.primary_key = sql::KeyDef{"", {"id"}};
    create.unique_keys = {sql::KeyDef{"code_key", {"code"}}};
    ASSERT_TRUE(e.CreateTable(create).ok());
    for (int64_t i = 0; i < kRows; ++i) ASSERT_TRUE(InsertRow(e, i, Code(i)).ok()) << i;

    // Repeats of the last keys are refused while both indexes keep their entries on file.
    EXPECT_EQ(InsertRow(e, kRows - 1, Code(kRows)).code(), StatusCode::kConstraint);
    EXPECT_EQ(InsertRow(e, kRows, "k002999  ").code(), StatusCode::kConstraint);
    // A new id out of order brings the primary key's entries back; after that its repeats of
    // early ids are still refused. The text key stays on file.
    EXPECT_TRUE(InsertRow(e, -1, Code(kRows)).ok());
    EXPECT_EQ(InsertRow(e, 10, Code(kRows + 1)).code(), StatusCode::kConstraint);
    EXPECT_TRUE(InsertRow(e, kRows + 1, Code(kRows + 1)).ok());
    ASSERT_TRUE(e.Close().ok());
  }
  CheckFile(path, kRows + 2);

  // Reopened, the entries read from the file spill again and still refuse repeats.
  {
    auto engine = OpenSpilling(path);
    ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    Engine& e = **engine;
    EXPECT_EQ(InsertRow(e, kRows + 1, Code(kRows + 2)).code(), StatusCode::kConstraint);
    EXPECT_EQ(InsertRow(e, kRows + 2, "k000007").code(), StatusCode::kConstraint);
    for (int64_t i = kRows + 2; i < kRows + 500; ++i) {
      ASSERT_TRUE(InsertRow(e, i, Code(i)).ok()) << i;
    }
    EXPECT_EQ(InsertRow(e, 7, Code(kRows + 500)).code(), StatusCode::kConstraint);
    ASSERT_TRUE(e.Close().ok());
  }
  CheckFile(path, kRows + 500);
}

// Leaf pages (of any table) that have reached the file.
int LeafPagesOnDisk(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> page(4096);
  int leaves = 0;
  while (in.read(page.data(), static_cast<std::streamsize>(page.size()))) leaves += page[0] == 0x04;
  return leaves;
}

// Indexes of a new table have their pages written while their keys arrive in order: table t's
// long text keys make a tree of three levels, most of it on disk before Close. Table h's ids turn
// out of order half-way and table r's unique code meets a repeat of an early one (unique checks
// deferred): those indexes are built whole at Close over the pages already written, next to
// indexes of the same table that kept streaming. Every tree is exact and every reader takes it.
TEST(IndexSpill, IndexPagesAreWrittenWhileKeysArriveInOrder) {
  ScratchDir dir;
  const std::string path = dir.File("streamed.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  constexpr int64_t kRows = 6000;
  const std::string padding(150, 'x');
  auto long_code = [&](int64_t n) { return Code(n) + padding; };
  {
    auto engine = OpenSpilling(path, /*deferred=*/true);
    ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    Engine& e = **engine;
    for (const char* table : {"t", "h", "r"}) {
      ASSERT_TRUE(RunSchemaStatement(e, std::string("CREATE TABLE ") + table +
                                            " (id LONG PRIMARY KEY, code TEXT(255) UNIQUE, "
                                            "name TEXT(40))")
                      .ok());
    }
    const int leaves_before = LeafPagesOnDisk(path);
    for (int64_t i = 0; i < kRows; ++i) {
      const std::string code = long_code(i);
      ASSERT_TRUE(e.InsertValues("t", nullptr,
                                 {i, std::u16string(code.begin(), code.end()), std::u16string(u"t")})
                      .ok())
          << i;
      ASSERT_TRUE(e.InsertValues("h", nullptr,
                                 {i < kRows / 2 ? i : kRows * 3 / 2 - i,
                                  std::u16string(code.begin(), code.end()), std::u16string(u"h")})
                      .ok())
          << i;
      const std::string r_code = i == kRows / 2 ? Code(10) : Code(i);
      ASSERT_TRUE(e.InsertValues("r", nullptr,
                                 {i, std::u16string(r_code.begin(), r_code.end()), std::u16string(u"r")})
                      .ok())
          << i;
    }
    // Over 270 leaves of t's text key alone; written pages are not cached, so they are on disk.
    EXPECT_GT(LeafPagesOnDisk(path) - leaves_before, 270 + 2 * 10);
    ASSERT_TRUE(e.Close().ok());
    ASSERT_EQ(e.declined_indexes().size(), 1u);
    EXPECT_EQ(e.declined_indexes()[0].table, "r");
    EXPECT_EQ(e.declined_indexes()[0].outcome, DeclinedIndex::Outcome::kMadePlain);
  }
  CheckFile(path, kRows, {"t", "h", "r"});
}

// Keys out of order with unique checks deferred: every index of a table sorts them in runs
// (a plain one made by CREATE INDEX included), and the file holds exact indexes. Table u gets one
// repeated code and one repeated id far apart: both rows are kept, its unique key and primary key
// become plain indexes, and the session reports both.
TEST(IndexSpill, KeysOutOfOrderWithDeferredChecks) {
  ScratchDir dir;
  const std::string path = dir.File("runs.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  constexpr int64_t kRows = 3000;
  std::vector<int64_t> ids(kRows);
  for (int64_t i = 0; i < kRows; ++i) ids[i] = (i * 1237) % kRows;  // every id once, shuffled
  {
    auto engine = OpenSpilling(path, /*deferred=*/true);
    ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    Engine& e = **engine;
    for (const char* table : {"t", "u"}) {
      sql::CreateTable create;
      create.table = table;
      create.columns = {{"id", {ColumnType::kLong}, false, {}, {}, 0},
                        {"code", {ColumnType::kText, 16}, false, {}, {}, 0},
                        {"name", {ColumnType::kText, 40}, false, {}, {}, 0}};
      create.primary_key = sql::KeyDef{"", {"id"}};
      create.unique_keys = {sql::KeyDef{"code_key", {"code"}}};
      ASSERT_TRUE(e.CreateTable(create).ok());
      sql::CreateIndex by_name;
      by_name.index = "by_name";
      by_name.table = table;
      by_name.columns = {"name"};
      by_name.descending = {false};
      ASSERT_TRUE(e.CreateIndex(by_name).ok());
    }
    for (int64_t i = 0; i < kRows; ++i) {
      const int64_t id = ids[i];
      const std::u16string code16 = [&] {
        const std::string code = Code(id);
        return std::u16string(code.begin(), code.end());
      }();
      const std::u16string name = u"n" + std::u16string(1, char16_t(u'a' + id % 26));
      ASSERT_TRUE(e.InsertValues("t", nullptr, {id, code16, name}).ok()) << id;
      // Table u: row 2000 repeats the code of row 10, row 2500 the id of row 20.
      const int64_t u_id = i == 2500 ? ids[20] : id;
      const std::string u_code = Code(i == 2000 ? ids[10] : id);
      ASSERT_TRUE(
          e.InsertValues("u", nullptr, {u_id, std::u16string(u_code.begin(), u_code.end()), name})
              .ok())
          << i;
    }
    ASSERT_TRUE(e.Close().ok());
    // Each is reported with its exact name and the two keys, naming no page or row.
    const std::vector<DeclinedIndex>& reported = e.declined_indexes();
    ASSERT_EQ(reported.size(), 2u);
    std::map<std::string, const DeclinedIndex*> by_name;
    for (const DeclinedIndex& d : reported) {
      EXPECT_EQ(d.table, "u");
      EXPECT_EQ(d.outcome, DeclinedIndex::Outcome::kMadePlain);
      EXPECT_EQ(d.reason.find("page"), std::string::npos) << d.reason;
      by_name[d.index] = &d;
    }
    ASSERT_EQ(by_name.count("PrimaryKey"), 1u);
    ASSERT_EQ(by_name.count("code_key"), 1u);
    const std::string id = std::to_string(ids[20]);
    EXPECT_TRUE(by_name["PrimaryKey"]->primary);
    EXPECT_EQ(by_name["PrimaryKey"]->first_key, id);
    EXPECT_EQ(by_name["PrimaryKey"]->second_key, id);
    EXPECT_NE(by_name["PrimaryKey"]->reason.find("primary key"), std::string::npos);
    EXPECT_FALSE(by_name["code_key"]->primary);
    EXPECT_EQ(by_name["code_key"]->first_key, "'" + Code(ids[10]) + "'");
    EXPECT_EQ(by_name["code_key"]->second_key, "'" + Code(ids[10]) + "'");
  }
  CheckFile(path, kRows, {"t", "u"});

  // Reopened, table t still refuses repeats through its kept unique indexes; u takes them.
  auto engine = OpenSpilling(path);
  ASSERT_TRUE(engine.ok()) << engine.status().ToString();
  EXPECT_EQ(InsertRow(**engine, 7, Code(kRows + 1)).code(), StatusCode::kConstraint);
  EXPECT_EQ(InsertRow(**engine, kRows + 1, Code(7)).code(), StatusCode::kConstraint);
  const std::string code = Code(7);
  EXPECT_TRUE((*engine)
                  ->InsertValues(
                      "u", nullptr,
                      {int64_t{7}, std::u16string(code.begin(), code.end()), std::u16string(u"x")})
                  .ok());
  ASSERT_TRUE((*engine)->Close().ok());
  rowvane::testing::IndexCheckReport report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
}

// A repeat found when the indexes are written is reported under the exact name of the index it
// broke: of eleven unique keys named UniqueKey1..UniqueKey11, a repeat in the first makes only
// UniqueKey1 plain, and UniqueKey10 and UniqueKey11, whose names begin with it, stay unique.
TEST(IndexSpill, ARepeatFoundLateNamesItsIndexExactly) {
  ScratchDir dir;
  const std::string path = dir.File("names.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  constexpr int64_t kRows = 2000;
  constexpr int kKeys = 11;
  {
    auto engine = OpenSpilling(path, /*deferred=*/true);
    ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    Engine& e = **engine;
    std::string create = "CREATE TABLE t (";
    for (int k = 1; k <= kKeys; ++k) create += "k" + std::to_string(k) + " LONG UNIQUE, ";
    create.resize(create.size() - 2);
    auto parsed = sql::ParseStatement(create + ")");
    ASSERT_TRUE(parsed.ok());
    ASSERT_TRUE(e.CreateTable(std::get<sql::CreateTable>(*parsed)).ok());
    for (int64_t i = 0; i < kRows; ++i) {
      const int64_t key = (i * 1237) % kRows;  // out of order, so entries wait in sorted runs
      std::vector<Value> row(kKeys, Value(key));
      if (i == kRows - 1) row[0] = Value(int64_t{(0 * 1237) % kRows});  // k1 repeats row 0's
      ASSERT_TRUE(e.InsertValues("t", nullptr, row).ok()) << i;
    }
    ASSERT_TRUE(e.Close().ok());
    ASSERT_EQ(e.declined_indexes().size(), 1u);
    EXPECT_EQ(e.declined_indexes()[0].index, "UniqueKey1");
    EXPECT_EQ(e.declined_indexes()[0].outcome, DeclinedIndex::Outcome::kMadePlain);
  }
  CheckFile(path, kRows);
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) return;
  auto schema = rowvane::testing::RunCommand({"mdb-schema", "-T", "t", path, "mysql"});
  EXPECT_NE(schema.out.find("ADD INDEX `UniqueKey1` (`k1`);"), std::string::npos) << schema.out;
  for (const char* kept : {"UniqueKey10` (`k10`)", "UniqueKey11` (`k11`)", "UniqueKey2` (`k2`)"}) {
    EXPECT_NE(schema.out.find(std::string("ADD UNIQUE INDEX `") + kept), std::string::npos) << schema.out;
  }
}

// A parent whose key entries wait in the spill file, in key order or (unique checks deferred)
// in sorted runs: a relationship added over the rows already there finds every parent row, the
// rows inserted afterwards are checked against every key, and a key no parent row holds is still
// refused. The child's keys run through the parent's in an order of their own.
TEST(IndexSpill, RelationshipsFindParentKeysOnFile) {
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "parent keys in sorted runs" : "parent keys spilled in order");
    ScratchDir dir;
    const std::string path = dir.File("related.mdb");
    ASSERT_TRUE(CreateDatabaseFile(path).ok());
    constexpr int64_t kParents = 3000;
    {
      auto engine = OpenSpilling(path, deferred);
      ASSERT_TRUE(engine.ok()) << engine.status().ToString();
      Engine& e = **engine;
      auto run = [&](const std::string& text) { return RunSchemaStatement(e, text); };
      ASSERT_TRUE(run("CREATE TABLE parent (id LONG PRIMARY KEY, code TEXT(10) UNIQUE)").ok());
      ASSERT_TRUE(run("CREATE TABLE child (id LONG PRIMARY KEY, parent_id LONG, code TEXT(10))").ok());
      for (int64_t i = 0; i < kParents; ++i) {
        const int64_t id = deferred ? (i * 1237) % kParents : i;
        const std::string code = Code(id);
        ASSERT_TRUE(e.InsertValues("parent", nullptr,
                                   {id, std::u16string(code.begin(), code.end())})
                        .ok())
            << id;
      }
      ASSERT_TRUE(e.FinishTable("parent").ok());
      for (int64_t i = 0; i < kParents; ++i) {
        const int64_t parent = (i * 7) % kParents;
        const std::string code = Code(kParents - 1 - parent);
        ASSERT_TRUE(e.InsertValues("child", nullptr,
                                   {i, parent, std::u16string(code.begin(), code.end())})
                        .ok());
      }
      Status added = run("ALTER TABLE child ADD CONSTRAINT toParent FOREIGN KEY (parent_id) "
                         "REFERENCES parent (id)");
      ASSERT_TRUE(added.ok()) << added.ToString();
      added = run("ALTER TABLE child ADD CONSTRAINT toCode FOREIGN KEY (code) REFERENCES parent (code) "
                  "ON UPDATE CASCADE");
      ASSERT_TRUE(added.ok()) << added.ToString();

      // Later rows: early and late parent keys are found, a missing one is refused.
      for (const int64_t parent : {int64_t{0}, int64_t{1}, int64_t{1500}, kParents - 1}) {
        const std::string code = Code(parent);
        Status s = e.InsertValues("child", nullptr,
                                  {kParents + parent, parent, std::u16string(code.begin(), code.end())});
        EXPECT_TRUE(s.ok()) << parent << ": " << s.ToString();
      }
      const std::string code = Code(5);
      EXPECT_EQ(e.InsertValues("child", nullptr,
                               {int64_t{-1}, kParents, std::u16string(code.begin(), code.end())})
                    .code(),
                StatusCode::kConstraint);
      EXPECT_EQ(e.InsertValues("child", nullptr, {int64_t{-2}, int64_t{5}, std::u16string(u"K9")})
                    .code(),
                StatusCode::kConstraint);
      ASSERT_TRUE(e.write_error().ok());
      ASSERT_TRUE(e.Close().ok());
    }
    std::string why;
    if (rowvane::testing::ReadersAvailable(&why)) {
      const rowvane::testing::CommandResult checked = rowvane::testing::JetCheck(path);
      EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
      EXPECT_NE(checked.out.find("toParent"), std::string::npos) << checked.out;
      EXPECT_NE(checked.out.find("toCode"), std::string::npos) << checked.out;
    }
    EXPECT_EQ(rowvane::testing::MdbCount(path, "child"), kParents + 4);
  }
}

// Adding a relationship over stored rows: with the parent's keys on file (sorted runs, or spilled
// from its index pages in a later session) the child's keys and the parent's are walked in key
// order once, the child's from its own index on the referencing column when it has one, else
// gathered from its rows into sorted runs; with them all in memory each row is looked up. Either
// way, of several orphans the refusal names the first in row order, not the smallest key; NULL
// keys are no orphans; once the parents exist the relationship is added.
TEST(IndexSpill, AddingARelationshipNamesTheFirstOrphanInRowOrder) {
  const struct {
    const char* why;
    bool child_index;
    bool deferred;  // keys out of order wait in sorted runs
    bool reopened;  // both tables' keys come from their index pages
  } kCases[] = {
      {"parent keys in memory", false, false, false},
      {"parent and child keys in runs", true, true, false},
      {"from index pages, child keys gathered", false, true, true},
      {"from index pages, child keys from its index", true, false, true},
  };
  constexpr int64_t kRows = 1000;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.why);
    ScratchDir dir;
    const std::string path = dir.File("orphans.mdb");
    ASSERT_TRUE(CreateDatabaseFile(path).ok());
    auto engine = OpenSpilling(path, c.deferred);
    ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    auto run = [&](const std::string& text) { return RunSchemaStatement(**engine, text); };
    ASSERT_TRUE(run("CREATE TABLE parent (id LONG PRIMARY KEY)").ok());
    ASSERT_TRUE(run("CREATE TABLE child (id LONG PRIMARY KEY, parent_id LONG)").ok());
    if (c.child_index) {
      ASSERT_TRUE(run("CREATE INDEX by_parent ON child (parent_id)").ok());
    }
    for (int64_t i = 0; i < kRows; ++i) {
      ASSERT_TRUE((*engine)->InsertValues("parent", nullptr, {(i * 1237) % kRows}).ok());
    }
    // Orphans: 9000 at row 200, then smaller keys in later rows; row 10 has no parent key.
    const std::map<int64_t, Value> odd = {
        {10, Value(NullValue{})}, {200, Value(int64_t{9000})}, {600, Value(int64_t{1005})},
        {800, Value(int64_t{-1})}};
    for (int64_t i = 0; i < kRows; ++i) {
      auto it = odd.find(i);
      const Value parent_id = it != odd.end() ? it->second : Value((i * 7) % kRows);
      ASSERT_TRUE((*engine)->InsertValues("child", nullptr, {i, parent_id}).ok()) << i;
    }
    if (c.reopened) {
      ASSERT_TRUE((*engine)->Close().ok());
      engine = OpenSpilling(path, c.deferred);
      ASSERT_TRUE(engine.ok()) << engine.status().ToString();
    }
    const std::string add = "ALTER TABLE child ADD CONSTRAINT toParent FOREIGN KEY (parent_id) REFERENCES parent (id)";
    Status refused = run(add);
    EXPECT_EQ(refused.code(), StatusCode::kConstraint);
    EXPECT_EQ(refused.message(),
              "The relationship 'toParent' cannot be added: the row of 'child' with parent_id = 9000 has no "
              "matching row in 'parent'.");
    for (int64_t id : {9000, 1005}) ASSERT_TRUE((*engine)->InsertValues("parent", nullptr, {id}).ok());
    refused = run(add);
    EXPECT_NE(refused.message().find("parent_id = -1 has"), std::string::npos) << refused.ToString();
    ASSERT_TRUE((*engine)->InsertValues("parent", nullptr, {int64_t{-1}}).ok());
    Status added = run(add);
    ASSERT_TRUE(added.ok()) << added.ToString();
    ASSERT_TRUE((*engine)->Close().ok());
    std::string why;
    if (rowvane::testing::ReadersAvailable(&why)) {
      const rowvane::testing::CommandResult checked = rowvane::testing::JetCheck(path);
      EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
      EXPECT_NE(checked.out.find("toParent"), std::string::npos) << checked.out;
    }
  }
}

}  // namespace
}  // namespace rowvane::target
