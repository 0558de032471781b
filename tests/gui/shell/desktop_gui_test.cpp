// Files from outside, several files per dialog, recent projects, the print preview and
// the exports, driven through the shown main window with input events.

#include "core/files/tablestore.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/tableitem.h"
#include "gui/project/binimport_gui.h"
#include "gui/project/projform.h"
#include "gui/shell/desktopcmds.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/viewfactory.h"
#include "gui/windows/histform.h"
#include "gui/windows/statdlg.h"
#include "gui/windows/tabform.h"
#include "sim/binfixtures.h"
#include "support/testutil.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using binfix::MeterFile;
using binfix::MeterHeader;
using binfix::MeterRecord;

namespace {

// ---- input helpers of this file ----

// Waits (bounded) until cond holds, letting events run.
bool WaitFor(const std::function<bool()> &cond, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  // The condition is tested before the deadline, so one that already holds returns true without
  // running any event, and even a bound of 0 gets one test.
  while (!cond()) {
    if (deadline.hasExpired())
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs action; every modal window it opens is handed to handle, which must close it.
// A window still open after the bound is closed so that the test ends.
void WithModals(const std::function<void()> &action, const std::function<void(QWidget *)> &handle) {
  // A modal window keeps action from returning, but its own event loop still fires this timer.
  // That is how handle gets to run while action is blocked.
  QTimer timer;
  timer.setInterval(20);
  int polls = 0;
  QPointer<QWidget> last;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget *w = QApplication::activeModalWidget();
    // The count covers the whole action, not one window: 500 polls of 20 ms give about 10 seconds.
    // After that handle is not called any more and each tick closes whatever modal window is
    // active.
    if (++polls > 500) {
      if (w)
        w->close();
      return;
    }
    // A window that stays open is handed over again on the next tick, so handle must bear repeated
    // calls for the same window and ignore kinds it does not know.
    if (w && w->isVisible())
      handle(w);
  });
  timer.start();
  action();
  timer.stop();
}

// Opens a menu of the menu bar with the mouse and clicks one of its items.
void ClickMenuItem(TMainForm1 &main, QMenu *menu, QAction *item) {
  QMenuBar *bar = main.menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  // The item's geometry is only usable once the menu is on screen. A failed ASSERT leaves just
  // this helper, and the calling test goes on.
  ASSERT_TRUE(WaitFor([menu] { return menu->isVisible(); }));
  ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// Types a path into a file dialog's name box and presses Enter: a folder is entered, a
// file (or a quoted list of files) is chosen.
void TypeIntoFileDialog(QFileDialog *dialog, const QString &text) {
  // The name box is found by the object name it has in Qt's own file dialog. A native system
  // dialog has no such child and would stop here.
  auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  edit->setText(text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Chooses files in a file dialog as a user does: types their folder, clicks the first
// name and Ctrl-clicks the others in the list, then presses the dialog's accept button.
void ChooseFiles(QFileDialog *dialog, const QString &folder, const QStringList &names) {
  TypeIntoFileDialog(dialog, folder);
  auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
  auto *model = dialog->findChild<QFileSystemModel *>();
  ASSERT_TRUE(list && model);
  // The dialog lists a folder in the background.
  auto indexOf = [&](const QString &name) { return model->index(QDir(folder).filePath(name)); };
  // Clicking needs a rectangle, so each name must both be known to the model and be laid out in
  // the view. Until the background listing gets there, the index is invalid or the rectangle is
  // empty.
  ASSERT_TRUE(WaitFor([&] {
    for (const QString &n : names)
      if (!indexOf(n).isValid() || list->visualRect(indexOf(n)).isEmpty())
        return false;
    return true;
  }));
  // The first click has no modifier and so replaces any selection the dialog had; the Ctrl-clicks
  // then add to it. For three names that is plain, Ctrl, Ctrl.
  for (int i = 0; i < names.size(); ++i)
    QTest::mouseClick(list->viewport(), Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier,
                      list->visualRect(indexOf(names[i])).center());
  auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
  ASSERT_NE(buttons, nullptr);
  QTest::mouseClick(buttons->buttons().first(), Qt::LeftButton);
}

// The text must match exactly, with the ampersand of the shortcut, as in "&OK". When no visible
// button matches, the failure is recorded and the window closed, so that a modal loop waiting on
// it can end.
void ClickButtonWithText(QWidget *window, const QString &text) {
  for (QPushButton *b : window->findChildren<QPushButton *>())
    if (b->text() == text && b->isVisible()) {
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  ADD_FAILURE() << "no button " << text.toStdString();
  window->close();
}

// A drag from the file manager: enter, move and drop at a point of a window, delivered to
// the widget under the point as the window system delivers them.
bool DropFiles(QWidget *window, const QPoint &at, const QStringList &files) {
  QMimeData data;
  QList<QUrl> urls;
  for (const QString &f : files)
    urls << QUrl::fromLocalFile(f);
  data.setUrls(urls);
  QWidget *target = window->childAt(at);
  if (!target)
    target = window;
  // The deepest child is often a plain widget that takes no drops, so the search climbs to the
  // nearest ancestor that does. It stops at the window, which is the last candidate.
  while (target && !target->acceptDrops() && !target->isWindow())
    target = target->parentWidget();
  if (!target || !target->acceptDrops())
    return false;
  // Event positions are relative to the receiving widget, which may be a child of the window the
  // caller's point refers to.
  const QPoint local = target->mapFrom(window, at);
  QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // A widget that refuses the enter event gets no move or drop in a real drag, so the sequence
  // ends here and the caller sees false.
  if (!enter.isAccepted())
    return false;
  QDragMoveEvent move(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  // The drop comes with the mouse button already released, hence NoButton where the enter and move
  // events carry the left button.
  QDropEvent drop(QPointF(local), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// Builds a meter file in memory. The first value of the records cycles through 1e6, 2e6 and 3e6 so
// that the history is not flat; a larger sample count gives the importer more work.
QByteArray FormatBHistory(int samples = 30) {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.minutes = 2;
  h.exposure = 2e9f;
  h.peak = 50000;
  h.maxValue = 1e8f;
  h.minValue = 1e5f;
  std::vector<MeterRecord> recs(static_cast<size_t>(samples));
  for (size_t i = 0; i < recs.size(); ++i)
    recs[i] = {float(1e6 * (1 + i % 3)), 1e7f, 1e5f, 20000, 0};
  return MeterFile(h, recs);
}

// Splits CSV text (no quoted line breaks) into rows of fields, undoing the quoting.
std::vector<QStringList> ReadCsv(const QByteArray &bytes) {
  std::vector<QStringList> rows;
  // The line break after the last row yields one empty piece at the end, which is skipped along
  // with any other empty line.
  for (const QString &line : QString::fromUtf8(bytes).split(QStringLiteral("\r\n"))) {
    if (line.isEmpty())
      continue;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
      const QChar c = line[i];
      if (quoted) {
        // A doubled quote has to be tested before a single one, or it would end the quoted part.
        // Inside quotes a\"\"b therefore gives a, one quote, b, and the index steps over the
        // second quote.
        if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"')
          field += u'"', ++i;
        else if (c == u'"')
          quoted = false;
        else
          field += c;
      } else if (c == u'"') {
        quoted = true;
      } else if (c == u',') {
        fields << field;
        field.clear();
      } else {
        field += c;
      }
    }
    // No comma follows the last field, so it is added here, even when empty: the line a,\"b,c\",
    // gives the three fields a, then b,c and an empty one.
    fields << field;
    rows.push_back(fields);
  }
  return rows;
}

// Gives each test its own pair of folders: start holds the program's configuration, work holds
// projects and data. Messages are recorded instead of shown, since a real message box would block
// the test until someone closed it.
class DesktopTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may use both folders
    // without checking them again.
    ASSERT_TRUE(start.isValid() && work.isValid());
    App().startDirectory = start.path();
    InstallViewFactory();
    QDir::setCurrent(start.path());
    saved = MessagePresenterInUse();
    // Caption and text are joined into one entry with a bar between them, so the size of messages
    // is the number of reports and a check such as startsWith(\"Błąd|\") tests the caption.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages << caption + QLatin1Char('|') + text;
    };
  }
  void TearDown() override {
    // The window goes before the presenter is put back, so anything it reported while being
    // destroyed would still land in messages. The database is closed last, when no window is left
    // to use it.
    main.reset();
    MessagePresenterInUse() = saved;
    CloseNadirDatabase();
  }
  void showMain(const QStringList &startFiles = {}) {
    main = std::make_unique<TMainForm1>();
    // The start files are handed over before the window is shown. Tests that pass some wait for
    // the outcome rather than expecting it when this method returns.
    main->SetStartFiles(startFiles);
    main->resize(1200, 800);
    main->show();
    QApplication::setActiveWindow(main.get());
    // Clicks and drops are aimed at widget geometry, which is only reliable once the window is
    // exposed and its pending layout events have run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    QApplication::processEvents();
    QApplication::processEvents();
  }
  // A project made and saved by the program, holding nothing.
  QString makeProject(const QString &name) {
    const QString path = work.filePath(name);
    {
      // The project is made in a window of its own that is gone before the path is returned, so it
      // does not overlap the one showMain creates.
      TMainForm1 maker;
      maker.OpenProject(path);
      maker.CloseProject();
    }
    return path;
  }
  QString dataFile(const QString &name) {
    const QString path = work.filePath(name);
    // QFile::copy does not overwrite an existing file, so each name can be used once per test; the
    // work folder starts out empty.
    QFile::copy(testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt")), path);
    return path;
  }
  // Gives the names without their folders, in the order of the program's file list, so tests can
  // compare the result with a literal list that also fixes the order.
  QStringList registered() const {
    QStringList out;
    for (const auto &e : App().fileList.entries)
      out << QFileInfo(e->name).fileName();
    return out;
  }
  bool importsDone() {
    // Binary files are read by a worker thread, and its results need the event loop that WaitFor
    // keeps running. False means the worker was still busy after 10 seconds.
    return WaitFor([this] { return !BinaryImportOf(main.get()).thread().busy(); }, 10000);
  }
  THistForm *openFirstHistory() {
    // The newest file is the last top-level node; its first child groups the histories, whose
    // first one is wanted. At least one file must be registered, since back() on an empty list is
    // undefined.
    TreeNode *file = App().tree.topLevel.back().get();
    TreeNode *node = file->child(0)->child(0);
    TProjForm *project = main->projectWindow();
    // A row under a collapsed parent has an empty visual rectangle, so the tree's expansion is
    // brought up to date and laid out before the rectangle is read.
    project->syncExpansion();
    QApplication::processEvents();
    const QRect r = project->TreeView->visualRect(project->model()->indexOf(node));
    // A double click as the window system delivers it: press and release, then a press
    // that comes as a double click, and its release.
    QWidget *viewport = project->TreeView->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, r.center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, r.center());
    // The result of the wait is not checked here: if no history window became active the cast
    // below gives null, which callers assert on.
    WaitFor([this] { return qobject_cast<THistForm *>(main->activeChild()) != nullptr; });
    return qobject_cast<THistForm *>(main->activeChild());
  }

  // Members are destroyed in reverse order, so the application state declared first outlives the
  // window and the temporary folders.
  ScopedAppState state;
  QTemporaryDir start, work;
  QStringList messages;
  MessagePresenter saved;
  std::unique_ptr<TMainForm1> main;
};

TEST_F(DesktopTest, ClassifiesFilesByContent) {
  const QString project = makeProject(QStringLiteral("p.prj"));
  const QString text = dataFile(QStringLiteral("d.txt"));
  const QString binary = binfix::WriteMeterFile(work.path(), "M.VLH", FormatBHistory());
  // A meter file rewritten as a data file keeps its extension and goes to the text importer.
  const QString rewritten = dataFile(QStringLiteral("R.vlh"));
  // PROJCS opens the text of a map projection file, a format that shares the .prj extension. Going
  // by the extension alone would take it for a project of this program.
  ASSERT_TRUE(testutil::writeFile(work.filePath("gis.prj"), "PROJCS[\"x\"]"));
  EXPECT_EQ(ClassifyOpenedFile(project), OpenRoad::Project);
  EXPECT_EQ(ClassifyOpenedFile(text), OpenRoad::Text);
  EXPECT_EQ(ClassifyOpenedFile(binary), OpenRoad::Binary);
  EXPECT_EQ(ClassifyOpenedFile(rewritten), OpenRoad::Text);
  EXPECT_EQ(ClassifyOpenedFile(work.filePath("gis.prj")), OpenRoad::ForeignProject);
  EXPECT_EQ(ClassifyOpenedFile(work.filePath("none.txt")), OpenRoad::Missing);
  // A folder exists but is not a file that can be opened, so it counts as missing like the path
  // before it.
  EXPECT_EQ(ClassifyOpenedFile(work.path()), OpenRoad::Missing);
}

TEST_F(DesktopTest, ProjectArgumentOpensIt) {
  const QString project = makeProject(QStringLiteral("budowa.prj"));
  showMain({project});
  ASSERT_TRUE(WaitFor([this] { return main->projectWindow() != nullptr; }));
  EXPECT_EQ(App().projectPath, QDir::toNativeSeparators(project));
  EXPECT_EQ(main->projectWindow()->windowTitle(), QDir::toNativeSeparators(project));
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(DesktopTest, FileArgumentsGoIntoTheLastProject) {
  const QString project = makeProject(QStringLiteral("ostatni.prj"));
  // The configuration must name the project before the window starts, because none is passed as an
  // argument and the files need one to go into.
  WriteConfigFile(start.path(), project);
  const QString text = dataFile(QStringLiteral("d1.txt"));
  const QString binary = binfix::WriteMeterFile(work.path(), "POM01.VLH", FormatBHistory());
  showMain({text, binary, work.filePath("brak.txt")});
  // The three arguments take three roads: text import, binary import on the worker, and a report
  // for the one that does not exist. Only two can therefore be registered.
  ASSERT_TRUE(WaitFor([this] { return App().fileList.size() == 2; }, 10000));
  ASSERT_TRUE(importsDone());
  EXPECT_EQ(App().projectPath, QDir::toNativeSeparators(project));
  EXPECT_EQ(registered(), QStringList({"d1.txt", "POM01.VLH"}));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Błąd|")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("brak.txt"));
  // Both are in the saved project.
  const QByteArray saved = testutil::readFile(project);
  EXPECT_TRUE(saved.contains("d1.txt") && saved.contains("POM01.VLH"));
}

TEST_F(DesktopTest, FileArgumentsWithoutAProjectAskForOne) {
  // The start folder is fresh and has no configuration file, so there is no remembered project to
  // fall back on.
  showMain({dataFile(QStringLiteral("d1.txt"))});
  ASSERT_TRUE(WaitFor([this] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages, QStringList({"Błąd|Najpierw należy otworzyć projekt."}));
  EXPECT_TRUE(App().fileList.empty());
}

TEST_F(DesktopTest, DropsOnTheMainAndTheProjectWindow) {
  const QString first = makeProject(QStringLiteral("pierwszy.prj"));
  const QString second = makeProject(QStringLiteral("drugi.prj"));
  showMain();
  // A project dropped on the empty frame opens.
  const QPoint areaPoint = main->mdiArea()->mapTo(main.get(), main->mdiArea()->rect().center());
  ASSERT_TRUE(DropFiles(main.get(), areaPoint, {first}));
  ASSERT_TRUE(WaitFor([this] { return main->projectWindow() != nullptr; }));
  EXPECT_EQ(App().projectPath, QDir::toNativeSeparators(first));

  // A text and a binary file dropped on the project window's tree are imported.
  const QString text = dataFile(QStringLiteral("d2.txt"));
  const QString binary = binfix::WriteMeterFile(work.path(), "POM02.vlh", FormatBHistory());
  TProjForm *project = main->projectWindow();
  const QPoint treePoint = project->TreeView->viewport()->mapTo(
      main.get(), project->TreeView->viewport()->rect().center());
  // Makes sure that the tree really lies under the point. Were another widget on top, the drop
  // could be taken elsewhere in the window and the test would pass without touching the tree.
  ASSERT_EQ(main->childAt(treePoint), project->TreeView->viewport());
  ASSERT_TRUE(DropFiles(main.get(), treePoint, {text, binary}));
  ASSERT_TRUE(WaitFor([this] { return App().fileList.size() == 2; }, 10000));
  ASSERT_TRUE(importsDone());
  EXPECT_EQ(registered(), QStringList({"d2.txt", "POM02.vlh"}));
  EXPECT_TRUE(QFile::exists(work.filePath("POM02.vlh")));

  // A project dropped on a data window's area replaces the open one, which was saved.
  THistForm *hist = openFirstHistory();
  ASSERT_NE(hist, nullptr);
  const QPoint histPoint = hist->mapTo(main.get(), hist->rect().center());
  ASSERT_TRUE(DropFiles(main.get(), histPoint, {second}));
  // A project window is already open, so waiting for one to exist would succeed at once; the
  // changed path is what shows that the second project took over.
  ASSERT_TRUE(
      WaitFor([this, second] { return App().projectPath == QDir::toNativeSeparators(second); }));
  EXPECT_TRUE(App().fileList.empty());
  EXPECT_TRUE(testutil::readFile(first).contains("d2.txt"));
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

  // Drags from inside the program are not taken as files.
  QMimeData inner;
  // The data carries only the program's own node format and no file addresses, so the main window
  // must leave the enter event unaccepted.
  inner.setData(QString::fromLatin1(kProjectNodeMime), "1");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &inner, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(main.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
}

TEST_F(DesktopTest, MultiSelectionOfBinaryFilesGoesOnPastABadOne) {
  showMain();
  main->OpenProject(work.filePath("pomiary.prj"));
  QTemporaryDir source;
  // With 600 samples the first file should keep the worker busy long enough for the progress
  // window to be seen by the watch timer.
  binfix::WriteMeterFile(source.path(), "A01.VLH", FormatBHistory(600));
  // The extension is one the dialog lists, but the content matches no known format, so the file
  // can be chosen and fails only in the import.
  binfix::WriteMeterFile(source.path(), "B02.KDH", "KD-61 of no known meter");
  binfix::WriteMeterFile(source.path(), "C03.VLH", FormatBHistory(40));
  QProgressDialog *progress = BinaryImportOf(main.get()).JvProgressDialog1;
  QStringList labels;
  QObject::connect(&BinaryImportOf(main.get()).thread(), &QThread::started, [] {});
  QTimer watch;
  // Looks at the progress label about every millisecond and notes it only when it changes, so each
  // text appears once in a row. A very short stage can slip between two looks.
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (progress->isVisible() && !progress->labelText().isEmpty() &&
        (labels.isEmpty() || labels.last() != progress->labelText()))
      labels << progress->labelText();
  });
  watch.start(1);
  WithModals([&] { ClickMenuItem(*main, main->FileMenu, main->O1); },
             [&](QWidget *w) {
               auto *dialog = qobject_cast<QFileDialog *>(w);
               if (!dialog)
                 return;
               // The last filter line shows the files of every meter.
               auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
               ASSERT_NE(types, nullptr);
               types->setFocus();
               // The End key moves the combo box to its last entry, as a user would, so the dialog
               // applies the filter itself and files with both extensions become visible.
               QTest::keyClick(types, Qt::Key_End);
               ChooseFiles(dialog, source.path(), {"A01.VLH", "B02.KDH", "C03.VLH"});
             });
  ASSERT_TRUE(importsDone());
  watch.stop();
  EXPECT_EQ(registered(), QStringList({"A01.VLH", "C03.VLH"}));
  EXPECT_FALSE(progress->isVisible());
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Błąd|Nie zaimportowano 1 z 3")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("B02.KDH: Niedopuszczalny binarny format pliku z danymi!"));
  EXPECT_FALSE(messages[0].contains("A01")) << messages[0].toStdString();
  // The progress named the files it worked on; the bad one never got as far.
  EXPECT_TRUE(labels.contains("Plik 1 z 3: A01.VLH")) << labels.join('|').toStdString();
  EXPECT_FALSE(labels.isEmpty());
  // C03.VLH is number 3 although only two files are imported: the count runs over the selection,
  // bad files included. Its label is allowed but not required, because the 40 samples may pass
  // unseen.
  for (const QString &l : labels)
    EXPECT_TRUE(l == "Plik 1 z 3: A01.VLH" || l == "Plik 3 z 3: C03.VLH") << l.toStdString();

  // The one-file road still drops a request while the worker is busy.
  const QString d = binfix::WriteMeterFile(source.path(), "D04.VLH", FormatBHistory(2000));
  const QString e = binfix::WriteMeterFile(source.path(), "E05.VLH", FormatBHistory());
  // D04.VLH has 2000 samples so that the worker is still on it when the next two requests arrive.
  // Both the single and the list form must be refused, and E05.VLH never reaches the list checked
  // below.
  ASSERT_TRUE(RequestBinaryImport(main.get(), d));
  EXPECT_FALSE(RequestBinaryImport(main.get(), e));
  EXPECT_FALSE(RequestBinaryImports(main.get(), {e, d}));
  ASSERT_TRUE(importsDone());
  EXPECT_EQ(registered(), QStringList({"A01.VLH", "C03.VLH", "D04.VLH"}));
}

TEST_F(DesktopTest, MultiSelectionOfTextFilesReportsTheBadOne) {
  showMain();
  main->OpenProject(work.filePath("pomiary.prj"));
  QTemporaryDir source;
  QFile::copy(testutil::fixture("vel10v2_history_and_totals.txt"), source.filePath("a.txt"));
  ASSERT_TRUE(testutil::writeFile(source.filePath("b.txt"), "garbage\r\n"));
  QFile::copy(testutil::fixture("vel10v2_history_and_totals.txt"), source.filePath("c.txt"));
  WithModals([&] { ClickMenuItem(*main, main->FileMenu, main->FileOpenItem); },
             [&](QWidget *w) {
               if (auto *dialog = qobject_cast<QFileDialog *>(w))
                 ChooseFiles(dialog, source.path(), {"a.txt", "b.txt", "c.txt"});
             });
  // Unlike a bad binary file, a text file that cannot be read stays registered, so all three names
  // are present while the single message counts one failure out of three.
  EXPECT_EQ(registered(), QStringList({"a.txt", "b.txt", "c.txt"}));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains("1 z 3")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains("b.txt"));
  EXPECT_TRUE(testutil::readFile(work.filePath("pomiary.prj")).contains("c.txt"));
}

TEST_F(DesktopTest, RecentProjectsSurviveARestart) {
  const QString a = makeProject(QStringLiteral("a.prj"));
  const QString b = makeProject(QStringLiteral("b.prj"));
  const QString c = makeProject(QStringLiteral("c.prj"));
  QFile::remove(b);
  showMain();
  // Nine more projects push the oldest ones out of the eight.
  for (int i = 0; i < 9; ++i)
    main->OpenProject(work.filePath(QStringLiteral("x%1.prj").arg(i)));
  // After x0 to x8 the eight places hold x8 down to x1. Opening b and then a pushes out x1 and x2,
  // which leaves a, b, x8 to x3 and no place for c.
  main->OpenProject(b);
  main->OpenProject(a);
  main->close();
  main.reset();
  // Opening b created its file again, so it is removed once more while no window is open. The new
  // window then finds a remembered project without a file.
  QFile::remove(b);

  showMain();
  const QStringList recent = RecentProjects();
  ASSERT_EQ(recent.size(), kRecentProjects);
  EXPECT_EQ(recent[0], QDir::toNativeSeparators(a));
  EXPECT_EQ(recent[1], QDir::toNativeSeparators(b));
  EXPECT_FALSE(recent.contains(QDir::toNativeSeparators(c)));
  // The menu lists them; the one whose file is gone cannot be chosen.
  QMenuBar *bar = main->menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {},
                    bar->actionGeometry(main->FileMenu->menuAction()).center());
  ASSERT_TRUE(WaitFor([this] { return main->FileMenu->isVisible(); }));
  QTest::mouseClick(
      main->FileMenu, Qt::LeftButton, {},
      main->FileMenu->actionGeometry(main->RecentProjectsMenu->menuAction()).center());
  ASSERT_TRUE(WaitFor([this] { return main->RecentProjectsMenu->isVisible(); }));
  const QList<QAction *> entries = main->RecentProjectsMenu->actions();
  ASSERT_EQ(entries.size(), kRecentProjects);
  EXPECT_EQ(entries[0]->text(), "&1 " + QDir::toNativeSeparators(a));
  EXPECT_TRUE(entries[0]->isEnabled());
  // The second entry is b, whose file is gone: it keeps its place in the menu but is disabled.
  EXPECT_FALSE(entries[1]->isEnabled());
  QTest::mouseClick(main->RecentProjectsMenu, Qt::LeftButton, {},
                    main->RecentProjectsMenu->actionGeometry(entries[0]).center());
  ASSERT_TRUE(WaitFor([this] { return main->projectWindow() != nullptr; }));
  EXPECT_EQ(App().projectPath, QDir::toNativeSeparators(a));
  EXPECT_FALSE(QFile::exists(b));
}

// Starts each test with a project open, one text data file imported by a drop, and its first
// history in the active window.
class DesktopHistoryTest : public DesktopTest {
protected:
  void SetUp() override {
    DesktopTest::SetUp();
    showMain();
    main->OpenProject(work.filePath("pomiary.prj"));
    ASSERT_TRUE(DropFiles(main.get(), main->mdiArea()->mapTo(main.get(), QPoint(600, 300)),
                          {dataFile(QStringLiteral("d.txt"))}));
    ASSERT_TRUE(WaitFor([] { return App().fileList.size() == 1; }));
    hist = openFirstHistory();
    ASSERT_NE(hist, nullptr);
  }
  // Found through the main window in SetUp and not owned here, so it must not be used once that
  // window is gone.
  THistForm *hist = nullptr;
};

TEST_F(DesktopHistoryTest, PreviewOpensWithThePageAndCloses) {
  // The start value tells a preview whose page count was never read from one that reported zero
  // pages.
  int pages = -1;
  bool previewSeen = false;
  WithModals([&] { ClickMenuItem(*main, main->FileMenu, main->PrintPreviewItem); },
             [&](QWidget *w) {
               auto *preview = qobject_cast<QPrintPreviewDialog *>(w);
               if (!preview)
                 return;
               previewSeen = true;
               EXPECT_EQ(preview->windowTitle(), "Podgląd wydruku");
               if (auto *widget = preview->findChild<QPrintPreviewWidget *>())
                 pages = widget->pageCount();
               // Closing the preview ends its modal loop, which lets the menu click inside
               // WithModals return.
               QTest::keyClick(preview, Qt::Key_Escape);
             });
  EXPECT_TRUE(previewSeen);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(main->activeChild(), hist);
}

TEST_F(DesktopHistoryTest, HistoryCsvReadsBackAsTheItem) {
  // This is a reference to the window's own item, so the three changes below are what the export
  // sees: column 2 over range at sample 1, column 3 without a value at sample 0, and sample 1 cut
  // out.
  HistoryStruct &h = hist->history();
  h.columns[2][1] = kOverRange;
  h.columns[3][0] = kNoValue;
  h.cutAreas.push_back({1, 1});
  const QString path = work.filePath("hist.csv");
  int asked = 0;
  // The export asks first whether to write the whole history and then for the file name. The
  // handler tells the two windows apart by type, and the counter shows that the question came
  // once.
  WithModals([&] { ClickMenuItem(*main, main->FileMenu, main->HistExportItem); },
             [&](QWidget *w) {
               if (auto *box = qobject_cast<QMessageBox *>(w)) {
                 ++asked;
                 ClickButtonWithText(box, "&Cała historia");
               } else if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                 TypeIntoFileDialog(dialog, path);
               }
             });
  EXPECT_EQ(asked, 1);
  const std::vector<QStringList> rows = ReadCsv(testutil::readFile(path));
  ASSERT_EQ(rows.size(), size_t(h.sampleCount) + 1);
  QStringList header = {"Próbka", "Czas"};
  for (int k = 0; k < h.columnCount; ++k)
    header << h.names[size_t(k)];
  header << "Wycięcie";
  // Column 5 has no marker column, so for n columns the header has 2 + n + 1 + (n - 1) fields.
  for (int k = 0; k < h.columnCount; ++k)
    if (k != 5)
      header << h.names[size_t(k)] + " znacznik";
  EXPECT_EQ(rows[0], header);
  EXPECT_EQ(rows[1][1], "2024-05-17T08:30:05");
  EXPECT_EQ(rows[2][1], "2024-05-17T08:31:05");
  for (int i = 0; i < h.sampleCount; ++i) {
    const QStringList &r = rows[size_t(i) + 1];
    EXPECT_EQ(r[0], QString::number(i));
    for (int k = 0; k < h.columnCount; ++k) {
      const double v = h.columns[size_t(k)][size_t(i)];
      // A marked value leaves its number field empty, since the reason stands in the marker
      // column. Column 5 has no marker, so its value is compared as a number whatever it is.
      if (k != 5 && (v == kNoValue || v == kOverRange)) {
        EXPECT_TRUE(r[2 + k].isEmpty());
        continue;
      }
      bool ok = false;
      // The comparison is exact, so the text must carry enough digits to give back the same
      // double.
      EXPECT_EQ(r[2 + k].toDouble(&ok), v) << i << " " << k;
      EXPECT_TRUE(ok);
    }
    EXPECT_EQ(r[2 + h.columnCount], i == 1 ? "1" : "0");
  }
  // With n columns the cut flag stands at 2 + n and the markers start one after it. Column 3 is
  // thus 3 places further on; the gap left by column 5 shifts only later columns.
  EXPECT_EQ(rows[1][2 + h.columnCount + 1 + 3], "brak");
  EXPECT_EQ(rows[2][2 + h.columnCount + 1 + 2], "przekroczenie");
}

TEST_F(DesktopHistoryTest, PicturesOfTheHistoryAndTheDistribution) {
  const QString png = work.filePath("hist.png");
  const QString svg = work.filePath("hist.svg");
  // Runs an export to its end by answering whichever window is on top: the size dialog, the file
  // dialog, or the distribution dialog, which opens the other two from its own button.
  auto exportAs = [&](const std::function<void()> &action, const QString &path, QSize size) {
    WithModals(action, [&](QWidget *w) {
      if (w->objectName() == "PictureSizeDialog") {
        auto *width = w->findChild<QSpinBox *>("PictureWidth");
        auto *height = w->findChild<QSpinBox *>("PictureHeight");
        for (auto [box, value] :
             {std::pair{width, size.width()}, std::pair{height, size.height()}}) {
          box->setFocus();
          // The old number is selected first so that the typed digits replace it instead of being
          // added to it.
          box->selectAll();
          QTest::keyClicks(box, QString::number(value));
        }
        ClickButtonWithText(w, "&OK");
      } else if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
        TypeIntoFileDialog(dialog, path);
      } else if (auto *stat = qobject_cast<TStatDialog *>(w)) {
        // The click opens further modal windows: it is made after this poll returns, so
        // that the next polls can see them.
        QPushButton *button = QFile::exists(path) ? stat->OKBtn : stat->PictureBtn;
        // The poll comes back every 20 ms, so the property keeps a second click from being queued
        // while one is pending or its dialogs are open. Until the picture exists the picture
        // button is chosen, after that OK, which closes the dialog.
        if (!button->property("clickQueued").toBool()) {
          button->setProperty("clickQueued", true);
          QTimer::singleShot(0, button, [button] {
            QTest::mouseClick(button, Qt::LeftButton);
            // The click returns only after the dialogs it opened have closed, so the flag stays
            // set all that time and is cleared for the click on OK.
            button->setProperty("clickQueued", false);
          });
        }
      }
    });
  };
  exportAs([&] { ClickMenuItem(*main, main->FileMenu, main->PictureExportItem); }, png,
           QSize(900, 600));
  QImage image(png);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(900, 600));
  int dark = 0;
  // Every third pixel both ways is enough: 900 by 600 gives 300 by 200, or 60000 samples. Over 200
  // dark ones show that curves and text were drawn and not just a blank page.
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3)
      dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 200);

  exportAs([&] { ClickMenuItem(*main, main->FileMenu, main->PictureExportItem); }, svg,
           QSize(1200, 700));
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QString viewBox;
  QStringList texts;
  int lines = 0;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement)
      continue;
    if (xml.name() == u"svg") {
      viewBox = xml.attributes().value("viewBox").toString();
    } else if (xml.name() == u"text") {
      // Child elements are included because a text element may keep its words in nested ones;
      // without that option such an element would raise a reader error.
      texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    } else if (xml.name() == u"polyline" || xml.name() == u"path" || xml.name() == u"line") {
      ++lines;
    }
  }
  // The loop also ends on malformed XML, since atEnd() is true after an error, so only this check
  // tells a complete file from a broken one.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(viewBox, "0 0 1200 700");
  EXPECT_TRUE(texts.contains(hist->windowTitle())) << texts.join('|').toStdString();
  EXPECT_GT(lines, 5);

  // The distribution dialog saves its own picture from its button.
  const QString statPng = work.filePath("rozklad.png");
  exportAs([&] { QTest::mouseClick(main->buttonOf(main->CumBtn), Qt::LeftButton); }, statPng,
           QSize(800, 500));
  QImage stat(statPng);
  EXPECT_EQ(stat.size(), QSize(800, 500));
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(DesktopHistoryTest, TableCsvBesideTheTextExport) {
  // A table with the file's summary in it, its window open.
  QTest::mouseClick(main->buttonOf(main->AddTabBtn), Qt::LeftButton);
  TProjForm *project = main->projectWindow();
  // The new table's node stands at the front of the tree and the data file's at the back, which is
  // why the two are fetched from opposite ends.
  TreeNode *tableNode = App().tree.topLevel.front()->child(0);
  ASSERT_NE(tableNode, nullptr);
  auto *table = dynamic_cast<TableStruct *>(tableNode->item.get());
  auto *summary =
      dynamic_cast<SummaryStruct *>(App().tree.topLevel.back()->child(1)->child(0)->item.get());
  ASSERT_TRUE(table && summary);
  // The second record is a copy of the same summary except for a level shown as over range, so the
  // export has one normal and one marked row.
  TableRecord over = MakeSummaryRecord(*summary, "drugi", 28800);
  over[ColLpk] = "^^^.^";
  // The comma in the name forces the exporter to quote the field; unquoted it would shift every
  // later field of the row.
  ASSERT_TRUE(AppendTableRecord(*table, MakeSummaryRecord(*summary, "pierwszy, rano", 28800)));
  ASSERT_TRUE(AppendTableRecord(*table, over));
  TTableForm *form = nullptr;
  for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
    if (auto *f = qobject_cast<TTableForm *>(sub->widget()))
      form = f;
  ASSERT_NE(form, nullptr);
  // The records were added straight to the item and not through the window, which has to be told
  // to read them again.
  form->refresh();

  const QString path = work.filePath("tabela.csv");
  project->syncExpansion();
  QApplication::processEvents();
  const QRect r = project->TreeView->visualRect(project->model()->indexOf(tableNode));
  WithModals(
      [&] {
        // The right click opens the table's context menu at its tree row, and its CSV item is then
        // clicked. The file dialog that follows blocks this action and is answered by the second
        // function.
        QTest::mouseClick(project->TreeView->viewport(), Qt::RightButton, {}, r.center());
        ASSERT_TRUE(WaitFor([this] { return main->TabMenu->isVisible(); }));
        QTest::mouseClick(main->TabMenu, Qt::LeftButton, {},
                          main->TabMenu->actionGeometry(main->ExportTabCsvItem).center());
      },
      [&](QWidget *w) {
        if (auto *dialog = qobject_cast<QFileDialog *>(w))
          TypeIntoFileDialog(dialog, path);
      });
  const std::vector<QStringList> rows = ReadCsv(testutil::readFile(path));
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].mid(0, 7), QStringList({"Nazwa", "Data/Czas", "Czas pomiaru", "Lpk",
                                            "Lpk jednostka", "Lpk znacznik", "Leq"}));
  const std::vector<StoredRecord> records = form->records();
  ASSERT_EQ(records.size(), 2u);
  const TableRecord &first = records[0].fields;
  EXPECT_EQ(rows[1][0], "pierwszy, rano");
  EXPECT_EQ(rows[1][1], first[ColDateTime]);
  // One table cell with number and unit becomes separate CSV fields: Lpk fills number, unit and
  // marker at 3 to 5, and Leq starts at 6. The leading number of the cell is what field 3 must
  // equal.
  EXPECT_EQ(rows[1][3].toDouble(), ScanLeadingNumber(first[ColLpk]).value());
  EXPECT_EQ(rows[1][4], "dB(C)");
  EXPECT_EQ(rows[1][6].toDouble(), ScanLeadingNumber(first[ColLeq]).value());
  EXPECT_EQ(rows[1][7], "dB(A)");
  EXPECT_TRUE(rows[2][3].isEmpty());
  EXPECT_EQ(rows[2][5], "przekroczenie");
  // Records and closing rows must have as many fields as the header, or a program reading the file
  // would put values under the wrong column.
  for (const QStringList &row : rows)
    EXPECT_EQ(row.size(), rows[0].size());
  EXPECT_EQ(rows.back()[0], "LEx,w");
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

} // namespace
