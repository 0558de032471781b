/*
 * The tests build a small measurement whose six columns all hold the same series, pass it to
 * ComputeDistribution in level or cumulative mode, and compare the result with figures worked out
 * by hand. Classes are one decibel wide and lie between the widened range limits, and shares are
 * percentages of the samples counted. The range to evaluate comes from the cursors in the
 * measurement unless sample bounds are given in the call. A test that needs cursors therefore sets
 * them after makeHistory and before the computation.
 */
#include "core/items/items.h"
#include "core/levels/statcalc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<HistoryStruct> makeHistory(const std::vector<double> &leq, double low = 40,
                                           double high = 80) {
  auto hp = std::make_unique<HistoryStruct>();
  HistoryStruct &h = *hp;
  h.model = ModelVel10v2;
  h.rangeLow = low;
  h.rangeHigh = high;
  h.columnCount = 6;
  h.sampleCount = int32_t(leq.size());
  h.intervalSeconds = 10;
  // With ten-second samples, sample 3 falls exactly on midnight, which the clock test further down
  // relies on.
  h.startTime = EncodeTime(23, 59, 30);
  for (int k = 0; k < 6; ++k)
    h.columns[size_t(k)] = leq;
  FinishHistory(h);
  return hp;
}

TEST(StatCalc, StatisticalLevelsOfFiveEvenlySpreadValues) {
  const auto h = makeHistory({60, 40, 80, 50, 70});
  const StatResult r = ComputeDistribution(*h, StatCumulative);
  ASSERT_EQ(r.statLevels.size(), 101u);
  for (int k = 0; k <= 100; ++k) {
    // Sorted from the top, each of the five samples covers 20 percent, so L20 is still 80 and L21
    // is already 70.
    const double expected = k <= 20 ? 80 : k <= 40 ? 70 : k <= 60 ? 60 : k <= 80 ? 50 : 40;
    EXPECT_EQ(r.statLevels[size_t(k)], expected) << "L" << k;
  }
  EXPECT_EQ(r.statLevels[10], 80);
  EXPECT_EQ(r.statLevels[50], 60);
  EXPECT_EQ(r.statLevels[90], 40);
  EXPECT_EQ(r.sampleCount, 5);
  EXPECT_EQ(r.percentMax, 100);
  EXPECT_EQ(r.percentStep, 10);
}

TEST(StatCalc, StatisticalLevelsAreLimitedToTheRange) {
  const auto h = makeHistory({1000, 0, 60, 60}, 40, 80);
  const StatResult r = ComputeDistribution(*h, StatCumulative);
  // Each of the four samples covers 25 percent. The outliers keep their rank but take the value of
  // the nearer limit, hence the steps after L25 and L75.
  EXPECT_EQ(r.statLevels[0], 80); // 1000 stands above the range
  EXPECT_EQ(r.statLevels[25], 80);
  EXPECT_EQ(r.statLevels[26], 60);
  EXPECT_EQ(r.statLevels[75], 60);
  EXPECT_EQ(r.statLevels[76], 40); // 0 stands below it
  EXPECT_EQ(r.statLevels[100], 40);
}

TEST(StatCalc, ClassBoundariesBelongToTheLowerClass) {
  struct Case {
    double level;
    int32_t cls;
  };
  // classLow 40, classHigh 80, 40 classes.
  const Case cases[] = {{40, 0},     {40.5, 0}, {41, 0},     {41.01, 1},  {45, 4}, {45.5, 5},
                        {79.99, 39}, {80, 39},  {39.99, -1}, {80.01, -1}, {0, -1}, {1000, -1}};
  // An upper boundary is inclusive: 45 lies 5 above the low limit and gets class 4. The low limit
  // itself is the exception, as it joins class 0 instead of falling out.
  for (const Case &c : cases)
    EXPECT_EQ(DistributionClassOf(c.level, 40, 80, 40), c.cls) << c.level;
  const auto h = makeHistory({45, 41, 40, 46});
  const StatResult r = ComputeDistribution(*h, StatLevel);
  EXPECT_EQ(r.classLow, 40);
  EXPECT_EQ(r.classHigh, 80);
  ASSERT_EQ(r.classCount, 40);
  // Both 41 and 40 land in class 0, which makes 2 of 4 samples.
  EXPECT_EQ(r.percent[0], 50);
  EXPECT_EQ(r.percent[4], 25); // classLow + 5 belongs to class 4
  EXPECT_EQ(r.percent[5], 25);
}

