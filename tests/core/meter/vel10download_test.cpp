/*
 * Runs Vel10Download against a simulated meter on a serial device, and against a scripted link
 * where the exact split of the reads matters. A run sends N, takes a five-byte reply, then asks
 * for block A and block D with one letter each and writes both to the target. A block ends with
 * the marker byte CF, and more than 2048 received bytes make the download pause the meter until a
 * read comes back empty. Results are checked through the return code, the file on disk and the
 * bytes the meter received. Tests step into a running transfer through the processEvents hook of
 * the application state.
 */
#include "core/items/appstate.h"
#include "core/meter/seriallink.h"
#include "core/meter/vel10download.h"
#include "sim/vel10sim.h"
#include "support/diskfull.h"
#include "support/testutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>

namespace {

// What the file on disk must hold for a block as the meter sends it.
QByteArray OnDisk(QByteArray sent) {
  // The order matters: 0x11 must become a newline first, so that the second step gives it a
  // carriage return too. "a", 0x11, "b" ends up as "a\r\nb".
  sent.replace('\x11', '\n');
  sent.replace("\n", "\r\n");
  return sent;
}

// Puts a newline at index 60 and every 61 bytes after it, with letters running from the seed in
// between. Text(300) has four newlines and so takes 304 bytes on disk. Different seeds keep block
// A and block D apart.
QByteArray Text(int size, char seed = 'a') {
  QByteArray out;
  for (int i = 0; i < size; ++i)
    out.append(i % 61 == 60 ? '\n' : char(seed + i % 26));
  return out;
}

// Records what the exchange tells its progress window, with a fast request timer so
// retries do not cost a second each.
class RecordingObserver : public TimedDownloadObserver {
public:
  explicit RecordingObserver(int intervalMs = 100) : TimedDownloadObserver(intervalMs) {}
  void SetStatus(const QString &text) override { statuses.push_back(text); }
  void SetGaugeMaximum(uint32_t value) override { gaugeMaximum = value; }
  void SetGaugeValue(uint32_t value) override { gaugeValue = value; }
  void ConnectRequestSent() override { ++requestsSent; }
  std::vector<QString> statuses;
  uint32_t gaugeMaximum = 0;
  uint32_t gaugeValue = 0;
  int requestsSent = 0;
};

class Vel10DownloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    target = dir.filePath("pomiar.txt");
    // Qt events run first, then the test's own hook. The hook is looked up on each call, so a test
    // can set or clear it after SetUp.
    app.state().processEvents = [this] {
      QCoreApplication::processEvents();
      if (duringEvents)
        duringEvents();
    };
  }

  // The link is kept in the fixture because the download only gets a raw pointer to it. The
  // request count is copied out before the local download object goes away.
  int Download(Vel10Simulator &sim) {
    EXPECT_TRUE(sim.ok());
    QString why;
    link = OpenSerialLink(sim.devicePath(), PortSettings{}, &why);
    EXPECT_NE(link, nullptr) << why.toStdString();
    Vel10Download download(link.get(), &observer);
    const int result = download.Run(target);
    requests = download.connectRequests();
    return result;
  }

  ScopedAppState app;
  QTemporaryDir dir;
  QString target;
  RecordingObserver observer;
  std::unique_ptr<SerialLink> link;
  std::function<void()> duringEvents;
  uint32_t requests = 0;
};

TEST_F(Vel10DownloadTest, CleanDownloadWritesBlockAThenBlockDWithLineEnds) {
  Vel10Simulator::Config config;
  config.blockA = QByteArray("VEL-10\x11Nr 123\nA\x11\x11", 17);
  // The explicit lengths, 17 and 22, count each 0x11 as one byte. Block D is written as two
  // literals because the digits of "12:01" would otherwise be read as part of the hex escape.
  config.blockD = QByteArray("12:00 85.1\x11"
                             "12:01 86.0\n",
                             22);
  Vel10Simulator sim(config);
  ASSERT_EQ(Download(sim), kDownloadOk);
  EXPECT_EQ(testutil::readFile(target), OnDisk(config.blockA + config.blockD));
  EXPECT_EQ(observer.gaugeMaximum, 2344u);
  // The gauge counts received bytes without the markers, 17 + 22 = 39, while the file grows to 45
  // bytes because its six line ends take two bytes each.
  EXPECT_EQ(observer.gaugeValue, uint32_t(config.blockA.size() + config.blockD.size()));
  EXPECT_EQ(sim.received(), QByteArray("NAD"));
  ASSERT_GE(observer.statuses.size(), 2u);
  EXPECT_EQ(observer.statuses.front(), QStringLiteral("Trwa nawiązywanie połączenia ..."));
  EXPECT_EQ(observer.statuses.back(), QStringLiteral("Trwa transmisja danych ..."));
}

