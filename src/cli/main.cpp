#include "cli/cli.h"

#include <QCoreApplication>

// Every subcommand, one line each, in the order --help lists them. Each is a CliCommand
// defined in its own file of this folder.
#define VEL_CLI_COMMANDS(X)                                                                        \
  X(kDumpCommand)                                                                                  \
  X(kReadoutsCommand)                                                                              \
  X(kStatsCommand)                                                                                 \
  X(kWeekCommand)                                                                                  \
  X(kConvertCommand)                                                                               \
  X(kDownloadCommand)                                                                              \
  X(kMeterCommand)                                                                                 \
  X(kExportHistoryCommand)

#define VEL_CLI_DECLARE(name) extern const CliCommand name;
VEL_CLI_COMMANDS(VEL_CLI_DECLARE)
#undef VEL_CLI_DECLARE

const std::vector<const CliCommand *> &CliCommands() {
#define VEL_CLI_ENTRY(name) &name,
  static const std::vector<const CliCommand *> commands = {VEL_CLI_COMMANDS(VEL_CLI_ENTRY)};
#undef VEL_CLI_ENTRY
  return commands;
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  if (args.isEmpty())
    return CliUsageError(nullptr, QStringLiteral("brak polecenia"));
  const QString name = args.takeFirst();
  if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
      name == QLatin1String("help")) {
    if (!args.isEmpty()) {
      for (const CliCommand *c : CliCommands())
        if (name == QLatin1String("help") && args.first() == QLatin1String(c->name)) {
          CliPrintHelp(c);
          return CliExitOk;
        }
    }
    CliPrintHelp(nullptr);
    return CliExitOk;
  }
  for (const CliCommand *c : CliCommands())
    if (name == QLatin1String(c->name))
      return c->run(args);
  return CliUsageError(nullptr, QStringLiteral("nieznane polecenie \"%1\"").arg(name));
}
