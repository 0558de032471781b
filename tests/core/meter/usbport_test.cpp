/*
 * Exercises TUsbPort against Vel10v2Sim, a simulated meter that serves sectors and files from a
 * FAT image built for the test. The fixture opens the port with one Poll and then clears the
 * simulator's log, so a test starts with an empty record of its own exchange. Tests compare that
 * log, split into PC and meter segments, or the file that ReadMeterFile left on disk. A refusal by
 * the meter leaves the port usable, while a broken exchange sets failed() and stops further
 * traffic until ClearFailure. The last test polls through the real driver when no chip is listed.
 */
#include "core/meter/usbport.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"
#include "support/testutil.h"

#include "core/items/appstate.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Taking int values lets a test write 0xFF in a braced list, which would be a narrowing error
// where char is signed. Each value is cut to one byte.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values)
    b.append(char(v));
  return b;
}

// Byte i is (i * 7 + seed) modulo 256: seed 1 gives 1, 8, 15 and wraps at i = 37, where 260
// becomes 4. The files get different seeds, so data taken from the wrong one shows up in the
// comparison.
QByteArray pattern(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 7 + seed) & 0xFF);
  return b;
}

// ASSERT needs a function returning void, so a failed build is only recorded here and comes back
// as null; the fixture checks for that before it uses the path.
std::unique_ptr<fatimage::Image> buildImage(const fatimage::Layout &layout) {
  QString error;
  auto image = fatimage::Image::Build(layout, &error);
  EXPECT_TRUE(image) << error.toStdString();
  return image;
}

// The sizes pick out the transfer cases: 700 bytes is one full 512-byte chunk plus 188, 3000 needs
// several chunks, and the empty file has no data at all.
fatimage::Layout meterSpec() {
  fatimage::Layout layout;
  layout.directories = {"MEAS"};
  layout.files = {{"MEAS/M1.VLH", pattern(700, 1)},
                {"MEAS/EMPTY.VLC", QByteArray()},
                {"MEAS/BIG.VLH", pattern(3000, 5)},
                {"R1.VLC", pattern(100, 3)}};
  return layout;
}

// Member order matters: port works on sim by reference, so sim is declared first and destroyed
// after it.
class UsbPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    image = buildImage(meterSpec());
    ASSERT_TRUE(image);
    sim.setInternalImage(image->path());
    // A silent meter is given up after 200 ms without progress, which keeps the stall tests short.
    port.link().setNoProgressMs(200);
    port.Poll();
    ASSERT_EQ(port.open, 1);
    // Drops whatever opening the port put in the log, so that expected segments start with the
    // test's own first command.
    sim.clearLog();
    ASSERT_TRUE(out.isValid());
  }

  // The bool in each pair is true for bytes sent by the PC and false for bytes sent by the meter.
  std::vector<Vel10v2Sim::Segment>
  expected(std::initializer_list<std::pair<bool, QByteArray>> list) {
    std::vector<Vel10v2Sim::Segment> s;
    for (auto &[pc, b] : list)
      s.push_back({pc, b});
    return s;
  }

  static void expectLog(const std::vector<Vel10v2Sim::Segment> &got,
                        const std::vector<Vel10v2Sim::Segment> &want) {
    // The loop indexes both vectors by the size of the first, so unequal lengths must end the
    // helper here. ASSERT leaves only this function; the calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].fromPc, want[i].fromPc) << "segment " << i;
      EXPECT_EQ(got[i].bytes.toHex().toStdString(), want[i].bytes.toHex().toStdString())
          << "segment " << i;
    }
  }

  ScopedAppState state;
  std::unique_ptr<fatimage::Image> image;
  Vel10v2Sim sim;
  TUsbPort port{sim};
  QTemporaryDir out;
};

TEST_F(UsbPortTest, ReadSectorExchangeIsByteForByte) {
  fatimage::Volume disk(image->path());
  // A sector past the end of the small image reads as zeros; the exchange is what counts.
  EXPECT_EQ(port.ReadSector(0x012345, SectorBuffer::B), 512u);
  // The command is acknowledged with 01 before the sector number goes out. The number is four
  // bytes, lowest first, so 0x012345 becomes 45 23 01 00.
  expectLog(sim.log(), expected({{true, bytes({0x04, 0xFF})},
                                 {false, bytes({0x01})},
                                 {true, bytes({0x45, 0x23, 0x01, 0x00})},
                                 {false, disk.readSector(0x012345)}}));
  EXPECT_EQ(port.ReadSector(0, SectorBuffer::B), 512u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(port.bufferB), 512), disk.readSector(0));
}

