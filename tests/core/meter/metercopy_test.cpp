/*
 * Runs CopyFromMeter from end to end against two simulated meters and checks the returned status,
 * the files that land in a temporary project directory and, in many tests, what was sent to the
 * meter. UsbPortCopy wraps TUsbPort and yields format A; Usb11PortCopy wraps TUsb11Port, yields
 * format B and can bring companion files from the card. A recurring rule is that a copy which
 * fails part way leaves nothing behind in the project directory.
 */
#include "core/meter/metercopy.h"
#include "core/meter/usb11port.h"
#include "core/meter/usbport.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"
#include "sim/vel11sim.h"

#include "core/items/appstate.h"
#include "core/items/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The seed keeps files apart: seed 1 begins 1, 14, 27 and seed 4 begins 4, 17, 30, so content
// taken from the wrong file does not match.
QByteArray pattern(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 13 + seed) & 0xFF);
  return b;
}

// A measurement file with a format B header whose recordings flag is set as asked.
QByteArray measurement(int size, uint16_t recordings, int seed) {
  // The flag is written even when it is 0, because the pattern would otherwise leave its own
  // values there: with seed 1, byte 42 would be 42 * 13 + 1 = 547, that is 35 modulo 256. The size
  // must be at least 44.
  QByteArray b = pattern(size, seed);
  b[42] = char(recordings & 0xFF);
  b[43] = char(recordings >> 8);
  return b;
}

std::unique_ptr<fatimage::Image> build(const fatimage::Layout &layout) {
  QString error;
  auto image = fatimage::Image::Build(layout, &error);
  EXPECT_TRUE(image) << error.toStdString();
  return image;
}

