/*
 * Drives a TStatDialog and checks the distribution it derives from a short history. The dialog
 * tests set the mode first, then hand over the history with FormShow, and read the caption, the
 * result or the selected class. One test calls ComputeStatLayout with plain numbers, and another
 * draws into an image and looks for coloured pixels where that same function puts them. The range
 * of 30 to 130 dB gives 100 classes of 1 dB, which the expected class indices rest on.
 */
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "gui/windows/statdlg.h"
#include "support/testutil.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// All six columns get the same values, so the expected results do not depend on which column the
// dialog reads. FinishHistory runs last, once the sample count and the columns are filled in.
std::unique_ptr<HistoryStruct> History(const std::vector<double> &leq) {
  auto h = std::make_unique<HistoryStruct>();
  h->model = ModelVel10v2;
  h->rangeLow = 30;
  h->rangeHigh = 130;
  h->intervalSeconds = 60;
  h->startTime = EncodeTime(7, 0, 0);
  h->date = EncodeDate(2024, 5, 17);
  h->columnCount = 6;
  h->sampleCount = int32_t(leq.size());
  for (int c = 0; c < 6; ++c)
    h->columns[size_t(c)] = leq;
  FinishHistory(*h);
  return h;
}

// QRect's bottom() and right() still belong to the rectangle, hence the <=. The comparison
// includes alpha, so the colour must be opaque, as qRgb makes it.
int CountPixels(const QImage &img, const QRect &area, QRgb colour) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      n += img.pixel(x, y) == colour;
  return n;
}

} // namespace

TEST(StatDialog, CumulativeModeShowsTheLevelsAndCaption) {
  ScopedAppState state;
  auto h = History({40, 50, 60, 70, 80});
  TStatDialog dlg;
  dlg.SetMode(StatCumulative);
  dlg.FormShow(h.get(), QStringLiteral("Dane: 2024-05-17 07:00:00"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Rozkład skumulowany - Dane: 2024-05-17 07:00:00"));
  const StatResult &r = dlg.result();
  EXPECT_EQ(r.classCount, 100);
  // Each of the five samples stands for 20 % of the time. L10, the level exceeded for a tenth of
  // it, therefore falls on the highest sample, L50 on the middle one and L90 on the lowest.
  EXPECT_DOUBLE_EQ(r.statLevels[10], 80);
  EXPECT_DOUBLE_EQ(r.statLevels[50], 60);
  EXPECT_DOUBLE_EQ(r.statLevels[90], 40);
  EXPECT_EQ(dlg.ScrollBar1->maximum(), 99);
  EXPECT_EQ(dlg.selectedClass(), 0);
}

TEST(StatDialog, ScrollBarPagesByATwentiethAndStaysInRange) {
  ScopedAppState state;
  auto h = History({40, 50, 60});
  TStatDialog dlg;
  dlg.SetMode(StatLevel);
  dlg.FormShow(h.get(), QStringLiteral("x"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Rozkład poziomów - x"));
  // A page is 100 / 20 = 5 classes. The second step back starts at 0 and must stay there, and the
  // move to 500 ends at the last class, 99.
  dlg.ScrollBar1Scroll(QAbstractSlider::SliderPageStepAdd, 0);
  EXPECT_EQ(dlg.selectedClass(), 5);
  dlg.ScrollBar1Scroll(QAbstractSlider::SliderPageStepSub, 5);
  dlg.ScrollBar1Scroll(QAbstractSlider::SliderPageStepSub, 0);
  EXPECT_EQ(dlg.selectedClass(), 0);
  dlg.ScrollBar1Scroll(QAbstractSlider::SliderMove, 500);
  EXPECT_EQ(dlg.selectedClass(), 99);
  EXPECT_EQ(dlg.ScrollBar1->sliderPosition(), 99);
}

TEST(StatDialog, LayoutOfScreenAndPaper) {
  // Screen, cumulative: 100 pixels on the right are kept for the L-levels.
  StatLayout s = ComputeStatLayout(20, 13, 980, 600, true, true, 560, 13, 100, 100);
  // S is 980 - 20 - 100 = 860 and G is 560 - 13 = 547. XR and YB are the last pixels inside: 20 +
  // 860 - 1 and 13 + 547 - 1.
  EXPECT_EQ(s.S, 860);
  EXPECT_EQ(s.G, 547);
  EXPECT_EQ(s.XR, 879);
  EXPECT_EQ(s.YB, 559);
  EXPECT_DOUBLE_EQ(s.pxPerClass, (860 - 31) / 100.0);
  EXPECT_DOUBLE_EQ(s.pxPerPercent, (547 - 22) / 100.0);
  // Paper, cumulative: 85 % of the width; the graph ends three text lines above the bottom.
  StatLayout p = ComputeStatLayout(100, 100, 1900, 1700, false, true, 0, 40, 100, 100);
  EXPECT_EQ(p.S, 1530);
  EXPECT_EQ(p.G, 1580);
  // Level mode on screen uses the whole width.
  StatLayout l = ComputeStatLayout(20, 13, 980, 600, true, false, 560, 13, 100, 50);
  EXPECT_EQ(l.S, 960);
}

TEST(StatDialog, DrawsTheCurveAndTheMarker) {
  ScopedAppState state;
  std::vector<double> values(100, 85.5);
  auto h = History(values);
  TStatDialog dlg;
  dlg.SetMode(StatLevel);
  dlg.resize(1000, 700);
  dlg.FormShow(h.get(), QStringLiteral("x"));
  dlg.resize(1000, 700);
  dlg.ScrollBar1Scroll(QAbstractSlider::SliderMove, 55); // the class of 85.5 dB
  QImage img(dlg.size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setFont(dlg.font());
  const int t = p.fontMetrics().height();
  dlg.DrawView(p, 20, t, dlg.width() - 20, dlg.OKBtn->y() - t, true, nullptr);
  p.end();
  // Takes the same rectangle as DrawView above; a differing argument would shift the places probed
  // below.
  const StatLayout l = ComputeStatLayout(20, t, dlg.width() - 20, dlg.OKBtn->y() - t, true, false,
                                         dlg.ScrollBar1->y(), t, 100, dlg.result().percentMax);
  // Every sample lies in one class: the curve runs along the bottom but for that class,
  // whose step stands at the top of the axis.
  EXPECT_DOUBLE_EQ(dlg.result().percent[55], 100.0);
  const int topY = int(l.YB - 21 - 100 * l.pxPerPercent);
  // 55.5 is the middle of class 55, counted from the plot's left edge at 20 + 30.
  const int x = int(20 + 30 + 55.5 * l.pxPerClass);
  EXPECT_GT(CountPixels(img, QRect(x - 3, topY - 2, 6, 5), qRgb(0, 128, 0)), 0);
  // The marker of the selected class is a blue vertical line at its middle.
  EXPECT_GT(CountPixels(img, QRect(x - 2, l.YB - 60, 5, 20), qRgb(0, 0, 255)), 10);
}

TEST(StatDialog, OneSampleIsOneClassAtAHundredPercent) {
  ScopedAppState state;
  auto h = History({40, 50, 60});
  h->cursorFirst[0] = h->cursorLast[0] = 1;
  TStatDialog dlg;
  dlg.SetMode(StatLevel);
  dlg.FormShow(h.get(), QStringLiteral("x"));
  EXPECT_EQ(dlg.result().sampleCount, 1);
  // 50 dB lies on a class boundary and counts to the class below it, 19, not to class 20.
  EXPECT_DOUBLE_EQ(dlg.result().percent[19], 100.0);
  EXPECT_DOUBLE_EQ(dlg.result().percentMax, 100.0);
}
