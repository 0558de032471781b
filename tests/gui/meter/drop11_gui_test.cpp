// Dropping file nodes of the VEL-11 explorer onto the project tree: the measurement, its
// recording companions from the card's "WAV_DATA", the format B import and the saving.

#include "core/meter/usb11port.h"
#include "gui/meter/expl11dlg.h"
#include "gui/meter/metercopy_gui.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"
#include "sim/binfixtures.h"
#include "sim/fatimage.h"
#include "sim/vel11sim.h"
#include "support/testutil.h"

#include "core/items/appstate.h"
#include "core/items/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

struct Message {
  QString caption, text;
};

// Builds a format B measurement of 40 records whose exposure rises in equal steps, from 2e-4 for
// the first to 8e-3 for the last. The argument goes into the header's recordings flag: with 1 a
// drop also looks for the companions on the card, with 0 it takes the measurement alone.
QByteArray vel11File(uint16_t recordings) {
  binfix::MeterHeader header;
  header.format = BinaryFormat::B;
  header.recordingsFlag = recordings;
  std::vector<binfix::MeterRecord> records(40);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].exposure = 2e-4f * float(i + 1);
    records[i].maxValue = 1e7f;
    records[i].minValue = 1e5f;
    records[i].peak = 30000;
  }
  return binfix::MeterFile(header, records);
}

// Fills a buffer with a pattern that depends on the seed, so two files of one length still differ.
// Seed 2 gives 2, 7, 12 and so on; the values wrap at 256, and as 5 is odd they repeat only after
// 256 bytes, which lets a lost or shifted block show in a comparison.
QByteArray bytes(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 5 + seed) & 0xFF);
  return b;
}

// Each test starts with an open project, a connected meter and an explorer already listing both
// media, so that a test is little more than one drop and a look at the project directory, the
// messages and the meter's traffic.
class Drop11Test : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    withRecordings = vel11File(1);
    withoutRecordings = vel11File(0);
    fatimage::Layout internal;
    // The internal memory is FAT16 and the card FAT32, so a drop with companions reads from both
    // kinds in one go.
    internal.fatBits = 16;
    internal.directories = {"MEAS"};
    internal.files = {{"MEAS/M1.VLH", withRecordings},
                      {"MEAS/M2.VLC", withoutRecordings},
                      {"MEAS/M3.VLH", vel11File(1)},
                      {"MEAS/NOTE.TXT", bytes(20, 1)},
                      {"R1.VLH", withoutRecordings}};
    fatimage::Layout card;
    card.fatBits = 32;
    card.directories = {"WAV_DATA"};
    // M3 has its recording but lost its event list.
    card.files = {{"WAV_DATA/M1.SRT", bytes(64, 2)},
                  {"WAV_DATA/M1.WAV", bytes(5000, 3)},
                  {"WAV_DATA/M3.WAV", bytes(700, 4)}};
    QString error;
    internalImage = fatimage::Image::Build(internal, &error);
    ASSERT_TRUE(internalImage) << error.toStdString();
    cardImage = fatimage::Image::Build(card, &error);
    ASSERT_TRUE(cardImage) << error.toStdString();
    sim.loadMedium(Vel11Sim::Internal, internalImage->path().toStdString());
    sim.loadMedium(Vel11Sim::Card, cardImage->path().toStdString());
    // Both this wait and the port's no-progress limit below are cut to 200 ms, so that the test
    // with a silent meter ends soon.
    sim.setMaxStallWaitMs(200);

    previous = MessagePresenterInUse();
    // Messages are collected instead of shown, since a modal box would hold the test up with
    // nobody to close it.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages.push_back({caption, text});
    };
    main = std::make_unique<TMainForm1>();
    waitDialog = std::make_unique<TWaitDialog>(main.get());
    // The device polling is stopped so that the meter is asked only when a test does it, and
    // stopped again after the road below for the same reason.
    main->Timer1->stop();
    main->usb11Port = std::make_unique<TUsb11Port>(sim.link());
    main->usb11Port->setNoProgressMs(200);
    projectDir = dir.filePath("proj");
    QDir().mkpath(projectDir);
    main->OpenProject(projectDir + "/p.prj");
    // The poll opens the port first; without it the road would sit waiting for a meter to appear.
    main->usb11Port->Poll();
    RunPxm30Road(*main);
    main->Timer1->stop();
    explorer = main->explvel11;
    ASSERT_TRUE(explorer);
    ASSERT_TRUE(messages.empty());
    // Connecting and listing have filled the transcript. It is emptied so that the tests see only
    // the traffic of their own drop.
    sim.clearTranscript();
  }
  void TearDown() override {
    if (main)
      main->Timer1->stop();
    // The dialog is a child of the main window and is also held by a pointer here, so it must go
    // first; otherwise the window would delete it and the pointer would delete it again.
    waitDialog.reset();
    main.reset();
    // Restored last, so that a message raised while the window is being destroyed still lands in
    // the list.
    MessagePresenterInUse() = previous;
  }

  // Finds a direct child by its exact text. A null parent gives null, so lookups can be nested and
  // a missing directory ends in a failed test and not a crash.
  QTreeWidgetItem *node(QTreeWidgetItem *parent, const QString &text) {
    for (int i = 0; parent && i < parent->childCount(); ++i)
      if (parent->child(i)->text(0) == text)
        return parent->child(i);
    return nullptr;
  }
  // Names appear padded as in a directory entry: a file has eight characters, a dot and the
  // extension, a directory eight characters and one more space. "MEAS" therefore needs five spaces
  // after it.
  QTreeWidgetItem *measFile(const QString &text) {
    return node(node(explorer->dflashNode, "MEAS     "), text);
  }
  // The drop takes its file from the tree's current item, so the item has to be made current
  // first. The result is true even for refused or failed copies, which is why the tests look at
  // messages and files.
  bool drop(QTreeWidgetItem *item) {
    explorer->TreeView1->setCurrentItem(item);
    return MeterExplorerDrop(*main, explorer->TreeView1);
  }
  // Lists the project directory by name without the project file, so an empty list means that the
  // drop left nothing behind.
  QStringList projectFiles() const {
    QStringList files = QDir(projectDir).entryList(QDir::Files, QDir::Name);
    files.removeAll("p.prj");
    return files;
  }
  QString inProject(const QString &name) const { return QDir(projectDir).filePath(name); }

  QTemporaryDir dir;
  ScopedAppState state;
  QByteArray withRecordings, withoutRecordings;
  std::unique_ptr<fatimage::Image> internalImage, cardImage;
  Vel11Sim sim;
  std::vector<Message> messages;
  MessagePresenter previous;
  std::unique_ptr<TMainForm1> main;
  std::unique_ptr<TWaitDialog> waitDialog;
  QString projectDir;
  // A guarded pointer, as the window belongs to the main form and becomes null here when that is
  // destroyed.
  QPointer<Texplvel11> explorer;
};

