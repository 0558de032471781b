/*
 * Tests the explorer window that lists the VEL-11's two media, first on its own and then as the
 * main window opens and closes it. A port is built over the simulator's link, a poll connects it,
 * and FillTree reads the FAT directories through it into the tree while reporting to the shared
 * wait dialog. The second group runs the whole road: wait for the meter, close an older explorer,
 * open a new one and fill it, with the polling driven by hand. Listing and waiting both let events
 * run, so timers set beforehand act in the middle of them.
 */
#include "gui/meter/expl11dlg.h"

#include "core/items/appstate.h"
#include "core/meter/usb11port.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"
#include "sim/fatimage.h"
#include "sim/vel11sim.h"
#include "support/testutil.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A repeatable pattern set by the seed: seed 1 gives 1, 12, 23 and so on, cut to a byte.
QByteArray content(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 11 + seed) & 0xFF);
  return b;
}

// Returns null when the image cannot be built. The failure is recorded here, and SetUp stops each
// test that would go on to use the null image.
std::unique_ptr<fatimage::Image> build(const fatimage::Layout &layout) {
  QString error;
  auto image = fatimage::Image::Build(layout, &error);
  EXPECT_TRUE(image) << error.toStdString();
  return image;
}

// A FAT16 medium with a directory, a file in the root and one deleted file. The deleted entry
// stays in the directory's listing on disk, so it checks that the explorer skips such entries.
fatimage::Layout internalSpec() {
  fatimage::Layout layout;
  layout.fatBits = 16;
  layout.directories = {"MEAS"};
  layout.files = {{"MEAS/M1.VLH", content(700, 1)},
                {"MEAS/M1.VLC", content(200, 2)},
                {"MEAS/OLD.VLH", content(20, 3)},
                {"R1.VLH", content(30, 4)}};
  layout.deleted = {"MEAS/OLD.VLH"};
  return layout;
}

// A FAT32 card whose root takes three clusters of eight sectors.
fatimage::Layout cardSpec() {
  fatimage::Layout layout;
  layout.fatBits = 32;
  layout.sectorsPerCluster = 8;
  layout.directories = {"WAV_DATA"};
  layout.files = {{"WAV_DATA/M1.SRT", content(40, 5)}, {"WAV_DATA/M1.WAV", content(900, 6)}};
  // With WAV_DATA the root holds 291 entries of 32 bytes, 9312 in all. A cluster of eight 512-byte
  // sectors holds 4096, so two are too few and a third is begun, which gives the 24 sectors
  // expected of the gauge.
  for (int i = 0; i < 290; ++i)
    layout.files.push_back({QString("C%1.VLC").arg(i, 3, 10, QChar('0')), QByteArray()});
  return layout;
}

struct Message {
  QString caption;
  QString text;
};

class Expl11Test : public ::testing::Test {
protected:
  // The images are built once for a suite and shared by its tests, so a test must not write to
  // them; changes such as a removed card are made in the simulator. Pxm30RoadTest inherits this
  // pair, so they run again for that suite, after the first has deleted its images and set the
  // pointers to null.
  static void SetUpTestSuite() {
    internal_ = build(internalSpec()).release();
    card_ = build(cardSpec()).release();
  }
  static void TearDownTestSuite() {
    delete internal_;
    delete card_;
    internal_ = card_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(internal_ && card_);
    sim.loadMedium(Vel11Sim::Internal, internal_->path().toStdString());
    sim.loadMedium(Vel11Sim::Card, card_->path().toStdString());
    sim.setMaxStallWaitMs(200);
    savedPresenter = MessagePresenterInUse();
    // The messages are caught here because a modal box would block the test.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages.push_back({caption, text});
    };
  }
  void TearDown() override { MessagePresenterInUse() = savedPresenter; }

  // Gives a port that is already open: one poll is enough to reach state 2. The link leads to the
  // simulator, so the port must not outlive it, which holds for locals of a test.
  std::unique_ptr<TUsb11Port> connectedPort() {
    auto port = std::make_unique<TUsb11Port>(sim.link());
    port->setNoProgressMs(200);
    port->Poll();
    EXPECT_EQ(port->connectionState(), 2);
    return port;
  }

  // A null node gives an empty list, so a missing node fails the comparison and does not crash.
  static QStringList childTexts(const QTreeWidgetItem *node) {
    QStringList texts;
    for (int i = 0; node && i < node->childCount(); ++i)
      texts << node->child(i)->text(0);
    return texts;
  }
  static QTreeWidgetItem *childNamed(QTreeWidgetItem *node, const QString &text) {
    for (int i = 0; node && i < node->childCount(); ++i)
      if (node->child(i)->text(0) == text)
        return node->child(i);
    return nullptr;
  }

  static fatimage::Image *internal_;
  static fatimage::Image *card_;
  ScopedAppState state;
  // No test passes this dialog to the explorer, yet the listing shows its progress on it, so it
  // has to exist before FillTree or the road is run.
  TWaitDialog wait;
  Vel11Sim sim;
  MessagePresenter savedPresenter;
  std::vector<Message> messages;
};
fatimage::Image *Expl11Test::internal_ = nullptr;
fatimage::Image *Expl11Test::card_ = nullptr;

