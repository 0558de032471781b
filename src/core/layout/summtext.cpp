/*
 * Builds the texts of the summary from one measurement item. BuildSummaryText fills the first
 * line, the filter text and the label and value pairs, with ValueText turning each stored number
 * into a time, a level or a marker. The copy text is assembled last, from the finished lines.
 */
#include "core/layout/summtext.h"

#include "core/items/items.h"
#include "core/levels/levels.h"

#include <cmath>

namespace {

QString TwoDigits(double v) {
  return QString::asprintf("%02.0f", std::round(v)).rightJustified(2, QLatin1Char('0'));
}

// The first letter of the name decides the form: T takes the item's time fields instead of
// values[i], and E takes the unit Pa2h. The two markers are compared before formatting, so they
// never reach FormatLevel01.
QString ValueText(const SummaryStruct &item, int i) {
  const QString &name = item.names[size_t(i)];
  if (name.startsWith(QLatin1Char('T')))
    return TwoDigits(item.teHours) + QLatin1Char('h') + TwoDigits(item.teMinutes) +
           QLatin1Char('m') + TwoDigits(item.teSeconds) + QLatin1Char('s');
  const double v = item.values[size_t(i)];
  if (v == kOverRange)
    return QStringLiteral("^^^.^");
  if (v == kNoValue)
    return QStringLiteral("___._");
  return FormatLevel01(v) +
         (name.startsWith(QLatin1Char('E')) ? QStringLiteral("  Pa2h") : QStringLiteral("  dB"));
}

} // namespace

SummaryText BuildSummaryText(const SummaryStruct &item) {
  SummaryText t;
  t.firstLine =
      (item.date ? FormatDateTime(QStringLiteral("yyyy-mm-dd "), *item.date) : QString()) +
      (item.startTime ? FormatDateTime(QStringLiteral("hh:nn"), *item.startTime) : QString());
  t.copyText = t.firstLine + QLatin1Char('\n');

  const char w = item.rmsWeighting;
  if (w == 'A' || w == 'C' || w == 'L' || w == 'O' || w == 'G') {
    const char peak = (w == 'A' || w == 'C') ? 'C' : 'L';
    t.filterText = QStringLiteral("Filtr RMS:") + QLatin1Char(w) +
                   QStringLiteral("       Filtr Peak:") + QLatin1Char(peak);
  }

  QString range = QString::number(item.scaleLow, 'g', 15) + QLatin1Char('-') +
                  QString::number(item.scaleHigh, 'g', 15) + QStringLiteral(" dB");
  if (item.overload != 0)
    range += QStringLiteral(" Było przesterowanie.");
  t.lines.push_back({QStringLiteral("Zakres:"), range, 80});

  const QString duration =
      item.duration ? FormatDateTime(QStringLiteral("hh:nn:ss"), *item.duration) : QString();
  t.lines.push_back({QStringLiteral("Czas pomiaru:"), duration, 120});

  // A null name ends the list early; an empty but non-null name would still get a line.
  for (int i = 0; i < kMaxNames && !item.names[size_t(i)].isNull(); ++i)
    t.lines.push_back({item.names[size_t(i)] + QLatin1Char(':'), ValueText(item, i), 80});

  // The filter text is not part of the copy.
  for (const SummaryLine &line : t.lines)
    t.copyText += line.label + QLatin1Char(' ') + line.value + QLatin1Char('\n');
  return t;
}
