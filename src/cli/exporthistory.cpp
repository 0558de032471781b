/*
 * Writes a sample range of one history as CSV, either to a file or to standard output. The
 * arguments that can be judged alone are checked before the file is loaded; the history number,
 * the range and the cut areas are checked afterwards, because their limits come from the loaded
 * data. Cut areas are added to the history in memory, and WriteHistoryCsv then receives that
 * history together with the range. Each failure ends the command with an exit code and, for its
 * own checks, a message.
 */
#include "cli/cli.h"
#include "cli/historyargs.h"

#include "core/files/csvexport.h"
#include "core/items/items.h"
#include "core/items/savefile.h"
#include "core/levels/levels.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {
int runExportHistory(const QStringList &args);
}

extern const CliCommand kExportHistoryCommand;
const CliCommand kExportHistoryCommand = {
    "export-history", "FILE [--history K] [--first A] [--last B] [--cut A:B]... [--output PLIK]",
    "      Próbki historii K (domyślnie 0) od A do B (domyślnie cała historia) jako CSV:\n"
    "      UTF-8, pola rozdzielone przecinkami, wiersze zakończone CR LF, kropka dziesiętna.\n"
    "      Nagłówek: \"Próbka\", \"Czas\" (ISO 8601), nazwy kolumn historii (np. LAFmx),\n"
    "      \"Wycięcie\" (1 dla próbki w obszarze wycięcia --cut A:B, próbki A..B włącznie)\n"
    "      i \"<nazwa> znacznik\" dla każdej kolumny poziomu. Brak wartości i przekroczenie\n"
    "      zakresu dają puste pole poziomu i znacznik \"brak\" lub \"przekroczenie\".\n"
    "      Bez --output CSV trafia na standardowe wyjście; plik jest zastępowany w całości\n"
    "      albo wcale.\n",
    runExportHistory};

namespace {

int usage(const QString &message) {
  return CliUsageError(&kExportHistoryCommand, message);
}

int runExportHistory(const QStringList &args) {
  const CliArgs opts(args,
                     {QStringLiteral("history"), QStringLiteral("first"), QStringLiteral("last"),
                      QStringLiteral("cut"), QStringLiteral("output")},
                     {});
  if (!opts.ok())
    return usage(opts.error());
  if (opts.help()) {
    CliPrintHelp(&kExportHistoryCommand);
    return CliExitOk;
  }
  if (opts.positional().size() != 1)
    return usage(QStringLiteral("podaj dokładnie jeden plik"));
  // These options take one value, so a repeat is refused instead of one value silently winning.
  // --cut is left out of the list because it may be repeated.
  for (const char *single : {"history", "first", "last", "output"})
    if (opts.values(QString::fromLatin1(single)).size() > 1)
      return usage(
          QStringLiteral("opcja --%1 podana więcej niż raz").arg(QString::fromLatin1(single)));

  // Kept as 64-bit pairs until sampleCount is known; narrowing them here could wrap a huge number
  // into the valid range.
  std::vector<std::pair<int64_t, int64_t>> cuts;
  for (const QString &text : opts.values(QStringLiteral("cut"))) {
    int64_t a = 0, b = 0;
    if (!CliParseRange(text, a, b) || a > b)
      return usage(QStringLiteral("--cut wymaga zakresu A:B z A nie większym niż B"));
    cuts.emplace_back(a, b);
  }
  // An absent option gives the fallback, while an option that is present but not an integer gives
  // an empty result. Callers can therefore tell a default from a bad value.
  auto number = [&](const char *option, int64_t fallback) -> std::optional<int64_t> {
    if (!opts.has(QString::fromLatin1(option)))
      return fallback;
    return CliParseInt(opts.value(QString::fromLatin1(option)));
  };
  const auto index = number("history", 0);
  if (!index)
    return usage(QStringLiteral("--history wymaga liczby całkowitej"));

  const int loaded = CliLoadFile(opts.positional().first());
  if (loaded != CliExitOk)
    return loaded;
  const std::vector<HistoryStruct *> histories = CliHistories();
  if (*index < 0 || *index >= int64_t(histories.size()))
    return usage(histories.empty()
                     ? QStringLiteral("plik nie zawiera żadnej historii")
                     : QStringLiteral("plik zawiera historie o numerach 0..%1, nie ma historii %2")
                           .arg(histories.size() - 1)
                           .arg(*index));
  HistoryStruct &h = *histories[size_t(*index)];
  const int64_t count = h.sampleCount;
  const auto from = number("first", 0);
  // The default end depends on the loaded history, which is why --first and --last are parsed this
  // late. With 100 samples the default range is 0..99.
  const auto to = number("last", count - 1);
  if (!from || !to)
    return usage(QStringLiteral("--first i --last wymagają liczby całkowitej"));
  // A history without samples is refused here too: count 0 makes the default range 0..-1, so from
  // is greater than to.
  if (*from < 0 || *to >= count || *from > *to)
    return usage(QStringLiteral("zakres próbek %1..%2 nie mieści się w historii 0..%3")
                     .arg(*from)
                     .arg(*to)
                     .arg(count - 1));
  for (const auto &[a, b] : cuts) {
    // Two tests are enough because a <= b was checked during parsing. With 100 samples, 90:99
    // passes and 90:100 is refused.
    if (a < 0 || b >= count)
      return usage(QStringLiteral("obszar wycięcia %1:%2 wychodzi poza historię 0..%3")
                       .arg(a)
                       .arg(b)
                       .arg(count - 1));
    // The casts lose nothing, since both ends now lie below sampleCount.
    AddCutArea(h, int32_t(a), int32_t(b));
  }

  if (opts.has(QStringLiteral("output"))) {
    const QString path = opts.value(QStringLiteral("output"));
    // QSaveFile collects the output in a temporary file and replaces the target on commit. If
    // opening, writing or committing fails, cancelWriting() discards the temporary data and an
    // existing target keeps its content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !WriteHistoryCsv(file, h, int32_t(*from), int32_t(*to)) || !CommitSaveFile(file)) {
      file.cancelWriting();
      CliError(QStringLiteral("nie można zapisać pliku %1").arg(path));
      return CliExitFileError;
    }
    return CliExitOk;
  }
  QFile out;
  // flush() belongs to the test because buffered data may fail to reach the output after the write
  // calls have succeeded.
  if (!out.open(stdout, QIODevice::WriteOnly) ||
      !WriteHistoryCsv(out, h, int32_t(*from), int32_t(*to)) || !out.flush()) {
    CliError(QStringLiteral("nie można zapisać na standardowe wyjście"));
    return CliExitFileError;
  }
  return CliExitOk;
}

} // namespace
