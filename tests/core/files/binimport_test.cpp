/*
 * Checks how binary meter files are recognised, parsed into a summary and, for a history path, a
 * history as well, and then rewritten as text data files. The parser tests hand bytes, mainly
 * built by MeterFile from a MeterHeader and MeterRecords, through Parse to ParseBinaryMeter
 * without touching the disk. The ImportFixture tests write those bytes to a temporary directory
 * and then look at the file list, the tree and the rewritten file. The round-trip tests send a
 * parse through BinaryDataFileText and ImportTextData and compare both sides. Expected levels are
 * spelled out as formulas, so a changed guard, offset or rounding rule shows up as a numeric
 * difference.
 */
#include "core/files/binimport.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/projecttree.h"
#include "sim/binfixtures.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using binfix::MeterFile;
using binfix::MeterHeader;
using binfix::MeterRecord;

namespace {

// Runs the parser on bytes in memory. The path is not opened here; it matters because the parser
// takes the meter number, the source file name and the choice between history and totals from it.
BinaryParse Parse(const QByteArray &bytes, BinaryFormat f, const QString &path,
                  const BinaryProgress &progress = {}) {
  // QBuffer works on the array it is pointed at, so the copy must live until ParseBinaryMeter
  // returns.
  QByteArray copy = bytes;
  QBuffer buf(&copy);
  buf.open(QIODevice::ReadOnly);
  return ParseBinaryMeter(buf, f, path, progress);
}

// Takes the first count names so that they compare as one list. The slot after them is checked
// separately with isNull, since a null name ends the row.
QStringList Names(const AnyStruct &item, int count) {
  QStringList out;
  for (int i = 0; i < count; ++i)
    out << item.names[size_t(i)];
  return out;
}

// The POM07.vlc example: range 35-95 dB, one hour, E = 3.6e9.
MeterHeader Pom07() {
  MeterHeader h;
  h.format = BinaryFormat::A;
  h.rangeCode = 1;
  h.weighting = 0;
  h.timeWeighting = 0;
  h.hours = 1;
  h.minutes = 0;
  // Over one hour this gives 3.6e9 / 3600 = 1e6, or 60 dB, and the range's lower end of 35 lifts
  // it to 95 dB.
  h.exposure = 3.6e9f;
  // Format A stores peak, maximum and minimum as counts of this step above the range's lower end:
  // 100 counts are 100 * 0.5 + 35 = 85 dB.
  h.resolution = 0.5f;
  h.peak = 110;
  h.maxValue = 100;
  h.minValue = 20;
  return h;
}

// Builds n records with predictable variation: the exposure cycles through one, two and three
// times the base (6e4, 1.2e5, 1.8e5, 6e4 and so on), and the overload flag is set on records 0, 7,
// 14. The exposures are nonzero, so tests can tell a record that was read from a sample left
// without a value.
std::vector<MeterRecord> Records(int n, float exposure = 6e4f) {
  std::vector<MeterRecord> r(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    r[size_t(i)].exposure = exposure * float(1 + i % 3);
    r[size_t(i)].maxValue = 1e7f;
    r[size_t(i)].minValue = 1e5f;
    r[size_t(i)].peak = 10000;
    r[size_t(i)].overload = uint8_t(i % 7 == 0);
  }
  return r;
}

} // namespace

// The nul-padded heads are given with an explicit size, because a QByteArray made from a plain
// literal stops at the first nul. The quoted model name is how a converted history file begins, so
// it has to give None, as do a head cut short, a lower-case q and empty input.
TEST(BinaryRecognition, FirstBytes) {
  struct Case {
    QByteArray head;
    BinaryFormat format;
  } cases[] = {
      {QByteArray(6, '\0'), BinaryFormat::A},
      {QByteArray("Q\x01\x02\x03\x04\x05"), BinaryFormat::B},
      {QByteArray("KD-60\0", 6), BinaryFormat::C},
      {QByteArray("KD-61\0", 6), BinaryFormat::None},
      {QByteArray("KD-6"), BinaryFormat::None},
      {QByteArray("\"VEL-10v2\""), BinaryFormat::None},
      {QByteArray(), BinaryFormat::None},
      {QByteArray("q"), BinaryFormat::None},
  };
  for (const Case &c : cases)
    EXPECT_EQ(RecogniseBinaryFormat(c.head), c.format) << c.head.toHex().toStdString();
}

// The last character of the whole path decides, in either case. An h earlier on, as in the
// directory dir.h, must not turn a totals file into a history.
TEST(BinaryRecognition, HistoryByLastCharacter) {
  EXPECT_TRUE(IsBinaryHistoryPath("POM01.VLH"));
  EXPECT_TRUE(IsBinaryHistoryPath("/a/b/POM01.kdh"));
  EXPECT_FALSE(IsBinaryHistoryPath("POM01.vlc"));
  EXPECT_FALSE(IsBinaryHistoryPath("POM01.KDC"));
  EXPECT_FALSE(IsBinaryHistoryPath("dir.h/POM01.vlc"));
}

// Follows one totals file through all its fields. The path ends in c, so no history is made even
// though nothing is wrong with the header.
TEST(BinaryParseA, Pom07Totals) {
  const BinaryParse p = Parse(MeterFile(Pom07()), BinaryFormat::A, "/proj/POM07.vlc");
  ASSERT_TRUE(p.summary);
  EXPECT_TRUE(p.headerProblem.isEmpty());
  EXPECT_FALSE(p.history);
  const SummaryStruct &s = *p.summary;
  EXPECT_EQ(s.model, ModelVel10v2);
  // The number comes from the two digits before the extension, not from the header.
  EXPECT_EQ(s.number, 7u);
  EXPECT_EQ(s.scaleLow, 35);
  EXPECT_EQ(s.scaleHigh, 95);
  EXPECT_EQ(s.rmsWeighting, 'A');
  // Seven names are filled but six are counted: for formats A and B the closing Te stands outside
  // columnCount.
  EXPECT_EQ(s.columnCount, 6);
  EXPECT_EQ(Names(s, 7), QStringList({"LCpk", "LAeq", "LAFmx", "LAFmn", "LAE", "LEX,T", "Te"}));
  EXPECT_TRUE(s.names[7].isNull());
  // The peak carries 5 dB more than the other levels: 55 + 35 + 5 = 95.
  EXPECT_NEAR(s.values[0], 110 * 0.5 + 35 + 5, 1e-9);
  EXPECT_NEAR(s.values[1], 95.0, 1e-9);
  EXPECT_NEAR(s.values[2], 100 * 0.5 + 35, 1e-9);
  EXPECT_NEAR(s.values[3], 20 * 0.5 + 35, 1e-9);
  // LAE is the exposure without division by the duration, so it lies 10·log10(3600), about 35.6
  // dB, above LAeq: roughly 130.6.
  EXPECT_NEAR(s.values[4], 10 * std::log10(3.6e9) + 35, 1e-6);
  EXPECT_NEAR(s.values[5], 95.0, 1e-9); // Te 8 h: f = 1
  // Te has a name but its value slot stays 0 here; the time itself is held in teHours.
  EXPECT_EQ(s.values[6], 0);
  EXPECT_EQ(s.teHours, 8);
  EXPECT_EQ(*s.duration, EncodeTime(1, 0, 0));
  EXPECT_EQ(*s.date, EncodeDate(2024, 5, 17));
  EXPECT_EQ(*s.startTime, EncodeTime(8, 30, 5));
}

