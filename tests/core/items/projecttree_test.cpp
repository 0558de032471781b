/*
 * Checks the project tree, the saving of data files from it, and how it keeps its row numbers and
 * expansion changes. Test listeners hang on the tree's listener pointer and see each change as a
 * begin and end pair or as a single notice. The saving tests work on the tree and file list of the
 * shared application state, where the data-file nodes and the list entries are added in the same
 * order. The last tests read the tree's work counters and its list of pending expansion changes.
 */
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/projecttree.h"

#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Records the notifications as text and checks that the tree is consistent whenever a
// change has ended, as a Qt model would see it.
class RecordingListener : public TreeListener {
public:
  explicit RecordingListener(ProjectTree &t) : tree(t) {}
  ProjectTree &tree;
  QStringList events;
  // Holds the child count seen at the begin call. The end call must find exactly one more or one
  // less, which proves that begin came before the change and end after it.
  int pendingRows = -1;

  // A null parent stands for the top level, here and in rows().
  QString name(TreeNode *n) { return n ? n->text : QStringLiteral("<top>"); }
  int rows(TreeNode *parent) { return parent ? parent->childCount() : int(tree.topLevel.size()); }
  // The end calls carry no arguments, so the parent is remembered from the begin call. This works
  // as long as the pairs are not nested.
  TreeNode *lastParent = nullptr;

  void beginInsert(TreeNode *parent, int row) override {
    events << QStringLiteral("+%1@%2").arg(name(parent)).arg(row);
    EXPECT_EQ(row, rows(parent)); // only appends happen
    lastParent = parent;
    pendingRows = rows(parent);
  }
  void endInsert() override {
    events << "+end";
    EXPECT_EQ(rows(lastParent), pendingRows + 1);
  }
  void beginRemove(TreeNode *parent, int row) override {
    events << QStringLiteral("-%1@%2").arg(name(parent)).arg(row);
    lastParent = parent;
    pendingRows = rows(parent);
  }
  // The parent outlives the removed child, so its rows can still be counted here.
  void endRemove() override {
    events << "-end";
    EXPECT_EQ(rows(lastParent), pendingRows - 1);
  }
  // The text is read during the call, so the log shows whether the node already had its new text
  // when the notice came.
  void nodeChanged(TreeNode *node) override { events << "~" + node->text; }
  void beginReset() override { events << "reset"; }
  void endReset() override {
    events << "reset end";
    EXPECT_TRUE(tree.topLevel.empty());
  }
};

// Counts its own destruction so that the tree's ownership can be checked.
class CountedSummary : public SummaryStruct {
public:
  // The counter is held by reference and must outlive the tree that owns the item.
  explicit CountedSummary(int &counter) : counter_(counter) {}
  ~CountedSummary() override { ++counter_; }

private:
  int &counter_;
};

// The number also goes into the level, so two summaries never write the same text and a wrong
// order in a saved file shows up.
std::unique_ptr<SummaryStruct> summary(uint32_t number) {
  auto s = std::make_unique<SummaryStruct>();
  s->model = 1;
  s->number = number;
  s->date = EncodeDate(2024, 5, 17);
  s->startTime = EncodeTime(8, 0, 0);
  s->duration = EncodeTime(1, 0, 0);
  s->scaleLow = 40;
  s->scaleHigh = 140;
  s->columnCount = 1;
  s->names[0] = "LAeq";
  s->values[0] = 80 + number;
  return s;
}

// Two samples, the second one higher by 1, give each history rows that depend on its level.
std::unique_ptr<HistoryStruct> history(double level) {
  auto h = std::make_unique<HistoryStruct>();
  h->model = 1;
  h->columnCount = 1;
  h->sampleCount = 2;
  h->columns[0] = {level, level + 1};
  h->date = EncodeDate(2024, 5, 17);
  h->startTime = EncodeTime(8, 0, 0);
  h->rangeLow = 40;
  h->rangeHigh = 140;
  return h;
}

} // namespace

