/*
 * Checks the main window from its plain rules up to whole program starts. The free functions
 * behind it, which work out the enabled commands, split hints, name form classes and keep the
 * configuration file, are called directly with fixed inputs. The window tests then build a real
 * TMainForm1 over a temporary start directory and read back its menus, toolbar, status bar and
 * command states. The application state is shared by whatever window exists, so the windows live
 * one after another, and the last test passes a project from one to the next through the
 * configuration file alone.
 */
#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/vel10mon.h"
#include "support/testutil.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each row gives one situation and the full set of commands it enables; the loop below turns that
// set into an expectation for each command in the map, so a row fails both for a missing command
// and for a surplus one.
TEST(CommandStatesTest, TableOfCases) {
  struct Case {
    const char *what;
    // The rows fill it in this order: whether a project is open, a window figure that is 1 with
    // the project window alone and 2 with another form beside it, the class name of the active
    // form, the zoom level, the record count.
    CommandContext context;
    std::vector<const char *> enabled; // everything else is disabled
  };
  const std::vector<const char *> always = {};
  // Neighbouring rows differ in one input to show its effect. Without an active child only
  // AddTabBtn drops out. Level 0 allows zooming in only, level 31 zooming out only, level 5 both.
  // With no records a table keeps TabGraphItem and AssessItem but loses their buttons, TabGraphBtn
  // and AssessBtn.
  const std::vector<Case> cases = {
      {"nothing open", {false, 0, "", 0, 0}, {}},
      {"project window only",
       {true, 1, "TProjForm", 0, 0},
       {"FileOpenItem", "O1", "FileConfigItem", "ConfigBtn", "OpenBtn", "ProjectCloseItem",
        "FileCloseItem", "FileNewItem", "SaveBtn", "WindowCascadeItem", "WindowTileItem",
        "WindowArrangeItem", "WindowMinimizeItem", "AddTabBtn"}},
      {"project open, no child active",
       {true, 1, "", 0, 0},
       {"FileOpenItem", "O1", "FileConfigItem", "ConfigBtn", "OpenBtn", "ProjectCloseItem",
        "FileCloseItem", "FileNewItem", "SaveBtn", "WindowCascadeItem", "WindowTileItem",
        "WindowArrangeItem", "WindowMinimizeItem"}},
      {"history at level 0",
       {true, 2, "THistForm", 0, 0},
       {"FileOpenItem",
        "O1",
        "FileConfigItem",
        "ConfigBtn",
        "OpenBtn",
        "ProjectCloseItem",
        "FileCloseItem",
        "FileNewItem",
        "SaveBtn",
        "WindowCascadeItem",
        "WindowTileItem",
        "WindowArrangeItem",
        "WindowMinimizeItem",
        "AddTabBtn",
        "ZoomInItem",
        "ZoomInBtn",
        "CursAdjustItem",
        "CumItem",
        "LevItem",
        "CumBtn",
        "LevBtn",
        "CutItem",
        "CutBtn",
        "TeItem",
        "TeBtn",
        "PrintItem",
        "PrintBtn"}},
      {"history at level 31",
       {true, 2, "THistForm", 31, 0},
       {"FileOpenItem",
        "O1",
        "FileConfigItem",
        "ConfigBtn",
        "OpenBtn",
        "ProjectCloseItem",
        "FileCloseItem",
        "FileNewItem",
        "SaveBtn",
        "WindowCascadeItem",
        "WindowTileItem",
        "WindowArrangeItem",
        "WindowMinimizeItem",
        "AddTabBtn",
        "ZoomOutItem",
        "ZoomOutBtn",
        "NoZoomItem",
        "NoZoomBtn",
        "CursAdjustItem",
        "CumItem",
        "LevItem",
        "CumBtn",
        "LevBtn",
        "CutItem",
        "CutBtn",
        "TeItem",
        "TeBtn",
        "PrintItem",
        "PrintBtn"}},
      {"history at level 5",
       {true, 2, "THistForm", 5, 0},
       {"FileOpenItem",
        "O1",
        "FileConfigItem",
        "ConfigBtn",
        "OpenBtn",
        "ProjectCloseItem",
        "FileCloseItem",
        "FileNewItem",
        "SaveBtn",
        "WindowCascadeItem",
        "WindowTileItem",
        "WindowArrangeItem",
        "WindowMinimizeItem",
        "AddTabBtn",
        "ZoomInItem",
        "ZoomInBtn",
        "ZoomOutItem",
        "ZoomOutBtn",
        "NoZoomItem",
        "NoZoomBtn",
        "CursAdjustItem",
        "CumItem",
        "LevItem",
        "CumBtn",
        "LevBtn",
        "CutItem",
        "CutBtn",
        "TeItem",
        "TeBtn",
        "PrintItem",
        "PrintBtn"}},
      {"empty table",
       {true, 2, "TTableForm", 0, 0},
       {"FileOpenItem", "O1", "FileConfigItem", "ConfigBtn", "OpenBtn", "ProjectCloseItem",
        "FileCloseItem", "FileNewItem", "SaveBtn", "WindowCascadeItem", "WindowTileItem",
        "WindowArrangeItem", "WindowMinimizeItem", "AddTabBtn", "TabGraphItem", "TeItem", "TeBtn",
        "PrintItem", "PrintBtn", "AssessItem"}},
      {"table with records",
       {true, 2, "TTableForm", 0, 3},
       {"FileOpenItem",
        "O1",
        "FileConfigItem",
        "ConfigBtn",
        "OpenBtn",
        "ProjectCloseItem",
        "FileCloseItem",
        "FileNewItem",
        "SaveBtn",
        "WindowCascadeItem",
        "WindowTileItem",
        "WindowArrangeItem",
        "WindowMinimizeItem",
        "AddTabBtn",
        "TabGraphItem",
        "TabGraphBtn",
        "AssessItem",
        "AssessBtn",
        "TeItem",
        "TeBtn",
        "PrintItem",
        "PrintBtn"}},
      {"summary",
       {true, 2, "TSummForm", 0, 0},
       {"FileOpenItem", "O1", "FileConfigItem", "ConfigBtn", "OpenBtn", "ProjectCloseItem",
        "FileCloseItem", "FileNewItem", "SaveBtn", "WindowCascadeItem", "WindowTileItem",
        "WindowArrangeItem", "WindowMinimizeItem", "AddTabBtn", "CopyItem"}},
      {"explorer without a project",
       {false, 1, "Texplvel10v2", 0, 0},
       {"FileOpenItem", "O1", "FileConfigItem", "ConfigBtn", "OpenBtn", "ProjectCloseItem",
        "FileCloseItem", "FileNewItem", "SaveBtn", "WindowCascadeItem", "WindowTileItem",
        "WindowArrangeItem", "WindowMinimizeItem", "AddTabBtn"}},
  };
  for (const Case &c : cases) {
    const QMap<QString, bool> states = ComputeCommandStates(c.context);
    // The map lists disabled commands too, so its size is the same in each situation. The rows
    // between them name 36 different commands; one added to the map has to be counted here and
    // listed in the rows that enable it.
    EXPECT_EQ(states.size(), 36) << c.what;
    QStringList expected;
    for (const char *name : c.enabled)
      expected << QString::fromLatin1(name);
    // Walking the map tests both directions at once: a listed command must be true and an unlisted
    // one false.
    for (auto it = states.begin(); it != states.end(); ++it)
      EXPECT_EQ(it.value(), expected.contains(it.key()))
          << c.what << ": " << it.key().toStdString();
    // The walk above visits only keys the map has, so a listed name that is misspelt or gone from
    // the map would pass unnoticed without this second look.
    for (const QString &name : expected)
      EXPECT_TRUE(states.contains(name)) << c.what << ": " << name.toStdString();
  }
}

