/*
 * Loads, inserts, updates and deletes the rows of a table item's database table, each row being
 * ten text fields plus its rowid. The rowid read by LoadTableRecords is the key by which
 * UpdateTableRecord and DeleteTableRecord find the row again. The write functions share one
 * in-memory counter per table file name, which TableGeneration reads. An item without a table ends
 * a load or a write before the database is opened.
 */
#include "core/files/tablestore.h"

#include "core/items/tableitem.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Keyed by file name and held only in memory, so the counts start from zero in each run of the
// program.
QHash<QString, quint64> &generations() {
  static QHash<QString, quint64> g;
  return g;
}

void changed(const TableStruct &table) {
  ++generations()[table.fileName()];
}

// Identifiers cannot be bound as placeholders, so the driver quotes them before they are joined
// into the SQL text.
QStringList QuotedFields(const QSqlDatabase &db) {
  QStringList fields;
  for (const QString &name : TableFieldNames())
    fields << db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
  return fields;
}

} // namespace

// A failed query and an empty table both give an empty vector.
std::vector<StoredRecord> LoadTableRecords(const TableStruct &table) {
  std::vector<StoredRecord> out;
  if (!table.hasTable())
    return out;
  QSqlDatabase db = NadirDatabase();
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT rowid, ") + QuotedFields(db).join(QStringLiteral(", ")) +
              QStringLiteral(" FROM ") + table.quotedName() + QStringLiteral(" ORDER BY rowid")))
    return out;
  while (q.next()) {
    StoredRecord r;
    r.id = q.value(0).toLongLong();
    // Column 0 is the rowid, so field i sits in result column i + 1.
    for (int i = 0; i < 10; ++i)
      r.fields[size_t(i)] = q.value(i + 1).toString();
    out.push_back(std::move(r));
  }
  return out;
}

bool AppendTableRecord(const TableStruct &table, const TableRecord &record) {
  return InsertTableRecord(table, record).has_value();
}

std::optional<qint64> InsertTableRecord(const TableStruct &table, const TableRecord &record) {
  if (!table.hasTable())
    return std::nullopt;
  QSqlDatabase db = NadirDatabase();
  QSqlQuery q(db);
  QStringList marks;
  for (int i = 0; i < 10; ++i)
    marks << QStringLiteral("?");
  q.prepare(QStringLiteral("INSERT INTO ") + table.quotedName() + QStringLiteral(" (") +
            QuotedFields(db).join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
            marks.join(QStringLiteral(", ")) + QStringLiteral(")"));
  // The binding order must match QuotedFields. A null string is replaced by an empty one so that
  // it is not stored as SQL NULL.
  for (const QString &cell : record)
    q.addBindValue(cell.isNull() ? QStringLiteral("") : cell);
  if (!q.exec())
    return std::nullopt;
  changed(table);
  const QVariant id = q.lastInsertId();
  if (!id.isValid())
    return std::nullopt;
  return id.toLongLong();
}

bool UpdateTableRecord(const TableStruct &table, const StoredRecord &record) {
  if (!table.hasTable())
    return false;
  QSqlDatabase db = NadirDatabase();
  QStringList sets;
  for (const QString &field : QuotedFields(db))
    sets << field + QStringLiteral(" = ?");
  QSqlQuery q(db);
  q.prepare(QStringLiteral("UPDATE ") + table.quotedName() + QStringLiteral(" SET ") +
            sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE rowid = ?"));
  for (const QString &cell : record.fields)
    q.addBindValue(cell.isNull() ? QStringLiteral("") : cell);
  // Bound last, for the placeholder in the WHERE clause after the ten fields.
  q.addBindValue(record.id);
  changed(table);
  return q.exec();
}

bool DeleteTableRecord(const TableStruct &table, qint64 id) {
  if (!table.hasTable())
    return false;
  QSqlQuery q(NadirDatabase());
  q.prepare(QStringLiteral("DELETE FROM ") + table.quotedName() +
            QStringLiteral(" WHERE rowid = ?"));
  q.addBindValue(id);
  changed(table);
  return q.exec();
}

// A table not written to in this run gives 0, and value() adds no entry for it.
quint64 TableGeneration(const TableStruct &table) {
  return generations().value(table.fileName());
}

std::vector<TableRecord> FieldsOf(const std::vector<StoredRecord> &records) {
  std::vector<TableRecord> out;
  out.reserve(records.size());
  for (const StoredRecord &r : records)
    out.push_back(r.fields);
  return out;
}