// Indices count the nodes in pre-order over the whole tree, rows count among siblings, and levels
// start at 0 for top nodes.
TEST(ProjectTree, StructureIndicesAndLevels) {
  ProjectTree tree;
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(tree.FirstDataFileIndex(), 0);
  TreeNode *tables = tree.AddTopNode("Zestawienia");
  // With no data file yet, the index equals the number of nodes, which is where the first one
  // would go. It moves to 2 once the first top node has a child.
  EXPECT_EQ(tree.FirstDataFileIndex(), 1);
  TreeNode *table = tree.AddItemNode(tables, "2024-05-17 08:30:05", summary(0));
  EXPECT_EQ(tree.FirstDataFileIndex(), 2);
  DataFileNodes f1 = tree.AddDataFileNode("/data/a.txt");
  EXPECT_EQ(f1.histories->text, "Historie");
  EXPECT_EQ(f1.summaries->text, QStringLiteral("Całkowite"));
  EXPECT_EQ(f1.file->childCount(), 2);
  TreeNode *h1 = tree.AddItemNode(f1.histories, "h1", history(80));
  TreeNode *s1 = tree.AddItemNode(f1.summaries, "s1", summary(1));
  TreeNode *s2 = tree.AddItemNode(f1.summaries, "s2", summary(2));
  DataFileNodes f2 = tree.AddDataFileNode("/data/b.txt");
  // Without a parent there is no place for the item, so no node is made. The total checked below
  // stays at 11.
  EXPECT_EQ(tree.AddItemNode(nullptr, "x", summary(9)), nullptr);

  // Pre-order: Zestawienia, table, a.txt, Historie, h1, Całkowite, s1, s2, b.txt, ...
  const std::vector<TreeNode *> order = {tables,  table,        f1.file,     f1.histories,
                                         h1,      f1.summaries, s1,          s2,
                                         f2.file, f2.histories, f2.summaries};
  ASSERT_EQ(tree.Count(), int(order.size()));
  for (int i = 0; i < int(order.size()); ++i) {
    EXPECT_EQ(tree.At(i), order[size_t(i)]) << i;
    EXPECT_EQ(tree.IndexOf(order[size_t(i)]), i);
  }
  EXPECT_EQ(tree.At(-1), nullptr);
  EXPECT_EQ(tree.At(int(order.size())), nullptr);
  EXPECT_EQ(tree.FirstDataFileIndex(), 2);
  EXPECT_EQ(tables->level(), 0);
  EXPECT_EQ(table->level(), 1);
  EXPECT_EQ(f1.summaries->level(), 1);
  EXPECT_EQ(s2->level(), 2);
  EXPECT_EQ(f2.file->row(), 2);
  EXPECT_EQ(s2->row(), 1);
  EXPECT_EQ(f1.summaries->row(), 1);
  EXPECT_EQ(tree.topRow(f1.file), 1);
  // topRow answers for top nodes only and gives -1 for a node deeper down.
  EXPECT_EQ(tree.topRow(s1), -1);
  EXPECT_EQ(tree.FindItemNode(s2->item.get()), s2);
  EXPECT_EQ(tree.FindItemNode(nullptr), nullptr);

  tree.ExpandAll(f1.file);
  EXPECT_TRUE(f1.file->expanded && f1.histories->expanded && s2->expanded);
  EXPECT_FALSE(tables->expanded);
  // A null node means the whole tree. The earlier call reached just the subtree of the first file,
  // down to its items.
  tree.ExpandAll(nullptr);
  EXPECT_TRUE(tables->expanded && f2.summaries->expanded);
}

// Items are destroyed together with their nodes: two when the file node goes, the third when the
// tree itself leaves the inner scope.
TEST(ProjectTree, NodesOwnTheirItems) {
  int released = 0;
  {
    ProjectTree tree;
    tree.AddTopNode("Zestawienia");
    DataFileNodes f = tree.AddDataFileNode("a");
    tree.AddItemNode(f.summaries, "1", std::make_unique<CountedSummary>(released));
    tree.AddItemNode(f.summaries, "2", std::make_unique<CountedSummary>(released));
    DataFileNodes g = tree.AddDataFileNode("b");
    tree.AddItemNode(g.summaries, "3", std::make_unique<CountedSummary>(released));
    tree.Remove(f.file);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(tree.FirstDataFileIndex(), 1);
  }
  EXPECT_EQ(released, 3);
}

