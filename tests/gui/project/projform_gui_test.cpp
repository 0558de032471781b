/*
 * Tests the project window inside a real main window: importing a data file, viewing, renaming and
 * removing nodes, tables, popup menus, window placement, and what survives closing and reopening.
 * The tests act through the main window's commands or the project window's handlers, then compare
 * the shared application state, the tree and the list of subwindows. Histories and summaries open
 * as small stand-alone windows made by the fixture's factory, tables as real table windows. Nodes
 * are destroyed when a project closes, so helpers look them up anew by position. The last test
 * checks the placement arithmetic without any window.
 */
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/vel10mon.h"
#include "gui/shell/viewfactory.h"
#include "gui/windows/summform.h"
#include "gui/windows/tabform.h"
#include "support/testutil.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace flowtest {

// Data windows of the two item kinds, with the class names the commands look for.
class THistForm : public TMyForm {
  Q_OBJECT
public:
  THistForm(AnyStruct *item, const QString &caption) : item_(item) { setWindowTitle(caption); }
  AnyStruct *GetItem() const override { return item_; }

private:
  // Not owned: the window never deletes the item, so the item has to outlive it.
  AnyStruct *item_;
};

class TSummForm : public TMyForm {
  Q_OBJECT
public:
  TSummForm(AnyStruct *item, const QString &caption) : item_(item) { setWindowTitle(caption); }
  AnyStruct *GetItem() const override { return item_; }
  // Static, so that the count can still be read after the windows have been destroyed. It carries
  // over between tests; a test that uses it sets it to zero first.
  static int closes;

protected:
  void closeEvent(QCloseEvent *event) override {
    // Counted before the base class handles the event, so a close that the base class refuses
    // would count as well.
    ++closes;
    TMyForm::closeEvent(event);
  }

private:
  AnyStruct *item_;
};
int TSummForm::closes = 0;

} // namespace flowtest

namespace {

QByteArray dataFileText() {
  QByteArray t;
  for (const char *l : {"\"VEL-10v2\"", "\"24.05.17\"", "\"10-140dB \"",
                        "\"RMS:A\",\"Peak:C\",\"Fast\"", "\"08:30:05\",\"GODZ. STARTU\"",
                        "\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 60s\"",
                        "\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\"",
                        "\"099.8\",\"080.1\",\"088.2\",\"072.0\",\"079.3\",\"000.0\"", "-->Nr:07",
                        "24.05.17 08:30 10-140dB A", "00h02m00s", "08h00m00s", "LCpk  101.200000",
                        "LAeq  79.332655", "LAFmx 88.200000", "LAFmn 71.300000", "LAE   100.124468",
                        "LEX,T 79.332655"})
    t += QByteArray(l) + "\r\n";
  return t;
}

class ProjectWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    // Picks the window by the dynamic type of the item. An item of another kind yields a null
    // pointer, so no window is made for it. A test that needs the real summary window installs the
    // real factory itself.
    App().viewFactory = [](AnyStruct &item, const QString &caption) -> QObject * {
      if (auto *table = dynamic_cast<TableStruct *>(&item))
        return ShowDataWindow(new TTableForm(nullptr, table, caption));
      if (dynamic_cast<HistoryStruct *>(&item))
        return ShowDataWindow(new flowtest::THistForm(&item, caption));
      if (dynamic_cast<SummaryStruct *>(&item))
        return ShowDataWindow(new flowtest::TSummForm(&item, caption));
      return nullptr;
    };
    main = std::make_unique<TMainForm1>();
    main->resize(1400, 900);
    main->show();
    QApplication::processEvents();
    dataPath = dir.filePath(QStringLiteral("pomiar.txt"));
    ASSERT_TRUE(testutil::writeFile(dataPath, dataFileText()));
    projectPath = dir.filePath(QStringLiteral("budowa.prj"));
  }
  void TearDown() override {
    // The project closes while the main window still exists, and the database after both, before
    // the temporary directory is deleted together with the fixture.
    main->CloseProject();
    main.reset();
    CloseNadirDatabase();
  }

  TProjForm *project() const { return main->projectWindow(); }
  // Row 0 is the "Zestawienia" node and data files start at row 1. A missing row throws, because
  // at() checks the range.
  TreeNode *top(int row) const { return App().tree.topLevel.at(size_t(row)).get(); }
  // The first history of the first data file. It is looked up on each call, so it stays usable
  // after reopen(), when pointers taken earlier do not.
  TreeNode *history() const { return top(1)->child(0)->child(0); }
  TreeNode *summary() const { return top(1)->child(1)->child(0); }
  void select(const TreeNode *node) { project()->selectNode(node); }
  // In creation order, index 0 is the project window and index 1 the first data window opened
  // after it, whichever is active.
  QList<QMdiSubWindow *> windows() const {
    return main->mdiArea()->subWindowList(QMdiArea::CreationOrder);
  }
  // Closing writes the project, so renames and placements made just before come back without a
  // separate SaveProject().
  void reopen() {
    main->CloseProject();
    main->OpenProject(projectPath);
  }

  QTemporaryDir dir;
  ScopedAppState state;
  std::unique_ptr<TMainForm1> main;
  QString dataPath;
  QString projectPath;
};