// Any weighting other than 0 drops the LAE column, so LEX,T moves from index 5 to 4 and Te from 6
// to 5. Code that reads values by a fixed index has to allow for this shift.
TEST(BinaryParseA, Pom07WeightingC) {
  MeterHeader h = Pom07();
  h.weighting = 1;
  const BinaryParse p = Parse(MeterFile(h), BinaryFormat::A, "POM07.vlc");
  ASSERT_TRUE(p.summary);
  const SummaryStruct &s = *p.summary;
  EXPECT_EQ(s.columnCount, 5);
  EXPECT_EQ(s.rmsWeighting, 'C');
  EXPECT_EQ(Names(s, 6), QStringList({"LCpk", "LCeq", "LCFmx", "LCFmn", "LEX,T", "Te"}));
  EXPECT_TRUE(s.names[6].isNull());
  EXPECT_NEAR(s.values[4], 95.0, 1e-9);
  EXPECT_EQ(s.values[5], 0);
}

// LEX,T is the mean level plus 10·log10(f), with f = Te / 8 h. Four hours give f = 0.5 and so 95 -
// 3.01 = 91.99 dB.
TEST(BinaryParseA, LexUsesTe) {
  MeterHeader h = Pom07();
  h.teHours = 4; // f = 1/2
  const BinaryParse p = Parse(MeterFile(h), BinaryFormat::A, "POM07.vlc");
  EXPECT_NEAR(p.summary->values[5], 95.0 + 10 * std::log10(0.5), 1e-9);
  EXPECT_EQ(p.summary->teHours, 4);
}

TEST(BinaryParse, SummaryNamesByWeighting) {
  struct Case {
    BinaryFormat f;
    uint8_t weighting, time;
    QStringList names;
    int columnCount;
  } cases[] = {
      {BinaryFormat::A, 2, 1, {"LLpk", "LLeq", "LLSmx", "LLSmn", "LEX,T", "Te"}, 5},
      {BinaryFormat::A, 3, 0, {"LOpk", "LOeq", "LOFmx", "LOFmn", "LEX,T", "Te"}, 5},
      {BinaryFormat::A, 4, 0, {"LGpk", "LGeq", "LGFmx", "LGFmn", "LEX,T", "Te"}, 5},
      {BinaryFormat::B, 0, 2, {"LCpk", "LAeq", "LAImx", "LAImn", "LAE", "LEX,T", "Te"}, 6},
      {BinaryFormat::B, 2, 2, {"LLpk", "LLeq", "LLImx", "LLImn", "LEX,T", "Te"}, 5},
      {BinaryFormat::C,
       0,
       1,
       {"LCpk", "LAeq", "LASmx", "LASmn", "LAE", "LEX,T", "Te", "E", "E8h"},
       9},
      {BinaryFormat::C, 1, 0, {"LCpk", "LCeq", "LCFmx", "LCFmn", "LEX,T", "Te", "E", "E8h"}, 8},
  };
  for (const Case &c : cases) {
    MeterHeader h;
    h.format = c.f;
    h.weighting = c.weighting;
    h.timeWeighting = c.time;
    h.exposure = 1e6f;
    const BinaryParse p = Parse(MeterFile(h), c.f, "X01.vlc");
    ASSERT_TRUE(p.summary);
    EXPECT_EQ(Names(*p.summary, int(c.names.size())), c.names) << c.names.join(',').toStdString();
    // The null name directly after the last one shows that no stale or extra column follows.
    EXPECT_TRUE(p.summary->names[size_t(c.names.size())].isNull());
    EXPECT_EQ(p.summary->columnCount, c.columnCount);
  }
}

// A zero year, month and day are not refused but replaced by 1 January of a default year that
// depends on the format. Both items must agree on it.
TEST(BinaryParse, DateDefaultsAndStartSecond) {
  struct Case {
    BinaryFormat f;
    int year;
  } cases[] = {{BinaryFormat::A, 2008}, {BinaryFormat::B, 2006}, {BinaryFormat::C, 2006}};
  for (const Case &c : cases) {
    MeterHeader h;
    h.format = c.f;
    h.year = 0;
    h.month = 0;
    h.day = 0;
    h.hour = 9;
    h.minute = 41;
    // A start second out of range is taken as 0, whereas a start minute of 60 refuses the whole
    // header (see RefusedHeaders).
    h.second = 75;
    h.minutes = 2;
    // Two records are far fewer than two minutes call for, but enough for a history to exist,
    // which is all the date and time checks need.
    std::vector<MeterRecord> recs = Records(2);
    const BinaryParse p = Parse(MeterFile(h, recs), c.f, "P01.vlh");
    ASSERT_TRUE(p.summary);
    ASSERT_TRUE(p.history) << p.historyProblem.toStdString();
    EXPECT_EQ(*p.summary->date, EncodeDate(c.year, 1, 1));
    EXPECT_EQ(*p.history->date, EncodeDate(c.year, 1, 1));
    // The minute comes from the start-minute byte in both items.
    EXPECT_EQ(*p.summary->startTime, EncodeTime(9, 41, 0));
    EXPECT_EQ(*p.history->startTime, EncodeTime(9, 41, 0));
  }
}

// 7:59:58 is 28798 s, and 28798 / 60 = 479.97, so 479 whole intervals count. The file holds 480
// records, which makes the duration the limit and not the file's length. The summary still keeps
// the full duration.
TEST(BinaryParse, SampleCountDropsPartialInterval) {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.hours = 7;
  h.minutes = 59;
  h.seconds = 58;
  h.intervalCode = 4; // 60 s
  const BinaryParse p = Parse(MeterFile(h, Records(480)), BinaryFormat::B, "P02.vlh");
  ASSERT_TRUE(p.history);
  EXPECT_EQ(p.history->sampleCount, 479);
  EXPECT_EQ(p.history->intervalSeconds, 60u);
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(p.history->columns[size_t(k)].size(), 479u);
  EXPECT_EQ(*p.summary->duration, EncodeTime(7, 59, 58));
}

