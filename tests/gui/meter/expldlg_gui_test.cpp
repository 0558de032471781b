/*
 * Drives the meter's explorer window against a simulated meter whose memory and card are FAT
 * images built per test. One fixture puts the explorer straight on a polled port and compares its
 * tree, messages and wait dialog. The other goes through the main window: a timer tick opens the
 * port, RunVel10v2Road then creates or reuses the explorer and lists the media, and later ticks
 * notice an unplugged meter and close it. Ticks are mostly called by hand with Timer1 stopped, so
 * the test decides when the port state changes. Closed windows are destroyed by deferred deletion,
 * which flushDeletes carries out.
 */
#include "core/meter/usbport.h"
#include "gui/meter/expldlg.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"

#include "core/items/appstate.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Callers use the result at once for its path, so the layout has to be one that builds; the
// expectation adds the builder's error text to the test output.
std::unique_ptr<fatimage::Image> build(const fatimage::Layout &layout) {
  QString error;
  auto image = fatimage::Image::Build(layout, &error);
  EXPECT_TRUE(image) << error.toStdString();
  return image;
}

// Each node as "text|picture" with its children indented below it.
QStringList describe(QTreeWidgetItem *item, const QString &indent = "") {
  // Walks depth first and leaves out the item passed in, so the invisible root yields the media
  // unindented. A file two levels down gets four spaces: "    M1      .VLH|img".
  QStringList out;
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem *c = item->child(i);
    out << indent + c->text(0) + (c->icon(0).isNull() ? "" : "|img");
    out += describe(c, indent + "  ");
  }
  return out;
}

// Lets windows closed with delete-on-close go, as the running program's event loop would.
void flushDeletes() {
  QEventLoop loop;
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
  // The short loop above does not have to run deletions that were posted outside it, so they are
  // asked for by event type here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct Message {
  QString caption, text;
};

// Works without a main window: the explorer gets the port directly, and messages are collected
// instead of being shown in a box that would block the test.
class ExplorerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fatimage::Layout internal;
    internal.directories = {"MEAS", "OLD"};
    // DEL.VLH and the directory OLD are marked deleted below, and RO.VLH carries the extra flag.
    // None of the three may turn up in the listing; bothMedia leaves them out.
    internal.files = {{"MEAS/M1.VLH", QByteArray(700, 'h')},
                      {"MEAS/M1.VLC", QByteArray(60, 'c')},
                      {"MEAS/DEL.VLH", "d"},
                      {"MEAS/RO.VLH", "r", true},
                      {"R1.VLC", "root"}};
    internal.deleted = {"MEAS/DEL.VLH", "OLD"};
    fatimage::Layout card;
    card.directories = {"DAY1"};
    card.files = {{"DAY1/ABCDE.VLH", "x"}};
    internalImage = build(internal);
    cardImage = build(card);
    sim.setInternalImage(internalImage->path());
    sim.setCardImage(cardImage->path());
    // A short limit without progress keeps the stalled meter test quick.
    port.link().setNoProgressMs(150);
    // There is no Timer1 in this fixture, so the port is polled by hand once the images are in
    // place.
    port.Poll();
    previous = MessagePresenterInUse();
    // The lambda captures the fixture, which is gone after the test, so TearDown has to put the
    // previous presenter back.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages.push_back({caption, text});
    };
  }
  void TearDown() override { MessagePresenterInUse() = previous; }

  ScopedAppState state;
  TWaitDialog wait;
  std::unique_ptr<fatimage::Image> internalImage, cardImage;
  // The port is constructed from the simulator, so sim must stay declared before it and thus
  // outlive it.
  Vel10v2Sim sim;
  TUsbPort port{sim};
  std::vector<Message> messages;
  MessagePresenter previous;
};

// Names are padded as in the tree: eight characters before a file's extension, nine for a
// directory. The first five entries are the internal memory, which the test without a card takes
// with mid(0, 5). R1.VLC lies in the root and has no picture, though the same extension under MEAS
// has one.
const QStringList bothMedia = {
    "DFLASH|img",     "  MEAS     |img", "    M1      .VLH|img", "    M1      .VLC|img",
    "  R1      .VLC", "MMC/SD|img",      "  DAY1     |img",      "    ABCDE   .VLH|img"};

TEST_F(ExplorerTest, FillTreeListsBothMedia) {
  Texplvel10v2 explorer(port);
  EXPECT_EQ(explorer.windowTitle(), QString("Explorator pamięci miernika"));
  EXPECT_EQ(explorer.objectName(), QString("explvel10v2"));
  ASSERT_TRUE(explorer.FillTree());
  EXPECT_EQ(describe(explorer.TreeView1->invisibleRootItem()), bothMedia);
  EXPECT_TRUE(messages.empty());
  // The dialog is hidden again but keeps its last texts, so Label1 names the medium listed last,
  // the card.
  EXPECT_FALSE(wait.isVisible());
  EXPECT_TRUE(wait.CancelBtn->isEnabled());
  EXPECT_EQ(wait.Label->text(), QString("Trwa pobieranie struktory katalogow ..."));
  EXPECT_EQ(wait.Label1->text(), QString("Medium : zewnętrzna pamięc"));
  EXPECT_EQ(explorer.TreeView1->indentation(), 19);
  // History and summary files show different pictures.
  QTreeWidgetItem *meas = explorer.dflashNode->child(0);
  EXPECT_NE(meas->child(0)->icon(0).cacheKey(), meas->child(1)->icon(0).cacheKey());
}

