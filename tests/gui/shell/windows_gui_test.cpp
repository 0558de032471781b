// Every window kind used as a user uses it: the main window shown, the window opened from
// the project tree, its main controls worked with the mouse and the keys, and the window
// closed each way a user can close it. Nothing here calls a slot or a command.

#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/tableitem.h"
#include "gui/player/playerform.h"
#include "gui/player/playeroutput.h"
#include "gui/project/binimport_gui.h"
#include "gui/project/projform.h"
#include "gui/shell/appsetup.h"
#include "gui/shell/mainform.h"
#include "gui/shell/viewfactory.h"
#include "gui/shell/waitdlg.h"
#include "gui/windows/histform.h"
#include "gui/windows/statdlg.h"
#include "gui/windows/summform.h"
#include "gui/windows/tabform.h"
#include "gui/windows/tedlg.h"
#include "support/scenefixture.h"
#include "support/testutil.h"
#include "support/uidriver.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace ui = uidriver;

namespace {

enum class CloseWay { TitleBarButton, SystemMenu, FileClose, Escape, CtrlF4 };
const char *Name(CloseWay way) {
  switch (way) {
  case CloseWay::TitleBarButton:
    return "title-bar button";
  case CloseWay::SystemMenu:
    return "window menu";
  case CloseWay::FileClose:
    return "Plik > Zamknij";
  case CloseWay::Escape:
    return "Escape";
  case CloseWay::CtrlF4:
    return "Ctrl+F4";
  }
  return "?";
}
const CloseWay kEveryWay[] = {CloseWay::TitleBarButton, CloseWay::SystemMenu, CloseWay::FileClose,
                              CloseWay::Escape, CloseWay::CtrlF4};

class ShownProgram : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    savedOutput = PlayerOutputFactoryInUse();
    PlayerOutputFactoryInUse() = OpenSilentOutput;
    InstallViewFactory();
    main = std::make_unique<TMainForm1>();
    wait = std::make_unique<TWaitDialog>(main.get());
    ASSERT_TRUE(ui::showMain(*main));
    dataPath = scene::WriteDataFile(dir.path(), QStringLiteral("P0001.txt"));
    scene::WriteCompanions(dir.path(), QStringLiteral("P0001"));
    // The project is set up by the program's own steps; what is tested below is input.
    main->OpenProject(dir.filePath(QStringLiteral("budowa.prj")));
    main->OpenDataFile(dataPath);
    ui::settle();
    ASSERT_NE(project(), nullptr);
  }
  void TearDown() override {
    wait.reset();
    main.reset();
    PlayerOutputFactoryInUse() = savedOutput;
    App().viewFactory = nullptr;
    CloseNadirDatabase();
  }

  TProjForm *project() const { return main->projectWindow(); }
  TreeNode *tablesNode() const { return App().tree.topLevel.at(0).get(); }
  TreeNode *fileNode() const { return App().tree.topLevel.at(1).get(); }
  TreeNode *historyNode() const { return fileNode()->child(0)->child(0); }
  TreeNode *summaryNode() const { return fileNode()->child(1)->child(0); }
  HistoryStruct &history() const {
    return *dynamic_cast<HistoryStruct *>(historyNode()->item.get());
  }
  QModelIndex indexOf(const TreeNode *node) const { return project()->model()->indexOf(node); }
  QList<QMdiSubWindow *> windows() const {
    return main->mdiArea()->subWindowList(QMdiArea::CreationOrder);
  }
  template <class Form> Form *windowOf() const {
    for (QMdiSubWindow *sub : windows())
      if (auto *form = qobject_cast<Form *>(sub->widget()))
        return form;
    return nullptr;
  }
  void doubleClickNode(const TreeNode *node) {
    ui::doubleClickNode(project()->TreeView, indexOf(node));
  }
  // Right click on the node and the pop-up menu's item.
  void popupOnNode(const TreeNode *node, QAction *action) {
    ui::clickNode(project()->TreeView, indexOf(node), Qt::RightButton);
    QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no pop-up menu";
    ASSERT_TRUE(menu->actions().contains(action)) << action->text().toStdString();
    ui::pick(menu, action);
  }
  QStringList windowList() { return ui::windowMenuEntries(*main, main->WindowMenu); }
  bool listed(const QString &caption) {
    for (const QString &entry : windowList())
      if (entry.endsWith(QLatin1Char(' ') + caption))
        return true;
    return false;
  }

  void closeBy(CloseWay way, QMdiSubWindow *sub) {
    // The keys go to the active window: the user clicks its title bar first.
    if (way == CloseWay::Escape || way == CloseWay::CtrlF4)
      ui::click(sub, ui::titleBarPoint(sub));
    switch (way) {
    case CloseWay::TitleBarButton:
      ui::clickTitleBarButton(sub, QStyle::SC_TitleBarCloseButton);
      break;
    case CloseWay::SystemMenu: {
      ui::clickTitleBarButton(sub, QStyle::SC_TitleBarSysMenu);
      QMenu *menu = sub->systemMenu();
      ASSERT_TRUE(ui::waitFor([menu] { return menu->isVisible(); }, 1000)) << "no window menu";
      QAction *close = nullptr;
      for (QAction *a : menu->actions())
        if (a->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4)))
          close = a;
      ASSERT_NE(close, nullptr);
      ui::pick(menu, close);
      break;
    }
    case CloseWay::FileClose:
      ASSERT_TRUE(ui::openMenu(*main, main->FileMenu));
      ui::pick(main->FileMenu, main->FileCloseItem);
      break;
    case CloseWay::Escape:
      ui::key(Qt::Key_Escape);
      break;
    case CloseWay::CtrlF4:
      ui::key(Qt::Key_F4, Qt::ControlModifier);
      break;
    }
  }

  // Closes the window one way and checks that it went: freed, out of the area and of the
  // "Okna" list, its FormClose run once.
  void expectClosedBy(CloseWay way, TMyForm *form) {
    SCOPED_TRACE(Name(way));
    QPointer<TMyForm> guard(form);
    QPointer<QMdiSubWindow> sub(form->subWindow());
    ASSERT_TRUE(sub);
    const QString caption = form->windowTitle();
    int closes = 0;
    QObject::connect(form, &TMyForm::formClosed, [&closes] { ++closes; });
    closeBy(way, sub);
    EXPECT_TRUE(ui::waitFor([&] { return guard.isNull() && sub.isNull(); }, 1000))
        << "the window is still there";
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(listed(caption)) << windowList().join(QLatin1Char('|')).toStdString();
    if (sub) // leave nothing behind for the next round
      main->DestroySubWindow(sub);
  }

  QTemporaryDir dir;
  ScopedAppState state;
  PlayerOutputFactory savedOutput;
  std::unique_ptr<TMainForm1> main;
  std::unique_ptr<TWaitDialog> wait;
  QString dataPath;
};