// Works through three one-minute samples by hand. A record lists exposure, maximum, minimum, peak
// and overload, while the history columns run peak, mean, maximum, minimum, running mean,
// overload.
TEST(BinaryParseA, HistoryColumns) {
  MeterHeader h = Pom07();
  h.minutes = 3;
  // Pom07 sets one hour; without clearing it the duration would ask for 63 samples instead of 3.
  h.hours = 0;
  h.intervalCode = 4;
  std::vector<MeterRecord> recs(3);
  recs[0] = {6e5f, 100, 20, 110, 0};
  recs[1] = {6e6f, 120, 30, 130, 1};
  recs[2] = {0.005f, 90, 10, 95, 0};
  const BinaryParse p = Parse(MeterFile(h, recs), BinaryFormat::A, "POM07.vlh");
  ASSERT_TRUE(p.history);
  const HistoryStruct &hi = *p.history;
  EXPECT_EQ(hi.model, ModelVel10v2);
  EXPECT_EQ(hi.sampleCount, 3);
  EXPECT_EQ(hi.rangeLow, 35);
  EXPECT_EQ(hi.rangeHigh, 95);
  EXPECT_EQ(hi.sourceFileName, "POM07.vlh");
  EXPECT_EQ(hi.rmsFilter, "A");
  EXPECT_EQ(hi.peakFilter, "C");
  EXPECT_EQ(hi.timeWeighting, 'F');
  EXPECT_EQ(Names(hi, 6), QStringList({"LCpk", "LAeq", "LAFmx", "LAFmn", "LAeqt", "OVR"}));
  EXPECT_NEAR(hi.columns[0][1], 130 * 0.5 + 35 + 5, 1e-9);
  // The exposure is divided by the interval: 6e5 / 60 = 1e4, which is 40 dB, plus 35 gives 75.
  EXPECT_NEAR(hi.columns[1][0], 10 * std::log10(6e5 / 60) + 35, 1e-9);
  EXPECT_NEAR(hi.columns[2][1], 120 * 0.5 + 35, 1e-9);
  EXPECT_NEAR(hi.columns[3][2], 10 * 0.5 + 35, 1e-9);
  // The running mean divides the exposure summed so far by the time elapsed so far: 6.6e6 / 120 =
  // 55000, about 47.4 dB, plus 35 gives 82.4.
  EXPECT_NEAR(hi.columns[4][1], 10 * std::log10((6e5 + 6e6) / 120.0) + 35, 1e-9);
  // The third exposure, 0.005, enters the sum as the guard value 0.001. The elapsed time still
  // grows to 180 s, so the level falls to about 80.6.
  EXPECT_NEAR(hi.columns[4][2], 10 * std::log10((6e5 + 6e6 + 0.001) / 180.0) + 35, 1e-9);
  // 10·log10(0.001 / 60) + 35 lies below zero: stored as no value.
  EXPECT_EQ(hi.columns[1][2], 0);
  EXPECT_EQ(hi.columns[5][0], 0);
  EXPECT_EQ(hi.columns[5][1], 1);
  // The finishing rule has run.
  EXPECT_EQ(hi.scaleLow, 30);
  EXPECT_EQ(hi.scaleHigh, 100);
  // The view ends at the index of the last sample, sampleCount - 1.
  EXPECT_EQ(hi.viewLast[0], 2);
  EXPECT_TRUE(hi.columnVisible[5]);
}

// History names are built differently from summary names: they use the filter words Lin, Oct and
// Inf instead of single letters, and the mean is spelled without its e for these, as in LLinq. For
// weightings 3 and 4 only the mean and the running mean carry the filter word; peak, maximum and
// minimum are named Lin. These spellings go into the data file, so they are fixed by this table.
TEST(BinaryParse, HistoryNamesByWeighting) {
  struct Case {
    BinaryFormat f;
    uint8_t weighting, time;
    const char *rms, *peak;
    char tw;
    QStringList names;
  } cases[] = {
      {BinaryFormat::A, 0, 1, "A", "C", 'S', {"LCpk", "LAeq", "LASmx", "LASmn", "LAeqt", "OVR"}},
      {BinaryFormat::A, 1, 0, "C", "C", 'F', {"LCpk", "LCeq", "LCFmx", "LCFmn", "LCeqt", "OVR"}},
      {BinaryFormat::B,
       2,
       2,
       "Lin",
       "Lin",
       'I',
       {"LLinpk", "LLinq", "LLinImx", "LLinImn", "LLineqt", "OVR"}},
      {BinaryFormat::A,
       3,
       0,
       "Oct",
       "Lin",
       'F',
       {"LLinpk", "LOctq", "LLinFmx", "LLinFmn", "LOcteqt", "OVR"}},
      {BinaryFormat::A,
       4,
       1,
       "Inf",
       "Lin",
       'S',
       {"LLinpk", "LInfq", "LLinSmx", "LLinSmn", "LInfeqt", "OVR"}},
      {BinaryFormat::C, 1, 2, "C", "C", 'I', {"LCpk", "LCeq", "LCImx", "LCImn", "LCeqt", "OVR"}},
  };
  for (const Case &c : cases) {
    MeterHeader h;
    h.format = c.f;
    h.weighting = c.weighting;
    h.timeWeighting = c.time;
    const BinaryParse p = Parse(MeterFile(h, Records(60)), c.f, "N01.vlh");
    ASSERT_TRUE(p.history);
    EXPECT_EQ(p.history->rmsFilter, c.rms);
    EXPECT_EQ(p.history->peakFilter, c.peak);
    EXPECT_EQ(p.history->timeWeighting, c.tw);
    EXPECT_EQ(Names(*p.history, 6), c.names);
    EXPECT_EQ(p.history->columnCount, 6);
  }
}

// Format B stores linear values, not counts, so the parser takes logarithms itself: 20·log10 for
// the peak and 10·log10 for exposure, maximum and minimum, plus 2 dB with this header. The test
// covers what happens where the logarithm has no usable argument.
TEST(BinaryParseB, PeakZeroAndExposureGuard) {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.minutes = 0;
  h.seconds = 2;
  h.exposure = 0.005f; // guarded to 0.001
  h.peak = 0;
  h.maxValue = 0;
  h.minValue = 0;
  std::vector<MeterRecord> recs(2);
  recs[0] = {100.0f, 1e6f, 1e4f, 0, 0};
  recs[1] = {0.005f, 0.005f, 0.0f, 31623, 0};
  const BinaryParse p = Parse(MeterFile(h, recs), BinaryFormat::B, "B01.vlh");
  ASSERT_TRUE(p.history);
  const HistoryStruct &hi = *p.history;
  EXPECT_EQ(hi.model, ModelVel11);
  EXPECT_EQ(hi.rangeLow, 10.0);
  EXPECT_EQ(hi.rangeHigh, 140.4);
  // A zero peak in a history becomes exactly 0.001, unlike the summary below, where it becomes 0.
  EXPECT_EQ(hi.columns[0][0], 0.001);
  EXPECT_NEAR(hi.columns[0][1], 20 * std::log10(31623.0) + 2, 1e-9);
  EXPECT_NEAR(hi.columns[1][0], 10 * std::log10(100.0) + 2, 1e-9);
  EXPECT_NEAR(hi.columns[2][0], 60 + 2, 1e-9);
  EXPECT_NEAR(hi.columns[3][0], 40 + 2, 1e-9);
  // The second sample adds only the guard value, so the mean is 100.001 over 2 s: about 17 dB,
  // plus 2.
  EXPECT_NEAR(hi.columns[4][1], 10 * std::log10((100.0 + 0.001) / 2) + 2, 1e-12);
  // Guarded maximum and minimum give -28 dB, which lies under every range: no value.
  EXPECT_EQ(hi.columns[2][1], 0);
  EXPECT_EQ(hi.columns[3][1], 0);
  EXPECT_EQ(hi.columns[1][1], 0);
  // Summary: exposure 0.005 is taken as 0.001; peak, maximum and minimum 0 give no value.
  const SummaryStruct &s = *p.summary;
  EXPECT_EQ(s.values[0], 0);
  EXPECT_EQ(s.values[2], 0);
  EXPECT_EQ(s.values[3], 0);
  // Unlike a history sample, a summary mean may be negative: 0.001 / 2 gives about -33 dB, plus 2
  // makes -31, and it is kept as it is.
  EXPECT_NEAR(s.values[1], 10 * std::log10(0.001 / 2) + 2, 1e-9);
  EXPECT_NEAR(s.values[4], 10 * std::log10(0.001) + 2, 1e-9);
  EXPECT_EQ(s.columnCount, 6);
}

