/*
 * Drives TUsb11Port against Vel11Sim, which records library calls and bulk transfers, and compares
 * the record with the expected exchange. The Usb11PortLink tests cover loading the library,
 * opening, polling and unplugging; the fixture tests start with an open port and an empty
 * transcript and cover sectors, media, directories, files and failures. The images behind the
 * simulator are built once per test suite and shared by its tests, so changes made to them last
 * until the suite ends unless a test undoes them.
 */
#include "core/meter/usb11port.h"
#include "sim/fatimage.h"
#include "sim/vel11sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One expected transfer: direction, length, and the bytes it begins with.
struct Step {
  bool out;
  size_t size;
  Bytes prefix;
};
// Outgoing transfers are given whole, so each byte sent is compared; an empty list stands for a
// transfer of length zero.
Step out(Bytes b) {
  return {true, b.size(), b};
}
Step in(size_t size, Bytes prefix = {}) {
  return {false, size, prefix};
}

// Failure text with one line per transfer, at most 8 bytes shown and then the full length: a
// command word appears as "-> 04 00 (2)".
std::string describe(const std::vector<Vel11Sim::Transfer> &t) {
  std::string s;
  for (const auto &x : t) {
    s += x.out ? "-> " : "<- ";
    char buf[8];
    for (size_t i = 0; i < x.bytes.size() && i < 8; ++i) {
      std::snprintf(buf, sizeof buf, "%02X ", x.bytes[i]);
      s += buf;
    }
    s += "(" + std::to_string(x.bytes.size()) + ")\n";
  }
  return s;
}

void expectExchange(const Vel11Sim &sim, const std::vector<Step> &steps) {
  const auto &t = sim.transcript();
  // The counts must agree before the loop, which uses the same index for both lists.
  ASSERT_EQ(t.size(), steps.size()) << describe(t);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(t[i].out, steps[i].out) << "transfer " << i << "\n" << describe(t);
    // The top bit of a USB endpoint address marks the direction towards the host, so reads use
    // 0x82 and writes 0x01.
    EXPECT_EQ(t[i].endpoint, steps[i].out ? 0x01 : 0x82) << "transfer " << i;
    // Must stop on a mismatch: the next check takes a prefix from the transfer and would run past
    // the end of a shorter one.
    ASSERT_EQ(t[i].bytes.size(), steps[i].size) << "transfer " << i << "\n" << describe(t);
    EXPECT_EQ(Bytes(t[i].bytes.begin(), t[i].bytes.begin() + long(steps[i].prefix.size())),
              steps[i].prefix)
        << "transfer " << i << "\n"
        << describe(t);
  }
}

QByteArray pattern(int seed) {
  QByteArray b(512, '\0');
  for (int i = 0; i < 512; ++i)
    b[i] = char((i * 7 + seed) & 0xFF);
  return b;
}

QByteArray content(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 31 + seed) & 0xFF);
  return b;
}

class Usb11PortTest : public ::testing::Test {
protected:
  // GoogleTest calls this once for each suite, so the derived Usb11NextCluster gets newly built
  // images of its own. The pointers are static because no fixture object exists yet at this point.
  static void SetUpTestSuite() {
    QString error;
    fatimage::Layout fat16;
    fat16.fatBits = 16;
    fat16.directories = {"MEAS"};
    fat16.files = {{"MEAS/M1.VLH", content(700, 1)}, {"ROOT.VLC", content(10, 2)}};
    image16_ = fatimage::Image::Build(fat16, &error).release();
    ASSERT_TRUE(image16_) << error.toStdString();
    fatimage::Layout fat32;
    fat32.fatBits = 32;
    fat32.directories = {"MEAS"};
    fat32.files = {{"MEAS/M2.VLH", content(1300, 3)}};
    image32_ = fatimage::Image::Build(fat32, &error).release();
    ASSERT_TRUE(image32_) << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete image16_;
    delete image32_;
    // Cleared because a suite derived from this fixture may run next and fill them again.
    image16_ = image32_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(sim.loadMedium(Vel11Sim::Internal, image16_->path().toStdString()));
    ASSERT_TRUE(sim.loadMedium(Vel11Sim::Card, image32_->path().toStdString()));
    port = std::make_unique<TUsb11Port>(sim.link());
    port->setNoProgressMs(300);
    // The simulator gets the same bound as the port for how long a stalled transfer may take.
    sim.setMaxStallWaitMs(300);
    port->Poll();
    ASSERT_EQ(port->connectionState(), 2);
    // Opening the port has already produced transfers; without this, every expected exchange would
    // have to begin with them.
    sim.clearTranscript();
  }

