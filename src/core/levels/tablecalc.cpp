/*
 * Builds the ten text cells of a table record from a measurement summary and derives the table's
 * other results from such cells. MakeSummaryRecord formats a summary and cuts the cells to their
 * field sizes. The totals, the LEX,T update and the graph series then read numbers back out of
 * that text, so the cell formats and the scanning helpers must change together. Totals gather
 * record by record in TableTotalsAccumulator, become three lines in TableResultLines, and go with
 * the records into the export text.
 */
#include "core/levels/tablecalc.h"

#include "core/items/items.h"
#include "core/items/tableitem.h"
#include "core/levels/levels.h"

#include <QStringEncoder>

#include <charconv>
#include <cmath>

const std::array<QString, 10> &TableFieldNames() {
  static const std::array<QString, 10> names = {
      QStringLiteral("Nazwa"), QStringLiteral("Data/Czas"), QStringLiteral("Czas pomiaru"),
      QStringLiteral("Lpk"),   QStringLiteral("Leq"),       QStringLiteral("Lmx"),
      QStringLiteral("Lmn"),   QStringLiteral("LAE"),       QStringLiteral("Te"),
      QStringLiteral("LEX,T")};
  return names;
}

// std::from_chars takes neither leading blanks nor a plus sign, so both are skipped by hand first.
// A cell "67.4 (A)" gives 67.4, since parsing stops at the blank.
std::optional<double> ScanLeadingNumber(const QString &cell) {
  const QByteArray bytes = cell.toLatin1();
  const char *p = bytes.constData();
  const char *end = p + bytes.size();
  while (p < end && (*p == ' ' || *p == '\t'))
    ++p;
  if (p < end && *p == '+')
    ++p;
  double v = 0;
  auto [next, ec] = std::from_chars(p, end, v);
  // std::from_chars also accepts words such as "inf" and "nan"; the finite check keeps them out of
  // the sums.
  if (ec != std::errc() || next == p || !std::isfinite(v))
    return std::nullopt;
  return v;
}

namespace {

// "%lu" values separated by single characters, as the duration and Te cells hold them.
std::vector<unsigned long> ScanNumbers(const QString &cell, int count) {
  std::vector<unsigned long> out;
  const QByteArray bytes = cell.toLatin1();
  const char *p = bytes.constData();
  const char *end = p + bytes.size();
  // Stops at the first group that is not a number, so the result may be shorter than count and
  // callers must check its size. "01:30:15" with count 3 gives 1, 30 and 15.
  for (int i = 0; i < count; ++i) {
    while (p < end && *p == ' ')
      ++p;
    unsigned long v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || next == p)
      break;
    out.push_back(v);
    p = next;
    if (i + 1 < count) {
      if (p >= end)
        break;
      // Whatever character stands here is skipped unchecked, and only between two numbers.
      ++p; // the separator character
    }
  }
  return out;
}

QString Fixed1(double v) {
  return QString::asprintf("%.1f", v);
}

// The negated comparison also turns a NaN exposure time into "---", which a plain <= 0 test would
// let through.
QString LexCell(double leq, double exposureSeconds) {
  if (leq == kNoValue || leq == kOverRange || !(exposureSeconds > 0))
    return QStringLiteral("---");
  return Fixed1(ExposureLevelLex(leq, exposureSeconds));
}

// Turns a cell back into a level: text starting with '^' becomes kOverRange, and other text
// without a number ("___._", "---", empty) becomes kNoValue.
double CellValue(const QString &cell) {
  if (const auto v = ScanLeadingNumber(cell))
    return *v;
  return cell.startsWith(QLatin1Char('^')) ? kOverRange : kNoValue;
}

} // namespace

// Lengths count UTF-16 units, and cells already within their size stay untouched.
void FitRecordToFields(TableRecord &record) {
  for (size_t f = 0; f < record.size(); ++f) {
    QString &cell = record[f];
    const qsizetype size = kTableFields[f].size;
    if (cell.size() <= size)
      continue;
    cell.truncate(size);
    // Never half a character.
    if (cell.back().isHighSurrogate())
      cell.chop(1);
  }
}

// Seconds beyond the whole minute are dropped: 5430 gives "01:30". Zero, negative, NaN and values
// from 1e9 up give "00:00", which also keeps the integer cast within range.
QString TeCellText(double exposureSeconds) {
  const unsigned long s = exposureSeconds > 0 && exposureSeconds < 1e9
                              ? (unsigned long)(std::trunc(exposureSeconds))
                              : 0;
  return QString::asprintf("%02lu:%02lu", s / 3600, (s % 3600) / 60);
}

