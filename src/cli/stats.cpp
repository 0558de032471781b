/*
 * Prints the level distribution of a sample range of one history as JSON. The mode is checked
 * before the file is loaded, so a wrong word costs no loading. CliChooseHistory then supplies the
 * history and an inclusive range, ComputeDistribution returns the classes and percentages, and the
 * result is written out without further calculation.
 */
#include "cli/cli.h"
#include "cli/historyargs.h"

#include "core/items/items.h"
#include "core/levels/statcalc.h"

namespace {
int runStats(const QStringList &args);
}

extern const CliCommand kStatsCommand;
const CliCommand kStatsCommand = {
    "stats", "FILE --mode cumulative|level [--history K] [--first A] [--last B]",
    "      Rozkład poziomów (--mode level: udział czasu w każdej klasie 1 dB) albo rozkład\n"
    "      skumulowany (--mode cumulative: udział czasu powyżej każdej klasy) poziomu Leq\n"
    "      (kolumna 1) historii K (domyślnie 0) dla próbek A..B (domyślnie cała historia);\n"
    "      obszary wycięcia nie są brane pod uwagę. Drukuje {\"classLow\", \"classHigh\",\n"
    "      \"classCount\", \"percent\": [...], \"percentMax\", \"percentStep\", \"statLevels\":\n"
    "      [101 poziomów, statLevels[k] przekroczony przez k % czasu; tylko cumulative]}.\n",
    runStats};

namespace {

int runStats(const QStringList &args) {
  const CliArgs a(args,
                  {QStringLiteral("mode"), QStringLiteral("history"), QStringLiteral("first"),
                   QStringLiteral("last")},
                  {});
  if (a.help()) {
    CliPrintHelp(&kStatsCommand);
    return CliExitOk;
  }
  if (!a.ok())
    return CliUsageError(&kStatsCommand, a.error());
  if (a.positional().size() != 1)
    return CliUsageError(&kStatsCommand, QStringLiteral("podaj dokładnie jeden plik"));
  const QString modeText = a.value(QStringLiteral("mode"));
  // Left without a value on purpose of the branches below: each accepted word sets it and any
  // other text returns, so it is set wherever it is read. There is no default mode.
  int32_t mode;
  if (modeText == QLatin1String("cumulative"))
    mode = StatCumulative;
  else if (modeText == QLatin1String("level"))
    mode = StatLevel;
  else
    return CliUsageError(&kStatsCommand,
                         QStringLiteral("--mode wymaga wartości cumulative albo level"));
  const int loaded = CliLoadFile(a.positional().first());
  if (loaded != CliExitOk)
    return loaded;
  // Needs the items of the load above. Its exitCode must be tested before history is dereferenced,
  // since the pointer stays null when the history number is refused.
  const CliHistoryChoice choice = CliChooseHistory(kStatsCommand, a);
  if (choice.exitCode != CliExitOk)
    return choice.exitCode;
  const StatResult r = ComputeDistribution(*choice.history, mode, choice.first, choice.last);

  JsonWriter j;
  j.beginObject();
  j.key("classLow").value(r.classLow);
  j.key("classHigh").value(r.classHigh);
  j.key("classCount").value(r.classCount);
  j.key("percent").array(r.percent);
  j.key("percentMax").value(r.percentMax);
  j.key("percentStep").value(r.percentStep);
  // statLevels belongs to the cumulative mode, so level mode omits the key entirely instead of
  // printing an empty array. A reader of the output has to allow for its absence.
  if (mode == StatCumulative)
    j.key("statLevels").array(r.statLevels);
  j.endObject();
  return j.printResult();
}

} // namespace
