/*
 * Checks the project file from both sides: a project built in memory is encoded, or bytes are laid
 * out by hand, and the result is loaded from a temporary folder. What the loader did is read from
 * its result, from the hooks it calls and from the tree and lists behind App(). That state is
 * shared, so the tables node is added before files are imported or a project is loaded, and a
 * filled project is emptied with closeProject before the next load. Cut-off, random and unmatched
 * input is tested beside the round trip.
 */
#include "core/files/projfile.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

// A data file with one history and one summary, in the program's own format.
QByteArray dataFileText(const char *day = "17") {
  // Two files written with the same day give items of the same title, which the tests on matching
  // records by title rely on.
  QByteArray t;
  auto line = [&t](const QByteArray &l) { t += l + "\r\n"; };
  line("\"VEL-10v2\"");
  line(QByteArray("\"24.05.") + day + "\"");
  line("\"10-140dB \"");
  line("\"RMS:A\",\"Peak:C\",\"Fast\"");
  line("\"08:30:05\",\"GODZ. STARTU\"");
  line("\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 60s\"");
  line("\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\"");
  line("\"099.8\",\"080.1\",\"088.2\",\"072.0\",\"079.3\",\"000.0\"");
  line("-->Nr:07");
  line(QByteArray("24.05.") + day + " 08:30 10-140dB A");
  line("00h02m00s");
  line("08h00m00s");
  line("LCpk  101.200000");
  line("LAeq  79.332655");
  line("LAFmx 88.200000");
  line("LAFmn 71.300000");
  line("LAE   100.124468");
  line("LEX,T 79.332655");
  return t;
}

// The expected bytes are built here without the encoder, so a changed byte order there is noticed.
// The cast to unsigned keeps the shift well defined for negative values: -1 gives ff ff ff ff, 590
// gives 4e 02 00 00.
QByteArray le32(int32_t v) {
  QByteArray b;
  for (int i = 0; i < 4; ++i)
    b.append(char((uint32_t(v) >> (8 * i)) & 0xff));
  return b;
}

// The database is closed in TearDown, which runs before the members are destroyed, so the
// temporary folder still exists at that moment. Members go in reverse order, so state must stay
// declared after dir to be destroyed while the folder is there.
class ProjectFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
  }
  void TearDown() override { CloseNadirDatabase(); }

  QString path(const QString &name) const { return dir.filePath(name); }
  // EXPECT is used because ASSERT returns without a value and so fits only void functions. After a
  // failed write the path is still returned, and the test goes on with the failure recorded.
  QString writeData(const QString &name, const char *day = "17") {
    const QString p = path(name);
    EXPECT_TRUE(testutil::writeFile(p, dataFileText(day)));
    return p;
  }
  // Empties the project the way closing the window does.
  void closeProject() {
    // Pointers to nodes and items taken earlier must not be used after this. Tests copy the titles
    // they need first and look the nodes up again after loading.
    AppState &app = App();
    RegistryClear(app.fileList);
    RegistryClear(app.tableList);
    app.tree.Clear();
  }
  // Has to be the first top node: the tests find tables under topLevel[0] and the imported files
  // from topLevel[1] on, in the order of import.
  TreeNode *addTablesNode() { return App().tree.AddTopNode(QStringLiteral("Zestawienia")); }

  QTemporaryDir dir;
  ScopedAppState state;
};

TEST_F(ProjectFileTest, EmptyProjectIsMagicPlacementAndTwoNuls) {
  addTablesNode();
  const Placement p{1, -1, -1, 0, 0, 590, 436};
  const QByteArray bytes = EncodeProject(p, nullptr);
  // The length is given as 22 and the NUL appended separately, because the terminator after the
  // magic is part of the format.
  QByteArray expected("Vel-10 Monitor Project", 22);
  expected.append('\0');
  for (int32_t v : {1, -1, -1, 0, 0, 590, 436})
    expected += le32(v);
  // An empty name ends a list, so with no entries the table list and the file list are one NUL
  // each. The total is 22 + 1 + 7 * 4 + 1 + 1 = 53 bytes.
  expected.append('\0');
  expected.append('\0');
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bytes.size(), 53);
}

