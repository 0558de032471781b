/*
 * Checks the table window together with its Te dialog, graph, printing and export. Summaries are
 * put into the tree and dropped on a TTableForm, which turns them into records of the TableStruct
 * and recomputes the totals in its labels. The dialogs are opened on that form and work with its
 * records. The fixture keeps the table's surroundings in a temporary directory, and the table has
 * to be released before the database is closed.
 */
#include "core/files/tableexport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/tableitem.h"
#include "gui/windows/tabdlg.h"
#include "gui/windows/tabform.h"
#include "gui/windows/tedlg.h"
#include "support/testutil.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The day sets both the date and the peak level, 120 + day, so summaries differ from each other
// and the latest day has the highest peak. The letter goes into the name of the Leq column and so
// chooses its weighting.
std::unique_ptr<SummaryStruct> Summary(int day, double leq, char letter = 'A') {
  auto s = std::make_unique<SummaryStruct>();
  s->model = ModelVel10v2;
  s->date = EncodeDate(2024, 5, day);
  s->startTime = EncodeTime(7, 0, 0);
  s->duration = EncodeTime(8, 0, 0);
  const QString names[] = {QStringLiteral("LCpk"),
                           QStringLiteral("L") + QLatin1Char(letter) + QStringLiteral("eq"),
                           QStringLiteral("LAFmx"), QStringLiteral("LAFmn"), QStringLiteral("LAE")};
  const double values[] = {120.0 + day, leq, 95, 60, 125};
  for (int i = 0; i < 5; ++i) {
    s->names[size_t(i)] = names[i];
    s->values[size_t(i)] = values[i];
  }
  s->columnCount = 5;
  return s;
}

class TableWindowTest : public ::testing::Test {
protected:
  // The start directory is set before the table is created, so that what is made under it goes
  // into the temporary one. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    App().tree.AddTopNode(QStringLiteral("Zestawienia"));
    nodes = App().tree.AddDataFileNode(dir.filePath(QStringLiteral("tydzien.txt")));
    table = std::make_unique<TableStruct>(QStringLiteral("2024_05_20_10_00_00"), true);
    ASSERT_TRUE(table->hasTable());
  }
  // The table goes before the database is closed, and both before the fixture's members are
  // destroyed.
  void TearDown() override {
    table.reset();
    CloseNadirDatabase();
  }
  TreeNode *addSummary(int day, double leq, char letter = 'A') {
    auto s = Summary(day, leq, letter);
    // Read before s is moved from, as the order of evaluating arguments in one call is not fixed.
    const QString title = s->GetTitle(true);
    return App().tree.AddItemNode(nodes.summaries, title, std::move(s));
  }

  // Declared first and so destroyed last: the directory is removed after everything that may use
  // it.
  QTemporaryDir dir;
  ScopedAppState state;
  DataFileNodes nodes;
  std::unique_ptr<TableStruct> table;
};

} // namespace

TEST_F(TableWindowTest, GroupDropAddsOnlyWhatIsNew) {
  for (int day = 13; day <= 17; ++day)
    addSummary(day, 85.0);
  TTableForm form(nullptr, table.get(), QStringLiteral("2024-05-20 10:00:00"));
  // Children 0 to 4 are the days 13 to 17, so this drops day 14 on its own. The group then adds
  // the four others behind it, which is why record 0 stays day 14.
  EXPECT_EQ(form.DropNode(nodes.summaries->child(1)), 1);
  EXPECT_EQ(form.DropNode(nodes.summaries), 4);
  EXPECT_EQ(form.recordCount, 5);
  EXPECT_EQ(form.DropNode(nodes.summaries), 0);
  EXPECT_EQ(form.DropNode(nodes.file), 0) << "a data-file node is ignored";
  EXPECT_EQ(form.records()[0].fields[ColName], nodes.summaries->child(1)->text);
  // Five days at 85 dB, each with a Te of 8 hours, average to 85 dB over a five-day week.
  EXPECT_EQ(form.Label4->text(), QStringLiteral("85.0 dB   Tygodniowe narażenie na hałas"));
  // The highest peak is that of day 17, 120 + 17 = 137, and the label names the summary it comes
  // from.
  EXPECT_EQ(form.Label1->text(), QStringLiteral("137.0 (C)\t") + nodes.summaries->child(4)->text);

  // The records survive closing the window and come back in the same order.
  TTableForm again(nullptr, table.get(), QStringLiteral("x"));
  EXPECT_EQ(again.recordCount, 5);
  EXPECT_EQ(again.records()[0].fields[ColName], nodes.summaries->child(1)->text);
}