TEST(ProjectTree, ListenerFollowsEveryChange) {
  ProjectTree tree;
  RecordingListener listener(tree);
  tree.listener = &listener;
  tree.AddTopNode("Zestawienia");
  // The file node arrives with its two groups already in it, so the listener hears of one
  // insertion and not of three.
  DataFileNodes f = tree.AddDataFileNode("a");
  TreeNode *s = tree.AddItemNode(f.summaries, "s", summary(1));
  tree.SetText(s, "nowa");
  tree.ExpandAll(f.histories);
  tree.Remove(s);
  // Removing null does nothing and leaves no entry in the log.
  tree.Remove(nullptr);
  // The groups go with the file node without notices of their own. The next file then takes row 1
  // again.
  tree.Remove(f.file);
  tree.AddDataFileNode("b");
  tree.Clear();
  const QStringList want = {"+<top>@0",
                            "+end",
                            "+<top>@1",
                            "+end",
                            QStringLiteral("+Całkowite@0"),
                            "+end",
                            "~nowa",
                            "~Historie",
                            QStringLiteral("-Całkowite@0"),
                            "-end",
                            "-<top>@1",
                            "-end",
                            "+<top>@1",
                            "+end",
                            "reset",
                            "reset end"};
  EXPECT_EQ(listener.events, want);
  // The listener was declared after the tree and is destroyed before it, so the tree must not keep
  // the pointer.
  tree.listener = nullptr;
}

// ---------------------------------------------------------------------------------------

class SaveDataFileTest : public ::testing::Test {
protected:
  ScopedAppState app;
  QTemporaryDir dir;
  // Both references point into the state owned by app, which has to be declared above them so that
  // it exists when they are bound.
  ProjectTree &tree = app.state().tree;
  Registry &files = app.state().fileList;

  QString path(const QString &name) { return dir.filePath(name); }
};

TEST_F(SaveDataFileTest, RewritesGroupByGroupInTreeOrder) {
  tree.AddTopNode("Zestawienia");
  // This item sits outside the data files. It must not shift the pairing of file nodes with list
  // entries, nor appear in a saved file.
  tree.AddItemNode(tree.topLevel[0].get(), "table", summary(50));
  RegistryAdd(files, path("first.txt"), {});
  DataFileNodes f1 = tree.AddDataFileNode("first");
  tree.AddItemNode(f1.summaries, "s7", summary(7));
  // The node below is called "second" and carries no path. Its file is found by its place among
  // the data files, so entry and node must be added in step.
  RegistryAdd(files, path("second.txt"), {});
  DataFileNodes f2 = tree.AddDataFileNode("second");
  // Items are added with the two groups mixed, while the file must hold h1, h2, s1, s2: histories
  // first, and tree order within each group.
  TreeNode *s1 = tree.AddItemNode(f2.summaries, "s1", summary(1));
  TreeNode *h1 = tree.AddItemNode(f2.histories, "h1", history(80));
  tree.AddItemNode(f2.summaries, "s2", summary(2));
  tree.AddItemNode(f2.histories, "h2", history(90));

  // The file exists before the save, so its old contents have to be replaced and not added to.
  ASSERT_TRUE(testutil::writeFile(path("second.txt"), "old contents that are longer\r\n"));
  s1->item->notes << QStringLiteral("zmieniona uwaga");
  // The save goes through WriteText, so it also leaves the shared separator as a point.
  app.state().decimalSeparator = u',';
  EXPECT_EQ(SaveDataFile(*s1->item), 0);
  EXPECT_EQ(app.state().decimalSeparator.load(), u'.');

  QByteArray want;
  for (TreeNode *group : {f2.histories, f2.summaries})
    for (auto &child : group->children)
      child->item->WriteText(want);
  EXPECT_EQ(testutil::readFile(path("second.txt")), want);
  EXPECT_TRUE(want.startsWith("\"VEL-10v2\"\r\n"));
  EXPECT_TRUE(want.contains(ToCp1250(QStringLiteral("zmieniona uwaga"))));
  EXPECT_FALSE(QFile::exists(path("first.txt"))); // the other file is not touched

  // Any item of the file leads to the same result, because the whole file is written again and not
  // just the part of that item.
  EXPECT_EQ(SaveDataFile(*h1->item), 0);
  EXPECT_EQ(testutil::readFile(path("second.txt")), want);
  EXPECT_EQ(SaveDataFile(*f1.summaries->child(0)->item), 0);
  QByteArray first;
  f1.summaries->child(0)->item->WriteText(first);
  EXPECT_EQ(testutil::readFile(path("first.txt")), first);
}

