// One repaint of the history window at 1200 x 800 with six visible columns, for views of
// a thousand to a million samples: zooming out on a long measurement must stay fluid.
#include "gui/windows/histform.h"
#include "histbench.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;

struct Fixture {
  std::unique_ptr<HistoryStruct> history;
  std::unique_ptr<THistForm> form;
  QImage image{kWidth, kHeight, QImage::Format_RGB32};
};

Fixture &FixtureFor(int samples) {
  static std::map<int, Fixture> fixtures;
  Fixture &f = fixtures[samples];
  if (!f.form) {
    f.history = histbench::MakeLongHistory(samples);
    f.history->cursorFirst[0] = samples / 3;
    f.history->cursorLast[0] = samples * 2 / 3;
    f.form = std::make_unique<THistForm>(nullptr, *f.history, QStringLiteral("Dane"));
    f.form->resize(kWidth, kHeight);
  }
  return f;
}

void Paint(Fixture &f) {
  f.image.fill(Qt::white);
  QPainter p(&f.image);
  p.setFont(f.form->font());
  f.form->DrawView(p, kWidth, kHeight, 0, 0, true, nullptr);
}

void BM_HistoryRepaint(benchmark::State &state) {
  Fixture &f = FixtureFor(int(state.range(0)));
  Paint(f); // the first paint builds the per-column indexes
  for (auto _ : state) {
    Paint(f);
    benchmark::DoNotOptimize(f.image.constBits());
  }
  state.counters["samples"] = double(state.range(0));
}
BENCHMARK(BM_HistoryRepaint)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The reduction of the six traces alone, without the painting.
void BM_TraceReduction(benchmark::State &state) {
  Fixture &f = FixtureFor(int(state.range(0)));
  Paint(f);
  const HistLayout lay = f.form->ScreenLayout();
  std::vector<TraceSegment> segments;
  std::array<MinMaxIndex, 6> indexes;
  for (int k = 0; k < 6; ++k)
    indexes[size_t(k)].Build(f.history->columns[size_t(k)]);
  for (auto _ : state) {
    for (int k = 0; k < 6; ++k) {
      segments.clear();
      BuildTraceSegments(lay, f.history->columns[size_t(k)], f.history->cutAreas, 0, kWidth,
                         &indexes[size_t(k)], segments);
    }
    benchmark::DoNotOptimize(segments.data());
  }
}
BENCHMARK(BM_TraceReduction)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

double ElapsedMs(Fixture &f) {
  const auto t0 = std::chrono::steady_clock::now();
  Paint(f);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Medians of repaints of the smallest and the largest view taken in turns, so that a
// busy machine slows both alike and the ratio stays fair.
std::pair<double, double> InterleavedMedians() {
  Fixture &small = FixtureFor(1000), &large = FixtureFor(1000000);
  Paint(small);
  Paint(large);
  std::vector<double> a, b;
  for (int k = 0; k < 101; ++k) {
    a.push_back(ElapsedMs(small));
    b.push_back(ElapsedMs(large));
  }
  std::nth_element(a.begin(), a.begin() + 50, a.end());
  std::nth_element(b.begin(), b.begin() + 50, b.end());
  return {a[50], b[50]};
}

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const auto [small, large] = InterleavedMedians();
  std::printf("median repaint: 1 000 samples %.2f ms, 1 000 000 samples %.2f ms, ratio %.2f\n",
              small, large, large / small);
  benchmark::Shutdown();
  return 0;
}
