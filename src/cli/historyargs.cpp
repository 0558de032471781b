/*
 * Turns command-line text into sample positions for commands that work on one history.
 * CliParseRange handles the syntax of A:B, and CliChooseHistory resolves the history and range
 * options against the loaded items, so a file must be loaded first.
 */
#include "cli/historyargs.h"

#include "core/items/items.h"

#include <limits>

// Splits at the first colon: "5:9" gives 5 and 9. The outputs are left untouched on failure, and
// the order of the ends is not checked, so callers compare them.
bool CliParseRange(const QString &text, int64_t &first, int64_t &last) {
  const qsizetype colon = text.indexOf(u':');
  if (colon < 0)
    return false;
  const auto a = CliParseInt(text.left(colon));
  const auto b = CliParseInt(text.mid(colon + 1));
  if (!a || !b)
    return false;
  first = *a;
  last = *b;
  return true;
}

// Callers must test exitCode and not the pointer: when the range is refused, history is already
// set while first and last still hold their defaults. The history belongs to the loaded items, not
// to the returned struct.
CliHistoryChoice CliChooseHistory(const CliCommand &command, const CliArgs &args) {
  CliHistoryChoice c;
  const std::vector<HistoryStruct *> histories = CliHistories();
  int64_t index = 0;
  if (args.has(QStringLiteral("history"))) {
    const auto k = CliParseInt(args.value(QStringLiteral("history")));
    if (!k) {
      c.exitCode = CliUsageError(&command, QStringLiteral("--history wymaga liczby całkowitej"));
      return c;
    }
    index = *k;
  }
  if (index < 0 || index >= int64_t(histories.size())) {
    c.exitCode = CliUsageError(
        &command, histories.empty()
                      ? QStringLiteral("plik nie zawiera żadnej historii")
                      : QStringLiteral("plik zawiera historie o numerach 0..%1, nie ma historii %2")
                            .arg(histories.size() - 1)
                            .arg(index));
    return c;
  }
  c.history = histories[size_t(index)];
  const int64_t count = c.history->sampleCount;
  int64_t first = 0, last = count - 1;
  // Both options share one parsing path; the conditional expression at the end of the loop picks
  // which variable is assigned.
  for (const char *name : {"first", "last"}) {
    const QString option = QString::fromLatin1(name);
    if (!args.has(option))
      continue;
    const auto v = CliParseInt(args.value(option));
    if (!v) {
      c.exitCode =
          CliUsageError(&command, QStringLiteral("--%1 wymaga liczby całkowitej").arg(option));
      return c;
    }
    (option == QLatin1String("first") ? first : last) = *v;
  }
  // An empty history fails here even without options, because its default range is 0..-1.
  if (first < 0 || last >= count || first > last) {
    c.exitCode = CliUsageError(
        &command, QStringLiteral("zakres próbek %1..%2 nie mieści się w historii 0..%3")
                      .arg(first)
                      .arg(last)
                      .arg(count - 1));
    return c;
  }
  c.first = int32_t(first);
  c.last = int32_t(last);
  return c;
}