// ---- history window ----

TEST_F(ShownProgram, HistoryWindowOpensWorksAndClosesEveryWay) {
  int expectedCursor = 0;
  for (CloseWay way : kEveryWay) {
    SCOPED_TRACE(Name(way));
    history().exposureTime = 3600; // a Te left from before; every opening resets it
    // Opened the way a user opens it: double click, or the pop-up's "Pokaż".
    if (way == CloseWay::SystemMenu)
      popupOnNode(historyNode(), main->ViewItem);
    else
      doubleClickNode(historyNode());
    auto *hist = windowOf<THistForm>();
    ASSERT_NE(hist, nullptr);
    ASSERT_TRUE(hist->isVisible());
    EXPECT_EQ(hist->windowTitle(), history().GetTitle(false));
    EXPECT_TRUE(listed(hist->windowTitle()));
    // Each opening reads the events and the recording again and resets Te; the cursors
    // are the item's and survive the closing.
    EXPECT_EQ(hist->Events().size(), 2u);
    EXPECT_TRUE(hist->hasRecording);
    EXPECT_EQ(history().exposureTime, 28800);
    EXPECT_EQ(hist->ScrollBar1()->value(), expectedCursor);
    // The left cursor one sample on, by its bar's arrow.
    QScrollBar *bar = hist->ScrollBar1();
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = bar->value();
    option.subControls = QStyle::SC_All;
    const QRect addLine = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                       QStyle::SC_ScrollBarAddLine, bar);
    ui::click(bar, addLine.center());
    ++expectedCursor;
    EXPECT_EQ(history().cursorFirst[0], expectedCursor);
    expectClosedBy(way, hist);
  }
}