// The inputs are powers of ten so that the levels come out whole: the peak of 1e5 gives 20 * 5 =
// 100 dB, the maximum of 1e9 gives 90 and the minimum of 1e4 gives 40, each before the 2 dB are
// added.
TEST(BinaryParseB, SummaryFromLinearValues) {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.hours = 1;
  h.minutes = 0;
  h.exposure = 3.6e9f;
  h.peak = 100000;
  h.maxValue = 1e9f;
  h.minValue = 1e4f;
  h.overload = 1;
  h.teHours = 2;
  const BinaryParse p = Parse(MeterFile(h), BinaryFormat::B, "B02.vlc");
  const SummaryStruct &s = *p.summary;
  EXPECT_EQ(s.model, ModelVel11);
  EXPECT_EQ(s.scaleLow, 10.0);
  EXPECT_EQ(s.scaleHigh, 140.4);
  EXPECT_NEAR(s.values[0], 100 + 2, 1e-9);
  EXPECT_NEAR(s.values[1], 60 + 2, 1e-6);
  EXPECT_NEAR(s.values[2], 90 + 2, 1e-6);
  EXPECT_NEAR(s.values[3], 40 + 2, 1e-6);
  // Te is 2 h, so f = 2 / 8 = 0.25 takes about 6 dB off the mean of 62.
  EXPECT_NEAR(s.values[5], 60 + 2 + 10 * std::log10(0.25), 1e-6);
  EXPECT_EQ(s.overload, 1);
  EXPECT_EQ(s.teHours, 2);
}

// In format C the minimum precedes the maximum within a record, the reverse of the order in
// MeterRecord. A parser that ignored this would report 50 dB as the maximum and 80 as the minimum.
TEST(BinaryParseC, SwappedMaxMinAndCalibration) {
  MeterHeader h;
  h.format = BinaryFormat::C;
  h.calibration = 10.0f;
  h.minutes = 0;
  h.seconds = 2;
  h.exposure = 2e8f;
  h.teHours = 1; // ignored: format C always takes 8 h
  std::vector<MeterRecord> recs(2);
  recs[0] = {1e6f, 1e8f, 1e5f, 1000, 1};
  recs[1] = {1e6f, 1e8f, 1e5f, 1000, 0};
  const QByteArray bytes = MeterFile(h, recs);
  // The builder puts the minimum at offset 4 and the maximum at offset 8.
  const int64_t at = binfix::RecordOffset(BinaryFormat::C, 0);
  // Copied with memcpy because a float at an arbitrary byte offset may be misaligned for a direct
  // read.
  float atFour, atEight;
  std::memcpy(&atFour, bytes.constData() + at + 4, 4);
  std::memcpy(&atEight, bytes.constData() + at + 8, 4);
  // Confirms the builder's layout first. Without it, a builder and a parser that both forgot the
  // swap would agree with each other and the test would pass.
  ASSERT_EQ(atFour, 1e5f);
  ASSERT_EQ(atEight, 1e8f);

  const BinaryParse p = Parse(bytes, BinaryFormat::C, "K01.kdh");
  ASSERT_TRUE(p.history);
  const HistoryStruct &hi = *p.history;
  EXPECT_EQ(hi.model, ModelKd60);
  // The header's calibration of 10 dB is what is added here: 10·log10(1e8) + 10 = 90.
  EXPECT_NEAR(hi.columns[2][0], 80 + 10, 1e-9);
  EXPECT_NEAR(hi.columns[3][0], 50 + 10, 1e-9);
  EXPECT_NEAR(hi.columns[0][0], 60 + 10, 1e-9);
  EXPECT_NEAR(hi.columns[1][0], 10 * std::log10(1e6) + 10, 1e-9);
  EXPECT_EQ(hi.columns[5][0], 1);

  const SummaryStruct &s = *p.summary;
  EXPECT_EQ(s.columnCount, 9);
  EXPECT_EQ(s.teHours, 8);
  // In format C the Te slot does hold a value, 8 h in seconds, while formats A and B leave it 0.
  EXPECT_EQ(s.values[6], 28800);
  EXPECT_NEAR(s.values[1], 10 * std::log10(1e8) + 10, 1e-6);
  EXPECT_NEAR(s.values[5], 10 * std::log10(1e8) + 10, 1e-6); // LEX,T without f
  EXPECT_NEAR(s.values[7], 10.0 * 2e8 / (1e8 * 24.922873 * 3600), 1e-12);
  // E8h is E scaled from the measured 2 s to 8 h, a factor of 28800 / 2 = 14400: E is about
  // 0.000223 and E8h about 3.21.
  EXPECT_NEAR(s.values[8], 10.0 * 2e8 * 8 / (1e8 * 24.922873 * 2), 1e-9);
}

// Format C groups its records in 512-byte blocks of 30. Forty-five records fill block 0 and half
// of block 1, and the test removes block 1 entirely.
TEST(BinaryParseC, MissingLastBlock) {
  MeterHeader h;
  h.format = BinaryFormat::C;
  h.minutes = 0;
  h.seconds = 45; // 45 samples: two blocks
  QByteArray bytes = MeterFile(h, Records(45));
  // One 512-byte header plus two blocks. Should the builder's layout change, chopping 512 bytes
  // would no longer remove exactly the last block.
  ASSERT_EQ(bytes.size(), 512 + 2 * 512);
  bytes.chop(512);
  int started = -1, last = -1;
  BinaryProgress progress;
  progress.start = [&](int32_t max) { started = max; };
  progress.advance = [&](int32_t pos) { last = pos; };
  const BinaryParse p = Parse(bytes, BinaryFormat::C, "K02.kdh", progress);
  ASSERT_TRUE(p.history);
  // The time axis spans the measured 45 s; the missing block's samples hold no value.
  EXPECT_EQ(p.history->sampleCount, 45);
  // The maximum is the number of samples the duration asks for, and the position must still reach
  // it although the last block is not there, or a progress display would stop short.
  EXPECT_EQ(started, 45);
  EXPECT_EQ(last, 45);
  // Sample 29 is the last one in the remaining block, so it marks the boundary: this one has a
  // value, 30 and onwards have none.
  EXPECT_NE(p.history->columns[1][29], 0.0);
  for (size_t k = 0; k < 6; ++k) {
    const auto &column = p.history->columns[k];
    ASSERT_EQ(column.size(), 45u);
    for (size_t i = 30; i < 45; ++i)
      EXPECT_EQ(column[i], 0.0) << k << " " << i;
  }
}

TEST(BinaryParse, ShortFileEndsAtLastCompleteRecordOrKeepsTheTimeAxis) {
  // Formats A and B stop at the last complete record; format C keeps the measured
  // duration, the samples the file lacks holding no value.
  struct Case {
    BinaryFormat f;
    int recordSize;
    int samples;
  } cases[] = {{BinaryFormat::A, 11, 100}, {BinaryFormat::B, 17, 100}, {BinaryFormat::C, 17, 120}};
  for (const Case &c : cases) {
    MeterHeader h;
    h.format = c.f;
    h.minutes = 2; // 120 samples wanted
    // The cut leaves records 0 to 99 whole and about half of record 100, 5 of 11 bytes or 8 of 17.
    // That half must not be used. For format C the cut lies inside block 3, whose first ten
    // records still count.
    QByteArray bytes = MeterFile(h, Records(120));
    // Cut inside record 100.
    bytes.truncate(int(binfix::RecordOffset(c.f, 100) + c.recordSize / 2));
    const BinaryParse p = Parse(bytes, c.f, "S01.vlh");
    ASSERT_TRUE(p.history);
    EXPECT_EQ(p.history->sampleCount, c.samples);
    EXPECT_EQ(p.history->columns[4].size(), size_t(c.samples));
    EXPECT_NE(p.history->columns[1][99], 0.0);
    for (size_t i = 100; i < size_t(c.samples); ++i)
      EXPECT_EQ(p.history->columns[1][i], 0.0) << i;
  }
}