TEST_F(TableWindowTest, LeqPageFollowsTheWeightingAndDeletesClearIt) {
  addSummary(13, 80.0);
  addSummary(14, 90.0, 'C');
  TTableForm form(nullptr, table.get(), QStringLiteral("x"));
  form.show();
  form.DropNode(nodes.summaries->child(0));
  const int leqTab = form.PageControl->indexOf(form.TabSheet3);
  EXPECT_TRUE(form.PageControl->isTabVisible(leqTab));
  EXPECT_EQ(form.Label3->text(),
            QStringLiteral("80.0 dB   Równoważny poziom dźwięku dla całego zestawienia"));
  // The Leq page is made current first, so that hiding it also has to move the user to another
  // page.
  form.PageControl->setCurrentWidget(form.TabSheet3);
  // An A-weighted and a C-weighted Leq cannot be averaged together, so the page and its label go
  // away.
  form.DropNode(nodes.summaries->child(1));
  EXPECT_FALSE(form.PageControl->isTabVisible(leqTab));
  EXPECT_EQ(form.PageControl->currentWidget(), form.TabSheet1);
  EXPECT_TRUE(form.Label3->text().isEmpty());

  form.DBGrid->setCurrentIndex(form.DBGrid->model()->index(0, 0));
  form.DelRecItemClick();
  // The row is chosen again because the first deletion removed the one that was current.
  form.DBGrid->setCurrentIndex(form.DBGrid->model()->index(0, 0));
  form.DelRecItemClick();
  EXPECT_EQ(form.recordCount, 0);
  // The tab between value and name remains even when both are empty; the other two labels become
  // empty strings.
  EXPECT_EQ(form.Label1->text(), QStringLiteral("\t"));
  EXPECT_TRUE(form.Label3->text().isEmpty());
  EXPECT_TRUE(form.Label4->text().isEmpty());
}

TEST_F(TableWindowTest, TeOfTheFirstSelectedRow) {
  addSummary(13, 85.0);
  addSummary(14, 86.0);
  TTableForm form(nullptr, table.get(), QStringLiteral("x"));
  form.DropNode(nodes.summaries);
  form.DBGrid->selectRow(1);
  TTeDialog dlg;
  dlg.FormShow(&form);
  EXPECT_EQ(dlg.Edit1->value(), 8);
  dlg.Edit1->setValue(4);
  dlg.OKBtnClick();
  EXPECT_EQ(form.records()[1].fields[ColTe], QStringLiteral("04:00"));
  // Halving Te from 8 to 4 hours lowers the level by 10 log 2, about 3.0 dB: 86.0 becomes 83.0.
  // The record added later goes from 85.0 to 82.0 in the same way.
  EXPECT_EQ(form.records()[1].fields[ColLex], QStringLiteral("83.0"));
  EXPECT_EQ(form.records()[0].fields[ColLex], QStringLiteral("85.0"))
      << "only the first selected row";
  // Te is kept in seconds here: 4 * 3600.
  EXPECT_DOUBLE_EQ(table->exposureTime, 14400);
  // Records added later take the table's Te.
  addSummary(15, 85.0);
  form.DropNode(nodes.summaries->child(2));
  EXPECT_EQ(form.records()[2].fields[ColTe], QStringLiteral("04:00"));
  EXPECT_EQ(form.records()[2].fields[ColLex], QStringLiteral("82.0"));
}

