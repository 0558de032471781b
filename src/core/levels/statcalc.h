#pragma once
// The level distribution and the cumulative distribution of a history's interval Leq
// (column 1) between two samples: the numbers the distribution dialog draws and the
// command-line tool prints. Pure computations on the core items; no drawing here.

#include <cstdint>
#include <vector>

class HistoryStruct;

enum StatMode : int32_t {
  StatCumulative = 0, // share of time above each class, with the statistical levels
  StatLevel = 1       // share of time within each class
};

struct StatResult {
  int32_t mode = StatCumulative;
  // The samples used, both inclusive, and their number n = lastSample - firstSample + 1.
  // Samples whose level lies outside classLow..classHigh count in n but in no class.
  int32_t firstSample = 0;
  int32_t lastSample = -1;
  int32_t sampleCount = 0;
  // floor(rangeLow), ceil(rangeHigh) and the number of 1 dB classes between them. Class k
  // covers the levels above classLow + k up to and including classLow + k + 1; class 0
  // also holds classLow itself.
  double classLow = 0;
  double classHigh = 0;
  int32_t classCount = 0;
  double classStep = 1.0;
  // Per class, in percent of n: the share within the class (level mode) or within the
  // class and every class above it (cumulative mode).
  std::vector<double> percent;
  // Top of the percent axis and its grid step: 100 and 10 in cumulative mode; in level
  // mode the largest percentage widened to a whole step by NiceScale, and that step.
  double percentMax = 0;
  double percentStep = 0;
  // Cumulative mode only (empty in level mode): 101 levels, statLevels[k] being the level
  // reached or exceeded during k % of the samples, limited to rangeLow..rangeHigh. The
  // listed statistical levels L1, L5, L10, L50, L90, L95, L99 are entries 1..99.
  std::vector<double> statLevels;
  // Clock times of the first sample and of the last sample (start time advanced by the
  // sample offsets), for the "Czas początkowy" and "Czas końcowy" lines.
  int startHours = 0, startMinutes = 0, startSeconds = 0;
  int endHours = 0, endMinutes = 0, endSeconds = 0;
};

// The distribution of samples first..last (inclusive; clamped to the history, and empty
// when nothing is left) in the given mode. Cut areas are not taken into account.
StatResult ComputeDistribution(const HistoryStruct &history, int32_t mode, int32_t first,
                               int32_t last);

// The same for the cursors of the history's current zoom level, as the dialog shows it.
StatResult ComputeDistribution(const HistoryStruct &history, int32_t mode);

// Index of the class that holds the level, or -1 when the level lies outside
// classLow..classHigh or there is no class.
int32_t DistributionClassOf(double level, double classLow, double classHigh, int32_t classCount);
