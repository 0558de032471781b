/*
 * Builds a table of summary measurements from several files and prints it as the text of a table
 * export. runWeek parses the exposure time and the encoding, CliTableRecords loads the files and
 * collects their records, and ExportTableText produces code page 1250 bytes that are converted
 * when UTF-8 is wanted. The records share one exposure time. CliParseTe and CliTableRecords have
 * external linkage, so other commands can use them as well.
 */
#include "cli/cli.h"

#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/registry.h"
#include "core/levels/tablecalc.h"

#include <cstdio>

#include <unistd.h>

namespace {
int runWeek(const QStringList &args);
}

extern const CliCommand kWeekCommand;
const CliCommand kWeekCommand = {
    "week", "[--te HH:MM] [--encoding utf-8|cp1250] FILE...",
    "      Zestawienie pomiarów całkowitych z podanych plików (danych lub binarnych plików\n"
    "      miernika), w kolejności plików, tak jak przy przeciąganiu na okno zestawienia\n"
    "      (pomiar o tej samej dacie i nazwie nie jest dodawany ponownie). --te: czas\n"
    "      narażenia Te każdego rekordu (domyślnie 08:00), z którego liczony jest LEX,T.\n"
    "      Drukuje tekst eksportu zestawienia (końce wierszy LF); puste zestawienie nie\n"
    "      drukuje niczego. --encoding utf-8: tekst w UTF-8 (domyślnie, gdy wyjście jest\n"
    "      terminalem); --encoding cp1250: bajty pliku eksportu, strona kodowa 1250\n"
    "      (domyślnie przy zapisie do pliku lub potoku).\n",
    runWeek};

namespace {

int runWeek(const QStringList &args) {
  const CliArgs a(args, {QStringLiteral("te"), QStringLiteral("encoding")}, {});
  if (a.help()) {
    CliPrintHelp(&kWeekCommand);
    return CliExitOk;
  }
  if (!a.ok())
    return CliUsageError(&kWeekCommand, a.error());
  if (a.positional().isEmpty())
    return CliUsageError(&kWeekCommand, QStringLiteral("podaj co najmniej jeden plik"));
  double te = 28800;
  if (a.has(QStringLiteral("te"))) {
    const auto parsed = CliParseTe(a.value(QStringLiteral("te")));
    if (!parsed)
      return CliUsageError(&kWeekCommand, QStringLiteral("niepoprawny czas --te (GG:MM)"));
    te = *parsed;
  }

  // A terminal shows UTF-8; a file or a pipe gets the export's own bytes, so that a script
  // can compare them with an exported file.
  bool utf8 = isatty(fileno(stdout)) == 1;
  if (a.has(QStringLiteral("encoding"))) {
    // Lower-casing makes the names case-insensitive, so "UTF-8" and "Windows-1250" are accepted
    // too. An explicit choice overrides the terminal test.
    const QString encoding = a.value(QStringLiteral("encoding")).toLower();
    if (encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8"))
      utf8 = true;
    else if (encoding == QLatin1String("cp1250") || encoding == QLatin1String("windows-1250"))
      utf8 = false;
    else
      return CliUsageError(&kWeekCommand,
                           QStringLiteral("--encoding wymaga wartości utf-8 albo cp1250"));
  }

  std::vector<TableRecord> records;
  const int loaded = CliTableRecords(a.positional(), te, records);
  if (loaded != CliExitOk)
    return loaded;
  // Leaves before the export call, so a table without records produces no bytes at all, not even a
  // heading or totals.
  if (records.empty())
    return CliExitOk;
  QByteArray text = ExportTableText(records, ComputeTableTotals(records));
  if (utf8)
    text = FromCp1250(text).toUtf8();
  // Written as raw bytes so that no further encoding step changes them. The flush is checked as
  // well, because a full disk or a closed pipe may show up only when the buffer is emptied.
  if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()) ||
      std::fflush(stdout) != 0) {
    CliError(QStringLiteral("nie można zapisać wyniku"));
    return CliExitFileError;
  }
  return CliExitOk;
}

} // namespace

// Reads HH:MM into seconds: "08:30" gives 8 * 3600 + 30 * 60 = 30600. The accepted span is 00:01
// to 23:59; "00:00" is refused so that the result is positive. The part count is tested before
// each index, so "8" or "8:00:00" gives an empty result instead of reading a wrong part.
std::optional<double> CliParseTe(const QString &text) {
  const QStringList parts = text.split(QLatin1Char(':'));
  const auto h = parts.size() == 2 ? CliParseInt(parts[0]) : std::nullopt;
  const auto m = parts.size() == 2 ? CliParseInt(parts[1]) : std::nullopt;
  if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59 || (*h == 0 && *m == 0))
    return std::nullopt;
  return double(*h) * 3600 + double(*m) * 60;
}

// Appends to records in path order. A file that fails to load ends the call with its exit code,
// and the records of earlier paths remain in the vector, so callers should use it only after
// CliExitOk.
int CliTableRecords(const QStringList &paths, double te, std::vector<TableRecord> &records) {
  for (const QString &path : paths) {
    // For a new file, the nodes to read are those the load appends: from the old size of the top
    // level up to its new size.
    size_t first = App().tree.topLevel.size();
    size_t end = first;
    if (DataStruct *known = RegistryFindFile(App().fileList, path)) {
      // A file named again is dropped on the table again: its summaries meet the
      // duplicate rule like a second drop in the window.
      // File nodes follow any nodes that are not files, in file-list order.
      const size_t offset = App().tree.topLevel.size() - size_t(App().fileList.size());
      // With 5 top-level nodes and 3 files the offset is 2, so the file at list index 1 is node 3.
      first = size_t(App().fileList.indexOf(known)) + offset;
      end = first + 1;
    } else {
      const int loaded = CliLoadFile(path);
      if (loaded != CliExitOk)
        return loaded;
      end = App().tree.topLevel.size();
    }
    for (size_t f = first; f < end && f < App().tree.topLevel.size(); ++f)
      for (const auto &group : App().tree.topLevel[f]->children) {
        // The group is recognised by its displayed text, so this literal must stay equal to the
        // text given to the group when the tree is built.
        if (group->text != QStringLiteral("Całkowite"))
          continue;
        for (const auto &node : group->children) {
          auto *summary = dynamic_cast<SummaryStruct *>(node->item.get());
          // The duplicate test runs against everything collected so far, including this file's
          // earlier records. The first occurrence stays, so the order of the paths decides which
          // one is kept.
          if (!summary || IsRecordDuplicate(records, *summary, node->text))
            continue;
          TableRecord record = MakeSummaryRecord(*summary, node->text, te);
          // Must come before push_back, which stores a copy; a later update of the local record
          // would not reach the table.
          UpdateRecordLex(record);
          records.push_back(record);
        }
      }
  }
  return CliExitOk;
}
