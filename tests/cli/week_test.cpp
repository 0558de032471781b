#include "support/testutil.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CliRun {
  int code = -1;
  QByteArray out, err;
};

CliRun RunCli(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral(VEL_CLI_PATH), args);
  p.waitForFinished(30000);
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

} // namespace

TEST(CliWeek, PrintsTheExportOfTheTable) {
  // Two data files holding the same measurement, as after two downloads of one meter.
  QTemporaryDir dir;
  const QByteArray bytes =
      testutil::readFile(testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt")));
  const QString file = dir.filePath(QStringLiteral("a.txt"));
  const QString copy = dir.filePath(QStringLiteral("b.txt"));
  ASSERT_TRUE(testutil::writeFile(file, bytes) && testutil::writeFile(copy, bytes));
  const CliRun r = RunCli({QStringLiteral("week"), file, copy});
  ASSERT_EQ(r.code, 0) << r.err.constData();
  const QList<QByteArray> lines = r.out.split('\n');
  ASSERT_GE(lines.size(), 6);
  EXPECT_EQ(lines[0], "Nazwa\tData/Czas\tCzas pomiaru\tLpk\tLeq\tLmx\tLmn\tLAE\tTe\tLEX,T\t");
  EXPECT_TRUE(
      lines[1].startsWith("2024-05-17 Numer pomiaru: 7\t2024-05-17 08:30:00\t00:02:00\t"
                          "101.2 (C)\t79.3 (A)\t88.2 (AF)\t71.3 (AF)\t100.1 (A)\t08:00\t79.3\t"))
      << lines[1].constData();
  EXPECT_EQ(lines[2], "") << "the same summary twice is one record";
  EXPECT_EQ(lines[3], "Max. Lpk: 101.2 (C)   2024-05-17 Numer pomiaru: 7");
  EXPECT_EQ(lines[5], "LEw,x = 72.3 dB   Tygodniowe nara\xBF"
                      "enie na ha\xB3"
                      "as");

  const CliRun four =
      RunCli({QStringLiteral("week"), QStringLiteral("--te"), QStringLiteral("04:00"), file});
  EXPECT_TRUE(four.out.contains("\t04:00\t76.3\t\n"));
}

TEST(CliWeek, BadUsage) {
  EXPECT_EQ(RunCli({QStringLiteral("week")}).code, 2);
  const QString file = testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt"));
  EXPECT_EQ(
      RunCli({QStringLiteral("week"), QStringLiteral("--te"), QStringLiteral("0:00"), file}).code,
      2);
  EXPECT_EQ(RunCli({QStringLiteral("week"), QStringLiteral("/nonexistent/file.txt")}).code, 1);
}

TEST(CliWeek, AFileGivenTwiceIsDroppedTwiceAndTheDuplicateRuleSkipsIt) {
  QTemporaryDir dir;
  const QByteArray bytes =
      testutil::readFile(testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt")));
  const QString file = dir.filePath(QStringLiteral("a.txt"));
  ASSERT_TRUE(testutil::writeFile(file, bytes));
  const CliRun once = RunCli({QStringLiteral("week"), file});
  ASSERT_EQ(once.code, 0) << once.err.constData();
  // The same file by the same name, by another spelling, and through a link.
  ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("link.txt"))));
  for (const QString &again :
       {file, dir.path() + QStringLiteral("/./a.txt"), dir.filePath(QStringLiteral("link.txt"))}) {
    const CliRun twice = RunCli({QStringLiteral("week"), file, again});
    EXPECT_EQ(twice.code, 0) << twice.err.constData();
    EXPECT_EQ(twice.out, once.out) << again.toStdString();
    EXPECT_TRUE(twice.err.isEmpty()) << twice.err.constData();
  }
}
