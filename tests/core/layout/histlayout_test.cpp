/*
 * Checks how a history of sound levels is laid out and explored: the plot geometry for screen and
 * paper, readout texts, axis ticks, trace segments, mouse clicks, zoom levels and cut areas.
 * ComputeHistLayout turns a history and a drawing size into pixel positions, and the tick and
 * trace functions work from that result. The view and cursors are stored per zoom level in the
 * history itself, so the tests set them directly and then call the function under test. Expected
 * pixels are mostly written as sums, which shows the parts they are made of.
 */
#include "core/layout/histlayout.h"

#include "core/items/appstate.h"
#include "core/levels/levels.h"
#include "support/histtestutil.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <tuple>

using histtest::MakeHistory;

namespace {

std::unique_ptr<HistoryStruct> Flat(int model, int n, double level = 80) {
  return MakeHistory(model, n, [level](int, int) { return level; });
}

} // namespace

TEST(HistLayout, ScreenValues) {
  auto h = Flat(ModelVel10v2, 100);
  // The pixel values below rest on this scale: 40 to 150 counts as 111 levels, both ends included.
  ASSERT_EQ(h->scaleLow, 40);
  ASSERT_EQ(h->scaleHigh, 150);
  const HistLayout l = ComputeHistLayout(*h, 400, 350, 0, 0, 12, 16);
  EXPECT_EQ(l.Q, 0);
  EXPECT_EQ(l.R, 0);
  EXPECT_EQ(l.U, 10);
  EXPECT_EQ(l.L, 100);
  EXPECT_EQ(l.plotLeft, 30);
  // The last plot pixel offset: 400 wide, less 30 on the left and less 1, gives 369. Shared among
  // 100 samples, that makes 3.69 pixels each.
  EXPECT_EQ(l.P, 369);
  EXPECT_DOUBLE_EQ(l.pxPerSample, 3.69);
  // The sum is 184. The 120 is ten lines of the 12-pixel text, kept free below the plot for the
  // readouts.
  EXPECT_EQ(l.plotBottom, 350 - 16 - 20 - 120 - 10);
  EXPECT_DOUBLE_EQ(l.pxPerDb, 184.0 / 111);
  // 183 is the last pixel row above the plot's bottom, where level 40 lies. The top level is 110
  // steps higher, about 182.3 pixels, and the result is cut to 0.
  EXPECT_EQ(l.T, int(183 - 110 * (184.0 / 111)));
  EXPECT_EQ(l.LevelPixel(40), 183);
  EXPECT_EQ(l.ReadoutTop(), 16 + 184 + 10 + 20);
  // The 100 pixels of L are set aside first, and three columns share the other 300. Column 1
  // therefore covers 200 to 299, its right edge included.
  EXPECT_EQ(l.ReadoutColumnWidth(), 100);
  EXPECT_EQ(l.ReadoutCentre(0), 150);
  EXPECT_EQ(l.ReadoutCentre(2), 350);
  const auto r = l.ReadoutColumnRect(1);
  EXPECT_EQ(r[0], 200);
  EXPECT_EQ(r[1], 350 - 120);
  EXPECT_EQ(r[2], 299);
  EXPECT_EQ(r[3], 350);
}

TEST(HistLayout, PaperValues) {
  auto h = Flat(ModelVel10v2, 100);
  // The scroll bar height is ignored on paper.
  const HistLayout l = ComputeHistLayout(*h, 7016, 4960, 10, 10, 75, 16);
  EXPECT_EQ(l.s, 0);
  // Margins are percentages of the page, cut to whole pixels: 10% of 7016 is 701.6, so 701. Half
  // of each total goes to one side, which is why 248 of the 496 appears in the heights below.
  EXPECT_EQ(l.Q, 701);
  EXPECT_EQ(l.R, 496);
  EXPECT_EQ(l.U, 24);
  EXPECT_EQ(l.L, 0);
  // Half the horizontal margin, 350, plus the same 30 as on screen.
  EXPECT_EQ(l.plotLeft, 380);
  EXPECT_EQ(l.P, 6284);
  EXPECT_EQ(l.plotBottom, 4960 - 248 - 20 - 750 - 24);
  EXPECT_DOUBLE_EQ(l.pxPerDb, (3918.0 - 248) / 111);
  EXPECT_EQ(l.T, int(3917 - 110 * ((3918.0 - 248) / 111)));
  // Paper has no scroll bar between plot and readouts; a text line of 75 takes its place in this
  // sum, giving 4037.
  EXPECT_EQ(l.ReadoutTop(), 3918 + 24 + 20 + 75);
  EXPECT_EQ(l.ReadoutColumnWidth(), (7016 - 701) / 3);
}

