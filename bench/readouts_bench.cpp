// Readouts between the cursors of a long history, as a history window asks for them on
// every cursor move, and the writing of such a history into a data file.
#include "core/items/items.h"
#include "core/levels/levels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

constexpr int kSamples = 1000000;
constexpr int kCutAreas = 100;

HistoryStruct &bigHistory() {
  static std::unique_ptr<HistoryStruct> h;
  if (h)
    return *h;
  h = std::make_unique<HistoryStruct>();
  h->model = ModelVel10v2;
  h->columnCount = 6;
  h->sampleCount = kSamples;
  h->rangeLow = 30;
  h->rangeHigh = 140;
  h->intervalSeconds = 1;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> level(20, 145);
  for (int k = 0; k < 6; ++k) {
    h->columns[size_t(k)].resize(kSamples);
    for (auto &v : h->columns[size_t(k)])
      v = std::round(level(rng) * 10) / 10;
  }
  FinishHistory(*h);
  std::uniform_int_distribution<int> start(0, kSamples - 1000);
  std::uniform_int_distribution<int> length(0, 999);
  while (int(h->cutAreas.size()) < kCutAreas) {
    const int a = start(rng);
    AddCutArea(*h, a, a + length(rng));
  }
  return *h;
}

void BM_ComputeReadouts(benchmark::State &state) {
  HistoryStruct &h = bigHistory();
  ComputeReadouts(h); // builds the tables once, as the window's first recalculation does
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> cursor(0, kSamples - 1);
  for (auto _ : state) {
    int a = cursor(rng), b = cursor(rng);
    if (a > b)
      std::swap(a, b);
    h.cursorFirst[0] = a / 10; // wide spans, so that most cut areas fall inside
    h.cursorLast[0] = b;
    ComputeReadouts(h);
    benchmark::DoNotOptimize(h.leq);
  }
  state.counters["cutAreas"] = double(h.cutAreas.size());
}
BENCHMARK(BM_ComputeReadouts)->Unit(benchmark::kNanosecond);

void BM_ComputeReadoutsFirstCall(benchmark::State &state) {
  HistoryStruct &h = bigHistory();
  for (auto _ : state) {
    InvalidateReadouts(h);
    h.cursorFirst[0] = 0;
    h.cursorLast[0] = kSamples - 1;
    ComputeReadouts(h);
    benchmark::DoNotOptimize(h.leq);
  }
}
BENCHMARK(BM_ComputeReadoutsFirstCall)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteHistory(benchmark::State &state) {
  HistoryStruct &h = bigHistory();
  size_t bytes = 0;
  for (auto _ : state) {
    QByteArray out;
    h.WriteText(out);
    bytes = size_t(out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_WriteHistory)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
