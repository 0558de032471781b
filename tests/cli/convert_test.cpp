/*
 * Checks the convert command, which turns a binary meter file into a text data file, and the
 * direct reading of such files by dump, readouts and stats. Inputs are built in memory with
 * MeterFile(), written to a temporary folder and handed to the tool as a child process. The
 * expected text comes from ParseBinaryMeterFile() and BinaryDataFileText() called in the test
 * itself, so tool and import code must agree byte for byte. Several tests compare the input with
 * its original bytes afterwards, since reading must not change it.
 */
#include "core/files/binimport.h"
#include "sim/binfixtures.h"
#include "support/hostiletarget.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using binfix::MeterFile;
using binfix::MeterHeader;
using binfix::MeterRecord;

namespace {

// Exit code -1 stands for a timeout, a failed start or a crash, apart from the tool's own 0, 1 and
// 2.
struct CliRun {
  int exitCode = -1;
  QByteArray out, err;
};

CliRun Cli(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral(VEL_CLI_PATH), args);
  CliRun r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// A file that cannot be opened reads as empty, so a comparison with non-empty text also proves
// that the file exists.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a format B file with 60 records per minute. The content depends on minutes alone, so a
// second call gives the same bytes to compare with. minutes has to fit into one byte.
QByteArray FormatB(int minutes) {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.minutes = uint8_t(minutes);
  h.exposure = 3e9f;
  h.peak = 100000;
  h.maxValue = 1e9f;
  h.minValue = 1e4f;
  std::vector<MeterRecord> recs(size_t(minutes) * 60);
  // The first field cycles through 1e6, 2e6, 3e6 and 4e6, so neighbouring records differ, and
  // record 3 alone has its last field set to 1.
  for (size_t i = 0; i < recs.size(); ++i)
    recs[i] = {float(1e6 * (1 + i % 4)), 1e7f, 1e5f, uint32_t(20000 + i), uint8_t(i == 3)};
  return MeterFile(h, recs);
}

// gtest builds a new fixture for each test, so every test starts with its own empty folder, which
// is removed afterwards.
struct CliConvert : ::testing::Test {
  QTemporaryDir dir;
  QString put(const QString &name, const QByteArray &bytes) {
    return binfix::WriteMeterFile(dir.path(), name, bytes);
  }
};

} // namespace

TEST_F(CliConvert, WritesWhatTheImportWrites) {
  const QByteArray bytes = FormatB(2);
  const QString meter = put("POM01.VLH", bytes);
  const QString data = dir.path() + "/out.txt";
  const CliRun r = Cli({"convert", meter, data});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(ReadAll(meter), bytes);
  const BinaryParse parse = ParseBinaryMeterFile(BinaryFormat::B, meter);
  EXPECT_EQ(ReadAll(data), BinaryDataFileText(parse));
  EXPECT_TRUE(ReadAll(data).startsWith("\"VEL-11\"\r\n"));

  // And the data file reads back through dump like any other.
  const CliRun d = Cli({"dump", "--no-columns", data});
  ASSERT_EQ(d.exitCode, 0) << d.err.toStdString();
  const QJsonObject doc = QJsonDocument::fromJson(d.out).object();
  ASSERT_EQ(doc["histories"].toArray().size(), 1);
  // Two minutes of 60 records come back as 120 samples, so none is lost on the way through the
  // text.
  EXPECT_EQ(doc["histories"].toArray()[0].toObject()["sampleCount"].toInt(), 120);
}

TEST_F(CliConvert, TotalsFileGivesTotalsOnlyDataFile) {
  MeterHeader h;
  h.exposure = 1e9f;
  // The header is given no number, yet the text starts with Nr:02: the number follows the digits
  // in the name, just as POM04 gives 4 in the dump test. Without records there is no history
  // before the totals.
  const QString meter = put("POM02.vlc", MeterFile(h, {}));
  const QString data = dir.path() + "/out.txt";
  ASSERT_EQ(Cli({"convert", meter, data}).exitCode, 0);
  EXPECT_TRUE(ReadAll(data).startsWith("-->Nr:02\r\n"));
}

TEST_F(CliConvert, Refusals) {
  // This one fails on its unknown format, while BAD01.vlc fails on a header with hour 30.
  const QString odd = put("ODD01.kdh", "KD-61 and more");
  MeterHeader bad;
  bad.hours = 30;
  const QString refused = put("BAD01.vlc", MeterFile(bad));
  const QString data = dir.path() + "/out.txt";

  CliRun r = Cli({"convert", odd, data});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("Niedopuszczalny binarny format pliku z danymi!"));
  r = Cli({"convert", refused, data});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("BAD01.vlc")) << r.err.toStdString();
  // Checked after both refusals: neither may leave an output file behind, not even an empty one.
  EXPECT_FALSE(QFile::exists(data));
  r = Cli({"convert", dir.path() + "/NONE.vlh", data});
  EXPECT_EQ(r.exitCode, 1);
  const QString meter = put("POM03.vlh", FormatB(1));
  // Input and output are the same file here. The tool has to refuse before it opens the output for
  // writing, or the measurement would be lost.
  r = Cli({"convert", meter, meter});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadAll(meter), FormatB(1));
  // The last checks concern the command line itself: a missing output name and an unknown option
  // give 2, not 1.
  EXPECT_EQ(Cli({"convert", meter}).exitCode, 2);
  EXPECT_EQ(Cli({"convert", "--bogus", meter, data}).exitCode, 2);
  EXPECT_EQ(Cli({"convert", "--help"}).exitCode, 0);
}

