// Insert throughput of the engine: one INSERT statement per row through TargetDatabase::Execute
// into a 10-column table (integers, doubles, dates, short texts), the way a conversion sends
// them, and into a table with Access's own types (AutoNumber key, Currency, Decimal, Yes/No).
// Reports rows per second and the heap after 10% and after all rows (before Close), which must
// not grow with the row count. A variant checks every row's `code` against a referenced table (a
// relationship with integrity); the Access-typed table has one too. The narrow table of a
// conversion is loaded both by INSERT texts and by a prepared INSERT with bound values. Adding a
// relationship over a large child and parent is timed on its own.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "target/target_database.h"

namespace {

// Resident anonymous memory (heap and stacks) in MB. File pages the engine maps are left out:
// they belong to the kernel's page cache, which writes them back and reclaims them at will.
double HeapMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024.0;
  }
  return 0;
}

// Closes the database after `rows` inserts that began at `start` and records rows per second,
// the heap before Close and the file's size; false (the run marked failed) when Close fails.
bool CloseAndCount(benchmark::State& state, rowvane::target::TargetDatabase& db,
                   std::chrono::steady_clock::time_point start, int64_t rows, const std::string& path) {
  double end_memory = HeapMegabytes();
  const auto last_row = std::chrono::steady_clock::now();
  rowvane::Status closed = db.Close();
  const auto closed_at = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(closed_at - start).count();
  if (!closed.ok()) {
    state.SkipWithError(closed.ToString().c_str());
    return false;
  }
  state.counters["rows_per_s"] = static_cast<double>(rows) / seconds;
  state.counters["heap_mb_at_end"] = end_memory;
  // The tail: what Close still has to do once the last row is in (mostly index pages).
  state.counters["close_s"] = std::chrono::duration<double>(closed_at - last_row).count();
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
  return true;
}

void BM_InsertStatements(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool keyed = state.range(1) != 0;    // with a primary key on `id`
  const bool related = state.range(1) == 2;  // and `code` referencing the table `codes`
  std::string path = (std::filesystem::temp_directory_path() /
                      ("rowvane-bench-" + std::to_string(getpid()) + ".mdb")).string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    if (!rowvane::target::CreateDatabaseFile(path).ok()) {
      state.SkipWithError("cannot create the database");
      return;
    }
    rowvane::target::TargetDatabase db;
    bool parent_ok = db.Open(path).ok();
    if (related && parent_ok) {
      parent_ok = db.Execute("CREATE TABLE `codes` (`code` SHORT PRIMARY KEY)").ok();
      for (int code = 0; parent_ok && code < 300; ++code) {
        parent_ok = db.Execute("INSERT INTO `codes` VALUES (" + std::to_string(code) + ")").ok();
      }
    }
    const std::string relationship =
        related ? ", CONSTRAINT `byCode` FOREIGN KEY (`code`) REFERENCES `codes`" : "";
    if (!parent_ok ||
        !db.Execute("CREATE TABLE `bench` (`id` LONG, `qty` LONG, `code` SHORT, `price` DOUBLE, "
                    "`weight` DOUBLE, `created` DATETIME, `shipped` DATETIME, `name` TEXT(50), "
                    "`city` TEXT(40), `status` TEXT(10)" +
                    std::string(keyed ? ", PRIMARY KEY (`id`)" : "") + relationship + ")")
             .ok()) {
      state.SkipWithError("cannot create the table");
      return;
    }
    state.ResumeTiming();
    char sql[512];
    double memory_at_tenth = 0;
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < rows; ++i) {
      std::snprintf(sql, sizeof sql,
                    "INSERT INTO `bench` VALUES ('%lld', '%lld', '%lld', '%lld.25', '%.3f', "
                    "'2024-%02lld-%02lld %02lld:%02lld:%02lld', NULL, 'Customer name %lld', 'City %lld', '%s')",
                    static_cast<long long>(i), static_cast<long long>(i % 1000), static_cast<long long>(i % 300),
                    static_cast<long long>(i % 100000), static_cast<double>(i) / 7.0,
                    static_cast<long long>(1 + i % 12), static_cast<long long>(1 + i % 28),
                    static_cast<long long>(i % 24), static_cast<long long>(i % 60), static_cast<long long>(i % 59),
                    static_cast<long long>(i), static_cast<long long>(i % 97), i % 3 ? "open" : "closed");
      rowvane::Status s = db.Execute(sql);
      if (!s.ok()) {
        state.SkipWithError(s.ToString().c_str());
        return;
      }
      if (i == rows / 10) memory_at_tenth = HeapMegabytes();
    }
    if (!CloseAndCount(state, db, start, rows, path)) return;
    state.counters["heap_mb_at_10pct"] = memory_at_tenth;
  }
  std::filesystem::remove(path);
}

