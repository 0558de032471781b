/*
 * Runs the command-line tool as a child process and checks what a caller sees: exit code, standard
 * output and standard error. A test passes arguments to cli() and gets a CliRun back; JSON results
 * are then read through json() and numbers(), while the CSV export is compared as text. Exit code
 * 0 means success, 1 a file that cannot be read or written, and 2 bad arguments; an import that
 * stops midway still ends with 0. The expected values rest on one fixture with two samples, so a
 * change to it changes results across the tests.
 */
#include "support/testutil.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

namespace {

// The defaults describe a run that did not finish, and cli() returns them untouched in that case.
// Exit code -1 cannot be mistaken for the 0, 1 or 2 expected below.
struct CliRun {
  int exitCode = -1;
  QByteArray out;
  QString err;
  // Text that is not valid JSON gives an empty object, where lookups read as 0, an empty string or
  // an empty array. Check the exit code before relying on values from here.
  QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// Blocks until the tool ends. The arguments go to QProcess as a list, so no shell splits or
// expands them and a path with spaces stays one argument.
CliRun cli(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral(VEL_CLI_PATH), args);
  CliRun r;
  // This is also false when the program could not be started, so a wrong VEL_CLI_PATH shows up as
  // exit code -1 too.
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  // exitCode() means nothing after a crash, so a crash becomes -2, apart from -1 for a timeout or
  // a failed start.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  r.out = p.readAllStandardOutput();
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

QString example() {
  return testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt"));
}

// A value that is not an array gives an empty vector, and an element that is not a number becomes
// 0. Callers compare whole vectors or assert the size before indexing, so a missing key fails
// there.
std::vector<double> numbers(const QJsonValue &v) {
  std::vector<double> out;
  for (const QJsonValue &x : v.toArray())
    out.push_back(x.toDouble());
  return out;
}

// Levels in dB are averaged as energy: a level L becomes 10^(L/10), the mean is taken and turned
// back into dB. For 78.4 and 80.1 that is 6.918e7 and 1.0233e8, mean 8.576e7, so about 79.3327;
// the arithmetic mean would be 79.25.
const double kLeq = 10 * std::log10((std::pow(10.0, 7.84) + std::pow(10.0, 8.01)) / 2);

TEST(Cli, DumpPrintsTheExampleInTreeOrder) {
  const CliRun r = cli({QStringLiteral("dump"), example()});
  ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
  EXPECT_TRUE(r.err.isEmpty());
  const QJsonObject doc = r.json();
  const QJsonArray hs = doc.value(QStringLiteral("histories")).toArray();
  ASSERT_EQ(hs.size(), 1);
  const QJsonObject h = hs[0].toObject();
  EXPECT_EQ(h[QStringLiteral("title")].toString(), QStringLiteral("2024-05-17 08:30:05"));
  EXPECT_EQ(h[QStringLiteral("model")].toInt(), 1);
  EXPECT_EQ(h[QStringLiteral("date")].toString(), QStringLiteral("2024-05-17"));
  EXPECT_EQ(h[QStringLiteral("startTime")].toString(), QStringLiteral("08:30:05"));
  EXPECT_EQ(h[QStringLiteral("rangeLow")].toDouble(), 10);
  EXPECT_EQ(h[QStringLiteral("rangeHigh")].toDouble(), 140);
  EXPECT_EQ(h[QStringLiteral("scaleLow")].toDouble(), 10);
  EXPECT_EQ(h[QStringLiteral("scaleHigh")].toDouble(), 150);
  EXPECT_EQ(h[QStringLiteral("levelStep")].toDouble(), 10);
  EXPECT_EQ(h[QStringLiteral("timeGridLines")].toDouble(), 2);
  EXPECT_EQ(h[QStringLiteral("intervalSeconds")].toInt(), 60);
  EXPECT_EQ(h[QStringLiteral("rmsFilter")].toString(), QStringLiteral("A"));
  EXPECT_EQ(h[QStringLiteral("peakFilter")].toString(), QStringLiteral("C"));
  EXPECT_EQ(h[QStringLiteral("timeWeighting")].toString(), QStringLiteral("F"));
  // The names give the order of the columns, so columns[0] below is LCpk, columns[3] is LAFmn and
  // columns[5] is OAVR.
  EXPECT_EQ(h[QStringLiteral("names")].toArray().toVariantList(),
            QVariantList({"LCpk", "LAeq", "LAFmx", "LAFmn", "LAeqt", "OAVR"}));
  EXPECT_EQ(h[QStringLiteral("sampleCount")].toInt(), 2);
  const QJsonArray columns = h[QStringLiteral("columns")].toArray();
  ASSERT_EQ(columns.size(), 6);
  EXPECT_EQ(numbers(columns[0]), (std::vector<double>{101.2, 99.8}));
  EXPECT_EQ(numbers(columns[3]), (std::vector<double>{71.3, 72.0}));
  EXPECT_EQ(numbers(columns[5]), (std::vector<double>{0, 0}));
  EXPECT_TRUE(h[QStringLiteral("notes")].toArray().isEmpty());

  const QJsonArray ss = doc.value(QStringLiteral("summaries")).toArray();
  ASSERT_EQ(ss.size(), 1);
  const QJsonObject s = ss[0].toObject();
  EXPECT_EQ(s[QStringLiteral("title")].toString(), QStringLiteral("2024-05-17 Numer pomiaru: 7"));
  EXPECT_EQ(s[QStringLiteral("model")].toInt(), 1);
  EXPECT_EQ(s[QStringLiteral("number")].toInt(), 7);
  EXPECT_EQ(s[QStringLiteral("date")].toString(), QStringLiteral("2024-05-17"));
  EXPECT_EQ(s[QStringLiteral("startTime")].toString(), QStringLiteral("08:30:00"));
  EXPECT_EQ(s[QStringLiteral("scaleLow")].toDouble(), 10);
  EXPECT_EQ(s[QStringLiteral("scaleHigh")].toDouble(), 140);
  EXPECT_EQ(s[QStringLiteral("rmsWeighting")].toString(), QStringLiteral("A"));
  EXPECT_EQ(s[QStringLiteral("duration")].toString(), QStringLiteral("00:02:00"));
  EXPECT_EQ(s[QStringLiteral("overload")].toInt(), 0);
  EXPECT_EQ(numbers(s[QStringLiteral("te")]), (std::vector<double>{8, 0, 0}));
  EXPECT_EQ(s[QStringLiteral("columnCount")].toInt(), 6);
  EXPECT_EQ(s[QStringLiteral("names")].toArray().toVariantList(),
            QVariantList({"LCpk", "LAeq", "LAFmx", "LAFmn", "LAE", "LEX,T", "Te"}));
  // The values pair up with the seven names above. They agree with the history: 101.2 and 88.2 are
  // the highest LCpk and LAFmx, 71.3 is the lowest LAFmn, and 79.332655 is the energy mean of the
  // two LAeq samples.
  EXPECT_EQ(numbers(s[QStringLiteral("values")]),
            (std::vector<double>{101.2, 79.332655, 88.2, 71.3, 100.124468, 79.332655, 0}));
  // Full precision, and the special values stay whole numbers.
  EXPECT_TRUE(r.out.contains("79.332655,88.2,71.3,100.124468,79.332655,0]"));
}

TEST(Cli, DumpWithoutColumns) {
  const CliRun r = cli({QStringLiteral("dump"), QStringLiteral("--no-columns"), example()});
  ASSERT_EQ(r.exitCode, 0);
  const QJsonObject h = r.json()[QStringLiteral("histories")].toArray()[0].toObject();
  // The option drops the key itself, not just its contents, while sampleCount still tells the
  // length.
  EXPECT_FALSE(h.contains(QStringLiteral("columns")));
  EXPECT_EQ(h[QStringLiteral("sampleCount")].toInt(), 2);
}

TEST(Cli, ReadoutsOfTheExample) {
  // Expected readouts for one set of extra arguments. The cut areas are held as compact JSON, so
  // one string checks both their order and their merging.
  struct Case {
    QStringList args;
    double peakMax, maxMax, leq, lexT, minMin;
    QString cuts;
  };
  // Without --te, lexT equals leq. With --te 14400 the correction is 10*log10(14400 * 3.4722e-05)
  // = 10*log10(0.5), about -3.01 dB, so lexT drops to about 76.32 while leq stays.
  const double both = kLeq;
  // Cutting 0:0 leaves sample 1, and --first 0 --last 0 leaves sample 0 without creating a cut.
  // When both samples are cut, the maxima and levels are 0 and minMin is 1000. The neighbouring
  // cuts 1:1 and 0:0 are sorted but kept apart, while 0:1 absorbs the overlapping 1:1.
  const Case cases[] = {
      {{}, 101.2, 88.2, both, both, 71.3, QStringLiteral("[]")},
      {{"--te", "14400"},
       101.2,
       88.2,
       both,
       both + 10 * std::log10(14400 * 3.4722222222222222e-05),
       71.3,
       QStringLiteral("[]")},
      {{"--cut", "0:0"}, 99.8, 88.2, 80.1, 80.1, 72.0, QStringLiteral("[[0,0]]")},
      {{"--first", "0", "--last", "0"}, 101.2, 85.0, 78.4, 78.4, 71.3, QStringLiteral("[]")},
      {{"--cut=1:1", "--cut", "0:0"}, 0, 0, 0, 0, 1000, QStringLiteral("[[0,0],[1,1]]")},
      {{"--cut", "0:1", "--cut", "1:1", "--history", "0"},
       0,
       0,
       0,
       0,
       1000,
       QStringLiteral("[[0,1]]")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun r = cli(QStringList{QStringLiteral("readouts"), example()} + c.args);
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    const QJsonObject o = r.json();
    EXPECT_DOUBLE_EQ(o[QStringLiteral("peakMax")].toDouble(), c.peakMax);
    EXPECT_DOUBLE_EQ(o[QStringLiteral("maxMax")].toDouble(), c.maxMax);
    // leq and lexT come out of powers and logarithms, so they get a tolerance; the maxima and the
    // minimum are picked straight from the samples.
    EXPECT_NEAR(o[QStringLiteral("leq")].toDouble(), c.leq, 1e-9);
    EXPECT_NEAR(o[QStringLiteral("lexT")].toDouble(), c.lexT, 1e-9);
    EXPECT_DOUBLE_EQ(o[QStringLiteral("minMin")].toDouble(), c.minMin);
    EXPECT_EQ(QJsonDocument(o[QStringLiteral("cutAreas")].toArray()).toJson(QJsonDocument::Compact),
              c.cuts.toUtf8());
    // A leq of 0 marks the cases with no samples left, where lae has no duration to add and is 0
    // as well.
    if (c.leq != 0) {
      // Works out the number of samples left from the arguments alone. This holds because in the
      // cases with a non-zero leq, --cut or --last removes exactly one of the two samples; a new
      // case that breaks this needs another rule.
      const int kept =
          c.args.contains(QStringLiteral("--cut")) || c.args.contains(QStringLiteral("--last")) ? 1
                                                                                                : 2;
      // lae is leq plus ten times the logarithm of the measured seconds. For the whole history
      // that is 79.333 + 3.010 (two samples) + 17.782 (60 s each) = 100.124, the LAE of the
      // summary.
      EXPECT_NEAR(o[QStringLiteral("lae")].toDouble(),
                  c.leq + 10 * std::log10(double(kept)) + 10 * std::log10(60.0), 1e-9);
    } else {
      EXPECT_EQ(o[QStringLiteral("lae")].toDouble(), 0);
    }
  }
}

TEST(Cli, StatsOfTheExampleInBothModes) {
  // In cumulative mode percent[k] is the share of samples in class k or above. Classes are 1 dB
  // wide and start at 10 dB, so 130 of them reach 140, and a level L lands in class floor(L - 10).
  const CliRun c = cli(
      {QStringLiteral("stats"), example(), QStringLiteral("--mode"), QStringLiteral("cumulative")});
  ASSERT_EQ(c.exitCode, 0) << qPrintable(c.err);
  const QJsonObject o = c.json();
  EXPECT_EQ(o[QStringLiteral("classLow")].toDouble(), 10);
  EXPECT_EQ(o[QStringLiteral("classHigh")].toDouble(), 140);
  EXPECT_EQ(o[QStringLiteral("classCount")].toInt(), 130);
  const std::vector<double> percent = numbers(o[QStringLiteral("percent")]);
  ASSERT_EQ(percent.size(), 130u);
  EXPECT_EQ(percent[0], 100);
  EXPECT_EQ(percent[68], 100); // 78.4 dB lies in class 68
  EXPECT_EQ(percent[69], 50);
  EXPECT_EQ(percent[70], 50); // 80.1 dB in class 70
  EXPECT_EQ(percent[71], 0);
  EXPECT_EQ(o[QStringLiteral("percentMax")].toDouble(), 100);
  EXPECT_EQ(o[QStringLiteral("percentStep")].toDouble(), 10);
  // Entry n is the level reached or exceeded by n percent of the samples. One of the two samples
  // is at 80.1, which covers n up to 50; from 51 on the lower 78.4 is needed.
  const std::vector<double> levels = numbers(o[QStringLiteral("statLevels")]);
  ASSERT_EQ(levels.size(), 101u);
  EXPECT_EQ(levels[1], 80.1);
  EXPECT_EQ(levels[50], 80.1);
  EXPECT_EQ(levels[51], 78.4);
  EXPECT_EQ(levels[99], 78.4);

  // --first 1 leaves just the 80.1 dB sample, so class 70 holds 100 percent and class 68, where
  // sample 0 would fall, holds none.
  const CliRun l = cli({QStringLiteral("stats"), example(), QStringLiteral("--mode=level"),
                        QStringLiteral("--first"), QStringLiteral("1")});
  ASSERT_EQ(l.exitCode, 0) << qPrintable(l.err);
  const QJsonObject lo = l.json();
  const std::vector<double> lp = numbers(lo[QStringLiteral("percent")]);
  ASSERT_EQ(lp.size(), 130u);
  EXPECT_EQ(lp[70], 100);
  EXPECT_EQ(lp[68], 0);
  EXPECT_EQ(lo[QStringLiteral("percentMax")].toDouble(), 100);
  EXPECT_EQ(lo[QStringLiteral("percentStep")].toDouble(), 10);
  EXPECT_FALSE(lo.contains(QStringLiteral("statLevels")));
}

// Some cases are well formed and fail on the content of the file: it has one history with two
// samples, both numbered from 0, so --history 1 and --last 2 are out of range. They still count as
// bad usage.
TEST(Cli, BadUsageExitsWithTwo) {
  const QString f = example();
  // Among the cuts, 1:0 runs backwards, 0:5 ends past the last sample and 3 has no colon.
  const QStringList cases[] = {
      {},
      {QStringLiteral("nonsense")},
      {QStringLiteral("dump")},
      {QStringLiteral("dump"), f, f},
      {QStringLiteral("dump"), QStringLiteral("--columns"), f},
      {QStringLiteral("stats"), f},
      {QStringLiteral("stats"), f, QStringLiteral("--mode"), QStringLiteral("median")},
      {QStringLiteral("stats"), f, QStringLiteral("--mode")},
      {QStringLiteral("readouts"), f, QStringLiteral("--first"), QStringLiteral("x")},
      {QStringLiteral("readouts"), f, QStringLiteral("--history"), QStringLiteral("1")},
      {QStringLiteral("readouts"), f, QStringLiteral("--first"), QStringLiteral("1"),
       QStringLiteral("--last"), QStringLiteral("0")},
      {QStringLiteral("readouts"), f, QStringLiteral("--last"), QStringLiteral("2")},
      {QStringLiteral("readouts"), f, QStringLiteral("--cut"), QStringLiteral("1:0")},
      {QStringLiteral("readouts"), f, QStringLiteral("--cut"), QStringLiteral("0:5")},
      {QStringLiteral("readouts"), f, QStringLiteral("--cut"), QStringLiteral("3")},
      {QStringLiteral("readouts"), f, QStringLiteral("--te"), QStringLiteral("0")},
      {QStringLiteral("readouts"), f, QStringLiteral("--te")},
      {QStringLiteral("dump"), QStringLiteral("--no-columns=yes"), f},
      {QStringLiteral("dump"), QStringLiteral("-x"), f},
      {QStringLiteral("--frobnicate")},
      {QStringLiteral("--version"), QStringLiteral("dump")},
      {QStringLiteral("help"), QStringLiteral("nonsense")},
      {QStringLiteral("week"), QStringLiteral("--encoding"), QStringLiteral("latin2"), f},
  };
  for (const QStringList &args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    const CliRun r = cli(args);
    EXPECT_EQ(r.exitCode, 2);
    // One line that names the trouble and where the help is.
    EXPECT_EQ(r.err.count(u'\n'), 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("vel10mon-cli"))) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QStringLiteral("--help)"))) << qPrintable(r.err);
    // Standard output stays empty, so a program reading it does not take an error text for a
    // result.
    EXPECT_TRUE(r.out.isEmpty());
  }
}