TEST_F(ProjectFileTest, CoordinateTenSurvivesAsByte) {
  addTablesNode();
  // The value 10 is stored as 0a 00 00 00, and 0a is also the line feed. Any conversion of line
  // ends while writing or reading would shift the bytes after it and spoil the placement.
  const Placement p{1, 10, 10, 10, 10, 10, 10};
  ASSERT_TRUE(WriteFileAtomically(path("a.prj"), EncodeProject(p, nullptr)));
  closeProject();
  addTablesNode();
  Placement read;
  ProjectLoadHooks hooks;
  hooks.applyProjectPlacement = [&read](const Placement &q) { read = q; };
  EXPECT_EQ(LoadProjectFile(path("a.prj"), hooks), ProjectLoaded);
  EXPECT_EQ(read, p);
}

TEST_F(ProjectFileTest, MissingFileIsNewProjectAndForeignFileIsRefused) {
  addTablesNode();
  // A missing file is no error but the start of a new project, a different result from that of a
  // file which exists and is not a project.
  EXPECT_EQ(LoadProjectFile(path("none.prj"), {}), ProjectNew);
  // The explicit length of 26 keeps the text behind the inner NUL. The file is read back below to
  // show that refusing it leaves its content untouched.
  const QByteArray foreign("Some other file\0with bytes", 26);
  ASSERT_TRUE(testutil::writeFile(path("x.prj"), foreign));
  EXPECT_EQ(LoadProjectFile(path("x.prj"), {}), ProjectNotProject);
  EXPECT_EQ(testutil::readFile(path("x.prj")), foreign);
  // The magic must be followed by its NUL, not by more text.
  ASSERT_TRUE(testutil::writeFile(path("y.prj"), QByteArray("Vel-10 Monitor Projects\0", 24)));
  EXPECT_EQ(LoadProjectFile(path("y.prj"), {}), ProjectNotProject);
}

TEST_F(ProjectFileTest, RoundTripKeepsDisplayNamesRenamesAndWindows) {
  addTablesNode();
  const QString a = writeData(QStringLiteral("a.txt"), "17");
  const QString b = writeData(QStringLiteral("b.txt"), "18");
  ASSERT_TRUE(ImportTextFile(a, QString()));
  ASSERT_TRUE(ImportTextFile(b, QStringLiteral("Hala 2")));
  AppState &app = App();
  ASSERT_EQ(app.fileList.size(), 2);
  ASSERT_EQ(app.tree.topLevel.size(), 3u);
  // Below a file node, child 0 groups the histories and child 1 the summaries; the items
  // themselves are one level deeper. The history comes from the first file and the summary from
  // the second, so both kinds and both files are covered.
  TreeNode *history = app.tree.topLevel[1]->child(0)->child(0);
  TreeNode *summary = app.tree.topLevel[2]->child(1)->child(0);
  app.tree.SetText(history, QStringLiteral("Rano"));
  const Placement histWin{1, -1, -1, 20, 30, 620, 430};
  const Placement summWin{2, 5, 600, 40, 50, 440, 330};
  const AnyStruct *histItem = history->item.get();
  const AnyStruct *summItem = summary->item.get();
  const QByteArray bytes =
      EncodeProject(Placement{1, -1, -1, 0, 0, 300, 400}, [&](const AnyStruct &item) {
        // The encoder asks for the window of an item by reference, so the address tells which item
        // is meant. An empty optional means that the item has no open window and no placement is
        // stored.
        std::optional<Placement> p;
        if (&item == histItem)
          p = histWin;
        if (&item == summItem)
          p = summWin;
        return p;
      });
  ASSERT_TRUE(WriteFileAtomically(path("p.prj"), bytes));
  closeProject();

  addTablesNode();
  // The windows are gathered in the order the loader opens them, which the checks below expect to
  // be tree order: the history of the first file before the summary of the second.
  std::vector<std::pair<QString, Placement>> opened;
  ProjectLoadHooks hooks;
  hooks.openWindow = [&](AnyStruct &, const QString &caption, const Placement &p) {
    opened.emplace_back(caption, p);
  };
  ASSERT_EQ(LoadProjectFile(path("p.prj"), hooks), ProjectLoaded);
  ASSERT_EQ(app.fileList.size(), 2);
  EXPECT_EQ(app.fileList.entries[0]->name, a);
  // The file was imported without a display name. It must come back as a null string, not as some
  // text standing in for the name, while the second file keeps its own.
  EXPECT_TRUE(app.fileList.entries[0]->displayName.isNull());
  EXPECT_EQ(app.fileList.entries[1]->displayName, QStringLiteral("Hala 2"));
  EXPECT_EQ(app.tree.topLevel[2]->text, QStringLiteral("Hala 2"));
  TreeNode *history2 = app.tree.topLevel[1]->child(0)->child(0);
  EXPECT_EQ(history2->text, QStringLiteral("Rano"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].first, QStringLiteral("Rano"));
  EXPECT_EQ(opened[0].second, histWin);
  // The summary was not renamed, so its window carries the title the item makes itself. The
  // history's window above carries the new node text.
  EXPECT_EQ(opened[1].first, app.tree.topLevel[2]->child(1)->child(0)->item->GetTitle(false));
  EXPECT_EQ(opened[1].second, summWin);
  // Saved again, the file is the same byte for byte.
  const QByteArray again =
      EncodeProject(Placement{1, -1, -1, 0, 0, 300, 400}, [&](const AnyStruct &item) {
        // Loading made new item objects, so the addresses in histItem and summItem no longer
        // serve. The same two nodes are looked up again in the loaded tree.
        std::optional<Placement> p;
        if (&item == app.tree.topLevel[1]->child(0)->child(0)->item.get())
          p = histWin;
        if (&item == app.tree.topLevel[2]->child(1)->child(0)->item.get())
          p = summWin;
        return p;
      });
  EXPECT_EQ(again, bytes);
}