// A click on a column box hides its trace and shows it again; the repaint of the traces
// leaves the time axis standing.
TEST_F(ShownProgram, HistoryColumnBoxesFollowTheMouse) {
  doubleClickNode(historyNode());
  auto *hist = windowOf<THistForm>();
  ASSERT_NE(hist, nullptr);
  ui::settle();
  const HistLayout lay = hist->ScreenLayout();
  const QRect form = ui::screenRect(hist);
  const QRgb red = qRgb(255, 0, 0); // column 1, "Leq"
  auto pixelsOf = [&](QRgb colour) {
    const QImage image = ui::screenImage(hist);
    int n = 0;
    for (int y = form.top() + lay.T; y < form.top() + lay.plotBottom; ++y)
      for (int x = form.left() + lay.plotLeft; x < form.left() + hist->width() - 1; ++x)
        n += image.pixel(x, y) == (colour | 0xff000000u);
    return n;
  };
  // The axis is a two-pixel black line under the strip; its lower row lies below the
  // selection bar, which is black as well.
  auto axisBlack = [&] {
    const QImage image = ui::screenImage(hist);
    const int y = form.top() + lay.plotBottom + lay.U - 1;
    int black = 0, all = 0;
    for (int x = form.left() + 40; x < form.left() + hist->width() - 10; ++x, ++all)
      black += qGray(image.pixel(x, y)) < 60;
    return black == all;
  };
  ASSERT_GT(pixelsOf(red), 50) << "the Leq trace is drawn";
  ASSERT_TRUE(axisBlack());

  QCheckBox *box = hist->CheckBox(2);
  ui::click(box, QPoint(box->height() / 2, box->height() / 2));
  ui::settle();
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(history().columnVisible[1]);
  EXPECT_EQ(pixelsOf(red), 0) << "the trace is gone from the screen";
  EXPECT_TRUE(axisBlack()) << "the time axis survives the repaint";

  ui::click(box, QPoint(box->height() / 2, box->height() / 2));
  ui::settle();
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(history().columnVisible[1]);
  EXPECT_GT(pixelsOf(red), 50);
  EXPECT_TRUE(axisBlack());
}

