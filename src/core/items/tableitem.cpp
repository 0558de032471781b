/*
 * Stores each table item as one SQL table in a SQLite file in the start-up directory. Every
 * database operation first asks NadirDatabase for the connection, which opens, reopens or replaces
 * it as the path and the file require. A TableStruct becomes usable only when its constructor has
 * got through the final test query; a failure earlier leaves open_ false, and counting then
 * answers 0. The constructor and DeleteTable check a name with IsValidTableName before it goes,
 * quoted, into SQL.
 */
#include "core/items/tableitem.h"

#include "core/items/appstate.h"
#include "core/items/registry.h"

#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

// The order here is the column order of a created table. The last figures add up to 100 (26 + 19 +
// 9 + 5 × 7 + 6 + 5), so a changed width has to be balanced in another row.
const std::array<TableField, 10> kTableFields = {{
    {"Nazwa", 32, true, 26},
    {"Data/Czas", 32, true, 19},
    {"Czas pomiaru", 32, true, 9},
    {"Lpk", 16, false, 7},
    {"Leq", 16, false, 7},
    {"Lmx", 16, false, 7},
    {"Lmn", 16, false, 7},
    {"LAE", 16, false, 7},
    {"Te", 16, false, 6},
    {"LEX,T", 16, false, 5},
}};

namespace {
const QString kConnection = QStringLiteral("Nadir");

// Quoting is required: a name such as 2024_05_06_07_08_09 begins with a digit, which SQL does not
// accept in a bare identifier.
QString quoteIdentifier(const QSqlDatabase &db, const QString &name) {
  return db.driver()->escapeIdentifier(name, QSqlDriver::TableName);
}
QString quoteField(const QSqlDatabase &db, const QString &name) {
  return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}
} // namespace

QString NadirDatabasePath() {
  return QDir(App().startDirectory).filePath(QStringLiteral("Nadir.sqlite"));
}

QSqlDatabase NadirDatabase() {
  const QString path = NadirDatabasePath();
  if (QSqlDatabase::contains(kConnection)) {
    QSqlDatabase db = QSqlDatabase::database(kConnection, false);
    // A database file deleted under an open connection would take every later record
    // into the deleted file and lose it at exit; the connection starts again instead, so
    // that writes to the tables it lacks fail and are reported.
    if (db.databaseName() == path && (!db.isOpen() || QFile::exists(path))) {
      if (!db.isOpen())
        db.open();
      return db;
    }
    db.close();
    // Qt wants no QSqlDatabase handle left on a connection when it is removed, so the local one is
    // emptied first; CloseNadirDatabase uses an inner scope for the same purpose.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(kConnection);
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
  db.setDatabaseName(path);
  db.open();
  return db;
}

void CloseNadirDatabase() {
  if (!QSqlDatabase::contains(kConnection))
    return;
  {
    QSqlDatabase db = QSqlDatabase::database(kConnection, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(kConnection);
}

bool IsValidTableName(const QString &name) {
  if (name.isEmpty() || name.size() > 64)
    return false;
  for (QChar c : name)
    if (!(c == u'_' || (c >= u'0' && c <= u'9')))
      return false;
  return true;
}

QString TableFileName(const QDateTime &moment) {
  return moment.toString(QStringLiteral("yyyy_MM_dd_HH_mm_ss"));
}

QString TableDisplayName(const QDateTime &moment) {
  return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// In "2024-05-06 07-08-09" the dashes of the date are the first two and stay, while the third and
// fourth turn into colons, giving "2024-05-06 07:08:09".
QString TableCaption(const QString &caption) {
  QString result = caption;
  int dashes = 0;
  for (qsizetype i = 0; i < result.size(); ++i) {
    if (result[i] != u'-')
      continue;
    ++dashes;
    if (dashes == 3 || dashes == 4)
      result[i] = u':';
  }
  return result;
}

bool HasDateTimeShape(const QString &s) {
  // Positions counted from 1: '-' at 5 and 8, ' ' at 11, ':' at 14 and 17.
  return s.size() > 16 && s[4] == u'-' && s[7] == u'-' && s[10] == u' ' && s[13] == u':' &&
         s[16] == u':';
}

TableStruct::TableStruct(const QString &fileName, bool create) : fileName_(fileName) {
  exposureTime = 28800;
  if (!IsValidTableName(fileName))
    return;
  QSqlDatabase db = NadirDatabase();
  if (!db.isOpen())
    return;
  const QString table = quoteIdentifier(db, fileName);
  if (create) {
    // Tables of all projects lie beside each other in the start-up directory.
    QDir::setCurrent(App().startDirectory);
    QStringList columns;
    for (const TableField &f : kTableFields) {
      const QString field = quoteField(db, QString::fromUtf8(f.name));
      QString column = field + QStringLiteral(" VARCHAR(%1)").arg(f.size);
      if (f.required)
        column += QStringLiteral(" NOT NULL");
      column += QStringLiteral(" CHECK (length(%1) <= %2)").arg(field).arg(f.size);
      columns << column;
    }
    // Dropping and creating share one transaction, so when the new table cannot be created the
    // rollback brings back the old one with its records.
    if (!db.transaction())
      return;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + table) ||
        !q.exec(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") +
                columns.join(QStringLiteral(", ")) + QStringLiteral(")"))) {
      db.rollback();
      return;
    }
    if (!db.commit())
      return;
  }
  // Opening checks that the table exists and carries the ten fields.
  QSqlQuery q(db);
  QStringList fields;
  for (const TableField &f : kTableFields)
    fields << quoteField(db, QString::fromUtf8(f.name));
  // LIMIT 0 has the database resolve the statement without reading a record; a missing table makes
  // it fail.
  if (!q.exec(QStringLiteral("SELECT ") + fields.join(QStringLiteral(", ")) +
              QStringLiteral(" FROM ") + table + QStringLiteral(" LIMIT 0")))
    return;
  open_ = true;
}

TableStruct::~TableStruct() = default;

QString TableStruct::quotedName() const {
  return quoteIdentifier(NadirDatabase(), fileName_);
}

int TableStruct::recordCount() const {
  if (!open_)
    return 0;
  QSqlQuery q(NadirDatabase());
  if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + quotedName()) || !q.next())
    return 0;
  return q.value(0).toInt();
}

void TableStruct::DeleteTable() {
  if (!IsValidTableName(fileName_))
    return;
  QSqlQuery q(NadirDatabase());
  q.exec(QStringLiteral("DROP TABLE IF EXISTS ") + quotedName());
  open_ = false;
}

QObject *TableStruct::CreateView(const QString &caption) {
  if (!App().viewFactory)
    return nullptr;
  return App().viewFactory(*this, TableCaption(caption));
}

// The registry's display name comes first, then its name, then the item's file name. A name from
// TableFileName has underscores where the date shape needs dashes, so it gets no prefix.
QString TableStruct::GetTitle(bool bare) const {
  const DataStruct *entry = RegistryFind(App().tableList, fileName_);
  QString name =
      entry ? (entry->displayName.isNull() ? entry->name : entry->displayName) : fileName_;
  if (!bare && HasDateTimeShape(name))
    return QStringLiteral("Zestawienie: ") + name;
  return name;
}