// Builds a project file by hand from its layout.
struct ProjectBytes {
  // The order the tests use is: magic, project placement, pairs of table name and display name, a
  // NUL, pairs of file path and display name, a NUL, then node records. A record is a title, a
  // level byte, the new text if the level is 2, a window flag and, if that flag is 1, a placement.
  QByteArray b;
  // The NUL is added even to an empty text, so text("") and byte(0) write the same single byte.
  // The first marks an empty field, the second the end of a list or a cleared flag.
  ProjectBytes &text(const QByteArray &t) {
    b += t;
    b += '\0';
    return *this;
  }
  ProjectBytes &byte(int v) {
    b += char(v);
    return *this;
  }
  // Uses the program's own encoder for the placement. Its byte layout is checked independently
  // with le32 in the test of the empty project.
  ProjectBytes &placement(const Placement &p) {
    AppendPlacement(b, p);
    return *this;
  }
};

TEST_F(ProjectFileTest, MaximisedRuleAndSkippedRecords) {
  addTablesNode();
  const QString a = writeData(QStringLiteral("a.txt"));
  ASSERT_TRUE(ImportTextFile(a, QString()));
  // The titles are taken from a real import, so the records built below match whatever title the
  // items make for themselves.
  const QString histTitle = App().tree.topLevel[1]->child(0)->child(0)->text;
  const QString summTitle = App().tree.topLevel[1]->child(1)->child(0)->text;
  closeProject();

  struct Case {
    int projectShow;
    std::vector<int> windowShows;
    std::vector<int> expected;
  };
  // Once show value 3 is met, in the project's placement or in a window's, the windows after it
  // open with 3 as well. Windows opened earlier keep theirs: {3, 1} gives {3, 3}, but {2, 3} stays
  // {2, 3}. The skipped record also holds a 3 and must not count, which the first case proves by
  // expecting {1, 1}.
  const std::vector<Case> cases = {
      {1, {1, 1}, {1, 1}},
      {3, {1, 2}, {3, 3}},
      {1, {3, 1}, {3, 3}},
      {1, {2, 3}, {2, 3}},
  };
  for (const Case &c : cases) {
    ProjectBytes pb;
    pb.text("Vel-10 Monitor Project").placement({c.projectShow, -1, -1, 0, 0, 100, 100});
    pb.byte(0);
    pb.text(a.toLocal8Bit()).text("").byte(0);
    // A record of a vanished file comes first and is skipped whole.
    pb.text("1999-01-01 00:00:00").byte(2).text("Stary").byte(1).placement({3, 0, 0, 0, 0, 9, 9});
    // The empty text after the level byte means no rename, but its NUL has to be there, or the
    // window flag would be read as part of the text. Titles are in code page 1250, whereas the
    // file path above is in the local encoding.
    pb.text(ToCp1250(histTitle))
        .byte(2)
        .text("")
        .byte(1)
        .placement({c.windowShows[0], -1, -1, 1, 2, 301, 202});
    pb.text(ToCp1250(summTitle))
        .byte(2)
        .text("")
        .byte(1)
        .placement({c.windowShows[1], -1, -1, 3, 4, 303, 204});
    ASSERT_TRUE(testutil::writeFile(path("m.prj"), pb.b));
    addTablesNode();
    std::vector<int> shows;
    ProjectLoadHooks hooks;
    hooks.openWindow = [&](AnyStruct &, const QString &, const Placement &p) {
      shows.push_back(p.showCmd);
    };
    EXPECT_EQ(LoadProjectFile(path("m.prj"), hooks), ProjectLoaded);
    EXPECT_EQ(shows, c.expected) << "project show " << c.projectShow;
    closeProject();
  }
}

