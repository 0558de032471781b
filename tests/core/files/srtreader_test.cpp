/*
 * Checks how the files lying beside a measurement are found and read: subtitle cues with their
 * time offsets, and the header of a wave recording. Cue and WavHeader build the input bytes in
 * memory, and the parser tests hand these straight to ParseSrtEvents and ParseWavHeader. The last
 * test writes the same kind of bytes to a temporary folder and goes through ReadCompanionFiles,
 * which joins name building, lookup and parsing.
 */
#include "core/files/srtreader.h"

#include "support/testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One cue as the meters write it; parts can be left off to make it incomplete.
QByteArray Cue(int number, const QByteArray &timing, const QByteArray &first,
               const QByteArray &second = "Nagranie 1", const QByteArray &third = "Poziom 85 dB",
               bool blank = true) {
  // The first of the three text lines is the one that carries the offsets after '@'; the other two
  // are free text.
  QByteArray out = QByteArray::number(number) + "\r\n" + timing + "\r\n" + first + "\r\n" + second +
                   "\r\n" + third + "\r\n";
  if (blank)
    out += "\r\n";
  return out;
}

// A 44-byte RIFF WAVE header with the given rate and bits, built from the format's table.
QByteArray WavHeader(uint32_t rate, uint16_t bits, uint16_t channels = 1) {
  QByteArray h;
  // RIFF stores numbers with the low byte first, so 22050 (0x5622) is appended as 22 56 00 00.
  auto u32 = [&h](uint32_t v) {
    for (int k = 0; k < 4; ++k)
      h.append(char((v >> (8 * k)) & 0xFF));
  };
  auto u16 = [&h](uint16_t v) {
    h.append(char(v & 0xFF));
    h.append(char(v >> 8));
  };
  // The size is declared but no sample bytes follow; a caller that wants a whole file appends 100
  // bytes itself.
  const uint32_t dataSize = 100;
  h += "RIFF";
  // The RIFF size leaves out the first eight bytes of the file: 36 remaining header bytes plus 100
  // of data give 136.
  u32(36 + dataSize);
  h += "WAVEfmt ";
  u32(16);
  u16(1); // PCM
  u16(channels);
  u32(rate);
  // Bytes per second: 22050 Hz, one channel and 16 bits give 44100. The next field is the size of
  // one sample frame, here 2.
  u32(rate * channels * bits / 8);
  u16(uint16_t(channels * bits / 8));
  u16(bits);
  h += "data";
  u32(dataSize);
  return h;
}

} // namespace

TEST(SrtReader, ReadsCompleteCues) {
  // The second cue uses unpadded numbers such as 0:1:0,0, so the parser must not count on fixed
  // widths.
  const QByteArray text =
      Cue(1, "00:00:05,250 --> 00:00:12,000", "08:30:05 @ (0:0:1:20)") +
      Cue(2, "0:1:0,0 --> 0:1:30,500", "09:31:00 @ (0:1:2:3)", "Zdarzenie", "Koniec");
  const auto events = ParseSrtEvents(text);
  ASSERT_EQ(events.size(), 2u);
  const _srt_event_struct_t &a = events[0];
  EXPECT_EQ(a.cueNumber, 1);
  EXPECT_EQ(a.startHour, 0);
  EXPECT_EQ(a.startMinute, 0);
  EXPECT_EQ(a.startSecond, 5);
  EXPECT_EQ(a.startMillisecond, 250);
  EXPECT_EQ(a.endSecond, 12);
  EXPECT_EQ(a.endMillisecond, 0);
  // The bracket reads days, hours, minutes, seconds: (0:0:1:20) is one minute and twenty seconds.
  EXPECT_EQ(a.offsetDays, 0);
  EXPECT_EQ(a.offsetHours, 0);
  EXPECT_EQ(a.offsetMinutes, 1);
  EXPECT_EQ(a.offsetSeconds, 20);
  EXPECT_EQ(a.boxLeft, 0);
  EXPECT_EQ(a.cueText, "08:30:05 @ (0:0:1:20)\nNagranie 1\nPoziom 85 dB");
  const _srt_event_struct_t &b = events[1];
  EXPECT_EQ(b.cueNumber, 2);
  EXPECT_EQ(b.startMinute, 1);
  EXPECT_EQ(b.endSecond, 30);
  EXPECT_EQ(b.endMillisecond, 500);
  EXPECT_EQ(b.offsetHours, 1);
  EXPECT_EQ(b.offsetMinutes, 2);
  EXPECT_EQ(b.offsetSeconds, 3);
  EXPECT_EQ(b.cueText, "09:31:00 @ (0:1:2:3)\nZdarzenie\nKoniec");
}