// A 1536-byte read holds 90 whole 17-byte records (1530 bytes), so 180 samples give two reports.
// Positions are running totals, 90 and then 180, not the size of each step.
TEST(BinaryParse, ProgressCountsSamples) {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.minutes = 3; // 180 samples, two 1536-byte reads
  std::vector<int32_t> positions;
  int32_t maximum = 0;
  BinaryProgress progress;
  progress.start = [&](int32_t m) { maximum = m; };
  progress.advance = [&](int32_t pos) { positions.push_back(pos); };
  const BinaryParse p = Parse(MeterFile(h, Records(180)), BinaryFormat::B, "P.vlh", progress);
  ASSERT_TRUE(p.history);
  EXPECT_EQ(maximum, 180);
  EXPECT_EQ(positions, (std::vector<int32_t>{90, 180}));
}

// A bad interval or a lack of samples costs the history alone: the summary stays, historyProblem
// says why, and headerProblem stays empty because the header itself was accepted.
TEST(BinaryParse, HistoryRefusedSummaryKept) {
  struct Case {
    const char *what;
    uint8_t intervalCode;
    uint8_t minutes;
    int records;
  } cases[] = {
      {"interval code 0", 0, 1, 60},
      {"interval code 9", 9, 1, 60},
      {"no records", 1, 1, 0},
      {"duration under one interval", 4, 0, 5},
  };
  for (const Case &c : cases) {
    MeterHeader h;
    h.format = BinaryFormat::B;
    h.intervalCode = c.intervalCode;
    h.minutes = c.minutes;
    // Zero minutes become 30 seconds, shorter than the 60 s interval of code 4, so no whole
    // interval fits.
    h.seconds = c.minutes ? 0 : 30;
    const BinaryParse p = Parse(MeterFile(h, Records(c.records)), BinaryFormat::B, "R01.vlh");
    EXPECT_TRUE(p.summary) << c.what;
    EXPECT_FALSE(p.history) << c.what;
    EXPECT_FALSE(p.historyProblem.isEmpty()) << c.what;
    EXPECT_TRUE(p.headerProblem.isEmpty()) << c.what;
  }
}

// A header value that cannot be converted refuses the file, and the message must name it. The
// durations of 24 hours and of one day are here because a duration is stored as a time of day and
// has to stay below 24 h. 30 February passes separate checks of month and day and fails only as a
// calendar date.
TEST(BinaryParse, RefusedHeaders) {
  struct Case {
    const char *what;
    void (*change)(MeterHeader &);
  } cases[] = {
      {"month 13", [](MeterHeader &h) { h.month = 13; }},
      {"30 February", [](MeterHeader &h) { h.month = 2, h.day = 30; }},
      {"hour 24", [](MeterHeader &h) { h.hour = 24; }},
      {"minute 60", [](MeterHeader &h) { h.minute = 60; }},
      {"24 hours", [](MeterHeader &h) { h.hours = 24, h.minutes = 0; }},
      {"one day", [](MeterHeader &h) { h.days = 1, h.minutes = 0; }},
      {"duration minute 60", [](MeterHeader &h) { h.minutes = 60; }},
      {"weighting 5", [](MeterHeader &h) { h.weighting = 5; }},
      {"time weighting 3", [](MeterHeader &h) { h.timeWeighting = 3; }},
      {"year 10000", [](MeterHeader &h) { h.year = 10000; }},
  };
  for (const Case &c : cases) {
    for (BinaryFormat f : {BinaryFormat::A, BinaryFormat::B, BinaryFormat::C}) {
      // A fresh header for every format and case, so that one change does not carry over into the
      // next.
      MeterHeader h;
      h.format = f;
      c.change(h);
      const BinaryParse p = Parse(MeterFile(h), f, "/d/POM03.vlc");
      EXPECT_FALSE(p.headerProblem.isEmpty()) << c.what;
      EXPECT_TRUE(p.headerProblem.contains("POM03.vlc")) << p.headerProblem.toStdString();
    }
  }
  // 23:59:59 is the longest duration that converts.
  MeterHeader h;
  h.hours = 23;
  h.minutes = 59;
  h.seconds = 59;
  EXPECT_TRUE(Parse(MeterFile(h), BinaryFormat::A, "P.vlc").headerProblem.isEmpty());
}

// Both characters before the extension must be digits: POM42 gives 42, while POM7x, POMAB and the
// single digit in 7.vlc give 0 rather than an error. Neither the letter case of the extension nor
// the directory matters.
TEST(BinaryParse, NumberFromName) {
  struct Case {
    const char *path;
    uint32_t number;
  } cases[] = {{"/p/POM07.vlc", 7}, {"POM42.VLH", 42}, {"POMAB.vlc", 0},     {"POM7x.vlc", 0},
               {"7.vlc", 0},        {"/p/99.kdc", 99}, {"C:\\m\\X05.kdc", 5}};
  for (const Case &c : cases) {
    const BinaryParse p = Parse(MeterFile(MeterHeader{}), BinaryFormat::A, c.path);
    ASSERT_TRUE(p.summary) << c.path;
    EXPECT_EQ(p.summary->number, c.number) << c.path;
  }
}

// Qt treats a backslash as a path separator on Windows only, so the name has to be split at either
// character for the result to be the same on every platform.
TEST(BinaryParse, SourceFileNameAfterEitherSeparator) {
  const BinaryParse p =
      Parse(MeterFile(MeterHeader{}, Records(60)), BinaryFormat::A, "C:\\meter\\POM11.vlh");
  ASSERT_TRUE(p.history);
  EXPECT_EQ(p.history->sourceFileName, "POM11.vlh");
}

// Input too short for a header yields a problem text and no summary, for every format.
TEST(BinaryParse, EmptyShortAndGarbageInput) {
  for (BinaryFormat f : {BinaryFormat::A, BinaryFormat::B, BinaryFormat::C}) {
    EXPECT_FALSE(Parse(QByteArray(), f, "E.vlh").summary);
    EXPECT_FALSE(Parse(QByteArray(), f, "E.vlh").headerProblem.isEmpty());
    EXPECT_FALSE(Parse(QByteArray(40, '\0'), f, "E.vlc").summary);
  }
  EXPECT_FALSE(Parse(QByteArray(512, '\0'), BinaryFormat::None, "E.vlc").summary);
  // Random bytes never crash the parser, and every sample is one a data file holds.
  QRandomGenerator rng(1234);
  // The fixed seed makes a failing round repeatable. Lengths run from 0 to 3999, so empty input
  // can come up too.
  for (int round = 0; round < 200; ++round) {
    QByteArray bytes(int(rng.bounded(4000)), '\0');
    for (char &b : bytes)
      b = char(rng.bounded(256));
    // The same bytes go to all three formats directly, without asking RecogniseBinaryFormat first,
    // so the parser has to cope by itself.
    for (BinaryFormat f : {BinaryFormat::A, BinaryFormat::B, BinaryFormat::C}) {
      const BinaryParse p = Parse(bytes, f, "G01.vlh");
      if (p.history) {
        // The smallest record is 11 bytes, so a higher count would claim samples that the file has
        // no room for: 3999 bytes allow 363 at most.
        EXPECT_LE(int64_t(p.history->sampleCount), int64_t(bytes.size()) / 11);
        for (int k = 0; k < 6; ++k)
          for (double v : p.history->columns[size_t(k)])
            ASSERT_TRUE(v >= 0 && v <= 199.9) << v;
      }
      if (p.summary)
        for (double v : p.summary->values)
          ASSERT_TRUE(std::isfinite(v));
    }
  }
}

