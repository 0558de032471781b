/*
 * Runs the week command of vel10mon-cli as a child process and checks the text, the encoding and
 * the exit code it gives. RunCli reads the output through pipes, while RunCliOnTerminal gives the
 * tool a pseudo-terminal, because the default encoding depends on which of the two it finds. The
 * expected figures belong to one measurement in a shared fixture file, which the tests pass
 * directly or copy into a temporary folder. The output is kept as raw bytes, since converting it
 * early would hide the encoding under test.
 */
#include "support/testutil.h"

#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct CliRun {
  int code = -1;
  QByteArray out, err;
};

// The braces fill CliRun in the order of its members: code, out, err.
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
  // The expected row below follows from this: with Te at the full 08:00, LEX,T equals Leq, 79.3.
  EXPECT_EQ(lines[0], "Nazwa\tData/Czas\tCzas pomiaru\tLpk\tLeq\tLmx\tLmn\tLAE\tTe\tLEX,T\t");
  EXPECT_TRUE(
      lines[1].startsWith("2024-05-17 Numer pomiaru: 7\t2024-05-17 08:30:00\t00:02:00\t"
                          "101.2 (C)\t79.3 (A)\t88.2 (AF)\t71.3 (AF)\t100.1 (A)\t08:00\t79.3\t"))
      << lines[1].constData();
  EXPECT_EQ(lines[2], "") << "the same summary twice is one record";
  EXPECT_EQ(lines[3], "Max. Lpk: 101.2 (C)   2024-05-17 Numer pomiaru: 7");
  // In windows-1250 BF is ż and B3 is ł. The literal is split after each escape because the next
  // letters, e and a, are hex digits and would be read as part of it. The figure is one day of
  // 79.3 spread over a five-day week: 79.3 + 10 log10(1/5) = 72.3.
  EXPECT_EQ(lines[5], "LEw,x = 72.3 dB   Tygodniowe nara\xBF"
                      "enie na ha\xB3"
                      "as");

  // Half the exposure time lowers the level by 10 log10(2), about 3.0 dB, so 79.3 becomes 76.3.
  const CliRun four =
      RunCli({QStringLiteral("week"), QStringLiteral("--te"), QStringLiteral("04:00"), file});
  EXPECT_TRUE(four.out.contains("\t04:00\t76.3\t\n"));
}

// A missing file list or a zero Te is a usage error and gives 2; a well-formed call whose file
// does not exist gives 1.
TEST(CliWeek, BadUsage) {
  EXPECT_EQ(RunCli({QStringLiteral("week")}).code, 2);
  const QString file = testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt"));
  EXPECT_EQ(
      RunCli({QStringLiteral("week"), QStringLiteral("--te"), QStringLiteral("0:00"), file}).code,
      2);
  EXPECT_EQ(RunCli({QStringLiteral("week"), QStringLiteral("/nonexistent/file.txt")}).code, 1);
}

namespace {

// Runs the tool with its standard output on a pseudo-terminal, as in a shell window, and
// returns what the terminal received.
QByteArray RunCliOnTerminal(const QStringList &args) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    return {};
  // The terminal would turn LF into CR LF; the raw bytes are what the tool wrote.
  termios mode{};
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  // Done before the tool is started, so its first bytes already pass unchanged.
  tcsetattr(slave, TCSANOW, &mode);
  const QByteArray program = QByteArray(VEL_CLI_PATH);
  std::vector<QByteArray> argBytes{program};
  for (const QString &a : args)
    argBytes.push_back(QFile::encodeName(a));
  // argv points into the buffers of argBytes, so it is filled only once that list is complete, and
  // argBytes has to live until posix_spawn returns. The null pointer marks the end of the
  // arguments.
  std::vector<char *> argv;
  for (QByteArray &a : argBytes)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output becomes the terminal; standard input and error stay those of the test.
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own slave end. While it is open the terminal never counts as
  // closed, and the loop below would end only through the timeout of poll.
  close(slave);
  QByteArray out;
  if (spawned == 0) {
    char buf[4096];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0)
        break;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0)
        break; // EIO once the tool has exited and closed the terminal
      out.append(buf, int(n));
    }
    int status = 0;
    // Collects the finished child so that no zombie is left; its status is not used.
    waitpid(pid, &status, 0);
  }
  close(master);
  return out;
}

} // namespace

TEST(CliWeek, EncodingFollowsTheOutputOrTheOption) {
  const QString file = testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt"));
  const QByteArray exported = RunCli({QStringLiteral("week"), file}).out;
  // Makes sure that the piped output really is windows-1250, since the cases below take it as
  // their reference.
  ASSERT_TRUE(exported.contains("Tygodniowe nara\xBF"));
  const QByteArray utf8 = QString::fromUtf8("Tygodniowe narażenie na hałas").toUtf8();
  // A null encoding means that the option is left out. Only then does the kind of output decide; a
  // given encoding wins on a terminal and in a pipe alike, and its case does not matter.
  const struct {
    const char *encoding;
    bool onTerminal;
    bool wantUtf8;
  } cases[] = {
      {nullptr, false, false}, {nullptr, true, true},    {"utf-8", false, true},
      {"UTF-8", false, true},  {"cp1250", false, false}, {"cp1250", true, false},
      {"utf-8", true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.encoding ? c.encoding : "default") +
                 (c.onTerminal ? " on a terminal" : " in a pipe"));
    QStringList args{QStringLiteral("week")};
    if (c.encoding)
      args << QStringLiteral("--encoding") << QString::fromLatin1(c.encoding);
    args << file;
    const QByteArray out = c.onTerminal ? RunCliOnTerminal(args) : RunCli(args).out;
    if (c.wantUtf8) {
      // The same text as the export, letter for letter.
      EXPECT_TRUE(out.contains(utf8)) << out.constData();
      EXPECT_EQ(
          QString::fromUtf8(out).toStdU16String(),
          QStringDecoder("windows-1250").decode(exported).operator QString().toStdU16String());
    } else {
      // In windows-1250 the bytes must be identical, on the terminal too.
      EXPECT_EQ(out, exported);
    }
  }
}

TEST(CliWeek, AFileGivenTwiceIsDroppedTwiceAndTheDuplicateRuleSkipsIt) {
  QTemporaryDir dir;
  const QByteArray bytes =
      testutil::readFile(testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt")));
  const QString file = dir.filePath(QStringLiteral("a.txt"));
  ASSERT_TRUE(testutil::writeFile(file, bytes));
  // The result for the file given once is the reference for each repetition below.
  const CliRun once = RunCli({QStringLiteral("week"), file});
  ASSERT_EQ(once.code, 0) << once.err.constData();
  // The same file by the same name, by another spelling, and through a link.
  ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("link.txt"))));
  for (const QString &again :
       {file, dir.path() + QStringLiteral("/./a.txt"), dir.filePath(QStringLiteral("link.txt"))}) {
    const CliRun twice = RunCli({QStringLiteral("week"), file, again});
    EXPECT_EQ(twice.code, 0) << twice.err.constData();
    EXPECT_EQ(twice.out, once.out) << again.toStdString();
    // The repetition is skipped without a word: no warning and no error.
    EXPECT_TRUE(twice.err.isEmpty()) << twice.err.constData();
  }
}