TEST(HistLayout, CursorSitsAtCentreOfWideSamplesAndRightEdgeOfNarrowOnes) {
  auto wide = Flat(ModelVel10v2, 10);
  const HistLayout lw = ComputeHistLayout(*wide, 400, 350, 0, 0, 12, 16);
  // The cursor is placed at the sample's right edge less half its width: 30 + 36.9 - 18.45 is
  // 48.45, so pixel 48.
  EXPECT_EQ(lw.CursorX(0), int(30 + 36.9 - 18.45));
  EXPECT_EQ(lw.CursorX(9), int(30 + 369 - 18.45));
  auto narrow = Flat(ModelVel10v2, 1000);
  const HistLayout ln = ComputeHistLayout(*narrow, 400, 350, 0, 0, 12, 16);
  // Below one pixel per sample the half-width step is dropped. Sample 500 ends at 30 + 501 *
  // 0.369, so its cursor is at 214.
  EXPECT_EQ(ln.CursorX(0), int(30 + 0.369));
  EXPECT_EQ(ln.CursorX(500), int(30 + 501 * 0.369));
  // A view of one sample: the step spans the plot and the cursor stands in its middle.
  auto one = Flat(ModelVel10v2, 1);
  const HistLayout lo = ComputeHistLayout(*one, 400, 350, 0, 0, 12, 16);
  EXPECT_DOUBLE_EQ(lo.pxPerSample, 369);
  EXPECT_EQ(lo.CursorX(0), int(30 + 369 - 184.5));
}

TEST(HistLayout, ReadoutTextsAtTheCursors) {
  ScopedAppState state;
  auto h = Flat(ModelVel10v2, 10);
  const double left[6] = {95.26, 80, 88, 70, 79, 1};
  const double right[6] = {141.5, 30, 150, 0, 80, 0};
  for (int k = 0; k < 6; ++k) {
    // The first index is the quantity and the second the sample, so only samples 2 and 7, where
    // the cursors stand, hold these values.
    h->columns[size_t(k)][2] = left[k];
    h->columns[size_t(k)][7] = right[k];
  }
  h->cursorFirst[0] = 2;
  h->cursorLast[0] = 7;

  const ReadoutColumnTexts l = ComputeReadoutColumn(*h, 0);
  EXPECT_EQ(l.heading, "Lewy kursor:");
  EXPECT_EQ(l.time, "Czas: 08:00:02");
  EXPECT_EQ(l.firstRowLine, 2);
  const char *const leftTexts[6] = {"Lpk: 95.3dB", "Lmx: 88.0dB",  "Leq: 80.0dB",
                                    "Lmn: 70.0dB", "Leqt: 79.0dB", "OVR:  "};
  // A colour belongs to the quantity, not to the row. Lmx is column 2 but is shown in row 1, ahead
  // of Leq, and takes its colour 2 along.
  const int colours[6] = {0, 2, 1, 3, 4, 5};
  ASSERT_EQ(l.rows.size(), 6u);
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(l.rows[size_t(j)].text, QString::fromLatin1(leftTexts[j])) << j;
    EXPECT_EQ(l.rows[size_t(j)].row, j);
    EXPECT_EQ(l.rows[size_t(j)].colour, colours[j]);
  }
  EXPECT_TRUE(l.rows[5].overloadRow);
  EXPECT_TRUE(l.rows[5].overloadSet);

  const ReadoutColumnTexts r = ComputeReadoutColumn(*h, 2);
  EXPECT_EQ(r.heading, "Prawy kursor:");
  EXPECT_EQ(r.time, "Czas: 08:00:07");
  // The peak may go 3 dB over the range; the other columns may not.
  const char *const rightTexts[6] = {"Lpk: 141.5dB", "Lmx: ^^^.^",   "Leq: ___._",
                                     "Lmn: ___._",   "Leqt: 80.0dB", "OVR:  "};
  ASSERT_EQ(r.rows.size(), 6u);
  for (int j = 0; j < 6; ++j)
    EXPECT_EQ(r.rows[size_t(j)].text, QString::fromLatin1(rightTexts[j])) << j;
  EXPECT_FALSE(r.rows[5].overloadSet);

  // The left cursor moves to sample 0, whose peak is just past the allowance. 141.5 was still
  // printed above, but 143.01 turns into the over-range mark.
  h->cursorFirst[0] = 0;
  h->columns[0][0] = 143.01;
  EXPECT_EQ(ComputeReadoutColumn(*h, 0).rows[0].text, "Lpk: ^^^.^");
}

