#include "cli/cli.h"
#include "cli/historyargs.h"

#include "data/items.h"
#include "data/levels.h"
#include "data/savefile.h"
#include "views/csvexport.h"

#include <QCommandLineParser>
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
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption history(QStringLiteral("history"), QString(), QStringLiteral("K"));
  const QCommandLineOption first(QStringLiteral("first"), QString(), QStringLiteral("A"));
  const QCommandLineOption last(QStringLiteral("last"), QString(), QStringLiteral("B"));
  const QCommandLineOption cut(QStringLiteral("cut"), QString(), QStringLiteral("A:B"));
  const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                  QString(), QStringLiteral("PLIK"));
  parser.addOptions({help, history, first, last, cut, output});
  // The parser expects the program's name first.
  if (!parser.parse(QStringList{QStringLiteral("export-history")} + args)) {
    if (!parser.unknownOptionNames().isEmpty())
      return usage(QStringLiteral("nieznana opcja %1").arg(parser.unknownOptionNames().first()));
    // The only other failure of the parser: an option that takes a value came last.
    return usage(
        QStringLiteral("opcja %1 wymaga wartości").arg(args.isEmpty() ? QString() : args.last()));
  }
  if (parser.isSet(help)) {
    CliPrintHelp(&kExportHistoryCommand);
    return CliExitOk;
  }
  if (parser.positionalArguments().size() != 1)
    return usage(QStringLiteral("podaj dokładnie jeden plik"));
  for (const QCommandLineOption *single : {&history, &first, &last, &output})
    if (parser.values(*single).size() > 1)
      return usage(QStringLiteral("opcja --%1 podana więcej niż raz").arg(single->names().last()));

  std::vector<std::pair<int64_t, int64_t>> cuts;
  for (const QString &text : parser.values(cut)) {
    int64_t a = 0, b = 0;
    if (!CliParseRange(text, a, b) || a > b)
      return usage(QStringLiteral("--cut wymaga zakresu A:B z A nie większym niż B"));
    cuts.emplace_back(a, b);
  }
  auto number = [&](const QCommandLineOption &option, int64_t fallback) -> std::optional<int64_t> {
    if (!parser.isSet(option))
      return fallback;
    return CliParseInt(parser.value(option));
  };
  const auto index = number(history, 0);
  if (!index)
    return usage(QStringLiteral("--history wymaga liczby całkowitej"));

  const int loaded = CliLoadFile(parser.positionalArguments().first());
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
  const auto from = number(first, 0);
  const auto to = number(last, count - 1);
  if (!from || !to)
    return usage(QStringLiteral("--first i --last wymagają liczby całkowitej"));
  if (*from < 0 || *to >= count || *from > *to)
    return usage(QStringLiteral("zakres próbek %1..%2 nie mieści się w historii 0..%3")
                     .arg(*from)
                     .arg(*to)
                     .arg(count - 1));
  for (const auto &[a, b] : cuts) {
    if (a < 0 || b >= count)
      return usage(QStringLiteral("obszar wycięcia %1:%2 wychodzi poza historię 0..%3")
                       .arg(a)
                       .arg(b)
                       .arg(count - 1));
    AddCutArea(h, int32_t(a), int32_t(b));
  }

  if (parser.isSet(output)) {
    const QString path = parser.value(output);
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
  if (!out.open(stdout, QIODevice::WriteOnly) ||
      !WriteHistoryCsv(out, h, int32_t(*from), int32_t(*to)) || !out.flush()) {
    CliError(QStringLiteral("nie można zapisać na standardowe wyjście"));
    return CliExitFileError;
  }
  return CliExitOk;
}

} // namespace
