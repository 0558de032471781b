#include "gui/windows/histform.h"

#include "core/items/appstate.h"
#include "core/levels/levels.h"
#include "support/histtestutil.h"
#include "support/testutil.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using histtest::MakeHistory;

namespace {

// A window whose Shift key and repaint ranges the test controls.
class TestHistForm : public THistForm {
public:
  using THistForm::THistForm;
  bool shift = false;
  std::vector<std::pair<int32_t, int32_t>> repainted;
  void RepaintRange(int32_t a, int32_t b) override {
    repainted.push_back({a, b});
    THistForm::RepaintRange(a, b);
  }

protected:
  bool ShiftHeld() const override { return shift; }
};

std::unique_ptr<HistoryStruct> Day(int model, int n) {
  return MakeHistory(model, n, histtest::DayLevel);
}

// Distinct flat levels per column, so that each trace lies on its own pixel row.
double Stepped(int k, int) {
  static const double kLevels[] = {101, 81, 91, 71, 61, 0}; // off the grid lines
  return kLevels[k];
}

QColor Rgb(const HistRgb &c) {
  return QColor(c.r, c.g, c.b);
}

} // namespace

TEST(HistForm, CreationReadsTheItemAndResetsTe) {
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 300);
  h->exposureTime = 3600;
  h->zoomLevel = 1;
  h->viewFirst[1] = 100;
  h->viewLast[1] = 200;
  h->cursorFirst[1] = 120;
  h->cursorLast[1] = 180;
  TestHistForm form(nullptr, *h, "Dane: test");
  EXPECT_EQ(form.windowTitle(), "Dane: test");
  EXPECT_EQ(h->exposureTime, 28800);
  EXPECT_EQ(form.size(), QSize(400, 350));
  EXPECT_EQ(form.ScrollBar1()->maximum(), 100);
  EXPECT_EQ(form.ScrollBar1()->value(), 20);
  EXPECT_EQ(form.ScrollBar2()->value(), 80);
  EXPECT_EQ(form.GetItem(), h.get());
  EXPECT_STREQ(form.metaObject()->className(), "THistForm");
  // The readouts were computed for the cursors of the current level.
  ComputeReadouts(*h);
  const double leq = h->leq;
  h->leq = 0;
  form.Recalculate();
  EXPECT_EQ(h->leq, leq);
  EXPECT_GT(leq, 0);
  for (int k = 1; k <= 7; ++k)
    EXPECT_EQ(form.CheckBox(k)->x(), 10) << k;
  EXPECT_FALSE(form.CheckBox(6)->isEnabled());
  EXPECT_FALSE(form.CheckBox(7)->isEnabled());
  EXPECT_TRUE(form.CheckBox(1)->isChecked());
}

TEST(HistForm, CheckBoxesOfEachModel) {
  ScopedAppState state;
  for (int model : {ModelVel10, ModelVel10v2, ModelVel11, ModelKd60}) {
    auto h = Day(model, 50);
    TestHistForm form(nullptr, *h, "x");
    form.show();
    EXPECT_TRUE(form.CheckBox(4)->isVisible()) << model;
    for (int k : {5, 6, 7})
      EXPECT_EQ(form.CheckBox(k)->isVisible(), model != ModelVel10) << model << " " << k;
    const int H = form.height(), t = QFontMetrics(form.font()).height();
    EXPECT_EQ(form.CheckBox(1)->y(), H - 8 * t - 1);
    EXPECT_EQ(form.CheckBox(6)->y(), H - 3 * t - 1);
    // Switching a column off reaches the item.
    form.CheckBox(2)->click();
    EXPECT_FALSE(h->columnVisible[1]);
  }
}

TEST(HistForm, ScrollBarsArePlacedByTheirFormulas) {
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 50);
  TestHistForm form(nullptr, *h, "x");
  form.resize(800, 600);
  form.show();
  const int t = QFontMetrics(form.font()).height(), s = form.ScrollBar1()->height();
  EXPECT_EQ(form.ScrollBar1()->geometry(), QRect((400 - 320) / 2, 600 - 10 * t - s, 320, s));
  EXPECT_EQ(form.ScrollBar2()->geometry(), QRect(400 + (400 - 320) / 2, 600 - 10 * t - s, 320, s));
}