// A file that cannot be opened reads as empty, so a comparison with a non-empty pattern fails in
// the ordinary way.
QByteArray read(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sorted by name, so expected lists do not depend on the order in which files were written.
QStringList filesIn(const QString &dir) {
  return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Both media hold MEAS/M1.VLH, with different sizes and contents, so a copy from the wrong medium
// is noticed.
class Vel10v2CopyTest : public ::testing::Test {
protected:
  void SetUp() override {
    fatimage::Layout internal;
    internal.directories = {"MEAS"};
    internal.files = {{"MEAS/M1.VLH", pattern(700, 1)},
                      {"MEAS/ABCDE.VLC", pattern(40, 2)},
                      {"R1.VLC", pattern(30, 3)}};
    fatimage::Layout card;
    card.directories = {"MEAS"};
    card.files = {{"MEAS/M1.VLH", pattern(900, 4)}};
    internalImage = build(internal);
    cardImage = build(card);
    sim.setInternalImage(internalImage->path());
    sim.setCardImage(cardImage->path());
    // Keeps the tests with a silent meter short; it bounds how long the port waits without
    // progress.
    port.link().setNoProgressMs(150);
    port.Poll();
    ASSERT_EQ(port.open, 1);
    // Drops what opening the port has sent, so the log of a test holds the copy's own traffic, and
    // an empty log means that the copy sent nothing.
    sim.clearLog();
  }

  MeterCopyResult copy(const QString &file, const QString &dir, const QString &medium = "DFLASH") {
    return CopyFromMeter(adapter, {file, dir, medium, project.path()}, fileList, hooks);
  }

  ScopedAppState state;
  std::unique_ptr<fatimage::Image> internalImage, cardImage;
  // The simulator, the port and the adapter each refer to the one before. Members are destroyed in
  // reverse order, so this order keeps every reference valid to the end.
  Vel10v2Sim sim;
  TUsbPort port{sim};
  UsbPortCopy adapter{port};
  Registry fileList;
  QTemporaryDir project;
  uint32_t maximum = 0;
  uint32_t advanced = 0;
  int shown = 0;
  int hidden = 0;
  // The last pair drives the gauge: the maximum is stored as given, while the second hook receives
  // increments, which add up to the file size when a copy completes.
  MeterCopyHooks hooks{
      {},
      [this] { ++shown; },
      [this] { ++hidden; },
      {[this](uint32_t m) { maximum = m; }, [this](uint32_t n) { advanced += n; }}};
};

TEST_F(Vel10v2CopyTest, FileFromADirectoryIsCopiedForFormatA) {
  MeterCopyResult r = copy("M1      .VLH", "MEAS     ");
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_TRUE(r.import);
  EXPECT_EQ(r.format, 'A');
  EXPECT_EQ(r.destination, project.filePath("M1      .VLH"));
  EXPECT_EQ(r.written, QStringList{r.destination});
  EXPECT_EQ(read(r.destination), pattern(700, 1));
  EXPECT_EQ(maximum, 700u);
  EXPECT_EQ(advanced, 700u);
  EXPECT_EQ(shown, 1);
  // Medium, root, directory, then the file, in that order.
  const QByteArray pc = sim.allFromPc();
  // The directory text has nine characters but eight go out, whereas the file name is sent with
  // all twelve. Only the beginning is compared, because the traffic for reading the file follows.
  EXPECT_TRUE(pc.startsWith(QByteArray::fromHex("0fff0eff05ff08ff2f0000000000000008ff") +
                            "MEAS    " + QByteArray::fromHex("0aff") + "M1      .VLH"))
      << pc.toHex().toStdString();
}

TEST_F(Vel10v2CopyTest, FileInTheRootIsCopiedFromTheRoot) {
  MeterCopyResult r = copy("R1      .VLC", QString());
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_EQ(read(r.destination), pattern(30, 3));
  // The command that changes directory is sent once, for the root itself; with no directory name
  // there is no second one.
  EXPECT_EQ(sim.allFromPc().count(QByteArray::fromHex("08ff")), 1);
  EXPECT_EQ(sim.currentDirectory(), 0u);
}

TEST_F(Vel10v2CopyTest, CardFileComesFromTheCard) {
  MeterCopyResult r = copy("M1      .VLH", "MEAS     ", "MMC/SD");
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_EQ(read(r.destination), pattern(900, 4));
  EXPECT_TRUE(sim.cardSelected());
}

TEST_F(Vel10v2CopyTest, NameWithBlanksKeepsThem) {
  MeterCopyResult r = copy("ABCDE   .VLC", "MEAS     ");
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_EQ(filesIn(project.path()), QStringList{"ABCDE   .VLC"});
}

// The registry is asked for the full destination path before the meter is touched. The hidden hook
// still has to run on this early exit.
TEST_F(Vel10v2CopyTest, RegisteredNameSendsNothing) {
  RegistryAdd(fileList, project.filePath("M1      .VLH"), QString());
  MeterCopyResult r = copy("M1      .VLH", "MEAS     ");
  EXPECT_EQ(r.status, MeterCopyStatus::AlreadyRegistered);
  EXPECT_EQ(hidden, 1);
  EXPECT_TRUE(sim.log().empty());
  EXPECT_TRUE(filesIn(project.path()).isEmpty());
}

// None of these texts has the 12-character form of a file node. The log is not cleared between
// rounds, so the one check after the loop covers them together.
TEST_F(Vel10v2CopyTest, DirectoryAndMediumNodesCopyNothing) {
  for (const char *text : {"MEAS     ", "DFLASH", "MMC/SD", ""}) {
    EXPECT_EQ(copy(text, "").status, MeterCopyStatus::NotAFile) << text;
  }
  EXPECT_TRUE(sim.log().empty());
}

TEST_F(Vel10v2CopyTest, UnsafeNamesAreNeverCopied) {
  // The NUL is added as a QChar, since a string literal converted to QString would end at it.
  const QString names[] = {"..\\x    .VLH", "A/B     .VLH", QString("A") + QChar(0) + "B     .VLH",
                           "..      .   ",  ".       .   ", "        .   ",
                           "../../...VLH"};
  for (const QString &name : names) {
    // All names have the length of a real file node, so they are refused for what they contain and
    // not for their length.
    ASSERT_EQ(name.size(), 12);
    EXPECT_EQ(copy(name, "MEAS     ").status, MeterCopyStatus::UnsafeName) << name.toStdString();
  }
  EXPECT_TRUE(sim.log().empty());
  EXPECT_TRUE(filesIn(project.path()).isEmpty());
}

TEST_F(Vel10v2CopyTest, FileTheMeterCannotOpen) {
  sim.refuseFile("M1      .VLH");
  MeterCopyResult r = copy("M1      .VLH", "MEAS     ");
  EXPECT_EQ(r.status, MeterCopyStatus::CannotOpen);
  EXPECT_FALSE(r.import);
  EXPECT_TRUE(filesIn(project.path()).isEmpty());
}

TEST_F(Vel10v2CopyTest, StalledMeterLeavesNoPartialFile) {
  // Chunks of 100 bytes make the 700-byte file arrive in several pieces, so that the silence can
  // fall between its beginning and its end.
  sim.setChunkLengths({100});
  MeterCopyResult first = copy("R1      .VLC", QString()); // the meter is fine at first
  ASSERT_EQ(first.status, MeterCopyStatus::Copied);
  // Removed so that the last check sees only what the second copy leaves.
  QFile::remove(first.destination);
  sim.clearLog();
  // Enough for the medium, the names and part of the file.
  sim.stallAfter(2 + 24 + 1 + 1 + 2 + 2 + 2 + 4 + 2 + 150);
  MeterCopyResult r = copy("M1      .VLH", "MEAS     ");
  EXPECT_EQ(r.status, MeterCopyStatus::LinkFailed);
  EXPECT_FALSE(r.import);
  EXPECT_GT(advanced, 0u);
  EXPECT_TRUE(filesIn(project.path()).isEmpty());
}

TEST_F(Vel10v2CopyTest, ChunkAboveASectorFailsTheCopy) {
  // 600 is more than the 512 bytes of a sector buffer but less than the file's 700, so the length
  // itself is the reason for the refusal.
  sim.setChunkLengths({600});
  MeterCopyResult r = copy("M1      .VLH", "MEAS     ");
  EXPECT_EQ(r.status, MeterCopyStatus::BadChunk);
  EXPECT_TRUE(filesIn(project.path()).isEmpty());
}

TEST_F(Vel10v2CopyTest, CardThatWentAwayIsReported) {
  sim.setCardImage(QString());
  MeterCopyResult r = copy("M1      .VLH", "MEAS     ", "MMC/SD");
  EXPECT_EQ(r.status, MeterCopyStatus::MediumMissing);
  // 0a ff comes before the file name in a normal copy; its absence shows that the copy gave up
  // before asking for the file.
  EXPECT_FALSE(sim.allFromPc().contains(QByteArray::fromHex("0aff")));
}

TEST_F(Vel10v2CopyTest, EarlierFailureDoesNotBlockTheNextCopy) {
  // One byte is too little for a sector, so the read fails and leaves the port in its failed
  // state. Passing -1 lifts the stall, and the next copy has to clear that state itself.
  sim.stallAfter(1);
  EXPECT_EQ(port.ReadSector(0, SectorBuffer::A), 0u);
  sim.stallAfter(-1);
  EXPECT_EQ(copy("M1      .VLH", "MEAS     ").status, MeterCopyStatus::Copied);
}

// Bytes 01 02 read as 0x0201, low byte first. With 43 bytes the high half is missing, and the
// result is 0 rather than half a value.
TEST(MeterCopyNames, RecordingsFlagIsLittleEndianAt42) {
  QByteArray header(512, '\0');
  EXPECT_EQ(RecordingsFlag(header), 0);
  header[42] = 0x01;
  header[43] = 0x02;
  EXPECT_EQ(RecordingsFlag(header), 0x0201);
  EXPECT_EQ(RecordingsFlag(header.left(43)), 0);
  EXPECT_EQ(RecordingsFlag(QByteArray()), 0);
}

// There is no SetUp: each test calls build with the medium it needs, since the recordings flag and
// the companions differ between tests.
class Vel11CopyTest : public ::testing::Test {
protected:
  void build(uint16_t recordings, bool withSrt = true, bool withCard = true) {
    fatimage::Layout internal;
    internal.directories = {"MEAS"};
    internal.files = {{"MEAS/P1.VLC", measurement(1300, recordings, 1)},
                      {"MEAS/NOTE.TXT", pattern(20, 2)}};
    // The member function build hides the free one, so the qualification is needed to reach it.
    internalImage = ::build(internal);
    ASSERT_TRUE(sim.loadMedium(Vel11Sim::Internal, internalImage->path().toStdString()));
    if (withCard) {
      fatimage::Layout card;
      // The internal memory uses the default layout while the card is FAT32, so a copy with
      // companions has to cope with a change of geometry between media.
      card.fatBits = 32;
      card.directories = {"WAV_DATA"};
      card.files = {{"WAV_DATA/P1.WAV", pattern(2000, 3)}};
      if (withSrt)
        card.files.push_back({"WAV_DATA/P1.SRT", pattern(77, 4)});
      cardImage = ::build(card);
      ASSERT_TRUE(sim.loadMedium(Vel11Sim::Card, cardImage->path().toStdString()));
    }
    port = std::make_unique<TUsb11Port>(sim.link());
    port->setNoProgressMs(150);
    sim.setMaxStallWaitMs(150);
    port->Poll();
    ASSERT_EQ(port->connectionState(), 2);
    adapter = std::make_unique<Usb11PortCopy>(*port);
  }
  MeterCopyResult copy(const QString &file) {
    return CopyFromMeter(*adapter, {file, "MEAS     ", "DFLASH", project.path()}, fileList, {});
  }

  ScopedAppState state;
  std::unique_ptr<fatimage::Image> internalImage, cardImage;
  Vel11Sim sim;
  std::unique_ptr<TUsb11Port> port;
  std::unique_ptr<Usb11PortCopy> adapter;
  Registry fileList;
  QTemporaryDir project;
};

TEST_F(Vel11CopyTest, RecordingsFlagBringsTheCompanions) {
  build(1);
  MeterCopyResult r = copy("P1      .VLC");
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_TRUE(r.import);
  EXPECT_EQ(r.format, 'B');
  // The order is fixed: the measurement first, then the .SRT, then the .WAV, each under the
  // measurement's padded name.
  EXPECT_EQ(r.written,
            QStringList({project.filePath("P1      .VLC"), project.filePath("P1      .SRT"),
                         project.filePath("P1      .WAV")}));
  EXPECT_EQ(read(r.written[0]), measurement(1300, 1, 1));
  EXPECT_EQ(read(r.written[1]), pattern(77, 4));
  EXPECT_EQ(read(r.written[2]), pattern(2000, 3));
}

// The card does hold both companions here, so it is the flag alone that keeps them from being
// copied.
TEST_F(Vel11CopyTest, NoRecordingsFlagCopiesTheMeasurementOnly) {
  build(0);
  MeterCopyResult r = copy("P1      .VLC");
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_EQ(r.format, 'B');
  EXPECT_EQ(filesIn(project.path()), QStringList{"P1      .VLC"});
}

TEST_F(Vel11CopyTest, MissingCompanionIsSkipped) {
  build(1, false);
  MeterCopyResult r = copy("P1      .VLC");
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_TRUE(r.import);
  EXPECT_EQ(filesIn(project.path()), QStringList({"P1      .VLC", "P1      .WAV"}));
}

// The flag asks for recordings but there is no card to fetch them from; this must not spoil the
// measurement already copied.
TEST_F(Vel11CopyTest, NoCardMeansNoCompanions) {
  build(1, true, false);
  MeterCopyResult r = copy("P1      .VLC");
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_TRUE(r.import);
  EXPECT_EQ(filesIn(project.path()), QStringList{"P1      .VLC"});
}

// Copying and importing are decided separately: a .TXT file arrives whole, but the caller is told
// not to import it.
TEST_F(Vel11CopyTest, OtherExtensionIsCopiedButNotImported) {
  build(1);
  MeterCopyResult r = copy("NOTE    .TXT");
  ASSERT_EQ(r.status, MeterCopyStatus::Copied);
  EXPECT_FALSE(r.import);
  EXPECT_EQ(read(r.destination), pattern(20, 2));
}

TEST_F(Vel11CopyTest, FileTheMeterCannotOpen) {
  build(1);
  sim.refuseToOpen("P1      .VLC");
  EXPECT_EQ(copy("P1      .VLC").status, MeterCopyStatus::CannotOpen);
  EXPECT_TRUE(filesIn(project.path()).isEmpty());
}

TEST_F(Vel11CopyTest, BlockLongerThanASectorFailsTheCopy) {
  build(0);
  // One byte above a sector, the smallest length that has to be refused.
  sim.setClaimedBlockLength(513);
  EXPECT_EQ(copy("P1      .VLC").status, MeterCopyStatus::BadChunk);
  EXPECT_TRUE(filesIn(project.path()).isEmpty());
}

TEST_F(Vel11CopyTest, StallDuringACompanionRemovesEverything) {
  build(1);
  sim.clearTranscript();
  ASSERT_EQ(copy("P1      .VLC").status, MeterCopyStatus::Copied);
  // A complete copy is measured first: transfers with out false are reads, and their number tells
  // where the last blocks lie without fixing a count in the test.
  const auto reads = std::count_if(sim.transcript().begin(), sim.transcript().end(),
                                   [](const Vel11Sim::Transfer &t) { return !t.out; });
  for (const QString &f : filesIn(project.path()))
    QFile::remove(project.filePath(f));
  // The same drop again, with the meter going silent within the recording's last blocks.
  sim.stallAfterReads(int(reads) - 4);
  MeterCopyResult r = copy("P1      .VLC");
  EXPECT_EQ(r.status, MeterCopyStatus::LinkFailed);
  EXPECT_FALSE(r.import);
  // The measurement and the .SRT were already complete when the link failed, yet they have to go
  // too: the copy counts as one unit.
  EXPECT_TRUE(filesIn(project.path()).isEmpty());
}

} // namespace