  static fatimage::Image *image16_;
  static fatimage::Image *image32_;
  // Declared before the port, which works on a link taken from it, so that the simulator is
  // destroyed last.
  Vel11Sim sim;
  std::unique_ptr<TUsb11Port> port;
};
fatimage::Image *Usb11PortTest::image16_ = nullptr;
fatimage::Image *Usb11PortTest::image32_ = nullptr;

TEST(Usb11PortLink, LibraryThatDoesNotLoadLeavesThePortInert) {
  TUsb11Port port(std::make_unique<LibUsbLink>("libvel-no-such-usb.so.9"));
  EXPECT_FALSE(port.libraryLoaded());
  port.Poll();
  port.Poll();
  EXPECT_EQ(port.connectionState(), 0);
  EXPECT_FALSE(port.isOpen());
  // Without a device every operation fails at once instead of waiting.
  EXPECT_FALSE(port.SelectMedium(MeterMedium::Internal));
  EXPECT_TRUE(port.failed());
}

TEST(Usb11PortLink, SystemLibraryIsBoundByNameAndPollsWithoutAMeter) {
  auto link = std::make_unique<LibUsbLink>();
  ASSERT_TRUE(link->loaded()) << "libusb-0.1.so.4 is not installed";
  EXPECT_STREQ(LibUsbLink::entryNames.front(), "usb_open");
  EXPECT_STREQ(LibUsbLink::entryNames.back(), "usb_free_async");
  // Entries are reached by index, so the name is first looked up in entryNames and the index found
  // there must give a bound function.
  for (const char *name :
       {"usb_open", "usb_close", "usb_bulk_write", "usb_bulk_read", "usb_init", "usb_find_busses",
        "usb_find_devices", "usb_get_busses", "usb_set_configuration", "usb_claim_interface",
        "usb_release_interface", "usb_resetep", "usb_clear_halt"}) {
    int index = -1;
    for (int i = 0; i < LibUsbLink::entryCount; ++i)
      if (std::string(LibUsbLink::entryNames[i]) == name)
        index = i;
    ASSERT_GE(index, 0) << name;
    EXPECT_NE(link->entry(index), nullptr) << name;
  }
  TUsb11Port port(std::move(link));
  EXPECT_TRUE(port.libraryLoaded());
  for (int i = 0; i < 3; ++i)
    port.Poll();
  // No such meter is attached to a build machine.
  EXPECT_EQ(port.connectionState(), 0);
}

TEST(Usb11PortLink, OpeningSkipsForeignDevicesAndStartsTheMeter) {
  Vel11Sim sim;
  sim.setDecoyDevice(true);
  TUsb11Port port(sim.link());
  // Constructing the port only prepares the library; looking for devices is left to Poll.
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{"usb_init", "usb_find_busses"}));
  sim.clearTranscript();
  port.Poll();
  EXPECT_EQ(port.connectionState(), 2);
  EXPECT_TRUE(port.isOpen());
  // The order matters: configuration before claiming the interface, then both endpoints reset and
  // cleared, reading side first. The single usb_open shows that the foreign device was passed over
  // without being opened.
  EXPECT_EQ(sim.calls(), (std::vector<std::string>{
                             "usb_find_devices", "usb_open", "usb_set_configuration 1",
                             "usb_claim_interface 0", "usb_resetep 0x82", "usb_clear_halt 0x82",
                             "usb_resetep 0x01", "usb_clear_halt 0x01"}));
  expectExchange(sim, {out({0x13, 0x00})});
  EXPECT_TRUE(sim.started());

  // Polling an open meter opens nothing again.
  sim.clearTranscript();
  port.Poll();
  // clearTranscript empties the call list as well, so this is everything the second poll did.
  EXPECT_EQ(sim.calls(), std::vector<std::string>{"usb_find_devices"});
  EXPECT_EQ(sim.openHandles(), 1);
}