TEST(HistForm, LeftCursorStaysLeftOfTheRightOne) {
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 100);
  TestHistForm form(nullptr, *h, "x");
  int p = 40;
  form.MoveLeftCursor(p, true);
  EXPECT_EQ(h->cursorFirst[0], 40);
  int q = 30;
  form.MoveRightCursor(q, true);
  EXPECT_EQ(q, 41);
  EXPECT_EQ(h->cursorLast[0], 41);
  p = 70;
  form.MoveLeftCursor(p, true);
  EXPECT_EQ(p, 40);
  EXPECT_EQ(h->cursorFirst[0], 40);
  // The readouts follow the cursors.
  HistoryStruct &hh = *h;
  const double leq = hh.leq;
  ComputeReadouts(hh);
  EXPECT_EQ(hh.leq, leq);
}

TEST(HistForm, ShiftMovesBothCursorsAndKeepsThemInView) {
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 100);
  h->cursorFirst[0] = 20;
  h->cursorLast[0] = 50;
  TestHistForm form(nullptr, *h, "x");
  form.shift = true;
  int p = 30;
  form.MoveLeftCursor(p, true);
  EXPECT_EQ(h->cursorFirst[0], 30);
  EXPECT_EQ(h->cursorLast[0], 60);
  EXPECT_EQ(form.ScrollBar1()->value(), 30);
  EXPECT_EQ(form.ScrollBar2()->value(), 60);
  // Dragging the left cursor so far that the right one would leave the view.
  p = 90;
  form.MoveLeftCursor(p, true);
  EXPECT_EQ(p, 69);
  EXPECT_EQ(h->cursorFirst[0], 69);
  EXPECT_EQ(h->cursorLast[0], 99);
  // And the right cursor so far left that the left one would.
  int q = 10;
  form.MoveRightCursor(q, true);
  EXPECT_EQ(q, 30);
  EXPECT_EQ(h->cursorFirst[0], 0);
  EXPECT_EQ(h->cursorLast[0], 30);
  EXPECT_EQ(form.ScrollBar1()->value(), 0);
  EXPECT_EQ(form.ScrollBar2()->value(), 30);
}

TEST(HistForm, PageStepsMoveByATwentiethOfTheHistory) {
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 200); // page = 10 samples
  h->cursorFirst[0] = 50;
  h->cursorLast[0] = 100;
  TestHistForm form(nullptr, *h, "x");
  int p = form.ScrollBar1()->value();
  form.ScrollBar1Scroll(THistForm::ScrollPageDown, p);
  EXPECT_EQ(p, 60);
  EXPECT_EQ(h->cursorFirst[0], 60);
  p = 95;
  form.ScrollBar1Scroll(THistForm::ScrollPageDown, p);
  EXPECT_EQ(p, 99);
  p = 5;
  form.ScrollBar1Scroll(THistForm::ScrollPageUp, p);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(h->cursorFirst[0], 0);
  int q = 100;
  form.ScrollBar2Scroll(THistForm::ScrollPageUp, q);
  EXPECT_EQ(q, 90);
  q = 195;
  form.ScrollBar2Scroll(THistForm::ScrollPageDown, q);
  EXPECT_EQ(q, 199);
  q = 5;
  form.ScrollBar2Scroll(THistForm::ScrollPageUp, q);
  EXPECT_EQ(q, 1); // at least the left cursor's position, then one past it
  EXPECT_EQ(h->cursorLast[0], 1);
  // The scroll bar's own page action goes the same road.
  form.ScrollBar2()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(h->cursorLast[0], 11);
  EXPECT_EQ(form.ScrollBar2()->value(), 11);
}