// The cursor bars take the focus by a click and by Tab, and the arrow and page keys move
// the cursors as the bars' arrows and troughs do, with Shift moving both.
TEST_F(ShownProgram, HistoryCursorsMoveFromTheKeyboard) {
  doubleClickNode(historyNode());
  auto *hist = windowOf<THistForm>();
  ASSERT_NE(hist, nullptr);
  HistoryStruct &h = history();
  const int page = h.sampleCount / 20;
  QScrollBar *left = hist->ScrollBar1();
  // A click on the bar's handle moves nothing but gives it the keyboard.
  QStyleOptionSlider option;
  option.initFrom(left);
  option.orientation = Qt::Horizontal;
  option.minimum = left->minimum();
  option.maximum = left->maximum();
  option.sliderPosition = option.sliderValue = left->value();
  option.subControls = QStyle::SC_All;
  const QRect handle = left->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                     QStyle::SC_ScrollBarSlider, left);
  ui::click(left, handle.center());
  ASSERT_TRUE(left->hasFocus());
  EXPECT_EQ(h.cursorFirst[0], 0);

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int first, last; // cursors after the key
  };
  const int end = h.sampleCount - 1;
  const Step steps[] = {
      {Qt::Key_Right, Qt::NoModifier, 1, end},  {Qt::Key_Right, Qt::NoModifier, 2, end},
      {Qt::Key_Left, Qt::NoModifier, 1, end},   {Qt::Key_PageDown, Qt::NoModifier, 1 + page, end},
      {Qt::Key_PageUp, Qt::NoModifier, 1, end}, {Qt::Key_PageUp, Qt::NoModifier, 0, end},
  };
  for (const Step &s : steps) {
    ui::key(s.key, s.modifiers);
    EXPECT_EQ(h.cursorFirst[0], s.first) << QKeySequence(s.key).toString().toStdString();
    EXPECT_EQ(h.cursorLast[0], s.last) << QKeySequence(s.key).toString().toStdString();
    EXPECT_EQ(left->value(), s.first);
  }
  // Tab goes on to the right cursor's bar.
  ui::key(Qt::Key_Tab);
  ASSERT_TRUE(hist->ScrollBar2()->hasFocus());
  ui::key(Qt::Key_Left);
  EXPECT_EQ(h.cursorLast[0], end - 1);
  ui::key(Qt::Key_PageUp);
  EXPECT_EQ(h.cursorLast[0], end - 1 - page);
  // With Shift both cursors move together, and neither leaves the view: with the left
  // one at the start, the pair cannot move further left.
  ui::key(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(h.cursorLast[0], end - 1 - page);
  EXPECT_EQ(h.cursorFirst[0], 0);
  ui::key(Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_TRUE(left->hasFocus());
  ui::key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(h.cursorFirst[0], 1);
  EXPECT_EQ(h.cursorLast[0], end - page);
  // End and Home run a cursor to the ends it may reach.
  ui::key(Qt::Key_End);
  EXPECT_EQ(h.cursorFirst[0], end - page - 1);
  ui::key(Qt::Key_Home);
  EXPECT_EQ(h.cursorFirst[0], 0);
  // The readouts follow the keys.
  const double leq = h.leq;
  ui::key(Qt::Key_PageDown);
  EXPECT_NE(h.leq, leq);
}

// ---- summary window ----

TEST_F(ShownProgram, SummaryWindowKeepsTheRemarksWhicheverWayItCloses) {
  int n = 0;
  for (CloseWay way : kEveryWay) {
    SCOPED_TRACE(Name(way));
    if (way == CloseWay::Escape) {
      // The keyboard way in: the node selected by a click, Enter opens it.
      ui::clickNode(project()->TreeView, indexOf(summaryNode()));
      ui::key(Qt::Key_Return);
    } else {
      doubleClickNode(summaryNode());
    }
    auto *summary = windowOf<TSummForm>();
    ASSERT_NE(summary, nullptr);
    EXPECT_TRUE(listed(summary->windowTitle()));
    ui::click(summary->RichEdit->viewport(), QPoint(20, 10));
    ASSERT_TRUE(summary->RichEdit->hasFocus());
    ui::key(Qt::Key_End, Qt::ControlModifier);
    const QString remark = QStringLiteral("Uwaga %1: praca przy prasie").arg(++n);
    ui::key(Qt::Key_Return);
    ui::type(remark);
    expectClosedBy(way, summary);
    // The remark is in the data file, whose text is in code page 1250.
    QStringDecoder decode("windows-1250");
    const QString file = decode(testutil::readFile(dataPath));
    EXPECT_TRUE(file.contains(remark)) << file.toStdString();
  }
}

// ---- table window ----

TEST_F(ShownProgram, TableWindowOpensAtItsSizeAndClosesEveryWay) {
  // The toolbar's button adds a table and opens its window beside the project window.
  ui::click(main->buttonOf(main->AddTabBtn));
  ASSERT_EQ(tablesNode()->childCount(), 1);
  TreeNode *table = tablesNode()->child(0);
  auto *form = windowOf<TTableForm>();
  ASSERT_NE(form, nullptr);
  // The result pages answer clicks on their tabs.
  QTabBar *tabs = form->PageControl->tabBar();
  ui::click(tabs, tabs->tabRect(3).center());
  EXPECT_EQ(form->PageControl->currentIndex(), 3);
  ui::click(tabs, tabs->tabRect(1).center());
  EXPECT_EQ(form->PageControl->currentIndex(), 1);
  expectClosedBy(CloseWay::TitleBarButton, form);

  for (CloseWay way : kEveryWay) {
    SCOPED_TRACE(Name(way));
    if (way == CloseWay::SystemMenu)
      popupOnNode(table, main->ViewTabItem);
    else
      doubleClickNode(table);
    form = windowOf<TTableForm>();
    ASSERT_NE(form, nullptr);
    // Opened from the tree it has its own size, wide and tall enough for its cells.
    EXPECT_EQ(form->subWindow()->size(), QSize(435, 486));
    EXPECT_TRUE(listed(form->windowTitle()));
    expectClosedBy(way, form);
  }
}

// ---- player ----

TEST_F(ShownProgram, PlayerIsAChildWindowAndClosesEveryWay) {
  doubleClickNode(historyNode());
  auto *hist = windowOf<THistForm>();
  ASSERT_NE(hist, nullptr);
  ui::settle();
  for (CloseWay way :
       {CloseWay::TitleBarButton, CloseWay::SystemMenu, CloseWay::FileClose, CloseWay::CtrlF4}) {
    SCOPED_TRACE(Name(way));
    // A click on an event in the strip under the graph plays it.
    for (int e = 0; e < 2; ++e) {
      const _srt_event_struct_t &event = hist->Events()[size_t(e)];
      ASSERT_NE(event.boxLeft, 0) << "event " << e << " is drawn";
      ui::click(hist,
                QPoint((event.boxLeft + event.boxRight) / 2, (event.boxTop + event.boxBottom) / 2));
      // Only one player is ever open.
      int players = 0;
      for (QMdiSubWindow *sub : windows())
        players += qobject_cast<TWavPlayer *>(sub->widget()) != nullptr;
      EXPECT_EQ(players, 1);
    }
    TWavPlayer *player = OpenWavPlayer();
    ASSERT_NE(player, nullptr);
    // A child window of the main window, at its top right.
    QMdiSubWindow *sub = player->subWindow();
    ASSERT_NE(sub, nullptr) << "the player is a window of its own";
    EXPECT_EQ(sub->mdiArea(), main->mdiArea());
    EXPECT_EQ(player->window(), main.get());
    EXPECT_EQ(sub->pos(), QPoint(main->width() - sub->width() - 13, 2));
    EXPECT_EQ(player->windowTitle(), QStringLiteral(" Odtwarzacz"));
    EXPECT_TRUE(listed(QStringLiteral(" Odtwarzacz")));
    // Its buttons answer the mouse.
    EXPECT_TRUE(player->playing());
    ui::click(player->JvSpeedButton2); // Pause
    EXPECT_FALSE(player->JvSpeedButton2->isEnabled());
    EXPECT_FALSE(player->playing());
    ui::click(player->JvSpeedButton3); // Play resumes
    EXPECT_TRUE(player->playing());
    ui::click(player->JvSpeedButton1); // Stop
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->positionText(), QStringLiteral("00:00:00"));
    expectClosedBy(way, player);
    EXPECT_EQ(OpenWavPlayer(), nullptr);
  }
}