TEST_F(TableWindowTest, PrintsAsManyPagesAsTheRecordsNeed) {
  for (int day = 1; day <= 28; ++day)
    addSummary(day, 80.0);
  TTableForm form(nullptr, table.get(), QStringLiteral("2024-05-20 10:00:00"));
  form.DropNode(nodes.summaries);
  // Deletes records until the wanted number is left and never adds any, so the calls must come
  // with falling counts.
  auto pagesFor = [&](int records) {
    while (form.recordCount > records) {
      form.DBGrid->setCurrentIndex(form.DBGrid->model()->index(0, 0));
      form.DelRecItemClick();
    }
    const QString pdf = dir.filePath(QStringLiteral("t.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter(&printer);
    const int W = printer.width(), H = printer.height();
    form.DrawView(painter, W, H, 10, 10, false, &printer);
    // The PDF is complete only after the painter has ended, so the file is read after this.
    painter.end();
    const QByteArray bytes = testutil::readFile(pdf);
    // Counts page objects by what follows the name; a plain search for /Type /Page would also
    // count the /Type /Pages node.
    return int(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") +
               bytes.count("/Type /Page>>") + bytes.count("/Type /Page "));
  };
  // Find how many rows one page holds on this printer, then check the boundary.
  QPrinter probe(QPrinter::HighResolution);
  probe.setPageOrientation(QPageLayout::Landscape);
  QPainter sizing;
  QImage img(10, 10, QImage::Format_RGB32);
  QFont f(QStringLiteral("Arial CE"));
  f.setPointSize(probe.height() / 400);
  const int t = QFontMetrics(f, &probe).height();
  const int M = probe.height() * 10 / 200;
  // The margins take 5 % of the height at top and bottom, and seven text lines are not available
  // for records. With a height of 4800 and t = 200, that is (4800 - 480) / 200 = 21 whole lines
  // and 14 rows.
  const int rows = (probe.height() - 2 * M) / t - 7;
  // The boundary can be tested only if the 28 records overfill one page.
  ASSERT_LT(rows + 1, 28);
  EXPECT_EQ(pagesFor(rows + 1), 2);
  EXPECT_EQ(pagesFor(rows), 1);
  EXPECT_EQ(pagesFor(1), 1);
}

TEST_F(TableWindowTest, ExportFileOfTheWindow) {
  addSummary(13, 85.0);
  TTableForm form(nullptr, table.get(), QStringLiteral("x"));
  form.DropNode(nodes.summaries);
  const QString path = dir.filePath(QStringLiteral("eksport.txt"));
  ASSERT_TRUE(WriteTableExport(path, form.records(), form.totals()));
  const QByteArray bytes = testutil::readFile(path);
  EXPECT_TRUE(
      bytes.startsWith("Nazwa\tData/Czas\tCzas pomiaru\tLpk\tLeq\tLmx\tLmn\tLAE\tTe\tLEX,T\t\n"));
  EXPECT_FALSE(bytes.contains('\r'));
  EXPECT_EQ(bytes, ExportTableText(FieldsOf(form.records()), form.totals()));
  // The directory does not exist, so the file cannot be opened and the export reports failure.
  EXPECT_FALSE(WriteTableExport(dir.filePath(QStringLiteral("brak/eksport.txt")), form.records(),
                                form.totals()));
}

TEST_F(TableWindowTest, GraphBarsAndAxis) {
  addSummary(13, 80.0);
  addSummary(14, 90.0);
  TTableForm form(nullptr, table.get(), QStringLiteral("2024-05-20 10:00:00"));
  form.DropNode(nodes.summaries);
  TTabDialog dlg;
  dlg.FormShow(&form);
  dlg.resize(900, 600);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Wykres zestawienia - 2024-05-20 10:00:00"));
  EXPECT_EQ(dlg.recordCount(), 2);
  // Series 1 is the Leq column, with 80 and 90 dB, and the axis spans exactly these two values.
  dlg.SelectSeries(1);
  EXPECT_DOUBLE_EQ(dlg.axis().valueMin, 80);
  EXPECT_DOUBLE_EQ(dlg.axis().valueMax, 90);
  QImage img(dlg.size(), QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setFont(dlg.font());
  const int t = p.fontMetrics().height();
  dlg.DrawView(p, 20, t, dlg.width() - 20, dlg.OKBtn->y() - t, true, nullptr);
  p.end();
  // Half-way up the plot the 90 dB bar (right half) is lime and the 80 dB one (left) is not.
  const int y = (t + dlg.ScrollBar1->y() - t) / 2;
  const int plotLeft = 20 + 30, plotRight = dlg.width() - 20 - 1;
  // Two records share the width equally, so this is the border between their bars.
  const int mid = (plotLeft + plotRight) / 2;
  EXPECT_EQ(img.pixel((mid + plotRight) / 2, y), qRgb(0, 255, 0));
  EXPECT_EQ(img.pixel((plotLeft + mid) / 2 - 10, y), qRgb(255, 255, 255));
}