// A name travels as an eight-byte field: "/" is filled up with seven zeros, and the ninth
// character of the padded "MEAS" is cut off. The meter does not answer the name itself, so the
// next command 08 FF lands in the same PC segment as the first name.
TEST_F(UsbPortTest, ChangeToRootThenDirectory) {
  EXPECT_TRUE(port.SendName("/"));
  EXPECT_TRUE(port.SendName(QByteArray("MEAS     ")));
  expectLog(sim.log(), expected({{true, bytes({0x08, 0xFF})},
                                 {false, bytes({0x01})},
                                 {true, bytes({0x2F, 0, 0, 0, 0, 0, 0, 0, 0x08, 0xFF})},
                                 {false, bytes({0x01})},
                                 {true, bytes({0x4D, 0x45, 0x41, 0x53, 0x20, 0x20, 0x20, 0x20})}}));
  EXPECT_NE(sim.currentDirectory(), 0u);
}

TEST_F(UsbPortTest, ReadFileOf700Bytes) {
  // Fixes the first chunk at a full sector, which leaves 188 bytes for the second.
  sim.setChunkLengths({512});
  ASSERT_TRUE(port.SendName("/"));
  ASSERT_TRUE(port.SendName("MEAS    "));
  sim.clearLog();
  std::vector<uint32_t> chunks;
  uint32_t maximum = 0;
  const QString dest = out.filePath("M1      .VLH");
  MeterFileProgress progress{[&](uint32_t m) { maximum = m; },
                             [&](uint32_t n) { chunks.push_back(n); }};
  ASSERT_EQ(port.ReadMeterFile("M1      .VLH", dest, progress), MeterFileResult::Ok);
  const QByteArray content = pattern(700, 1);
  // After 21 FF 23 FF comes the file size, four bytes lowest first: 700 is 0x02BC, hence BC 02 00
  // 00. Each chunk then has a two-byte length, 00 02 for 512 and BC 00 for 188. The PC sends
  // nothing between chunks, so the whole reply is one segment.
  QByteArray reply = bytes({0x21, 0xFF, 0x23, 0xFF, 0xBC, 0x02, 0x00, 0x00, 0x00, 0x02});
  reply += content.left(512) + bytes({0xBC, 0x00}) + content.mid(512);
  expectLog(sim.log(), expected({{true, bytes({0x0A, 0xFF})},
                                 {false, bytes({0x20, 0xFF})},
                                 {true, QByteArray("M1      .VLH")},
                                 {false, reply}}));
  EXPECT_EQ(maximum, 700u);
  // The progress callback gets the length of each chunk, not a running total.
  EXPECT_EQ(chunks, (std::vector<uint32_t>{512, 188}));
  QFile f(dest);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), content);
}

TEST_F(UsbPortTest, FileCutInOddChunksArrivesWhole) {
  // Covers both ends of the allowed range, 1 and 512 bytes, and lengths that leave later chunks
  // off sector boundaries.
  sim.setChunkLengths({1, 100, 511, 512, 7});
  ASSERT_TRUE(port.SendName("MEAS    "));
  const QString dest = out.filePath("BIG.VLH");
  ASSERT_EQ(port.ReadMeterFile("BIG     .VLH", dest), MeterFileResult::Ok);
  QFile f(dest);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), pattern(3000, 5));
}

TEST_F(UsbPortTest, EmptyFileMakesEmptyDestination) {
  ASSERT_TRUE(port.SendName("MEAS    "));
  sim.clearLog();
  const QString dest = out.filePath("EMPTY.VLC");
  ASSERT_EQ(port.ReadMeterFile("EMPTY   .VLC", dest), MeterFileResult::Ok);
  EXPECT_TRUE(QFile::exists(dest));
  EXPECT_EQ(QFileInfo(dest).size(), 0);
  // With a size of zero the meter sends no chunk length, so the reader must stop after the four
  // size bytes or it would wait for data that never comes.
  EXPECT_EQ(sim.log().back().bytes, bytes({0x21, 0xFF, 0x23, 0xFF, 0, 0, 0, 0}));
}