TEST(HistForm, ZoomCommandsSetTheScrollBarsAndTheEnabling) {
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 1000);
  TestHistForm form(nullptr, *h, "x");
  std::vector<std::pair<bool, bool>> zoomSpy;
  QObject::connect(&form, &THistForm::zoomStateChanged, [&](bool in, bool out) {
    zoomSpy.push_back({in, out});
  });
  EXPECT_FALSE(form.ZoomIn()); // the cursors span the view
  EXPECT_FALSE(form.ZoomOut());
  int p = 100, q = 300;
  form.MoveLeftCursor(p, true);
  form.MoveRightCursor(q, true);
  ASSERT_TRUE(form.ZoomIn());
  EXPECT_EQ(form.ScrollBar1()->maximum(), 200);
  EXPECT_EQ(form.ScrollBar1()->value(), 0);
  EXPECT_EQ(form.ScrollBar2()->value(), 200);
  ASSERT_EQ(zoomSpy.size(), 1u);
  EXPECT_TRUE(zoomSpy[0].first);
  EXPECT_TRUE(zoomSpy[0].second);
  p = 50;
  q = 60;
  form.MoveLeftCursor(p, true);
  form.MoveRightCursor(q, true);
  ASSERT_TRUE(form.ZoomIn());
  EXPECT_EQ(h->viewFirst[2], 150);
  EXPECT_EQ(h->viewLast[2], 160);
  ASSERT_TRUE(form.ZoomWhole());
  EXPECT_EQ(h->cursorFirst[0], 100);
  EXPECT_EQ(h->cursorLast[0], 300);
  EXPECT_EQ(form.ScrollBar1()->maximum(), 999);
  EXPECT_EQ(form.ScrollBar1()->value(), 100);
  EXPECT_FALSE(zoomSpy.back().second);
  EXPECT_FALSE(form.CanZoomOut());
  form.SpreadCursors();
  EXPECT_EQ(h->cursorFirst[0], 0);
  EXPECT_EQ(h->cursorLast[0], 999);
  EXPECT_EQ(form.ScrollBar2()->value(), 999);
}

TEST(HistForm, CutAreasBridgeStayApartAndCancelInView) {
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 100);
  TestHistForm form(nullptr, *h, "x");
  auto cutBetween = [&](int a, int b) {
    h->cursorFirst[0] = a;
    h->cursorLast[0] = b;
    form.AddCutAreaAtCursors();
  };
  cutBetween(10, 20);
  cutBetween(40, 50);
  cutBetween(15, 45); // bridges both
  ASSERT_EQ(h->cutAreas.size(), 1u);
  EXPECT_EQ(h->cutAreas[0], (CutAreaStruct{10, 50}));
  cutBetween(51, 60); // adjacent: no shared sample
  ASSERT_EQ(h->cutAreas.size(), 2u);
  EXPECT_EQ(form.repainted.back(), std::make_pair(51, 60));
  cutBetween(80, 90);

  // Zoomed in to 0..30 the area at 80..90 is out of view: no cancel offered there.
  h->cursorFirst[0] = 0;
  h->cursorLast[0] = 30;
  ASSERT_TRUE(form.ZoomIn());
  EXPECT_FALSE(form.PopupStateAt(85).cancelCut);
  EXPECT_TRUE(form.PopupStateAt(25).cancelCut);
  // Cancelling the one that reaches out of the view repaints only its part in view.
  form.repainted.clear();
  App().clickedSample = 25;
  ASSERT_TRUE(form.CancelCutArea());
  EXPECT_EQ(form.repainted, (std::vector<std::pair<int32_t, int32_t>>{{10, 30}}));
  App().clickedSample = 25;
  EXPECT_FALSE(form.CancelCutArea());
  // After zooming out the far one can be cancelled.
  ASSERT_TRUE(form.ZoomOut());
  EXPECT_TRUE(form.PopupStateAt(85).cancelCut);
  App().clickedSample = 85;
  ASSERT_TRUE(form.CancelCutArea());
  ASSERT_EQ(h->cutAreas.size(), 1u);
  EXPECT_EQ(h->cutAreas[0], (CutAreaStruct{51, 60}));
}