TEST_F(ExplorerTest, NoCardShowsInternalMemoryOnlyAndLeavesTheMeterThere) {
  sim.setCardImage(QString());
  Texplvel10v2 explorer(port);
  ASSERT_TRUE(explorer.FillTree());
  EXPECT_EQ(describe(explorer.TreeView1->invisibleRootItem()), bothMedia.mid(0, 5));
  EXPECT_EQ(explorer.mmcNode, nullptr);
  EXPECT_EQ(wait.Label1->text(), QString("Medium : wewnetrzna pamięc"));
  EXPECT_FALSE(sim.cardSelected());
  // Compares just the end of the traffic, so this pins how the conversation finishes and not how
  // the listing got there.
  EXPECT_TRUE(sim.allFromPc().endsWith(QByteArray::fromHex("11ff0fff0eff05ff05ff")));
}

TEST_F(ExplorerTest, SecondListingClearsTheTree) {
  Texplvel10v2 explorer(port);
  ASSERT_TRUE(explorer.FillTree());
  // Without clearing, the second run would add the same eight lines again and give sixteen.
  ASSERT_TRUE(explorer.FillTree());
  EXPECT_EQ(describe(explorer.TreeView1->invisibleRootItem()), bothMedia);
}

TEST_F(ExplorerTest, StalledMeterEndsTheListingWithItsMessage) {
  Texplvel10v2 explorer(port);
  sim.stallAfter(2000);
  EXPECT_FALSE(explorer.FillTree());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QString("Bląd IO"));
  EXPECT_TRUE(messages[0].text.contains("przestał odpowiadać"));
  EXPECT_FALSE(wait.isVisible());
  // The flag has to drop on failure too, because a listing in progress keeps its window open even
  // when the meter is gone.
  EXPECT_FALSE(explorer.filling());
}

TEST_F(ExplorerTest, DraggedNodeCarriesItsTextAndPath) {
  Texplvel10v2 explorer(port);
  ASSERT_TRUE(explorer.FillTree());
  QTreeWidgetItem *file = explorer.dflashNode->child(0)->child(0);
  ExplorerNodePath path;
  ASSERT_TRUE(ExplorerNodeTexts(file, path));
  EXPECT_EQ(path.file, QString("M1      .VLH"));
  EXPECT_EQ(path.directory, QString("MEAS     "));
  EXPECT_EQ(path.medium, QString("DFLASH"));
  // The same path object is used again, so the directory left from the first call must be emptied
  // for a file in the root.
  ASSERT_TRUE(ExplorerNodeTexts(explorer.dflashNode->child(1), path));
  EXPECT_EQ(path.file, QString("R1      .VLC"));
  EXPECT_TRUE(path.directory.isEmpty());
  EXPECT_FALSE(ExplorerNodeTexts(explorer.dflashNode, path));
  std::unique_ptr<QMimeData> data(
      explorer.TreeView1->model()->mimeData({explorer.TreeView1->indexFromItem(file)}));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->data(ExplorerTree::mimeType()), QByteArray("M1      .VLH"));
}

// Runs the whole way from the main window to the explorer, with the window's own port replaced by
// one on the simulator.
class RoadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    fatimage::Layout internal;
    internal.directories = {"MEAS"};
    internal.files = {{"MEAS/M1.VLH", QByteArray(700, 'h')}};
    image = build(internal);
    sim.setInternalImage(image->path());
    main = std::make_unique<TMainForm1>();
    waitDialog = std::make_unique<TWaitDialog>(main.get());
    // Stopped before the port is swapped, so no real tick can come between the steps of a test.
    main->Timer1->stop();
    main->usbPort = std::make_unique<TUsbPort>(sim);
    main->usbPort->link().setNoProgressMs(150);
    main->OpenProject(dir.filePath("p.prj"));
    main->resize(1200, 900);
    main->show();
  }
  void TearDown() override {
    if (main)
      main->Timer1->stop();
  }

  QTemporaryDir dir;
  ScopedAppState state;
  std::unique_ptr<fatimage::Image> image;
  Vel10v2Sim sim;
  // Members are destroyed in reverse order: waitDialog, a child of main, goes first, then main
  // with its port, while sim still exists.
  std::unique_ptr<TMainForm1> main;
  std::unique_ptr<TWaitDialog> waitDialog;
};