TEST_F(Vel10DownloadTest, SplitReplyIsAssembled) {
  Vel10Simulator::Config config;
  // The reply arrives in pieces and must be collected to its full five bytes before it is judged.
  config.replyMode = Vel10Simulator::Reply::Split;
  config.reply = {0x05, 0x00, 0x00, 0x03};
  config.blockA = "a\n";
  config.blockD = "d";
  Vel10Simulator sim(config);
  ASSERT_EQ(Download(sim), kDownloadOk);
  EXPECT_EQ(observer.gaugeMaximum, 562u);
  EXPECT_EQ(testutil::readFile(target), QByteArray("a\r\nd"));
}

TEST_F(Vel10DownloadTest, BadFirstReplyByteIsFailureThree) {
  Vel10Simulator::Config config;
  config.replyMode = Vel10Simulator::Reply::BadFirstByte;
  Vel10Simulator sim(config);
  EXPECT_EQ(Download(sim), kDownloadBadReply);
  EXPECT_EQ(DownloadResultText(kDownloadBadReply),
            QStringLiteral("Miernik przysłał błędną odpowiedź."));
  // The exchange ends before the target is touched.
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_EQ(sim.received(), QByteArray("N"));
}

TEST_F(Vel10DownloadTest, ReplyLongerThanFiveBytesSendsTheRequestAgainOnTheNextTick) {
  Vel10Simulator::Config config;
  config.replyMode = Vel10Simulator::Reply::TooLongOnce;
  config.blockA = "x";
  Vel10Simulator sim(config);
  ASSERT_EQ(Download(sim), kDownloadOk);
  // The overlong reply is discarded as a whole and N is sent again, but only when the timer ticks;
  // a second request straight away would leave ticks() at 0.
  EXPECT_EQ(sim.connectRequests(), 2);
  EXPECT_EQ(requests, 2u);
  EXPECT_GE(observer.ticks(), 1);
  EXPECT_EQ(testutil::readFile(target), QByteArray("x"));
}

TEST_F(Vel10DownloadTest, NoMeterRepeatsTheRequestOncePerTickUntilCancelled) {
  Vel10Simulator::Config config;
  config.replyMode = Vel10Simulator::Reply::None;
  Vel10Simulator sim(config);
  // Cancelling only after the simulator has seen three requests proves that repeating works before
  // the wait is broken off.
  duringEvents = [&] {
    if (sim.connectRequests() >= 3)
      App().waitCancelled = true;
  };
  EXPECT_EQ(Download(sim), kDownloadConnectCancelled);
  EXPECT_GE(requests, 3u);
  // One request at the start, then one per tick: never more.
  EXPECT_LE(int(requests), observer.ticks() + 1);
  EXPECT_EQ(sim.received(), QByteArray(int(requests), 'N'));
  EXPECT_FALSE(QFile::exists(target));
}

TEST_F(Vel10DownloadTest, BytesAfterTheMarkerFailTheBlockAndLeaveThePartialFile) {
  Vel10Simulator::Config config;
  config.blockA = "naglowek\x11";
  config.blockD = "dane";
  // The marker must be the last byte received for a block. The data before it has already been
  // written, so block A's text stays in the file.
  config.byteAfterMarker = true;
  Vel10Simulator sim(config);
  EXPECT_EQ(Download(sim), kDownloadBlockFailed);
  EXPECT_EQ(testutil::readFile(target), QByteArray("naglowek\r\n"));
  // Block D is never asked for.
  EXPECT_EQ(sim.received(), QByteArray("NA"));
}

