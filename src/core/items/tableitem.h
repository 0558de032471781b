#pragma once
// A table ("zestawienie"): an item whose records live in a table of the "Nadir" database,
// named by the table's file name.

#include "core/items/items.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <array>

// One field of a table record: its name, size, required flag and share of the grid width.
struct TableField {
  const char *name;
  int size;
  bool required;
  int widthPercent;
};
extern const std::array<TableField, 10> kTableFields;

// The connection "Nadir" on the database file in the start-up directory; opened on first
// use and reopened when the start-up directory has changed.
QSqlDatabase NadirDatabase();
// Closes and forgets the connection (tests and program exit).
void CloseNadirDatabase();
// File name of the database inside the start-up directory.
QString NadirDatabasePath();

// True for names of the shape new tables get (digits and underscores only, not empty):
// the only names ever used as SQL table names.
bool IsValidTableName(const QString &name);
// The file name and the display name of a table created at the given moment.
QString TableFileName(const QDateTime &moment);
QString TableDisplayName(const QDateTime &moment);
// The window caption of a table: the third and fourth '-' become ':'.
QString TableCaption(const QString &caption);
// True when a display name has the shape TableDisplayName gives.
bool HasDateTimeShape(const QString &displayName);

class TableStruct : public AnyStruct {
public:
  // With create set, replaces any table of that name by an empty one with the ten fields;
  // then opens it. On failure the item holds no table (hasTable() false).
  TableStruct(const QString &fileName, bool create);
  ~TableStruct() override;

  QObject *CreateView(const QString &caption) override;
  QString GetTitle(bool bare) const override;
  int WriteText(QByteArray &out) const override {
    Q_UNUSED(out)
    return 0;
  }

  // Closes the table and removes it from the database.
  void DeleteTable();

  bool hasTable() const { return open_; }
  const QString &fileName() const { return fileName_; }
  // The quoted SQL identifier of the table.
  QString quotedName() const;
  // Number of records (0 without a table).
  int recordCount() const;

private:
  QString fileName_;
  bool open_ = false;
};
