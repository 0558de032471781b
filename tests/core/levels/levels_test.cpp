/*
 * Checks the level formulas, the readouts between two cursors, clock arithmetic and the merging of
 * cut areas. Most readout tests fill a HistoryStruct, set cursors and cut areas, call
 * ComputeReadouts and read the results from the same struct. The function reference() works out
 * the same values sample by sample, and random and extreme histories are compared with it. Columns
 * edited in place after a computation need InvalidateReadouts before the next one.
 */
#include "core/items/items.h"
#include "core/levels/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct Readouts {
  double peakMax, maxMax, leq, lae, lexT, minMin;
};

// The values are matched to the struct by position, so the order here must follow the fields of
// Readouts.
Readouts readouts(const HistoryStruct &h) {
  return {h.peakMax, h.maxMax, h.leq, h.lae, h.lexT, h.minMin};
}

// The readouts computed sample by sample, straight from their definition, as the
// yardstick for the indexed computation.
Readouts reference(const HistoryStruct &h) {
  const int z = h.zoomLevel;
  const int first = h.cursorFirst[size_t(z)], last = h.cursorLast[size_t(z)];
  // These are the results when nothing is kept: 0 for the levels and 1000 for the minimum, which a
  // real sample then undercuts.
  Readouts r{0, 0, 0, 0, 0, 1000};
  int n = last - first + 1;
  int inRange = 0;
  double sum = 0;
  bool kept = false;
  size_t c = 0;
  // The cut areas are sorted and do not overlap, so one index that only moves forward is enough.
  // Each area holds at least one sample, so moving on by one per sample in the loop keeps up.
  while (c < h.cutAreas.size() && h.cutAreas[c].last < first)
    ++c;
  for (int i = first; i <= last; ++i) {
    if (c < h.cutAreas.size() && i > h.cutAreas[c].last)
      ++c;
    if (c < h.cutAreas.size() && h.cutAreas[c].first <= i && i <= h.cutAreas[c].last) {
      --n;
      continue;
    }
    const double pk = h.columns[0][size_t(i)], mx = h.columns[2][size_t(i)];
    // The first kept sample is taken whatever its value. Comparing with the initial 0 alone would
    // lose a maximum below 0 dB.
    if (!kept || pk > r.peakMax)
      r.peakMax = pk;
    if (!kept || mx > r.maxMax)
      r.maxMax = mx;
    kept = true;
    // Only models 1 to 3 take their minimum from column 3; for model 0 it stays at 1000.
    if (h.model >= 1 && h.model <= 3 && h.columns[3][size_t(i)] < r.minMin)
      r.minMin = h.columns[3][size_t(i)];
    const double l = h.columns[1][size_t(i)];
    if (h.rangeLow <= l && l <= h.rangeHigh) {
      sum += std::pow(10.0, 0.1 * l);
      ++inRange;
    } else {
      // A level outside the range counts with the energy of the nearer limit. It stays in n but
      // not in inRange, which decides whether there are levels at all.
      sum += std::pow(10.0, 0.1 * (l < h.rangeLow ? h.rangeLow : h.rangeHigh));
    }
  }
  if (n != 0) {
    // The peak may go 3 dB above the range, the maximum may not: with a high limit of 140 they
    // stop at 143 and 140.
    r.peakMax = std::min(r.peakMax, h.rangeHigh + 3);
    r.maxMax = std::min(r.maxMax, h.rangeHigh);
  } else {
    r.peakMax = r.maxMax = 0;
  }
  if (n != 0 && inRange != 0) {
    r.leq = 10 * std::log10(sum / n);
    // lae is the summed energy over time, not divided by n, so the interval in seconds adds to it.
    // One-second samples add 0 dB.
    r.lae = 10 * std::log10(sum) + 10 * std::log10(double(h.intervalSeconds));
    // The constant is 1 / 28800, so an exposure time of 8 h leaves lexT equal to leq.
    r.lexT = r.leq + 10 * std::log10(h.exposureTime * 3.4722222222222222e-05);
  }
  return r;
}