TEST_F(SaveDataFileTest, ItemsOutsideADataFileAreNotSaved) {
  tree.AddTopNode("Zestawienia");
  TreeNode *table = tree.AddItemNode(tree.topLevel[0].get(), "table", summary(50));
  // This item is in no tree at all, while the table item has a node but no data file above it.
  // Both give -1.
  SummaryStruct loose;
  EXPECT_EQ(SaveDataFile(loose), -1);
  EXPECT_EQ(SaveDataFile(*table->item), -1);
  // A data-file node without a file-list entry has no path.
  DataFileNodes f = tree.AddDataFileNode("unregistered");
  TreeNode *s = tree.AddItemNode(f.summaries, "s", summary(1));
  EXPECT_EQ(SaveDataFile(*s->item), -1);
}

TEST_F(SaveDataFileTest, FailureLeavesTheOldFileWhole) {
  tree.AddTopNode("Zestawienia");
  // The parent of the path is a plain file: no file can be created there, even by root.
  ASSERT_TRUE(testutil::writeFile(path("blocker"), "x"));
  // The path uses the plain file as if it were a directory.
  RegistryAdd(files, path("blocker/data.txt"), {});
  DataFileNodes f = tree.AddDataFileNode("bad");
  TreeNode *s = tree.AddItemNode(f.summaries, "s", summary(1));
  EXPECT_EQ(SaveDataFile(*s->item), -1);
  EXPECT_EQ(testutil::readFile(path("blocker")), "x");
}

