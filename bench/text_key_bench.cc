// Speed of text index keys: short values of several scripts, the shape of the keys an index
// over a million-row table needs, and long values at the 255-unit limit.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "target/index/text_key.h"

namespace rowvane::target::index {
namespace {

// Keys each value of `values` in turn into one reused buffer, as an index build does.
void KeyValues(benchmark::State& state, const std::vector<std::u16string>& values, bool ascending) {
  std::string out;
  size_t units = 0;
  for (const auto& v : values) units += v.size();
  for (auto _ : state) {
    for (const auto& v : values) {
      out.clear();
      benchmark::DoNotOptimize(AppendTextKeyValue(v, ascending, &out));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["keys/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * values.size()), benchmark::Counter::kIsRate);
  state.counters["units/s"] = benchmark::Counter(static_cast<double>(state.iterations() * units),
                                                 benchmark::Counter::kIsRate);
}

const std::vector<std::u16string>& LatinNames() {
  static const std::vector<std::u16string> values = {
      u"Müller",        u"O'Brien-Smith", u"Zip 10115", u"McDonald",   u"Crème Brûlée",
      u"customer 4711", u"ääkkösiä",      u"Smith",     u"2024-06-07", u"user@example.com"};
  return values;
}

const std::vector<std::u16string>& OtherScripts() {
  static const std::vector<std::u16string> values = {
      u"Москва", u"Ωμέγα", u"漢字仮名交じり文", u"カタカナ",        u"한국어",
      u"سلام",   u"a😀b",   u"e\u0301te",        u"it’s – “quoted”", u"ひらがな"};
  return values;
}

const std::vector<std::u16string>& LongValues() {
  static const std::vector<std::u16string> values = [] {
    std::u16string latin;
    while (latin.size() < 255) latin += u"Crème Brûlée O'Brien-Smith ";
    std::u16string cjk;
    while (cjk.size() < 255) cjk += u"漢字仮名交じり文";
    return std::vector<std::u16string>{latin.substr(0, 255), cjk.substr(0, 255)};
  }();
  return values;
}

void BM_LatinShortAscending(benchmark::State& state) { KeyValues(state, LatinNames(), true); }
void BM_LatinShortDescending(benchmark::State& state) { KeyValues(state, LatinNames(), false); }
void BM_OtherScriptsShort(benchmark::State& state) { KeyValues(state, OtherScripts(), true); }
void BM_Long255Units(benchmark::State& state) { KeyValues(state, LongValues(), true); }

BENCHMARK(BM_LatinShortAscending);
BENCHMARK(BM_LatinShortDescending);
BENCHMARK(BM_OtherScriptsShort);
BENCHMARK(BM_Long255Units);

}  // namespace
}  // namespace rowvane::target::index