TEST_F(UsbPortTest, MissingOrRefusedFileCannotBeOpened) {
  ASSERT_TRUE(port.SendName("MEAS    "));
  sim.refuseFile("M1      .VLH");
  // A missing file and a refused one look the same to the caller. Because neither marks the port
  // as failed, the second name can be tried on the same port.
  for (const char *name : {"NOPE    .VLH", "M1      .VLH"}) {
    const QString dest = out.filePath(name);
    EXPECT_EQ(port.ReadMeterFile(name, dest), MeterFileResult::CannotOpen) << name;
    EXPECT_FALSE(QFile::exists(dest));
    EXPECT_FALSE(port.failed());
  }
}

TEST_F(UsbPortTest, OtherStatusWordsAreSkipped) {
  // The extra status words precede the ones the port waits for, so it has to read on until it
  // finds a word it knows, both for success and for refusal.
  sim.setNoiseWords(3);
  ASSERT_TRUE(port.SelectMedium(MeterMedium::Internal));
  ASSERT_TRUE(port.SendName("MEAS    "));
  EXPECT_EQ(port.ReadMeterFile("M1      .VLH", out.filePath("a")), MeterFileResult::Ok);
  EXPECT_EQ(port.ReadMeterFile("NOPE    .VLH", out.filePath("b")), MeterFileResult::CannotOpen);
}

TEST_F(UsbPortTest, ShortAnswersAreAssembled) {
  // A single read may return less than was asked for; the port must keep reading until the piece
  // it needs is complete.
  sim.setShortAnswers(3);
  ASSERT_TRUE(port.SelectMedium(MeterMedium::Internal));
  ASSERT_TRUE(port.SendName("MEAS    "));
  const QString dest = out.filePath("M1.VLH");
  ASSERT_EQ(port.ReadMeterFile("M1      .VLH", dest), MeterFileResult::Ok);
  QFile f(dest);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), pattern(700, 1));
}

TEST_F(UsbPortTest, SelectInternalReadsGeometry) {
  ASSERT_TRUE(port.SelectMedium(MeterMedium::Internal));
  // Selecting the internal medium takes three commands in this order: 0F, 0E and 05, each followed
  // by FF.
  EXPECT_EQ(sim.allFromPc(), bytes({0x0F, 0xFF, 0x0E, 0xFF, 0x05, 0xFF}));
  const VolumeInfo want = sim.internal()->geometry();
  const VolumeInfo &got = port.volumeInfo;
  EXPECT_EQ(got.rootDirSector, want.rootDirSector);
  EXPECT_EQ(got.rootDirSectorCount, want.rootDirSectorCount);
  EXPECT_EQ(got.fatType, 16);
  EXPECT_EQ(got.unused, want.unused);
  EXPECT_EQ(got.sectorsPerCluster, want.sectorsPerCluster);
  EXPECT_EQ(got.clusterLimit, want.clusterLimit);
  EXPECT_EQ(got.firstDataSector, want.firstDataSector);
  EXPECT_EQ(got.fatSector, want.fatSector);
}

TEST_F(UsbPortTest, NoCardEndsAfterAsking) {
  // False without failed() means the meter answered that there is no card. The port stops after
  // the question 11 FF and never sends the select command 10 FF.
  EXPECT_FALSE(port.SelectMedium(MeterMedium::Card));
  EXPECT_FALSE(port.failed());
  EXPECT_EQ(sim.allFromPc(), bytes({0x11, 0xFF}));
}

TEST_F(UsbPortTest, CardIsSelectedWhenPresent) {
  fatimage::Layout cardSpec;
  cardSpec.files = {{"C1.VLC", pattern(10, 9)}};
  auto card = buildImage(cardSpec);
  sim.setCardImage(card->path());
  ASSERT_TRUE(port.SelectMedium(MeterMedium::Card));
  EXPECT_EQ(sim.allFromPc(), bytes({0x11, 0xFF, 0x10, 0xFF, 0x0E, 0xFF, 0x05, 0xFF}));
  EXPECT_TRUE(sim.cardSelected());
  EXPECT_EQ(port.volumeInfo.rootDirSector, sim.card()->geometry().rootDirSector);
}