// Cursors are kept per zoom level. This makes zoom the current level and sets its pair, leaving
// the pairs of other levels as they were.
HistoryStruct &setCursors(HistoryStruct &h, int first, int last, int zoom = 0) {
  h.zoomLevel = zoom;
  h.cursorFirst[size_t(zoom)] = first;
  h.cursorLast[size_t(zoom)] = last;
  return h;
}

void fillConstant(HistoryStruct &h, int n, double leq) {
  h.model = 1;
  h.columnCount = 6;
  h.sampleCount = n;
  h.rangeLow = 30;
  h.rangeHigh = 140;
  h.intervalSeconds = 1;
  h.exposureTime = 28800;
  // Only column 1 takes the given level, the others hold 60. A readout of 60 thus shows that it
  // came from another column.
  for (int k = 0; k < 6; ++k)
    h.columns[size_t(k)].assign(size_t(n), k == 1 ? leq : 60.0);
  // FinishHistory comes last, after the samples and their count are in place. Tests that set no
  // cursors afterwards rely on the readouts covering all samples.
  FinishHistory(h);
}

void expectNear(const Readouts &got, const Readouts &want, double tol, const std::string &what) {
  EXPECT_NEAR(got.peakMax, want.peakMax, tol) << what;
  EXPECT_NEAR(got.maxMax, want.maxMax, tol) << what;
  EXPECT_NEAR(got.leq, want.leq, tol) << what;
  EXPECT_NEAR(got.lae, want.lae, tol) << what;
  EXPECT_NEAR(got.lexT, want.lexT, tol) << what;
  EXPECT_NEAR(got.minMin, want.minMin, tol) << what;
}

} // namespace

TEST(Energy, Conversions) {
  EXPECT_DOUBLE_EQ(LevelToEnergy(0), 1);
  EXPECT_DOUBLE_EQ(LevelToEnergy(30), 1000);
  EXPECT_DOUBLE_EQ(EnergyToLevel(1e8), 80);
  EXPECT_NEAR(EnergyToLevel(LevelToEnergy(87.3)), 87.3, 1e-12);
}

TEST(NamedFormulas, Values) {
  EXPECT_NEAR(EquivalentLevel({80, 80, 80}), 80, 1e-12);
  EXPECT_NEAR(EquivalentLevel({80, 90}), 10 * std::log10((1e8 + 1e9) / 2), 1e-12);
  EXPECT_EQ(EquivalentLevel({}), 0);
  // The first argument is a sum of energies and the second the interval in seconds. Sixty samples
  // of 80 dB add 10*log10(60) = 17.78 dB, and a single one lasting 10 s adds 10 dB.
  EXPECT_NEAR(ExposureLevelLae(60 * 1e8, 1), 80 + 10 * std::log10(60.0), 1e-12);
  EXPECT_NEAR(ExposureLevelLae(1e8, 10), 90, 1e-12);
  EXPECT_NEAR(ExposureLevelLex(85, 28800), 85, 1e-12);
  EXPECT_NEAR(ExposureLevelLex(85, 14400), 85 - 3.0103, 1e-4);
  EXPECT_NEAR(WeeklyExposureLevel({85, 85, 85, 85, 85}), 85, 1e-12);
  // The sum is divided by five days even when fewer are given, so a single day of 85 dB comes to
  // 78.01.
  EXPECT_NEAR(WeeklyExposureLevel({85}), 85 + 10 * std::log10(0.2), 1e-12);
  // Equal durations give the plain energy mean, (1e8 + 1e9) / 2 = 5.5e8. A duration of 0 takes its
  // level out entirely.
  EXPECT_NEAR(DurationWeightedLeq({80, 90}, {3600, 3600}), 10 * std::log10(5.5e8), 1e-12);
  EXPECT_NEAR(DurationWeightedLeq({80, 90}, {7200, 0}), 80, 1e-12);
  EXPECT_EQ(DurationWeightedLeq({}, {}), 0);
}