// The expected texts are UTF-8 bytes and are decoded like standard error in cli(), so the Polish
// letters compare correctly. They are searched for inside the line because the tool's name comes
// first.
TEST(Cli, ParserMessagesArePolish) {
  const QString f = example();
  const struct {
    QStringList args;
    const char *message;
  } cases[] = {
      {{QStringLiteral("dump"), QStringLiteral("--colums"), f}, "nieznana opcja \"--colums\""},
      {{QStringLiteral("readouts"), f, QStringLiteral("--te")}, "brak wartości po \"--te\""},
      {{QStringLiteral("dump"), QStringLiteral("--no-columns=1"), f},
       "opcja \"--no-columns\" nie przyjmuje wartości"},
      {{QStringLiteral("dump"), QStringLiteral("-q"), f}, "nieznana opcja \"-q\""},
      {{QStringLiteral("--frob")}, "nieznana opcja \"--frob\""},
      {{QStringLiteral("dump"), f, f}, "podaj dokładnie jeden plik"},
  };
  for (const auto &c : cases) {
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << qPrintable(r.err);
  }
}

TEST(Cli, OptionsTakeBothFormsAndStandAnywhere) {
  const QString f = example();
  const CliRun split =
      cli({QStringLiteral("readouts"), QStringLiteral("--te"), QStringLiteral("3600"), f,
           QStringLiteral("--cut"), QStringLiteral("0:0")});
  const CliRun joined = cli(
      {QStringLiteral("readouts"), f, QStringLiteral("--cut=0:0"), QStringLiteral("--te=3600")});
  ASSERT_EQ(split.exitCode, 0) << qPrintable(split.err);
  // Comparing the raw output covers the complete result. The size check after it makes sure that
  // the cut took effect and was not ignored by both runs alike.
  EXPECT_EQ(split.out, joined.out);
  EXPECT_EQ(split.json()[QStringLiteral("cutAreas")].toArray().size(), 1);
  // After "--" everything is a file name, even one that looks like an option.
  const CliRun dashed = cli({QStringLiteral("dump"), QStringLiteral("--"), QStringLiteral("--te")});
  // Exit code 1 and not 2 shows that --te got past the option parser and failed as a missing file.
  // The working directory must hold no file of that name.
  EXPECT_EQ(dashed.exitCode, 1);
  EXPECT_TRUE(dashed.err.contains(QStringLiteral("--te: plik nie istnieje")))
      << qPrintable(dashed.err);
}