TEST_F(ProjectWindowTest, NewProjectImportShowsTheTree) {
  main->OpenProject(projectPath);
  ASSERT_NE(project(), nullptr);
  EXPECT_EQ(project()->windowTitle(), projectPath);
  QMdiSubWindow *sub = project()->subWindow();
  EXPECT_EQ(sub->geometry().topLeft(), QPoint(0, 0));
  // A quarter of the area but at least 200: an area 1400 wide gives 350, one 600 wide gives 200.
  EXPECT_EQ(sub->width(), std::max(main->mdiArea()->width() / 4, 200));
  main->OpenDataFile(dataPath);
  ASSERT_EQ(App().tree.topLevel.size(), 2u);
  EXPECT_EQ(top(0)->text, QStringLiteral("Zestawienia"));
  EXPECT_EQ(top(1)->text, dataPath);
  EXPECT_EQ(top(1)->child(0)->text, QStringLiteral("Historie"));
  EXPECT_EQ(top(1)->child(1)->text, QStringLiteral("Całkowite"));
  // Lets anything the import left in the event queue finish before the view is examined.
  QApplication::processEvents();
  // The file node is open so that its groups show.
  EXPECT_TRUE(project()->TreeView->isExpanded(project()->model()->indexOf(top(1))));
  // The icon tells the kind of node: 0 for the tables' root, 2 for a data file, 6 for a history, 4
  // for a summary.
  EXPECT_EQ(NodeImageIndex(top(0)), 0);
  EXPECT_EQ(NodeImageIndex(top(1)), 2);
  EXPECT_EQ(NodeImageIndex(history()), 6);
  EXPECT_EQ(NodeImageIndex(summary()), 4);
  // The import saved the project.
  const QByteArray saved = testutil::readFile(projectPath);
  // The length is given because the signature includes its terminating zero: 22 characters and one
  // more byte. Without it the zero would not be compared.
  EXPECT_TRUE(saved.startsWith(QByteArray("Vel-10 Monitor Project\0", 23)));
  EXPECT_TRUE(saved.contains(QFile::encodeName(dataPath)));
}

TEST_F(ProjectWindowTest, ExtensionRuleAndForeignFileLeftAlone) {
  main->OpenProject(dir.filePath(QStringLiteral("bez_kropki")));
  // The temporary folder may itself hold a dot; the rule looks at the whole path.
  const QString raw = dir.filePath(QStringLiteral("bez_kropki"));
  // With the folder /tmp/x the name gets ".prj"; with /tmp/a.b it stays as it is, although the
  // file name itself has no dot.
  const QString expected = raw.contains(u'.') ? raw : raw + QStringLiteral(".prj");
  EXPECT_EQ(App().projectPath, expected);
  EXPECT_EQ(project()->windowTitle(), expected);
  main->CloseProject();

  const QString foreign = dir.filePath(QStringLiteral("obcy.prj"));
  // 19 characters of text and three control bytes. The explicit length keeps the embedded zero
  // from ending the array early.
  const QByteArray bytes("To nie jest projekt\0\1\2", 22);
  ASSERT_TRUE(testutil::writeFile(foreign, bytes));
  main->OpenProject(foreign);
  ASSERT_NE(project(), nullptr);
  EXPECT_FALSE(project()->loaded());
  EXPECT_EQ(App().tree.topLevel.size(), 1u);
  // Importing and closing both save a project that was loaded. Here neither may write, or the
  // foreign file would be lost.
  main->OpenDataFile(dataPath);
  main->CloseProject();
  EXPECT_EQ(testutil::readFile(foreign), bytes);
}