TEST(ComputeReadouts, SixtySamplesOf80dB) {
  HistoryStruct h;
  fillConstant(h, 60, 80);
  ComputeReadouts(h);
  EXPECT_NEAR(h.leq, 80, 1e-12);
  EXPECT_NEAR(h.lae, 80 + 10 * std::log10(60.0), 1e-12);
  EXPECT_NEAR(h.lae, 97.78, 0.005);
  EXPECT_NEAR(h.lexT, 80, 1e-12);
  EXPECT_EQ(h.readout7, 0);
  EXPECT_EQ(h.readout8, 0);
  // Half of 8 h halves the exposure energy, which is 3.01 dB less. leq and lae do not depend on
  // this time.
  h.exposureTime = 14400;
  ComputeReadouts(h);
  EXPECT_NEAR(h.lexT, 80 - 3.0103, 1e-4);
}

TEST(ComputeReadouts, CutAreaLeavesSamplesOut) {
  HistoryStruct h;
  fillConstant(h, 20, 70);
  // Each level is 60 plus its index, so the kept list tells which samples were used. Both ends of
  // a cut are included: of 5 to 14, cutting 8 to 11 leaves 5 to 7 and 12 to 14.
  for (int i = 0; i < 20; ++i)
    h.columns[1][size_t(i)] = 60 + i;
  setCursors(h, 5, 14);
  AddCutArea(h, 8, 11);
  ComputeReadouts(h);
  const std::vector<double> kept = {65, 66, 67, 72, 73, 74};
  EXPECT_NEAR(h.leq, EquivalentLevel(kept), 1e-12);
  expectNear(readouts(h), reference(h), 1e-12, "cut");
}

TEST(ComputeReadouts, AllSamplesCut) {
  HistoryStruct h;
  fillConstant(h, 20, 70);
  h.peakMax = h.maxMax = 55; // stale values must not survive
  setCursors(h, 5, 14);
  // The two areas touch at 9 and 10 and reach past both cursors, so they cut the whole window
  // without being one area.
  AddCutArea(h, 2, 9);
  AddCutArea(h, 10, 16);
  ComputeReadouts(h);
  EXPECT_EQ(h.peakMax, 0);
  EXPECT_EQ(h.maxMax, 0);
  EXPECT_EQ(h.leq, 0);
  EXPECT_EQ(h.lae, 0);
  EXPECT_EQ(h.lexT, 0);
  EXPECT_EQ(h.minMin, 1000);
}

TEST(ComputeReadouts, MaximaAreClampedToTheRange) {
  HistoryStruct h;
  fillConstant(h, 10, 70);
  h.columns[0][3] = 145;
  h.columns[2][4] = 142;
  h.columns[3][7] = 41.5;
  ComputeReadouts(h);
  EXPECT_EQ(h.peakMax, 143);
  EXPECT_EQ(h.maxMax, 140);
  EXPECT_EQ(h.minMin, 41.5);
  h.columns[0][3] = 142;
  h.columns[2][4] = 139;
  // The samples were changed in place after a computation, so the stored results have to be
  // dropped before the new maxima can show.
  InvalidateReadouts(h);
  ComputeReadouts(h);
  EXPECT_EQ(h.peakMax, 142);
  EXPECT_EQ(h.maxMax, 139);
}

TEST(ComputeReadouts, Vel10HasNoMinimum) {
  HistoryStruct h;
  fillConstant(h, 10, 70);
  // Column 3 still holds 60 for each sample, so the 1000 shows that the model decides, not the
  // data.
  h.model = 0;
  h.columnCount = 4;
  ComputeReadouts(h);
  EXPECT_EQ(h.minMin, 1000);
  EXPECT_NEAR(h.leq, 70, 1e-12);
}