// The counter runs over both blocks: 1500 + 1500 passes 2048 although neither block does so alone.
// Exactly 2048 bytes must not pause, 2049 must.
struct PaceCase {
  int sizeA;
  int sizeD;
  bool pauses;
};

void PrintTo(const PaceCase &c, std::ostream *os) {
  *os << "block A " << c.sizeA << " bytes, block D " << c.sizeD << " bytes";
}

class Vel10PaceTest : public Vel10DownloadTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(Vel10PaceTest, PausesAfterMoreThan2048BytesAndResumesOnAnEmptyRead) {
  const PaceCase c = GetParam();
  Vel10Simulator::Config config;
  config.blockA = Text(c.sizeA, 'a');
  config.blockD = Text(c.sizeD, 'A');
  Vel10Simulator sim(config);
  ASSERT_EQ(Download(sim), kDownloadOk);
  EXPECT_EQ(testutil::readFile(target), OnDisk(config.blockA + config.blockD));
  EXPECT_TRUE(sim.pausedInTime());
  if (c.pauses) {
    EXPECT_GE(sim.pauses(), 1);
    EXPECT_LE(sim.longestBurst(), 4096u);
  } else {
    EXPECT_EQ(sim.pauses(), 0);
  }
  // Every pause is followed by a resume before the next pause.
  const QByteArray sent = sim.received();
  // The variable is 1 while a pause is in force. Both checks compare the value before the change,
  // so two pauses in a row or a resume without a pause fail.
  int open = 0;
  for (char ch : sent) {
    if (ch == 0x03)
      EXPECT_EQ(open++, 0);
    if (ch == 0x05)
      EXPECT_EQ(open--, 1);
  }
  // The last pause may stay without a resume when the data ends first, hence the allowance of one.
  EXPECT_GE(sim.resumes(), sim.pauses() - 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Vel10PaceTest,
                         ::testing::Values(PaceCase{2048, 0, false}, PaceCase{2049, 10, true},
                                           PaceCase{1500, 1500, true}, PaceCase{7000, 5000, true}),
                         [](const auto &info) {
                           return "A" + std::to_string(info.param.sizeA) + "D" +
                                  std::to_string(info.param.sizeD);
                         });

TEST_F(Vel10DownloadTest, CancelDuringABlockIsFailure130) {
  Vel10Simulator::Config config;
  config.blockA = Text(6000);
  Vel10Simulator sim(config);
  duringEvents = [&] {
    // Waits until part of the block has arrived, so the cancel hits the transfer and not the
    // connecting phase.
    if (observer.gaugeValue > 1000)
      App().waitCancelled = true;
  };
  EXPECT_EQ(Download(sim), kDownloadBlockCancelled);
  // Where the transfer stops depends on timing, so the file is only required to be a beginning of
  // the full block.
  EXPECT_TRUE(OnDisk(config.blockA).startsWith(testutil::readFile(target)));
}

TEST_F(Vel10DownloadTest, TargetThatCannotBeOpenedIsFailureFour) {
  Vel10Simulator::Config config;
  Vel10Simulator sim(config);
  target = dir.filePath("brak/katalogu/pomiar.txt");
  EXPECT_EQ(Download(sim), kDownloadTargetOpenFailed);
}

TEST_F(Vel10DownloadTest, FullDiskIsAFailureNotASuccess) {
  Vel10Simulator::Config config;
  config.blockA = Text(300);
  config.blockD = Text(300, 'b');
  Vel10Simulator sim(config);
  target = dir.filePath("pomiar.txt");
  // The disk fills up once the port is open (its lock file is written before).
  std::optional<testutil::DiskFull> full;
  // The first event call comes after the port has been opened, and the check keeps the full disk
  // from being set up twice.
  duringEvents = [&] {
    if (!full)
      full.emplace();
  };
  EXPECT_EQ(Download(sim), kDownloadTargetWriteFailed);
  EXPECT_GE(kDownloadTargetWriteFailed, 128);
  // The hook refers to a local variable of this test and must not outlive it, since the fixture
  // keeps the hook until later.
  duringEvents = nullptr;
}

// A target that exists but is not a regular file is turned down when it is opened. Comparing its
// kind before and after shows that it was not replaced by a file.
TEST_F(Vel10DownloadTest, DeviceOrFolderAsTargetIsRefusedAndLeftAlone) {
  for (const QString &special :
       {QStringLiteral("/dev/full"), QStringLiteral("/dev/null"), dir.path()}) {
    if (!QFileInfo::exists(special))
      continue;
    const QFileInfo before(special);
    Vel10Simulator::Config config;
    config.blockA = "a";
    config.blockD = "d";
    Vel10Simulator sim(config);
    target = special;
    EXPECT_EQ(Download(sim), kDownloadTargetOpenFailed) << special.toStdString();
    const QFileInfo after(special);
    EXPECT_EQ(after.isDir(), before.isDir());
    EXPECT_FALSE(after.isFile()) << special.toStdString();
    // Closes the port before this round's simulator goes out of scope.
    link.reset();
  }
}

TEST_F(Vel10DownloadTest, WithoutAPortTheRequestCannotBeSent) {
  Vel10Download download(nullptr, &observer);
  // A null link ends the run at the first request, before the target is opened, so no file
  // appears.
  EXPECT_EQ(download.Run(target), kDownloadRequestFailed);
  EXPECT_FALSE(QFile::exists(target));
}

TEST(Vel10GaugeTest, MaximumFromBcdAndBinaryCounts) {
  struct Case {
    std::array<uint8_t, 4> reply;
    uint32_t maximum;
  };
  // The first byte is a BCD count worth 110 per unit, the other three form a binary count, highest
  // byte first, worth 4 per unit. So 12 00 01 00 gives 12 * 110 + 256 * 4 = 2344, and 05 00 00 03
  // gives 550 + 12 = 562.
  const Case cases[] = {
      {{0x12, 0x00, 0x01, 0x00}, 2344},  {{0x00, 0x00, 0x00, 0x00}, 0},
      {{0x99, 0x00, 0x00, 0x00}, 10890}, {{0x00, 0x01, 0x00, 0x00}, 262144},
      {{0x05, 0x00, 0x00, 0x03}, 562},   {{0x99, 0xFF, 0xFF, 0xFF}, 10890 + 4 * 0xFFFFFFu},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Vel10Download::GaugeMaximum(c.reply), c.maximum);
}

// A link that hands out scripted reads, for the byte-exact rules of one read.
class ScriptedLink : public SerialLink {
public:
  std::deque<QByteArray> reads;
  QByteArray written;
  bool failWrites = false;
  int64_t Read(char *buffer, int64_t maxBytes) override {
    // A used-up script and a scripted empty string both look like a read without data, but the
    // empty string is consumed and the next read goes on after it.
    if (reads.empty())
      return 0;
    QByteArray next = reads.front();
    reads.pop_front();
    // Hands out no more than the caller's buffer or kMaxChunk allows. The rest goes back to the
    // front of the queue, so the byte order is kept.
    const int64_t n = std::min<int64_t>(next.size(), std::min(maxBytes, kMaxChunk));
    std::copy(next.constData(), next.constData() + n, buffer);
    if (n < next.size())
      reads.push_front(next.mid(int(n)));
    return n;
  }
  bool Write(const char *data, int64_t size) override {
    if (failWrites)
      return false;
    written.append(data, int(size));
    return true;
  }
  void Purge() override {}
  void Close() override {}
};

TEST(Vel10ReceiveChunkTest, FirstByteIsCheckedOnlyAtReplyPositionZero) {
  ScopedAppState app;
  QTemporaryDir dir;
  ScriptedLink link;
  // The reply is split after two bytes, so the second read starts with 0x15. Only the 06 that
  // opens the reply is checked; a check at the start of each read would reject this one. The 0x11
  // in the reply is also kept as it is.
  link.reads = {QByteArray("\x06\x15", 2), QByteArray("\x15\x11\x07", 3), "a\xCF", "d\xCF"};
  Vel10Download download(&link);
  ASSERT_EQ(download.Run(dir.filePath("t.txt")), kDownloadOk);
  EXPECT_EQ(download.connectReply(), (std::array<uint8_t, 4>{0x15, 0x15, 0x11, 0x07}));
  EXPECT_EQ(testutil::readFile(dir.filePath("t.txt")), QByteArray("ad"));
  EXPECT_EQ(link.written, QByteArray("NAD"));
}

TEST(Vel10ReceiveChunkTest, MarkerBeforeTheLastByteFailsTheBlockItIsIn) {
  struct Case {
    std::deque<QByteArray> reads;
    int result;
    QByteArray file;
  };
  const QByteArray reply("\x06\x00\x00\x00\x01", 5);
  // In the first case the stray byte follows the marker of block A. In the second, block A is
  // complete and block D fails. The last two show that a marker may come in a read of its own and
  // that both blocks may be empty.
  const Case cases[] = {
      {{reply, "ab\xCF"
               "c"},
       kDownloadBlockFailed,
       "ab"},
      {{reply, "ab\xCF",
        "\xCF"
        "d"},
       kDownloadBlockFailed,
       "ab"},
      {{reply, "ab", "\xCF", "cd\xCF"}, kDownloadOk, "abcd"},
      {{reply, "\xCF", "\xCF"}, kDownloadOk, ""},
  };
  for (const Case &c : cases) {
    ScopedAppState app;
    QTemporaryDir dir;
    ScriptedLink link;
    link.reads = c.reads;
    Vel10Download download(&link);
    EXPECT_EQ(download.Run(dir.filePath("t.txt")), c.result);
    EXPECT_EQ(testutil::readFile(dir.filePath("t.txt")), c.file);
    // The two-read case breaks in block A and gives link error 3; the three-read case breaks in
    // block D and gives 2.
    if (c.result == kDownloadBlockFailed)
      EXPECT_EQ(download.linkError(), c.reads.size() == 2 ? 3 : 2);
  }
}

TEST(Vel10ReceiveChunkTest, PauseIsSentWithTheChunkThatPasses2048AndResumeOnTheEmptyRead) {
  ScopedAppState app;
  QTemporaryDir dir;
  ScriptedLink link;
  link.reads.push_back(QByteArray("\x06\x00\x00\x00\x00", 5));
  // 16 * 128 is exactly 2048 bytes, which is still within the limit, so the single "y" that
  // follows is what triggers the pause.
  for (int i = 0; i < 16; ++i)
    link.reads.push_back(QByteArray(128, 'x'));
  link.reads.push_back("y"); // byte 2049: pause
  link.reads.push_back("");  // empty read: resume
  link.reads.push_back("z\xCF");
  link.reads.push_back("\xCF"); // block D empty
  Vel10Download download(&link);
  ASSERT_EQ(download.Run(dir.filePath("t.txt")), kDownloadOk);
  // The pause 03 and the resume 05 fall between A and D, as both happen inside block A. The D
  // stands in its own literal because it would be read as a hex digit of the escape before it.
  EXPECT_EQ(link.written, QByteArray("NA\x03\x05"
                                     "D"));
  // 2048 bytes plus "y" and "z"; the reply and the two markers are not counted.
  EXPECT_EQ(download.byteCount(), 2050u);
  EXPECT_FALSE(download.flowPaused());
}

TEST(Vel10ReceiveChunkTest, FailedPauseWriteFailsTheBlock) {
  ScopedAppState app;
  QTemporaryDir dir;
  ScriptedLink link;
  link.reads.push_back(QByteArray("\x06\x00\x00\x00\x00", 5));
  // The seventeenth chunk brings the count to 2176, past 2048, and so forces the pause whose write
  // is made to fail.
  for (int i = 0; i < 17; ++i)
    link.reads.push_back(QByteArray(128, 'x'));
  Vel10Download download(&link);
  // The "A" goes out; the pause does not.
  app.state().processEvents = [&] {
    if (link.written == "NA")
      link.failWrites = true;
  };
  EXPECT_EQ(download.Run(dir.filePath("t.txt")), kDownloadBlockFailed);
  EXPECT_EQ(download.linkError(), 3);
}

} // namespace