// The handle is already open when the configuration is refused, so it has to be closed again;
// otherwise each later poll would leave another one behind.
TEST(Usb11PortLink, RefusedConfigurationClosesTheHandleAndTriesAgainLater) {
  Vel11Sim sim;
  sim.setRefuseConfiguration(true);
  TUsb11Port port(sim.link());
  port.Poll();
  EXPECT_EQ(port.connectionState(), 0);
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(sim.openHandles(), 0);
  EXPECT_EQ(sim.calls().back(), "usb_close");
  sim.setRefuseConfiguration(false);
  port.Poll();
  EXPECT_EQ(port.connectionState(), 2);
}

TEST(Usb11PortLink, UnpluggingIsNoticedByTheNextPoll) {
  Vel11Sim sim;
  TUsb11Port port(sim.link());
  port.Poll();
  ASSERT_EQ(port.connectionState(), 2);
  sim.unplug();
  sim.clearTranscript();
  port.Poll();
  EXPECT_EQ(port.connectionState(), 0);
  EXPECT_FALSE(port.isOpen());
  EXPECT_EQ(sim.calls(),
            (std::vector<std::string>{"usb_find_devices", "usb_release_interface 0", "usb_close"}));
  sim.plug();
  port.Poll();
  EXPECT_EQ(port.connectionState(), 2);
}

TEST_F(Usb11PortTest, ReadSectorExchangeIsByteForByte) {
  fatimage::Volume volume(image32_->path());
  // The sector number has three different non-zero bytes, so a wrong byte order would show; the
  // image must be large enough to contain it.
  ASSERT_GT(volume.totalSectors(), 0x012345u);
  ASSERT_TRUE(volume.writeSector(0x012345, pattern(5)));
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Card));
  sim.clearTranscript();
  EXPECT_EQ(port->ReadSector(0x012345, SectorBuffer::B), 512);
  // Command word, 64-byte reply, an empty transfer, then the sector number with the low byte
  // first, and the sector itself.
  expectExchange(sim, {out({0x04, 0x00}), in(64), out({}), out({0x45, 0x23, 0x01, 0x00}), in(512)});
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(port->buffer(SectorBuffer::B)), 512),
            pattern(5));
}

TEST_F(Usb11PortTest, ShortCommandReplyRepeatsTheCommandWord) {
  sim.setShortReplies(2);
  EXPECT_EQ(port->ReadSector(0, SectorBuffer::A), 512);
  // Two replies of 20 bytes instead of 64 each cause the command word to be sent again. The sector
  // number goes out only once a full reply has come.
  expectExchange(sim, {out({0x04, 0x00}), in(20), out({0x04, 0x00}), in(20), out({0x04, 0x00}),
                       in(64), out({}), out({0, 0, 0, 0}), in(512)});
  EXPECT_FALSE(port->failed());
  // The boot sector arrived whole.
  EXPECT_EQ(port->buffer(SectorBuffer::A)[510], 0x55);
  EXPECT_EQ(port->buffer(SectorBuffer::A)[511], 0xAA);
}

TEST_F(Usb11PortTest, InternalMemoryIsSelectedAndItsGeometryRead) {
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Internal));
  // Three commands, each answered by two reads of 64 bytes.
  expectExchange(sim, {out({0x0F, 0x00}), in(64), in(64), out({0x0E, 0x00}), in(64), in(64),
                       out({0x05, 0x00}), in(64), in(64)});
  // The geometry is worked out separately from the image file, so the port's parsing is checked
  // against an independent source.
  const VolumeInfo want = fatimage::Volume(image16_->path()).geometry();
  const VolumeInfo &got = port->volumeInfo();
  EXPECT_EQ(got.fatType, 16);
  EXPECT_EQ(got.rootDirSector, want.rootDirSector);
  EXPECT_EQ(got.rootDirSectorCount, want.rootDirSectorCount);
  EXPECT_EQ(got.sectorsPerCluster, want.sectorsPerCluster);
  EXPECT_EQ(got.clusterLimit, want.clusterLimit);
  EXPECT_EQ(got.firstDataSector, want.firstDataSector);
  EXPECT_EQ(got.fatSector, want.fatSector);
}