// A hint holds a short and a long part parted by a bar. These cases fix what happens when the long
// part is empty, when there is no bar and when there are several.
TEST(HintTest, ShortAndLongParts) {
  EXPECT_EQ(LongHint(QStringLiteral("Otwórz projekt|")), QString());
  EXPECT_EQ(ShortHint(QStringLiteral("Otwórz projekt|")), QStringLiteral("Otwórz projekt"));
  // Without a bar the whole text serves as the long part, so a plain hint still has something to
  // show.
  EXPECT_EQ(LongHint(QStringLiteral("Zakończenie programu")),
            QStringLiteral("Zakończenie programu"));
  // Only the first bar separates; later ones belong to the long part.
  EXPECT_EQ(LongHint(QStringLiteral("a|b|c")), QStringLiteral("b|c"));
}

TEST(FormClassNameTest, NamespacesAreDropped) {
  QObject plain;
  EXPECT_EQ(FormClassName(&plain), QStringLiteral("QObject"));
  // A null form is allowed and yields the empty name, the value the command table uses for having
  // no active child.
  EXPECT_EQ(FormClassName(nullptr), QString());
}

class ConfigFileTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
};

// Takes one file through its states in turn: missing, written, too long, empty, deleted. Each step
// builds on what the previous one left on disk, so their order matters.
TEST_F(ConfigFileTest, ReadWriteDeleteAndCut) {
  const QString start = dir.path();
  // A missing file gives no value at all, which callers can tell from an empty file, read further
  // down as a value that is empty.
  EXPECT_FALSE(ReadConfigFile(start).has_value());
  WriteConfigFile(start, QStringLiteral("/home/jan/budowa.prj"));
  // The raw bytes are compared, so a line end or terminator added by the writer would fail here
  // even if the reader dropped it again.
  EXPECT_EQ(testutil::readFile(ConfigFilePath(start)), QByteArray("/home/jan/budowa.prj"));
  EXPECT_EQ(ReadConfigFile(start).value(), QStringLiteral("/home/jan/budowa.prj"));
  // The file is written past WriteConfigFile to get a content longer than the reader takes: of 300
  // bytes it returns the first 256 and drops the other 44 without an error.
  ASSERT_TRUE(testutil::writeFile(ConfigFilePath(start), QByteArray(300, 'a')));
  EXPECT_EQ(ReadConfigFile(start).value(), QString(256, u'a'));
  ASSERT_TRUE(testutil::writeFile(ConfigFilePath(start), QByteArray()));
  // This has to stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(ReadConfigFile(start).has_value());
  EXPECT_TRUE(ReadConfigFile(start)->isEmpty());
  DeleteConfigFile(start);
  EXPECT_FALSE(QFile::exists(ConfigFilePath(start)));
  EXPECT_TRUE(ConfigFilePath(start).endsWith(QDir::separator() + QStringLiteral("VEL10MON.CFG")));
}

