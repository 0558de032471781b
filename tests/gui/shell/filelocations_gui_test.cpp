// Where the program keeps its files, and that tables, paths, partly read project files and
// failed writes lose nothing, seen from the main window as a user works with it.

#include "core/files/projfile.h"
#include "core/files/tablestore.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/viewfactory.h"
#include "gui/windows/summform.h"
#include "gui/windows/tabform.h"
#include "support/diskfull.h"
#include "support/testutil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// A data file with one history and one summary, numbered as given.
QByteArray DataFile(const QByteArray &number = "07") {
  QByteArray bytes = testutil::readFile(testutil::fixture("vel10v2_history_and_totals.txt"));
  // The number is spliced into the raw bytes and may be longer than the two digits it replaces, as
  // 1234567890 is.
  bytes.replace("-->Nr:07", "-->Nr:" + number);
  return bytes;
}

// Runs the real main window inside a temporary tree, where a and b serve as start folders and home
// takes the program's own files. A test can call start and quit several times to act out separate
// runs. The state and the collected messages live as long as the fixture, so message counts run on
// across restarts until a test clears them.
class FileLocationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    savedCurrent = QDir::currentPath();
    savedHome = qEnvironmentVariable("VELMONITOR_HOME");
    for (const char *folder : {"a", "b", "home"})
      QDir(root.path()).mkpath(folder);
    home = root.filePath("home");
    // Has to be set before the first start, which works out the start-up folder from the
    // environment.
    qputenv("VELMONITOR_HOME", home.toLocal8Bit());
    InstallViewFactory();
    savedPresenter = MessagePresenterInUse();
    // Messages are collected as caption|text instead of being shown, so no box blocks a test and a
    // prefix such as "Błąd|" can be matched. The lambda captures the fixture, so TearDown must put
    // the saved presenter back.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages << caption + QStringLiteral("|") + text;
    };
  }
  void TearDown() override {
    // The window goes first, while the presenter, the view factory and the folders it may use on
    // closing are still in place.
    quit();
    // Needed although quit closes the database too: quit returns early without a window, and a
    // test may have loaded a project without one.
    CloseNadirDatabase();
    MessagePresenterInUse() = savedPresenter;
    App().viewFactory = nullptr;
    // Moves the process out of the temporary tree before that tree is deleted.
    QDir::setCurrent(savedCurrent);
    qputenv("VELMONITOR_HOME", savedHome.toLocal8Bit());
  }

  // The program started in a folder: the start-up folder comes from the arguments and the
  // environment as at a real start, then the main window reopens the last project.
  void start(const char *folder) {
    // The order matters: the current folder is changed before the start-up folder is resolved, and
    // that is done before the main window is built. A failed assertion here ends this helper but
    // not the test that called it.
    ASSERT_TRUE(QDir::setCurrent(root.filePath(folder)));
    App().startDirectory = ResolveStartDirectory({"vel10mon"});
    main = std::make_unique<TMainForm1>();
    main->resize(1400, 900);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    main->activateWindow();
    // Simulated keys and focus changes depend on an active window, so the helper waits for
    // activation and not just for the window to appear.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    // Several rounds, because handling one queued event can queue another.
    for (int i = 0; i < 3; ++i)
      QApplication::processEvents();
  }
  void quit() {
    // Makes a second call harmless, so TearDown can call this after a test has already quit.
    if (!main)
      return;
    // Closing before destroying lets the window run its close handling. The database is closed
    // last, so the next start opens it afresh and a test may rename its file in between.
    main->close();
    main.reset();
    CloseNadirDatabase();
  }

  // Needs a running main window, and gives null while no project is open.
  TProjForm *project() const { return main->projectWindow(); }
  // Row 0 holds the tables and the data files follow from row 1. A row that does not exist throws
  // instead of reading past the end.
  TreeNode *top(int row) const { return App().tree.topLevel.at(size_t(row)).get(); }
  QTreeView *tree() const { return project()->TreeView; }
  QPoint nodePoint(const TreeNode *node) const {
    const QModelIndex i = project()->model()->indexOf(node);
    // Scrolls first, because an item outside the visible part has no usable rectangle to click in.
    tree()->scrollTo(i);
    return tree()->visualRect(i).center();
  }
  void click(const TreeNode *node) {
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, nodePoint(node));
  }
  void doubleClick(const TreeNode *node) {
    click(node);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, nodePoint(node));
  }
  void clickButton(QAction *action) {
    // Goes through the toolbar button and not the action, so a missing or disabled button fails
    // the test.
    QToolButton *button = main->buttonOf(action);
    ASSERT_TRUE(button && button->isEnabled()) << action->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Runs an action; each modal window it opens goes to handle, which must close it.
  void whileModal(const std::function<void()> &action,
                  const std::function<void(QWidget *)> &handle) {
    // A modal window keeps action() from returning, so the handler has to run from a timer inside
    // that window's own event loop.
    QTimer timer;
    timer.setInterval(10);
    int polls = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget *w = QApplication::activeModalWidget();
      // The handler gets at most 499 polls per call, counted over all windows together. After that
      // the window is closed from here, so a handler that never closes it cannot hang the test.
      if (w && ++polls < 500)
        handle(w);
      else if (w)
        w->close();
    });
    timer.start();
    action();
    timer.stop();
  }
  TTableForm *tableWindow() const {
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
      if (auto *form = qobject_cast<TTableForm *>(sub->widget()))
        return form;
    return nullptr;
  }
  TableStruct *table(int index) const {
    // Gives null if the node's item is not a table, though a child index out of range is not
    // caught here.
    return dynamic_cast<TableStruct *>(top(0)->child(index)->item.get());
  }
  // The summaries hang under the second child of a data file's node, and the first of them is
  // taken. The argument is the top-level row, so the first data file is 1.
  TreeNode *summaryOf(int file) const { return top(file)->child(1)->child(0); }

  // A project in folder a, named there relative to it, with one data file and one table
  // holding the file's summary.
  void makeProjectInA() {
    start("a");
    ASSERT_TRUE(testutil::writeFile(root.filePath("a/pomiar.txt"), DataFile()));
    // The bare name is resolved against the current folder, which start has just set to a, and
    // gives a/budowa.prj.
    main->OpenProject(QStringLiteral("budowa"));
    main->OpenDataFile(root.filePath("a/pomiar.txt"));
    main->mdiArea()->setActiveSubWindow(project()->subWindow());
    clickButton(main->AddTabBtn);
    ASSERT_NE(tableWindow(), nullptr);
    // DropNode returns the number of records added, so 1 means the summary went into the table.
    ASSERT_EQ(tableWindow()->DropNode(summaryOf(1)), 1);
    // Both names are kept for later runs: tableName identifies the table in the database and the
    // project file, tableText is what the tree shows.
    tableName = table(0)->fileName();
    tableText = top(0)->child(0)->text;
  }

  // Declared first and therefore destroyed last, so the window and the state go while their folder
  // still exists.
  QTemporaryDir root;
  QString home, savedCurrent, savedHome;
  ScopedAppState state;
  std::unique_ptr<TMainForm1> main;
  QStringList messages;
  MessagePresenter savedPresenter;
  QString tableName, tableText;
};

