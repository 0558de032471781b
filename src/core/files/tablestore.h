#pragma once
// The records of a table item in its database table, in table order.

#include "core/levels/tablecalc.h"

#include <QtGlobal>

#include <optional>
#include <vector>

class TableStruct;

struct StoredRecord {
  qint64 id = 0; // the row's key in the database table
  TableRecord fields;
};

std::vector<StoredRecord> LoadTableRecords(const TableStruct &table);
bool AppendTableRecord(const TableStruct &table, const TableRecord &record);
// Appends the record and returns its key; none when the database refuses it.
std::optional<qint64> InsertTableRecord(const TableStruct &table, const TableRecord &record);
bool UpdateTableRecord(const TableStruct &table, const StoredRecord &record);
bool DeleteTableRecord(const TableStruct &table, qint64 id);

// Counts the writes to a table's records, so that a window showing them can tell whether
// another window changed them since it last read them.
quint64 TableGeneration(const TableStruct &table);

std::vector<TableRecord> FieldsOf(const std::vector<StoredRecord> &records);