TEST_F(ProjectWindowTest, ViewOpensOnceAndPlacesTheHistory) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  select(history());
  main->ViewItemClick();
  ASSERT_EQ(windows().size(), 2);
  QMdiSubWindow *hist = windows().at(1);
  EXPECT_EQ(hist->widget()->windowTitle(), history()->item->GetTitle(false));
  const int projWidth = project()->subWindow()->width();
  // For an area of 1400 by 800 and a project window 350 wide this is x 355, width 1035 and height
  // 790: a gap of 5 on the left and 10 at the right and bottom.
  EXPECT_EQ(hist->geometry(), QRect(projWidth + 5, 0, main->mdiArea()->width() - projWidth - 15,
                                    main->mdiArea()->height() - 10));
  select(summary());
  main->ViewItemClick();
  ASSERT_EQ(windows().size(), 3);
  select(history());
  main->ViewItemClick();
  // Viewing an item that already has a window brings that window forward instead of making a
  // second one.
  EXPECT_EQ(windows().size(), 3);
  EXPECT_EQ(main->mdiArea()->currentSubWindow(), hist);
  // A node without an item opens nothing.
  select(top(1));
  main->ViewItemClick();
  EXPECT_EQ(windows().size(), 3);
}

TEST_F(ProjectWindowTest, RenameSurvivesAndReopensWithTheCaption) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  // In-place editing stores through the model.
  ASSERT_TRUE(project()->model()->setData(project()->model()->indexOf(top(1)),
                                          QStringLiteral("Hala"), Qt::EditRole));
  // A file node's name is kept in its registry entry, which is what the project file stores.
  EXPECT_EQ(App().fileList.entries[0]->displayName, QStringLiteral("Hala"));
  select(history());
  main->ViewItemClick();
  // Renaming an item also changes the caption of its open window.
  ASSERT_TRUE(project()->TreeViewEdited(history(), QStringLiteral("Rano")));
  EXPECT_EQ(windows().at(1)->widget()->windowTitle(), QStringLiteral("Rano"));
  // An empty name is refused, and so are names for the "Zestawienia" node and the group nodes.
  EXPECT_FALSE(project()->TreeViewEdited(history(), QString()));
  EXPECT_FALSE(project()->TreeViewEdited(top(0), QStringLiteral("x")));
  EXPECT_FALSE(project()->TreeViewEdited(top(1)->child(0), QStringLiteral("x")));
  // A placement unlike the default one, so that finding it again proves it came from the project
  // file.
  windows().at(1)->setGeometry(50, 60, 500, 400);
  reopen();
  ASSERT_EQ(App().tree.topLevel.size(), 2u);
  EXPECT_EQ(top(1)->text, QStringLiteral("Hala"));
  EXPECT_EQ(history()->text, QStringLiteral("Rano"));
  ASSERT_EQ(windows().size(), 2);
  EXPECT_EQ(windows().at(1)->widget()->windowTitle(), QStringLiteral("Rano"));
  EXPECT_EQ(windows().at(1)->geometry(), QRect(50, 60, 500, 400));
}

TEST_F(ProjectWindowTest, MaximisedProjectWindowMaximisesTheRestored) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  select(history());
  main->ViewItemClick();
  select(summary());
  main->ViewItemClick();
  // Only the project window is maximised when the project is saved; the data windows have to take
  // the state over on reopening.
  project()->subWindow()->showMaximized();
  main->SaveProject();
  reopen();
  ASSERT_EQ(windows().size(), 3);
  // The area keeps only its active window maximised; the last restored one is active.
  EXPECT_EQ(main->mdiArea()->currentSubWindow(), windows().at(2));
  EXPECT_TRUE(windows().at(2)->isMaximized());
  main->mdiArea()->setActiveSubWindow(windows().at(1));
  EXPECT_TRUE(windows().at(1)->isMaximized());
}