// ---- Te dialog ----

TEST_F(ShownProgram, TeDialogRefusesWhatIsNotATime) {
  doubleClickNode(historyNode());
  ASSERT_NE(windowOf<THistForm>(), nullptr);
  HistoryStruct &h = history();
  struct Case {
    const char *hours, *minutes;
    double exposure; // afterwards
  };
  const Case cases[] = {
      {"4", "30", 16200}, // a valid time is applied
      {"24", "0", 16200}, {"8", "60", 16200}, {"x", "0", 16200}, {"0", "0", 16200},
      {"3", "", 16200},   {"-1", "0", 16200}, {"1", "0", 3600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.hours) + ":" + c.minutes);
    QString seen;
    ui::whenModal("TTeDialog", [&](QWidget *dialog) {
      auto *te = qobject_cast<TTeDialog *>(dialog);
      ASSERT_TRUE(te->Edit1->hasFocus());
      ui::key(Qt::Key_A, Qt::ControlModifier);
      ui::type(QString::fromLatin1(c.hours));
      ui::key(Qt::Key_Tab);
      ui::key(Qt::Key_A, Qt::ControlModifier);
      ui::key(Qt::Key_Backspace);
      ui::type(QString::fromLatin1(c.minutes));
      seen = te->Edit1->text() + QLatin1Char(':') + te->Edit2->text();
      ui::key(Qt::Key_Return);
    });
    ui::click(main->buttonOf(main->TeBtn));
    EXPECT_TRUE(ui::waitFor([] { return !QApplication::activeModalWidget(); }, 2000));
    EXPECT_EQ(seen,
              QString::fromLatin1(c.hours) + QLatin1Char(':') + QString::fromLatin1(c.minutes))
        << "the edits keep every keystroke";
    EXPECT_EQ(h.exposureTime, c.exposure);
  }
  // The arrow keys step within the range and never to 0:00.
  ui::whenModal("TTeDialog", [&](QWidget *dialog) {
    auto *te = qobject_cast<TTeDialog *>(dialog);
    EXPECT_EQ(te->Edit1->text(), QStringLiteral("1"));
    ui::key(Qt::Key_Down);
    EXPECT_EQ(te->Edit1->text(), QStringLiteral("1")) << "0:00 is out of reach";
    ui::key(Qt::Key_Up);
    ui::key(Qt::Key_Up);
    EXPECT_EQ(te->Edit1->text(), QStringLiteral("3"));
    ui::click(te->Edit2->UpButton);
    EXPECT_EQ(te->Edit2->text(), QStringLiteral("1"));
    ui::click(te->OKBtn);
  });
  ui::click(main->buttonOf(main->TeBtn));
  EXPECT_TRUE(ui::waitFor([] { return !QApplication::activeModalWidget(); }, 2000));
  EXPECT_EQ(h.exposureTime, 3 * 3600 + 60);
}

