/*
 * Prints every history and summary of one loaded data file as a single JSON object on the result
 * output. runDump checks the arguments, loads the file through CliLoadFile and then walks
 * CliHistories() and CliSummaries(), which give the items of that load. writeHistory and
 * writeSummary each append one complete object to the JsonWriter they are handed, so they must be
 * called while an array is open. The key order in the output is the order of the calls here.
 */
#include "cli/cli.h"

#include "core/items/items.h"

namespace {

// An unset value gives a null QString, whereas letter() below gives an empty but non-null one for
// a zero char.
QString formatOptional(const char *pattern, const std::optional<VelDateTime> &value) {
  return value ? FormatDateTime(QString::fromLatin1(pattern), *value) : QString();
}

// The char is a code page 1250 byte, so it is decoded rather than cast. Zero means that no letter
// is set.
QString letter(char c) {
  return c ? FromCp1250(QByteArray(1, c)) : QStringLiteral("");
}

void writeHistory(JsonWriter &j, const HistoryStruct &h, bool withColumns) {
  // Bounds both column loops below: a columnCount of -1 gives 0 passes, and one above kMaxColumns
  // stops at kMaxColumns.
  const int columns = std::clamp(h.columnCount, 0, kMaxColumns);
  j.beginObject();
  j.key("title").value(h.GetTitle(true));
  j.key("model").value(h.model);
  j.key("date").value(formatOptional("yyyy-mm-dd", h.date));
  j.key("startTime").value(formatOptional("hh:nn:ss", h.startTime));
  j.key("rangeLow").value(h.rangeLow);
  j.key("rangeHigh").value(h.rangeHigh);
  j.key("scaleLow").value(h.scaleLow);
  j.key("scaleHigh").value(h.scaleHigh);
  j.key("levelStep").value(h.levelStep);
  j.key("timeGridLines").value(h.timeGridLines);
  j.key("intervalSeconds").value(h.intervalSeconds);
  j.key("rmsFilter").value(h.rmsFilter);
  j.key("peakFilter").value(h.peakFilter);
  j.key("timeWeighting").value(letter(h.timeWeighting));
  j.key("names").beginArray();
  for (int k = 0; k < columns; ++k)
    j.value(h.names[size_t(k)]);
  j.endArray();
  j.key("sampleCount").value(h.sampleCount);
  if (withColumns) {
    j.key("columns").beginArray();
    for (int k = 0; k < columns; ++k) {
      const std::vector<double> &c = h.columns[size_t(k)];
      // Writes the shorter of the stored column and sampleCount: 10 stored values with sampleCount
      // 8 give 8 numbers. The inner max must come before the cast, because a negative count turned
      // into size_t would be huge and the whole column would be written.
      j.array(c.data(), std::min(c.size(), size_t(std::max(h.sampleCount, 0))));
    }
    j.endArray();
  }
  j.key("notes").array(h.notes);
  j.endObject();
}

void writeSummary(JsonWriter &j, const SummaryStruct &s) {
  j.beginObject();
  j.key("title").value(s.GetTitle(true));
  j.key("model").value(s.model);
  j.key("number").value(s.number);
  j.key("date").value(formatOptional("yyyy-mm-dd", s.date));
  j.key("startTime").value(formatOptional("hh:nn:ss", s.startTime));
  j.key("scaleLow").value(s.scaleLow);
  j.key("scaleHigh").value(s.scaleHigh);
  j.key("rmsWeighting").value(letter(s.rmsWeighting));
  j.key("duration").value(formatOptional("hh:nn:ss", s.duration));
  j.key("overload").value(s.overload);
  j.key("te").beginArray().value(s.teHours).value(s.teMinutes).value(s.teSeconds).endArray();
  j.key("columnCount").value(s.columnCount);
  j.key("names").beginArray();
  // A null name marks an unused slot. The values loop below repeats the same test, so the two
  // arrays stay parallel: with names[1] null, the values written are values[0], values[2] and so
  // on.
  for (const QString &name : s.names)
    if (!name.isNull())
      j.value(name);
  j.endArray();
  j.key("values").beginArray();
  for (size_t i = 0; i < s.names.size(); ++i)
    if (!s.names[i].isNull())
      j.value(s.values[i]);
  j.endArray();
  j.key("notes").array(s.notes);
  j.endObject();
}

int runDump(const QStringList &args);

} // namespace

// A const object at namespace scope has internal linkage by default. This extern declaration gives
// it external linkage, which the command list in main.cpp needs to link.
extern const CliCommand kDumpCommand;
const CliCommand kDumpCommand = {
    "dump", "[--no-columns] FILE",
    "      Wczytuje plik danych i drukuje {\"histories\": [...], \"summaries\": [...]} w\n"
    "      kolejności drzewa projektu. Historia: title, model, date (rrrr-mm-dd), startTime\n"
    "      (gg:mm:ss), rangeLow, rangeHigh, scaleLow, scaleHigh, levelStep, timeGridLines,\n"
    "      intervalSeconds, rmsFilter, peakFilter, timeWeighting, names, sampleCount,\n"
    "      columns (columnCount tablic po sampleCount liczb), notes. Pomiary całkowite:\n"
    "      title, model, number, date, startTime, scaleLow, scaleHigh, rmsWeighting,\n"
    "      duration (gg:mm:ss), overload (0/1), te ([h, m, s]), columnCount, names (każda\n"
    "      obecna nazwa), values (wartość przy każdej z tych nazw), notes.\n"
    "      --no-columns  pomija tablice columns historii.\n",
    runDump};

namespace {

int runDump(const QStringList &args) {
  const CliArgs a(args, {}, {QStringLiteral("no-columns")});
  if (a.help()) {
    CliPrintHelp(&kDumpCommand);
    return CliExitOk;
  }
  if (!a.ok())
    return CliUsageError(&kDumpCommand, a.error());
  if (a.positional().size() != 1)
    return CliUsageError(&kDumpCommand, QStringLiteral("podaj dokładnie jeden plik"));
  const int loaded = CliLoadFile(a.positional().first());
  if (loaded != CliExitOk)
    return loaded;
  const bool withColumns = !a.has(QStringLiteral("no-columns"));
  JsonWriter j;
  j.beginObject();
  j.key("histories").beginArray();
  for (const HistoryStruct *h : CliHistories())
    writeHistory(j, *h, withColumns);
  j.endArray();
  j.key("summaries").beginArray();
  for (const SummaryStruct *s : CliSummaries())
    writeSummary(j, *s);
  j.endArray();
  j.endObject();
  return j.printResult();
}

} // namespace
