#include "support/testutil.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString helpOf(const QStringList &args) {
  QProcess p;
  p.start(QStringLiteral(VEL_CLI_PATH), args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The manual page as words: groff's escaped hyphens as plain ones.
QString manPage(const char *name) {
  return QString::fromUtf8(
             testutil::readFile(QStringLiteral(VEL_SOURCE_DIR "/docs/man/") + QLatin1String(name)))
      .replace(QStringLiteral("\\-"), QStringLiteral("-"));
}

// Every command of "vel10mon-cli --help" has its entry in the manual page, and every option
// its own --help names is there too, so that the page follows the tool.
TEST(ManPage, NamesEveryCommandAndOptionOfTheHelp) {
  const QString page = manPage("vel10mon-cli.1");
  ASSERT_FALSE(page.isEmpty());
  const QString help = helpOf({QStringLiteral("--help")});
  const QRegularExpression commandLine(QStringLiteral("^  vel10mon-cli ([a-z][a-z0-9-]*)"),
                                       QRegularExpression::MultilineOption);
  const QRegularExpression option(QStringLiteral("--[a-z][a-z0-9-]*"));
  QStringList commands;
  for (const auto &m : commandLine.globalMatch(help))
    commands << m.captured(1);
  ASSERT_GE(commands.size(), 7) << qPrintable(help);
  for (const QString &command : commands) {
    SCOPED_TRACE(command.toStdString());
    EXPECT_TRUE(page.contains(QStringLiteral(".BR ") + command + QLatin1Char(' ')))
        << "no entry for the command";
    for (const auto &m : option.globalMatch(helpOf({command, QStringLiteral("--help")})))
      EXPECT_TRUE(page.contains(m.captured(0))) << qPrintable(m.captured(0));
  }
  for (const char *word : {"--help", "--version"})
    EXPECT_TRUE(page.contains(QString::fromLatin1(word))) << word;
}

TEST(ManPage, CarriesTheProjectVersion) {
  for (const char *name : {"vel10mon.1", "vel10mon-cli.1"})
    EXPECT_TRUE(manPage(name).contains(QStringLiteral("\"VelMonitor " VEL_VERSION "\""))) << name;
}

} // namespace