TEST_F(ProjectWindowTest, DefaultNameAndRemove) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  project()->TreeViewEdited(top(1), QStringLiteral("Hala"));
  project()->TreeViewEdited(history(), QStringLiteral("Rano"));
  select(history());
  main->ViewItemClick();
  main->DefaultItemClick();
  // GetTitle(true) is the text in the tree and GetTitle(false) the caption of the window;
  // restoring the default sets both.
  EXPECT_EQ(history()->text, history()->item->GetTitle(true));
  EXPECT_EQ(windows().at(1)->widget()->windowTitle(), history()->item->GetTitle(false));
  select(top(1));
  main->DefaultItemClick();
  EXPECT_EQ(top(1)->text, dataPath);
  // Null and not merely empty: with no name of its own the node shows the path.
  EXPECT_TRUE(App().fileList.entries[0]->displayName.isNull());
  // "Zestawienia" and group nodes have no name to restore.
  select(top(0));
  main->DefaultItemClick();
  EXPECT_EQ(top(0)->text, QStringLiteral("Zestawienia"));
  EXPECT_TRUE(App().fileList.entries[0]->displayName.isNull());

  // Delete on a group node does nothing; on the file node it removes the file.
  select(top(1)->child(0));
  // The key counts as handled even though nothing is removed.
  EXPECT_TRUE(project()->TreeViewKeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_EQ(App().tree.topLevel.size(), 2u);
  select(top(0));
  EXPECT_TRUE(project()->TreeViewKeyDown(Qt::Key_Space, Qt::NoModifier));
  select(top(1));
  EXPECT_TRUE(project()->TreeViewKeyDown(Qt::Key_Delete, Qt::NoModifier));
  EXPECT_EQ(App().tree.topLevel.size(), 1u);
  EXPECT_TRUE(App().fileList.empty());
  // The open history window went with its file, which leaves the project window.
  EXPECT_EQ(windows().size(), 1);
  // Removing takes the file out of the project but leaves it on disk.
  EXPECT_TRUE(QFile::exists(dataPath));
}

TEST_F(ProjectWindowTest, PopupEnablingFollowsTheNode) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  struct Case {
    TreeNode *node;
    QMenu *menu;
    // One flag, change, covers both ChangeItem and DefaultItem, which are enabled together.
    bool view, change, remove, delTab;
  };
  const std::vector<Case> cases = {
      {top(0), main->TabMenu, false, true, true, false},
      {top(1), main->TreeViewMenu, false, true, true, false},
      {top(1)->child(0), main->TreeViewMenu, false, false, false, true},
      {history(), main->TreeViewMenu, true, true, false, true},
  };
  for (const Case &c : cases) {
    // Has to come first in each pass: it sets the shared actions for this node, and the checks
    // below read them.
    EXPECT_EQ(project()->PreparePopup(c.node), c.menu) << c.node->text.toStdString();
    EXPECT_EQ(main->ViewItem->isEnabled(), c.view);
    EXPECT_EQ(main->ChangeItem->isEnabled(), c.change);
    EXPECT_EQ(main->DefaultItem->isEnabled(), c.change);
    EXPECT_EQ(main->RemoveItem->isEnabled(), c.remove);
    EXPECT_EQ(main->DelTabItem->isEnabled(), c.delTab);
    // Off for these four nodes; a table's own node turns it on, as the test of tables checks.
    EXPECT_FALSE(main->ExportTabItem->isEnabled());
  }
  EXPECT_FALSE(TProjForm::TreeViewEditing(top(0)));
  EXPECT_FALSE(TProjForm::TreeViewEditing(top(1)->child(1)));
  EXPECT_TRUE(TProjForm::TreeViewEditing(top(1)));
  EXPECT_TRUE(TProjForm::TreeViewEditing(summary()));
}