TEST_F(UsbPortTest, ClusterArithmeticIsUnsigned) {
  port.volumeInfo.sectorsPerCluster = 4;
  port.volumeInfo.firstDataSector = 100;
  port.volumeInfo.fatSector = 1;
  // Data clusters are numbered from 2, so cluster 2 is the first data sector. Cluster 0x8000 gives
  // 32766 * 4 + 100 = 131164; held in a signed 16-bit value it would turn negative.
  EXPECT_EQ(port.ClusterToSector(2), 100u);
  EXPECT_EQ(port.ClusterToSector(0x8000), uint32_t(0x7FFE) * 4 + 100);
  EXPECT_EQ(port.ClusterToSector(0xFFFF), uint32_t(0xFFFD) * 4 + 100);
  sim.clearLog();
  port.NextCluster(0x8000);
  // 2 * 0x8000 / 512 = 128: FAT sector 1 + 128, not a negative offset.
  EXPECT_EQ(sim.allFromPc(), bytes({0x04, 0xFF, 0x81, 0x00, 0x00, 0x00}));
}

TEST_F(UsbPortTest, NextClusterOf300ReadsSecondFatSectorAtOffset88) {
  ASSERT_TRUE(port.SelectMedium(MeterMedium::Internal));
  fatimage::Volume disk(image->path());
  ASSERT_TRUE(disk.setFatEntry(300, 0xBEEF));
  sim.clearLog();
  // A FAT16 entry takes two bytes: 300 * 2 = 600, which is one 512-byte sector plus offset 88. The
  // entry is stored low byte first, so EF is at 88 and BE at 89.
  EXPECT_EQ(port.NextCluster(300), 0xBEEFu);
  const uint32_t sector = port.volumeInfo.fatSector + 1;
  EXPECT_EQ(sim.allFromPc(),
            bytes({0x04, 0xFF, int(sector & 0xFF), int((sector >> 8) & 0xFF), 0, 0}));
  EXPECT_EQ(port.bufferC[88], 0xEF);
  EXPECT_EQ(port.bufferC[89], 0xBE);
}

TEST_F(UsbPortTest, PollOpensTheFirstListedChip) {
  Vel10v2Sim two;
  two.setDeviceCount(2);
  TUsbPort p(two);
  p.Poll();
  EXPECT_EQ(p.open, 1);
  EXPECT_EQ(p.lastStatus, 0);
  EXPECT_EQ(p.deviceCount, 2u);
  EXPECT_EQ(two.openedIndices(), std::vector<uint32_t>{0});
  p.Poll(); // already open: listed again, not reopened
  EXPECT_EQ(two.openedIndices(), std::vector<uint32_t>{0});
  EXPECT_EQ(two.listCalls(), 2);
}

TEST_F(UsbPortTest, PollFollowsPlugAndUnplug) {
  sim.unplug();
  port.Poll();
  EXPECT_EQ(port.open, 0);
  // The first poll after the unplug closes the handle and keeps status 2; polling again while
  // unplugged must not change that.
  EXPECT_EQ(port.lastStatus, 2);
  EXPECT_FALSE(sim.isOpen());
  port.Poll();
  EXPECT_EQ(port.lastStatus, 2);
  sim.plugIn();
  port.Poll();
  EXPECT_EQ(port.open, 1);
  EXPECT_EQ(port.lastStatus, 0);
  // A successful read shows that the reopened port really works and that no failure was carried
  // over from the unplug.
  EXPECT_EQ(port.ReadSector(0, SectorBuffer::A), 512u);
}

TEST_F(UsbPortTest, ClosedPortFailsAtOnce) {
  Vel10v2Sim absent;
  absent.unplug();
  TUsbPort p(absent);
  p.Poll();
  EXPECT_EQ(p.ReadSector(0, SectorBuffer::A), 0u);
  EXPECT_TRUE(p.failed());
  EXPECT_FALSE(p.SelectMedium(MeterMedium::Internal));
}

// Both limits count bytes from the meter after the call, and -1 switches a limit off. Six bytes
// cover 20 FF 21 FF 23 FF, so the size never arrives. Twelve bytes come before the first file
// data, so at 300 at most 288 data bytes have passed.
struct BreakCase {
  const char *what;
  int stallAfter;
  int unplugAfter;
};

