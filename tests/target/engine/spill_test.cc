// Indexes whose entries wait in a temporary file during a load: a table with a primary key and
// a unique text key, loaded with a tiny spill threshold, closed, reopened and extended, and
// checked each time by the index checker and the independent readers.
#include <gtest/gtest.h>

#include <string>

#include "target/engine.h"
#include "target/page_file.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

using testing::ScratchDir;

Result<std::unique_ptr<Engine>> OpenSpilling(const std::string& path) {
  ASSIGN_OR_RETURN(std::unique_ptr<FilePageFile> file, FilePageFile::Open(path));
  EngineOptions options;
  options.index_spill_bytes = 512;  // a few dozen entries per index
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

void CheckFile(const std::string& path, int64_t rows) {
  rowvane::testing::IndexCheckReport report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
  std::string why;
  if (!rowvane::testing::ReadersAvailable(&why)) {
    GTEST_LOG_(INFO) << "readers skipped: " << why;
    return;
  }
  EXPECT_TRUE(rowvane::testing::CheckWithReaders(path, {"t"}).empty());
  EXPECT_EQ(rowvane::testing::MdbCount(path, "t"), rows);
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

}  // namespace
}  // namespace rowvane::target
