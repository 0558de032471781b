// A last chunk or block that runs past the size the meter announced for the file: the
// copy keeps exactly the announced bytes, never the tail of the chunk.

#include "core/meter/metercopy.h"
#include "core/meter/usb11port.h"
#include "core/meter/usbport.h"
#include "sim/fatimage.h"
#include "sim/vel11sim.h"

#include "core/items/appstate.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Since 7 is odd, a byte value recurs only after 256 places, so a copy shifted by less than that
// differs from the expected data.
QByteArray pattern(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 7 + seed) & 0xFF);
  return b;
}

QByteArray read(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Appends the lowest bytes of v, least significant first: 700 in two bytes becomes BC 02.
void le(QByteArray &out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.append(char((v >> (8 * i)) & 0xFF));
}

// An FTDI chip that hands over a prepared reply stream whatever the PC sends.
class ScriptedChip : public FtdiDriver {
public:
  explicit ScriptedChip(QByteArray replies) : replies_(std::move(replies)) {}
  int listDevices(uint32_t &count) override {
    count = 1;
    return FtdiOk;
  }
  int openByIndex(uint32_t) override { return FtdiOk; }
  void closeDevice() override {}
  int readAvailable(uint8_t *buffer, uint32_t max, uint32_t &got) override {
    // Once the replies are used up, got is 0 and the status is still FtdiOk, so the port sees a
    // silent line and not a driver error.
    got = uint32_t(std::min<qsizetype>(max, replies_.size() - at_));
    std::memcpy(buffer, replies_.constData() + at_, got);
    at_ += got;
    return FtdiOk;
  }
  int write(const uint8_t *, uint32_t count, uint32_t &written) override {
    written = count;
    return FtdiOk;
  }

private:
  QByteArray replies_;
  qsizetype at_ = 0;
};

// The size told to the port and the lengths of the chunks that follow it, which may add up to
// more.
struct OverrunCase {
  uint32_t announced;
  std::vector<uint16_t> chunks;
};

// Doubles as the test name, so it uses only letters and digits: 700 with two chunks of 512 gives
// "Announced700Chunks512x512".
std::string describe(const OverrunCase &c) {
  std::string text = "Announced" + std::to_string(c.announced) + "Chunks";
  for (size_t i = 0; i < c.chunks.size(); ++i)
    text += (i ? "x" : "") + std::to_string(c.chunks[i]);
  return text;
}

void PrintTo(const OverrunCase &c, std::ostream *os) {
  *os << describe(c);
}

class FtdiCopyOverrun : public ::testing::TestWithParam<OverrunCase> {};

TEST_P(FtdiCopyOverrun, KeepsTheAnnouncedSize) {
  const OverrunCase &c = GetParam();
  QByteArray replies;
  // The stream must follow the order in which the port reads, because the chip does not look at
  // the requests: three statuses, the size in four bytes, then each chunk as a two-byte length and
  // its data.
  le(replies, TUsbPort::statusReady, 2);
  le(replies, TUsbPort::statusNameReceived, 2);
  le(replies, TUsbPort::statusFileOpen, 2);
  le(replies, c.announced, 4);
  QByteArray sent;
  for (uint16_t length : c.chunks) {
    const QByteArray chunk = pattern(length, int(sent.size()));
    le(replies, length, 2);
    replies.append(chunk);
    sent.append(chunk);
  }
  ScopedAppState state;
  QTemporaryDir dir;
  ScriptedChip chip(replies);
  TUsbPort port(chip);
  // No more bytes come once the script ends, so a short limit keeps any wait for them brief.
  port.link().setNoProgressMs(20);
  port.Poll();
  const QString dest = dir.filePath("M1.VLH");
  ASSERT_EQ(port.ReadMeterFile("M1      .VLH", dest), MeterFileResult::Ok);
  // For 700 announced bytes in two chunks of 512, the copy takes 188 bytes of the second chunk and
  // leaves 324.
  EXPECT_EQ(read(dest), sent.left(c.announced));
}

// The last case adds up to exactly 600 and checks that a fitting final chunk is not shortened. In
// the case of 1 byte, the very first chunk already overruns.
INSTANTIATE_TEST_SUITE_P(Chunks, FtdiCopyOverrun,
                         ::testing::Values(OverrunCase{700, {512, 512}}, OverrunCase{1, {512}},
                                           OverrunCase{512, {300, 300}},
                                           OverrunCase{600, {100, 500}}),
                         [](const auto &info) { return describe(info.param); });

TEST(Vel11CopyOverrun, LastBlockClaimingAWholeSectorKeepsTheFileSize) {
  fatimage::Layout layout;
  layout.files = {{"P1.VLC", pattern(300, 5)}};
  QString error;
  auto image = fatimage::Image::Build(layout, &error);
  ASSERT_TRUE(image) << error.toStdString();
  Vel11Sim sim;
  ASSERT_TRUE(sim.loadMedium(Vel11Sim::Internal, image->path().toStdString()));
  sim.setMaxStallWaitMs(150);
  ScopedAppState state;
  TUsb11Port port(sim.link());
  port.setNoProgressMs(150);
  port.Poll();
  ASSERT_TRUE(port.SelectMedium(MeterMedium::Internal));
  Usb11PortCopy copy(port);
  // The file has 300 bytes, so a block claimed as 512 brings 212 bytes that must not reach the
  // copy. The claim is set only after the medium has been selected.
  sim.setClaimedBlockLength(512);
  QTemporaryDir dir;
  const QString dest = dir.filePath("P1.VLC");
  ASSERT_EQ(copy.copyFile(fatimage::NodeName("P1.VLC"), dest, {}), MeterFileResult::Ok);
  EXPECT_EQ(read(dest), pattern(300, 5));
}

} // namespace