// NaN as resolution would spread to each level that is computed from counts, and infinity as
// exposure to the means. The range checks also catch NaN, because any comparison with it is false.
TEST(BinaryParse, HostileFloatsGiveStorableValues) {
  MeterHeader h;
  h.format = BinaryFormat::A;
  h.resolution = std::nanf("");
  h.exposure = std::numeric_limits<float>::infinity();
  std::vector<MeterRecord> recs = Records(60);
  // An infinite exposure in record 3 would also stay in the running sum and affect the running
  // mean of all later samples.
  recs[3].exposure = std::numeric_limits<float>::infinity();
  const BinaryParse p = Parse(MeterFile(h, recs), BinaryFormat::A, "H01.vlh");
  ASSERT_TRUE(p.history);
  for (double v : p.summary->values)
    EXPECT_TRUE(std::isfinite(v));
  for (int k = 0; k < 6; ++k)
    for (double v : p.history->columns[size_t(k)])
      EXPECT_TRUE(v >= 0 && v <= 199.9);
}

namespace {

// GoogleTest builds a new fixture for each test, so file list, tree and directory start empty
// every time. The directory and its files go when the fixture is destroyed.
struct ImportFixture : ::testing::Test {
  ScopedAppState state;
  QTemporaryDir dir;
  QString write(const QString &name, const QByteArray &bytes) {
    return binfix::WriteMeterFile(dir.path(), name, bytes);
  }
  // The node belongs to the tree; the pointer is valid while the node stays there. The tree must
  // not be empty, since back() on an empty container is undefined, so call it after an import that
  // succeeded.
  TreeNode *lastFileNode() { return App().tree.topLevel.back().get(); }
};

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Follows a full import: the progress calls, the entry in the file list, the file node with its
// two groups, and the file on disk, which now holds text in place of the binary data.
TEST_F(ImportFixture, HistoryFileBecomesDataFile) {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.minutes = 2;
  const QString path = write("POM01.VLH", MeterFile(h, Records(120)));
  int started = -1, finished = 0;
  BinaryProgress progress;
  progress.start = [&](int32_t m) { started = m; };
  progress.finish = [&] { ++finished; };
  const BinaryImportOutcome out = ImportBinaryFileEx(BinaryFormat::B, path, QString(), progress);
  EXPECT_TRUE(out.imported);
  EXPECT_TRUE(out.message.isEmpty());
  EXPECT_EQ(started, 120);
  EXPECT_EQ(finished, 1);

  ASSERT_EQ(App().fileList.size(), 1);
  EXPECT_EQ(App().fileList.entries[0]->name, path);
  // An empty display name is stored as null, and the node then shows the path.
  EXPECT_TRUE(App().fileList.entries[0]->displayName.isNull());
  TreeNode *file = lastFileNode();
  EXPECT_EQ(file->text, path);
  ASSERT_EQ(file->childCount(), 2);
  EXPECT_EQ(file->child(0)->text, "Historie");
  EXPECT_EQ(file->child(1)->text, "Całkowite");
  ASSERT_EQ(file->child(0)->childCount(), 1);
  ASSERT_EQ(file->child(1)->childCount(), 1);
  EXPECT_TRUE(file->child(0)->expanded);
  EXPECT_TRUE(file->child(1)->expanded);
  auto *hist = dynamic_cast<HistoryStruct *>(file->child(0)->child(0)->item.get());
  auto *summ = dynamic_cast<SummaryStruct *>(file->child(1)->child(0)->item.get());
  // The casts give null for an item of another type, so this has to hold before the pointers are
  // used below.
  ASSERT_TRUE(hist && summ);
  EXPECT_EQ(file->child(0)->child(0)->text, hist->GetTitle(true));
  EXPECT_EQ(file->child(1)->child(0)->text, summ->GetTitle(true));
  EXPECT_EQ(hist->sampleCount, 120);
  EXPECT_EQ(summ->number, 1u);

  // The copy is a data file now: the history record first, then the summary.
  const QByteArray text = ReadAll(path);
  EXPECT_TRUE(text.startsWith("\"VEL-11\"\r\n")) << text.left(40).toStdString();
  // The expected text comes from the items in the tree, so the file on disk must match exactly
  // what those items write, with nothing before, between or after them.
  QByteArray expected;
  hist->WriteText(expected);
  summ->WriteText(expected);
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(text.contains("\r\n-->Nr:01\r\n"));
}

// The records are present in these files, but the c at the end of the name makes the importer
// leave them out: the history group exists and is empty. With no history there is no model line,
// and the text starts with the number line, -->Nr:07 for the first case.
TEST_F(ImportFixture, TotalsFileBeginsWithNumberLine) {
  struct Case {
    BinaryFormat f;
    const char *name;
  } cases[] = {{BinaryFormat::A, "POM07.vlc"},
               {BinaryFormat::B, "PXM08.vlc"},
               {BinaryFormat::C, "KD09.kdc"}};
  for (const Case &c : cases) {
    MeterHeader h = Pom07();
    h.format = c.f;
    const QString path = write(c.name, MeterFile(h, Records(60)));
    ASSERT_TRUE(ImportBinaryFile(c.f, path, QString())) << c.name;
    const QByteArray text = ReadAll(path);
    EXPECT_TRUE(text.startsWith("-->Nr:0")) << text.left(20).toStdString();
    EXPECT_EQ(lastFileNode()->child(0)->childCount(), 0);
    EXPECT_EQ(lastFileNode()->child(1)->childCount(), 1);
  }
}

// The format argument alone selects the model, since all three files share the extension kdh. The
// KD-60 literal has a space inside its quotes, which belongs to the expected text.
TEST_F(ImportFixture, HistoryStartsWithModelLiteral) {
  for (BinaryFormat f : {BinaryFormat::A, BinaryFormat::B, BinaryFormat::C}) {
    MeterHeader h;
    h.format = f;
    // A different name for each format, because importing a path that is already listed adds
    // nothing.
    const QString name = QStringLiteral("M0%1.kdh").arg(int(f));
    const QString path = write(name, MeterFile(h, Records(60)));
    ASSERT_TRUE(ImportBinaryFile(f, path, QString()));
    const QByteArray literal = f == BinaryFormat::A   ? "\"VEL-10v2\"\r\n"
                               : f == BinaryFormat::B ? "\"VEL-11\"\r\n"
                                                      : "\" KD-60\"\r\n";
    EXPECT_TRUE(ReadAll(path).startsWith(literal)) << name.toStdString();
  }
}

// After the first import the file holds text, so reading it again as binary would spoil it. The
// second call has to report false with no message and leave tree, list and file as they were.
TEST_F(ImportFixture, SameCopyTwiceAddsNothing) {
  const QString path = write("POM05.vlh", MeterFile(MeterHeader{}, Records(60)));
  ASSERT_TRUE(ImportBinaryFile(BinaryFormat::A, path, QString()));
  const QByteArray after = ReadAll(path);
  const int nodes = App().tree.Count();
  const BinaryImportOutcome again = ImportBinaryFileEx(BinaryFormat::A, path, QString());
  EXPECT_FALSE(again.imported);
  EXPECT_TRUE(again.message.isEmpty());
  EXPECT_EQ(App().tree.Count(), nodes);
  EXPECT_EQ(App().fileList.size(), 1);
  EXPECT_EQ(ReadAll(path), after);
}

// A file that is not there is reported by the false result alone; the message stays empty, unlike
// for a refused header.
TEST_F(ImportFixture, MissingFileGivesFalseQuietly) {
  const BinaryImportOutcome out =
      ImportBinaryFileEx(BinaryFormat::A, dir.path() + "/NONE1.vlh", QString());
  EXPECT_FALSE(out.imported);
  EXPECT_TRUE(out.message.isEmpty());
  EXPECT_TRUE(App().fileList.empty());
  EXPECT_EQ(App().tree.Count(), 0);
}

// The bytes on disk are compared as well: the file may be replaced by text only once its header
// has been accepted, otherwise the measurement would be lost.
TEST_F(ImportFixture, RefusedHeaderChangesNothing) {
  MeterHeader h;
  h.hours = 25;
  const QByteArray bytes = MeterFile(h, Records(60));
  const QString path = write("BAD01.vlh", bytes);
  const BinaryImportOutcome out = ImportBinaryFileEx(BinaryFormat::A, path, QString());
  EXPECT_FALSE(out.imported);
  EXPECT_TRUE(out.message.contains("BAD01.vlh")) << out.message.toStdString();
  EXPECT_TRUE(App().fileList.empty());
  EXPECT_EQ(App().tree.Count(), 0);
  EXPECT_EQ(ReadAll(path), bytes);
}

TEST_F(ImportFixture, DisplayNameNamesTheNode) {
  const QString path = write("POM06.vlc", MeterFile(Pom07()));
  ASSERT_TRUE(ImportBinaryFile(BinaryFormat::A, path, "Hala 2"));
  EXPECT_EQ(lastFileNode()->text, "Hala 2");
  EXPECT_EQ(App().fileList.entries[0]->displayName, "Hala 2");
}

// An import without a history still counts as a success. Although the name ends in h, the
// rewritten file begins with the number line like a totals file.
TEST_F(ImportFixture, IntervalZeroKeepsTheSummary) {
  MeterHeader h;
  h.intervalCode = 0;
  const QString path = write("POM04.vlh", MeterFile(h, Records(60)));
  ASSERT_TRUE(ImportBinaryFile(BinaryFormat::A, path, QString()));
  EXPECT_EQ(lastFileNode()->child(0)->childCount(), 0);
  EXPECT_EQ(lastFileNode()->child(1)->childCount(), 1);
  EXPECT_TRUE(ReadAll(path).startsWith("-->Nr:04\r\n"));
}

namespace {

// What the text importer gives back for a converted file, field by field, at the
// precision the data file keeps: samples to a tenth, summary values to six decimals,
// ranges truncated to whole decibels and the summary's start time to the minute.
void ExpectSameAsWritten(const BinaryParse &p, const QString &path) {
  const QByteArray text = BinaryDataFileText(p);
  // Gives the importer an empty tree of its own. The nodes read below belong to it, so they remain
  // valid until this function returns.
  ScopedAppState state;
  const TextImportResult r = ImportTextData(text, path, QString());
  // A failing ASSERT leaves only this function; the caller goes on with its next case.
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.failure, ImportNoFailure) << r.reason.toStdString() << " line " << r.failureLine;
  ASSERT_EQ(r.historiesAdded, p.history ? 1 : 0);
  ASSERT_EQ(r.summariesAdded, 1);

