#pragma once
// The records of a table item in its database table, in table order.

#include "views/tablecalc.h"

#include <QtGlobal>

#include <vector>

class TableStruct;

struct StoredRecord {
  qint64 id = 0; // the row's key in the database table
  TableRecord fields;
};

std::vector<StoredRecord> LoadTableRecords(const TableStruct &table);
bool AppendTableRecord(const TableStruct &table, const TableRecord &record);
bool UpdateTableRecord(const TableStruct &table, const StoredRecord &record);
bool DeleteTableRecord(const TableStruct &table, qint64 id);

std::vector<TableRecord> FieldsOf(const std::vector<StoredRecord> &records);