TEST(ComputeReadouts, LevelsOutsideTheRangeStandForTheLimit) {
  HistoryStruct h;
  fillConstant(h, 4, 70);
  // The range is 30 to 140, so two samples lie below it and two above.
  h.columns[1] = {0, 1000, 20, 150};
  // No kept sample within the range: no levels at all, though n is 4.
  ComputeReadouts(h);
  EXPECT_EQ(h.leq, 0);
  EXPECT_EQ(h.lae, 0);
  EXPECT_EQ(h.lexT, 0);
  EXPECT_EQ(h.peakMax, 60); // the maxima still come from the kept samples
  // The two samples in range now allow a level, and all four count: 0 stands for 30 dB and 1000
  // for 140 dB.
  h.columns[1] = {0, 1000, 80, 80};
  InvalidateReadouts(h);
  ComputeReadouts(h);
  const double sum = LevelToEnergy(30) + LevelToEnergy(140) + 2 * LevelToEnergy(80);
  EXPECT_NEAR(h.leq, 10 * std::log10(sum / 4), 1e-12);
  EXPECT_NEAR(h.lae, 10 * std::log10(sum), 1e-12);
}

TEST(ComputeReadouts, NoticesRangeAndColumnChanges) {
  HistoryStruct h;
  fillConstant(h, 4, 80);
  ComputeReadouts(h);
  EXPECT_NEAR(h.leq, 80, 1e-12);
  // Neither this change nor the longer columns below are followed by InvalidateReadouts;
  // ComputeReadouts has to notice them itself.
  h.rangeHigh = 75; // every sample is now above the range
  ComputeReadouts(h);
  EXPECT_EQ(h.leq, 0);
  EXPECT_EQ(h.maxMax, 60);
  h.rangeHigh = 140;
  h.columns[1] = std::vector<double>(8, 90);
  h.sampleCount = 8;
  for (int k : {0, 2, 3, 4, 5})
    h.columns[size_t(k)].assign(8, 60);
  // The cursors must be moved too, as the window would otherwise still end at the old last sample.
  setCursors(h, 0, 7);
  ComputeReadouts(h);
  EXPECT_NEAR(h.leq, 90, 1e-12);
}

TEST(ComputeReadouts, CursorsOutsideTheSamplesAreHeldToThem) {
  HistoryStruct h;
  fillConstant(h, 10, 70);
  // The window shrinks to samples 0 to 9. The 10 dB in lae come from exactly ten one-second
  // samples, so nothing outside was counted.
  setCursors(h, -5, 50, 3);
  ComputeReadouts(h);
  EXPECT_NEAR(h.leq, 70, 1e-12);
  EXPECT_NEAR(h.lae, 70 + 10, 1e-12);
  // A last cursor before the first means an empty window, not a swapped one.
  setCursors(h, 7, 3);
  ComputeReadouts(h);
  EXPECT_EQ(h.leq, 0);
  EXPECT_EQ(h.peakMax, 0);
  HistoryStruct empty;
  ComputeReadouts(empty);
  EXPECT_EQ(empty.leq, 0);
  EXPECT_EQ(empty.minMin, 1000);
}

TEST(ComputeReadouts, ZeroIntervalOrTeGiveNoExposureLevel) {
  HistoryStruct h;
  fillConstant(h, 10, 70);
  // The logarithm of 0 would be minus infinity. The two results that need it are 0 instead, while
  // leq, which uses neither value, is still computed.
  h.intervalSeconds = 0;
  h.exposureTime = 0;
  ComputeReadouts(h);
  EXPECT_NEAR(h.leq, 70, 1e-12);
  EXPECT_EQ(h.lae, 0);
  EXPECT_EQ(h.lexT, 0);
}