TEST_F(ProjectFileTest, TwoItemsOfOneTitleTheFirstTakesTheRecord) {
  addTablesNode();
  const QString a = writeData(QStringLiteral("a.txt"));
  const QString b = writeData(QStringLiteral("b.txt"));
  ASSERT_TRUE(ImportTextFile(a, QString()));
  ASSERT_TRUE(ImportTextFile(b, QString()));
  AppState &app = App();
  TreeNode *first = app.tree.topLevel[1]->child(0)->child(0);
  TreeNode *second = app.tree.topLevel[2]->child(0)->child(0);
  // The test has a meaning only if both titles are equal, so this is asserted before the project
  // is closed.
  ASSERT_EQ(first->text, second->text);
  const QString title = first->text;
  closeProject();

  ProjectBytes pb;
  pb.text("Vel-10 Monitor Project").placement({1, -1, -1, 0, 0, 100, 100}).byte(0);
  pb.text(a.toLocal8Bit()).text("").text(b.toLocal8Bit()).text("").byte(0);
  // There is one record for two matching nodes. The first in tree order takes the new text and the
  // second must keep its title; the last byte says that no window follows.
  pb.text(ToCp1250(title)).byte(2).text("Pierwszy").byte(0);
  ASSERT_TRUE(testutil::writeFile(path("t.prj"), pb.b));
  addTablesNode();
  ASSERT_EQ(LoadProjectFile(path("t.prj"), {}), ProjectLoaded);
  EXPECT_EQ(app.tree.topLevel[1]->child(0)->child(0)->text, QStringLiteral("Pierwszy"));
  EXPECT_EQ(app.tree.topLevel[2]->child(0)->child(0)->text, title);
}

