#pragma once
// Small histories built in code for the history window tests.

#include "core/items/items.h"

#include <cmath>
#include <functional>
#include <memory>

namespace histtest {

// A history of the given model with n samples; level(k, i) gives column k at sample i.
inline std::unique_ptr<HistoryStruct> MakeHistory(int model, int n,
                                                  const std::function<double(int, int)> &level,
                                                  double rangeLow = 40, double rangeHigh = 140,
                                                  uint32_t interval = 1) {
  auto h = std::make_unique<HistoryStruct>();
  h->model = model;
  h->sampleCount = n;
  h->columnCount = model == ModelVel10 ? 4 : 6;
  h->rangeLow = rangeLow;
  h->rangeHigh = rangeHigh;
  h->intervalSeconds = interval;
  h->startTime = EncodeTime(8, 0, 0);
  h->date = EncodeDate(2024, 5, 17);
  static const char *const kNames10[] = {"Lpk", "Leq", "Lmx", "Leqt"};
  static const char *const kNames[] = {"Lpk", "Leq", "Lmx", "Lmn", "Leqt", "OVR"};
  for (int k = 0; k < h->columnCount; ++k) {
    h->names[size_t(k)] = QString::fromLatin1(model == ModelVel10 ? kNames10[k] : kNames[k]);
    auto &c = h->columns[size_t(k)];
    c.resize(size_t(n));
    for (int i = 0; i < n; ++i)
      c[size_t(i)] = level(k, i);
  }
  FinishHistory(*h);
  return h;
}

// A working-day-like level: a slow wave with some variation per column.
inline double DayLevel(int k, int i) {
  if (k == 5)
    return (i % 997) == 0 ? 1 : 0; // overload flag
  const double base = 78 + 8 * std::sin(i * 0.013) + 3 * std::sin(i * 0.31);
  static const double kOffset[] = {18, 0, 6, -9, 0.5};
  return base + kOffset[k < 5 ? k : 0];
}

} // namespace histtest