TEST_F(ProjectWindowTest, AddAndDeleteTables) {
  main->OpenProject(projectPath);
  main->AddTabItemClick();
  main->AddTabItemClick();
  ASSERT_EQ(App().tableList.size(), 2);
  // The name identifies a table in the database, so two tables added in a row must not share one.
  EXPECT_NE(App().tableList.entries[0]->name, App().tableList.entries[1]->name);
  ASSERT_EQ(top(0)->childCount(), 2);
  TreeNode *table = top(0)->child(0);
  EXPECT_EQ(table->text, App().tableList.entries[0]->displayName);
  EXPECT_EQ(NodeImageIndex(table), 8);
  ASSERT_EQ(windows().size(), 3);
  auto *form = qobject_cast<TTableForm *>(windows().at(1)->widget());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Zestawienie: ") + table->text);
  const int projWidth = project()->subWindow()->width();
  // A table window takes the whole area beside the project window, without the gaps a history
  // window leaves.
  EXPECT_EQ(windows().at(1)->geometry(),
            QRect(projWidth, 0, main->mdiArea()->width() - projWidth, main->mdiArea()->height()));
  EXPECT_EQ(project()->PreparePopup(table), main->TabMenu);
  EXPECT_TRUE(main->ExportTabItem->isEnabled());

  // Tables come back with the project, without their windows.
  const QString name = App().tableList.entries[0]->name;
  project()->TreeViewEdited(table, QStringLiteral("Tydzień 1"));
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Tydzień 1"));
  // From here on table and form point to destroyed objects and must not be used.
  reopen();
  ASSERT_EQ(top(0)->childCount(), 2);
  EXPECT_EQ(top(0)->child(0)->text, QStringLiteral("Tydzień 1"));
  EXPECT_EQ(windows().size(), 1);

  select(top(0)->child(0));
  main->ViewItemClick();
  main->ViewItemClick();
  EXPECT_EQ(windows().size(), 3); // a table may be shown twice
  // Deleting asks first; "Tak" goes on.
  QString question;
  QTimer answer;
  answer.setInterval(10);
  // The question runs its own event loop inside TreeViewKeyDown(), so a repeating timer looks for
  // it every 10 ms and presses its button. The button is found by object name and not by its
  // label.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
      question = box->text();
      box->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
    }
  });
  answer.start();
  EXPECT_TRUE(project()->TreeViewKeyDown(Qt::Key_Delete, Qt::NoModifier));
  answer.stop();
  EXPECT_EQ(question, QStringLiteral("Usunąć zestawienie Tydzień 1 wraz ze wszystkimi rekordami?"));
  // Both windows of the table were closed with it.
  EXPECT_EQ(windows().size(), 1);
  EXPECT_EQ(top(0)->childCount(), 1);
  EXPECT_EQ(RegistryFind(App().tableList, name), nullptr);
  // Registry and database are separate. Built from the name alone, this object asks the database
  // whether the table itself was dropped.
  TableStruct gone(name, false);
  EXPECT_FALSE(gone.hasTable());
}

TEST_F(ProjectWindowTest, WindowsSeeTheirCloseWhenTheProjectCloses) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  select(summary());
  main->ViewItemClick();
  flowtest::TSummForm::closes = 0;
  main->CloseProject();
  // Exactly once: the window receives a proper close event, and not a second one when it is
  // destroyed.
  EXPECT_EQ(flowtest::TSummForm::closes, 1);
  EXPECT_TRUE(windows().isEmpty());
  EXPECT_TRUE(App().tree.topLevel.empty());
  EXPECT_TRUE(App().fileList.empty());
}

TEST_F(ProjectWindowTest, CommandsWithoutAProjectExplainThemselves) {
  QStringList messages;
  MessagePresenter saved = MessagePresenterInUse();
  MessagePresenterInUse() = [&messages](QWidget *, const QString &caption, const QString &text) {
    messages << caption + QStringLiteral(": ") + text;
  };
  main->AddTabItemClick();
  main->OpenDataFile(dataPath);
  // Restored before the first ASSERT, which could leave the test early while the presenter still
  // refers to the local list.
  MessagePresenterInUse() = saved;
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Błąd: ")));
  EXPECT_TRUE(App().tableList.empty());
  EXPECT_TRUE(App().fileList.empty());
  EXPECT_TRUE(App().tree.topLevel.empty());
}

TEST_F(ProjectWindowTest, RealSummaryWindowCopiesItsText) {
  // Replaces the fixture's factory, so the summary opens in the real TSummForm and not in the
  // class of the same name in flowtest.
  InstallViewFactory();
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  select(summary());
  main->ViewItemClick();
  ASSERT_EQ(windows().size(), 2);
  main->mdiArea()->setActiveSubWindow(windows().at(1));
  // Command states follow the active window but are refreshed on request, so this has to come
  // after activating it.
  main->UpdateCommandStates();
  EXPECT_TRUE(main->CopyItem->isEnabled());
  EXPECT_FALSE(main->PrintItem->isEnabled());
  auto *form = qobject_cast<TSummForm *>(windows().at(1)->widget());
  ASSERT_NE(form, nullptr);
  form->repaint(); // the text is made while drawing
  ASSERT_FALSE(form->copyText.isEmpty());
  // An empty clipboard first, so that equal text below can come only from the copy command.
  QApplication::clipboard()->clear();
  main->CopyItemClick();
  EXPECT_EQ(QApplication::clipboard()->text(), form->copyText);
}