TEST_F(ProjectFileTest, TablesAreReopenedAndMissingOrBadOnesKeptWithoutReachingSql) {
  {
    // The object lives only inside this block. Its table stays in the database, where the loader
    // has to find it again by name.
    TableStruct made(QStringLiteral("2010_05_12_10_20_30"), true);
    ASSERT_TRUE(made.hasTable());
  }
  ProjectBytes pb;
  pb.text("Vel-10 Monitor Project").placement({1, -1, -1, 0, 0, 100, 100});
  pb.text("2010_05_12_10_20_30").text(ToCp1250(QStringLiteral("Tydzień 1")));
  // Names that could change the SQL, and a table that does not exist.
  pb.text("x\"; DROP TABLE \"2010_05_12_10_20_30").text("zło");
  pb.text("2010_05_12_10_20_30 --").text("zło");
  pb.text("1999_01_01_00_00_00").text("brak");
  // The first NUL ends the table list, the second is the empty file list.
  pb.byte(0).byte(0);
  // A table sits directly under the top node, so its level byte is 1. No new text follows at this
  // level, only the window flag.
  pb.text(ToCp1250(QStringLiteral("Tydzień 1"))).byte(1).byte(0);
  ASSERT_TRUE(testutil::writeFile(path("t.prj"), pb.b));
  addTablesNode();
  const ProjectLoadReport report = LoadProjectFileEx(path("t.prj"), {});
  ASSERT_EQ(report.result, ProjectLoaded);
  // Complete refers to the reading of the file: tables the database does not have are reported
  // apart and do not make the load incomplete.
  EXPECT_TRUE(report.complete);
  AppState &app = App();
  // Nothing is dropped: the entries the database cannot give stay, as missing tables.
  ASSERT_EQ(app.tableList.size(), 4);
  EXPECT_EQ(app.tableList.entries[0]->name, QStringLiteral("2010_05_12_10_20_30"));
  ASSERT_EQ(app.tree.topLevel[0]->childCount(), 4);
  EXPECT_EQ(app.tree.topLevel[0]->child(0)->text, QStringLiteral("Tydzień 1"));
  // Missing tables are reported by display name and in file order, so the third one is "brak" and
  // not 1999_01_01_00_00_00.
  ASSERT_EQ(report.missingTables.size(), 3);
  EXPECT_EQ(report.missingTables[2], QStringLiteral("brak"));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(dynamic_cast<TableStruct &>(*app.tree.topLevel[0]->child(i)->item).hasTable(),
              i == 0);
  // The table still exists: the names that could change the SQL never reached it.
  TableStruct again(QStringLiteral("2010_05_12_10_20_30"), false);
  EXPECT_TRUE(again.hasTable());
  // Removal runs from the back, so the indexes still to come stay valid and entry 0, the real
  // table, is left.
  for (int i = 3; i > 0; --i)
    RegistryRemove(app.tableList, app.tableList.entries[size_t(i)].get());
  // Written back, a table without a display name stores its own name twice.
  RegistrySetDisplayName(app.tableList.entries[0].get(), QStringLiteral("2010_05_12_10_20_30"));
  const QByteArray out = EncodeProject({}, nullptr);
  // The length is 19 + 1 + 19 + 1 + 1 = 41, the last NUL being the end of the table list. The
  // literal is split after the first \0 because the digits of the year would otherwise be taken
  // into the octal escape, as \020.
  EXPECT_TRUE(out.contains(QByteArray("2010_05_12_10_20_30\0"
                                      "2010_05_12_10_20_30\0\0",
                                      41)));
}

TEST_F(ProjectFileTest, CutShortFilesLoadWhatParses) {
  addTablesNode();
  const QString a = writeData(QStringLiteral("a.txt"));
  ASSERT_TRUE(ImportTextFile(a, QStringLiteral("Plik A")));
  AppState &app = App();
  app.tree.SetText(app.tree.topLevel[1]->child(0)->child(0), QStringLiteral("Rano"));
  // Valid only until closeProject below, so the encoding has to happen before that.
  const AnyStruct *histItem = app.tree.topLevel[1]->child(0)->child(0)->item.get();
  const QByteArray full = EncodeProject({1, -1, -1, 0, 0, 100, 100}, [&](const AnyStruct &i) {
    std::optional<Placement> p;
    if (&i == histItem)
      p = Placement{1, -1, -1, 0, 0, 400, 300};
    return p;
  });
  closeProject();
  int lastWindows = 0;
  // Each possible length is tried, from the empty file to the whole one, so a cut falls inside
  // every field once.
  for (qsizetype n = 0; n <= full.size(); ++n) {
    ASSERT_TRUE(testutil::writeFile(path("cut.prj"), full.left(n)));
    addTablesNode();
    int windows = 0;
    ProjectLoadHooks hooks;
    hooks.openWindow = [&](AnyStruct &, const QString &, const Placement &) { ++windows; };
    const LoadProjectResult r = LoadProjectFile(path("cut.prj"), hooks);
    // The magic with its NUL takes 23 bytes. From there on the file counts as a project, even if
    // it ends inside the placement or a later record.
    if (n < 23)
      EXPECT_EQ(r, ProjectNotProject) << n;
    else
      EXPECT_EQ(r, ProjectLoaded) << n;
    // A longer file never gives less, and the window needs its whole record.
    EXPECT_GE(windows, lastWindows) << n;
    EXPECT_LE(windows, 1) << n;
    lastWindows = windows;
    // Without this check the bounds above would also hold if no window were ever opened.
    if (n == full.size())
      EXPECT_EQ(windows, 1);
    closeProject();
  }
}