TEST_F(Usb11PortTest, CardIsAskedForThenSelected) {
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Card));
  // The card adds a question in front: the second reply begins with 01 when a card is present, and
  // only then is the card selected.
  expectExchange(sim, {out({0x11, 0x00}), in(64), in(64, {0x01}), out({0x10, 0x00}), in(64), in(64),
                       out({0x0E, 0x00}), in(64), in(64), out({0x05, 0x00}), in(64), in(64)});
  const VolumeInfo want = fatimage::Volume(image32_->path()).geometry();
  EXPECT_EQ(port->volumeInfo().fatType, 32);
  EXPECT_EQ(port->volumeInfo().rootCluster, want.rootCluster);
  EXPECT_EQ(port->volumeInfo().firstDataSector, want.firstDataSector);
  EXPECT_EQ(port->volumeInfo().clusterLimit, want.clusterLimit);
}

TEST_F(Usb11PortTest, AbsentCardEndsAfterTheQuestion) {
  sim.removeCard();
  EXPECT_FALSE(port->SelectMedium(MeterMedium::Card));
  expectExchange(sim, {out({0x11, 0x00}), in(64), in(64, {0x00})});
  // An absent card is an answer, not a broken exchange, so the port stays usable without
  // ClearFailure.
  EXPECT_FALSE(port->failed());
}

TEST_F(Usb11PortTest, ChangeDirectorySendsEightNameBytes) {
  port->SendName("/");
  port->SendName("MEAS     ");
  // Names are brought to 8 bytes: "/" is filled up with zeros, while the nine-character directory
  // text loses its last blank and keeps the others as 0x20.
  expectExchange(sim, {out({0x08, 0x00}), in(64), out({}), out({0x2F, 0, 0, 0, 0, 0, 0, 0}), in(64),
                       out({0x08, 0x00}), in(64), out({}),
                       out({0x4D, 0x45, 0x41, 0x53, 0x20, 0x20, 0x20, 0x20}), in(64)});
}

TEST_F(Usb11PortTest, FileOfSevenHundredBytesIsReadInTwoBlocks) {
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Internal));
  port->SendName("/");
  port->SendName("MEAS     ");
  sim.clearTranscript();
  const QByteArray name = fatimage::NodeName("M1.VLH");
  EXPECT_NE(port->OpenMeterFile(name), TUsb11Port::statusCannotOpen);
  EXPECT_EQ(port->fileSize(), 700u);
  QByteArray data;
  EXPECT_EQ(port->ReadBlock(), 512u);
  data += QByteArray(reinterpret_cast<const char *>(port->buffer(SectorBuffer::A)), 512);
  EXPECT_EQ(port->ReadBlock(), 188u);
  data += QByteArray(reinterpret_cast<const char *>(port->buffer(SectorBuffer::A)), 188);
  port->CloseMeterFile();
  Bytes nameBytes(name.begin(), name.end());
  // Sizes from the meter come high byte first, unlike the sector numbers sent to it: 00 00 02 BC
  // is 700, followed by block lengths 512 and 188. The last block still travels as 512 bytes, so
  // only the length after it tells how many count.
  expectExchange(sim,
                 {out({0x0B, 0x00}), in(64), out({}), out(nameBytes),
                  in(64, {0x23, 0xFF, 0x00, 0x00, 0x02, 0xBC}), out({0x0A, 0x00}), in(64), in(512),
                  in(64, {0x00, 0x00, 0x02, 0x00}), out({0x0A, 0x00}), in(64), in(512),
                  in(64, {0x00, 0x00, 0x00, 0xBC}), out({0x09, 0x00}), in(64), in(64)});
  EXPECT_EQ(data, content(700, 1));
}