// Gives each test its own start directory, so that a window built in it finds only the
// configuration the test put there. The windows are locals of the tests and are gone before
// TearDown runs.
class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Must be set before a TMainForm1 starts, since the start directory decides which
    // configuration file names the project to open.
    state.state().startDirectory = dir.path();
  }
  // Runs while the members still exist, so the database is closed before the temporary directory
  // is removed.
  void TearDown() override { CloseNadirDatabase(); }
  QTemporaryDir dir;
  ScopedAppState state;
};

TEST_F(MainFormTest, MenusCarryTheirItemsInOrder) {
  TMainForm1 main;
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Vel Monitor"));
  // The constructor registers the window both ways, which is why the tests keep only one main
  // window alive at a time.
  EXPECT_EQ(MainForm(), &main);
  EXPECT_EQ(App().mainWindow, &main);
  QStringList titles;
  for (QAction *a : main.menuBar()->actions())
    titles << a->text();
  // The text of an action keeps its ampersands, so these lists also pin the letter that opens each
  // menu with Alt.
  EXPECT_EQ(titles, (QStringList{"&Plik", "&Edycja", "&Widok", "&Projekt", "&Okna", "P&omoc"}));
  // Separators come out as a dash, so the grouping of a menu is compared together with its
  // captions and order.
  auto captions = [](QMenu *menu) {
    QStringList out;
    for (QAction *a : menu->actions())
      out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  };
  EXPECT_EQ(captions(main.FileMenu),
            (QStringList{"&Otwórz", "Otworz binarny", "&Zamknij", "&Nowy", "-", "&Drukuj", "-",
                         "&Konfiguracja", "-", "&Wyjście", "-", "Pod&gląd wydruku",
                         "Zapisz o&braz (PNG, SVG)...", "&Eksportuj historię do CSV...", "-",
                         "Ostatnie &projekty"}));
  EXPECT_EQ(
      captions(main.ViewMenu),
      (QStringList{"&Powiększenie", "P&omniejszenie", "C&ała historia", "-",
                   "&Dodaj obszar wycięcia", "&Rozsuń kursory", "-", "&Czas narażenia na hałas Te",
                   "Rozkład &skumulowany", "Rozkład po&ziomów", "W&ykres zestawienia",
                   "Ocena &narażenia"}));
  EXPECT_EQ(captions(main.TabMenu),
            (QStringList{"&Pokaż zestawienie", "&Dodaj nowe zestawienie", "&Usuń zestawienie",
                         "&Zmień nazwę", "&Exportuj do pliku", "Exportuj do pliku &CSV"}));
  EXPECT_EQ(captions(main.TreeViewMenu),
            (QStringList{"&Pokaż", "&Usuń", "&Zmień nazwę", "Ustaw &domyślną nazwę"}));
  // Some captions repeat those of the View menu with another access letter: there "C&ała historia"
  // leaves C to "&Czas narażenia", while here "&Cała historia" takes C and leaves A to "&Anuluj".
  EXPECT_EQ(captions(main.CancelCutMenu),
            (QStringList{"&Powiększenie", "P&omniejszenie", "&Cała historia", "-",
                         "&Dodaj obszar wycięcia", "&Anuluj obszar wycięcia", "&Rozsuń kursory",
                         "-", "&Eksportuj historię do CSV...", "Zapisz o&braz (PNG, SVG)..."}));
  EXPECT_EQ(main.FileExitItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_X));
  EXPECT_EQ(main.FileOpenItem->statusTip(), QStringLiteral("Otwarcie pliku z danymi"));
  EXPECT_EQ(main.FileMenu->menuAction()->statusTip(),
            QStringLiteral("Zarządzanie plikami z danymi"));
  // Hidden although the command table enables it: visibility and enabling are separate, and
  // UpdateCommandStates is not what brings this item out.
  EXPECT_FALSE(main.WindowArrangeItem->isVisible());
  EXPECT_EQ(main.Timer1->interval(), 2000);
  // The timer already runs after construction, before the window is shown or any event is
  // processed.
  EXPECT_TRUE(main.Timer1->isActive());
}