TEST_F(SaveDataFileTest, ReadOnlyDirectoryFailsAndKeepsOldFile) {
  tree.AddTopNode("Zestawienia");
  const QString sub = path("ro");
  ASSERT_TRUE(QDir().mkpath(sub));
  const QString file = sub + "/data.txt";
  ASSERT_TRUE(testutil::writeFile(file, "old\r\n"));
  const auto readExec = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                        QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
  // The child process below may run as another user and must be able to pass through the temporary
  // directory. Otherwise the save would fail before it reached the directory under test.
  QFile::setPermissions(dir.path(), readExec | QFileDevice::WriteOwner);
  // The file itself may be written: only the directory stands in the way of a new file.
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther);
  // The write permission is taken away last, after the file has been created inside.
  QFile::setPermissions(sub, readExec);
  RegistryAdd(files, file, {});
  DataFileNodes f = tree.AddDataFileNode("ro");
  TreeNode *s = tree.AddItemNode(f.summaries, "s", summary(1));
  if (geteuid() != 0) {
    EXPECT_EQ(SaveDataFile(*s->item), -1);
  } else {
    // Permissions do not bind root: the save runs in a child that is nobody.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group has to be changed first, since a process that has given up root may no longer
      // change it. Exit code 2 keeps a failure here apart from a save with the wrong result.
      if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(2);
      // _exit skips destructors and exit handlers, so the child neither deletes the temporary
      // directory nor goes on with the remaining tests. Code 0 means that the save failed as
      // expected.
      _exit(SaveDataFile(*s->item) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, not after a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(testutil::readFile(file), "old\r\n");
  // Hidden files are listed too, so a temporary file left behind by the failed save would be
  // noticed.
  EXPECT_EQ(QDir(sub).entryList(QDir::Files | QDir::Hidden), QStringList{"data.txt"});
  // With write permission back, the temporary directory can be emptied when the fixture is
  // destroyed.
  QFile::setPermissions(sub, readExec | QFileDevice::WriteOwner);
}

namespace {

// Takes the notifications and ignores them. The reset calls are not overridden, so the base class
// versions serve for Clear.
class SilentListener : public TreeListener {
public:
  void beginInsert(TreeNode *, int) override {}
  void endInsert() override {}
  void beginRemove(TreeNode *, int) override {}
  void endRemove() override {}
  void nodeChanged(TreeNode *) override {}
};

// Compares the row a node reports with its real position on three levels: top nodes, their groups
// and the items in these.
void expectRowsRight(const ProjectTree &tree) {
  for (size_t i = 0; i < tree.topLevel.size(); ++i) {
    const TreeNode *top = tree.topLevel[i].get();
    EXPECT_EQ(top->row(), int(i));
    for (int g = 0; g < top->childCount(); ++g) {
      EXPECT_EQ(top->child(g)->row(), g);
      for (int k = 0; k < top->child(g)->childCount(); ++k)
        EXPECT_EQ(top->child(g)->child(k)->row(), k);
    }
  }
}

// Rows are known to the nodes: adding files and removing any of them never makes the tree
// look a row up by stepping through siblings, nor walk it.
TEST(ProjectTreeWork, RowsStayKnownThroughAddsAndRemovals) {
  struct Case {
    const char *what;
    std::vector<int> removeRows; // top-level rows removed in turn
  };
  // Row 0 is the "Zestawienia" node, so the 40 files take rows 1 to 40. Each row refers to the
  // tree left by the removals before it: in "several", the second 3 removes the file that began at
  // row 4.
  const std::vector<Case> cases = {
      {"first file", {1}}, {"middle file", {20}}, {"last file", {40}}, {"several", {3, 3, 17, 1}}};
  for (const Case &c : cases) {
    ProjectTree tree;
    tree.AddTopNode(QStringLiteral("Zestawienia"));
    for (int f = 0; f < 40; ++f) {
      const DataFileNodes nodes = tree.AddDataFileNode(QStringLiteral("plik%1").arg(f));
      for (int k = 0; k < 3; ++k)
        tree.AddItemNode(nodes.summaries, QStringLiteral("s%1").arg(k),
                         std::make_unique<SummaryStruct>());
    }
    for (int row : c.removeRows)
      tree.Remove(tree.topLevel.at(size_t(row)).get());
    expectRowsRight(tree);
    EXPECT_EQ(tree.work.rowScans, 0) << c.what;
    EXPECT_EQ(tree.work.walks, 0) << c.what;
    // 41 is the 40 files and the node above them.
    EXPECT_EQ(tree.topLevel.size(), size_t(41 - c.removeRows.size())) << c.what;
  }
}

// The view follows the expansion flags through the list of changes: each change once, in
// order, and never a node that has left the tree.
TEST(ProjectTreeWork, ExpansionChangesAreListedOnceAndForgottenWithTheirNodes) {
  ProjectTree tree;
  SilentListener listener;
  tree.listener = &listener;
  tree.AddTopNode(QStringLiteral("Zestawienia"));
  const DataFileNodes a = tree.AddDataFileNode(QStringLiteral("a"));
  TreeNode *item =
      tree.AddItemNode(a.histories, QStringLiteral("h"), std::make_unique<HistoryStruct>());
  const DataFileNodes b = tree.AddDataFileNode(QStringLiteral("b"));
  // ExpandAll lists the group first and then the item in it. The flag is set on nodes without
  // children as well, which is why the empty groups appear in the list.
  tree.ExpandAll(a.histories);
  tree.ExpandAll(a.summaries);
  tree.SetExpanded(a.histories, true); // no change
  tree.ExpandAll(b.summaries);
  EXPECT_EQ(tree.TakeExpansionChanges(),
            (std::vector<TreeNode *>{a.histories, item, a.summaries, b.summaries}));
  // Taking the changes empties the list, so a second call finds nothing.
  EXPECT_TRUE(tree.TakeExpansionChanges().empty());

  // An expanded group that gets its first child is listed again, so that the view opens it.
  tree.AddItemNode(b.summaries, QStringLiteral("s"), std::make_unique<SummaryStruct>());
  EXPECT_EQ(tree.TakeExpansionChanges(), (std::vector<TreeNode *>{b.summaries}));

  tree.SetExpanded(a.file, true);
  tree.SetExpanded(b.file, true);
  // The change of a.file is still waiting when its node is destroyed. It must leave the list, or
  // the caller would get a dangling pointer, while the change of b.file has to stay.
  tree.Remove(a.file);
  EXPECT_EQ(tree.TakeExpansionChanges(), (std::vector<TreeNode *>{b.file}));
  tree.SetExpanded(b.file, false);
  // Clear destroys the nodes, so it has to drop the waiting changes with them.
  tree.Clear();
  EXPECT_TRUE(tree.TakeExpansionChanges().empty());
  // Detached here because the listener is destroyed before the tree.
  tree.listener = nullptr;
}

} // namespace
