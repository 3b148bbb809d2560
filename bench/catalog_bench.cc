// Speed and memory of a large catalog: state.range(0) empty tables created one after another in
// a new file, as the converter sends them (a key, a text and a memo column each, then the
// table's finish), and the file closed. CPU time and memory per table must stay flat as the
// catalog grows: compare cpu_us_per_table of the different sizes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "target/target_database.h"

namespace rowvane::target {
namespace {

// Resident memory of this process now, in MB: all of it, and the part that is not pages of
// files (the database file is read through a mapping, whose pages the kernel can drop).
struct Resident {
  double total_mb = 0;
  double heap_mb = 0;
};
Resident ResidentNow() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  long shared = 0;
  statm >> pages >> resident >> shared;
  const double page_mb = static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
  return {static_cast<double>(resident) * page_mb, static_cast<double>(resident - shared) * page_mb};
}

void BM_CreateEmptyTables(benchmark::State& state) {
  const int64_t tables = state.range(0);
  const std::string path = "/tmp/rowvane-catalog-bench-" + std::to_string(::getpid()) + ".mdb";
  Resident grown;
  double cpu_seconds = 0;
  auto cpu_now = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  for (auto _ : state) {
    std::remove(path.c_str());
    if (!CreateDatabaseFile(path).ok()) {
      state.SkipWithError("cannot create the file");
      return;
    }
    const Resident before = ResidentNow();
    const double cpu_before = cpu_now();
    TargetDatabase db;
    if (!db.Open(path).ok()) {
      state.SkipWithError("cannot open the file");
      return;
    }
    for (int64_t i = 0; i < tables; ++i) {
      const std::string name = "table_" + std::to_string(i);
      Status s = db.Execute("CREATE TABLE [" + name +
                            "] ([id] LONG, [name] TEXT(50), [note] MEMO, PRIMARY KEY ([id]))");
      if (s.ok()) s = db.FinishTable(name);
      if (!s.ok()) {
        state.SkipWithError(s.message().c_str());
        return;
      }
    }
    const Resident after = ResidentNow();
    grown = {after.total_mb - before.total_mb, after.heap_mb - before.heap_mb};
    if (!db.Close().ok()) state.SkipWithError("close failed");
    cpu_seconds += cpu_now() - cpu_before;
  }
  std::remove(path.c_str());
  state.counters["tables_per_s"] =
      benchmark::Counter(static_cast<double>(tables), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cpu_us_per_table"] =
      cpu_seconds * 1e6 / static_cast<double>(tables * static_cast<int64_t>(state.iterations()));
  state.counters["resident_grown_mb"] = grown.total_mb;
  state.counters["heap_grown_mb"] = grown.heap_mb;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_CreateEmptyTables)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace rowvane::target
