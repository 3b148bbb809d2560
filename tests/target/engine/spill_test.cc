// Indexes whose entries wait in a temporary file during a load: a table with a primary key and
// a unique text key, loaded with a tiny spill threshold, closed, reopened and extended, and
// checked each time by the index checker and the independent readers; and keys arriving out of
// order with unique checks deferred, sorted in runs on file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "target/engine.h"
#include "target/page_file.h"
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
    const std::vector<DeclinedIndex>& reported = e.declined_indexes();
    ASSERT_EQ(reported.size(), 2u);
    std::vector<std::string> names;
    for (const DeclinedIndex& d : reported) {
      EXPECT_EQ(d.table, "u");
      names.push_back(d.index);
      EXPECT_NE(d.reason.find("two rows have the same key"), std::string::npos) << d.reason;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PrimaryKey", "code_key"}));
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

}  // namespace
}  // namespace rowvane::target