TEST_F(Drop11Test, MeasurementWithRecordingsBringsItsCompanionsAndIsImported) {
  QFile::remove(projectDir + "/p.prj"); // so that its saving shows
  ASSERT_TRUE(drop(measFile("M1      .VLH")));
  EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].text.toStdString());
  EXPECT_EQ(projectFiles(), (QStringList{"M1      .SRT", "M1      .VLH", "M1      .WAV"}));
  // The measurement itself is rewritten in place as a text data file by its import.
  EXPECT_NE(testutil::readFile(inProject("M1      .VLH")), withRecordings);
  // The companions are compared byte for byte, because unlike the measurement they are not touched
  // by the import.
  EXPECT_EQ(testutil::readFile(inProject("M1      .SRT")), bytes(64, 2));
  EXPECT_EQ(testutil::readFile(inProject("M1      .WAV")), bytes(5000, 3));
  EXPECT_TRUE(RegistryFind(App().fileList, inProject("M1      .VLH")));
  EXPECT_TRUE(QFileInfo::exists(projectDir + "/p.prj"));
  EXPECT_FALSE(waitDialog->isVisible());
  EXPECT_EQ(waitDialog->Label->text(), QString("Trwa kopiowanie pliku z nosnika ..."));
  EXPECT_EQ(waitDialog->Label1->text(), QString("Aktualnie pracuje nad plikiem 1/1"));
  // Three files opened on the meter, the companions from the card's WAV_DATA.
  EXPECT_EQ(sim.fileOpens(), 3);
}

TEST_F(Drop11Test, MeasurementWithoutRecordingsComesAlone) {
  ASSERT_TRUE(drop(measFile("M2      .VLC")));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(projectFiles(), QStringList{"M2      .VLC"});
  EXPECT_TRUE(RegistryFind(App().fileList, inProject("M2      .VLC")));
  // One open shows that the card was not even searched for companions when the flag is 0.
  EXPECT_EQ(sim.fileOpens(), 1);
}

TEST_F(Drop11Test, MissingCompanionIsSkippedWithoutAMessage) {
  ASSERT_TRUE(drop(measFile("M3      .VLH")));
  EXPECT_TRUE(messages.empty());
  // The missing event list must not stop the recording from being fetched.
  EXPECT_EQ(projectFiles(), (QStringList{"M3      .VLH", "M3      .WAV"}));
  EXPECT_TRUE(RegistryFind(App().fileList, inProject("M3      .VLH")));
}

TEST_F(Drop11Test, RootFileIsCopiedFromTheRoot) {
  ASSERT_TRUE(drop(node(explorer->dflashNode, "R1      .VLH")));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(projectFiles(), QStringList{"R1      .VLH"});
  // Only the root was named before the file was opened.
  int names = 0;
  // Outgoing transfers of eight bytes are counted as directory names, so a stray step into MEAS or
  // WAV_DATA would raise the count above one.
  for (const auto &t : sim.transcript())
    if (t.out && t.bytes.size() == 8)
      ++names;
  EXPECT_EQ(names, 1);
}