TEST(HistLayout, MiddleColumnOfTheRecordingMeters) {
  ScopedAppState state;
  auto h = Flat(ModelVel11, 10);
  h->peakMax = 101.24;
  h->maxMax = 0;
  // Leq and LEX,T are printed with a comma whatever the program's separator is, while the maxima
  // follow it, hence 85,3 beside 101.2.
  h->leq = 85.26;
  h->minMin = 1000; // every sample between the cursors cut
  h->lexT = 82;
  h->lae = 0;
  const ReadoutColumnTexts m = ComputeReadoutColumn(*h, 1);
  EXPECT_EQ(m.heading, QString::fromUtf8("Między kursorami:"));
  EXPECT_TRUE(m.time.isEmpty());
  EXPECT_EQ(m.firstRowLine, 1);
  // Six rows: the running level and the overload flag have none, and LEX,T and LAE
  // move up into their place.
  const std::vector<std::tuple<int, const char *, int>> expected = {
      {0, "Lpk: 101.2dB", 0}, {1, "Lmx: ___._", 2},    {2, "Leq: 85,3dB", 1},
      {3, "Lmn: ^^^.^", 3},   {4, "LEX,T: 82,0dB", 6}, {5, "LAE: ___._", 7}};
  // Each tuple holds row, text and colour. LEX,T and LAE move up to rows 4 and 5 but keep their
  // own colours 6 and 7.
  ASSERT_EQ(m.rows.size(), expected.size());
  for (size_t j = 0; j < expected.size(); ++j) {
    EXPECT_EQ(m.rows[j].row, std::get<0>(expected[j]));
    EXPECT_EQ(m.rows[j].text, QString::fromLatin1(std::get<1>(expected[j])));
    EXPECT_EQ(m.rows[j].colour, std::get<2>(expected[j]));
  }
}

TEST(HistLayout, DecimalSeparatorOfTheProgramForMaximaOnly) {
  ScopedAppState state;
  App().decimalSeparator = u',';
  auto h = Flat(ModelVel10v2, 10);
  h->peakMax = 99.94;
  h->leq = 70.04;
  const ReadoutColumnTexts m = ComputeReadoutColumn(*h, 1);
  EXPECT_EQ(m.rows[0].text, "Lpk: 99,9dB");
  EXPECT_EQ(m.rows[2].text, "Leq: 70,0dB");
  // The separator is read each time the texts are made, so a change shows at the next call without
  // touching the history.
  App().decimalSeparator = u'.';
  EXPECT_EQ(ComputeReadoutColumn(*h, 1).rows[0].text, "Lpk: 99.9dB");
  EXPECT_EQ(ComputeReadoutColumn(*h, 1).rows[2].text, "Leq: 70,0dB");
}

