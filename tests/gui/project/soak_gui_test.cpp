// A long headless session: a hundred data files and meter files of every format in one
// project, every window kind opened and closed on them, tables added, filled and deleted,
// and the project saved and reopened ten times. After every reopening the tree, the
// renames, the tables with their records and the window placements are what they were.

#include "core/files/binimport.h"
#include "core/files/tablestore.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/registry.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/viewfactory.h"
#include "gui/windows/tabform.h"
#include "sim/binfixtures.h"
#include "support/testutil.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Round r renames the file in row 1 + 7r, so ten rounds need at least 64 files.
constexpr int kFiles = 100;
constexpr int kRounds = 10;

// The seed shifts the cycles of 7 and 11, so different files get different curves. For 120 records
// the maxima stay within 200 to 330, the minima within 100 to 128 and the peaks within 300 to 419,
// inside the limits that MeterBytes() puts in a format A header.
std::vector<binfix::MeterRecord> Records(int n, int seed) {
  std::vector<binfix::MeterRecord> out;
  for (int i = 0; i < n; ++i) {
    binfix::MeterRecord r;
    r.exposure = 1e-4f * float(1 + (i + seed) % 7);
    r.maxValue = float(200 + 13 * ((i + seed) % 11));
    r.minValue = float(100 + 7 * (i % 5));
    r.peak = uint32_t(300 + i);
    out.push_back(r);
  }
  return out;
}

// A meter file of file number i, its header moment unique so that every title is.
QByteArray MeterBytes(BinaryFormat f, int i, bool history) {
  binfix::MeterHeader h;
  h.format = f;
  // Month and day alone identify i: file 99 gets month 4 and day 16. Days stop at 28, so they
  // exist in February too.
  h.month = uint8_t(1 + i / 28);
  h.day = uint8_t(1 + i % 28);
  h.hour = uint8_t(8 + i % 10);
  h.minute = uint8_t(i % 60);
  h.second = uint8_t((7 * i) % 60);
  h.minutes = 2;
  // Format A takes levels of another magnitude than B and C, so its header values are chosen
  // apart.
  h.maxValue = f == BinaryFormat::A ? 400.0f : 1e8f;
  h.minValue = f == BinaryFormat::A ? 100.0f : 1e5f;
  h.peak = f == BinaryFormat::A ? 500 : 30000;
  h.exposure = 0.25f;
  // Without a history the file has its header and no records.
  return binfix::MeterFile(h, history ? Records(120, i) : std::vector<binfix::MeterRecord>{});
}

// Everything a reopened project must give back.
struct Snapshot {
  std::vector<std::string> nodes;   // level, text and item title of every node
  std::vector<std::string> tables;  // name, display name and every record
  std::vector<std::string> windows; // class, caption and placement of the data windows
  bool operator==(const Snapshot &o) const {
    return nodes == o.nodes && tables == o.tables && windows == o.windows;
  }
};

// Snapshots use std::string so that a failed comparison prints readable text.
std::string S(const QString &s) {
  return s.toStdString();
}

class SoakTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    InstallViewFactory();
    savedPresenter = MessagePresenterInUse();
    // No step of the session should raise a message; they are collected here and the list must be
    // empty at the end.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages << caption + QStringLiteral(": ") + text;
    };
    main = std::make_unique<TMainForm1>();
    main->resize(1400, 900);
    main->show();
    QApplication::processEvents();
    projectPath = dir.filePath(QStringLiteral("soak.prj"));
  }
  void TearDown() override {
    main->CloseProject();
    main.reset();
    CloseNadirDatabase();
    // Last, because closing the project or the database could still raise a message.
    MessagePresenterInUse() = savedPresenter;
  }

  TProjForm *project() const { return main->projectWindow(); }

  // The nodes that carry an item, in the order of the walk. Nodes before the first data file are
  // left out unless tablesToo is set. The index counts the nodes without an item as well, since it
  // is compared with a position in the whole tree.
  std::vector<TreeNode *> itemNodes(bool tablesToo = false) const {
    std::vector<TreeNode *> out;
    const int first = App().tree.FirstDataFileIndex();
    int index = 0;
    App().tree.ForEach([&](TreeNode *n) {
      if (n->item && (tablesToo || index >= first))
        out.push_back(n);
      ++index;
      return true;
    });
    return out;
  }

  QList<QMdiSubWindow *> dataWindows() const {
    QList<QMdiSubWindow *> out;
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList(QMdiArea::CreationOrder))
      if (sub->widget() != project())
        out << sub;
    return out;
  }

  Snapshot take() const {
    Snapshot s;
    App().tree.ForEach([&s](TreeNode *n) {
      s.nodes.push_back(std::to_string(n->level()) + "|" + S(n->text) + "|" +
                        (n->item ? S(n->item->GetTitle(true)) : std::string()));
      return true;
    });
    for (const auto &entry : App().tableList.entries) {
      std::string t = S(entry->name) + "|" + S(entry->displayName);
      // The records are read from the database by table name, so the snapshot does not depend on
      // an open table window.
      TableStruct table(entry->name, false);
      for (const StoredRecord &r : LoadTableRecords(table))
        for (const QString &field : r.fields)
          t += "|" + S(field);
      s.tables.push_back(t);
    }
    // Tables come back without their windows; histories and summaries with theirs.
    for (QMdiSubWindow *sub : dataWindows()) {
      const QString cls = FormClassName(sub->widget());
      if (cls == u"TTableForm")
        continue;
      const Placement p = PlacementOf(sub);
      s.windows.push_back(S(cls) + "|" + S(sub->widget()->windowTitle()) + "|" +
                          std::to_string(p.showCmd) + "," + std::to_string(p.left) + "," +
                          std::to_string(p.top) + "," + std::to_string(p.right) + "," +
                          std::to_string(p.bottom));
    }
    // Windows may be restored in another order than they were first opened; sorting makes the
    // order irrelevant.
    std::sort(s.windows.begin(), s.windows.end());
    return s;
  }

  // Runs a command whose modal dialog the next pass of the event loop closes again.
  void withModalClosed(const std::function<void()> &command) {
    bool seen = false;
    // Queued before the command, which blocks until its dialog is closed.
    QTimer::singleShot(0, [&seen] {
      if (QWidget *modal = QApplication::activeModalWidget()) {
        seen = true;
        modal->close();
      }
    });
    command();
    // If no dialog came up, the timer fires here, while seen still exists, and the check below
    // fails.
    QApplication::processEvents();
    EXPECT_TRUE(seen);
  }

  void view(TreeNode *node) {
    project()->selectNode(node);
    main->ViewItemClick();
    // Lets the new window settle, because callers go on with the active subwindow.
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  ScopedAppState state;
  std::unique_ptr<TMainForm1> main;
  QString projectPath;
  QStringList messages;
  MessagePresenter savedPresenter;
};

