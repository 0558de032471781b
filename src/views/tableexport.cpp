#include "views/tableexport.h"

#include "data/items.h"

#include <QSaveFile>

bool WriteTableExport(const QString &path, const std::vector<StoredRecord> &records,
                      const TableTotals &totals) {
  const QByteArray bytes = ExportTableText(FieldsOf(records), totals);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return CommitSaveFile(file);
}