TEST(HistLayout, MiddleColumnOfTheVel10ShowsNoRunningLevel) {
  ScopedAppState state;
  auto h = Flat(ModelVel10, 10);
  // Has to run before the middle column is read, as it fills in the results between the cursors.
  // At a steady 80 dB over ten one-second samples, LAE is 80 + 10 * log10(10), that is 90.
  ComputeReadouts(*h);
  const ReadoutColumnTexts m = ComputeReadoutColumn(*h, 1);
  const std::vector<std::pair<const char *, int>> expected = {
      {"Lpk: 80.0dB", 0}, {"Lmx: 80.0dB", 2},   {"Leq: 80,0dB", 1},
      {"Leqt: ___._", 3}, {"LEX,T: 80,0dB", 4}, {"LAE: 90,0dB", 5}};
  ASSERT_EQ(m.rows.size(), expected.size());
  for (size_t j = 0; j < expected.size(); ++j) {
    EXPECT_EQ(m.rows[j].row, int(j));
    EXPECT_EQ(m.rows[j].text, QString::fromLatin1(expected[j].first));
    EXPECT_EQ(m.rows[j].colour, expected[j].second);
  }
  const ReadoutColumnTexts l = ComputeReadoutColumn(*h, 0);
  // This meter gives four rows at a cursor: there is no Lmn and no overload flag, so Leqt comes
  // last.
  ASSERT_EQ(l.rows.size(), 4u);
  for (const ReadoutRow &row : l.rows)
    EXPECT_FALSE(row.overloadRow);
  EXPECT_EQ(l.rows[3].text, "Leqt: 80.0dB");
}

TEST(HistLayout, ClockTextWrapsAtMidnight) {
  auto h = Flat(ModelVel10v2, 10);
  h->startTime = EncodeTime(23, 59, 50);
  EXPECT_EQ(ClockText(*h, 15), "00:00:05");
  // A whole day is dropped: 23:59:50 plus ten seconds is midnight, whatever the number of days
  // passed.
  EXPECT_EQ(ClockText(*h, 86400 + 10), "00:00:00");
  // Without a start time the clock counts from zero, so 61 seconds read as 00:01:01.
  h->startTime.reset();
  EXPECT_EQ(ClockText(*h, 61), "00:01:01");
}

TEST(HistLayout, LevelLabelsSkipWhenCloserThanATextHeight) {
  auto h = Flat(ModelVel10v2, 100);
  // Not const, because the text height is changed further down. Ten levels are 10 * 184 / 111,
  // about 16.6 pixels, enough for text 12 high. The tick at 150 exists but gets no label at the
  // top of the plot.
  HistLayout l = ComputeHistLayout(*h, 400, 350, 0, 0, 12, 16);
  auto ticks = ComputeLevelTicks(l, *h);
  ASSERT_EQ(ticks.size(), 12u); // 40, 50, ... 150
  std::vector<double> labelled;
  for (const LevelTick &t : ticks)
    if (t.labelled)
      labelled.push_back(t.v);
  EXPECT_EQ(labelled, (std::vector<double>{40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140}));
  EXPECT_EQ(ticks[0].text, "40");
  EXPECT_EQ(ticks[0].y, 183);

  l.t = 20; // labels 16.6 pixels apart no longer fit
  labelled.clear();
  for (const LevelTick &t : ComputeLevelTicks(l, *h))
    if (t.labelled)
      labelled.push_back(t.v);
  // Each label is measured against the last one drawn, so every second tick is left, 33.2 pixels
  // apart.
  EXPECT_EQ(labelled, (std::vector<double>{40, 60, 80, 100, 120, 140}));
}