TEST_F(Usb11PortTest, MissingFileGivesTheCannotOpenStatus) {
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Internal));
  port->SendName("/");
  EXPECT_EQ(port->OpenMeterFile(fatimage::NodeName("NONE.VLH")), TUsb11Port::statusCannotOpen);
  EXPECT_EQ(port->fileSize(), 0u);
  // A missing file is no link failure; the next file opens without anything being cleared.
  EXPECT_FALSE(port->failed());
  EXPECT_NE(port->OpenMeterFile(fatimage::NodeName("ROOT.VLC")), TUsb11Port::statusCannotOpen);
  EXPECT_EQ(port->fileSize(), 10u);
}

TEST_F(Usb11PortTest, ClusterToSectorIsUnsigned) {
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Card));
  const VolumeInfo v = port->volumeInfo();
  EXPECT_EQ(port->ClusterToSector(2), v.firstDataSector);
  EXPECT_EQ(port->ClusterToSector(0x10203),
            (0x10203u - 2) * v.sectorsPerCluster + v.firstDataSector);
  // With the top bit set, signed arithmetic would treat the cluster as negative; the product is
  // expected to wrap modulo 2^32.
  EXPECT_EQ(port->ClusterToSector(0x80000000u),
            uint32_t((0x80000000u - 2) * v.sectorsPerCluster + v.firstDataSector));
}

struct NextClusterCase {
  bool card; // the FAT32 card, else the FAT16 internal memory
  uint32_t planted;
  // Where the entry of cluster 300 lies. FAT16 uses 2 bytes per entry, so 600 is sector 1, offset
  // 88; FAT32 uses 4, so 1200 is sector 2, offset 176.
  uint32_t sectorOffset;
  int byteOffset;
  uint32_t expected;
};

void PrintTo(const NextClusterCase &c, std::ostream *os) {
  *os << (c.card ? "FAT32 card" : "FAT16 memory") << ", entry 0x" << std::hex << c.planted;
}

class Usb11NextCluster : public Usb11PortTest,
                         public ::testing::WithParamInterface<NextClusterCase> {};

TEST_P(Usb11NextCluster, ReadsTheFatSectorAndOffsetOfCluster300) {
  const NextClusterCase c = GetParam();
  fatimage::Volume volume(c.card ? image32_->path() : image16_->path());
  // Kept to be put back at the end, since the next case may use the same image.
  const uint32_t old = volume.fatEntry(300);
  ASSERT_TRUE(volume.setFatEntry(300, c.planted));
  ASSERT_TRUE(port->SelectMedium(c.card ? MeterMedium::Card : MeterMedium::Internal));
  sim.clearTranscript();
  EXPECT_EQ(port->NextCluster(300), c.expected);
  const uint32_t fatSector = port->volumeInfo().fatSector + c.sectorOffset;
  expectExchange(sim, {out({0x04, 0x00}), in(64), out({}),
                       out({uint8_t(fatSector), uint8_t(fatSector >> 8), uint8_t(fatSector >> 16),
                            uint8_t(fatSector >> 24)}),
                       in(512)});
  const uint8_t *fat = port->buffer(SectorBuffer::C);
  // The buffer holds the sector as it is on the medium, so the planted bytes are compared before
  // any masking of the top bits.
  EXPECT_EQ(fat[c.byteOffset], uint8_t(c.planted));
  EXPECT_EQ(fat[c.byteOffset + 1], uint8_t(c.planted >> 8));
  volume.setFatEntry(300, old);
}

