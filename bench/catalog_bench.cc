// Speed and memory of a large catalog: state.range(0) empty tables created one after another in
// a new file, as the converter sends them (a key, a text and a memo column each, then the
// table's finish), and the file closed. Time and memory per table must stay flat as the
// catalog grows: compare the per-table figures of the different sizes.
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
  for (auto _ : state) {
    std::remove(path.c_str());
    if (!CreateDatabaseFile(path).ok()) {
      state.SkipWithError("cannot create the file");
      return;
    }
    const Resident before = ResidentNow();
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
  }
  std::remove(path.c_str());
  state.counters["tables_per_s"] =
      benchmark::Counter(static_cast<double>(tables), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["resident_grown_mb"] = grown.total_mb;
  state.counters["heap_grown_mb"] = grown.heap_mb;
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_CreateEmptyTables)->Arg(1000)->Arg(2500)->Arg(5000)->Arg(10000)->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace rowvane::target