// Random histories with random cut areas and cursors, levels across a wide span, against
// the sample-by-sample definition.
TEST(ComputeReadouts, MatchesDefinitionOnRandomHistories) {
  // The fixed seed makes each run repeat the same histories, so a failure can be reproduced from
  // its round and window.
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    HistoryStruct h;
    const int n = std::uniform_int_distribution<int>(1, 5000)(rng);
    h.model = round % 4;
    h.columnCount = h.model == 0 ? 4 : 6;
    h.sampleCount = n;
    h.rangeLow = std::uniform_int_distribution<int>(0, 40)(rng);
    h.rangeHigh = std::uniform_int_distribution<int>(100, 140)(rng);
    h.intervalSeconds = std::uniform_int_distribution<uint32_t>(1, 60)(rng);
    h.exposureTime = std::uniform_int_distribution<int>(600, 40000)(rng);
    std::uniform_real_distribution<double> level(-5, 150);
    std::uniform_int_distribution<int> special(0, 20);
    for (int k = 0; k < h.columnCount; ++k) {
      h.columns[size_t(k)].resize(size_t(n));
      for (auto &v : h.columns[size_t(k)]) {
        const int s = special(rng);
        // About one sample in 21 is 0 and one in 21 is 1000, both outside most of the ranges
        // drawn. The rest are rounded to 0.1 dB.
        v = s == 0 ? 0.0 : s == 1 ? 1000.0 : std::round(level(rng) * 10) / 10;
      }
    }
    // Long quiet stretches after loud ones test the precision of the prefix sums.
    if (round % 3 == 0)
      for (int i = n / 2; i < n; ++i)
        h.columns[1][size_t(i)] = h.rangeLow + 0.1 * (i % 7);
    FinishHistory(h);
    const int areas = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int a = 0; a < areas; ++a) {
      const int f = std::uniform_int_distribution<int>(0, n - 1)(rng);
      const int len = std::uniform_int_distribution<int>(0, std::max(1, n / 20))(rng);
      // The areas may overlap, so AddCutArea has to merge them; min keeps their ends within the
      // samples.
      AddCutArea(h, f, std::min(n - 1, f + len));
    }
    for (int q = 0; q < 30; ++q) {
      int a = std::uniform_int_distribution<int>(0, n - 1)(rng);
      int b = std::uniform_int_distribution<int>(0, n - 1)(rng);
      if (a > b)
        std::swap(a, b);
      // The same history is asked for 30 windows with no change in between, so results stored from
      // one window must not leak into the next. The remainder spreads the windows over the zoom
      // levels.
      setCursors(h, a, b, q % kZoomLevels);
      ComputeReadouts(h);
      expectNear(readouts(h), reference(h), 1e-9,
                 "round " + std::to_string(round) + " [" + std::to_string(a) + "," +
                     std::to_string(b) + "]");
    }
  }
}

TEST(AddSecondsToClock, Table) {
  struct Case {
    int h, m, s;
    int64_t add;
    int wh, wm, ws;
  };
  // Besides carries past the minute, hour and midnight, the cases add two days and 3661 s, which
  // leaves 01:01:01, and negative amounts that go back into the previous day.
  const std::vector<Case> cases = {
      {23, 59, 50, 15, 0, 0, 5},
      {10, 0, 0, 59, 10, 0, 59},
      {10, 0, 0, 60, 10, 1, 0},
      {10, 59, 30, 30, 11, 0, 0},
      {0, 0, 0, 2 * 86400 + 3661, 1, 1, 1},
      {23, 0, 0, 3600, 0, 0, 0},
      {12, 34, 56, 0, 12, 34, 56},
      {10, 75, 0, 5, 10, 75, 5}, // no carry is made while the seconds stay below 60
      {0, 0, 5, -10, 23, 59, 55},
      {0, 0, 0, -1, 23, 59, 59},
  };
  for (const Case &c : cases) {
    int h = c.h, m = c.m, s = c.s;
    AddSecondsToClock(h, m, s, c.add);
    EXPECT_EQ(h, c.wh) << c.h << ":" << c.m << ":" << c.s << " + " << c.add;
    EXPECT_EQ(m, c.wm) << c.h << ":" << c.m << ":" << c.s << " + " << c.add;
    EXPECT_EQ(s, c.ws) << c.h << ":" << c.m << ":" << c.s << " + " << c.add;
  }
  // A large amount does not overflow.
  const int64_t big = int64_t(1) << 40;
  int h = 8, m = 0, s = 0;
  AddSecondsToClock(h, m, s, big);
  // 2^40 s does not fit in 32 bits, so the expected time is worked out in 64 bits as well.
  const int64_t total = 8 * 3600 + big;
  EXPECT_EQ(h, total / 3600 % 24);
  EXPECT_EQ(m, total / 60 % 60);
  EXPECT_EQ(s, total % 60);
}