// Places each value by its name: the letters inside the name are removed and the rest is compared
// with the field names Lpk to Te. Cells that no name matches stay empty.
TableRecord MakeSummaryRecord(const SummaryStruct &s, const QString &nodeText,
                              double exposureTime) {
  TableRecord r;
  r[ColName] = nodeText;
  r[ColDateTime] =
      (s.date ? FormatDateTime(QStringLiteral("yyyy-mm-dd "), *s.date) : QString()) +
      (s.startTime ? FormatDateTime(QStringLiteral("hh:nn:ss"), *s.startTime) : QString());
  r[ColDuration] = s.duration ? FormatDateTime(QStringLiteral("hh:nn:ss"), *s.duration) : QString();
  r[ColTe] = TeCellText(exposureTime);
  const auto &fields = TableFieldNames();
  // The first null name ends the list, so names after a gap are not read.
  for (int i = 0; i < kMaxNames && !s.names[size_t(i)].isNull(); ++i) {
    const QString &name = s.names[size_t(i)];
    const double v = s.values[size_t(i)];
    QString candidate = name;
    // Slots 2 and 3 carry two letters after the "L", slot 4 none and the others one, so "LAeq" in
    // slot 0 becomes "Leq" and "LAFmx" in slot 2 becomes "Lmx". LAE is exempt because "LE" would
    // match no field.
    if (name != QStringLiteral("LAE")) {
      if (i == 2 || i == 3)
        candidate.remove(1, 2);
      else if (i != 4)
        candidate.remove(1, 1);
    }
    candidate = candidate.trimmed();
    int field = -1;
    for (int f = ColLpk; f <= ColTe; ++f)
      if (fields[size_t(f)].trimmed() == candidate) {
        field = f;
        break;
      }
    if (field < 0)
      continue;
    // The letters come from the unshortened name; a blank replaces one that a short name lacks.
    const QChar second = name.size() > 1 ? name[1] : QChar(u' ');
    const QChar third = name.size() > 2 ? name[2] : QChar(u' ');
    QString cell;
    if (v == kNoValue)
      cell = QStringLiteral("___._");
    else if (v == kOverRange)
      cell = QStringLiteral("^^^.^");
    else if (i == 2 || i == 3)
      cell = Fixed1(v) + QStringLiteral(" (") + second + third + QLatin1Char(')');
    else
      cell = Fixed1(v) + QStringLiteral(" (") + second + QLatin1Char(')');
    r[size_t(field)] = cell;
    // LEX,T is written only along with a Leq value, here from the unrounded level.
    if (candidate == QStringLiteral("Leq"))
      r[ColLex] = LexCell(v, exposureTime);
  }
  FitRecordToFields(r);
  return r;
}

// Date-time and name are matched independently, so two different records can together make a
// duplicate. The probe is built like a stored record, so a long node text is compared in its cut
// form. The 28800 seconds affect only Te and LEX,T, which are not compared.
bool IsRecordDuplicate(const std::vector<TableRecord> &records, const SummaryStruct &s,
                       const QString &nodeText) {
  const TableRecord probe = MakeSummaryRecord(s, nodeText, 28800);
  bool sameTime = false, sameName = false;
  for (const TableRecord &r : records) {
    sameTime = sameTime || r[ColDateTime] == probe[ColDateTime];
    sameName = sameName || r[ColName] == probe[ColName];
  }
  return sameTime && sameName;
}

void TableRecordIndex::clear() {
  times_.clear();
  names_.clear();
}

void TableRecordIndex::add(const TableRecord &record) {
  ++times_[record[ColDateTime]];
  ++names_[record[ColName]];
}

// Only the presence of the keys counts, not their number, which gives the same answer as a scan of
// the records.
bool TableRecordIndex::isDuplicate(const SummaryStruct &s, const QString &nodeText) const {
  const TableRecord probe = MakeSummaryRecord(s, nodeText, 28800);
  return times_.contains(probe[ColDateTime]) && names_.contains(probe[ColName]);
}

// Works from the displayed text, so Leq enters with its one decimal and Te in whole minutes:
// "08:00" gives 28800 seconds.
void UpdateRecordLex(TableRecord &record) {
  const auto te = ScanNumbers(record[ColTe], 2);
  const auto leq = ScanLeadingNumber(record[ColLeq]);
  if (!leq || te.empty()) {
    record[ColLex] = QStringLiteral("---");
    return;
  }
  const double seconds = double(te[0]) * 3600 + (te.size() > 1 ? double(te[1]) * 60 : 0);
  record[ColLex] = seconds > 0 ? Fixed1(ExposureLevelLex(*leq, seconds)) : QStringLiteral("---");
  FitRecordToFields(record);
}

