/*
 * Entry point of the command-line tool: it handles the global options and the help command, then
 * passes the remaining arguments to the subcommand with a matching name. The list macro is the one
 * place where subcommands are registered; it is expanded once to declare the command objects and
 * once to collect their addresses. CliCommands() serves that collection to the help lookup and to
 * the dispatch. The exit code of the chosen run function becomes that of the process.
 */
#include "cli/cli.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// Every subcommand, one line each, in the order --help lists them. Each is a CliCommand
// defined in its own file of this folder.
#define VEL_CLI_COMMANDS(X)                                                                        \
  X(kDumpCommand)                                                                                  \
  X(kReadoutsCommand)                                                                              \
  X(kStatsCommand)                                                                                 \
  X(kWeekCommand)                                                                                  \
  X(kAssessCommand)                                                                                \
  X(kConvertCommand)                                                                               \
  X(kDownloadCommand)                                                                              \
  X(kMeterCommand)                                                                                 \
  X(kExportHistoryCommand)

// Declares each listed object, so a name in the list without an external definition fails at link
// time.
#define VEL_CLI_DECLARE(name) extern const CliCommand name;
VEL_CLI_COMMANDS(VEL_CLI_DECLARE)
#undef VEL_CLI_DECLARE

const std::vector<const CliCommand *> &CliCommands() {
#define VEL_CLI_ENTRY(name) &name,
  // Built on the first call and shared afterwards. It holds just addresses, so it does not depend
  // on the order in which the command objects are initialised.
  static const std::vector<const CliCommand *> commands = {VEL_CLI_COMMANDS(VEL_CLI_ENTRY)};
#undef VEL_CLI_ENTRY
  return commands;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  CliInstallPolishTexts();
  // The tool's own options stop at the command's name; what follows is the command's.
  QCommandLineParser parser;
  // With "week --te 08:00 f" the parser stops at "week" and hands over all four words as
  // positional arguments, so --te reaches the command unparsed. Without this mode the parser would
  // reject --te as an unknown option.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
  parser.addOption(QCommandLineOption(QStringLiteral("version")));
  if (!parser.parse(app.arguments()))
    return CliUsageError(nullptr, CliParserError(parser));
  QStringList args = parser.positionalArguments();
  // Tested before --help so that the combination of the two is reported as an error.
  if (parser.isSet(QStringLiteral("version"))) {
    if (parser.isSet(QStringLiteral("help")) || !args.isEmpty())
      return CliUsageError(nullptr, QStringLiteral("--version nie przyjmuje argumentów"));
    CliPrintVersion();
    return CliExitOk;
  }
  // Prints the general help even when a command name follows; "help NAME" is the form handled
  // below that selects one command.
  if (parser.isSet(QStringLiteral("help"))) {
    CliPrintHelp(nullptr);
    return CliExitOk;
  }
  if (args.isEmpty())
    return CliUsageError(nullptr, QStringLiteral("brak polecenia"));
  const QString name = args.takeFirst();
  if (name == QLatin1String("help")) {
    if (args.size() > 1)
      return CliUsageError(nullptr, QStringLiteral("help przyjmuje jedno polecenie"));
    // Stays null for a bare "help", which CliPrintHelp receives as the request for the general
    // text. A name that matches nothing is refused before that call.
    const CliCommand *command = nullptr;
    for (const CliCommand *c : CliCommands())
      if (!args.isEmpty() && args.first() == QLatin1String(c->name))
        command = c;
    if (!args.isEmpty() && !command)
      return CliUsageError(nullptr, QStringLiteral("nieznane polecenie \"%1\"").arg(args.first()));
    CliPrintHelp(command);
    return CliExitOk;
  }
  // The name must match exactly, including case. The command's own name has already been taken off
  // args.
  for (const CliCommand *c : CliCommands())
    if (name == QLatin1String(c->name))
      return c->run(args);
  return CliUsageError(nullptr, QStringLiteral("nieznane polecenie \"%1\"").arg(name));
}
