#pragma once
// Writing a table's export file.

#include "core/files/tablestore.h"
#include "core/items/savefile.h"

#include <QString>

// Writes the export of the records and results to path, replacing the file atomically;
// false when it cannot be written whole.
bool WriteTableExport(const QString &path, const std::vector<StoredRecord> &records,
                      const TableTotals &totals);
// The same with the reason of a failure.
SaveResult SaveTableExport(const QString &path, const std::vector<StoredRecord> &records,
                           const TableTotals &totals);