TEST(Cli, VersionIsTheProjectVersion) {
  const CliRun r = cli({QStringLiteral("--version")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, QByteArray("vel10mon-cli " VEL_VERSION "\n"));
  EXPECT_TRUE(r.err.isEmpty());
}

// Covers a file that exists but may not be read. It works on a copy in a temporary folder, so the
// shared fixture keeps its permissions.
TEST(Cli, UnreadableFileIsToldInPolish) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("locked.txt"));
  ASSERT_TRUE(testutil::writeFile(path, testutil::readFile(example())));
  ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
  CliRun r;
  if (geteuid() == 0) {
    // Permissions do not bind root: the tool runs as an unprivileged user, who must be able
    // to pass through the folder.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ExeOther));
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // Runs in the child between fork and exec. The group is changed first, since after setuid()
    // the process no longer has the right to do so. A failure ends with 99, which the check for
    // exit code 1 catches, and _exit() skips the exit handlers copied from the parent.
    p.setChildProcessModifier([] {
      if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(99);
    });
    p.start(QStringLiteral(VEL_CLI_PATH), {QStringLiteral("dump"), path});
    ASSERT_TRUE(p.waitForFinished(30000));
    r.exitCode = p.exitCode();
    r.err = QString::fromUtf8(p.readAllStandardError());
  } else {
    r = cli({QStringLiteral("dump"), path});
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.err.endsWith(QStringLiteral("nie można otworzyć pliku: brak uprawnień\n")))
      << qPrintable(r.err);
}