TEST_F(Expl11Test, WindowIsTheExplorerOfTheMeter) {
  auto port = connectedPort();
  Texplvel11 explorer(*port);
  EXPECT_EQ(explorer.objectName(), "explvel11");
  EXPECT_EQ(explorer.windowTitle(), QStringLiteral("Explorator pamięci miernika"));
  EXPECT_EQ(explorer.size(), QSize(305, 328));
  EXPECT_EQ(explorer.TreeView1->objectName(), "TreeView1");
  EXPECT_EQ(explorer.TreeView1->indentation(), 19);
  EXPECT_TRUE(explorer.TreeView1->dragEnabled());
  // Nothing has been listed yet, so there is no current item to hand out.
  EXPECT_EQ(explorer.GetItem(), nullptr);
}

TEST_F(Expl11Test, FillTreeListsBothMedia) {
  auto port = connectedPort();
  Texplvel11 explorer(*port);
  ASSERT_TRUE(explorer.FillTree());
  QTreeWidget *tree = explorer.TreeView1;
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem *dflash = tree->topLevelItem(0);
  QTreeWidgetItem *mmc = tree->topLevelItem(1);
  EXPECT_EQ(dflash, explorer.dflashNode);
  EXPECT_EQ(mmc, explorer.mmcNode);
  EXPECT_EQ(dflash->text(0), "DFLASH");
  EXPECT_EQ(mmc->text(0), "MMC/SD");
  // Both roles are checked since they can differ: the media carry the same number twice, while the
  // directory below has 4 in one and 5 in the other.
  EXPECT_EQ(dflash->data(0, Qt::UserRole).toInt(), 2);
  EXPECT_EQ(dflash->data(0, Qt::UserRole + 1).toInt(), 2);
  EXPECT_EQ(mmc->data(0, Qt::UserRole).toInt(), 3);
  EXPECT_EQ(mmc->data(0, Qt::UserRole + 1).toInt(), 3);
  EXPECT_FALSE(dflash->icon(0).isNull());

  EXPECT_EQ(childTexts(dflash), (QStringList{"MEAS     ", "R1      .VLH"}));
  QTreeWidgetItem *meas = childNamed(dflash, "MEAS     ");
  ASSERT_TRUE(meas);
  EXPECT_EQ(meas->data(0, Qt::UserRole).toInt(), 4);
  EXPECT_EQ(meas->data(0, Qt::UserRole + 1).toInt(), 5);
  // The order is that of the directory, not of the alphabet, as VLH stands before VLC. The deleted
  // OLD.VLH is absent.
  EXPECT_EQ(childTexts(meas), (QStringList{"M1      .VLH", "M1      .VLC"}));
  EXPECT_EQ(meas->child(0)->data(0, Qt::UserRole).toInt(), 1);
  EXPECT_EQ(meas->child(1)->data(0, Qt::UserRole).toInt(), 0);
  // Root files carry no picture of their own.
  EXPECT_TRUE(childNamed(dflash, "R1      .VLH")->icon(0).isNull());

  // The 290 empty files and WAV_DATA; fewer would mean that the listing stopped at a cluster
  // boundary.
  ASSERT_EQ(mmc->childCount(), 291);
  EXPECT_EQ(mmc->child(0)->text(0), "WAV_DATA ");
  EXPECT_EQ(childTexts(mmc->child(0)), (QStringList{"M1      .SRT", "M1      .WAV"}));

  // The card's root of three eight-sector clusters sized the gauge; the dialog is done.
  EXPECT_EQ(wait.Gauge->maximum(), 24);
  EXPECT_EQ(wait.Gauge->value(), 24);
  EXPECT_EQ(wait.Label->text(), QStringLiteral("Trwa pobieranie struktory katalogow ..."));
  EXPECT_EQ(wait.Label1->text(), QStringLiteral("Medium : zewnętrzna pamięc"));
  EXPECT_TRUE(wait.CancelBtn->isEnabled());
  EXPECT_FALSE(wait.isVisible());
  EXPECT_TRUE(messages.empty());
}

