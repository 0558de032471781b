#pragma once
// Building blocks of vel10mon-cli. A subcommand is one CliCommand defined in its own file
// of this folder and listed once in main.cpp; the helpers below give every subcommand the
// same file loading, argument reading, JSON output and exit codes.

#include "core/items/projecttree.h"
#include "core/levels/tablecalc.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HistoryStruct;
class SummaryStruct;

enum CliExit : int {
  CliExitOk = 0,        // done (also when an import stopped early: see CliLoadFile)
  CliExitFileError = 1, // a file could not be opened, read or written
  CliExitUsage = 2      // bad usage: the usage has been printed
};

struct CliCommand {
  const char *name;
  // Argument synopsis after the command name, e.g. "[--no-columns] FILE".
  const char *synopsis;
  // Polish description shown by --help: what it does, every option, what it prints.
  const char *help;
  // Runs the command on the arguments that follow its name; returns a CliExit.
  int (*run)(const QStringList &args);
};

// Every registered command, in the order of main.cpp.
const std::vector<const CliCommand *> &CliCommands();

// Prints one line "vel10mon-cli COMMAND: message" on stderr with the way to the command's
// help (the whole tool's when command is null) and returns CliExitUsage.
int CliUsageError(const CliCommand *command, const QString &message);
// Prints the full help of one command, or of every command, on stdout.
void CliPrintHelp(const CliCommand *command);
// One line "vel10mon-cli: message" on stderr.
void CliError(const QString &message);
// The tool's name and the project version, on stdout.
void CliPrintVersion();
// Makes the command-line parser and the system's file errors speak Polish; once, in main.
void CliInstallPolishTexts();

class QCommandLineParser;
// The one-line Polish reason why parser.parse() failed.
QString CliParserError(const QCommandLineParser &parser);

// A command line parsed by QCommandLineParser: long options "--name value",
// "--name=value" and flags, anywhere among the positional arguments; "--" ends the options.
class CliArgs {
public:
  // valueOptions take a value, flags do not; -h and --help are always known.
  CliArgs(const QStringList &args, const QStringList &valueOptions, const QStringList &flags);
  // The parser's message on an unknown option, a missing value or a value given to a flag.
  bool ok() const { return error_.isEmpty(); }
  const QString &error() const { return error_; }
  bool help() const { return help_; }
  bool has(const QString &name) const;
  // The last value given for the option, or null when absent.
  QString value(const QString &name) const;
  QStringList values(const QString &name) const; // every value, in order
  const QStringList &positional() const { return positional_; }

private:
  QString error_;
  bool help_ = false;
  std::vector<std::pair<QString, QStringList>> options_;
  QStringList flags_;
  QStringList positional_;
};

// Whole decimal numbers and plain decimals, as typed on a command line.
std::optional<int64_t> CliParseInt(const QString &text);
std::optional<double> CliParseNumber(const QString &text);

// Loads FILE into App(): registers it and hangs its items in App().tree, through the
// first loader of cliload.cpp that takes the file (the text importer takes every file the
// others leave). On success returns CliExitOk; a parse that stopped early is no error: the
// items read before the stop stay and the stop is told on stderr. Returns
// CliExitFileError (with its line on stderr) when the file cannot be opened or read.
int CliLoadFile(const QString &path);

// A Te typed as HH:MM (00:01 .. 23:59), in seconds; none when it does not read.
std::optional<double> CliParseTe(const QString &text);
// Loads the files in order and appends the records a table gets from their summaries, as
// dropping each file's "Całkowite" group on a table window adds them (a summary whose
// date and name are both in already is left out), every record with the Te given in
// seconds. Returns CliExitOk or the exit code of the file that could not be loaded.
int CliTableRecords(const QStringList &paths, double te, std::vector<TableRecord> &records);

// The items of App().tree in the order the tree shows them.
std::vector<HistoryStruct *> CliHistories();
std::vector<SummaryStruct *> CliSummaries();

// A compact JSON writer; numbers at full double precision (the shortest text that reads
// back to the same double), strings in UTF-8.
class JsonWriter {
public:
  JsonWriter &beginObject();
  JsonWriter &endObject();
  JsonWriter &beginArray();
  JsonWriter &endArray();
  JsonWriter &key(std::string_view name);
  JsonWriter &value(double v);
  JsonWriter &value(int64_t v);
  JsonWriter &value(int v) { return value(int64_t(v)); }
  JsonWriter &value(uint32_t v) { return value(int64_t(v)); }
  JsonWriter &value(const QString &text); // a null QString is written as null
  JsonWriter &value(std::string_view text);
  JsonWriter &value(const char *text) { return value(std::string_view(text)); }
  JsonWriter &null();
  JsonWriter &boolean(bool v);
  JsonWriter &array(const std::vector<double> &values);
  JsonWriter &array(const double *values, size_t count);
  JsonWriter &array(const QStringList &texts);
  const std::string &text() const { return out_; }
  // Writes the document and a line feed to stdout; false when the write fails.
  bool print() const;
  // print() as a command's result: CliExitOk, or CliExitFileError with its line on stderr.
  int printResult() const;

private:
  void separate();
  std::string out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};