TEST_F(FileLocationsTest, TablesAndFilesAreThereWhenTheProgramStartsInAnotherFolder) {
  makeProjectInA();
  quit();
  // Nothing of the program's own lands where it was started.
  EXPECT_FALSE(QFile::exists(root.filePath("a/VEL10MON.CFG")));
  EXPECT_FALSE(QFile::exists(root.filePath("a/Nadir.sqlite")));
  EXPECT_TRUE(QFile::exists(home + "/Nadir.sqlite"));
  // An exact comparison: the configuration file holds the full path of the last project and
  // nothing else.
  EXPECT_EQ(testutil::readFile(home + "/VEL10MON.CFG"),
            QFile::encodeName(root.filePath("a/budowa.prj")));
  // The closing zero byte makes sure the stored path ends there and is not the start of a longer
  // one.
  EXPECT_TRUE(testutil::readFile(root.filePath("a/budowa.prj"))
                  .contains(QFile::encodeName(root.filePath("a/pomiar.txt")) + '\0'));

  start("b");
  ASSERT_NE(project(), nullptr);
  EXPECT_EQ(App().projectPath, root.filePath("a/budowa.prj"));
  ASSERT_EQ(App().tree.topLevel.size(), 2u);
  EXPECT_EQ(top(1)->text, root.filePath("a/pomiar.txt"));
  ASSERT_EQ(top(0)->childCount(), 1);
  EXPECT_EQ(top(0)->child(0)->text, tableText);
  ASSERT_TRUE(table(0)->hasTable());
  // The record added in the first run is read back from the database in home, although this run
  // began in b.
  EXPECT_EQ(LoadTableRecords(*table(0)).size(), 1u);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_FALSE(QFile::exists(root.filePath("b/Nadir.sqlite")));
  quit();
  // Saved again from folder b, the project still names every file and table.
  const QByteArray saved = testutil::readFile(root.filePath("a/budowa.prj"));
  EXPECT_TRUE(saved.contains(tableName.toLatin1() + '\0'));
  EXPECT_TRUE(saved.contains(QFile::encodeName(root.filePath("a/pomiar.txt")) + '\0'));
}