TEST(HistForm, RightClickStoresTheSampleAndAsksForThePopup) {
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 100);
  AddCutArea(*h, 10, 20);
  TestHistForm form(nullptr, *h, "x");
  std::vector<CancelCutMenuState> spy;
  QObject::connect(&form, &THistForm::cancelCutMenuRequested,
                   [&](const QPoint &, const CancelCutMenuState &m) { spy.push_back(m); });
  const HistLayout l = form.ScreenLayout();
  const int x = int(l.SampleLeft(15) + 1);
  form.FormMouseDown(Qt::RightButton, x, 50, QPoint(5, 6));
  EXPECT_EQ(App().clickedSample, 15);
  ASSERT_EQ(spy.size(), 1u);
  const CancelCutMenuState menu = spy[0];
  EXPECT_TRUE(menu.cancelCut);
  EXPECT_TRUE(menu.zoomIn);
  EXPECT_FALSE(menu.zoomOut);
  EXPECT_FALSE(menu.noZoom);
  EXPECT_TRUE(menu.addCut);
  EXPECT_TRUE(menu.adjustCurs);
  // Below the graph the sample is stored but no menu comes.
  form.FormMouseDown(Qt::RightButton, int(l.SampleLeft(50) + 1), form.height() - 5, QPoint());
  EXPECT_EQ(App().clickedSample, 50);
  EXPECT_EQ(spy.size(), 1u);
  form.FormMouseDown(Qt::RightButton, int(l.SampleLeft(50) + 1), 50, QPoint());
  EXPECT_FALSE(spy.back().cancelCut);
}

namespace {

QByteArray EventsFile() {
  // Two events: at 60 s for 20 s, and at 300 s for 10 s.
  return "1\r\n00:00:00,000 --> 00:00:20,000\r\n08:01:00 @ (0:0:1:0)\r\nNagranie 1\r\nL 91 "
         "dB\r\n\r\n2\r\n00:00:20,000 --> 00:00:30,000\r\n08:05:00 @ (0:0:5:0)\r\nNagranie "
         "2\r\nL 88 dB\r\n\r\n";
}

} // namespace

TEST(HistForm, EventBoxesTooltipAndHandPointer) {
  ScopedAppState state;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  App().projectPath = dir.path() + "/projekt.prj";
  ASSERT_TRUE(testutil::writeFile(dir.path() + "/p0001.srt", EventsFile()));
  auto h = Day(ModelVel11, 600);
  h->sourceFileName = "P0001.VLH";
  TestHistForm form(nullptr, *h, "x");
  form.resize(800, 500);
  ASSERT_TRUE(form.hasEvents);
  EXPECT_FALSE(form.hasRecording);
  ASSERT_EQ(form.Events().size(), 2u);
  (void)form.grab(); // paints, which places the boxes
  const HistLayout l = form.ScreenLayout();
  const _srt_event_struct_t &e = form.Events()[0];
  EXPECT_EQ(e.boxLeft, int(l.plotLeft + 60 * l.pxPerSample));
  EXPECT_EQ(e.boxRight, int(l.plotLeft + 80 * l.pxPerSample));
  EXPECT_EQ(e.boxTop, l.plotBottom);
  EXPECT_EQ(e.boxBottom, l.plotBottom + l.U - 1 - l.U / 2);
  form.FormMouseMove(e.boxLeft + 2, e.boxTop + 1);
  EXPECT_EQ(form.cursor().shape(), Qt::PointingHandCursor);
  form.FormMouseMove(e.boxLeft + 2, e.boxTop - 20);
  EXPECT_EQ(form.cursor().shape(), Qt::ArrowCursor);
  // Without a recording a click on an event plays nothing.
  std::vector<int> clicks;
  QObject::connect(&form, &THistForm::eventClicked, [&](int i) { clicks.push_back(i); });
  form.FormMouseDown(Qt::LeftButton, e.boxLeft + 2, e.boxTop + 1, QPoint());
  EXPECT_TRUE(clicks.empty());
  form.hasRecording = true;
  const _srt_event_struct_t &e2 = form.Events()[1];
  form.FormMouseDown(Qt::LeftButton, e2.boxLeft + 1, e2.boxTop, QPoint());
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0], 1);

  // Zoomed past the first event, its box is cleared.
  h->cursorFirst[0] = 200;
  h->cursorLast[0] = 500;
  ASSERT_TRUE(form.ZoomIn());
  (void)form.grab();
  EXPECT_EQ(form.Events()[0].boxLeft, 0);
  EXPECT_NE(form.Events()[1].boxLeft, 0);
}

