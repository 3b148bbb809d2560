// Speed and memory of building one index: rows collected with their key checks (as a
// primary key or a plain text index sees them during a load), then sorted and written as pages.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "target/index/index_collector.h"
#include "target/index/index_pages.h"

namespace rowvane::target::index {
namespace {

// Writes the collected entries into a throwaway page buffer, as the engine does at close.
size_t WritePages(const IndexCollector& collector) {
  uint32_t next = 100;
  std::vector<uint8_t> sink(kIndexPageSize);
  std::unique_ptr<IndexEntrySource> entries = collector.Entries();
  Result<IndexWriteResult> result = WriteIndexPages(
      *entries, {}, [&]() -> Result<uint32_t> { return next++; },
      [&](uint32_t, std::span<const uint8_t> page) {
        std::copy(page.begin(), page.end(), sink.begin());
        return Status::Ok();
      });
  return result.ok() ? result->pages.size() : 0;
}

// A Long primary key over state.range(0) rows; range(1) = 1 shuffles the key order.
void BM_LongPrimaryKey(benchmark::State& state) {
  const int64_t rows = state.range(0);
  std::vector<int64_t> keys(static_cast<size_t>(rows));
  std::iota(keys.begin(), keys.end(), int64_t{1});
  if (state.range(1) == 1) std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
  size_t pages = 0;
  for (auto _ : state) {
    IndexCollector pk({{ColumnType::kLong}}, kPrimaryKeyIndexFlags);
    for (int64_t i = 0; i < rows; ++i) {
      const Value v = keys[static_cast<size_t>(i)];
      const Value* values[] = {&v};
      if (!pk.Add(values, static_cast<uint32_t>(20 + i / 150), static_cast<uint8_t>(i % 150))
               .ok()) {
        state.SkipWithError("unexpected duplicate");
        return;
      }
    }
    pages = WritePages(pk);
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rows),
                                                benchmark::Counter::kIsRate);
  state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_LongPrimaryKey)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

// A unique Text index over names like "Customer 123456", in scattered order.
void BM_TextUniqueIndex(benchmark::State& state) {
  const int64_t rows = state.range(0);
  std::vector<Value> names;
  names.reserve(static_cast<size_t>(rows));
  for (int64_t i = 0; i < rows; ++i) {
    const std::string s = "Customer " + std::to_string((i * 7919) % rows);
    names.emplace_back(std::u16string(s.begin(), s.end()));
  }
  for (auto _ : state) {
    IndexCollector unique({{ColumnType::kText}}, kUniqueIndexFlags);
    for (int64_t i = 0; i < rows; ++i) {
      const Value* values[] = {&names[static_cast<size_t>(i)]};
      benchmark::DoNotOptimize(
          unique.Add(values, static_cast<uint32_t>(20 + i / 100), static_cast<uint8_t>(i % 100)));
    }
    benchmark::DoNotOptimize(WritePages(unique));
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rows),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TextUniqueIndex)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Bytes the allocator has handed out, big blocks (mapped on their own) included.
size_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// A unique Text index over names in scattered order, with the spill threshold of the engine,
// state.range(1) = 1 sorting the keys out of order in runs on file (the unique check deferred
// to the merge) and 0 keeping them in memory for the exact check. Reports the heap the
// collector holds once every row is in, which is where an in-memory collector peaks.
void BM_TextUniqueOutOfOrder(benchmark::State& state) {
  const int64_t rows = state.range(0);
  SpillOptions spill;
  spill.external_sort = state.range(1) == 1;
  double heap_mb = 0;
  for (auto _ : state) {
    const size_t heap_before = HeapBytes();
    IndexCollector unique({{ColumnType::kText}}, kUniqueIndexFlags, spill);
    std::u16string name = u"Customer ";
    for (int64_t i = 0; i < rows; ++i) {
      const std::string digits = std::to_string((i * 7919) % rows);
      name.resize(9);
      name.append(digits.begin(), digits.end());
      const Value value = name;
      const Value* values[] = {&value};
      if (!unique.Add(values, static_cast<uint32_t>(20 + i / 100), static_cast<uint8_t>(i % 100))
               .ok()) {
        state.SkipWithError("unexpected duplicate");
        return;
      }
    }
    heap_mb = static_cast<double>(HeapBytes() - heap_before) / 1e6;
    if (WritePages(unique) == 0 || unique.duplicate_keys()) {
      state.SkipWithError("the index was not written");
      return;
    }
  }
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rows),
                                                benchmark::Counter::kIsRate);
  state.counters["heap_MB"] = heap_mb;
}
BENCHMARK(BM_TextUniqueOutOfOrder)
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Args({10000000, 0})
    ->Args({10000000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rowvane::target::index
