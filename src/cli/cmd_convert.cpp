/*
 * Converts one binary meter file into a text data file: it checks both paths, recognises the
 * format, parses the meter file and saves the resulting text. A step that fails prints its line on
 * stderr and ends the command, so nothing is saved before a parse has given a summary. runConvert
 * is declared ahead of kConvertCommand because each refers to the other.
 */
#include "cli/cli.h"

#include "core/files/binimport.h"
#include "core/files/importthread.h"

#include <QFileInfo>

namespace {
int runConvert(const QStringList &args);
} // namespace

// A const at namespace scope is private to its file; this extern declaration makes the command
// visible to the list of commands.
extern const CliCommand kConvertCommand;
const CliCommand kConvertCommand = {
    "convert", "METERFILE DATAFILE",
    "      Zamienia binarny plik miernika (.vlc, .vlh, .kdc, .kdh; format rozpoznawany po\n"
    "      zawartości) na plik danych DATAFILE, dokładnie taki, jaki zapisuje import do\n"
    "      projektu: najpierw historia, potem pomiary całkowite. Historia jest czytana,\n"
    "      gdy nazwa METERFILE kończy się literą 'h' lub 'H'. Plik miernika nie jest\n"
    "      zmieniany. Nic nie drukuje na standardowe wyjście; kod 1, gdy pliku nie można\n"
    "      odczytać ani zapisać albo gdy jego nagłówek jest nieprawidłowy.\n"
    "      Pozostałe polecenia czytają plik miernika także bezpośrednio, bez zapisu.\n",
    runConvert};

namespace {

int runConvert(const QStringList &args) {
  const CliArgs a(args, {}, {});
  if (a.help()) {
    CliPrintHelp(&kConvertCommand);
    return CliExitOk;
  }
  if (!a.ok())
    return CliUsageError(&kConvertCommand, a.error());
  if (a.positional().size() != 2)
    return CliUsageError(&kConvertCommand, QStringLiteral("podaj plik miernika i plik danych"));
  const QString meter = a.positional().at(0);
  const QString data = a.positional().at(1);
  const QFileInfo meterInfo(meter);
  if (!meterInfo.isFile()) {
    CliError(QStringLiteral("%1: plik nie istnieje").arg(meter));
    return CliExitFileError;
  }
  const QFileInfo dataInfo(data);
  // Canonical paths resolve links and "..", so the meter file is recognised under another name
  // too. The path is empty for a file that does not exist, hence the exists() test first.
  if (dataInfo.exists() && dataInfo.canonicalFilePath() == meterInfo.canonicalFilePath()) {
    CliError(QStringLiteral("%1: plik danych nie może zastąpić pliku miernika").arg(data));
    return CliExitFileError;
  }
  const BinaryFormat format = RecogniseBinaryFile(meter);
  if (format == BinaryFormat::None) {
    CliError(QStringLiteral("%1: %2").arg(meter, QString::fromUtf8(kUnknownBinaryFormatText)));
    return CliExitFileError;
  }
  const BinaryParse parse = ParseBinaryMeterFile(format, meter);
  if (!parse.headerProblem.isEmpty() || !parse.summary) {
    CliError(parse.headerProblem);
    return CliExitFileError;
  }
  // A history that cannot be read is only reported; the conversion goes on and can still end with
  // CliExitOk.
  if (!parse.historyProblem.isEmpty())
    CliError(QStringLiteral("%1: historia pominięta: %2").arg(meter, parse.historyProblem));
  // DATAFILE is named by the user, so a link there is followed.
  const SaveResult saved = SaveFileAtomically(data, BinaryDataFileText(parse), LinkRule::Follow);
  if (!saved) {
    CliError(saved.reason.isEmpty()
                 ? QStringLiteral("%1: nie można zapisać pliku").arg(data)
                 : QStringLiteral("%1: nie można zapisać pliku: %2").arg(data, saved.reason));
    return CliExitFileError;
  }
  return CliExitOk;
}

} // namespace