INSTANTIATE_TEST_SUITE_P(Offsets, Usb11NextCluster,
                         ::testing::Values(NextClusterCase{false, 0xBEEF, 1, 88, 0xBEEF},
                                           NextClusterCase{true, 0x01234567, 2, 176, 0x01234567},
                                           // The top four bits of a FAT32 entry are reserved.
                                           NextClusterCase{true, 0xF0000123, 2, 176, 0x123}),
                         [](const auto &info) {
                           // Yields names such as Memory0000BEEF and CardF0000123, free of
                           // characters that GoogleTest does not accept.
                           char name[32];
                           std::snprintf(name, sizeof name, "%s%08X",
                                         info.param.card ? "Card" : "Memory", info.param.planted);
                           return std::string(name);
                         });

TEST_F(Usb11PortTest, UnknownFatTypeHasNoNextCluster) {
  sim.setReportedFatType(Vel11Sim::Internal, 12);
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Internal));
  sim.clearTranscript();
  // Without a known entry size there is nothing to look up, so the answer is 0 and no sector is
  // requested. A failed port answers 0xFFFFFFFF instead.
  EXPECT_EQ(port->NextCluster(300), 0u);
  EXPECT_TRUE(sim.transcript().empty());
}

TEST_F(Usb11PortTest, StalledMeterEndsTheExchangeWithinTheBound) {
  sim.setStalled(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port->ReadSector(0, SectorBuffer::A), 0);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(port->failed());
  EXPECT_LT(took, std::chrono::seconds(3));
  // The lower bound, a little under the 300 ms set, shows that the port really waited for
  // progress; the upper one leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(250));
  // Once failed, nothing more goes to the meter and nothing waits.
  sim.setStalled(false);
  sim.clearTranscript();
  EXPECT_FALSE(port->SelectMedium(MeterMedium::Internal));
  // A successful open reply starts with 23 FF, which is 0xFF23 when read low byte first.
  EXPECT_NE(port->OpenMeterFile("M1      .VLH"), 0xFF23);
  EXPECT_EQ(port->ReadBlock(), 0u);
  EXPECT_EQ(port->NextCluster(5), 0xFFFFFFFFu);
  EXPECT_TRUE(sim.transcript().empty());
  port->ClearFailure();
  EXPECT_TRUE(port->SelectMedium(MeterMedium::Internal));
}

TEST_F(Usb11PortTest, MeterFallingSilentMidTransferFails) {
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Internal));
  port->SendName("/");
  ASSERT_NE(port->OpenMeterFile(fatimage::NodeName("ROOT.VLC")), TUsb11Port::statusCannotOpen);
  // ReadBlock needs a third read for the block's length. Without it the data already received
  // cannot be used, and the result is 0.
  sim.stallAfterReads(2); // the command reply and the block, then silence
  EXPECT_EQ(port->ReadBlock(), 0u);
  EXPECT_TRUE(port->failed());
  // Silence is a failed exchange but not a disconnection, so the port stays open.
  EXPECT_EQ(port->connectionState(), 2);
}

TEST_F(Usb11PortTest, UnpluggedMidExchangeFailsAtOnceAndDisconnects) {
  sim.unplugAfterReads(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port->ReadSector(0, SectorBuffer::A), 0);
  // Less than the 300 ms allowed without progress: a vanished device is reported at once and not
  // waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_TRUE(port->failed());
  EXPECT_EQ(port->connectionState(), 0);
  EXPECT_EQ(sim.openHandles(), 0);
  // Plugged in again, the next poll opens it afresh and clears the failure.
  sim.plug();
  port->Poll();
  EXPECT_EQ(port->connectionState(), 2);
  EXPECT_FALSE(port->failed());
}

TEST_F(Usb11PortTest, BlockLengthIsReportedAsTheMeterClaimsIt) {
  ASSERT_TRUE(port->SelectMedium(MeterMedium::Internal));
  port->SendName("/");
  ASSERT_NE(port->OpenMeterFile(fatimage::NodeName("ROOT.VLC")), TUsb11Port::statusCannotOpen);
  // The file has 10 bytes, so the claimed 600 is neither its size nor possible for a sector
  // buffer.
  sim.setClaimedBlockLength(600);
  // The caller sees the overlong length and refuses it; the buffer never overflows.
  EXPECT_EQ(port->ReadBlock(), 600u);
  EXPECT_FALSE(port->failed());
}

} // namespace
