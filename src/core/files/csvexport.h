#pragma once
// Spreadsheet exports: a history's samples and a table's records as CSV (UTF-8, fields
// separated by commas, quoted where needed, CR LF line ends). Numbers always use '.',
// whatever the locale. The window library and the command-line tool share them.

#include "core/levels/tablecalc.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class HistoryStruct;
class QIODevice;

// One CSV field: quoted (with doubled quotes) when it holds a comma, a quote or a line
// break, or starts or ends with a space.
QByteArray CsvField(const QString &text);
// The shortest fixed-point text that reads back to the same double.
QByteArray CsvNumber(double value);

// The flag of a level that is not a number: "brak" for no value or below the measuring
// range (0), "przekroczenie" for above it (1000), empty for an ordinary level.
QString LevelFlagText(double value);

// The samples first..last (inclusive, held to the history) of a history: a header row,
// then one row per sample with its number, its clock time (ISO 8601, date and time when
// the history has a date), the levels of every column, whether it lies in a cut area,
// and a flag per level column. Written to out in pieces; progress, when given, is told
// the rows done so far and may return false to stop. False when a write failed or the
// export was stopped.
bool WriteHistoryCsv(QIODevice &out, const HistoryStruct &history, int32_t first, int32_t last,
                     const std::function<bool(int64_t rowsDone, int64_t rows)> &progress = {});
QByteArray HistoryCsv(const HistoryStruct &history, int32_t first, int32_t last);

// The table's records with every level as a number, its unit and a flag in columns of
// their own, then an empty row and the table's results.
QByteArray TableCsv(const std::vector<TableRecord> &records, const TableTotals &totals);