TEST_F(Expl11Test, CancelButtonIsDisabledWhileListing) {
  auto port = connectedPort();
  Texplvel11 explorer(*port);
  bool seenDisabled = false, seenShown = false;
  QString label1;
  // The listing lets the UI run between entries; look at the dialog then.
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // The probe may also fire outside the listing, when the button's state would say nothing.
    if (explorer.filling()) {
      seenDisabled = seenDisabled || !wait.CancelBtn->isEnabled();
      seenShown = seenShown || wait.isVisible();
      // Only the first text is kept, because the internal memory is listed first and the card's
      // text replaces it later.
      if (label1.isEmpty())
        label1 = wait.Label1->text();
    }
  });
  // A zero interval fires each time the listing lets events through.
  probe.start(0);
  explorer.FillTree();
  probe.stop();
  EXPECT_TRUE(seenDisabled);
  EXPECT_TRUE(seenShown);
  EXPECT_EQ(label1, QStringLiteral("Medium : wewnetrzna pamięc"));
}

TEST_F(Expl11Test, WithoutACardOnlyTheInternalMemoryIsShown) {
  sim.removeCard();
  auto port = connectedPort();
  Texplvel11 explorer(*port);
  ASSERT_TRUE(explorer.FillTree());
  ASSERT_EQ(explorer.TreeView1->topLevelItemCount(), 1);
  EXPECT_EQ(explorer.TreeView1->topLevelItem(0)->text(0), "DFLASH");
  EXPECT_EQ(explorer.mmcNode, nullptr);
  // The meter is left on its internal memory, its geometry read again.
  const auto &t = sim.transcript();
  ASSERT_GE(t.size(), 9u);
  std::vector<std::vector<uint8_t>> commands;
  // Only outgoing transfers of two bytes are collected, which leaves out longer ones such as
  // directory names.
  for (const auto &x : t)
    if (x.out && x.bytes.size() == 2)
      commands.push_back(x.bytes);
  // Needed before the step back from the end, which would leave the vector if there were fewer
  // than five.
  ASSERT_GE(commands.size(), 5u);
  // The comparison covers order and repetition, so a command missing or added at the end of the
  // listing fails it.
  const std::vector<std::vector<uint8_t>> last(commands.end() - 5, commands.end());
  EXPECT_EQ(last, (std::vector<std::vector<uint8_t>>{
                      {0x11, 0x00}, {0x0F, 0x00}, {0x0E, 0x00}, {0x05, 0x00}, {0x05, 0x00}}));
}

TEST_F(Expl11Test, ListingAgainClearsTheTree) {
  auto port = connectedPort();
  Texplvel11 explorer(*port);
  ASSERT_TRUE(explorer.FillTree());
  sim.removeCard();
  ASSERT_TRUE(explorer.FillTree());
  // If the second listing were added to the first, there would be three top nodes and not one.
  ASSERT_EQ(explorer.TreeView1->topLevelItemCount(), 1);
  EXPECT_EQ(childTexts(explorer.dflashNode), (QStringList{"MEAS     ", "R1      .VLH"}));
}

TEST_F(Expl11Test, UnknownFatTypeShowsAnEmptyMedium) {
  // The card's image stays FAT32; only the type the meter reports is changed. The listing counts
  // as a success with the medium shown but empty, and the internal memory is not affected.
  sim.setReportedFatType(Vel11Sim::Card, 12);
  auto port = connectedPort();
  Texplvel11 explorer(*port);
  ASSERT_TRUE(explorer.FillTree());
  ASSERT_TRUE(explorer.mmcNode);
  EXPECT_EQ(explorer.mmcNode->childCount(), 0);
  EXPECT_EQ(explorer.dflashNode->childCount(), 2);
}

TEST_F(Expl11Test, StalledMeterEndsTheListingWithItsMessage) {
  auto port = connectedPort();
  Texplvel11 explorer(*port);
  // Set once the port is open, so the meter falls silent during the listing and not while
  // connecting.
  sim.stallAfterReads(40);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(explorer.FillTree());
  // Far more than the 200 ms limits, but short enough to catch a listing that goes on waiting for
  // each further entry.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("Bląd IO"));
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("przestał odpowiadać")));
  EXPECT_FALSE(wait.isVisible());
  // The failed listing must undo its own changes as well. A button left disabled would ignore
  // clicks, and the road's wait for a meter could then not be cancelled.
  EXPECT_TRUE(wait.CancelBtn->isEnabled());
  EXPECT_FALSE(explorer.filling());
}

