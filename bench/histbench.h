#pragma once
// Long histories for the history window benchmarks.

#include "core/items/items.h"
#include "core/levels/levels.h"

#include <cmath>
#include <memory>
#include <random>

namespace histbench {

// A VEL-10v2 history of n one-second samples in six columns with a few cut areas.
inline std::unique_ptr<HistoryStruct> MakeLongHistory(int n) {
  auto h = std::make_unique<HistoryStruct>();
  h->model = ModelVel10v2;
  h->columnCount = 6;
  h->sampleCount = n;
  h->rangeLow = 30;
  h->rangeHigh = 140;
  h->intervalSeconds = 1;
  h->startTime = EncodeTime(7, 0, 0);
  static const char *const kNames[] = {"Lpk", "Leq", "Lmx", "Lmn", "Leqt", "OVR"};
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 2.5);
  for (int k = 0; k < 6; ++k) {
    h->names[size_t(k)] = QString::fromLatin1(kNames[k]);
    auto &c = h->columns[size_t(k)];
    c.resize(size_t(n));
    static const double kOffset[] = {20, 0, 7, -10, 0, 0};
    for (int i = 0; i < n; ++i) {
      const double base = 75 + 10 * std::sin(i * 6.283 / std::max(50, n / 8));
      c[size_t(i)] =
          k == 5 ? double(i % 5003 == 0) : std::round((base + kOffset[k] + noise(rng)) * 10) / 10;
    }
  }
  FinishHistory(*h);
  for (int a = n / 23; a + n / 50 < n; a += n / 7)
    AddCutArea(*h, a, a + n / 50);
  return h;
}

} // namespace histbench