  // Collects the reimported items as text, history first and summary second, in the order the data
  // file uses.
  QByteArray again;
  if (p.history) {
    const HistoryStruct &a = *p.history;
    const auto *b = dynamic_cast<HistoryStruct *>(r.nodes.histories->child(0)->item.get());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->model, a.model);
    EXPECT_EQ(b->sourceFileName, a.sourceFileName);
    EXPECT_EQ(b->date, a.date);
    EXPECT_EQ(b->startTime, a.startTime);
    // For example the upper end 140.4 of format B comes back as 140.
    EXPECT_EQ(b->rangeLow, std::trunc(a.rangeLow));
    EXPECT_EQ(b->rangeHigh, std::trunc(a.rangeHigh));
    EXPECT_EQ(b->scaleLow, a.scaleLow);
    EXPECT_EQ(b->scaleHigh, a.scaleHigh);
    EXPECT_EQ(b->levelStep, a.levelStep);
    EXPECT_EQ(b->rmsFilter, a.rmsFilter);
    EXPECT_EQ(b->peakFilter, a.peakFilter);
    EXPECT_EQ(b->timeWeighting, a.timeWeighting);
    EXPECT_EQ(b->intervalSeconds, a.intervalSeconds);
    EXPECT_EQ(b->sampleCount, a.sampleCount);
    EXPECT_EQ(b->columnCount, a.columnCount);
    EXPECT_EQ(b->timeGridLines, a.timeGridLines);
    EXPECT_EQ(b->viewLast, a.viewLast);
    // Half a tenth is the largest error that rounding to one decimal can cause; the small extra
    // covers floating-point noise.
    for (int k = 0; k < a.columnCount; ++k)
      for (int i = 0; i < a.sampleCount; ++i)
        ASSERT_NEAR(b->columns[size_t(k)][size_t(i)], a.columns[size_t(k)][size_t(i)], 0.05 + 1e-9)
            << "column " << k << " sample " << i;
    b->WriteText(again);
  }
  const SummaryStruct &a = *p.summary;
  const auto *b = dynamic_cast<SummaryStruct *>(r.nodes.summaries->child(0)->item.get());
  ASSERT_TRUE(b);
  // A totals-only file carries no model line: the text tells only totals with "E8h"
  // (model 3) from the others (model 1).
  if (p.history || a.model == ModelKd60)
    EXPECT_EQ(b->model, a.model);
  else
    EXPECT_EQ(b->model, ModelVel10v2);
  EXPECT_EQ(b->number, a.number);
  EXPECT_EQ(b->date, a.date);
  // The history keeps the seconds of its start time, the summary does not: 8:30:05 comes back as
  // 8:30:00.
  const DateParts start = DecodeDateTime(*a.startTime);
  EXPECT_EQ(b->startTime, EncodeTime(start.hour, start.minute, 0));
  EXPECT_EQ(b->scaleLow, std::trunc(a.scaleLow));
  EXPECT_EQ(b->scaleHigh, std::trunc(a.scaleHigh));
  EXPECT_EQ(b->rmsWeighting, a.rmsWeighting);
  EXPECT_EQ(b->duration, a.duration);
  EXPECT_EQ(b->overload, a.overload);
  EXPECT_EQ(b->teHours, a.teHours);
  EXPECT_EQ(b->teMinutes, a.teMinutes);
  EXPECT_EQ(b->teSeconds, a.teSeconds);
  EXPECT_EQ(b->columnCount, a.columnCount);
  // Goes over all slots, not only the counted ones, so that Te and the null names behind it are
  // compared as well.
  for (int i = 0; i < kMaxNames; ++i) {
    EXPECT_EQ(b->names[size_t(i)], a.names[size_t(i)]) << i;
    EXPECT_NEAR(b->values[size_t(i)], a.values[size_t(i)], 5e-7) << i;
  }
  b->WriteText(again);
  // Written again, the items give the same file.
  EXPECT_EQ(again, text);
}

} // namespace

