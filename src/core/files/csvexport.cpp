/*
 * Turns sample histories and table records into CSV bytes. A history is streamed to a device in
 * pieces of about 1 MiB, its rows built in ascending sample order because the cut-area lookup only
 * moves forward. A table is built whole in memory, and its level cells, which arrive as formatted
 * text, are split back into number, unit and flag. In both exports the header loop and the row
 * loop must apply the same column test, or values end up under the wrong headings.
 */
#include "core/files/csvexport.h"

#include "core/items/items.h"

#include <QBuffer>
#include <QDate>
#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

// A quote inside the text is doubled before the outer quotes are added, so a"b becomes "a""b".
QByteArray CsvField(const QString &text) {
  const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                     text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                     text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
  QByteArray bytes = text.toUtf8();
  if (!quote)
    return bytes;
  bytes.replace('"', "\"\"");
  return '"' + bytes + '"';
}

QByteArray CsvNumber(double value) {
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // A value whose fixed-point text needs more than 64 characters, such as 1e300, gives an empty
  // field.
  if (ec != std::errc())
    return QByteArray();
  return QByteArray(buffer, int(end - buffer));
}

// The comparison is exact: 0.1 and 999.9 are ordinary levels and give an empty text.
QString LevelFlagText(double value) {
  if (value == kNoValue)
    return QStringLiteral("brak");
  if (value == kOverRange)
    return QStringLiteral("przekroczenie");
  return QString();
}

namespace {

// The sixth column of the models with an overload flag holds 0 or 1, not a level.
bool IsOverloadColumn(const HistoryStruct &h, int k) {
  // The range test depends on the order of the model constants; a model inserted between these two
  // would count as having the flag.
  return k == 5 && h.model >= ModelVel10v2 && h.model <= ModelKd60;
}

QString ColumnName(const HistoryStruct &h, int k) {
  const QString &name = h.names[size_t(k)];
  return name.isEmpty() ? QStringLiteral("Kolumna %1").arg(k + 1) : name;
}

// Clock times of consecutive samples without a date conversion per row.
class SampleClock {
public:
  // An interval of 0 is taken as one second, so that consecutive rows still get different times.
  explicit SampleClock(const HistoryStruct &h)
      : interval_(std::max<uint32_t>(1, h.intervalSeconds)) {
    if (h.startTime) {
      const DateParts t = DecodeDateTime(*h.startTime);
      start_ = int64_t(t.hour) * 3600 + t.minute * 60 + t.second;
      hasTime_ = true;
    }
    if (h.date) {
      const DateParts d = DecodeDateTime(*h.date);
      // A date that QDate rejects leaves day0_ invalid, and text() then writes the time alone.
      day0_ = QDate(d.year, d.month, d.day);
    }
  }
  // ISO 8601 text of sample i, empty when the history has no start time.
  QByteArray text(int64_t i) {
    if (!hasTime_)
      return QByteArray();
    // With a start of 23:59:50 (86390) and an interval of 5, sample 3 gives 86405, which is day
    // offset 1 and second 5: 00:00:05 on the next day. The 64-bit product keeps long histories
    // from overflowing.
    const int64_t total = start_ + i * int64_t(interval_);
    const int64_t dayOffset = total / 86400;
    const int64_t s = total % 86400;
    char buffer[48];
    int n;
    if (day0_.isValid()) {
      // The date is recomputed only when the day changes; the initial offset of -1 makes the first
      // row fill the cache.
      if (dayOffset != cachedOffset_) {
        cachedOffset_ = dayOffset;
        cachedDay_ = day0_.addDays(dayOffset);
      }
      n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", cachedDay_.year(),
                        cachedDay_.month(), cachedDay_.day(), int(s / 3600), int(s % 3600 / 60),
                        int(s % 60));
    } else {
      // Without a valid date the time simply starts again from 00:00:00 after midnight.
      n = std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", int(s / 3600), int(s % 3600 / 60),
                        int(s % 60));
    }
    return QByteArray(buffer, std::max(n, 0));
  }

private:
  uint32_t interval_;
  int64_t start_ = 0;
  bool hasTime_ = false;
  QDate day0_;
  int64_t cachedOffset_ = -1;
  QDate cachedDay_;
};