void TableTotalsAccumulator::add(const TableRecord &r) {
  const double lpk = CellValue(r[ColLpk]);
  const double leq = CellValue(r[ColLeq]);
  const double lmx = CellValue(r[ColLmx]);
  const double lex = CellValue(r[ColLex]);
  // Once cleared, allSame_ stays cleared. A Leq cell without an opening bracket and a character
  // after it, such as "___._", clears it too.
  if (allSame_) {
    const qsizetype open = r[ColLeq].indexOf(QLatin1Char('('));
    if (open < 0 || open + 1 >= r[ColLeq].size()) {
      allSame_ = false;
    } else {
      const QChar c = r[ColLeq][open + 1];
      if (letter_.isNull())
        letter_ = c;
      else if (c != letter_)
        allSame_ = false;
    }
  }
  // Tested again because the block above may just have cleared it; the record that breaks the
  // sameness is not summed.
  if (allSame_) {
    const auto d = ScanNumbers(r[ColDuration], 3);
    double seconds = 0;
    if (d.size() > 0)
      seconds += double(d[0]) * 3600;
    if (d.size() > 1)
      seconds += double(d[1]) * 60;
    if (d.size() > 2)
      seconds += double(d[2]);
    // Energy is weighted by the seconds of the duration cell; result() divides by their sum to get
    // the mean level.
    energyTime_ += LevelToEnergy(leq) * seconds;
    totalDuration_ += seconds;
  }
  const QString tab = QStringLiteral("\t");
  // The first record sets the maximum whatever its value, and the strict comparison keeps the
  // earlier record on a tie.
  if (!any_ || lpk > bestPk_) {
    bestPk_ = lpk;
    label1_ = r[ColLpk] + tab + r[ColName];
  }
  if (!any_ || lmx > bestMx_) {
    bestMx_ = lmx;
    label2_ = r[ColLmx] + tab + r[ColName];
  }
  any_ = true;
  if (lex != 0)
    lexEnergy_ += LevelToEnergy(lex);
}

// Changes nothing, so it can be called between additions. Without records the first two labels are
// a lone tab, which keeps their two-part form.
TableTotals TableTotalsAccumulator::result() const {
  TableTotals t;
  t.allSame = allSame_;
  t.totalDuration = totalDuration_;
  const QString tab = QStringLiteral("\t");
  t.label1 = any_ ? label1_ : tab;
  t.label2 = any_ ? label2_ : tab;
  // One fifth of the summed energy: five records of equal energy yield the energy of one.
  if (lexEnergy_ != 0)
    t.label4 = QString::asprintf("%.1f dB", EnergyToLevel(0.2 * lexEnergy_)) +
               QStringLiteral("   Tygodniowe narażenie na hałas");
  // The Leq of the table is shown only while it can be computed; otherwise the label is
  // cleared so that it never shows a level of records that are gone.
  if (t.allSame && t.totalDuration != 0)
    t.label3 = QString::asprintf("%.1f dB", EnergyToLevel(energyTime_ / t.totalDuration)) +
               QStringLiteral("   Równoważny poziom dźwięku dla całego zestawienia");
  t.leqPageVisible = t.allSame;
  return t;
}

TableTotals ComputeTableTotals(const std::vector<TableRecord> &records) {
  TableTotalsAccumulator sum;
  for (const TableRecord &r : records)
    sum.add(r);
  return sum.result();
}

// Only the first tab, the one between cell and name, becomes three blanks; label4 has none and
// passes unchanged.
std::array<QString, 3> TableResultLines(const TableTotals &totals) {
  auto firstTab = [](QString s) {
    const qsizetype i = s.indexOf(QLatin1Char('\t'));
    if (i >= 0)
      s.replace(i, 1, QStringLiteral("   "));
    return s;
  };
  return {QStringLiteral("Max. Lpk: ") + firstTab(totals.label1),
          QStringLiteral("Max. Lmx: ") + firstTab(totals.label2),
          QStringLiteral("LEw,x = ") + firstTab(totals.label4)};
}