TEST_F(CliConvert, DumpReadsAMeterFileDirectly) {
  const QByteArray bytes = FormatB(2);
  const QString history = put("POM04.VLH", bytes);
  const QString totals = put("POM04.vlc", bytes);
  CliRun r = Cli({"dump", history});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(ReadAll(history), bytes);
  QJsonObject doc = QJsonDocument::fromJson(r.out).object();
  ASSERT_EQ(doc["histories"].toArray().size(), 1);
  const QJsonObject h = doc["histories"].toArray()[0].toObject();
  EXPECT_EQ(h["model"].toInt(), 2);
  EXPECT_EQ(h["sampleCount"].toInt(), 120);
  EXPECT_EQ(h["rangeHigh"].toDouble(), 140.4);
  EXPECT_EQ(h["columns"].toArray().size(), 6);
  const QJsonObject s = doc["summaries"].toArray()[0].toObject();
  EXPECT_EQ(s["number"].toInt(), 4);
  EXPECT_EQ(s["columnCount"].toInt(), 6);
  EXPECT_EQ(s["startTime"].toString(), "08:30:05");

  // The same bytes under a totals name give the summary alone.
  r = Cli({"dump", totals});
  ASSERT_EQ(r.exitCode, 0);
  doc = QJsonDocument::fromJson(r.out).object();
  EXPECT_EQ(doc["histories"].toArray().size(), 0);
  EXPECT_EQ(doc["summaries"].toArray().size(), 1);
  EXPECT_EQ(ReadAll(totals), bytes);
}

TEST_F(CliConvert, ReadoutsAndStatsOnAMeterFile) {
  const QByteArray bytes = FormatB(2);
  const QString history = put("POM05.vlh", bytes);
  // Samples 0 to 59 are the first of the two minutes. The test is about ranges working on a binary
  // file, so leq just has to be above 0.
  CliRun r = Cli({"readouts", history, "--first", "0", "--last", "59"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonObject ro = QJsonDocument::fromJson(r.out).object();
  EXPECT_GT(ro["leq"].toDouble(), 0);
  r = Cli({"stats", history, "--mode", "level"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(QJsonDocument::fromJson(r.out).object().contains("percent"));
  EXPECT_EQ(ReadAll(history), bytes);
}

// A header with month 14 makes the whole file an error, unlike a text import that stops midway,
// keeps what it read and exits with 0.
TEST_F(CliConvert, RefusedMeterFileIsAnError) {
  MeterHeader bad;
  bad.month = 14;
  const QString path = put("BAD02.vlh", MeterFile(bad));
  const CliRun r = Cli({"dump", path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.contains("BAD02.vlh"));
}

namespace {

// DATAFILE is the user's own path: a regular file or nothing is replaced, a link is followed,
// and a device, FIFO, directory, socket or read-only file is refused and left alone.
class CliConvertTarget : public ::testing::TestWithParam<hostile::Kind> {};

TEST_P(CliConvertTarget, ReplacesOnlyARegularFileAndFollowsTheUsersLink) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("dane");
  const QString outside = dir.filePath("outside");
  ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(outside));
  // The meter file lies outside the target folder, so whatever appears beside out.txt was left
  // there by the tool, such as a temporary file.
  const QString meter = binfix::WriteMeterFile(outside, "POM01.VLH", FormatB(2));
  const QString data = folder + "/out.txt";
  hostile::Target t(GetParam(), data, outside);
  std::string why;
  // A kind of target that cannot be created on this system is skipped with the reason, not counted
  // as a failure.
  if (!t.make(&why))
    GTEST_SKIP() << why;
  const CliRun r = Cli({"convert", meter, data});
  // A hang ends up here as -1. Opening a FIFO for writing, for instance, blocks while nobody reads
  // from it.
  ASSERT_NE(r.exitCode, -1) << "the tool did not end";
  // Whether the run should succeed depends on the kind of target, so the outcome and the text of a
  // good run are both passed on to be judged there.
  t.expectFollowingWriter(r.exitCode == 0,
                          BinaryDataFileText(ParseBinaryMeterFile(BinaryFormat::B, meter)));
  if (r.exitCode != 0)
    EXPECT_TRUE(r.err.contains("nie można zapisać pliku")) << r.err.toStdString();
  EXPECT_TRUE(hostile::Target::Others(folder, "out.txt").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CliConvertTarget, ::testing::ValuesIn(hostile::kBeforeTheRun),
                         [](const ::testing::TestParamInfo<hostile::Kind> &info) {
                           // gtest allows letters, digits and underscores in these suffixes and
                           // needs them to be unique, so Name() has to keep to that.
                           return std::string(hostile::Name(info.param));
                         });

} // namespace