// next is a cursor kept by the caller, so the cuts must be sorted by first and i must not decrease
// between calls. A skipped cut ended before i and cannot hold a later sample, even when cuts
// overlap. With cuts 2..4 and 8..9, sample 5 moves the cursor to the second cut and gives false,
// since 8 is greater than 5.
bool InCut(const std::vector<CutAreaStruct> &cuts, size_t &next, int32_t i) {
  while (next < cuts.size() && cuts[next].last < i)
    ++next;
  return next < cuts.size() && cuts[next].first <= i;
}

} // namespace

bool WriteHistoryCsv(QIODevice &out, const HistoryStruct &h, int32_t first, int32_t last,
                     const std::function<bool(int64_t, int64_t)> &progress) {
  // Only the leading columns that hold every sample are exported. The count stops at the first
  // shorter one, so a full column after it is left out too, and indexing by any sample number
  // below sampleCount stays in bounds.
  const int columns = std::clamp(h.columnCount, 0, kMaxColumns);
  int present = 0;
  while (present < columns && h.columns[size_t(present)].size() >= size_t(h.sampleCount))
    ++present;
  first = std::max(first, 0);
  // For 1000 samples a request of -5..2000 becomes 0..999. A range that is empty after this gives
  // the header row alone.
  last = std::min(last, h.sampleCount - 1);

  QByteArray chunk;
  chunk += "Próbka,Czas";
  for (int k = 0; k < present; ++k)
    chunk += ',' + CsvField(ColumnName(h, k));
  chunk += ",Wycięcie";
  for (int k = 0; k < present; ++k)
    if (!IsOverloadColumn(h, k))
      chunk += ',' + CsvField(ColumnName(h, k) + QStringLiteral(" znacznik"));
  chunk += "\r\n";

  // These words must match LevelFlagText, so that both exports flag levels alike.
  const QByteArray noValue = QStringLiteral("brak").toUtf8();
  const QByteArray overRange = QStringLiteral("przekroczenie").toUtf8();
  SampleClock clock(h);
  // Sorted in a copy, because InCut needs the order and the history is const.
  std::vector<CutAreaStruct> cuts = h.cutAreas;
  std::sort(cuts.begin(), cuts.end(),
            [](const CutAreaStruct &a, const CutAreaStruct &b) { return a.first < b.first; });
  size_t nextCut = 0;
  const int64_t rows = last >= first ? int64_t(last) - first + 1 : 0;
  char number[32];
  for (int32_t i = first; i <= last && rows > 0; ++i) {
    const int n = std::snprintf(number, sizeof number, "%d", int(i));
    chunk.append(number, n);
    chunk += ',';
    chunk += clock.text(i);
    for (int k = 0; k < present; ++k) {
      chunk += ',';
      const double v = h.columns[size_t(k)][size_t(i)];
      // Values that stand for no value or over range are never written as numbers.
      if (IsOverloadColumn(h, k) || (v != kNoValue && v != kOverRange && std::isfinite(v)))
        chunk += CsvNumber(v);
    }
    chunk += InCut(cuts, nextCut, i) ? ",1" : ",0";
    for (int k = 0; k < present; ++k) {
      if (IsOverloadColumn(h, k))
        continue;
      chunk += ',';
      const double v = h.columns[size_t(k)][size_t(i)];
      // These tests cover the values left blank in the level columns above: NaN and minus infinity
      // count as no value, plus infinity as over range. A finite ordinary level gets an empty
      // flag.
      if (v == kNoValue || std::isnan(v) || v == -HUGE_VAL)
        chunk += noValue;
      else if (v == kOverRange || v == HUGE_VAL)
        chunk += overRange;
    }
    chunk += "\r\n";
    // Progress is reported only after a full piece has been written, so an export smaller than 1
    // MiB never calls it and cannot be stopped. When false is returned, pieces already written
    // stay in out.
    if (chunk.size() >= (1 << 20)) {
      if (out.write(chunk) != chunk.size())
        return false;
      chunk.clear();
      if (progress && !progress(int64_t(i) - first + 1, rows))
        return false;
    }
  }
  if (!chunk.isEmpty() && out.write(chunk) != chunk.size())
    return false;
  return true;
}

QByteArray HistoryCsv(const HistoryStruct &history, int32_t first, int32_t last) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  WriteHistoryCsv(buffer, history, first, last);
  return bytes;
}

