#include "core/files/tableexport.h"

#include "core/items/savefile.h"

bool WriteTableExport(const QString &path, const std::vector<StoredRecord> &records,
                      const TableTotals &totals) {
  return SaveTableExport(path, records, totals).ok;
}

SaveResult SaveTableExport(const QString &path, const std::vector<StoredRecord> &records,
                           const TableTotals &totals) {
  // The path comes from the save dialog: a link there is where the user wants the table.
  return SaveFileAtomically(path, ExportTableText(FieldsOf(records), totals), LinkRule::Follow);
}