TEST_F(ProjectFileTest, GarbageAfterTheMagicNeverCrashes) {
  // The seed is fixed and the arithmetic unsigned, so it wraps in a defined way and a failing
  // round comes out the same on the next run.
  uint32_t seed = 12345;
  for (int round = 0; round < 200; ++round) {
    // The count of 23 takes in the literal's own NUL, so the random bytes start where the
    // placement is expected.
    QByteArray bytes("Vel-10 Monitor Project", 23);
    const int extra = int(seed % 200);
    for (int i = 0; i < extra; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Mostly small bytes, so that NULs and level bytes turn up often.
      bytes.append(char((seed >> 16) % 5 == 0 ? 0 : (seed >> 16) & 0xff));
    }
    ASSERT_TRUE(testutil::writeFile(path("g.prj"), bytes));
    addTablesNode();
    ProjectLoadHooks hooks;
    // Random names are turned away here and not tried as data files. A refused import must not
    // change the result, which stays ProjectLoaded.
    hooks.importFile = [](const QString &, const QString &) { return false; };
    EXPECT_EQ(LoadProjectFile(path("g.prj"), hooks), ProjectLoaded);
    closeProject();
  }
}

TEST_F(ProjectFileTest, PathsOutsideTheCodePageAreFoundAgain) {
  addTablesNode();
  // Code page 1250 has the letters of the second folder but not those of the first. One path can
  // therefore be stored in that code page, while the other needs a different form and must still
  // be found.
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Замер")));
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Łódź")));
  const QString cyrillic = writeData(QStringLiteral("Замер/a.txt"));
  const QString polish = writeData(QStringLiteral("Łódź/b.txt"));
  ASSERT_TRUE(ImportTextFile(cyrillic, QString()));
  ASSERT_TRUE(ImportTextFile(polish, QString()));
  const QByteArray bytes = EncodeProject({}, nullptr);
  // Polish letters stay single bytes of code page 1250.
  EXPECT_TRUE(bytes.contains(ToCp1250(polish) + '\0'));
  ASSERT_TRUE(WriteFileAtomically(path("c.prj"), bytes));
  closeProject();
  addTablesNode();
  ASSERT_EQ(LoadProjectFile(path("c.prj"), {}), ProjectLoaded);
  ASSERT_EQ(App().fileList.size(), 2);
  EXPECT_EQ(App().fileList.entries[0]->name, cyrillic);
  EXPECT_EQ(App().fileList.entries[1]->name, polish);
  // The tables node and one node for each file: neither path was lost or entered twice.
  EXPECT_EQ(App().tree.topLevel.size(), 3u);
}