TEST(StatCalc, RangeLimitsAreWidenedToWholeDecibels) {
  const auto h = makeHistory({50}, 39.9, 140.2);
  const StatResult r = ComputeDistribution(*h, StatLevel);
  EXPECT_EQ(r.classLow, 39);
  EXPECT_EQ(r.classHigh, 141);
  EXPECT_EQ(r.classCount, 102);
}

TEST(StatCalc, LevelModeScalesItsAxis) {
  // Out-of-range samples count in n but in no class.
  const auto h = makeHistory({50.5, 50.5, 60.5, 1000, 0});
  const StatResult r = ComputeDistribution(*h, StatLevel);
  EXPECT_EQ(r.sampleCount, 5);
  // 50.5 lies in class 10 and makes up 2 of 5 samples. The two outliers stay in the divisor, so
  // the classes add up to 60 and not 100.
  EXPECT_EQ(r.percent[10], 40);
  EXPECT_EQ(r.percent[20], 20);
  double sum = 0;
  for (double p : r.percent)
    sum += p;
  EXPECT_EQ(sum, 60);
  EXPECT_EQ(r.percentMax, 40);
  EXPECT_EQ(r.percentStep, 10);
  EXPECT_TRUE(r.statLevels.empty());
}

TEST(StatCalc, CumulativeFirstClassHoldsEveryCountedSample) {
  const auto h = makeHistory({40.5, 55, 79.2, 62});
  const StatResult r = ComputeDistribution(*h, StatCumulative);
  EXPECT_EQ(r.percent[0], 100);
  // Only 40.5 lies in class 0, so 3 of 4 samples remain from class 1 upwards.
  EXPECT_EQ(r.percent[1], 75);
  EXPECT_EQ(r.percent[39], 25);
}

TEST(StatCalc, CursorsOnOneSampleGiveOneClassAtFullShare) {
  auto h = makeHistory({50.5, 70.5, 60.5});
  // Both cursors are inclusive, so equal ones select one sample, here 70.5 in class 30.
  h->cursorFirst[0] = 1;
  h->cursorLast[0] = 1;
  const StatResult r = ComputeDistribution(*h, StatLevel);
  EXPECT_EQ(r.sampleCount, 1);
  EXPECT_EQ(r.percent[30], 100);
  EXPECT_EQ(r.percentMax, 100);
  EXPECT_EQ(r.percentStep, 10);
  const StatResult c = ComputeDistribution(*h, StatCumulative);
  for (double v : c.statLevels)
    EXPECT_EQ(v, 70.5);
}

TEST(StatCalc, ClockTimesOfTheCursorsWrapPastMidnight) {
  const auto h = makeHistory({50, 50, 50, 50, 50, 50});
  // Sample 2 starts 20 s after 23:59:30 and sample 5 starts 50 s after it. The end time is the
  // start of the last sample, not its end at 00:00:30.
  const StatResult r = ComputeDistribution(*h, StatLevel, 2, 5);
  EXPECT_EQ(r.startHours, 23);
  EXPECT_EQ(r.startMinutes, 59);
  EXPECT_EQ(r.startSeconds, 50);
  EXPECT_EQ(r.endHours, 0);
  EXPECT_EQ(r.endMinutes, 0);
  EXPECT_EQ(r.endSeconds, 20);
}

TEST(StatCalc, EmptyOrOutOfBoundsRangesAreSafe) {
  const auto h = makeHistory({50, 60});
  // The pairs lie past the end, run backwards, and lie before the start. The shares must then be
  // 0, not the result of a division by zero.
  for (auto [a, b] : {std::pair{5, 9}, std::pair{1, 0}, std::pair{-3, -1}}) {
    const StatResult r = ComputeDistribution(*h, StatCumulative, a, b);
    EXPECT_EQ(r.sampleCount, 0);
    for (double p : r.percent)
      EXPECT_EQ(p, 0);
  }
  // Bounds that overlap the data are cut to it, here to samples 0 and 1.
  const StatResult clamped = ComputeDistribution(*h, StatLevel, -10, 10);
  EXPECT_EQ(clamped.sampleCount, 2);
  const auto flat = makeHistory({50}, 50, 50);
  const StatResult none = ComputeDistribution(*flat, StatLevel);
  EXPECT_EQ(none.classCount, 0);
  EXPECT_TRUE(none.percent.empty());
}

} // namespace