TEST_F(FileLocationsTest, ATableTheDatabaseLacksStaysInTheProjectAndComesBack) {
  makeProjectInA();
  quit();
  // Possible because quit has closed the database. The project now names a table that the next run
  // cannot find.
  ASSERT_TRUE(QFile::rename(home + "/Nadir.sqlite", home + "/aside.sqlite"));

  start("b");
  ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Błąd|")));
  EXPECT_TRUE(messages[0].contains(tableText));
  ASSERT_EQ(top(0)->childCount(), 1);
  EXPECT_FALSE(table(0)->hasTable());
  const QModelIndex index = project()->model()->indexOf(top(0)->child(0));
  // The note about the missing table belongs to the displayed text alone. The edit text stays
  // bare, so renaming the node does not start from a name with the note in it.
  EXPECT_EQ(index.data(Qt::DisplayRole).toString(),
            tableText + QStringLiteral(" (brak tabeli w bazie danych)"));
  EXPECT_EQ(index.data(Qt::EditRole).toString(), tableText);
  // Opening it explains instead of showing an empty table.
  doubleClick(top(0)->child(0));
  EXPECT_EQ(tableWindow(), nullptr);
  EXPECT_EQ(messages.size(), 2);
  quit();
  EXPECT_TRUE(testutil::readFile(root.filePath("a/budowa.prj")).contains(tableName.toLatin1()));

  // The database is back: so are the table and its record.
  QFile::remove(home + "/Nadir.sqlite");
  // QFile::rename does not overwrite, so a database left by the run in b has to be out of the way
  // first.
  ASSERT_TRUE(QFile::rename(home + "/aside.sqlite", home + "/Nadir.sqlite"));
  messages.clear();
  start("a");
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  ASSERT_TRUE(table(0)->hasTable());
  EXPECT_EQ(LoadTableRecords(*table(0)).size(), 1u);
}