TEST_F(ProjectFileTest, StoredPathsComeBackAbsoluteAndWhole) {
  // Relative paths of older files are looked for beside the project; a name whose last
  // byte reads as a cut-off sequence is not taken for its folder.
  const QString beside = writeData(QStringLiteral("obok.txt"));
  ProjectBytes pb;
  pb.text("Vel-10 Monitor Project").placement({1, -1, -1, 0, 0, 100, 100}).byte(0);
  pb.text("obok.txt").text("");
  // The byte cb opens a two-byte sequence in UTF-8, but nothing follows it. It has to be read as
  // the letter Ë of code page 1250, not dropped, which would leave just the folder's path.
  pb.text(QFile::encodeName(dir.path()) + "/\xcb").text("");
  // Names the first file again by a detour through a folder x that was not created, so the path
  // has to be tidied as text before it is used.
  pb.text(QFile::encodeName(dir.path()) + "/./x/../obok.txt").text("");
  pb.byte(0);
  ASSERT_TRUE(testutil::writeFile(path("p.prj"), pb.b));
  addTablesNode();
  QStringList imported;
  ProjectLoadHooks hooks;
  // Records the path as the loader hands it over, already absolute and tidied, and then imports it
  // for real so that the file list can be checked too.
  hooks.importFile = [&imported](const QString &file, const QString &) {
    imported << file;
    return ImportTextFile(file, QString());
  };
  const ProjectLoadReport report = LoadProjectFileEx(path("p.prj"), hooks);
  // No file named Ë exists, so its import fails, yet the project file itself was read to its end.
  EXPECT_TRUE(report.complete);
  EXPECT_EQ(imported, (QStringList{beside, dir.filePath(QStringLiteral("Ë")), beside}));
  ASSERT_EQ(App().fileList.size(), 1) << "the same file twice is one entry";
  EXPECT_EQ(App().fileList.entries[0]->name, beside);
}

TEST(ProjectReaderTest, ReadsStopAtTheEnd) {
  const QByteArray data("ab\0c", 4);
  ProjectReader in(data);
  QByteArray t;
  ASSERT_TRUE(in.readText(t));
  EXPECT_EQ(t, QByteArray("ab"));
  EXPECT_FALSE(in.readText(t)); // "c" has no NUL
  // A read that fails for want of a NUL still uses up the rest of the data, so no later read can
  // start in the middle of a broken text.
  EXPECT_TRUE(in.atEnd());
  uint8_t b = 0;
  EXPECT_FALSE(in.readByte(b));
  Placement p;
  EXPECT_FALSE(in.readPlacement(p));
}

