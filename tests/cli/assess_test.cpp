/*
 * Runs the command-line program's assess command as a separate process and checks its JSON, its
 * error text and its exit code. TotalsFile turns Day values into measurement text, the fixture
 * writes that into a temporary folder, and run parses the output of a call that must succeed.
 * Calls that must fail go straight to RunCli. Expected levels are either worked figures or
 * recomputed here from the same inputs.
 */
#include "support/testutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct CliRun {
  int code = -1;
  QByteArray out, err;
};

// Waits up to 30 seconds; QProcess buffers both channels meanwhile, so they can be read after the
// program ends.
CliRun RunCli(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral(VEL_CLI_PATH), args);
  p.waitForFinished(30000);
  return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// Only leq must be given: {88.1} is an A-weighted day with peak 120 and maximum 100.
struct Day {
  double leq;
  char weighting = 'A';
  double peak = 120;
  double max = 100;
};

// A data file of totals blocks, one measurement a day from 13 May 2024.
QByteArray TotalsFile(const std::vector<Day> &days, int firstNumber = 1) {
  QByteArray out;
  for (size_t i = 0; i < days.size(); ++i) {
    const Day &d = days[i];
    // Number and date advance together: firstNumber 3 starts at 24.05.15, so a second file can
    // continue a two-day one without sharing its days. Numbers above 19 would run past 31 May.
    const QList<QByteArray> lines = {
        QByteArray("-->Nr:") + QByteArray::number(firstNumber + int(i)).rightJustified(2, '0'),
        QByteArray("24.05.") + QByteArray::number(13 + int(i) + firstNumber - 1) +
            " 07:00 10-140dB A",
        "07h30m00s",
        "08h00m00s",
        "LCpk  " + QByteArray::number(d.peak, 'f', 6),
        QByteArray("L") + d.weighting + "eq  " + QByteArray::number(d.leq, 'f', 6),
        "LAFmx " + QByteArray::number(d.max, 'f', 6),
        "LAFmn 60.000000",
        "LAE   125.000000",
        "LEX,T " + QByteArray::number(d.leq, 'f', 6)};
    for (const QByteArray &l : lines)
      out += l + "\r\n";
  }
  return out;
}

class CliAssess : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString write(const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(testutil::writeFile(path, bytes));
    return path;
  }
  // For calls that must succeed with nothing on standard error. The checks do not stop the test:
  // unreadable output gives an empty object, whose missing keys then read as 0 or empty text.
  QJsonObject run(const QStringList &args) {
    const CliRun r = RunCli(QStringList{QStringLiteral("assess")} + args);
    EXPECT_EQ(r.code, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    EXPECT_TRUE(doc.isObject()) << r.out.constData();
    return doc.object();
  }
  QTemporaryDir dir;
};

const std::vector<Day> kExampleDays = {{88.1}, {86.1}, {89.7}, {86.5}, {91.1}, {86.7}};

} // namespace

TEST_F(CliAssess, WorkedJobExampleAtFullPrecision) {
  const QString file = write("example.txt", TotalsFile(kExampleDays));
  const QJsonObject o = run({"--strategy", "job", "--te", "07:30", file});
  EXPECT_EQ(o["strategy"].toString(), "job");
  EXPECT_EQ(o["instrument"].toString(), "dosimeter");
  EXPECT_EQ(o["n"].toInt(), 6);
  // Levels are averaged as energies: the mean of 10^(0.1 L) is about 6.98e8, which is 88.44 dB,
  // while the plain mean would be 88.03.
  EXPECT_NEAR(o["lpAeqTe"].toDouble(), 88.44, 0.005);
  // Te is reported in seconds: 7.5 h × 3600.
  EXPECT_EQ(o["te"].toDouble(), 27000);
  // Te is scaled to 8 hours: 88.44 + 10 lg(7.5 / 8) = 88.44 − 0.28.
  EXPECT_NEAR(o["lex8h"].toDouble(), 88.16, 0.005);
  // The standard deviation of the six levels with divisor N − 1: the squared deviations add up to
  // 20.05, and the root of 20.05 / 5 is 2.00.
  EXPECT_NEAR(o["u1"].toDouble(), 2.00, 0.005);
  EXPECT_NEAR(o["c1u1"].toDouble(), 1.40, 0.005);
  EXPECT_EQ(o["u2"].toDouble(), 1.5);
  EXPECT_EQ(o["u3"].toDouble(), 1.0);
  // The three parts add as squares: √(1.40² + 1.5² + 1.0²) = 2.28.
  EXPECT_NEAR(o["u"].toDouble(), 2.28, 0.005);
  // The expanded value is 1.65 times u, taken before rounding.
  EXPECT_NEAR(o["U"].toDouble(), 3.77, 0.005);
  EXPECT_DOUBLE_EQ(o["upper"].toDouble(), o["lex8h"].toDouble() + o["U"].toDouble());
  EXPECT_FALSE(o.contains("tasks"));
  // Full precision: more digits than any display shows.
  EXPECT_NE(o["lex8h"].toDouble(), std::round(o["lex8h"].toDouble() * 100) / 100);

  const QJsonArray verdicts = o["verdicts"].toArray();
  ASSERT_EQ(verdicts.size(), 6);
  // Verdicts are read by position, so their order is part of what this test fixes. 88.16 is over
  // 85 by itself, so adding U cannot change the outcome.
  const QJsonObject ndn = verdicts[0].toObject();
  EXPECT_EQ(ndn["name"].toString(), "NDN LEX,8h");
  EXPECT_EQ(ndn["threshold"].toDouble(), 85);
  EXPECT_EQ(ndn["value"].toDouble(), o["lex8h"].toDouble());
  EXPECT_TRUE(ndn["exceeded"].toBool());
  EXPECT_TRUE(ndn["exceededWithU"].toBool());
  const QJsonObject peak = verdicts[3].toObject();
  EXPECT_EQ(peak["name"].toString(), "NDN LCpeak");
  EXPECT_EQ(peak["value"].toDouble(), 120);
  EXPECT_FALSE(peak["exceeded"].toBool());
  // Null, not false: a peak gets no verdict with uncertainty.
  EXPECT_TRUE(peak["exceededWithU"].isNull());

  // The same file and Te again, so the changed u2 and thresholds can come only from the two added
  // options.
  const QJsonObject eu =
      run({"--strategy", "job", "--te", "07:30", "--limits", "eu", "--instrument", "class1", file});
  EXPECT_EQ(eu["limits"].toString(), "eu");
  EXPECT_EQ(eu["u2"].toDouble(), 0.7);
  EXPECT_EQ(eu["verdicts"].toArray()[4].toObject()["threshold"].toDouble(), 87);
}

