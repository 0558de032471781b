#pragma once
// The computations of a table of measurements: building a record from a summary, its
// LEX,T, the table's results (largest Lpk and Lmx, the duration-weighted Leq and the weekly
// exposure LEx,w), the export text and the series of the table graph. The table window,
// its graph and the command-line tool share them.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class SummaryStruct;

enum TableColumn {
  ColName = 0,
  ColDateTime = 1,
  ColDuration = 2,
  ColLpk = 3,
  ColLeq = 4,
  ColLmx = 5,
  ColLmn = 6,
  ColLae = 7,
  ColTe = 8,
  ColLex = 9
};

using TableRecord = std::array<QString, 10>;

// The field names "Nazwa" .. "LEX,T" in table order.
const std::array<QString, 10> &TableFieldNames();

// A number read from the start of a cell the way "%lf" reads it (leading blanks allowed,
// the rest of the cell ignored); none when no number starts the cell.
std::optional<double> ScanLeadingNumber(const QString &cell);

// The record a summary makes; its Te cell shows exposureTime (seconds) and LEX,T follows it.
TableRecord MakeSummaryRecord(const SummaryStruct &summary, const QString &nodeText,
                              double exposureTime);
// Cuts every cell to its field's size (the database refuses longer ones), so that the
// window, the store and the command-line tool hold the same record.
void FitRecordToFields(TableRecord &record);
// True when the table already holds a record with the summary's date and time and one
// with the node's text as its record holds it (such a summary is not added again).
bool IsRecordDuplicate(const std::vector<TableRecord> &records, const SummaryStruct &summary,
                       const QString &nodeText);
// The date-time and name cells of a table's records, so that the duplicate rule above costs
// the same however many records the table holds.
class TableRecordIndex {
public:
  void clear();
  void add(const TableRecord &record);
  // IsRecordDuplicate over the records added.
  bool isDuplicate(const SummaryStruct &summary, const QString &nodeText) const;

private:
  QHash<QString, int> times_;
  QHash<QString, int> names_;
};
// Recomputes the LEX,T cell from the record's Te and Leq cells.
void UpdateRecordLex(TableRecord &record);
// "%02u:%02u" of the hours and minutes in a number of seconds.
QString TeCellText(double exposureSeconds);

struct TableTotals {
  QString label1;             // largest Lpk cell, a tab, its record's name
  QString label2;             // the same for Lmx
  QString label3;             // the duration-weighted Leq of the table, empty when not computed
  QString label4;             // LEx,w, empty when no record has a LEX,T
  bool allSame = true;        // every Leq cell has the same weighting letter
  double totalDuration = 0;   // seconds summed while allSame held
  bool leqPageVisible = true; // the "Leq,n" page is shown exactly when allSame holds
};
TableTotals ComputeTableTotals(const std::vector<TableRecord> &records);

// The same results gathered one record at a time in table order, so that a record added
// at the end costs the same however many the table holds.
class TableTotalsAccumulator {
public:
  void add(const TableRecord &record);
  TableTotals result() const;

private:
  QChar letter_;
  bool allSame_ = true;
  bool any_ = false;
  double energyTime_ = 0, lexEnergy_ = 0, totalDuration_ = 0;
  double bestPk_ = 0, bestMx_ = 0;
  QString label1_, label2_;
};

// The export file: header, records, empty line, the three result lines; code page 1250,
// LF line ends, every field followed by a tab.
QByteArray ExportTableText(const std::vector<TableRecord> &records, const TableTotals &totals);
// The file name the export proposes for a table node's text.
QString ProposedExportName(const QString &nodeText);
// The three result lines as printed and exported ("Max. Lpk: ...", "Max. Lmx: ...",
// "LEw,x = ...").
std::array<QString, 3> TableResultLines(const TableTotals &totals);

// The table graph: per combo index (Lpk, Leq, Lmx, Lmn, LAE, LEX,T) the value of each
// record (0 "___._", 1000 "^^^.^", -1 empty or not a number) and its letters.
struct TableSeries {
  std::array<std::vector<double>, 6> values;
  std::array<std::vector<quint16>, 6> letters;
  std::vector<QString> names;
};
constexpr std::array<int, 6> kSeriesFields = {ColLpk, ColLeq, ColLmx, ColLmn, ColLae, ColLex};
TableSeries LoadSeries(const std::vector<TableRecord> &records);

struct SeriesAxis {
  double valueMin = 50;
  double valueMax = 60;
  double valueStep = 1;
};
// Limits from the values above 0 and below 1000, widened to whole steps; 50..60 without
// any usable value.
SeriesAxis SelectSeriesAxis(const std::vector<double> &values);
// The text under the graph for a record's value: "Wartość [dB]: " parts.
QString SeriesValueText(double value);
QString SeriesLetterText(quint16 letters, int series);

// Pages a printed table needs for a number of records and rows per page.
int TablePageCount(int records, int rowsPerPage);