TEST_F(Expl11Test, ClosingTellsTheOwnerButNotWhileListing) {
  auto port = connectedPort();
  Texplvel11 explorer(*port);
  int closed = 0;
  explorer.onClosed = [&] { ++closed; };
  explorer.show();
  bool refused = false;
  // The timer fires inside FillTree, at the first point where it runs events. The window has to
  // refuse then, since the listing is still using its tree.
  QTimer::singleShot(0, [&] { refused = !explorer.close(); });
  explorer.FillTree();
  EXPECT_TRUE(refused);
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(explorer.close());
  // The owner is told once, for the close that succeeded, and not for the refused one.
  EXPECT_EQ(closed, 1);
}

// --- the PXM-30 road and the device polling in the main window ---------------------

class Pxm30RoadTest : public Expl11Test {
protected:
  // The port over the simulator replaces the window's own but is not polled yet, so each test
  // decides whether the road finds an open meter or has to wait for one.
  void SetUp() override {
    Expl11Test::SetUp();
    App().startDirectory = dir.path();
    main = std::make_unique<TMainForm1>();
    main->Timer1->stop();
    main->resize(1200, 900);
    main->show();
    main->usb11Port = std::make_unique<TUsb11Port>(sim.link());
    main->usb11Port->setNoProgressMs(200);
  }
  void TearDown() override {
    // The window goes while the simulator, the wait dialog and the message list are still there,
    // as its port is linked to the simulator.
    main.reset();
    Expl11Test::TearDown();
  }
  // One tick of the device polling, without the timer running on its own; closed windows
  // go away as they would once control is back in the event loop.
  void tick() {
    // The handler is called directly and the timer stopped after it, so that no further poll comes
    // in between the steps of a test.
    main->Timer1Timer();
    main->Timer1->stop();
    settle();
  }
  static void settle() {
    QApplication::processEvents();
    // Processing events outside a running event loop does not carry out deferred deletions, so
    // they are sent by hand. Without this, guarded pointers to closed windows would not yet be
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QTemporaryDir dir;
  std::unique_ptr<TMainForm1> main;
};

TEST_F(Pxm30RoadTest, ConnectedMeterOpensTheExplorerUnderTheProjectWindow) {
  main->OpenProject(dir.filePath("proj"));
  ASSERT_TRUE(main->projectWindow());
  QMdiSubWindow *project = main->projectWindow()->subWindow();
  // The explorer is placed from these numbers: the same left edge 10 and width 300, and a top of
  // 20 + 250 + 5 = 275, five pixels below the project window.
  project->setGeometry(10, 20, 300, 250);
  tick(); // the poll opens the port
  ASSERT_EQ(main->usb11Port->connectionState(), 2);
  RunPxm30Road(*main);
  ASSERT_TRUE(main->explvel11);
  EXPECT_EQ(main->windowTitle(), "Pxm-30 Monitor");
  QMdiSubWindow *sub = main->explvel11->subWindow();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->geometry(), QRect(10, 20 + 250 + 5, 300, 240));
  EXPECT_EQ(main->explvel11->TreeView1->topLevelItemCount(), 2);
  EXPECT_EQ(wait.Gauge->maximum(), 24);

  // The road again reuses the open window and lists the meter anew.
  QPointer<Texplvel11> first = main->explvel11;
  sim.removeCard();
  // It is closed first, as the road closes both explorers; a new one takes its place.
  RunPxm30Road(*main);
  settle();
  ASSERT_TRUE(main->explvel11);
  // One medium in place of two shows that the meter was asked again after the card was taken out.
  EXPECT_EQ(main->explvel11->TreeView1->topLevelItemCount(), 1);
}

TEST_F(Pxm30RoadTest, TheOtherExplorerIsClosedFirst) {
  // A plain widget is enough, because the road knows the other explorer by its object name.
  auto *other = new QWidget;
  other->setObjectName("explvel10v2");
  QPointer<QMdiSubWindow> otherSub = main->AddSubWindow(other);
  otherSub->show();
  tick();
  RunPxm30Road(*main);
  settle();
  // The window must be deleted and not merely hidden, which is why the events are settled first.
  EXPECT_TRUE(otherSub.isNull());
  EXPECT_TRUE(main->explvel11);
}

TEST_F(Pxm30RoadTest, WaitEndsWhenThePollFindsTheMeter) {
  // The road starts before the meter is open; the next poll opens it.
  QTimer::singleShot(300, [this] { main->usb11Port->Poll(); });
  // The meter is not open yet, so the road waits here with events running and the timer above can
  // bring the poll in.
  RunPxm30Road(*main);
  EXPECT_TRUE(main->explvel11);
  EXPECT_EQ(main->windowTitle(), "Pxm-30 Monitor");
}