TEST_F(CliAssess, FullDayLeavesOutOtherWeightings) {
  // The second day was measured C-weighted; the records come from the files as week
  // builds them, so the copy of the first file adds nothing.
  const QString a = write("a.txt", TotalsFile({{84}, {95, 'C'}}));
  const QString b = write("b.txt", TotalsFile({{86}, {85}}, 3));
  const QString copy = write("copy.txt", TotalsFile({{84}, {95, 'C'}}));
  // No strategy and no Te are given, so this also fixes the defaults: full-day and 8 hours.
  const QJsonObject o = run({a, b, copy});
  EXPECT_EQ(o["strategy"].toString(), "full-day");
  // Six blocks are read; the copy's two and the C-weighted one drop out, leaving 84, 86 and 85.
  EXPECT_EQ(o["n"].toInt(), 3);
  const double lp =
      10 * std::log10((std::pow(10, 8.4) + std::pow(10, 8.6) + std::pow(10, 8.5)) / 3);
  EXPECT_NEAR(o["lpAeqTe"].toDouble(), lp, 1e-9);
  // At 8 hours the correction 10 lg(8 / 8) is 0, so both levels agree.
  EXPECT_NEAR(o["lex8h"].toDouble(), lp, 1e-9) << "Te 8 h";
  EXPECT_NEAR(o["c1u1"].toDouble(), 1.6, 1e-9) << "N = 3, u1 = 1.0";
  const QJsonArray advisories = o["advisories"].toArray();
  ASSERT_FALSE(advisories.isEmpty());
  EXPECT_TRUE(advisories[0].toString().contains("ważony C"))
      << advisories[0].toString().toStdString();
}