TEST(HistForm, RendersTracesCutSegmentAndCursorsWhereTheFormulasPutThem) {
  ScopedAppState state;
  auto h = MakeHistory(ModelVel10v2, 10, Stepped);
  h->cursorFirst[0] = 2;
  h->cursorLast[0] = 7;
  AddCutArea(*h, 5, 5);
  TestHistForm form(nullptr, *h, "x");
  const QImage img = form.grab().toImage();
  const HistLayout l = form.ScreenLayout();
  auto pixel = [&](int x, int y) { return QColor(img.pixel(x, y)); };
  auto middleOf = [&](int i) { return int((l.SampleLeft(i) + l.SampleRight(i)) / 2); };
  // Each visible column's flat segment is in its colour; the cut sample's is blue.
  for (int k = 0; k < 5; ++k) {
    const int y = l.LevelPixel(Stepped(k, 0));
    EXPECT_EQ(pixel(middleOf(3), y), Rgb(channelColours[size_t(k)])) << k;
    EXPECT_EQ(pixel(middleOf(5), y), Rgb(cutAreaColour)) << k;
  }
  // Cursor lines: blue from the plot top down to the bottom, at the sample centres.
  for (int c : {2, 7}) {
    const int x = l.CursorX(c);
    EXPECT_EQ(x, int(l.plotLeft + (c + 1) * l.pxPerSample - l.pxPerSample / 2));
    int blue = 0, length = 0;
    for (int y = l.T + 1; y < l.plotBottom - 1; ++y, ++length)
      blue += pixel(x, y) == Rgb(cursorColour);
    EXPECT_GT(blue, length * 8 / 10) << c;
  }
  // No cursor line between them.
  int blue = 0;
  for (int y = l.T + 1; y < l.plotBottom - 1; ++y)
    blue += pixel(middleOf(4), y) == Rgb(cursorColour);
  EXPECT_LT(blue, 20);
  // The selection bar under the graph runs from one cursor to the other.
  EXPECT_EQ(pixel(middleOf(4), l.plotBottom + 3), QColor(Qt::black));
  EXPECT_EQ(pixel(middleOf(1), l.plotBottom + 3), QColor(Qt::white));

  // With every column hidden there are no traces and no cursor lines; the bar stays.
  for (int k = 1; k <= 5; ++k)
    form.CheckBox(k)->click();
  h->columnVisible[5] = false;
  const QImage bare = form.grab().toImage();
  const int x = l.CursorX(2);
  EXPECT_NE(QColor(bare.pixel(x, (l.T + l.plotBottom) / 2 + 1)), Rgb(cursorColour));
  EXPECT_EQ(QColor(bare.pixel(middleOf(4), l.plotBottom + 3)), QColor(Qt::black));
  EXPECT_EQ(QColor(bare.pixel(middleOf(3), l.LevelPixel(81))), QColor(Qt::white));
}

TEST(HistForm, NarrowSamplesDrawTheWholeLevelSpanOfEachPixelColumn) {
  ScopedAppState state;
  // Alternating 60 and 100 dB: every pixel column holds both.
  auto h = MakeHistory(ModelVel10v2, 20000,
                       [](int k, int i) { return k == 1 ? (i % 2 ? 100.0 : 60.0) : 0.0; });
  for (int k = 0; k < 6; ++k)
    h->columnVisible[size_t(k)] = k == 1;
  TestHistForm form(nullptr, *h, "x");
  form.resize(600, 400);
  const QImage img = form.grab().toImage();
  const HistLayout l = form.ScreenLayout();
  const QColor red = Rgb(channelColours[1]);
  for (int x : {l.plotLeft + 50, l.plotLeft + 300}) {
    for (int y = l.LevelPixel(100); y <= l.LevelPixel(60); y += 3)
      EXPECT_EQ(QColor(img.pixel(x, y)), red) << x << " " << y;
  }
}

