/*
 * Checks the download command against a simulated meter. A test configures Vel10Simulator, starts
 * the tool on sim.devicePath() through RunCli() and then looks at the exit code, the messages or
 * the output file. RunCli() blocks until the tool ends, so the simulator has to answer without the
 * test thread and must stay alive during the call.
 */
#include "sim/vel10sim.h"
#include "support/testutil.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CliRun {
  int exitCode = -1;
  QString errors;
};

CliRun RunCli(const QStringList &args) {
  QProcess process;
  process.start(QStringLiteral(VEL_CLI_PATH), QStringList{"download"} + args);
  CliRun run;
  // This limit must stay above the tool's own --timeout, or the run is killed before it can report
  // its error.
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished(2000);
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.errors = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

TEST(CliDownloadTest, WritesTheReportWithLineEnds) {
  Vel10Simulator::Config config;
  // In the report both the byte \x11 and the LF become CR LF, and the text of block D follows that
  // of block A directly.
  config.blockA = QByteArray("VEL-10\x11Nr 7\n");
  config.blockD = QByteArray(3000, 'd') + "\x11";
  Vel10Simulator sim(config);
  ASSERT_TRUE(sim.ok());
  QTemporaryDir dir;
  const QString out = dir.filePath("raport.txt");
  const CliRun run = RunCli({"--port", sim.devicePath(), "--timeout", "5", out});
  EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
  EXPECT_EQ(testutil::readFile(out),
            QByteArray("VEL-10\r\nNr 7\r\n") + QByteArray(3000, 'd') + "\r\n");
  EXPECT_TRUE(run.errors.contains(QStringLiteral("Trwa transmisja danych ...")));
  EXPECT_GE(sim.pauses(), 1);
}

TEST(CliDownloadTest, SilentLineEndsWithFailureTwoAfterTheTimeout) {
  Vel10Simulator::Config config;
  config.replyMode = Vel10Simulator::Reply::None;
  Vel10Simulator sim(config);
  ASSERT_TRUE(sim.ok());
  QTemporaryDir dir;
  const QString out = dir.filePath("raport.txt");
  const CliRun run = RunCli({"--port", sim.devicePath(), "--timeout", "1", out});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.errors.contains(QStringLiteral("Błąd 2"))) << run.errors.toStdString();
  // Shows that the tool did ask to connect, so error 2 comes from the missing reply and not from a
  // port that failed to open.
  EXPECT_GE(sim.connectRequests(), 1);
  EXPECT_FALSE(QFile::exists(out));
}

TEST(CliDownloadTest, BadReplyAndBlockFailuresExitWithOne) {
  struct Case {
    Vel10Simulator::Reply reply;
    bool byteAfterMarker;
    const char *message;
  };
  // The first case breaks the reply itself; the second replies normally and goes wrong later,
  // hence the different error number.
  const Case cases[] = {{Vel10Simulator::Reply::BadFirstByte, false, "Błąd 3"},
                        {Vel10Simulator::Reply::Normal, true, "Błąd 129"}};
  for (const Case &c : cases) {
    Vel10Simulator::Config config;
    config.replyMode = c.reply;
    config.byteAfterMarker = c.byteAfterMarker;
    config.blockA = "abc";
    Vel10Simulator sim(config);
    QTemporaryDir dir;
    const CliRun run =
        RunCli({"--port", sim.devicePath(), "--timeout", "5", dir.filePath("r.txt")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.message))) << run.errors.toStdString();
  }
}

TEST(CliDownloadTest, BadArgumentsAndMissingDevice) {
  QTemporaryDir dir;
  const QString out = dir.filePath("r.txt");
  EXPECT_EQ(RunCli({out}).exitCode, 2);
  EXPECT_EQ(RunCli({"--port", "/dev/pts/x"}).exitCode, 2);
  // 96OO ends in two letters O, not zeros: the value must be a number as a whole, and a leading 96
  // is not enough.
  EXPECT_EQ(RunCli({"--port", "/dev/null", "--baud", "96OO", out}).exitCode, 2);
  EXPECT_EQ(RunCli({"--port", "/dev/null", "--timeout", "-1", out}).exitCode, 2);
  // The new temporary folder is empty, so this device cannot exist. The arguments are valid, which
  // is why the exit code is 1 and not 2.
  const CliRun missing = RunCli({"--port", dir.filePath("brak"), out});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.errors.contains(QStringLiteral("Nie można otworzyć portu")));
  // The system's reason comes in Polish too.
  EXPECT_TRUE(missing.errors.contains(QStringLiteral(": nie ma takiego pliku ani katalogu.")))
      << qPrintable(missing.errors);
}

} // namespace