// Covers the three formats with history and totals paths and several weightings, ranges and
// overload flags. Three minutes and 7 s are 187 s, or 37 whole intervals of 5 s.
TEST(BinaryRoundTrip, EveryFormatThroughTheTextImporter) {
  struct Case {
    BinaryFormat f;
    const char *name;
    uint8_t weighting, time, rangeCode, overload;
  } cases[] = {
      {BinaryFormat::A, "/p/POM07.vlh", 0, 0, 1, 0}, {BinaryFormat::A, "/p/POM07.vlc", 0, 0, 1, 0},
      {BinaryFormat::A, "/p/POM12.VLH", 1, 1, 2, 1}, {BinaryFormat::A, "/p/POM13.vlc", 3, 0, 0, 0},
      {BinaryFormat::B, "/p/PXM01.vlh", 0, 2, 0, 1}, {BinaryFormat::B, "/p/PXM02.vlc", 0, 0, 0, 0},
      {BinaryFormat::B, "/p/PXM03.vlh", 2, 1, 0, 0}, {BinaryFormat::C, "/p/KDM01.kdh", 0, 0, 0, 0},
      {BinaryFormat::C, "/p/KDM02.kdc", 1, 2, 0, 1}, {BinaryFormat::C, "/p/KDM03.kdc", 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MeterHeader h;
    h.format = c.f;
    h.weighting = c.weighting;
    h.timeWeighting = c.time;
    h.rangeCode = c.rangeCode;
    h.overload = c.overload;
    h.minutes = 3;
    h.seconds = 7;
    h.intervalCode = 2; // 5 s: 37 samples
    h.teHours = 6;
    h.teMinutes = 30;
    h.exposure = 2.5e9f;
    h.calibration = 12.5f;
    // Format A takes small counts here, formats B and C linear values, so the same field needs
    // numbers of quite different size.
    h.peak = c.f == BinaryFormat::A ? 120 : 250000;
    h.maxValue = c.f == BinaryFormat::A ? 110 : 3e9f;
    h.minValue = c.f == BinaryFormat::A ? 15 : 2e4f;
    std::vector<MeterRecord> recs(37);
    for (size_t i = 0; i < recs.size(); ++i) {
      // The level swings between 35 and 85 dB, which gives neighbouring samples different values
      // and so exposes columns or rows that were mixed up.
      const double level = 60 + 25 * std::sin(double(i));
      // The factor 5 is the interval in seconds. Dividing by it gives back the level: for sample
      // 0, 5e6 / 5 = 1e6, or 60 dB before the offset.
      recs[i].exposure = float(5 * std::pow(10.0, level / 10));
      if (c.f == BinaryFormat::A) {
        // The remainder keeps the counts below 120, small enough for one byte. Sample 0 has level
        // 60, so the maximum is 120 % 120 = 0 and the minimum 60 % 40 = 20.
        recs[i].maxValue = float(int(level * 2) % 120);
        recs[i].minValue = float(int(level) % 40);
        recs[i].peak = uint32_t(int(level * 2 + 7) % 120);
      } else {
        recs[i].maxValue = float(std::pow(10.0, (level + 4) / 10));
        recs[i].minValue = float(std::pow(10.0, (level - 6) / 10));
        // Divided by 20 because the peak is converted with 20·log10. Every ninth peak is 0, so the
        // special value 0.001 also makes the trip through text rounded to a tenth.
        recs[i].peak = i % 9 == 0 ? 0 : uint32_t(std::pow(10.0, (level + 12) / 20));
      }
      recs[i].overload = uint8_t(i % 5 == 0);
    }
    recs[4].exposure = 0.005f; // guarded, and below zero: no value
    const BinaryParse p = Parse(MeterFile(h, recs), c.f, c.name);
    ASSERT_TRUE(p.summary);
    // The history must be there exactly when the path asks for one, or the comparison below would
    // silently skip it.
    ASSERT_EQ(bool(p.history), IsBinaryHistoryPath(c.name));
    ExpectSameAsWritten(p, c.name);
  }
}

TEST(BinaryRoundTrip, MutatedFilesStayReadable) {
  // Valid files with random header and record bytes changed: whatever the parser
  // accepts, the data file it gives must read back whole.
  QRandomGenerator rng(99);
  // 150 rounds per format with a fixed seed, so a failing round number can be reproduced.
  for (BinaryFormat f : {BinaryFormat::A, BinaryFormat::B, BinaryFormat::C}) {
    MeterHeader h;
    h.format = f;
    h.minutes = 1;
    const QByteArray base = MeterFile(h, Records(60));
    // Both names end in h, so the parser tries for a history in every round.
    const char *name = f == BinaryFormat::A ? "/m/MUT01.vlh" : "/m/MUT02.kdh";
    for (int round = 0; round < 150; ++round) {
      QByteArray bytes = base;
      const int changes = 1 + int(rng.bounded(12));
      // Three changes in four fall in the first 100 bytes, the fourth anywhere in the file.
      // Several may hit the same byte.
      for (int c = 0; c < changes; ++c) {
        // Mostly the header, where the fields are.
        const int at = rng.bounded(4) ? int(rng.bounded(100)) : int(rng.bounded(bytes.size()));
        bytes[at] = char(rng.bounded(256));
      }
      // Restores the identifying text, so that rounds for format C are spent on the other fields
      // and not on a file that no longer says KD-60.
      if (f == BinaryFormat::C)
        bytes.replace(0, 5, "KD-60");
      // About one file in five is also cut, to any length from 0 to one byte less than the whole.
      if (rng.bounded(5) == 0)
        bytes.truncate(int(rng.bounded(bytes.size())));
      const BinaryParse p = Parse(bytes, f, name);
      // A refusal is a valid outcome for a damaged file; the promise tested here concerns what is
      // accepted.
      if (!p.headerProblem.isEmpty() || !p.summary)
        continue;
      const QByteArray text = BinaryDataFileText(p);
      // A new state for each round, since all rounds of a format import under the same name.
      ScopedAppState state;
      const TextImportResult r = ImportTextData(text, name, QString());
      ASSERT_TRUE(r.ok);
      ASSERT_EQ(r.failure, ImportNoFailure)
          << "round " << round << ": " << r.reason.toStdString() << "\n"
          << text.left(400).toStdString();
      // Reading without an error is not enough: an item that was dropped quietly would show up in
      // these counts.
      ASSERT_EQ(r.historiesAdded, p.history ? 1 : 0);
      ASSERT_EQ(r.summariesAdded, 1);
    }
  }
}
