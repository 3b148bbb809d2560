// Inserts under allocation failure: every allocation an INSERT makes is made to fail in turn
// (this program replaces operator new), and each time the row is either stored whole or not at
// all: refused with nothing changed, the session still taking statements, and the same row
// inserted right after. The file then passes the index checker and the independent readers.
// (A flush that runs out of memory is a failed write, sticky like any other; flushes run here
// outside the failing allocations.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "target/engine.h"
#include "target/page_file.h"
#include "target/sql/parser.h"
#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace {
// Allocations left before the one that fails; negative: none fails. Armed around one call.
std::atomic<long> g_allocations_left{-1};
std::atomic<bool> g_failed{false};
}  // namespace

void* operator new(std::size_t size) {
  if (g_allocations_left.load(std::memory_order_relaxed) >= 0 &&
      g_allocations_left.fetch_sub(1, std::memory_order_relaxed) == 0) {
    g_failed = true;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace rowvane::target {
namespace {

using testing::ScratchDir;

// Runs `insert` (a deferred INSERT parsed ahead, as a bulk load sends them) with allocation
// number k failing, for k = 0, 1, ... until it runs without reaching the failure. Each failed
// run must change nothing: the row count stays, the session is not stopped, and the next run
// inserts the same row (a half-stored one would repeat its keys).
void InsertUnderEveryFailure(Engine& e, const std::string& table, const std::string& insert) {
  auto parsed = sql::ParseStatement(insert);
  ASSERT_TRUE(parsed.ok()) << insert;
  const sql::Insert& statement = std::get<sql::Insert>(*parsed);
  auto row_count = [&] {
    for (const TableSummary& t : e.Tables()) {
      if (t.name == table) return t.row_count;
    }
    return uint32_t{0};
  };
  for (long k = 0;; ++k) {
    const uint32_t before = row_count();
    g_failed = false;
    g_allocations_left = k;
    const Status s = e.InsertDeferred(statement);
    g_allocations_left = -1;
    if (!g_failed) {
      ASSERT_TRUE(s.ok()) << insert << ": " << s.ToString();
      return;
    }
    ASSERT_TRUE(e.write_error().ok()) << "allocation " << k << ": " << e.write_error().ToString();
    if (s.ok()) {
      // The failure hit an allocation the insert could do without (a spill): stored whole.
      ASSERT_EQ(row_count(), before + 1) << "allocation " << k;
      return;
    }
    ASSERT_EQ(s.code(), StatusCode::kLimitExceeded) << "allocation " << k << ": " << s.ToString();
    ASSERT_EQ(row_count(), before) << "allocation " << k << ": " << s.ToString();
  }
}

TEST(AllocationFailure, AnInsertIsStoredWholeOrNotAtAll) {
  ScratchDir dir;
  const std::string path = dir.File("alloc.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  {
    auto file = FilePageFile::Open(path);
    ASSERT_TRUE(file.ok());
    EngineOptions options;
    options.index_spill_bytes = 2048;  // entries spill and (deferred) sort in runs within the test
    options.defer_unique_checks = true;
    auto opened = Engine::Open(std::move(file).value(), path, options);
    ASSERT_TRUE(opened.ok()) << opened.status().ToString();
    Engine& e = **opened;
    auto run = [&](const std::string& text) {
      auto parsed = sql::ParseStatement(text);
      if (!parsed.ok()) return parsed.status();
      if (auto* create = std::get_if<sql::CreateTable>(&*parsed)) return e.CreateTable(*create);
      if (auto* index = std::get_if<sql::CreateIndex>(&*parsed)) return e.CreateIndex(*index);
      if (auto* insert = std::get_if<sql::Insert>(&*parsed)) return e.Insert(*insert);
      return Status(StatusCode::kInvalidArgument, "unexpected statement");
    };
    ASSERT_TRUE(run("CREATE TABLE parent (id LONG PRIMARY KEY, code TEXT(20) UNIQUE)").ok());
    ASSERT_TRUE(run("CREATE TABLE child (id COUNTER PRIMARY KEY, parent_id LONG NOT NULL "
                    "REFERENCES parent (id), name TEXT(40), note MEMO, seen BIT)")
                    .ok());
    ASSERT_TRUE(run("CREATE INDEX by_name ON child (name)").ok());
    for (int64_t i = 0; i < 300; ++i) {
      const std::string code = "code " + std::to_string((i * 7) % 300);
      ASSERT_NO_FATAL_FAILURE(InsertUnderEveryFailure(
          e, "parent", "INSERT INTO parent VALUES (" + std::to_string(i) + ", '" + code + "')"));
    }
    // Child rows: names out of order, memos inline, on a long-value page and in chains, deferred
    // writes, pages filling up.
    for (int64_t i = 0; i < 400; ++i) {
      const std::string name = "name " + std::to_string((i * 37) % 400);
      const std::string note(i % 5 == 0 ? 5000 : i % 5 == 1 ? 300 : 20, static_cast<char>('a' + i % 26));
      ASSERT_NO_FATAL_FAILURE(InsertUnderEveryFailure(
          e, "child",
          "INSERT INTO child (parent_id, name, note, seen) VALUES (" + std::to_string(i % 300) + ", '" +
              name + "', '" + note + "', " + (i % 2 == 0 ? "true" : "false") + ")"));
      if (i % 50 == 49) {
        ASSERT_TRUE(e.Flush().ok());
      }
    }
    // A row that cannot be stored for its content is still refused as such.
    EXPECT_EQ(e.InsertValues("parent", nullptr, {int64_t{299}, std::u16string(u"another")}).code(),
              StatusCode::kConstraint);
    const Status closed = e.Close();
    ASSERT_TRUE(closed.ok()) << closed.ToString();
  }
  const rowvane::testing::IndexCheckReport report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
  std::string why;
  if (rowvane::testing::ReadersAvailable(&why)) {
    for (const std::string& problem : rowvane::testing::CheckWithReaders(path, {"parent", "child"})) {
      ADD_FAILURE() << problem;
    }
    EXPECT_EQ(rowvane::testing::MdbCount(path, "child"), 400);
  }
}

}  // namespace
}  // namespace rowvane::target