void PrintTo(const BreakCase &c, std::ostream *os) {
  *os << c.what;
}

class UsbPortBreakTest : public UsbPortTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(UsbPortBreakTest, BrokenTransferLeavesNoFileAndEndsFurtherExchanges) {
  ASSERT_TRUE(port.SendName("MEAS    "));
  sim.stallAfter(GetParam().stallAfter);
  sim.unplugAfter(GetParam().unplugAfter);
  const QString dest = out.filePath("M1      .VLH");
  EXPECT_EQ(port.ReadMeterFile("M1      .VLH", dest), MeterFileResult::LinkFailed);
  EXPECT_FALSE(QFile::exists(dest));
  EXPECT_EQ(out.path(), QFileInfo(dest).path());
  // Looks at the whole folder, so a partial file left under another name would be caught too.
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 0);
  EXPECT_TRUE(port.failed());
  sim.clearLog();
  EXPECT_EQ(port.ReadSector(0, SectorBuffer::A), 0u);
  EXPECT_TRUE(sim.log().empty()); // nothing more is sent into a broken exchange
}

INSTANTIATE_TEST_SUITE_P(Breaks, UsbPortBreakTest,
                         ::testing::Values(BreakCase{"silent before the size", 6, -1},
                                           BreakCase{"silent mid-chunk", 300, -1},
                                           BreakCase{"unplugged mid-chunk", -1, 300}),
                         [](const auto &info) { return testutil::paramName(info.param.what); });

TEST_F(UsbPortTest, StalledPortRecoversAfterClearFailure) {
  sim.stallAfter(1); // the acknowledge comes, the sector does not
  EXPECT_EQ(port.ReadSector(0, SectorBuffer::A), 0u);
  EXPECT_EQ(port.failureStatus(), FtdiStalled);
  // The stall has to be lifted before ClearFailure, because only then can the late sector arrive
  // and be dropped. Left in the queue, it would be taken for the answer to the next read.
  sim.stallAfter(-1);
  port.ClearFailure(); // drops the sector that was still on its way
  fatimage::Volume disk(image->path());
  EXPECT_EQ(port.ReadSector(1, SectorBuffer::A), 512u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(port.bufferA), 512), disk.readSector(1));
}

TEST_F(UsbPortTest, ChunkAboveASectorFailsWithoutFile) {
  ASSERT_TRUE(port.SendName("MEAS    "));
  // One byte more than a sector: the length is rejected, the file is removed and the port counts
  // as failed, since the rest of the reply is still unread.
  sim.setChunkLengths({513});
  const QString dest = out.filePath("M1.VLH");
  EXPECT_EQ(port.ReadMeterFile("M1      .VLH", dest), MeterFileResult::BadChunk);
  EXPECT_FALSE(QFile::exists(dest));
  EXPECT_TRUE(port.failed());
}

TEST_F(UsbPortTest, UnwritableDestinationFails) {
  ASSERT_TRUE(port.SendName("MEAS    "));
  // The parent folders do not exist and are not created, so the destination cannot be written.
  EXPECT_EQ(port.ReadMeterFile("M1      .VLH", out.filePath("no/such/dir/M1.VLH")),
            MeterFileResult::WriteFailed);
}

} // namespace

namespace {

TEST(UsbPortReal, PollsWithoutAChipAttached) {
  // The machines the tests run on have no FTDI chip: the real driver lists none (or cannot
  // reach the bus at all) and the port stays closed without waiting.
  auto driver = CreateLibFtdiDriver();
  uint32_t count = 0;
  // With a chip attached the test must not go on, because Poll would open a real device.
  if (driver->listDevices(count) == FtdiOk)
    GTEST_SKIP() << "an FTDI chip is attached; nothing is sent to it";
  TUsbPort port(*driver);
  for (int i = 0; i < 3; ++i) {
    port.Poll();
    EXPECT_EQ(port.open, 0);
    EXPECT_NE(port.lastStatus, FtdiOk);
  }
  EXPECT_EQ(port.ReadSector(0, SectorBuffer::A), 0u);
  EXPECT_TRUE(port.failed());
}

} // namespace