TEST_F(ProjectWindowTest, PlacementsOffTheAreaComeBackIntoView) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  select(history());
  main->ViewItemClick();
  // Far beyond the area on both axes, as after a change to a smaller screen.
  windows().at(1)->setGeometry(30000, 40000, 500, 400);
  main->SaveProject();
  reopen();
  ASSERT_EQ(windows().size(), 2);
  const QRect area(QPoint(0, 0), main->mdiArea()->viewport()->size());
  // Some part must be visible and the size must be kept. The exact arithmetic is tested in
  // PlacementTest.
  EXPECT_TRUE(area.intersects(windows().at(1)->geometry()));
  EXPECT_EQ(windows().at(1)->size(), QSize(500, 400));
}

TEST_F(ProjectWindowTest, PrintCommandPrintsTheActiveWindow) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  select(history());
  main->ViewItemClick();
  main->mdiArea()->setActiveSubWindow(windows().at(1));
  const QString pdf = dir.filePath(QStringLiteral("wydruk.pdf"));
  {
    // The printer lives in its own block, because the PDF is complete only once it has been
    // destroyed, and the file is read right after.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    main->PrintTo(printer);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  }
  const QByteArray bytes = testutil::readFile(pdf);
  EXPECT_TRUE(bytes.startsWith("%PDF"));
}

TEST_F(ProjectWindowTest, ZoomEnablingHoldsWhileADialogIsActive) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  select(history());
  main->ViewItemClick();
  main->mdiArea()->setActiveSubWindow(windows().at(1));
  auto *item = static_cast<HistoryStruct *>(history()->item.get());
  // 31 is the upper end of the zoom range and 0 means no zoom: at 31 zooming in is off, at 0
  // zooming out is.
  item->zoomLevel = 31;
  QDialog dialog(main.get());
  dialog.show();
  // The dialog becomes the active window, so the states have to come from the MDI area's current
  // subwindow and not from whatever has the focus.
  QApplication::setActiveWindow(&dialog);
  QApplication::processEvents();
  main->UpdateCommandStates();
  EXPECT_FALSE(main->ZoomInItem->isEnabled());
  EXPECT_FALSE(main->ZoomInBtn->isEnabled());
  EXPECT_TRUE(main->ZoomOutItem->isEnabled());
  EXPECT_TRUE(main->NoZoomBtn->isEnabled());
  EXPECT_TRUE(main->PrintItem->isEnabled());
  item->zoomLevel = 0;
  main->UpdateCommandStates();
  EXPECT_TRUE(main->ZoomInItem->isEnabled());
  EXPECT_FALSE(main->ZoomOutBtn->isEnabled());
  dialog.hide();
}