TEST(HistLayout, LevelLabelsInTenthsAreShort) {
  auto h = Flat(ModelVel10v2, 10);
  h->scaleLow = 40;
  h->scaleHigh = 41;
  h->levelStep = 0.1;
  const HistLayout l = ComputeHistLayout(*h, 400, 800, 0, 0, 12, 16);
  auto ticks = ComputeLevelTicks(l, *h);
  ASSERT_EQ(ticks.size(), 11u);
  // Ten steps of 0.1 can't be added exactly in binary, so the text has to be rounded to one
  // decimal.
  EXPECT_EQ(ticks[3].text, "40.3");
  EXPECT_FALSE(ticks.back().labelled);
}

TEST(HistLayout, TimeLabelsSkipWhenCloserThanOnePointTwoWidths) {
  auto h = Flat(ModelVel10v2, 28800);
  ASSERT_DOUBLE_EQ(h->timeGridLines, 14.0625);
  const HistLayout l = ComputeHistLayout(*h, 400, 350, 0, 0, 12, 16);
  // A fixed width of 40 in place of a real font keeps the result the same on every machine. Labels
  // then need 1.2 * 40 = 48 pixels.
  const auto ticks = ComputeTimeTicks(l, *h, [](const QString &) { return 40; });
  ASSERT_EQ(ticks.size(), 15u);
  std::vector<int> labelled;
  for (size_t k = 0; k < ticks.size(); ++k)
    if (ticks[k].labelled)
      labelled.push_back(int(k));
  // 28.2 pixels apart: every second one; the last ones would pass the right end.
  EXPECT_EQ(labelled, (std::vector<int>{0, 2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(ticks[0].text, "08:00:00");
  EXPECT_EQ(ticks[2].text, "09:13:29"); // trunc(2 * 28800 / 13.0625) = 4409 s
  // 14.0625 lines leave 13.0625 gaps, so tick 2 lies 56.5 pixels from the left edge of the plot,
  // cut to 56.
  EXPECT_EQ(ticks[2].x, 30 + int(2 * 369 / 13.0625));
  // A grid line goes with a label, except at tick 0, where it would fall on the plot's left edge.
  EXPECT_FALSE(ticks[0].gridLine);
  EXPECT_TRUE(ticks[2].gridLine);
  EXPECT_FALSE(ticks[1].gridLine);
}

TEST(HistLayout, TimeLabelsOfAZoomedViewStartAtItsFirstSample) {
  auto h = Flat(ModelVel10v2, 480, 80);
  h->intervalSeconds = 60;
  h->zoomLevel = 1;
  // Sample 60 at one minute per sample is one hour after the 08:00 start.
  h->viewFirst[1] = 60;
  h->viewLast[1] = 119;
  const HistLayout l = ComputeHistLayout(*h, 800, 600, 0, 0, 12, 16);
  const auto ticks = ComputeTimeTicks(l, *h, [](const QString &) { return 40; });
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(ticks[0].text, "09:00:00");
}

TEST(HistLayout, TinyHistoryHasOneTimeLabel) {
  auto h = Flat(ModelVel10v2, 1);
  const HistLayout l = ComputeHistLayout(*h, 400, 350, 0, 0, 12, 16);
  const auto ticks = ComputeTimeTicks(l, *h, [](const QString &) { return 40; });
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_TRUE(ticks[0].labelled);
}

TEST(MinMaxIndex, AgreesWithAScanOverRandomRanges) {
  // The fixed seed makes the same values and ranges come up on each run with a given standard
  // library.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> level(20, 140);
  for (size_t n : {1u, 15u, 16u, 17u, 300u, 5000u, 70001u}) {
    std::vector<double> v(n);
    for (double &x : v)
      x = level(rng);
    MinMaxIndex index;
    index.Build(v);
    ASSERT_TRUE(index.IsBuiltFor(v));
    std::uniform_int_distribution<size_t> pick(0, n - 1);
    for (int q = 0; q < 300; ++q) {
      size_t a = pick(rng), b = pick(rng);
      // The ends are put in order first, as Query is given the lower one first. Both ends count,
      // so the scans below need the + 1 to take in b.
      if (a > b)
        std::swap(a, b);
      const auto [lo, hi] = index.Query(a, b);
      EXPECT_EQ(lo, *std::min_element(v.begin() + long(a), v.begin() + long(b) + 1));
      EXPECT_EQ(hi, *std::max_element(v.begin() + long(a), v.begin() + long(b) + 1));
    }
  }
}

namespace {

// The pixels an axis-aligned segment list covers, both ends included.
std::set<std::pair<int, int>> Pixels(const std::vector<TraceSegment> &segments) {
  std::set<std::pair<int, int>> out;
  for (const TraceSegment &s : segments) {
    // A segment may run in either direction, hence min and max. The set keeps a pixel once even
    // where segments meet or overlap.
    for (int x = std::min(s.x1, s.x2); x <= std::max(s.x1, s.x2); ++x)
      for (int y = std::min(s.y1, s.y2); y <= std::max(s.y1, s.y2); ++y)
        out.insert({x, y});
  }
  return out;
}

std::unique_ptr<HistoryStruct> Wavy(int n) {
  return MakeHistory(ModelVel10v2, n, histtest::DayLevel);
}

} // namespace

TEST(TraceSegments, SamePictureAsTheStaircaseWhereSamplesAreWide) {
  auto h = Wavy(100);
  // Both ends of an area are cut, so {50, 50} is an area of one sample.
  h->cutAreas = {{10, 20}, {50, 50}};
  const HistLayout l = ComputeHistLayout(*h, 400, 350, 0, 0, 12, 16);
  for (auto [left, right] : {std::pair{0, 399}, std::pair{100, 180}, std::pair{250, 251}}) {
    for (int k = 0; k < 5; ++k) {
      std::vector<TraceSegment> reduced, stairs;
      BuildTraceSegments(l, h->columns[size_t(k)], h->cutAreas, left, right, nullptr, reduced);
      BuildStaircaseSegments(l, h->columns[size_t(k)], h->cutAreas, left, right, stairs);
      // With 3.69 pixels per sample nothing can be merged, so the two lists must match segment by
      // segment, order included.
      EXPECT_EQ(reduced, stairs) << k << " " << left;
    }
  }
  std::vector<TraceSegment> all;
  BuildTraceSegments(l, h->columns[1], h->cutAreas, 0, 399, nullptr, all);
  // The flat segment of a cut sample is blue, its neighbours' are not.
  auto flatOf = [&](int i) {
    for (const TraceSegment &s : all)
      if (s.y1 == s.y2 && s.x1 == l.SampleLeftPixel(i))
        return s;
    return TraceSegment{};
  };
  EXPECT_TRUE(flatOf(15).cut);
  EXPECT_TRUE(flatOf(50).cut);
  EXPECT_FALSE(flatOf(9).cut);
  EXPECT_FALSE(flatOf(21).cut);
  EXPECT_FALSE(flatOf(51).cut);
}

TEST(TraceSegments, SamePixelsAsTheStaircaseWhereSamplesShareAColumn) {
  auto h = Wavy(28800);
  h->cutAreas = {{1000, 2500}, {9000, 9003}};
  const HistLayout l = ComputeHistLayout(*h, 1200, 800, 0, 0, 12, 16);
  // Guards the point of the test: 1169 pixels for 28800 samples put about 25 samples in each pixel
  // column.
  ASSERT_LT(l.pxPerSample, 1);
  MinMaxIndex index;
  index.Build(h->columns[0]);
  std::vector<TraceSegment> reduced, indexed, stairs;
  BuildTraceSegments(l, h->columns[0], h->cutAreas, 0, 1199, nullptr, reduced);
  BuildTraceSegments(l, h->columns[0], h->cutAreas, 0, 1199, &index, indexed);
  BuildStaircaseSegments(l, h->columns[0], h->cutAreas, 0, 1199, stairs);
  // The index may only speed up the search for lows and highs, never change a segment.
  EXPECT_EQ(reduced, indexed);
  // Merged segments differ from the staircase in number and extent, so the covered pixels are
  // compared instead.
  EXPECT_EQ(Pixels(reduced), Pixels(stairs));
  EXPECT_LT(reduced.size(), stairs.size() / 10);
  // A pixel column wholly inside a cut area is drawn in the cut colour only.
  const int x = l.SampleLeftPixel(2000);
  for (const TraceSegment &s : reduced)
    if (s.x1 == x && s.x2 == x)
      EXPECT_TRUE(s.cut);
}

TEST(TraceSegments, ClipWalksOnlyTheSamplesThatMeetIt) {
  auto h = Wavy(1000);
  const HistLayout l = ComputeHistLayout(*h, 1200, 800, 0, 0, 12, 16);
  std::vector<TraceSegment> part;
  BuildTraceSegments(l, h->columns[1], h->cutAreas, 500, 520, nullptr, part);
  ASSERT_FALSE(part.empty());
  for (const TraceSegment &s : part) {
    // The margin of 2 pixels allows for samples that straddle the edge of the clip, being about
    // 1.17 pixels wide here.
    EXPECT_GE(std::max(s.x1, s.x2), 500 - 2);
    EXPECT_LE(std::min(s.x1, s.x2), 520 + 2);
  }
}

TEST(ClickedSample, FromTheMouseX) {
  auto h = Flat(ModelVel10v2, 100);
  // The offset from the plot's left edge at 30 is divided by 3.69 and cut toward zero: 68 gives
  // 10.3, so 10, and 29 gives 0. Left of the plot the result may be negative, as -5 for x = 10, so
  // a caller can't use it as an index unchecked.
  const std::vector<std::pair<int, int>> cases = {{30, 0}, {68, 10}, {29, 0}, {10, -5}, {398, 99}};
  for (auto [x, sample] : cases)
    EXPECT_EQ(ClickedSampleAt(*h, x, 400), sample) << x;
  h->zoomLevel = 1;
  h->viewFirst[1] = 50;
  h->viewLast[1] = 59;
  // Ten samples are in view, 36.9 pixels each: (159 - 30) / 36.9 is 3.5, cut to 3 and added to the
  // first sample, 50.
  EXPECT_EQ(ClickedSampleAt(*h, 159, 400), 53);
}

TEST(ZoomStack, InTwiceAndOutRestoresTheCursors) {
  auto h = Flat(ModelVel10v2, 100);
  h->cursorFirst[0] = 10;
  h->cursorLast[0] = 80;
  // Zooming in makes the range between the cursors the view of the next level. Level 0 keeps its
  // own view and cursors, and so zooming out can restore them.
  ASSERT_TRUE(HistZoomIn(*h));
  EXPECT_EQ(h->zoomLevel, 1);
  EXPECT_EQ(h->viewFirst[1], 10);
  EXPECT_EQ(h->viewLast[1], 80);
  // The cursors stored at level 1 lay outside the new view.
  EXPECT_EQ(h->cursorFirst[1], 10);
  EXPECT_EQ(h->cursorLast[1], 80);
  // Cursors spanning the view: nothing to zoom into.
  EXPECT_FALSE(HistZoomIn(*h));
  h->cursorFirst[1] = 20;
  h->cursorLast[1] = 30;
  ASSERT_TRUE(HistZoomIn(*h));
  EXPECT_EQ(h->viewFirst[2], 20);
  EXPECT_EQ(h->viewLast[2], 30);
  ASSERT_TRUE(HistZoomOut(*h));
  EXPECT_EQ(h->cursorFirst[1], 20);
  EXPECT_EQ(h->cursorLast[1], 30);
  ASSERT_TRUE(HistZoomOut(*h));
  EXPECT_EQ(h->zoomLevel, 0);
  EXPECT_EQ(h->cursorFirst[0], 10);
  EXPECT_EQ(h->cursorLast[0], 80);
  // At the top both ways out report false, as there is nothing to leave.
  EXPECT_FALSE(HistZoomOut(*h));
  EXPECT_FALSE(HistZoomWhole(*h));

  // A different interval: stored cursors inside the new view are kept, others reset.
  h->cursorFirst[0] = 15;
  h->cursorLast[0] = 90;
  ASSERT_TRUE(HistZoomIn(*h));
  // The new view is 15 to 90, and the 20 and 30 left from the earlier visit to this level lie
  // inside it.
  EXPECT_EQ(h->cursorFirst[1], 20);
  EXPECT_EQ(h->cursorLast[1], 30);
  ASSERT_TRUE(HistZoomOut(*h));
  h->cursorFirst[0] = 40;
  h->cursorLast[0] = 90;
  ASSERT_TRUE(HistZoomIn(*h));
  // Now the view is 40 to 90, so the stored 20 and 30 are both outside and are moved to its ends.
  EXPECT_EQ(h->cursorFirst[1], 40);
  EXPECT_EQ(h->cursorLast[1], 90);
}

TEST(ZoomStack, StopsAtTheDeepestLevelAndWholeHistoryReturnsToTheTop) {
  auto h = Flat(ModelVel10v2, 100);
  // Each step trims one sample from either end, so level 31 shows 31 to 99 - 31 = 68.
  for (int z = 0; z < 31; ++z) {
    h->cursorFirst[size_t(z)] = h->viewFirst[size_t(z)] + 1;
    h->cursorLast[size_t(z)] = h->viewLast[size_t(z)] - 1;
    ASSERT_TRUE(HistZoomIn(*h)) << z;
  }
  EXPECT_EQ(h->zoomLevel, 31);
  EXPECT_EQ(h->viewFirst[31], 31);
  EXPECT_EQ(h->viewLast[31], 68);
  // These cursors are well inside the view, so the refusal below can only come from the depth.
  h->cursorFirst[31] = 40;
  h->cursorLast[31] = 41;
  EXPECT_FALSE(HistZoomIn(*h));
  EXPECT_EQ(h->zoomLevel, 31);
  ASSERT_TRUE(HistZoomWhole(*h));
  EXPECT_EQ(h->zoomLevel, 0);
  // The cursors set in the loop's first pass, 0 + 1 and 99 - 1, were kept at level 0 throughout.
  EXPECT_EQ(h->cursorFirst[0], 1);
  EXPECT_EQ(h->cursorLast[0], 98);
}

TEST(ZoomStack, SpreadCursorsCoverTheView) {
  auto h = Flat(ModelVel10v2, 100);
  h->zoomLevel = 1;
  h->viewFirst[1] = 30;
  h->viewLast[1] = 60;
  h->cursorFirst[1] = 40;
  h->cursorLast[1] = 41;
  // Works on the current zoom level, whose view is 30 to 60, and not on the whole history.
  HistSpreadCursors(*h);
  EXPECT_EQ(h->cursorFirst[1], 30);
  EXPECT_EQ(h->cursorLast[1], 60);
}

TEST(CutAreas, CancelReturnsTheRangeClampedToTheView) {
  auto h = Flat(ModelVel10v2, 100);
  AddCutArea(*h, 10, 20);
  AddCutArea(*h, 40, 80);
  h->cursorFirst[0] = 0;
  h->cursorLast[0] = 50;
  ASSERT_TRUE(HistZoomIn(*h));
  // Areas are looked up over the whole history, so sample 70 is found although the view now ends
  // at 50.
  EXPECT_EQ(CutAreaIndexAt(*h, 70), 1);
  EXPECT_FALSE(HistCancelCutArea(*h, 30).has_value());
  // The whole area 40 to 80 is removed, but the returned range stops at the view's end, 50. Sample
  // 30 above lies in no area, so that call gave nothing and removed nothing.
  const auto range = HistCancelCutArea(*h, 45);
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(*range, std::make_pair(40, 50));
  ASSERT_EQ(h->cutAreas.size(), 1u);
  EXPECT_EQ(h->cutAreas[0], (CutAreaStruct{10, 20}));
}
