// Faults: a write that fails part-way, the file size limit, and a process killed while loading.
// In each case the error surfaces, nothing crashes, and the file left behind opens with the
// readers and with the engine, holding every statement completed before the fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "target/encoding.h"
#include "target/engine.h"
#include "target/jet4_format.h"
#include "target/target_database.h"
#include "tests/support/index_checker.h"
#include "tests/support/readers.h"
#include "tests/target/engine/engine_test_util.h"

namespace rowvane::target {
namespace {

using testing::ScratchDir;

bool Readers() {
  std::string why;
  return rowvane::testing::ReadersAvailable(&why);
}

std::string RowSql(int i) {
  return "INSERT INTO `load` VALUES (" + std::to_string(i) + ", 'name " + std::to_string(i) + "', '" +
         std::string(static_cast<size_t>(i % 5) * 900, 'm') + "')";
}

// Opens `path` with the engine and returns the number of rows of `load` (-1 when the table is
// absent, -2 when the file does not open).
int64_t EngineRowCount(const std::string& path) {
  auto file = FilePageFile::Open(path);
  if (!file.ok()) return -2;
  auto engine = Engine::Open(std::move(file).value(), path);
  if (!engine.ok()) return -2;
  auto rows = (*engine)->ReadRows("load");
  int64_t n = rows.ok() ? static_cast<int64_t>(rows->size()) : -1;
  (void)(*engine)->Close();
  return n;
}

TEST(Faults, AFailedWriteIsStickyAndLeavesAFileThatOpens) {
  ScratchDir dir;
  std::string pristine = dir.File("pristine.mdb");
  ASSERT_TRUE(CreateDatabaseFile(pristine).ok());
  for (int64_t allowed : {0, 1, 2, 3, 4, 6, 9, 14, 25, 60, 140}) {
    SCOPED_TRACE("writes allowed: " + std::to_string(allowed));
    std::string path = dir.File("f" + std::to_string(allowed) + ".mdb");
    std::filesystem::copy_file(pristine, path);
    auto file = FilePageFile::Open(path);
    ASSERT_TRUE(file.ok());
    auto engine = Engine::Open(std::make_unique<FailingPageFile>(std::move(file).value(), allowed), path);
    ASSERT_TRUE(engine.ok());
    Engine& e = **engine;
    sql::CreateTable create;
    create.table = "load";
    create.columns = {{"id", {ColumnType::kLong}, false, {}, {}, 0}, {"name", {ColumnType::kText, 40}, false, {}, {}, 0},
                      {"memo", {ColumnType::kMemo}, false, {}, {}, 0}};
    create.primary_key = sql::KeyDef{"", {"id"}};
    Status failure = e.CreateTable(create);
    int completed = 0;
    for (int i = 0; failure.ok() && i < 400; ++i) {
      failure = e.InsertValues("load", nullptr,
                               {int64_t{i}, std::u16string(u"name"), std::u16string(static_cast<size_t>(i % 5) * 900, u'm')});
      if (failure.ok()) ++completed;
    }
    if (failure.ok()) failure = e.Close();
    ASSERT_FALSE(failure.ok()) << "the page file never failed";
    EXPECT_EQ(failure.code(), StatusCode::kIoError) << failure.ToString();
    // Sticky: every later write fails with the same error, and Close reports it.
    Status later = e.InsertValues("load", nullptr, {int64_t{9999}, NullValue{}, NullValue{}});
    EXPECT_EQ(later.code(), StatusCode::kIoError);
    EXPECT_FALSE(e.Close().ok());
    engine->reset();

    int64_t rows = EngineRowCount(path);
    ASSERT_NE(rows, -2) << "the engine cannot open the file left behind";
    if (rows >= 0) {
      EXPECT_GE(rows, completed);
    }
    if (Readers()) {
      auto dump = rowvane::testing::MdbReaderDump(path);
      EXPECT_FALSE(dump.contains("error")) << dump.dump().substr(0, 500);
      EXPECT_EQ(rowvane::testing::MdbVer(path), "JET4");
    }
  }
}

TEST(Faults, TheFileSizeLimitRejectsTheStatementThatWouldCrossIt) {
  ScratchDir dir;
  std::string path = dir.File("limit.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  auto file = FilePageFile::Open(path);
  ASSERT_TRUE(file.ok());
  EngineOptions options;
  options.max_pages = 160;
  auto engine = Engine::Open(std::move(file).value(), path, options);
  ASSERT_TRUE(engine.ok());
  Engine& e = **engine;
  sql::CreateTable create;
  create.table = "load";
  create.columns = {{"id", {ColumnType::kLong}, false, {}, {}, 0}, {"memo", {ColumnType::kMemo}, false, {}, {}, 0}};
  create.primary_key = sql::KeyDef{"", {"id"}};
  ASSERT_TRUE(e.CreateTable(create).ok());
  int inserted = 0;
  Status s;
  while (true) {
    s = e.InsertValues("load", nullptr, {int64_t{inserted}, std::u16string(3500, u'\x4E2D')});
    if (!s.ok()) break;
    ++inserted;
  }
  EXPECT_EQ(s.code(), StatusCode::kLimitExceeded) << s.ToString();
  EXPECT_NE(s.message().find("2 GB"), std::string::npos);
  EXPECT_GT(inserted, 10);
  // Not sticky: a small row still fits; then close writes the index.
  EXPECT_TRUE(e.InsertValues("load", nullptr, {int64_t{-1}, NullValue{}}).ok());
  ASSERT_TRUE(e.Close().ok());
  EXPECT_LE(std::filesystem::file_size(path), 160u * 4096);
  EXPECT_EQ(EngineRowCount(path), inserted + 1);
  auto report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(rowvane::testing::CheckWithReaders(path, {"load"}).empty());
  }
}

// Rows count as completed when their statement returned, or for deferred inserts (bulk loads)
// when the flush after them returned.
TEST(Faults, AProcessKilledWhileLoadingLeavesEveryCompletedStatement) {
  for (const int flush_every : {0, 7}) {
    SCOPED_TRACE(flush_every == 0 ? "statements" : "deferred inserts");
    ScratchDir dir;
    std::string path = dir.File("killed.mdb");
    ASSERT_TRUE(CreateDatabaseFile(path).ok());
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      TargetDatabase db;
      if (!db.Open(path).ok()) _exit(2);
      if (!db.Execute("CREATE TABLE `load` (`id` LONG PRIMARY KEY, `name` TEXT(40), `memo` MEMO)")
               .ok())
        _exit(3);
      for (int i = 0;; ++i) {
        if (flush_every == 0) {
          if (!db.Execute(RowSql(i)).ok()) _exit(4);
        } else {
          if (!db.ExecuteDeferred(RowSql(i)).ok()) _exit(4);
          if ((i + 1) % flush_every != 0) continue;
          if (!db.Flush().ok()) _exit(6);
        }
        int done = i + 1;
        if (write(pipe_fds[1], &done, sizeof done) != sizeof done) _exit(5);
      }
    }
    close(pipe_fds[1]);
    int acknowledged = 0;
    int value = 0;
    while (acknowledged < 3000 && read(pipe_fds[0], &value, sizeof value) == sizeof value)
      acknowledged = value;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(pipe_fds[0], &value, sizeof value) == sizeof value) acknowledged = value;
    close(pipe_fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the loader stopped by itself with " << status;
    ASSERT_GE(acknowledged, 3000);

    if (Readers()) {
      auto dump = rowvane::testing::MdbReaderDump(path, {"load"});
      ASSERT_FALSE(dump.contains("error")) << dump.dump().substr(0, 500);
      auto rows = dump["data"]["load"]["rows"];
      ASSERT_GE(rows.size(), static_cast<size_t>(acknowledged));
      for (int i : {0, 1, 4, acknowledged / 2, acknowledged - 1}) {
        EXPECT_EQ(rows[i][0], i);
        EXPECT_EQ(rows[i][2].get<std::string>().size(), static_cast<size_t>(i % 5) * 900);
      }
      EXPECT_GE(rowvane::testing::MdbCount(path, "load"), acknowledged);
    }
    // The engine reopens it, rebuilds the index the killed session never wrote, and goes on.
    TargetDatabase db;
    ASSERT_TRUE(db.Open(path).ok());
    EXPECT_EQ(db.Execute(RowSql(0)).code(), StatusCode::kConstraint);
    ASSERT_TRUE(db.Execute("INSERT INTO `load` VALUES (-5, 'after', NULL)").ok());
    ASSERT_TRUE(db.Close().ok());
    auto report = rowvane::testing::CheckIndexes(path);
    EXPECT_TRUE(report.ok()) << report.Summary();
  }
}

// The state a kill inside a flush can leave: rows on a data page already on disk, the table's
// definition still counting fewer. Reopened, the engine counts the rows on the pages, so the
// count and every index match them again once the session closes.
TEST(Faults, ARowCountLeftBehindItsRowsIsRecountedOnReopen) {
  ScratchDir dir;
  const std::string path = dir.File("behind.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  uint32_t tdef_page = 0;
  {
    TargetDatabase db;
    ASSERT_TRUE(db.Open(path).ok());
    ASSERT_TRUE(db.Execute("CREATE TABLE `load` (`id` LONG PRIMARY KEY, `name` TEXT(40), `memo` MEMO)").ok());
    ASSERT_TRUE(db.Execute("CREATE INDEX `by_name` ON `load` (`name`)").ok());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(db.Execute(RowSql(i)).ok());
    ASSERT_TRUE(db.Close().ok());
    auto file = FilePageFile::Open(path);
    ASSERT_TRUE(file.ok());
    auto engine = Engine::Open(std::move(file).value(), path);
    ASSERT_TRUE(engine.ok());
    tdef_page = (*engine)->Tables().at(0).tdef_page;
    ASSERT_TRUE((*engine)->Close().ok());
  }
  std::vector<uint8_t> bytes = testing::ReadWholeFile(path);
  PutU32(bytes.data() + static_cast<size_t>(tdef_page) * format::kPageSize + format::kTdefRowCount, 3);
  testing::WriteWholeFile(path, bytes);

  TargetDatabase db;
  ASSERT_TRUE(db.Open(path).ok());
  EXPECT_EQ(db.Execute(RowSql(4)).code(), StatusCode::kConstraint);
  ASSERT_TRUE(db.Execute("INSERT INTO `load` VALUES (-5, 'after', NULL)").ok());
  ASSERT_TRUE(db.Close().ok());
  EXPECT_EQ(EngineRowCount(path), 6);
  auto report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(rowvane::testing::CheckWithReaders(path, {"load"}).empty());
  }
}

// A disk of `capacity` pages under the file: room reserved or written beyond it is refused with
// the text a full disk gives.
class SmallDiskPageFile : public PageFile {
 public:
  SmallDiskPageFile(std::unique_ptr<PageFile> inner, uint32_t capacity)
      : inner_(std::move(inner)), capacity_(capacity) {}
  Status Read(uint32_t page, uint8_t* out) override { return inner_->Read(page, out); }
  Status Write(uint32_t page, const uint8_t* data) override {
    if (page >= capacity_) return Status(StatusCode::kIoError, "Could not write: No space left on device");
    return inner_->Write(page, data);
  }
  uint32_t PageCount() const override { return inner_->PageCount(); }
  Status Sync() override { return inner_->Sync(); }
  Status Reserve(uint32_t pages) override {
    if (pages > capacity_) return Status(StatusCode::kIoError, "Could not reserve: No space left on device");
    return Status::Ok();
  }