// The same load into a table typed as Access would type it: an AutoNumber key the engine
// numbers, Long, Currency, Decimal, Yes/No, sized Text columns with a Required one and a
// default the rows leave to the engine, and a relationship whose integrity every row is checked
// against. Arguments: rows, and 1 to write the rows as a conversion does (ExecuteDeferred, a
// Flush every 1000 rows), 0 to write every row's pages at once (Execute).
void BM_InsertAccessTypes(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool deferred = state.range(1) != 0;
  constexpr int64_t kRowsPerFlush = 1000;
  constexpr int kCustomers = 1000;
  std::string path = (std::filesystem::temp_directory_path() /
                      ("rowvane-bench-types-" + std::to_string(getpid()) + ".mdb")).string();
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    rowvane::target::TargetDatabase db;
    bool ready = rowvane::target::CreateDatabaseFile(path).ok() && db.Open(path).ok() &&
                 db.Execute("CREATE TABLE `customers` (`cid` LONG PRIMARY KEY, `name` TEXT(40))").ok();
    for (int c = 0; ready && c < kCustomers; ++c) {
      ready = db.Execute("INSERT INTO `customers` VALUES (" + std::to_string(c) + ", 'c')").ok();
    }
    ready = ready &&
            db.Execute("CREATE TABLE `orders` (`id` COUNTER, `customer` LONG NOT NULL, "
                       "`qty` LONG NOT NULL, `price` CURRENCY, `amount` DECIMAL(18,4), "
                       "`paid` YESNO DEFAULT False, `created` DATETIME, `name` TEXT(50) NOT NULL, "
                       "`city` VARCHAR(40), `status` CHAR(10) DEFAULT 'open', "
                       "CONSTRAINT `pk` PRIMARY KEY (`id`), CONSTRAINT `fk_customer` FOREIGN KEY "
                       "(`customer`) REFERENCES `customers` (`cid`))")
                .ok();
    if (!ready) {
      state.SkipWithError("cannot create the tables");
      return;
    }
    state.ResumeTiming();
    char sql[512];
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < rows; ++i) {
      std::snprintf(sql, sizeof sql,
                    "INSERT INTO `orders` (`customer`, `qty`, `price`, `amount`, `paid`, `created`, "
                    "`name`, `city`) VALUES (%lld, %lld, '%lld.%02lld', '%lld.%04lld', %d, "
                    "'2024-%02lld-%02lld %02lld:%02lld:00', 'Customer name %lld', 'City %lld')",
                    static_cast<long long>(i % kCustomers), static_cast<long long>(i % 1000),
                    static_cast<long long>(i % 100000), static_cast<long long>(i % 100),
                    static_cast<long long>(i), static_cast<long long>(i % 10000), i % 2 ? -1 : 0,
                    static_cast<long long>(1 + i % 12), static_cast<long long>(1 + i % 28),
                    static_cast<long long>(i % 24), static_cast<long long>(i % 60),
                    static_cast<long long>(i), static_cast<long long>(i % 97));
      rowvane::Status s = deferred ? db.ExecuteDeferred(sql) : db.Execute(sql);
      if (s.ok() && deferred && (i + 1) % kRowsPerFlush == 0) s = db.Flush();
      if (!s.ok()) {
        state.SkipWithError(s.ToString().c_str());
        return;
      }
    }
    if (!CloseAndCount(state, db, start, rows, path)) return;
  }
  std::filesystem::remove(path);
}

