/*
 * Keeps the assessment settings of each table in the database and applies them to the table's
 * records. Settings travel as one compact JSON text per table file name: saving serialises and
 * replaces the row, loading reads it and parses it tolerantly. AssessTable combines settings and
 * records into the input of Assess, while RecordUse tells for each record whether and where it
 * counts. Tasks refer to records by name and date-time, not by position, so reordering the table
 * does not disturb them.
 */
#include "core/files/assessstore.h"

#include "core/items/tableitem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// Letters keep it apart from the table items' tables, whose names are digits and
// underscores only.
const QString kSettingsTable = QStringLiteral("assessment_settings");

// Lets the driver quote identifiers. Values are not built into the SQL text but bound to
// placeholders.
QString Quoted(const QSqlDatabase &db, const QString &name, QSqlDriver::IdentifierType type) {
  return db.driver()->escapeIdentifier(name, type);
}

// Repeatable, since an existing table is left as it is. The primary key gives each table file name
// at most one row, which the INSERT OR REPLACE in SaveAssessSettings relies on. Loading and
// deleting do not call this, so they do not create the table.
bool EnsureTable(QSqlDatabase &db) {
  QSqlQuery q(db);
  return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") +
                Quoted(db, kSettingsTable, QSqlDriver::TableName) + QStringLiteral(" (") +
                Quoted(db, QStringLiteral("table_name"), QSqlDriver::FieldName) +
                QStringLiteral(" TEXT PRIMARY KEY NOT NULL, ") +
                Quoted(db, QStringLiteral("settings"), QSqlDriver::FieldName) +
                QStringLiteral(" TEXT NOT NULL)"));
}

// Missing keys, strings and other non-numbers all give an empty result, so callers can keep their
// default.
std::optional<double> FiniteNumber(const QJsonValue &v) {
  if (!v.isDouble() || !std::isfinite(v.toDouble()))
    return std::nullopt;
  return v.toDouble();
}

// Pairs each JSON key with the member it fills. Writing and reading both loop over this array, so
// a new header field needs one entry here. Changing a key makes values saved under the old one
// read back as empty.
const struct {
  const char *key;
  QString ReportHeader::*field;
} kHeaderFields[] = {
    {"company", &ReportHeader::company},       {"workplace", &ReportHeader::workplace},
    {"workers", &ReportHeader::workers},       {"instrument", &ReportHeader::instrument},
    {"measuredBy", &ReportHeader::measuredBy}, {"dates", &ReportHeader::dates},
};

} // namespace

// The link between a task and a record. Editing the name or date-time of a record changes its key,
// and tasks that held the old key no longer match it.
RecordKey KeyOf(const TableRecord &record) {
  return {record[ColName], record[ColDateTime]};
}

bool AssessTaskSettings::holds(const TableRecord &record) const {
  return std::find(records.begin(), records.end(), KeyOf(record)) != records.end();
}

QString AssessSettingsTableName() {
  return kSettingsTable;
}