// Opening a project through the window costs a fixed number of tree walks and one check of
// each node's expansion, whatever the number of files; the view still shows every file open.
TEST_F(ProjectWindowTest, OpeningWalksTheTreeAFixedNumberOfTimes) {
  // Two sizes with the same limits: a cost that grew with the number of files would pass for 10
  // and fail for 40.
  for (int files : {10, 40}) {
    // The project file is put together by hand, so the counters measure opening and not a series
    // of imports. The 23 bytes include the terminating zero.
    QByteArray bytes("Vel-10 Monitor Project", 23);
    AppendPlacement(bytes, Placement{1, -1, -1, 0, 0, 300, 400});
    bytes.append('\0');
    for (int i = 0; i < files; ++i) {
      const QString path = dir.filePath(QStringLiteral("p%1_%2.txt").arg(files).arg(i));
      ASSERT_TRUE(testutil::writeFile(path, dataFileText()));
      bytes += QFile::encodeName(path);
      bytes.append('\0');
      bytes.append('\0');
    }
    bytes.append('\0');
    const QString prj = dir.filePath(QStringLiteral("p%1.prj").arg(files));
    ASSERT_TRUE(testutil::writeFile(prj, bytes));
    // Both counters start from zero just before opening.
    App().tree.work = TreeWork();
    App().fileList.entriesScanned = 0;
    main->OpenProject(prj);
    // Several passes, so that expansion done later from the event queue is counted too.
    for (int i = 0; i < 5; ++i)
      QApplication::processEvents();
    ASSERT_EQ(App().tree.topLevel.size(), size_t(files + 1));
    const int nodes = App().tree.Count();
    EXPECT_LE(App().tree.work.walks, 4) << files;
    EXPECT_EQ(App().tree.work.rowScans, 0) << files;
    EXPECT_EQ(App().fileList.entriesScanned, 0) << files;
    // If the tree has 51 nodes, the checks must lie between 50 and 102: each node below the first
    // at least once, and on average none more than twice.
    EXPECT_LE(project()->expansionChecks, 2 * nodes) << files;
    EXPECT_GE(project()->expansionChecks, nodes - 1) << files;
    // Starts at 1 because row 0 is the "Zestawienia" node.
    for (int i = 1; i <= files; ++i) {
      TreeNode *file = top(i);
      for (TreeNode *n : {file, file->child(0), file->child(1)})
        EXPECT_TRUE(project()->TreeView->isExpanded(project()->model()->indexOf(n)))
            << files << " " << i << " " << n->text.toStdString();
    }
    EXPECT_EQ(project()->model()->rowCount(), files + 1);
    main->CloseProject();
  }
}

// A data file the user folds up stays folded when the tree changes elsewhere.
TEST_F(ProjectWindowTest, AFoldedDataFileStaysFoldedWhenATableIsAdded) {
  main->OpenProject(projectPath);
  main->OpenDataFile(dataPath);
  QApplication::processEvents();
  QTreeView *tree = project()->TreeView;
  const QModelIndex file = project()->model()->indexOf(top(1));
  ASSERT_TRUE(tree->isExpanded(file));
  // The user picks the file's node and folds it with Enter.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(file).center());
  ASSERT_EQ(project()->selectedNode(), top(1));
  QTest::keyClick(tree, Qt::Key_Return);
  QApplication::processEvents();
  ASSERT_FALSE(tree->isExpanded(file));
  QToolButton *addTable = main->buttonOf(main->AddTabBtn);
  ASSERT_TRUE(addTable->isEnabled());
  QTest::mouseClick(addTable, Qt::LeftButton);
  // Gives a delayed expansion the chance to run; otherwise a file that opens again a moment later
  // would go unnoticed.
  for (int i = 0; i < 3; ++i)
    QApplication::processEvents();
  ASSERT_EQ(top(0)->childCount(), 1);
  EXPECT_TRUE(tree->isExpanded(project()->model()->indexOf(top(0))));
  // The index is looked up again, since adding a table changes the model and the earlier one may
  // be stale.
  EXPECT_FALSE(tree->isExpanded(project()->model()->indexOf(top(1))));
  // The fold is also recorded in the node, not just in the view.
  EXPECT_FALSE(top(1)->expanded);
}

TEST(PlacementTest, OffAreaPlacementsArePulledBack) {
  // Against this area a window 300 by 200 at x 5000 moves to 1000 - 300 = 700, and one at y 9000
  // to 700 - 200 = 500. Negative positions become 0, an empty size grows to the minimum, and one
  // larger than the area is cut to it.
  const QSize area(1000, 700);
  const QSize minimum(120, 80);
  struct Case {
    QRect in;
    QRect out;
  };
  for (const Case &c : {
           Case{QRect(10, 20, 300, 200), QRect(10, 20, 300, 200)},
           Case{QRect(5000, 20, 300, 200), QRect(700, 20, 300, 200)},
           Case{QRect(-400, 20, 300, 200), QRect(0, 20, 300, 200)},
           Case{QRect(10, 9000, 300, 200), QRect(10, 500, 300, 200)},
           Case{QRect(10, -50, 300, 200), QRect(10, 0, 300, 200)},
           Case{QRect(10, 20, 0, 0), QRect(10, 20, 120, 80)},
           Case{QRect(0, 0, 90000, 90000), QRect(0, 0, 1000, 700)},
       })
    EXPECT_EQ(FitIntoArea(c.in, area, minimum), c.out) << c.in.x() << "," << c.in.y();
}

} // namespace

#include "projform_gui_test.moc"
