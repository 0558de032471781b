/*
 * Checks how TMyForm prints. Recording subclasses stand in for real forms: PrintView prepares the
 * printer and painter and calls their DrawView, which notes what it was given. The tests compare
 * these notes with the printer's page measures, and for an ordinary form also read back the
 * finished PDF for its page count and caption position. A last test covers the minimum size and
 * the lookups that have no window to find.
 */
#include "gui/shell/vel10mon.h"
#include "support/testutil.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace printtest {

// Records what the base print routine hands to DrawView.
class TRecordingForm : public TMyForm {
  Q_OBJECT
public:
  using TMyForm::TMyForm;
  // The font is read from the painter during the call, so it shows what PrintView had set by then.
  void DrawView(QPainter &canvas, int p1, int p2, int p3, int p4, bool onScreen,
                QPrinter *printer) override {
    calls++;
    args = {p1, p2, p3, p4};
    screen = onScreen;
    printerSeen = printer;
    pointSize = canvas.font().pointSize();
    family = canvas.font().family();
    canvas.drawRect(QRect(p1 / 4, p2 / 4, p1 / 8, p2 / 8));
  }
  int calls = 0;
  std::array<int, 4> args{};
  // Starts at the opposite of what printing must pass, so a DrawView that was never called cannot
  // satisfy the check.
  bool screen = true;
  QPrinter *printerSeen = nullptr;
  int pointSize = 0;
  QString family;
};

// Carries the class name of the distribution dialog, which the print routine tells apart.
class TStatDialog : public TRecordingForm {
  Q_OBJECT
public:
  using TRecordingForm::TRecordingForm;
};

} // namespace printtest

namespace {

struct PdfWord {
  QString text;
  double xMin, yMin;
};

// Words with their boxes (points from the top-left), through poppler's text extractor.
std::vector<PdfWord> pdfWords(const QString &pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
  // A program that fails to start ends here too, and the caller then gets an empty list just as
  // after 20 seconds without an end.
  if (!p.waitForFinished(20000))
    return {};
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  std::vector<PdfWord> words;
  static const QRegularExpression re(
      QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
  for (auto it = re.globalMatch(out); it.hasNext();) {
    const auto m = it.next();
    // The expression captures x, y and then the text, while PdfWord begins with the text, hence
    // the order 3, 1, 2.
    words.push_back({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
  }
  return words;
}

int pdfPageCount(const QByteArray &pdf) {
  // The last class keeps the page tree's "/Type /Pages" node out of the count, which would
  // otherwise be one too high.
  static const QRegularExpression re(QStringLiteral("/Type\\s*/Page[^s]"));
  return int(QString::fromLatin1(pdf).count(re));
}

class PrintViewTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  // Sets no orientation, so the landscape page seen in the first test is the work of PrintView.
  void setUpPrinter(QPrinter &printer, const QString &file) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // With no margins the printer's width and height are those of the whole sheet: 210 mm at 600
    // dpi gives 210 / 25.4 * 600, about 4960 pixels.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("Dokument Vel-10 Monitor"));
  }
  QTemporaryDir dir;
};

TEST_F(PrintViewTest, MdiWindowPrintsOneLandscapePage) {
  const QString file = dir.filePath(QStringLiteral("hist.pdf"));
  printtest::TRecordingForm form;
  form.setWindowTitle(QStringLiteral("Historia"));
  {
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, file);
    QPainter painter;
    form.PrintView(&printer, &painter);
    // PrintView leaves the painter active, so the caller has to end it, and the PDF is complete
    // only after that.
    ASSERT_TRUE(painter.isActive());
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    // Measured after PrintView, since turning the page swaps the two sides.
    const int w = printer.width();
    const int h = printer.height();
    EXPECT_GT(w, h);
    // A4 landscape at 600 dpi with no margins is about 4960 pixels high: a 9-point font.
    EXPECT_NEAR(h, 4960, 5);
    // Integer division: 4960 / 500 is 9.92 and becomes 9.
    EXPECT_EQ(form.pointSize, h / 500);
    EXPECT_EQ(form.pointSize, 9);
    EXPECT_EQ(form.family, QStringLiteral("Arial CE"));
    EXPECT_EQ(form.calls, 1);
    EXPECT_EQ(form.args, (std::array<int, 4>{w, h, 10, 10}));
    EXPECT_FALSE(form.screen);
    EXPECT_EQ(form.printerSeen, &printer);
    painter.end();
  }
  const QByteArray pdf = [&] {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  ASSERT_FALSE(pdf.isEmpty());
  EXPECT_EQ(pdfPageCount(pdf), 1);

  // Stands after the checks that need no outside tool, so those still run where pdftotext is
  // missing.
  VEL_SKIP_UNLESS(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                  "pdftotext is not installed");
  const auto words = pdfWords(file);
  auto it = std::find_if(words.begin(), words.end(),
                         [](const PdfWord &w) { return w.text == u"Historia"; });
  ASSERT_NE(it, words.end());
  // A4 landscape is 842 x 595 points: the caption's corner at (84.2, 23.8).
  EXPECT_NEAR(it->xMin, 842.0 / 10, 3.0);
  EXPECT_NEAR(it->yMin, 595.0 / 25, 4.0);
}

TEST_F(PrintViewTest, DistributionDialogGetsItsRectangle) {
  const QString file = dir.filePath(QStringLiteral("stat.pdf"));
  printtest::TStatDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Rozkład"));
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  QApplication::processEvents();
  // Being the active window is a precondition of this test, so it stops here if the window system
  // did not grant it.
  ASSERT_EQ(QApplication::activeWindow(), &dialog);
  QPrinter printer(QPrinter::HighResolution);
  setUpPrinter(printer, file);
  QPainter painter;
  dialog.PrintView(&printer, &painter);
  const int w = printer.width();
  const int h = printer.height();
  // The four numbers are the left, top, right and bottom of a rectangle, not a size and offset as
  // for other forms. The casts cut the fraction off: a side of 7016 gives 350 from 350.8, so
  // rounding in PrintView would miss by one.
  EXPECT_EQ(dialog.args,
            (std::array<int, 4>{int(0.05 * w), int(0.05 * h), int(0.95 * w), int(0.85 * h)}));
  painter.end();
  dialog.hide();
}

TEST(MyFormTest, MinimumSizeAndRejectInsideNoSubWindow) {
  printtest::TRecordingForm form;
  EXPECT_EQ(form.minimumSize(), QSize(400, 280));
  form.resize(100, 100);
  // Qt holds the requested 100 by 100 to the minimum size, so the form comes out no smaller than
  // 400 by 280.
  EXPECT_GE(form.width(), 400);
  EXPECT_GE(form.height(), 280);
  // A form that was never put into an MDI area has no sub-window, and callers must expect null.
  EXPECT_EQ(form.subWindow(), nullptr);
  EXPECT_EQ(FindItemWindow(nullptr), nullptr);
}

} // namespace

#include "printview_gui_test.moc"