TEST(HistForm, PrintsOneLandscapePageWithCaptionAndMargins) {
  const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
  const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
  VEL_SKIP_UNLESS(!pdftoppm.isEmpty() && !pdfinfo.isEmpty(), "poppler tools not installed");
  ScopedAppState state;
  auto h = Day(ModelVel10v2, 480);
  TestHistForm form(nullptr, *h, "Dane: 2024-05-17 08:00:00");
  QTemporaryDir dir;
  const QString pdf = qEnvironmentVariableIsSet("VEL_KEEP_PDF")
                          ? qEnvironmentVariable("VEL_KEEP_PDF")
                          : dir.path() + "/hist.pdf";
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter(&printer);
    form.PrintView(&printer, &painter);
  }
  QProcess info;
  info.start(pdfinfo, {pdf});
  ASSERT_TRUE(info.waitForFinished(20000));
  const QString text = QString::fromLatin1(info.readAllStandardOutput());
  EXPECT_TRUE(text.contains(QRegularExpression("Pages:\\s+1\\n"))) << text.toStdString();
  const QRegularExpressionMatch size =
      QRegularExpression("Page size:\\s+([\\d.]+) x ([\\d.]+)").match(text);
  ASSERT_TRUE(size.hasMatch());
  EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble());

  QProcess raster;
  raster.start(pdftoppm, {"-r", "60", "-png", "-singlefile", pdf, dir.path() + "/page"});
  ASSERT_TRUE(raster.waitForFinished(20000));
  const QImage page(dir.path() + "/page.png");
  ASSERT_FALSE(page.isNull());
  const int w = page.width(), hgt = page.height();
  auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 128; };
  auto darkIn = [&](QRect r) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        n += dark(x, y);
    return n;
  };
  // The caption's top-left corner stands at a tenth of the width and a twenty-fifth of
  // the height: its first letters lie just right of and below that point, and nothing
  // lies above it or left of it on its first line.
  EXPECT_GT(darkIn(QRect(w / 10, hgt / 25, w / 8, hgt / 25)), 5);
  EXPECT_EQ(darkIn(QRect(0, 0, w, hgt / 25 - 1)), 0);
  EXPECT_EQ(darkIn(QRect(0, hgt / 25, w / 10 - 1, hgt / 100)), 0);
  // The graph keeps 10 % margins: nothing in the outer 4 % at the right and bottom, and
  // the time axis runs from the left margin to the right one.
  EXPECT_EQ(darkIn(QRect(w * 96 / 100, 0, w * 4 / 100, hgt)), 0);
  EXPECT_EQ(darkIn(QRect(0, hgt * 96 / 100, w, hgt * 4 / 100)), 0);
  int axisRow = -1;
  for (int y = hgt / 2; y < hgt * 95 / 100 && axisRow < 0; ++y) {
    int run = 0;
    for (int x = w * 6 / 100; x < w * 94 / 100; ++x)
      run += dark(x, y);
    if (run > w * 80 / 100)
      axisRow = y;
  }
  EXPECT_GT(axisRow, 0) << "no time axis found";
}

TEST(HistForm, PaperKeepsTheTopOfTheMeasuringRange) {
  ScopedAppState state;
  // Leq at the very top of the range must still be drawn with the page margins.
  auto h = MakeHistory(ModelVel10v2, 50, [](int k, int) { return k == 1 ? 139.5 : 0.0; });
  for (int k = 0; k < 6; ++k)
    h->columnVisible[size_t(k)] = k == 1;
  TestHistForm form(nullptr, *h, "x");
  QImage page(1400, 1000, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    p.setFont(form.font());
    form.DrawView(p, page.width(), page.height(), 10, 10, false, nullptr);
  }
  const int t = QFontMetrics(form.font(), &page).height();
  const HistLayout l = ComputeHistLayout(*h, page.width(), page.height(), 10, 10, t, 0);
  const int y = l.LevelPixel(139.5);
  EXPECT_EQ(QColor(page.pixel(int(l.SampleLeft(20)) + 2, y)), Rgb(channelColours[1]));
  // Nothing of the graph is drawn in the left and right margins' outer halves.
  for (int y2 = 0; y2 < page.height(); y2 += 7)
    for (int x : {2, page.width() - 3})
      EXPECT_EQ(QColor(page.pixel(x, y2)), QColor(Qt::white)) << x << " " << y2;
}

TEST(HistForm, EmptyAndOneSampleHistoriesPaint) {
  ScopedAppState state;
  for (int n : {0, 1}) {
    auto h = MakeHistory(ModelKd60, n, histtest::DayLevel);
    TestHistForm form(nullptr, *h, "x");
    const QImage img = form.grab().toImage();
    EXPECT_FALSE(img.isNull()) << n;
    int p = 5;
    form.MoveLeftCursor(p, true);
    form.MoveRightCursor(p, true);
    EXPECT_FALSE(form.ZoomIn());
    form.AddCutAreaAtCursors();
    App().clickedSample = 0;
    form.CancelCutArea();
    form.SpreadCursors();
    (void)form.grab();
  }
}
