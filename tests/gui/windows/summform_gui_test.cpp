/*
 * Checks a summary window against a real file on disk: where its parts stand, what it draws and
 * when edited remarks are written back. SummaryProject prepares the tree, the file registry and
 * the file, and each test opens a TSummForm on its item. FormDeactivate is the step that carries
 * the remarks from the edit box to the item and, if the file was read to its end, on to the file.
 * Messages are collected in a list instead of being shown.
 */
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "gui/shell/msgbox.h"
#include "gui/windows/summform.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A project with one data file holding one summary, saved by the item's own writer.
struct SummaryProject {
  // Declared first, so App() is ready when the constructor body uses it, and destroyed last, after
  // the other members.
  ScopedAppState state;
  QTemporaryDir dir;
  QString path;
  // Does not own the summary; the tree does once the constructor has moved it there.
  SummaryStruct *item = nullptr;
  QStringList messages;
  MessagePresenter savedPresenter;

  explicit SummaryProject(bool readToEnd = true) {
    savedPresenter = MessagePresenterInUse();
    // The lambda captures this, so the object must stay where it was built: a copy or move would
    // leave the presenter writing to the old list.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages << caption + QLatin1Char('|') + text;
    };
    path = dir.filePath(QStringLiteral("pomiar.txt"));
    auto s = std::make_unique<SummaryStruct>();
    s->model = ModelVel10v2;
    s->number = 3;
    s->date = EncodeDate(2024, 5, 17);
    s->startTime = EncodeTime(8, 30, 0);
    s->duration = EncodeTime(1, 0, 0);
    s->scaleLow = 40;
    s->scaleHigh = 140;
    s->rmsWeighting = 'A';
    const char *names[] = {"LCpk", "LAeq", "LAFmx", "LAFmn", "LAE", "Te"};
    for (int i = 0; i < 6; ++i) {
      s->names[size_t(i)] = QString::fromLatin1(names[i]);
      // The values run from 80 to 85, so LAeq at index 1 is the 81.0 that the drawing test
      // expects.
      s->values[size_t(i)] = 80 + i;
    }
    s->columnCount = 6;
    s->notes = QStringList{QStringLiteral("hala 2")};
    item = s.get();
    DataStruct *entry = RegistryAdd(App().fileList, path, QString());
    entry->readToEnd = readToEnd;
    App().tree.AddTopNode(QStringLiteral("Zestawienia"));
    DataFileNodes nodes = App().tree.AddDataFileNode(path);
    // The title is taken before the call that moves s: argument order is not fixed, so s could
    // already be empty when GetTitle ran.
    const QString title = s->GetTitle(true);
    App().tree.AddItemNode(nodes.summaries, title, std::move(s));
    QByteArray bytes;
    item->WriteText(bytes);
    testutil::writeFile(path, bytes);
  }
  // The destructor body runs before the members are destroyed, so the presenter is put back while
  // messages still exists.
  ~SummaryProject() { MessagePresenterInUse() = savedPresenter; }
};

} // namespace

TEST(SummaryWindow, RemarkBoxStartsBelowTheValues) {
  SummaryProject p;
  TSummForm form(nullptr, p.item, QStringLiteral("Pomiary całkowite"));
  const int h = form.fontMetrics().height();
  EXPECT_EQ(form.RichEdit->y(), 11 * h + 10);
  EXPECT_EQ(form.Label->y(), form.RichEdit->y() - form.Label->height());
  EXPECT_EQ(form.RichEdit->toPlainText(), QStringLiteral("hala 2"));
  form.show();
  form.resize(600, 500);
  // The box keeps its top and takes the full width and all the height left below it.
  EXPECT_EQ(form.RichEdit->width(), 600);
  EXPECT_EQ(form.RichEdit->y() + form.RichEdit->height(), 500);
}

TEST(SummaryWindow, DrawingRebuildsTheCopyText) {
  SummaryProject p;
  TSummForm form(nullptr, p.item, QStringLiteral("x"));
  // The text for copying is a product of drawing, so it stays empty until DrawView has run.
  EXPECT_TRUE(form.copyText.isEmpty());
  QImage image(400, 300, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(form.font());
  form.DrawView(painter, 400, 300, 0, 0, true, nullptr);
  painter.end();
  EXPECT_TRUE(form.copyText.startsWith(QStringLiteral("2024-05-17 08:30\nZakres: 40-140 dB\n")));
  EXPECT_TRUE(form.copyText.contains(QStringLiteral("LAeq: 81.0  dB\n")));
  int dark = 0;
  for (int y = 0; y < form.fontMetrics().height(); ++y)
    for (int x = 0; x < 150; ++x)
      dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20) << "the first line is drawn from the top-left corner";
}

TEST(SummaryWindow, EditedRemarksRewriteTheFile) {
  SummaryProject p;
  TSummForm form(nullptr, p.item, QStringLiteral("x"));
  form.RichEdit->setPlainText(QStringLiteral("hala 3\nstanowisko 7"));
  form.FormDeactivate();
  const QByteArray bytes = testutil::readFile(p.path);
  // The number after TEXT is the count of remark lines. Without remarks, as further down, the
  // block is left out altogether instead of being written with a count of 0.
  EXPECT_TRUE(bytes.contains("TEXT 2\r\nhala 3\r\nstanowisko 7\r\nEND\r\n")) << bytes.constData();
  EXPECT_EQ(p.item->notes, (QStringList{QStringLiteral("hala 3"), QStringLiteral("stanowisko 7")}));

  form.RichEdit->clear();
  form.FormDeactivate();
  EXPECT_FALSE(testutil::readFile(p.path).contains("TEXT"));
  EXPECT_TRUE(p.messages.isEmpty());
}

TEST(SummaryWindow, UneditedRemarksLeaveTheFileAlone) {
  SummaryProject p;
  // A file from elsewhere, laid out differently from what the writer would produce.
  QByteArray foreign = testutil::readFile(p.path) + "\r\n";
  testutil::writeFile(p.path, foreign);
  TSummForm form(nullptr, p.item, QStringLiteral("x"));
  form.FormDeactivate();
  // A rewrite from the item would drop the extra line break at the end, so equal bytes show that
  // the file was left alone.
  EXPECT_EQ(testutil::readFile(p.path), foreign);
}

TEST(SummaryWindow, PartlyImportedFileIsNeverRewritten) {
  SummaryProject p(/*readToEnd=*/false);
  const QByteArray before = testutil::readFile(p.path) + "rest of a file that did not import";
  testutil::writeFile(p.path, before);
  TSummForm form(nullptr, p.item, QStringLiteral("x"));
  form.RichEdit->setPlainText(QStringLiteral("nowa uwaga"));
  form.FormDeactivate();
  // Writing out only what was imported would lose the tail of the file. The save is refused with
  // one message, while the item still takes the new remark.
  EXPECT_EQ(testutil::readFile(p.path), before);
  EXPECT_EQ(p.item->notes, QStringList{QStringLiteral("nowa uwaga")});
  ASSERT_EQ(p.messages.size(), 1);
  EXPECT_TRUE(p.messages[0].startsWith(QStringLiteral("Błąd|")));
}