TEST_F(CliAssess, TaskStrategyFromLevelsAndFiles) {
  const QString samples = write("data/cut.txt", TotalsFile({{90}, {91}, {92}}));
  const QString table = write("week.txt", TotalsFile({{85, 'A', 138}}, 10));
  // The task names its samples relative to the folder of tasks.json, not to the directory the
  // program runs in.
  const QString tasks = write("tasks.json", R"([
      {"name": "Cięcie", "hours": 6, "range": [5.5, 6.5], "files": ["data/cut.txt"]},
      {"name": "Przerwa", "hours": 1.5, "levels": [70]},
      {"name": "Sprzątanie", "hours": 0.5, "levels": [80, 86]}])");
  const QJsonObject o = run({"--strategy", "task", "--tasks", tasks, table});
  EXPECT_EQ(o["strategy"].toString(), "task");
  // 3 samples from the file, 1 and 2 from the levels; the table's own measurement is not counted.
  EXPECT_EQ(o["n"].toInt(), 6);
  for (const char *key : {"lpAeqTe", "te", "u1", "c1u1"})
    EXPECT_FALSE(o.contains(key)) << key;
  const QJsonArray t = o["tasks"].toArray();
  ASSERT_EQ(t.size(), 3);
  const double lp1 =
      10 * std::log10((std::pow(10, 9.0) + std::pow(10, 9.1) + std::pow(10, 9.2)) / 3);
  const QJsonObject cut = t[0].toObject();
  EXPECT_EQ(cut["name"].toString(), "Cięcie");
  EXPECT_NEAR(cut["lpAeqT"].toDouble(), lp1, 1e-9);
  EXPECT_EQ(cut["hours"].toDouble(), 6);
  // 6 hours out of 8 lower the task's level by 1.25 dB.
  EXPECT_NEAR(cut["lex8hContribution"].toDouble(), lp1 + 10 * std::log10(6.0 / 8), 1e-9);
  // The standard uncertainty of the mean: for 90, 91 and 92 it is √(2 / (3 × 2)) = 0.577.
  EXPECT_NEAR(cut["u1a"].toDouble(), 1 / std::sqrt(3.0), 1e-12);
  // Half the width of the range: (6.5 − 5.5) / 2.
  EXPECT_NEAR(cut["u1b"].toDouble(), 0.5, 1e-12);
  // 4.34 is 10 / ln 10 rounded, which turns a relative change of duration into decibels; 6 is the
  // task's hours.
  EXPECT_NEAR(cut["c1b"].toDouble(), 4.34 * cut["c1a"].toDouble() / 6, 1e-12);
  // A single sample has no spread, and N − 1 would be 0, so the result must be a plain 0.
  EXPECT_EQ(t[1].toObject()["u1a"].toDouble(), 0) << "one sample";
  EXPECT_EQ(t[2].toObject()["u1b"].toDouble(), 0) << "no range";
  double energy = 0;
  for (const QJsonValue &v : t)
    energy += std::pow(10, 0.1 * v.toObject()["lex8hContribution"].toDouble());
  // The day's level is the energy sum of the contributions, not their mean, as each is already
  // weighted by its hours.
  EXPECT_NEAR(o["lex8h"].toDouble(), 10 * std::log10(energy), 1e-9);
  // The table's peak decides LCpeak; its LEX,w is the one file's.
  const QJsonArray verdicts = o["verdicts"].toArray();
  // 138 comes from the table file; the sample file's days carry the default 120.
  EXPECT_EQ(verdicts[3].toObject()["value"].toDouble(), 138);
  EXPECT_TRUE(verdicts[3].toObject()["exceeded"].toBool());
  // One day of 85 spread over a five-day week: 85 − 6.99 = 78.01.
  EXPECT_NEAR(verdicts[1].toObject()["value"].toDouble(), 85 + 10 * std::log10(0.2), 1e-9);
}

TEST_F(CliAssess, BadInputIsOneLineAndItsExitCode) {
  const QString good = write("good.txt", TotalsFile(kExampleDays));
  const QString cOnly = write("c.txt", TotalsFile({{90, 'C'}, {91, 'C'}}));
  // Valid JSON with a task but no sample, unlike the next file, which is cut off in the middle.
  const QString empty = write("empty.json", "[{\"name\": \"A\", \"hours\": 2, \"levels\": []}]");
  const QString broken = write("broken.json", "[{\"name\": ");
  const QString noHours = write("nohours.json", "[{\"name\": \"A\", \"levels\": [85]}]");
  struct Case {
    QStringList args;
    int code;
    const char *says;
  };
  // A file that cannot be found gives code 1; wrong options or unusable content give 2. The
  // --tasks option and the task strategy need each other, so either one alone is refused.
  const std::vector<Case> cases = {
      {{"--bogus", good}, 2, "--bogus"},
      {{"-x", good}, 2, "nieznana opcja"},
      {{good, "--te"}, 2, "brak wartości po \"--te\""},
      {{"--strategy", "weekly", good}, 2, "--strategy"},
      {{"--instrument", "class3", good}, 2, "--instrument"},
      {{"--limits", "us", good}, 2, "--limits"},
      {{"--te", "25:00", good}, 2, "--te"},
      {{"--te", "07:30", "--te", "08:00", good}, 2, "więcej niż raz"},
      {{}, 2, "plik"},
      {{cOnly}, 2, "ważonych A"},
      {{"--strategy", "task", good}, 2, "--tasks"},
      {{"--tasks", empty, good}, 2, "--tasks"},
      {{"--strategy", "task", "--tasks", empty}, 2, "nie ma żadnej próbki"},
      {{"--strategy", "task", "--tasks", broken}, 2, "JSON"},
      {{"--strategy", "task", "--tasks", noHours}, 2, "hours"},
      {{"--strategy", "task", "--tasks", dir.filePath("missing.json")}, 1, "missing.json"},
      {{dir.filePath("missing.txt")}, 1, "missing.txt"},
  };
  for (const Case &c : cases) {
    const CliRun r = RunCli(QStringList{"assess"} + c.args);
    const QString what = c.args.join(' ');
    EXPECT_EQ(r.code, c.code) << what.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << what.toStdString();
    // One newline means one line of message, whatever the cause.
    EXPECT_EQ(r.err.count('\n'), 1) << what.toStdString() << ": " << r.err.constData();
    // Both sides are decoded as UTF-8, since the messages hold Polish letters.
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(QString::fromUtf8(c.says)))
        << what.toStdString() << ": " << r.err.constData();
  }
  // Help that was asked for is a success and goes to standard output.
  const CliRun help = RunCli({"assess", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.contains("--strategy full-day|job|task"));
}