 private:
  std::unique_ptr<PageFile> inner_;
  uint32_t capacity_;
};

// The disk fills up during a load: the statement that finds no room is refused before it
// changes anything, every later one too, and the close still writes the indexes of the rows
// that did arrive, into the room reserved for them.
TEST(Faults, AFullDiskRefusesRowsButLeavesIndexesThatMatchTheRows) {
  ScratchDir dir;
  const std::string path = dir.File("full.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  auto file = FilePageFile::Open(path);
  ASSERT_TRUE(file.ok());
  auto engine = Engine::Open(std::make_unique<SmallDiskPageFile>(std::move(file).value(), 200), path);
  ASSERT_TRUE(engine.ok());
  Engine& e = **engine;
  sql::CreateTable create;
  create.table = "load";
  create.columns = {{"id", {ColumnType::kLong}, false, {}, {}, 0}, {"name", {ColumnType::kText, 200}, false, {}, {}, 0}};
  create.primary_key = sql::KeyDef{"", {"id"}};
  create.unique_keys = {sql::KeyDef{"by_name", {"name"}}};
  ASSERT_TRUE(e.CreateTable(create).ok());
  int inserted = 0;
  Status refused;
  for (int i = 0; i < 20000 && refused.ok(); ++i) {
    refused = e.InsertValues("load", nullptr, {int64_t{i}, std::u16string(150, u'n') + Utf8ToUtf16(std::to_string(i)).value()});
    if (refused.ok()) ++inserted;
  }
  ASSERT_FALSE(refused.ok()) << "the disk never filled";
  EXPECT_EQ(refused.code(), StatusCode::kIoError);
  EXPECT_NE(refused.message().find("No space left on device"), std::string::npos) << refused.message();
  EXPECT_GT(inserted, 100);
  EXPECT_TRUE(e.write_error().ok()) << "a refused statement is not a failed write";
  sql::CreateTable later;
  later.table = "later";
  later.columns = {{"id", {ColumnType::kLong}, false, {}, {}, 0}};
  EXPECT_FALSE(e.CreateTable(later).ok());
  ASSERT_TRUE(e.Close().ok());

  EXPECT_EQ(EngineRowCount(path), inserted);
  auto report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    EXPECT_TRUE(rowvane::testing::CheckWithReaders(path, {"load"}).empty());
  }
}

// A finished table's indexes are on disk before the next table starts: the file as a killed
// process leaves it (no close) finds its rows by key, while the engine keeps going.
TEST(Faults, AFinishedTableIsCompleteOnDiskBeforeTheNextOneStarts) {
  ScratchDir dir;
  const std::string path = dir.File("finished.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  TargetDatabase db;
  ASSERT_TRUE(db.Open(path).ok());
  ASSERT_TRUE(db.Execute("CREATE TABLE `done` (`id` LONG, `code` TEXT(20), `memo` MEMO, "
                         "PRIMARY KEY (`id`), UNIQUE (`code`))").ok());
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(db.ExecuteDeferred("INSERT INTO `done` VALUES (" + std::to_string(i) + ", 'c" +
                                   std::to_string(i * 7) + "', 'memo " + std::to_string(i) + "')").ok());
  }
  ASSERT_TRUE(db.Execute("CREATE INDEX `by_id_desc` ON `done` (`id` DESC)").ok());
  ASSERT_TRUE(db.FinishTable("done").ok());
  ASSERT_TRUE(db.Execute("CREATE TABLE `next` (`id` LONG PRIMARY KEY)").ok());
  // What a process killed now leaves behind.
  const std::string snapshot = dir.File("snapshot.mdb");
  std::filesystem::copy_file(path, snapshot);

  // A table finished twice: the rows after the first finish reach its indexes too.
  ASSERT_TRUE(db.Execute("INSERT INTO `done` VALUES (-1, 'late', NULL)").ok());
  ASSERT_TRUE(db.FinishTable("done").ok());
  EXPECT_EQ(db.FinishTable("missing").code(), StatusCode::kNotFound);
  ASSERT_TRUE(db.Close().ok());

  for (const std::string& file : {snapshot, path}) {
    SCOPED_TRACE(file);
    auto report = rowvane::testing::CheckIndexes(file);
    EXPECT_TRUE(report.ok()) << report.Summary();
    if (Readers()) {
      EXPECT_TRUE(rowvane::testing::CheckWithReaders(file, {"done", "next"}).empty());
    }
  }
}

// Hundreds of tables: the catalog's indexes take each new table's entries into the leaf they
// belong on, and are written whole again only when a leaf is full. After every table the file
// as it stands (what a killed process leaves) has catalog indexes that match their rows.
TEST(Catalog, ManyTablesKeepTheCatalogIndexesExact) {
  ScratchDir dir;
  const std::string path = dir.File("many.mdb");
  ASSERT_TRUE(CreateDatabaseFile(path).ok());
  TargetDatabase db;
  ASSERT_TRUE(db.Open(path).ok());
  const std::string snapshot = dir.File("snapshot.mdb");
  for (int i = 0; i < 600; ++i) {
    // Names land all over the name index: scrambled digits, mixed case, a few non-ASCII.
    const std::string name = (i % 3 == 0 ? "Z" : i % 3 == 1 ? "a" : "\xC3\xA9") +
                             std::to_string((i * 7919) % 1000) + "_" + std::to_string(i);
    ASSERT_TRUE(db.Execute("CREATE TABLE [" + name + "] ([id] LONG PRIMARY KEY, [memo] MEMO)").ok()) << name;
    ASSERT_TRUE(db.FinishTable(name).ok());
    if (i == 299) {
      std::filesystem::copy_file(path, snapshot);
      auto report = rowvane::testing::CheckIndexes(snapshot);
      EXPECT_TRUE(report.ok()) << report.Summary();
    }
  }
  EXPECT_EQ(db.Execute("CREATE TABLE [A919_1] ([id] LONG)").code(), StatusCode::kAlreadyExists);
  ASSERT_TRUE(db.Close().ok());
  auto report = rowvane::testing::CheckIndexes(path);
  EXPECT_TRUE(report.ok()) << report.Summary();
  if (Readers()) {
    const rowvane::testing::CommandResult checked = rowvane::testing::JetCheck(path, /*write=*/false);
    EXPECT_EQ(checked.exit_code, 0) << checked.out.substr(0, 3000) << checked.err;
  }
}

}  // namespace
}  // namespace rowvane::target