TEST_F(RoadTest, OpensPlacesAndReusesTheExplorer) {
  main->Timer1Timer(); // the timer finds and opens the meter
  main->Timer1->stop();
  ASSERT_EQ(main->usbPort->open, 1);
  ASSERT_TRUE(RunVel10v2Road(*main));
  EXPECT_EQ(main->windowTitle(), QString("Vel-10v2 Monitor"));
  QPointer<Texplvel10v2> first = main->explvel10v2;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->dflashNode->childCount(), 1);
  QMdiSubWindow *sub = first->subWindow();
  ASSERT_TRUE(sub);
  QWidget *project = main->projectWindow()->parentWidget();
  EXPECT_EQ(sub->geometry().left(), project->geometry().left());
  // The explorer sits 5 pixels below the project window and is 10 lower in height: a project at
  // top 0 with height 300 gives top 305 and height 290.
  EXPECT_EQ(sub->geometry().top(), project->geometry().top() + project->geometry().height() + 5);
  EXPECT_EQ(sub->geometry().width(), project->geometry().width());
  EXPECT_EQ(sub->geometry().height(), project->geometry().height() - 10);

  // The second run must list into the same window. No card is set, so one top level node also
  // shows that the tree was cleared.
  ASSERT_TRUE(RunVel10v2Road(*main));
  EXPECT_EQ(main->explvel10v2, first);
  EXPECT_EQ(first->TreeView1->topLevelItemCount(), 1);
}

TEST_F(RoadTest, UnpluggedMeterClosesItsExplorerWithinTwoTicks) {
  main->Timer1Timer();
  main->Timer1->stop();
  ASSERT_TRUE(RunVel10v2Road(*main));
  QPointer<Texplvel10v2> explorer = main->explvel10v2;
  ASSERT_TRUE(explorer);
  sim.unplug();
  // QPointer turns null when the window is destroyed, so the loop ends early if one tick is
  // enough. The flush is needed for a closed window to really go.
  for (int tick = 0; tick < 2 && explorer; ++tick) {
    main->Timer1Timer();
    main->Timer1->stop();
    flushDeletes();
  }
  EXPECT_FALSE(explorer);
  EXPECT_FALSE(main->explvel10v2);
  EXPECT_EQ(main->windowTitle(), QString("Vel Monitor"));
}

TEST_F(RoadTest, ClosingTheExplorerRestoresTheCaption) {
  main->Timer1Timer();
  main->Timer1->stop();
  ASSERT_TRUE(RunVel10v2Road(*main));
  QPointer<Texplvel10v2> explorer = main->explvel10v2;
  explorer->subWindow()->close();
  flushDeletes();
  EXPECT_FALSE(explorer);
  EXPECT_FALSE(main->explvel10v2);
  EXPECT_EQ(main->windowTitle(), QString("Vel Monitor"));
}

TEST_F(RoadTest, WaitEndsWhenCancelled) {
  sim.unplug();
  const QString before = main->windowTitle();
  // The meter is unplugged and Timer1 stopped, so nothing here opens the port and this flag is
  // what ends the wait. The shot can fire because the wait keeps handling events.
  QTimer::singleShot(200, [] { App().waitCancelled = true; });
  EXPECT_FALSE(RunVel10v2Road(*main));
  EXPECT_FALSE(main->explvel10v2);
  EXPECT_EQ(main->windowTitle(), before);
  EXPECT_FALSE(waitDialog->isVisible());
}

TEST_F(RoadTest, WaitEndsWhenTheTimerOpensTheMeter) {
  // The real timer runs during the wait, faster than usual so that the test stays short.
  main->Timer1->setInterval(50);
  main->Timer1->start();
  EXPECT_TRUE(RunVel10v2Road(*main));
  EXPECT_TRUE(main->explvel10v2);
  // The listing's text has replaced that of the wait, so the same dialog served both stages.
  EXPECT_EQ(waitDialog->Label->text(), QString("Trwa pobieranie struktory katalogow ..."));
}

TEST_F(RoadTest, MeterUnpluggedDuringTheListingClosesItsExplorerAfterwards) {
  std::vector<QString> captions;
  MessagePresenter previous = MessagePresenterInUse();
  MessagePresenterInUse() = [&](QWidget *, const QString &caption, const QString &) {
    captions.push_back(caption);
  };
  main->Timer1Timer();
  main->Timer1->stop();
  ASSERT_EQ(main->usbPort->open, 1);
  // The timer runs during the listing, which lets the UI process its messages.
  main->Timer1->setInterval(1);
  main->Timer1->start();
  // Set after the port is open, so that the meter disappears partway through the listing and not
  // before it.
  sim.unplugAfter(700);
  RunVel10v2Road(*main);
  QPointer<Texplvel10v2> explorer = main->explvel10v2;
  ASSERT_TRUE(explorer); // a listing in progress keeps its window
  EXPECT_EQ(captions, std::vector<QString>{"Bląd IO"});
  // Every pass runs an event loop in which the 1 ms timer can tick. Those ticks close the window
  // now that the listing is over; 50 passes bound the test if they do not.
  for (int i = 0; i < 50 && explorer; ++i)
    flushDeletes();
  main->Timer1->stop();
  EXPECT_FALSE(explorer);
  EXPECT_EQ(main->windowTitle(), QString("Vel Monitor"));
  MessagePresenterInUse() = previous;
}

} // namespace