TEST_F(FileLocationsTest, DeletingATableAsksFirstAndNieKeepsIt) {
  makeProjectInA();
  struct Case {
    const char *road; // "key" or "menu"
    const char *answer;
    bool deleted;
  };
  // The deleting case must stay last, since each pass expects to find the table still there.
  const Case cases[] = {{"key", "noButton", false},
                        {"key", "Return", false}, // Nie is the default
                        {"menu", "noButton", false},
                        {"menu", "yesButton", true}};
  for (const Case &c : cases) {
    ASSERT_EQ(top(0)->childCount(), 1);
    TreeNode *node = top(0)->child(0);
    click(node);
    QString question, caption;
    QStringList buttons;
    // The box is read and answered while it is open, and its texts are copied out for the checks
    // that follow. An assertion failing in the handler leaves just that call, and the poll limit
    // then closes the box.
    whileModal(
        [&] {
          if (QString::fromLatin1(c.road) == u"key")
            QTest::keyClick(tree(), Qt::Key_Delete);
          else
            main->DelTabItem->trigger();
        },
        [&](QWidget *w) {
          auto *box = qobject_cast<QMessageBox *>(w);
          ASSERT_NE(box, nullptr);
          question = box->text();
          caption = box->windowTitle();
          for (QAbstractButton *b : box->buttons())
            buttons << b->text();
          // Return is sent to the box itself and not to a button, so the default button has to
          // take it.
          if (QString::fromLatin1(c.answer) == u"Return")
            QTest::keyClick(box, Qt::Key_Return);
          else
            QTest::mouseClick(box->findChild<QPushButton *>(QString::fromLatin1(c.answer)),
                              Qt::LeftButton);
        });
    EXPECT_EQ(question,
              QStringLiteral("Usunąć zestawienie %1 wraz ze wszystkimi rekordami?").arg(tableText))
        << c.road << " " << c.answer;
    EXPECT_EQ(buttons, (QStringList{"&Tak", "&Nie"}));
    EXPECT_EQ(top(0)->childCount(), c.deleted ? 0 : 1) << c.road << " " << c.answer;
    // Built from the name alone, so the answer does not rest on the tree node. Removing the node
    // while leaving its table behind would fail here.
    EXPECT_EQ(TableStruct(tableName, false).hasTable(), !c.deleted);
    if (!c.deleted)
      EXPECT_EQ(LoadTableRecords(*table(0)).size(), 1u);
  }
}

TEST_F(FileLocationsTest, ACutShortProjectFileKeepsItsBakAndSaysSoOnce) {
  makeProjectInA();
  quit();
  const QString path = root.filePath("a/budowa.prj");
  QByteArray bytes = testutil::readFile(path);
  // Cut inside the node records: the history's record and everything after it are lost
  // to the loader.
  bytes.chop(20);
  ASSERT_TRUE(testutil::writeFile(path, bytes));

  start("b");
  ASSERT_NE(project(), nullptr);
  // Loading the cut file says nothing yet; the message is expected with the first save, which is
  // when the old contents would be overwritten.
  EXPECT_TRUE(messages.isEmpty());
  // The first save: an import.
  ASSERT_TRUE(testutil::writeFile(root.filePath("a/drugi.txt"), DataFile("08")));
  main->OpenDataFile(root.filePath("a/drugi.txt"));
  // The copy must equal the cut file byte for byte, so the part the loader could not read is still
  // available.
  EXPECT_EQ(testutil::readFile(path + ".bak"), bytes);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(path + ".bak"));
  // A further save, and the one on quitting, must neither repeat the message, replace the copy
  // with the newer contents nor start a second copy.
  main->SaveProject();
  quit();
  EXPECT_EQ(messages.size(), 1) << "said once";
  EXPECT_EQ(testutil::readFile(path + ".bak"), bytes);
  EXPECT_FALSE(QFile::exists(path + ".bak.2"));

  // What is saved now is whole; a complete file makes no copy.
  ScopedAppState fresh;
  // The loader is called here without a main window, so the test supplies the start folder and the
  // tables node itself.
  App().startDirectory = home;
  App().tree.AddTopNode(QStringLiteral("Zestawienia"));
  const ProjectLoadReport report = LoadProjectFileEx(path, {});
  EXPECT_EQ(report.result, ProjectLoaded);
  EXPECT_TRUE(report.complete);
  // The file named before the cut survived it, and the import added the second.
  EXPECT_EQ(App().fileList.size(), 2);
  CloseNadirDatabase();
}