TEST(AddCutArea, MergeRules) {
  using Areas = std::vector<CutAreaStruct>;
  struct Case {
    const char *name;
    Areas before;
    int a, b;
    Areas after;
  };
  // Areas merge only when they share a sample. 21 to 25 stays apart from 10 to 20, while 20 to 25
  // joins it. A new area that overlaps several replaces them by one from the lowest start to the
  // highest end: 6 to 10 with {5,7} and {9,11} gives {5,11}.
  const std::vector<Case> cases = {
      {"into empty", {}, 5, 9, {{5, 9}}},
      {"before all", {{10, 20}}, 1, 5, {{1, 5}, {10, 20}}},
      {"after all", {{10, 20}}, 30, 40, {{10, 20}, {30, 40}}},
      {"between", {{1, 2}, {10, 20}}, 5, 6, {{1, 2}, {5, 6}, {10, 20}}},
      {"touching left stays apart", {{10, 20}}, 21, 25, {{10, 20}, {21, 25}}},
      {"touching right stays apart", {{10, 20}}, 5, 9, {{5, 9}, {10, 20}}},
      {"overlap left end", {{10, 20}}, 5, 10, {{5, 20}}},
      {"overlap right end", {{10, 20}}, 20, 25, {{10, 25}}},
      {"inside", {{10, 20}}, 12, 14, {{10, 20}}},
      {"covers", {{10, 20}}, 5, 25, {{5, 25}}},
      {"spans several", {{1, 3}, {5, 7}, {9, 11}, {13, 15}}, 6, 10, {{1, 3}, {5, 11}, {13, 15}}},
      {"spans all", {{1, 3}, {5, 7}, {9, 11}}, 0, 100, {{0, 100}}},
      {"bridges touching pair", {{1, 3}, {4, 6}}, 3, 4, {{1, 6}}},
      {"reversed ends", {}, 9, 5, {{5, 9}}},
      {"same start inserted after", {{5, 5}}, 6, 8, {{5, 5}, {6, 8}}},
  };
  for (const Case &c : cases) {
    HistoryStruct h;
    // The areas are put in directly, without samples, so the rules are tested on the list alone.
    h.cutAreas = c.before;
    AddCutArea(h, c.a, c.b);
    EXPECT_EQ(h.cutAreas, c.after) << c.name;
  }
}

// Quiet stretches after a long loud one: the energy of a few quiet samples is 1e-19 of
// the prefix sums they are taken from, and must still come out exact to the formulas.
TEST(ComputeReadouts, QuietWindowAfterLoudStretchKeepsPrecision) {
  HistoryStruct h;
  const int n = 200000;
  fillConstant(h, n, 140);
  h.rangeLow = 0;
  h.rangeHigh = 140;
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> loud(120, 140), quiet(0, 10);
  // The loud half sums to about 2e18, where neighbouring doubles lie 256 apart, while a quiet
  // sample adds at most 10. Taking the difference of two plain running sums would lose the quiet
  // samples.
  for (int i = 0; i < n; ++i)
    h.columns[1][size_t(i)] = i < n / 2 ? loud(rng) : quiet(rng);
  InvalidateReadouts(h);
  for (int q = 0; q < 200; ++q) {
    const int a = std::uniform_int_distribution<int>(n / 2, n - 20)(rng);
    // a goes up to n - 20 and the length up to 19 more, so b never passes the last sample, n - 1.
    const int b = a + std::uniform_int_distribution<int>(0, 19)(rng);
    setCursors(h, a, b);
    ComputeReadouts(h);
    expectNear(readouts(h), reference(h), 1e-9, "quiet [" + std::to_string(a) + "]");
  }
  // A window that starts loud and ends quiet.
  setCursors(h, n / 2 - 3, n - 1);
  // Three loud samples now stand before the whole quiet half, so energies of very different size
  // meet within one window.
  ComputeReadouts(h);
  expectNear(readouts(h), reference(h), 1e-9, "mixed");
}
