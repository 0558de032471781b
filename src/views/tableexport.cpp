/*
 * Exports the records' fields, without their row ids, and the totals as text.
 */
#include "views/tableexport.h"

#include "data/savefile.h"

bool WriteTableExport(const QString &path, const std::vector<StoredRecord> &records,
                      const TableTotals &totals) {
  return WriteFileAtomically(path, ExportTableText(FieldsOf(records), totals));
}