namespace {

// At most one of value and flag is filled; a blank cell leaves all three empty.
struct LevelCell {
  QByteArray value;
  QString unit;
  QString flag;
};

// "85.3 (AF)" gives 85.3 and "dB(AF)"; the texts that stand for no value or over range
// give an empty value and their flag.
LevelCell SplitLevelCell(const QString &cell) {
  LevelCell c;
  const QString text = cell.trimmed();
  if (text.isEmpty())
    return c;
  const qsizetype open = text.indexOf(QLatin1Char('('));
  const qsizetype close = text.indexOf(QLatin1Char(')'), open + 1);
  const QString letters =
      open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : QString();
  c.unit = QStringLiteral("dB") + (letters.isEmpty() ? QString() : '(' + letters + ')');
  // Tested before the number scan, so digits after the '^' are not exported as a level: "^140 (C)"
  // gives no value, the unit dB(C) and the over-range flag.
  if (text.startsWith(QLatin1Char('^'))) {
    c.flag = LevelFlagText(kOverRange);
  } else if (const auto v = ScanLeadingNumber(text)) {
    c.value = CsvNumber(*v);
  } else {
    c.flag = LevelFlagText(kNoValue);
  }
  return c;
}

// Short rows are padded with empty fields up to width and extra fields are dropped. The fields
// must already be quoted by the caller.
void AppendRow(QByteArray &out, const QList<QByteArray> &fields, int width) {
  for (int i = 0; i < width; ++i) {
    if (i)
      out += ',';
    if (i < fields.size())
      out += fields[i];
  }
  out += "\r\n";
}

} // namespace

QByteArray TableCsv(const std::vector<TableRecord> &records, const TableTotals &totals) {
  const auto &names = TableFieldNames();
  // A level takes three CSV columns and any other field one. The first test relies on the
  // constants from ColLpk to ColLae being consecutive.
  auto isLevel = [](int f) { return (f >= ColLpk && f <= ColLae) || f == ColLex; };
  QList<QByteArray> header;
  for (int f = 0; f < int(names.size()); ++f) {
    header << CsvField(names[size_t(f)]);
    if (isLevel(f))
      header << CsvField(names[size_t(f)] + QStringLiteral(" jednostka"))
             << CsvField(names[size_t(f)] + QStringLiteral(" znacznik"));
  }
  const int width = int(header.size());
  QByteArray out;
  AppendRow(out, header, width);
  for (const TableRecord &r : records) {
    QList<QByteArray> row;
    for (int f = 0; f < int(names.size()); ++f) {
      if (!isLevel(f)) {
        row << CsvField(r[size_t(f)]);
        continue;
      }
      LevelCell c = SplitLevelCell(r[size_t(f)]);
      // LEX,T is written without letters, and "---" when it cannot be computed.
      if (f == ColLex && !r[size_t(f)].trimmed().isEmpty())
        c.unit = QStringLiteral("dB");
      row << c.value << CsvField(c.unit) << CsvField(c.flag);
    }
    AppendRow(out, row, width);
  }
  // Unlike the rows from AppendRow, this separator has no commas.
  out += "\r\n";
  // "101.2 (C)<tab>name": the record's cell and the record's name.
  auto recordResult = [&](const QString &what, const QString &label) {
    const qsizetype tab = label.indexOf(QLatin1Char('\t'));
    const LevelCell c = SplitLevelCell(tab < 0 ? label : label.left(tab));
    const QString name = tab < 0 ? QString() : label.mid(tab + 1);
    AppendRow(out, {CsvField(what), c.value, CsvField(c.unit), CsvField(c.flag), CsvField(name)},
              width);
  };
  // "85.0 dB   description": the level, its unit and the description.
  auto levelResult = [&](const QString &what, const QString &label) {
    // "85.0 dB   description" gives 85, dB and the description. Without a leading number the value
    // and unit stay empty, but text after " dB" is still written.
    const auto v = ScanLeadingNumber(label);
    const qsizetype unit = label.indexOf(QStringLiteral(" dB"));
    const QString text = unit < 0 ? QString() : label.mid(unit + 3).trimmed();
    AppendRow(out,
              {CsvField(what), v ? CsvNumber(*v) : QByteArray(),
               v ? QByteArray("dB") : QByteArray(), QByteArray(), CsvField(text)},
              width);
  };
  recordResult(QStringLiteral("Max. Lpk"), totals.label1);
  recordResult(QStringLiteral("Max. Lmx"), totals.label2);
  // Only this result is optional; the other three rows are written even when their labels are
  // empty.
  if (!totals.label3.isEmpty())
    levelResult(QStringLiteral("Leq zestawienia"), totals.label3);
  levelResult(QStringLiteral("LEx,w"), totals.label4);
  return out;
}