// The narrow table of a classic conversion (numbers as Double, a primary key and a unique text
// key) loaded as a conversion loads it (deferred, a Flush every 1000 rows), once by literal INSERT
// texts as the copy writes them today and once by a prepared INSERT with bound values, each with
// the per-row work of making its row (formatting the statement, or the two texts). Arguments:
// rows, and 1 for the prepared INSERT.
void BM_InsertNarrow(benchmark::State& state) {
  const int64_t rows = state.range(0);
  const bool prepared = state.range(1) != 0;
  constexpr int64_t kRowsPerFlush = 1000;
  std::string path = (std::filesystem::temp_directory_path() /
                      ("rowvane-bench-narrow-" + std::to_string(getpid()) + ".mdb")).string();
  using rowvane::target::BoundValue;
  using rowvane::target::DateTimeParts;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    rowvane::target::TargetDatabase db;
    const bool ready =
        rowvane::target::CreateDatabaseFile(path).ok() && db.Open(path).ok() &&
        db.Execute("CREATE TABLE `NARROW` (`ID` DOUBLE, `CODE` TEXT(255), `QTY` DOUBLE, "
                   "`AMOUNT` DOUBLE, `RATIO` DOUBLE, `DAY` DATETIME, `STAMP` DATETIME, "
                   "`LABEL` TEXT(255), PRIMARY KEY (`ID`), UNIQUE (`CODE`))")
            .ok();
    auto insert = db.Prepare("INSERT INTO `NARROW` VALUES(?,?,?,?,?,?,?,?)");
    if (!ready || !insert.ok()) {
      state.SkipWithError("cannot create the table");
      return;
    }
    state.ResumeTiming();
    char sql[512];
    char code[24];
    char label[48];
    BoundValue values[8];
    DateTimeParts day;
    day.form = DateTimeParts::Form::kDate;
    DateTimeParts stamp;
    auto start = std::chrono::steady_clock::now();
    for (int64_t i = 1; i <= rows; ++i) {
      // The same shapes of values as bench/run's narrow table.
      const int64_t days = i % 9000;
      day.year = 2000 + static_cast<int>(days / 365) % 20;
      day.month = 1 + static_cast<int>(days % 12);
      day.day = 1 + static_cast<int>(days % 28);
      stamp.year = 2000;
      stamp.month = 1 + static_cast<int>(i / 2592000) % 12;
      stamp.day = 1 + static_cast<int>(i / 86400) % 28;
      stamp.hour = static_cast<int>(i / 3600) % 24;
      stamp.minute = static_cast<int>(i / 60) % 60;
      stamp.second = static_cast<int>(i % 60);
      rowvane::Status s;
      if (prepared) {
        std::snprintf(code, sizeof code, "K%09lld", static_cast<long long>(i));
        std::snprintf(label, sizeof label, "item %lld of batch %lld", static_cast<long long>(i % 977),
                      static_cast<long long>(i % 31));
        values[0] = BoundValue::Integer(i);
        values[1] = BoundValue::Text(code);
        values[2] = BoundValue::Integer(i % 1000);
        values[3] = BoundValue::Double(static_cast<double>(i) * 1.25);
        values[4] = BoundValue::Double(std::sqrt(static_cast<double>(i)));
        values[5] = BoundValue::DateTime(day);
        values[6] = BoundValue::DateTime(stamp);
        values[7] = BoundValue::Text(label);
        s = db.ExecuteDeferred(*insert, values);
      } else {
        std::snprintf(sql, sizeof sql,
                      "INSERT INTO `NARROW` VALUES('%lld','K%09lld','%lld','%.17g','%.17g',"
                      "'%04d-%02d-%02d','%04d-%02d-%02d %02d:%02d:%02d','item %lld of batch %lld')",
                      static_cast<long long>(i), static_cast<long long>(i),
                      static_cast<long long>(i % 1000), static_cast<double>(i) * 1.25,
                      std::sqrt(static_cast<double>(i)), day.year, day.month, day.day, stamp.year,
                      stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                      static_cast<long long>(i % 977), static_cast<long long>(i % 31));
        s = db.ExecuteDeferred(sql);
      }
      if (s.ok() && i % kRowsPerFlush == 0) s = db.Flush();
      if (!s.ok()) {
        state.SkipWithError(s.ToString().c_str());
        return;
      }
    }
    if (!CloseAndCount(state, db, start, rows, path)) return;
  }
  std::filesystem::remove(path);
}