TEST_F(Pxm30RoadTest, MissingLibraryWaitsUntilCancelled) {
  // A library of this name cannot be loaded, so the port stays closed however often it is polled,
  // and only Cancel can end the wait.
  main->usb11Port =
      std::make_unique<TUsb11Port>(std::make_unique<LibUsbLink>("libvel-no-such-usb.so.9"));
  const QString caption = main->windowTitle();
  QString label, label1;
  // The texts are read while the wait is still on, as the dialog is gone when the road returns.
  QTimer::singleShot(400, [&] {
    label = wait.Label->text();
    label1 = wait.Label1->text();
    main->Timer1Timer(); // the polling goes on, and stays inert
    main->Timer1->stop();
    wait.CancelBtn->click();
  });
  const auto start = std::chrono::steady_clock::now();
  RunPxm30Road(*main);
  // The cancel comes at 400 ms, but a coarse Qt timer may fire up to five per cent early, at 380,
  // so the bound is set a little lower.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  EXPECT_EQ(label, QStringLiteral("Trwa nawiązywanie połączenia ..."));
  EXPECT_EQ(label1, QStringLiteral("Podlącz kabel USB do miernika "));
  EXPECT_FALSE(main->explvel11);
  // A road that was cancelled must leave the window as it found it, without a message.
  EXPECT_EQ(main->windowTitle(), caption);
  EXPECT_FALSE(wait.isVisible());
  EXPECT_TRUE(messages.empty());
}

TEST_F(Pxm30RoadTest, WaitDialogGoingAwayEndsTheWaitQuietly) {
  // Hiding the dialog counts as Cancel, as switching to another application does.
  QTimer::singleShot(200, [this] { wait.hide(); });
  RunPxm30Road(*main);
  EXPECT_FALSE(main->explvel11);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Pxm30RoadTest, SystemLibraryWithoutAMeterStaysResponsive) {
  main->usb11Port = std::make_unique<TUsb11Port>(std::make_unique<LibUsbLink>());
  // The test needs the system's USB library and stops here without it. Unlike the case above, the
  // polls really search the bus.
  ASSERT_TRUE(main->usb11Port->libraryLoaded());
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    main->Timer1Timer();
    main->Timer1->stop();
    // A poll may let a further tick in before the cancel is seen; what counts is that the
    // ticks keep coming while the road waits, and that the cancel ends it.
    if (++ticks >= 3) {
      // Stopped before the click, so that the ticker adds no further polls once the cancel is
      // given.
      ticker.stop();
      wait.CancelBtn->click();
    }
  });
  ticker.start(100);
  RunPxm30Road(*main);
  EXPECT_GE(ticks, 3);
  EXPECT_FALSE(main->explvel11);
}

TEST_F(Pxm30RoadTest, UnpluggedMeterClosesItsExplorerWithinTwoTicks) {
  tick();
  RunPxm30Road(*main);
  ASSERT_TRUE(main->explvel11);
  QPointer<QMdiSubWindow> sub = main->explvel11->subWindow();
  // The explorer is open and idle, so nothing but the polling can notice that the meter has gone.
  sim.unplug();
  tick();
  tick();
  settle();
  EXPECT_FALSE(main->explvel11);
  // The frame in the MDI area has to go with the explorer, or an empty window would remain.
  EXPECT_TRUE(sub.isNull());
  EXPECT_EQ(main->windowTitle(), "Vel Monitor");
  EXPECT_EQ(main->usb11Port->connectionState(), 0);
}

TEST_F(Pxm30RoadTest, UnpluggedMidListingClosesWhenTheListingEnds) {
  tick();
  // The meter goes away part-way through the listing; the poll runs while the UI does.
  sim.unplugAfterReads(60);
  RunPxm30Road(*main);
  // Exactly one message, although the listing and the polling can both run into the lost meter.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("Bląd IO"));
  // The explorer cannot close during the listing, so the closing is left to polls that come after
  // it.
  tick();
  tick();
  EXPECT_FALSE(main->explvel11);
  EXPECT_EQ(main->windowTitle(), "Vel Monitor");
}

TEST_F(Pxm30RoadTest, ClosingTheExplorerRestoresTheCaption) {
  tick();
  RunPxm30Road(*main);
  ASSERT_TRUE(main->explvel11);
  // The frame is closed, as a user would do it, and the main window still has to learn of it to
  // put its caption back.
  main->explvel11->subWindow()->close();
  settle();
  EXPECT_FALSE(main->explvel11);
  EXPECT_EQ(main->windowTitle(), "Vel Monitor");
}

} // namespace