// ---- distribution dialogs ----

// Both distribution dialogs open from the toolbar over the active history, answer their
// scroll bar and close by Escape and by OK.
TEST_F(ShownProgram, DistributionDialogsOpenAndClose) {
  doubleClickNode(historyNode());
  ASSERT_NE(windowOf<THistForm>(), nullptr);
  for (QAction *button : {main->CumBtn, main->LevBtn}) {
    SCOPED_TRACE(button->objectName().toStdString());
    for (bool byEscape : {true, false}) {
      bool seen = false;
      ui::whenModal("TStatDialog", [&](QWidget *dialog) {
        auto *stat = qobject_cast<TStatDialog *>(dialog);
        seen = stat->isVisible();
        const int before = stat->ScrollBar1->value();
        ui::click(stat->ScrollBar1,
                  QPoint(stat->ScrollBar1->width() - 5, stat->ScrollBar1->height() / 2));
        EXPECT_NE(stat->ScrollBar1->value(), before) << "the marker moves";
        if (byEscape)
          ui::key(Qt::Key_Escape);
        else
          ui::click(stat->OKBtn);
      });
      ui::click(main->buttonOf(button));
      EXPECT_TRUE(ui::waitFor([] { return !QApplication::activeModalWidget(); }, 2000));
      EXPECT_TRUE(seen);
      EXPECT_FALSE(main->StatDialog->isVisible());
    }
  }
}

// ---- binary open ----

// The file dialog of "Otworz binarny" stays the user's: no progress window shows over it
// while no import runs, and what is typed reaches its name field.
TEST_F(ShownProgram, BinaryOpenDialogIsNotBlocked) {
  bool checked = false;
  ui::whenModal("QFileDialog", [&](QWidget *dialog) {
    QProgressDialog *progress = BinaryImportOf(main.get()).JvProgressDialog1;
    EXPECT_FALSE(progress->isVisible());
    // A running timer of a hidden progress dialog shows it a moment later.
    for (QTimer *timer : progress->findChildren<QTimer *>())
      EXPECT_FALSE(timer->isActive()) << "the progress dialog will show itself";
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    ui::click(name);
    ui::type(QStringLiteral("pomiar"));
    EXPECT_EQ(name->text(), QStringLiteral("pomiar"));
    EXPECT_EQ(QApplication::activeModalWidget(), dialog);
    checked = true;
    ui::key(Qt::Key_Escape);
  });
  ASSERT_TRUE(ui::openMenu(*main, main->FileMenu));
  ui::pick(main->FileMenu, main->O1);
  EXPECT_TRUE(ui::waitFor([] { return !QApplication::activeModalWidget(); }, 2000));
  EXPECT_TRUE(checked);
  EXPECT_FALSE(BinaryImportOf(main.get()).JvProgressDialog1->isVisible());
}

// ---- toolbar ----

// A disabled button must look disabled: its picture pale, without the dark ink of the
// enabled one.
TEST_F(ShownProgram, DisabledToolButtonsLookDisabled) {
  QToolButton *print = main->buttonOf(main->PrintBtn);
  auto darkest = [&] {
    ui::settle();
    const QImage image = ui::screenImage(print);
    const QRect r = ui::screenRect(print).adjusted(3, 3, -3, -3);
    int least = 255;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        least = std::min(least, qGray(image.pixel(x, y)));
    return least;
  };
  ASSERT_FALSE(main->PrintBtn->isEnabled()); // no history or table window
  const int disabled = darkest();
  doubleClickNode(historyNode());
  ASSERT_TRUE(main->PrintBtn->isEnabled());
  const int enabled = darkest();
  EXPECT_LT(enabled, 80);
  EXPECT_GT(disabled, 150) << "the disabled printer is drawn as dark as the enabled one";
}

} // namespace

// The captions are the program's texts alone: nothing appends the program's name to them.
TEST(Application, CaptionsAreTheProgramsOwn) {
  const QString name = QCoreApplication::applicationName();
  SetUpApplication(*qApp);
  // A display name, once set, is what the platforms append; without one the application
  // name stands in for it only where a window has no caption.
  QCoreApplication::setApplicationName(QStringLiteral("probe"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe"));
  QCoreApplication::setApplicationName(name);
  for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
    QCoreApplication::removeTranslator(t);
    delete t;
  }
}
