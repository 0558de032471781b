#pragma once
// The lookup tables that the readouts between the cursors are computed from: built once
// per history (and again when its range or columns change), kept in the history.

#include <cstddef>
#include <cstdint>
#include <vector>

struct ReadoutIndex {
  static constexpr int kBlock = 64;
  // What the tables were built from; any difference means a rebuild.
  int32_t sampleCount = -1;
  double rangeLow = 0, rangeHigh = 0;
  const double *data[4] = {};
  size_t size[4] = {};
  // Low parts of the double-double prefix sums of the energies (high parts live in
  // HistoryStruct::energyPrefix).
  std::vector<double> energyPrefixLow;
  struct Extremes {
    // The column itself, or a copy padded with 0 to sampleCount when it is short.
    const double *values = nullptr;
    std::vector<double> padded;
    // Sparse table over block extremes: table[l][j] covers blocks j .. j + 2^l - 1.
    std::vector<std::vector<double>> table;
  };
  Extremes peak, maxLevel, minLevel;
  bool hasMax = false, hasMin = false;
};