TEST_F(FileLocationsTest, AFailedRemarkWriteReachesTheFileOnceItCanBeWritten) {
  makeProjectInA();
  const QString data = root.filePath("a/pomiar.txt");
  auto remark = [&](const QString &text) {
    doubleClick(summaryOf(1));
    auto *form = qobject_cast<TSummForm *>(main->activeChild());
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->RichEdit->viewport(), Qt::LeftButton);
    // Puts the caret at the end, so that a later text is appended: "prasa" and then " i
    // szlifierka" give "prasa i szlifierka".
    QTest::keyClick(form->RichEdit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(form->RichEdit, text);
  };
  // Clicking the tables node takes the focus out of the remark window, which is what sets off the
  // write.
  auto leave = [&] { click(top(0)); };
  const QByteArray before = testutil::readFile(data);

  remark(QStringLiteral("prasa"));
  {
    // The simulated full disk lasts until the closing brace, so the write on leaving fails and
    // later ones succeed.
    testutil::DiskFull full(16);
    leave();
  }
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Błąd|Nie można zapisać uwag")));
  EXPECT_EQ(testutil::readFile(data), before) << "the old file stays whole";
  // Back in the window and out again, with nothing new typed: the write is retried.
  doubleClick(summaryOf(1));
  QTest::mouseClick(qobject_cast<TSummForm *>(main->activeChild())->RichEdit->viewport(),
                    Qt::LeftButton);
  leave();
  EXPECT_TRUE(testutil::readFile(data).contains("prasa"));
  // Still the one message from the failure: a retry that succeeds is silent.
  EXPECT_EQ(messages.size(), 1);

  // A failed write is also retried when the project closes, after its window has gone.
  remark(QStringLiteral(" i szlifierka"));
  {
    testutil::DiskFull full(16);
    leave();
  }
  EXPECT_EQ(messages.size(), 2);
  EXPECT_FALSE(testutil::readFile(data).contains("szlifierka"));
  // Nothing goes back to the remark window this time, so the text can reach the file only through
  // closing the project.
  main->ProjectCloseItem->trigger();
  EXPECT_TRUE(testutil::readFile(data).contains("prasa i szlifierka"));
  EXPECT_EQ(messages.size(), 2) << messages.join('\n').toStdString();
}