TEST_F(MainFormTest, ToolbarButtonsStandAtTheirPlaces) {
  TMainForm1 main;
  EXPECT_EQ(main.SpeedPanel->height(), 30);
  struct Button {
    QAction *action;
    int x;
    const char *tip;
  };
  // Buttons of a group touch, 25 pixels apart, and 12 pixels part the groups: 3 + 25 + 12 = 40 for
  // OpenBtn, 65 + 25 + 12 = 102 for ZoomInBtn. Widening or inserting a button shifts all those to
  // its right.
  const std::vector<Button> buttons = {
      {main.ProjOpenBtn, 3, "Otwórz projekt"},
      {main.OpenBtn, 40, "Otwórz"},
      {main.PrintBtn, 65, "Drukuj"},
      {main.ZoomInBtn, 102, "Powiększenie"},
      {main.ZoomOutBtn, 127, "Pomniejszenie"},
      {main.NoZoomBtn, 152, "Cała historia"},
      {main.TeBtn, 177, "Czas narażenia na hałas Te"},
      {main.CumBtn, 202, "Rozkład skumulowany"},
      {main.LevBtn, 227, "Rozkład poziomów"},
      {main.TabGraphBtn, 252, "Wykres zestawienia"},
      {main.AddTabBtn, 277, "Dodanie nowego zestawienia"},
      {main.CutBtn, 302, "Dodanie obszaru wycięcia"},
      {main.ExitBtn, 339, "Wyjście z programu"},
      {main.SaveBtn, 376, "Transmisja danych do komputera"},
      {main.ConfigBtn, 401, "Konfiguracja"},
      {main.AssessBtn, 438, "Ocena narażenia"},
  };
  for (const Button &b : buttons) {
    QToolButton *button = main.buttonOf(b.action);
    ASSERT_NE(button, nullptr) << b.tip;
    // The window is never shown here, so the places must be set by its construction and not by a
    // layout that waits for the first show.
    EXPECT_EQ(button->geometry(), QRect(b.x, 2, 25, 25)) << b.tip;
    EXPECT_EQ(b.action->toolTip(), QString::fromUtf8(b.tip));
    EXPECT_TRUE(b.action->statusTip().isEmpty()) << b.tip;
  }
  EXPECT_EQ(main.TeBtn->text(), QStringLiteral("Te"));
  EXPECT_FALSE(main.buttonOf(main.CopyBtn)->isVisible());
}

