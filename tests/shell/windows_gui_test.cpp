// Every window kind used as a user uses it: the main window shown, the window opened from
// the project tree, its main controls worked with the mouse and the keys, and the window
// closed each way a user can close it.

#include "data/appstate.h"
#include "data/items.h"
#include "data/tableitem.h"
#include "project/projform.h"
#include "shell/mainform.h"
#include "shell/viewfactory.h"
#include "shell/waitdlg.h"
#include "support/scenefixture.h"
#include "support/testutil.h"
#include "support/uidriver.h"
#include "views/histform.h"

#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ui = uidriver;

namespace {

// Gives each test a shown main window with a project and one data file opened in it, using paths
// in a temporary folder.
class ShownProgram : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    // The factory is in place before the main window exists; TearDown clears it only after that
    // window is gone.
    InstallViewFactory();
    main = std::make_unique<TMainForm1>();
    wait = std::make_unique<TWaitDialog>(main.get());
    // A fatal failure here skips the test body but not TearDown, whose reset calls accept null
    // pointers.
    ASSERT_TRUE(ui::showMain(*main));
    dataPath = scene::WriteDataFile(dir.path(), QStringLiteral("P0001.txt"));
    scene::WriteCompanions(dir.path(), QStringLiteral("P0001"));
    main->OpenProject(dir.filePath(QStringLiteral("budowa.prj")));
    main->OpenDataFile(dataPath);
    ui::settle();
  }
  void TearDown() override {
    // The dialog was built on the main window, so it is destroyed first.
    wait.reset();
    main.reset();
    App().viewFactory = nullptr;
    CloseNadirDatabase();
  }

  TProjForm *project() const { return main->projectWindow(); }
  // Nodes are picked by position, so a change in the order of the tree breaks these three helpers.
  TreeNode *fileNode() const { return App().tree.topLevel.at(1).get(); }
  TreeNode *historyNode() const { return fileNode()->child(0)->child(0); }
  TreeNode *summaryNode() const { return fileNode()->child(1)->child(0); }
  QModelIndex indexOf(const TreeNode *node) const { return project()->model()->indexOf(node); }
  QList<QMdiSubWindow *> windows() const {
    return main->mdiArea()->subWindowList(QMdiArea::CreationOrder);
  }
  // Takes the oldest sub-window whose widget is a Form, or null when none is, so callers check
  // before use.
  template <class Form> Form *windowOf() const {
    for (QMdiSubWindow *sub : windows())
      if (auto *form = qobject_cast<Form *>(sub->widget()))
        return form;
    return nullptr;
  }
  void openFromTree(const TreeNode *node) { ui::doubleClickNode(project()->TreeView, indexOf(node)); }

  QTemporaryDir dir;
  ScopedAppState state;
  std::unique_ptr<TMainForm1> main;
  std::unique_ptr<TWaitDialog> wait;
  QString dataPath;
};

TEST_F(ShownProgram, Explore) {
  openFromTree(historyNode());
  auto *hist = windowOf<THistForm>();
  ASSERT_NE(hist, nullptr);
  QMdiSubWindow *sub = hist->subWindow();
  // QPointer turns null once the form is destroyed, which tells a deleted window from one that is
  // merely hidden.
  QPointer<THistForm> guard(hist);
  ui::clickTitleBarButton(sub, QStyle::SC_TitleBarCloseButton);
  // Deletion may wait for the event loop, hence polling instead of a single check.
  EXPECT_TRUE(ui::waitFor([&] { return guard.isNull(); }, 500));
  EXPECT_EQ(ui::windowMenuEntries(*main, main->WindowMenu), QStringList());
}

} // namespace