TEST(ProjectPathTest, ExtensionAndDirectoryRules) {
  struct Case {
    const char *in;
    const char *out;
  };
  for (const Case &c :
       {Case{"/home/jan/budowa", "/home/jan/budowa.prj"},
        Case{"/home/jan/budowa.prj", "/home/jan/budowa.prj"},
        Case{"/home/jan.k/budowa", "/home/jan.k/budowa"}, Case{"budowa", "budowa.prj"}})
    EXPECT_EQ(WithProjectExtension(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  EXPECT_EQ(ProjectDirectoryOf(QStringLiteral("/home/jan/budowa.prj")),
            QStringLiteral("/home/jan"));
  // A bare file name has no folder part, and the result is empty rather than a dot.
  EXPECT_EQ(ProjectDirectoryOf(QStringLiteral("budowa.prj")), QString());
}

TEST(AtomicWriteTest, ReplacesWholeAndFailsCleanly) {
  QTemporaryDir dir;
  const QString p = dir.filePath(QStringLiteral("f.bin"));
  ASSERT_TRUE(WriteFileAtomically(p, QByteArray("old content")));
  // The new content is shorter than the old, 3 bytes against 11, so any remainder of the old file
  // would show in the comparison.
  ASSERT_TRUE(WriteFileAtomically(p, QByteArray("new")));
  EXPECT_EQ(testutil::readFile(p), QByteArray("new"));
  // One entry means that the temporary file of the write was not left beside the target.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
  // Missing folders are not created; the write reports failure.
  EXPECT_FALSE(WriteFileAtomically(dir.filePath(QStringLiteral("no/such/dir/f.bin")), "x"));
}

} // namespace

namespace {

// Three items of one title; the records rename them in turn, and a later record may name a
// title that an earlier one gave.
TEST_F(ProjectFileTest, RecordsFollowRenamesMadeByEarlierRecords) {
  addTablesNode();
  std::vector<QString> files;
  for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
    files.push_back(writeData(QString::fromLatin1(name)));
    ASSERT_TRUE(ImportTextFile(files.back(), QString()));
  }
  AppState &app = App();
  const QString title = app.tree.topLevel[1]->child(0)->child(0)->text;
  closeProject();

  struct Case {
    std::vector<std::pair<QByteArray, QByteArray>> records; // title, rename
    std::vector<QString> texts;                             // of the three histories after
  };
  const QByteArray t = ToCp1250(title);
  // In the second case the first record turns history 1 into "Rano" and the next finds it by that
  // text and makes it "Znowu". The third record then takes history 2, the first that still has the
  // title, and history 3 is left alone.
  const std::vector<Case> cases = {
      // Each record with the title takes the first node that still carries it.
      {{{t, "Rano"}, {t, "Poludnie"}, {t, "Wieczor"}}, {"Rano", "Poludnie", "Wieczor"}},
      // A record naming a title an earlier record gave finds that node again.
      {{{t, "Rano"}, {"Rano", "Znowu"}, {t, "Drugi"}}, {"Znowu", "Drugi", title}},
      // An empty rename leaves the node and its title where they are.
      {{{t, ""}, {t, "Pierwszy"}}, {"Pierwszy", title, title}},
      // A title nobody carries is skipped and the records after it still apply.
      {{{"brak", "X"}, {t, "Jeden"}}, {"Jeden", title, title}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    ProjectBytes pb;
    pb.text("Vel-10 Monitor Project").placement({1, -1, -1, 0, 0, 100, 100}).byte(0);
    // The order of the files here fixes the order of the nodes, and with it which history counts
    // as the first to carry a title.
    for (const QString &f : files)
      pb.text(f.toLocal8Bit()).text("");
    pb.byte(0);
    for (const auto &[recordTitle, rename] : cases[c].records)
      pb.text(recordTitle).byte(2).text(rename).byte(0);
    ASSERT_TRUE(testutil::writeFile(path("r.prj"), pb.b));
    addTablesNode();
    ASSERT_EQ(LoadProjectFile(path("r.prj"), {}), ProjectLoaded);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(app.tree.topLevel[size_t(i + 1)]->child(0)->child(0)->text,
                cases[c].texts[size_t(i)])
          << "case " << c << " history " << i;
    closeProject();
  }
}

// The loader walks the tree once for the node records whatever the number of files, and
// looks the files up without stepping through the file list.
TEST_F(ProjectFileTest, LoadingWalksTheTreeOnceAndCountsTheFiles) {
  std::vector<QString> files;
  for (int i = 0; i < 30; ++i)
    files.push_back(writeData(QStringLiteral("f%1.txt").arg(i)));
  // Two sizes are needed to tell constant work from growing work: the number of walks must be 1
  // for 5 files as for 30.
  for (int n : {5, 30}) {
    ProjectBytes pb;
    pb.text("Vel-10 Monitor Project").placement({1, -1, -1, 0, 0, 100, 100}).byte(0);
    for (int i = 0; i < n; ++i)
      pb.text(files[size_t(i)].toLocal8Bit()).text("");
    pb.byte(0);
    ASSERT_TRUE(testutil::writeFile(path("w.prj"), pb.b));
    addTablesNode();
    AppState &app = App();
    // The counters are cleared after the tables node is added, so that only the work of the load
    // is counted.
    app.tree.work = TreeWork();
    app.fileList.entriesScanned = 0;
    std::vector<std::pair<int, int>> progress;
    ProjectLoadHooks hooks;
    hooks.fileRead = [&progress](int done, int total) { progress.emplace_back(done, total); };
    ASSERT_EQ(LoadProjectFile(path("w.prj"), hooks), ProjectLoaded);
    EXPECT_EQ(app.fileList.size(), n);
    EXPECT_EQ(app.tree.work.walks, 1) << n;
    EXPECT_EQ(app.tree.work.rowScans, 0) << n;
    // The one is the tables node. Each file adds five: its own node, the two group nodes, a
    // history and a summary, which makes 26 nodes for 5 files and 151 for 30.
    EXPECT_EQ(app.tree.work.nodesVisited, 1 + 5 * n) << n;
    EXPECT_EQ(app.fileList.entriesScanned, 0) << n;
    // There is one call before the first file and one after each, from (0, n) to (n, n), so the
    // total has to be known before any file is imported.
    ASSERT_EQ(progress.size(), size_t(n + 1));
    for (int i = 0; i <= n; ++i)
      EXPECT_EQ(progress[size_t(i)], std::make_pair(i, n));
    closeProject();
  }
}

} // namespace