// Adding a relationship over rows already stored: a parent of state.range(0) rows and a child of
// state.range(1) rows whose keys reference them out of order, both finished, then the ALTER
// TABLE that checks every child row against the parent's key, timed alone. With state.range(2)
// the child has an index on its foreign key, as a copied schema usually does.
void BM_AddRelationship(benchmark::State& state) {
  const int64_t parents = state.range(0);
  const int64_t children = state.range(1);
  const bool child_index = state.range(2) != 0;
  constexpr int64_t kRowsPerFlush = 1000;
  std::string path = (std::filesystem::temp_directory_path() /
                      ("rowvane-bench-related-" + std::to_string(getpid()) + ".mdb")).string();
  using rowvane::target::BoundValue;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    rowvane::target::TargetDatabase db;
    bool ready = rowvane::target::CreateDatabaseFile(path).ok() && db.Open(path).ok() &&
                 db.Execute("CREATE TABLE `parent` (`id` LONG PRIMARY KEY, `name` TEXT(20))").ok() &&
                 db.Execute("CREATE TABLE `child` (`id` LONG PRIMARY KEY, `parent_id` LONG)").ok() &&
                 (!child_index || db.Execute("CREATE INDEX `by_parent` ON `child` (`parent_id`)").ok());
    rowvane::Status s = ready ? rowvane::Status::Ok() : rowvane::Status(rowvane::StatusCode::kIoError, "setup");
    auto parent_insert = db.Prepare("INSERT INTO `parent` (`id`) VALUES (?)");
    auto child_insert = db.Prepare("INSERT INTO `child` VALUES (?, ?)");
    if (!parent_insert.ok() || !child_insert.ok()) s = rowvane::Status(rowvane::StatusCode::kIoError, "prepare");
    BoundValue values[2];
    for (int64_t i = 0; s.ok() && i < parents; ++i) {
      values[0] = BoundValue::Integer(i);
      s = db.ExecuteDeferred(*parent_insert, std::span<const BoundValue>(values, 1));
      if (s.ok() && i % kRowsPerFlush == 0) s = db.Flush();
    }
    if (s.ok()) s = db.FinishTable("parent");
    for (int64_t i = 0; s.ok() && i < children; ++i) {
      values[0] = BoundValue::Integer(i);
      values[1] = BoundValue::Integer((i * 7919) % parents);
      s = db.ExecuteDeferred(*child_insert, values);
      if (s.ok() && i % kRowsPerFlush == 0) s = db.Flush();
    }
    if (s.ok()) s = db.FinishTable("child");
    if (!s.ok()) {
      state.SkipWithError(s.ToString().c_str());
      return;
    }
    state.ResumeTiming();
    s = db.Execute("ALTER TABLE `child` ADD CONSTRAINT `child_parent` FOREIGN KEY (`parent_id`) "
                   "REFERENCES `parent` (`id`)");
    state.PauseTiming();
    if (!s.ok() || !db.Close().ok()) {
      state.SkipWithError(s.ToString().c_str());
      return;
    }
    state.ResumeTiming();
  }
  std::filesystem::remove(path);
}

BENCHMARK(BM_AddRelationship)
    ->Args({300000, 3000000, 0})
    ->Args({300000, 3000000, 1})
    ->Args({1000000, 3000000, 0})
    ->Args({1000000, 3000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK(BM_InsertNarrow)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_InsertAccessTypes)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Arguments: rows, and 1 for a primary key (whose entries are kept in memory until Close), 2 for
// the primary key and a relationship.
BENCHMARK(BM_InsertStatements)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