QByteArray AssessSettingsToJson(const AssessSettings &s) {
  QJsonObject o;
  o[QStringLiteral("strategy")] = StrategyKey(s.strategy);
  o[QStringLiteral("instrument")] = InstrumentKey(s.instrument);
  o[QStringLiteral("limits")] = s.limits;
  // The key is left out when no time is set, so that after loading AssessTe still derives it from
  // the records.
  if (s.te)
    o[QStringLiteral("te")] = *s.te;
  QJsonArray tasks;
  for (const AssessTaskSettings &t : s.tasks) {
    QJsonObject task;
    task[QStringLiteral("name")] = t.name;
    task[QStringLiteral("hours")] = t.hours;
    // A range is stored as a pair, for example [78,82]. If just one bound is set, neither is
    // written.
    if (t.rangeMin && t.rangeMax)
      task[QStringLiteral("range")] = QJsonArray{*t.rangeMin, *t.rangeMax};
    QJsonArray records;
    for (const RecordKey &key : t.records)
      records.append(QJsonArray{key.name, key.dateTime});
    task[QStringLiteral("records")] = records;
    tasks.append(task);
  }
  o[QStringLiteral("tasks")] = tasks;
  QJsonObject header;
  for (const auto &f : kHeaderFields)
    header[QLatin1String(f.key)] = s.header.*f.field;
  o[QStringLiteral("header")] = header;
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Only text that is not a JSON object is refused as a whole. Inside an object, an unusable
// strategy, instrument, limit set or time leaves the default of AssessSettings in place, so partly
// readable settings still load.
std::optional<AssessSettings> AssessSettingsFromJson(const QByteArray &json) {
  const QJsonDocument doc = QJsonDocument::fromJson(json);
  if (!doc.isObject())
    return std::nullopt;
  const QJsonObject o = doc.object();
  AssessSettings s;
  if (const auto v = StrategyFromKey(o.value(QStringLiteral("strategy")).toString()))
    s.strategy = *v;
  if (const auto v = InstrumentFromKey(o.value(QStringLiteral("instrument")).toString()))
    s.instrument = *v;
  // The name is kept only if FindLimitSet knows it, so an unknown one falls back to the default
  // set.
  if (FindLimitSet(o.value(QStringLiteral("limits")).toString()))
    s.limits = o.value(QStringLiteral("limits")).toString();
  if (const auto te = FiniteNumber(o.value(QStringLiteral("te"))); te && *te > 0)
    s.te = te;
  // Each array element yields a task, even one that is not an object; such an element becomes a
  // task with an empty name and default values.
  for (const QJsonValue &tv : o.value(QStringLiteral("tasks")).toArray()) {
    const QJsonObject t = tv.toObject();
    AssessTaskSettings task;
    task.name = t.value(QStringLiteral("name")).toString();
    if (const auto h = FiniteNumber(t.value(QStringLiteral("hours"))))
      task.hours = *h;
    const QJsonArray range = t.value(QStringLiteral("range")).toArray();
    if (range.size() == 2) {
      // Both bounds are set together or not at all, matching the way they are written.
      const auto lo = FiniteNumber(range[0]), hi = FiniteNumber(range[1]);
      if (lo && hi) {
        task.rangeMin = lo;
        task.rangeMax = hi;
      }
    }
    for (const QJsonValue &key : t.value(QStringLiteral("records")).toArray()) {
      const QJsonArray pair = key.toArray();
      // An entry that is not exactly two strings is dropped, and the other keys of the task are
      // kept.
      if (pair.size() == 2 && pair[0].isString() && pair[1].isString())
        task.records.push_back({pair[0].toString(), pair[1].toString()});
    }
    s.tasks.push_back(task);
  }
  const QJsonObject header = o.value(QStringLiteral("header")).toObject();
  // Unlike the fields above, a missing header entry overwrites the default with an empty string.
  for (const auto &f : kHeaderFields)
    s.header.*f.field = header.value(QLatin1String(f.key)).toString();
  return s;
}

// An empty result covers a closed database, a missing table, a missing row, a failed query and
// unreadable JSON alike; callers cannot tell these apart.
std::optional<AssessSettings> LoadAssessSettings(const QString &tableFileName) {
  QSqlDatabase db = NadirDatabase();
  if (!db.isOpen() || !db.tables().contains(kSettingsTable))
    return std::nullopt;
  QSqlQuery q(db);
  q.prepare(
      QStringLiteral("SELECT ") + Quoted(db, QStringLiteral("settings"), QSqlDriver::FieldName) +
      QStringLiteral(" FROM ") + Quoted(db, kSettingsTable, QSqlDriver::TableName) +
      QStringLiteral(" WHERE ") + Quoted(db, QStringLiteral("table_name"), QSqlDriver::FieldName) +
      QStringLiteral(" = ?"));
  q.addBindValue(tableFileName);
  if (!q.exec() || !q.next())
    return std::nullopt;
  return AssessSettingsFromJson(q.value(0).toString().toUtf8());
}

// Replaces the whole row, so settings must be complete: nothing from the previously stored text is
// merged in.
bool SaveAssessSettings(const QString &tableFileName, const AssessSettings &settings) {
  QSqlDatabase db = NadirDatabase();
  if (!db.isOpen() || !EnsureTable(db))
    return false;
  QSqlQuery q(db);
  q.prepare(QStringLiteral("INSERT OR REPLACE INTO ") +
            Quoted(db, kSettingsTable, QSqlDriver::TableName) + QStringLiteral(" (") +
            Quoted(db, QStringLiteral("table_name"), QSqlDriver::FieldName) + QStringLiteral(", ") +
            Quoted(db, QStringLiteral("settings"), QSqlDriver::FieldName) +
            QStringLiteral(") VALUES (?, ?)"));
  q.addBindValue(tableFileName);
  q.addBindValue(QString::fromUtf8(AssessSettingsToJson(settings)));
  return q.exec();
}

bool DeleteAssessSettings(const QString &tableFileName) {
  QSqlDatabase db = NadirDatabase();
  if (!db.isOpen())
    return false;
  // With no settings table there is nothing to remove, which counts as success. The same holds for
  // a missing row, because a DELETE that matches nothing still executes.
  if (!db.tables().contains(kSettingsTable))
    return true;
  QSqlQuery q(db);
  q.prepare(QStringLiteral("DELETE FROM ") + Quoted(db, kSettingsTable, QSqlDriver::TableName) +
            QStringLiteral(" WHERE ") +
            Quoted(db, QStringLiteral("table_name"), QSqlDriver::FieldName) +
            QStringLiteral(" = ?"));
  q.addBindValue(tableFileName);
  return q.exec();
}

// Picks the exposure time in seconds: the explicit setting first, then the time shared by all
// records that have an A level, and otherwise tableTe. Two such records with "08:00" give 28800;
// one with "08:00" and one with "07:30" (27000) disagree, so tableTe is used.
double AssessTe(const AssessSettings &settings, const std::vector<TableRecord> &records,
                double tableTe) {
  if (settings.te)
    return *settings.te;
  std::optional<double> shared;
  for (const TableRecord &r : records) {
    // Records without a level have no say, so an odd or empty time in them does not force the
    // fallback.
    if (!RecordLevelA(r))
      continue;
    const QStringList parts = r[ColTe].split(QLatin1Char(':'));
    bool okH = false, okM = false;
    const double seconds = parts.size() == 2 ? parts[0].trimmed().toUInt(&okH) * 3600.0 +
                                                   parts[1].trimmed().toUInt(&okM) * 60.0
                                             : 0;
    // A single unreadable, zero or differing time ends the search. Text without exactly one colon
    // leaves okH and okM false and is caught here. Exact comparison works because the sums are
    // whole numbers of seconds.
    if (!okH || !okM || !(seconds > 0) || (shared && *shared != seconds))
      return tableTe;
    shared = seconds;
  }
  return shared ? *shared : tableTe;
}

// Resolves each task's record keys to levels and hands everything to Assess. A key without a
// matching record adds nothing, a record held by two tasks counts in both, and a task left without
// levels is still passed on. Tasks are filled in whatever the strategy.
Assessment AssessTable(const AssessSettings &settings, const std::vector<StoredRecord> &records,
                       double tableTe) {
  const std::vector<TableRecord> fields = FieldsOf(records);
  const TableLevels levels = ReadTableLevels(fields);
  AssessInput in;
  in.strategy = settings.strategy;
  in.instrument = settings.instrument;
  in.te = AssessTe(settings, fields, tableTe);
  in.levels = levels.levels;
  for (const AssessTaskSettings &t : settings.tasks) {
    AssessTask task;
    task.name = t.name;
    task.hours = t.hours;
    task.rangeMin = t.rangeMin;
    task.rangeMax = t.rangeMax;
    for (const StoredRecord &r : records)
      if (t.holds(r.fields))
        if (const auto level = RecordLevelA(r.fields))
          task.levels.push_back(*level);
    in.tasks.push_back(task);
  }
  return Assess(in, levels, settings.limits);
}

// Returns one text per record in the same order, so callers can match them by index. It uses the
// same holds() and RecordLevelA() tests as AssessTable, and the two must stay in step for the text
// to reflect the calculation.
std::vector<QString> RecordUse(const AssessSettings &settings,
                               const std::vector<StoredRecord> &records) {
  std::vector<QString> use;
  for (const StoredRecord &r : records) {
    QStringList tasks;
    if (settings.strategy == AssessStrategy::Task)
      for (const AssessTaskSettings &t : settings.tasks)
        if (t.holds(r.fields))
          tasks << t.name;
    // A missing level outranks everything else: such a record gets "nie" even if a task lists it.
    // Under the task strategy, a record in tasks "A" and "B" gets "A, B".
    if (!RecordLevelA(r.fields))
      use.push_back(QStringLiteral("nie"));
    else if (settings.strategy != AssessStrategy::Task)
      use.push_back(QStringLiteral("tak"));
    else
      use.push_back(tasks.isEmpty() ? QStringLiteral("nie") : tasks.join(QStringLiteral(", ")));
  }
  return use;
}