TEST(Cli, UnreadableFileExitsWithOne) {
  QTemporaryDir dir;
  // A folder given in place of a file has to fail in the same way as a missing file.
  for (const QString &path : {dir.filePath(QStringLiteral("missing.txt")), dir.path()}) {
    for (const char *command : {"dump", "readouts", "stats"}) {
      QStringList args{QString::fromLatin1(command), path};
      // stats requires --mode; without it the run could end with 2 for bad usage instead of 1 for
      // the file.
      if (QByteArray(command) == "stats")
        args << QStringLiteral("--mode") << QStringLiteral("level");
      const CliRun r = cli(args);
      EXPECT_EQ(r.exitCode, 1) << command << " " << qPrintable(path);
      EXPECT_EQ(r.err.count(u'\n'), 1) << qPrintable(r.err);
      EXPECT_TRUE(r.err.contains(path));
      EXPECT_TRUE(r.out.isEmpty());
    }
  }
}

// The import stops at the line it cannot read and keeps what came before: the history is printed,
// the summary whose heading is damaged is not, and standard error gives the line and an error
// number.
TEST(Cli, StoppedImportPrintsWhatWasReadAndExitsWithZero) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("broken_totals.txt"));
  QByteArray text = testutil::readFile(example());
  // Cuts the totals heading short. replace() does nothing when the text is absent, so the fixture
  // must contain exactly these characters for the damage to happen.
  text.replace("24.05.17 08:30 10-140dB A", "24.05");
  ASSERT_TRUE(testutil::writeFile(path, text));
  const CliRun r = cli({QStringLiteral("dump"), QStringLiteral("--no-columns"), path});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.json()[QStringLiteral("histories")].toArray().size(), 1);
  EXPECT_EQ(r.json()[QStringLiteral("summaries")].toArray().size(), 0);
  EXPECT_TRUE(r.err.contains(QStringLiteral("wierszu 10"))) << qPrintable(r.err);
  EXPECT_TRUE(r.err.contains(QStringLiteral("błąd 3"))) << qPrintable(r.err);

  const QString empty = dir.filePath(QStringLiteral("empty.txt"));
  ASSERT_TRUE(testutil::writeFile(empty, QByteArray()));
  const CliRun e = cli({QStringLiteral("dump"), empty});
  EXPECT_EQ(e.exitCode, 0);
  // Both keys are present even when nothing was read, so a reader can loop over them without a
  // check.
  EXPECT_EQ(e.out.trimmed(), QByteArray("{\"histories\":[],\"summaries\":[]}"));
  EXPECT_TRUE(e.err.contains(QStringLiteral("błąd 1")));

  // Readouts on the history that was read before the stop still work.
  const CliRun ro = cli({QStringLiteral("readouts"), path});
  EXPECT_EQ(ro.exitCode, 0);
  EXPECT_NEAR(ro.json()[QStringLiteral("leq")].toDouble(), kLeq, 1e-9);
}

