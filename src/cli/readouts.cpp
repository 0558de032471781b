/*
 * Computes the level readouts of one history between two cursors and prints them as JSON. Options
 * are parsed first, then the file is loaded, and CliChooseHistory settles the history and the
 * range. The calculation has no separate parameters: cut areas, exposure time and cursors are
 * stored in the loaded history, ComputeReadouts works on it, and the results are read back from
 * the same object. Nothing is written back to the file here.
 */
#include "cli/cli.h"
#include "cli/historyargs.h"

#include "core/items/items.h"
#include "core/levels/levels.h"

namespace {
int runReadouts(const QStringList &args);
}

extern const CliCommand kReadoutsCommand;
const CliCommand kReadoutsCommand = {
    "readouts", "FILE [--history K] [--first A] [--last B] [--cut A:B]... [--te SECONDS]",
    "      Odczyty historii K (domyślnie 0) między kursorami A i B (domyślnie cała\n"
    "      historia), z pominięciem obszarów wycięcia --cut A:B (próbki A..B włącznie,\n"
    "      dodawane w podanej kolejności i łączone, gdy zachodzą na siebie) i z czasem\n"
    "      ekspozycji Te w sekundach (--te, domyślnie 28800). Drukuje {\"peakMax\",\n"
    "      \"maxMax\", \"leq\", \"lae\", \"lexT\", \"minMin\", \"cutAreas\": [[first, last], "
    "...]}.\n",
    runReadouts};

namespace {

int runReadouts(const QStringList &args) {
  const CliArgs a(args,
                  {QStringLiteral("history"), QStringLiteral("first"), QStringLiteral("last"),
                   QStringLiteral("cut"), QStringLiteral("te")},
                  {});
  if (a.help()) {
    CliPrintHelp(&kReadoutsCommand);
    return CliExitOk;
  }
  if (!a.ok())
    return CliUsageError(&kReadoutsCommand, a.error());
  if (a.positional().size() != 1)
    return CliUsageError(&kReadoutsCommand, QStringLiteral("podaj dokładnie jeden plik"));
  // Eight hours in seconds: 8 * 3600 = 28800.
  double te = 28800;
  if (a.has(QStringLiteral("te"))) {
    const auto v = CliParseNumber(a.value(QStringLiteral("te")));
    // Zero is refused along with negative values, so a given exposure time is positive.
    if (!v || *v <= 0)
      return CliUsageError(&kReadoutsCommand,
                           QStringLiteral("--te wymaga dodatniej liczby sekund"));
    te = *v;
  }
  // Only the syntax and the order of the ends can be checked at this point; the upper limit needs
  // the sample count of the chosen history.
  std::vector<std::pair<int64_t, int64_t>> cuts;
  for (const QString &text : a.values(QStringLiteral("cut"))) {
    int64_t first = 0, last = 0;
    if (!CliParseRange(text, first, last) || first > last)
      return CliUsageError(&kReadoutsCommand,
                           QStringLiteral("--cut wymaga zakresu A:B z A nie większym niż B"));
    cuts.emplace_back(first, last);
  }
  const int loaded = CliLoadFile(a.positional().first());
  if (loaded != CliExitOk)
    return loaded;
  const CliHistoryChoice choice = CliChooseHistory(kReadoutsCommand, a);
  if (choice.exitCode != CliExitOk)
    return choice.exitCode;
  HistoryStruct &h = *choice.history;
  for (const auto &[first, last] : cuts) {
    // The earlier first <= last check makes these two comparisons cover both ends, and it also
    // means the casts below cannot overflow.
    if (first < 0 || last >= h.sampleCount)
      return CliUsageError(&kReadoutsCommand,
                           QStringLiteral("obszar wycięcia %1:%2 wychodzi poza historię 0..%3")
                               .arg(first)
                               .arg(last)
                               .arg(h.sampleCount - 1));
    AddCutArea(h, int32_t(first), int32_t(last));
  }
  h.exposureTime = te;
  // The cursors are stored per zoom level, so the level selected here must match the index 0 used
  // in the next two lines. All of these fields have to be set before ComputeReadouts runs.
  h.zoomLevel = 0;
  h.cursorFirst[0] = choice.first;
  h.cursorLast[0] = choice.last;
  ComputeReadouts(h);

  JsonWriter j;
  j.beginObject();
  j.key("peakMax").value(h.peakMax);
  j.key("maxMax").value(h.maxMax);
  j.key("leq").value(h.leq);
  j.key("lae").value(h.lae);
  j.key("lexT").value(h.lexT);
  j.key("minMin").value(h.minMin);
  j.key("cutAreas").beginArray();
  // Lists the areas as the history holds them after all additions, which may differ in number from
  // the --cut options because overlapping ones are joined.
  for (const CutAreaStruct &c : h.cutAreas)
    j.beginArray().value(c.first).value(c.last).endArray();
  j.endArray();
  j.endObject();
  return j.printResult();
}

} // namespace
