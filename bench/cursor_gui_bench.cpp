// One cursor move in a history window over a million samples: the move, the readouts
// between the cursors and the invalidations, as dragging the scroll bar makes them.
#include "gui/windows/histform.h"
#include "histbench.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_MoveLeftCursor(benchmark::State &state) {
  auto history = histbench::MakeLongHistory(1000000);
  history->cursorLast[0] = 900000;
  THistForm form(nullptr, *history, QStringLiteral("Dane"));
  form.resize(1200, 800);
  form.show();
  int step = 0;
  for (auto _ : state) {
    // Alternate between two far-apart places so that every move changes the readouts.
    int position = (step++ % 2) ? 100 : 400000;
    form.MoveLeftCursor(position, true);
    benchmark::DoNotOptimize(history->leq);
  }
}
BENCHMARK(BM_MoveLeftCursor)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