// Looks for words and not for the full text, so the help can be reworded as long as these commands
// and options stay in it.
TEST(Cli, HelpDocumentsEveryCommand) {
  const CliRun r = cli({QStringLiteral("--help")});
  EXPECT_EQ(r.exitCode, 0);
  const QString text = QString::fromUtf8(r.out);
  for (const char *word : {"dump", "--no-columns", "readouts", "--history", "--first", "--last",
                           "--cut", "--te", "stats", "--mode", "cumulative", "level"})
    EXPECT_TRUE(text.contains(QString::fromLatin1(word))) << word;
  for (const char *command : {"dump", "readouts", "stats"}) {
    // dump without a file is bad usage, so --help has to take effect before the number of files is
    // checked.
    const CliRun one = cli({QString::fromLatin1(command), QStringLiteral("--help")});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(one.out).contains(QString::fromLatin1(command)));
  }
}

} // namespace

namespace {

TEST(CliExportHistoryTest, WritesTheRangeWithCutsToStdoutOrAFile) {
  // --first 1 drops sample 0 and --cut 1:1 covers the one that remains, yet its row is still
  // written: a cut does not remove rows from the export.
  const CliRun r = cli({"export-history", example(), "--first", "1", "--cut", "1:1"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QList<QByteArray> lines = r.out.split('\n');
  // Two lines that end in LF split into three pieces, the last one empty. The CR before the LF
  // stays at the end of the row.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("Próbka,Czas,LCpk,LAeq,LAFmx,"));
  // The time is the start 08:30:05 plus one interval of 60 seconds. The levels follow in the order
  // of the history's names, and a whole number is written short, 72 and not 72.0.
  EXPECT_EQ(lines[1], "1,2024-05-17T08:31:05,99.8,80.1,88.2,72,79.3,0,1,,,,,\r");

  QTemporaryDir dir;
  const QString out = dir.filePath("h.csv");
  const CliRun toFile = cli({"export-history", example(), "--output", out});
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
  EXPECT_TRUE(toFile.out.isEmpty());
  // The header and two samples make three line ends.
  EXPECT_EQ(testutil::readFile(out).count('\n'), 3);
}

TEST(CliExportHistoryTest, BadUsageAndFiles) {
  struct Case {
    QStringList args;
    int exit;
    const char *message;
  };
  // A range that does not fit the history exits with 2 although the file was read, while an input
  // that cannot be opened or an output folder that does not exist exits with 1.
  const std::vector<Case> cases = {
      {{"export-history"}, 2, "podaj dokładnie jeden plik"},
      {{"export-history", example(), "--bogus"}, 2, "nieznana opcja \"--bogus\""},
      {{"export-history", example(), "--history"}, 2, "brak wartości po \"--history\""},
      {{"export-history", example(), "--history", "3"}, 2, "nie ma historii 3"},
      {{"export-history", example(), "--first", "1", "--last", "0"}, 2, "zakres próbek"},
      {{"export-history", example(), "--cut", "0:5"}, 2, "wychodzi poza historię"},
      {{"export-history", example(), "--cut", "2:1"}, 2, "--cut wymaga zakresu"},
      {{"export-history", "/nonexistent/file.txt"}, 1, ""},
      {{"export-history", example(), "--output", "/nonexistent/dir/h.csv"},
       1,
       "nie można zapisać pliku"},
  };
  for (const Case &c : cases) {
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message)))
        << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    // The export prints its table here by default, so a failed run must print nothing, or a
    // redirected file would hold part of a table.
    EXPECT_TRUE(r.out.isEmpty());
  }
  const CliRun help = cli({"export-history", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains("export-history FILE"));
}

} // namespace