TEST_F(FileLocationsTest, LongNamesAreCutToTheirFieldsAndTheCommandLineAgrees) {
  makeProjectInA();
  // A summary renamed to 40 characters, as a user types it in the tree.
  const QString longName = QStringLiteral("Stanowisko spawalnicze nr 12, hala poln.");
  ASSERT_EQ(longName.size(), 40);
  ASSERT_TRUE(testutil::writeFile(root.filePath("a/drugi.txt"), DataFile("1234567890")));
  main->OpenDataFile(root.filePath("a/drugi.txt"));
  ASSERT_EQ(App().tree.topLevel.size(), 3u);
  click(summaryOf(1));
  QTest::keyClick(tree(), Qt::Key_F2);
  // The view creates this line edit when editing begins, so it can be looked up only after F2.
  auto *editor = tree()->findChild<QLineEdit *>();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, longName);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents(); // the view commits the edit from its event queue
  ASSERT_EQ(summaryOf(1)->text, longName);

  TTableForm *form = tableWindow();
  ASSERT_NE(form, nullptr);
  // The record of the first drop came from the default name; this one is new.
  EXPECT_EQ(form->DropNode(summaryOf(1)), 1);
  // The stored name has 32 characters and the node's has 40, so comparing the full name would miss
  // the record and add it twice.
  EXPECT_EQ(form->DropNode(summaryOf(1)), 0) << "the cut name is found again";
  // Numbered 1234567890, the second file's summary has a 36-character default name.
  EXPECT_EQ(form->DropNode(summaryOf(2)), 1);
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  const std::vector<StoredRecord> records = LoadTableRecords(*table(0));
  ASSERT_EQ(records.size(), 3u);
  // The 40 characters are cut to "Stanowisko spawalnicze nr 12, ha".
  EXPECT_EQ(records[1].fields[ColName], longName.left(32));
  // The text before the number takes 26 characters, which leaves room for six of its ten digits.
  EXPECT_EQ(records[2].fields[ColName], QStringLiteral("2024-05-17 Numer pomiaru: 123456"));

  // The command-line table of that file holds the same record.
  QProcess cli;
  cli.start(QStringLiteral(VEL_CLI_PATH), {"week", root.filePath("a/drugi.txt")});
  ASSERT_TRUE(cli.waitForFinished(30000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  const QList<QByteArray> lines = cli.readAllStandardOutput().split('\n');
  ASSERT_GE(lines.size(), 2);
  QByteArray expected;
  // Each cell is followed by a tab, the last one included, so the expected line ends in a tab.
  for (const QString &cell : records[2].fields)
    expected += cell.toLatin1() + '\t';
  EXPECT_EQ(lines[1], expected);
}

TEST_F(FileLocationsTest, ARecordTheDatabaseCannotTakeIsReportedNotLost) {
  makeProjectInA();
  // Both faults run against the same table window. The deleted database comes second, because
  // nothing restores it afterwards.
  for (const char *fault : {"disk full", "database deleted"}) {
    messages.clear();
    ASSERT_TRUE(testutil::writeFile(root.filePath("a/x.txt"), DataFile("09")));
    main->OpenDataFile(root.filePath("a/x.txt"));
    TTableForm *form = tableWindow();
    ASSERT_NE(form, nullptr);
    const size_t before = form->records().size();
    // Starts at a value that cannot pass for a result of 0, so the check below needs a real answer
    // from DropNode.
    int added = -1;
    if (QString::fromLatin1(fault) == u"disk full") {
      testutil::DiskFull full(16);
      added = form->DropNode(summaryOf(2));
    } else {
      ASSERT_TRUE(QFile::remove(home + "/Nadir.sqlite"));
      added = form->DropNode(summaryOf(2));
    }
    EXPECT_EQ(added, 0) << fault;
    ASSERT_EQ(messages.size(), 1) << fault;
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Błąd|Nie można zapisać w zestawieniu")));
    EXPECT_TRUE(messages[0].contains(summaryOf(2)->text));
    // A record that was not stored must not show up in the window either.
    EXPECT_EQ(form->records().size(), before) << "the grid shows what the table holds";
    // The file is taken out again for the next case.
    main->mdiArea()->setActiveSubWindow(project()->subWindow());
    // Row 2 is the file just opened. Removing it lets the next file land in the same row, where
    // summaryOf(2) looks for it.
    click(top(2));
    QTest::keyClick(tree(), Qt::Key_Delete);
  }
  // A table that cannot be made is said so, not left out in silence.
  messages.clear();
  {
    testutil::DiskFull full(16);
    clickButton(main->AddTabBtn);
  }
  // Still the one table from the beginning, so the failed attempt leaves no node behind.
  EXPECT_EQ(top(0)->childCount(), 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Błąd|Nie można utworzyć zestawienia")));
}

TEST_F(FileLocationsTest, FileDialogsOpenInTheProjectFolder) {
  start("b");
  // Without a project and before any choice: the home folder.
  QString seen;
  whileModal([&] { main->ProjectOpenItem->trigger(); },
             [&](QWidget *w) {
               // Other modal windows are passed over here and left to the poll limit. Rejecting
               // the dialog chooses nothing, so the next command starts from the same state.
               if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                 seen = dialog->directory().absolutePath();
                 dialog->reject();
               }
             });
  EXPECT_EQ(seen, QDir::homePath());
  main->OpenProject(root.filePath("a/budowa.prj"));
  for (QAction *command : {main->FileOpenItem, main->O1, main->ProjectOpenItem}) {
    // Cleared for each command, so one that opens no file dialog fails instead of passing on the
    // folder seen before.
    seen.clear();
    whileModal([&] { command->trigger(); },
               [&](QWidget *w) {
                 if (auto *dialog = qobject_cast<QFileDialog *>(w)) {
                   seen = dialog->directory().absolutePath();
                   dialog->reject();
                 }
               });
    EXPECT_EQ(seen, root.filePath("a")) << command->objectName().toStdString();
  }
}

} // namespace