TEST_F(Drop11Test, OtherExtensionIsCopiedButNotImported) {
  ASSERT_TRUE(drop(measFile("NOTE    .TXT")));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(projectFiles(), QStringList{"NOTE    .TXT"});
  EXPECT_FALSE(RegistryFind(App().fileList, inProject("NOTE    .TXT")));
}

TEST_F(Drop11Test, NameAlreadyInTheProjectIsRefusedBeforeTheMeterIsAsked) {
  ASSERT_TRUE(drop(measFile("M2      .VLC")));
  // Emptied between the two drops, so an empty transcript at the end belongs to the second one
  // alone.
  sim.clearTranscript();
  ASSERT_TRUE(drop(measFile("M2      .VLC")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("Bląd Ogolny"));
  EXPECT_EQ(messages[0].text, QStringLiteral("W projekcie instnieje plik o tej nazwie."));
  EXPECT_TRUE(sim.transcript().empty());
}

TEST_F(Drop11Test, FileTheMeterCannotOpenIsReported) {
  // The simulator is given the padded form of the name, the same text as the node carries.
  sim.refuseToOpen("M2      .VLC");
  ASSERT_TRUE(drop(measFile("M2      .VLC")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("Bląd IO"));
  EXPECT_EQ(messages[0].text,
            QStringLiteral(
                "Blad podczas otwierania pliku w mierniku sprobuj wylaczyc i wlaczyc miernik"));
  EXPECT_TRUE(projectFiles().isEmpty());
  EXPECT_FALSE(waitDialog->isVisible());
}

TEST_F(Drop11Test, MeterFallingSilentMidCopyLeavesNothing) {
  // The measurement comes whole, then the meter stops during its recording.
  sim.stallAfterReads(40);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(drop(measFile("M1      .VLH")));
  // The bound is loose on purpose of slow machines, yet far below a wait that never gives up; the
  // limits themselves are 200 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("Bląd IO"));
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("przestał odpowiadać")));
  // The measurement had already arrived whole, and it too is removed: a set is kept complete or
  // not at all.
  EXPECT_TRUE(projectFiles().isEmpty());
  EXPECT_FALSE(RegistryFind(App().fileList, inProject("M1      .VLH")));
}

TEST_F(Drop11Test, OverlongBlockFailsTheCopy) {
  // Only the claimed length is wrong here; the same file copies without trouble in the tests
  // above.
  sim.setClaimedBlockLength(513);
  ASSERT_TRUE(drop(measFile("M2      .VLC")));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("Bląd IO"));
  EXPECT_TRUE(projectFiles().isEmpty());
}

TEST_F(Drop11Test, NameThatWouldLeaveTheProjectDirectoryIsNeverCopied) {
  // A damaged or hostile directory entry: its name holds path characters.
  fatimage::Volume volume(internalImage->path());
  // Each name fills the eleven bytes of a short entry, eight for the name and three for the
  // extension: "../R1" is five characters, so three spaces follow before VLH.
  for (const QByteArray &name : {QByteArray("../R1   VLH"), QByteArray("..\\R1   VLH")}) {
    auto entry = volume.find("R1.VLH");
    if (!entry) {
      // Renamed by the round before; find it by its place in the root.
      for (const auto &e : volume.entries(0))
        if (e.raw.mid(8, 3) == "VLH" && !e.isDirectory())
          entry = e;
    }
    ASSERT_TRUE(entry);
    QByteArray sector = volume.readSector(entry->where.sector);
    // The replacement is as long as what it replaces, so the rest of the entry and the sector keep
    // their places.
    sector.replace(entry->where.offset, 11, name);
    ASSERT_TRUE(volume.writeSector(entry->where.sector, sector));
    // The tree still shows the old name until the medium is listed again.
    ASSERT_TRUE(explorer->FillTree());
    const QString text = QString::fromLatin1(name.left(8)) + "." + QString::fromLatin1(name.mid(8));
    QTreeWidgetItem *item = node(explorer->dflashNode, text);
    ASSERT_TRUE(item) << text.toStdString();
    messages.clear();
    ASSERT_TRUE(drop(item));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(projectFiles().isEmpty());
    // From the project directory "proj", the name "../R1" would land in this parent directory, so
    // it is checked as well.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
  }
}

TEST_F(Drop11Test, DirectoryAndMediumNodesCopyNothing) {
  // These nodes are accepted as drops but hold no file, so neither the user nor the meter hears of
  // them.
  ASSERT_TRUE(drop(explorer->dflashNode));
  ASSERT_TRUE(drop(node(explorer->dflashNode, "MEAS     ")));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(projectFiles().isEmpty());
  EXPECT_TRUE(sim.transcript().empty());
}

} // namespace