TEST_F(MainFormTest, StatusBarShowsTheLongHint) {
  TMainForm1 main;
  // The hint goes through the same split as in LongHint: only the part after the bar reaches the
  // status bar.
  main.ShowHintInStatusBar(QStringLiteral("Drukuj|Drukowanie"));
  EXPECT_EQ(main.StatusBar->currentMessage(), QStringLiteral("Drukowanie"));
  main.ShowHintInStatusBar(QStringLiteral("Zakończenie programu"));
  EXPECT_EQ(main.StatusBar->currentMessage(), QStringLiteral("Zakończenie programu"));
}

TEST_F(MainFormTest, EnablingFollowsTheWindows) {
  TMainForm1 main;
  main.resize(1200, 800);
  main.UpdateCommandStates();
  EXPECT_FALSE(main.FileOpenItem->isEnabled());
  EXPECT_FALSE(main.AddTabBtn->isEnabled());
  // Opening a project and the help contents are not among the commands in the table above, so they
  // stay available with nothing open.
  EXPECT_TRUE(main.ProjectOpenItem->isEnabled());
  EXPECT_TRUE(main.HelpCntItem->isEnabled());
  main.OpenProject(dir.filePath(QStringLiteral("p.prj")));
  // The frame is never shown, so the test activates the project window itself; with no active
  // child AddTabBtn would stay disabled, as in the table's third row.
  main.mdiArea()->setActiveSubWindow(main.mdiArea()->subWindowList().first());
  main.UpdateCommandStates();
  EXPECT_TRUE(main.FileOpenItem->isEnabled());
  EXPECT_TRUE(main.OpenBtn->isEnabled());
  EXPECT_TRUE(main.AddTabBtn->isEnabled());
  // These need a history, a table or a summary in front; the project window alone must not enable
  // them.
  for (QAction *a : {main.ZoomInItem, main.CutBtn, main.TeItem, main.PrintItem, main.CopyItem,
                     main.CumBtn, main.LevItem})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  // No UpdateCommandStates follows, so closing the project has to refresh the states by itself.
  main.CloseProject();
  EXPECT_FALSE(main.FileOpenItem->isEnabled());
  EXPECT_TRUE(App().projectPath.isEmpty());
}

// Three starts in a row share only the directory. The first opens the configured project and is
// closed with it open, the second closes the project before the window, and the third finds
// nothing to open.
TEST_F(MainFormTest, StartOpensTheLastProjectAndCloseRemembersIt) {
  const QString project = dir.filePath(QStringLiteral("last.prj"));
  // Only the name is written; the project file does not exist yet, so the first start has to cope
  // with a missing file and create the project.
  WriteConfigFile(dir.path(), project);
  {
    TMainForm1 main;
    main.resize(1000, 700);
    main.show();
    // The project opens from the event loop after the show, not in the constructor. The loop ends
    // as soon as the window is there and gives up after five rounds, leaving the assertion to
    // report it.
    for (int i = 0; i < 5 && !main.projectWindow(); ++i)
      QApplication::processEvents();
    ASSERT_NE(main.projectWindow(), nullptr);
    EXPECT_EQ(App().projectPath, project);
    EXPECT_EQ(main.projectWindow()->windowTitle(), project);
    main.close();
  }
  // The new project was saved and the configuration names it.
  EXPECT_TRUE(QFile::exists(project));
  // Closing with a project open writes its path in the file system's encoding, the form in which
  // the next start reads it.
  EXPECT_EQ(testutil::readFile(ConfigFilePath(dir.path())), QFile::encodeName(project));
  {
    TMainForm1 main;
    main.show();
    for (int i = 0; i < 5 && !main.projectWindow(); ++i)
      QApplication::processEvents();
    ASSERT_NE(main.projectWindow(), nullptr);
    // Closing the project first is what makes the difference to the block before: the window then
    // ends with no project, and the configuration file is deleted.
    main.CloseProject();
    main.close();
  }
  EXPECT_FALSE(QFile::exists(ConfigFilePath(dir.path())));
  {
    TMainForm1 main;
    main.show();
    // Nothing is expected to appear, so there is no condition to wait for; two rounds give a
    // wrongly scheduled opening the chance to show itself.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(main.projectWindow(), nullptr);
    EXPECT_TRUE(App().projectPath.isEmpty());
    main.close();
  }
}

} // namespace