TEST_F(SoakTest, HundredFilesTenReopenings) {
  main->OpenProject(projectPath);
  ASSERT_NE(project(), nullptr);

  // Data files written from meter files of the three formats, and meter files imported
  // as they come from the meter.
  const BinaryFormat formats[] = {BinaryFormat::A, BinaryFormat::B, BinaryFormat::C};
  for (int i = 0; i < kFiles; ++i) {
    // Format and contents cycle independently. File 3 has format A and no history, so it is parsed
    // from P0003.TMC and comes in as P0003.txt.
    const BinaryFormat f = formats[i % 3];
    const bool history = i % 4 != 3;
    const QByteArray bytes = MeterBytes(f, i, history);
    const QString stem = QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0'));
    if (i % 2 == 0) {
      const QString meter = binfix::WriteMeterFile(
          dir.path(), stem + QLatin1String(history ? ".VLH" : ".VLC"), bytes);
      ASSERT_TRUE(ImportBinaryFile(f, meter, QString())) << i;
    } else {
      const QString temp = binfix::WriteMeterFile(
          dir.path(), stem + QLatin1String(history ? ".TMH" : ".TMC"), bytes);
      const BinaryParse p = ParseBinaryMeterFile(f, temp);
      ASSERT_TRUE(p.summary) << i;
      // Only after parsing; what stays in the folder is the text file written from the result.
      QFile::remove(temp);
      const QString data = dir.filePath(stem + QStringLiteral(".txt"));
      ASSERT_TRUE(testutil::writeFile(data, BinaryDataFileText(p)));
      main->OpenDataFile(data);
    }
  }
  ASSERT_EQ(App().fileList.size(), kFiles);
  ASSERT_EQ(App().tree.topLevel.size(), size_t(kFiles + 1));

  int renames = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Collected anew in each round, because reopening the project at the end of the last one
    // destroyed the nodes.
    std::vector<TreeNode *> items = itemNodes();
    // Each file gives at least one item. This also keeps the divisor below from being zero.
    ASSERT_GE(items.size(), size_t(kFiles));
    // Renames of items and of a file node.
    for (int k = 0; k < 5; ++k) {
      // The steps spread the renames over the tree: with 175 items, round 9 and k 4 give 377,
      // which wraps to item 27. An item may be hit more than once.
      TreeNode *n = items[size_t((round * 37 + k * 11) % int(items.size()))];
      ASSERT_TRUE(project()->TreeViewEdited(n, QStringLiteral("Zmiana %1-%2").arg(round).arg(k)));
      ++renames;
    }
    // Rows 1, 8, 15 and so on up to 64; row 0 is not a file.
    ASSERT_TRUE(project()->TreeViewEdited(App().tree.topLevel[size_t(1 + round * 7)].get(),
                                          QStringLiteral("Plik %1").arg(round)));

    // Every window kind: histories and summaries with their dialogs, tables with theirs.
    for (QMdiSubWindow *sub : dataWindows())
      if (round % 3 == 2 && sub == dataWindows().front())
        main->DestroySubWindow(sub);
    for (int k = 0; k < 4; ++k) {
      TreeNode *n = items[size_t((round * 13 + k * 29) % int(items.size()))];
      view(n);
      QMdiSubWindow *sub = main->mdiArea()->activeSubWindow();
      ASSERT_NE(sub, nullptr);
      // A different placement for each window and round: round 2 with k 1 gives position 322, 27
      // and size 526 by 421. A stale placement from an earlier round would show.
      sub->setGeometry(300 + 20 * k + round, 10 + 15 * k + round, 520 + 3 * round, 420 + k);
      const QString cls = FormClassName(sub->widget());
      if (cls == u"THistForm") {
        withModalClosed([this] { main->CumItemClick(); });
        // The commands work on the active subwindow, and the dialog just closed may have changed
        // which one that is.
        main->mdiArea()->setActiveSubWindow(sub);
        withModalClosed([this] { main->LevItemClick(); });
        main->mdiArea()->setActiveSubWindow(sub);
        withModalClosed([this] { main->TeItemClick(); });
      }
    }
    main->AddTabItemClick();
    QApplication::processEvents();
    // A new table opens its window as the active one, and the table is reached through it.
    auto *tableForm = qobject_cast<TTableForm *>(main->mdiArea()->activeSubWindow()->widget());
    ASSERT_NE(tableForm, nullptr);
    auto *table = dynamic_cast<TableStruct *>(tableForm->GetItem());
    ASSERT_NE(table, nullptr);
    for (int k = 0; k < 2; ++k) {
      TableRecord r;
      // Letters outside ASCII check that text passes through the database unchanged.
      r[ColName] = QStringLiteral("Stanowisko %1.%2 łódź").arg(round).arg(k);
      r[ColDateTime] = QStringLiteral("2024-05-17 08:00:00");
      r[ColDuration] = QStringLiteral("08:00:00");
      r[ColLeq] = QStringLiteral("8%1.0 (A)").arg(k);
      r[ColLex] = QStringLiteral("8%1.0").arg(k);
      ASSERT_TRUE(AppendTableRecord(*table, r));
    }
    main->DestroySubWindow(tableForm->subWindow());
    if (round % 3 == 1) {
      // The oldest table goes.
      TreeNode *tables = App().tree.topLevel.front().get();
      ASSERT_GT(tables->childCount(), 0);
      project()->selectNode(tables->child(0));
      // Answers the question from within its own event loop; it has to run before the key is sent,
      // since that call returns only after the answer.
      QTimer answer;
      answer.setInterval(5);
      QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
          box->findChild<QPushButton *>(QStringLiteral("yesButton"))->click();
      });
      answer.start();
      EXPECT_TRUE(project()->TreeViewKeyDown(Qt::Key_Delete, Qt::NoModifier));
      answer.stop();
    }
    // Fetched again outside the branch, so a table is shown in the rounds without a deletion too.
    TreeNode *tables = App().tree.topLevel.front().get();
    if (tables->childCount() > 0) {
      view(tables->child(0));
      withModalClosed([this] { main->TabGraphItemClick(); });
      main->DestroySubWindow(main->mdiArea()->activeSubWindow());
    }

    // Taken before closing, while windows and nodes exist.
    const Snapshot before = take();
    main->CloseProject();
    // An empty tree here means that the second snapshot can come only from the project file and
    // the database.
    EXPECT_EQ(App().tree.topLevel.size(), 0u);
    main->OpenProject(projectPath);
    QApplication::processEvents();
    const Snapshot after = take();
    // Compared part by part, so that a failure names the part and the round.
    ASSERT_EQ(before.nodes, after.nodes) << "round " << round;
    ASSERT_EQ(before.tables, after.tables) << "round " << round;
    ASSERT_EQ(before.windows, after.windows) << "round " << round;
  }
  EXPECT_EQ(App().fileList.size(), kFiles);
  // Ten tables were added, and one was deleted in each of the rounds 1, 4 and 7: 10 - 11 / 3 = 7
  // in whole numbers.
  EXPECT_EQ(App().tableList.size(), kRounds - (kRounds + 1) / 3);
  int renamed = 0;
  App().tree.ForEach([&renamed](TreeNode *n) {
    renamed += n->text.startsWith(QStringLiteral("Zmiana ")) ? 1 : 0;
    return true;
  });
  EXPECT_GT(renamed, 0);
  // At most, not exactly: an item renamed twice counts once here. File nodes are named "Plik" and
  // do not count.
  EXPECT_LE(renamed, renames);
  EXPECT_TRUE(messages.isEmpty()) << S(messages.join(u'\n'));
}

} // namespace