TEST(SrtReader, LeavesOutIncompleteCues) {
  const QByteArray good1 = Cue(1, "0:0:1,0 --> 0:0:2,0", "08:00:01 @ (0:0:0:1)");
  const QByteArray good3 = Cue(3, "0:0:5,0 --> 0:0:9,0", "08:00:05 @ (0:0:0:5)");
  struct Case {
    const char *what;
    QByteArray text;
    std::vector<int> numbers;
  };
  // Cue 2 is the damaged one in several cases, placed between good cues 1 and 3. Getting 1 and 3
  // back shows that a bad cue costs itself alone and that the parser finds the start of the next
  // one.
  const std::vector<Case> cases = {
      {"bad timing line",
       good1 + Cue(2, "0:0:3 --> 0:0:4,0", "08:00:03 @ (0:0:0:3)") + good3,
       {1, 3}},
      {"no offsets", good1 + Cue(2, "0:0:3,0 --> 0:0:4,0", "08:00:03") + good3, {1, 3}},
      {"number not a number",
       good1 + Cue(0, "0:0:3,0 --> 0:0:4,0", "x").replace("0\r\n0:0:3", "x\r\n0:0:3") + good3,
       {1, 3}},
      {"ends inside the text lines",
       good1 + "2\r\n0:0:3,0 --> 0:0:4,0\r\n08:00:03 @ (0:0:0:3)\r\nNagranie\r\n",
       {1}},
      {"ends after the timing line", good1 + "2\r\n0:0:3,0 --> 0:0:4,0", {1}},
      {"number out of range",
       good1 + Cue(2, "0:0:3,0 --> 0:0:4,0", "08:00:03 @ (0:0:0:99999)") + good3,
       {1, 3}},
      {"last cue without its blank line",
       good1 + Cue(2, "0:0:3,0 --> 0:0:4,0", "08:00:03 @ (0:0:0:3)", "a", "b", false),
       {1, 2}},
      {"line feeds only", QByteArray(good1).replace("\r\n", "\n") + good3, {1, 3}},
      {"empty", QByteArray(), {}},
      {"garbage", QByteArray("\x01\x02\xff\xfe garbage --> @ ((((\n\n\n:::", 24), {}},
  };
  for (const Case &c : cases) {
    std::vector<int> numbers;
    for (const auto &e : ParseSrtEvents(c.text))
      numbers.push_back(e.cueNumber);
    EXPECT_EQ(numbers, c.numbers) << c.what;
  }
}

TEST(SrtReader, CueTextIsReadInCodePage1250) {
  // In code page 1250 the byte B3 is ł, AF is Ż and F3 is ó. The letter after the first B3 is
  // written as \x61 because a plain 'a' would be taken as a further hex digit of the escape.
  const auto events = ParseSrtEvents(
      Cue(1, "0:0:1,0 --> 0:0:2,0", "08:00:01 @ (0:0:0:1)", "Ha\xb3\x61s", "\xaf\xf3\xb3ty"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cueText, QString::fromUtf8("08:00:01 @ (0:0:0:1)\nHałas\nŻółty"));
}

TEST(WavHeader, SampleRateAndBits) {
  const WavHeaderInfo w = ParseWavHeader(WavHeader(22050, 16));
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.sampleRate, 22050u);
  EXPECT_EQ(w.bits, 16);
  // Four different bytes in the rate expose a wrong byte order, which a symmetric value would
  // hide.
  const WavHeaderInfo big = ParseWavHeader(WavHeader(0x01020304, 8));
  EXPECT_EQ(big.sampleRate, 0x01020304u);
  EXPECT_EQ(big.bits, 8);
  // One byte short of the 44-byte header is already refused.
  EXPECT_FALSE(ParseWavHeader(WavHeader(8000, 8).left(43)).ok);
  EXPECT_FALSE(ParseWavHeader(QByteArray()).ok);
}

TEST(Companions, NamesFromTheSourceFile) {
  // The directory keeps its closing separator, of either kind, so a file name can be appended
  // directly; a bare name gives an empty directory.
  EXPECT_EQ(ProjectDirectory("/home/u/pomiary/projekt.prj"), "/home/u/pomiary/");
  EXPECT_EQ(ProjectDirectory("C:\\pomiary\\projekt.prj"), "C:\\pomiary\\");
  EXPECT_EQ(ProjectDirectory("projekt.prj"), "");
  EXPECT_EQ(CompanionName("M0001.vlh", "SRT"), "M0001.SRT");
  EXPECT_EQ(CompanionName("ab", "SRT"), "");
}

TEST(Companions, FoundWhateverTheCaseOfTheirNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString d = dir.path() + "/";
  // Both names on disk differ in case from the M0001.VLH asked for below. The reported path must
  // keep the spelling on disk, since that is what can be opened on a case-sensitive file system.
  ASSERT_TRUE(
      testutil::writeFile(d + "m0001.srt", Cue(4, "0:0:1,0 --> 0:0:3,0", "08:00:01 @ (0:0:0:7)")));
  ASSERT_TRUE(testutil::writeFile(d + "M0001.Wav", WavHeader(11025, 8) + QByteArray(100, 0)));
  const CompanionFiles c = ReadCompanionFiles(d + "projekt.prj", "M0001.VLH");
  EXPECT_TRUE(c.hasEvents);
  ASSERT_EQ(c.events.size(), 1u);
  EXPECT_EQ(c.events[0].cueNumber, 4);
  EXPECT_TRUE(c.hasRecording);
  EXPECT_EQ(c.recordingPath, d + "M0001.Wav");
  EXPECT_EQ(c.recordingSampleRate, 11025u);
  EXPECT_EQ(c.recordingBits, 8);

  const CompanionFiles none = ReadCompanionFiles(d + "projekt.prj", "M0002.VLH");
  EXPECT_FALSE(none.hasEvents);
  EXPECT_FALSE(none.hasRecording);
  EXPECT_TRUE(none.events.empty());
  // With no file found the path is still filled in, with the extension in capitals; hasRecording
  // is what tells whether it can be used.
  EXPECT_EQ(none.recordingPath, d + "M0002.WAV");

  // A recording too short to hold its header cannot be played.
  ASSERT_TRUE(testutil::writeFile(d + "M0003.WAV", QByteArray(20, 'x')));
  EXPECT_FALSE(ReadCompanionFiles(d + "projekt.prj", "M0003.VLH").hasRecording);
}