// The totals are taken as given, so the caller must pass those computed from these same records.
QByteArray ExportTableText(const std::vector<TableRecord> &records, const TableTotals &totals) {
  QString text;
  for (const QString &name : TableFieldNames())
    text += name + QLatin1Char('\t');
  text += QLatin1Char('\n');
  for (const TableRecord &r : records) {
    for (const QString &cell : r)
      text += cell + QLatin1Char('\t');
    text += QLatin1Char('\n');
  }
  text += QLatin1Char('\n');
  for (const QString &line : TableResultLines(totals))
    text += line + QLatin1Char('\n');
  return ToCp1250(text);
}

// The dot is added before the replacement and is not in the replaced set, so it survives: "Hala
// 1/2" becomes "Hala_1_2.txt".
QString ProposedExportName(const QString &nodeText) {
  QString name = nodeText + QLatin1Char('.');
  for (QChar &c : name)
    if (QStringLiteral("/\\?%*:|\"<> ").contains(c))
      c = u'_';
  return name + QStringLiteral("txt");
}

// Each record adds one entry to the names and to every series, even for an empty cell, so one
// index means the same record throughout.
TableSeries LoadSeries(const std::vector<TableRecord> &records) {
  TableSeries s;
  for (const TableRecord &r : records) {
    s.names.push_back(r[ColName]);
    for (size_t j = 0; j < kSeriesFields.size(); ++j) {
      const QString &cell = r[size_t(kSeriesFields[j])];
      double v = -1;
      quint16 letters = 0;
      if (cell == QStringLiteral("___._")) {
        v = 0;
      } else if (cell == QStringLiteral("^^^.^")) {
        v = 1000;
      } else if (!cell.isEmpty()) {
        // A cell that holds no number (such as "---") draws as an empty one.
        v = ScanLeadingNumber(cell).value_or(-1);
        const qsizetype open = cell.indexOf(QLatin1Char('('));
        if (v != -1 && open >= 0) {
          const ushort first = open + 1 < cell.size() ? cell[open + 1].unicode() & 0xFF : 0;
          const ushort next = open + 2 < cell.size() ? cell[open + 2].unicode() & 0xFF : 0;
          // The first letter goes into the low byte, the second into the high byte: "(AF)" gives
          // 65 + 256 * 70 = 17985. For "(A)" the high byte holds the bracket, which
          // SeriesLetterText leaves out for one-letter series.
          letters = quint16(first + 256 * next);
        }
      }
      s.values[j].push_back(v);
      s.letters[j].push_back(letters);
    }
  }
  return s;
}

// The two tests keep the markers -1, 0 and 1000 out of both limits. Values 61.3 and 74.8 give 61
// and 75 before NiceScale.
SeriesAxis SelectSeriesAxis(const std::vector<double> &values) {
  SeriesAxis a;
  double lo = 1000, hi = 0;
  for (double v : values) {
    if (v > 0 && v < lo)
      lo = v;
    if (v < 1000 && v > hi)
      hi = v;
  }
  lo = std::floor(lo);
  hi = std::ceil(hi);
  // Still true only if no value was usable, since lo starts at 1000 and hi at 0.
  if (lo > hi) {
    lo = 50;
    hi = 60;
  }
  // Must run before the limits are stored, because it widens lo and hi in place.
  a.valueStep = NiceScale(lo, hi);
  a.valueMin = lo;
  a.valueMax = hi;
  return a;
}

// Exact comparison works because LoadSeries stores these markers as whole constants.
QString SeriesValueText(double value) {
  if (value == 0)
    return QStringLiteral("___._");
  if (value == 1000)
    return QStringLiteral("^^^.^");
  if (value == -1)
    return QStringLiteral("-");
  return QString::asprintf("%.1f", value);
}

// Indices 2 and 3 are Lmx and Lmn in kSeriesFields, the series with two letters.
QString SeriesLetterText(quint16 letters, int series) {
  if (letters == 0)
    return QString();
  const QChar first(letters & 0xFF), second(letters >> 8);
  if (series == 2 || series == 3)
    return QStringLiteral(" (") + first + second + QLatin1Char(')');
  return QStringLiteral(" (") + first + QLatin1Char(')');
}

// Rounds up: 41 records at 20 rows need (41 + 19) / 20 = 3 pages. An empty table still takes one
// page, and without a usable row count each record gets its own.
int TablePageCount(int records, int rowsPerPage) {
  if (rowsPerPage <= 0)
    return records > 0 ? records : 1;
  return records <= 0 ? 1 : (records + rowsPerPage - 1) / rowsPerPage;
}
