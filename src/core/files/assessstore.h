#pragma once
// The assessment settings of a table (strategy, instrument, limit set, Te, the tasks with
// their records, the report header), kept beside the table's records in the "Nadir"
// database so that they come back when the table is opened again.

#include "core/files/tablestore.h"
#include "core/levels/assessment.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// A record by its name and its date and time: no two records of a table share both (such
// a summary is not added twice), and unlike its place in the database the pair is never
// handed on to another record.
struct RecordKey {
  QString name;
  QString dateTime;
  bool operator==(const RecordKey &other) const {
    return name == other.name && dateTime == other.dateTime;
  }
};
RecordKey KeyOf(const TableRecord &record);

struct AssessTaskSettings {
  QString name;
  double hours = 1;
  std::optional<double> rangeMin, rangeMax;
  std::vector<RecordKey> records; // the table's records that sample the task
  bool holds(const TableRecord &record) const;
};

// What the report's header says; filled in once per table.
struct ReportHeader {
  QString company;
  QString workplace;
  QString workers;
  QString instrument;
  QString measuredBy;
  QString dates;
};

struct AssessSettings {
  AssessStrategy strategy = AssessStrategy::FullDay;
  AssessInstrument instrument = AssessInstrument::Dosimeter;
  QString limits = QStringLiteral("pl");
  std::optional<double> te; // seconds; none until the user sets it (the table's Te is used)
  std::vector<AssessTaskSettings> tasks;
  ReportHeader header;
};

QByteArray AssessSettingsToJson(const AssessSettings &settings);
// Settings read back from their JSON text; what does not read keeps its default, and
// none is returned when the text is not a JSON object at all.
std::optional<AssessSettings> AssessSettingsFromJson(const QByteArray &json);

// The stored settings of a table by its file name; none when nothing is stored yet or the
// database cannot be read.
std::optional<AssessSettings> LoadAssessSettings(const QString &tableFileName);
bool SaveAssessSettings(const QString &tableFileName, const AssessSettings &settings);
bool DeleteAssessSettings(const QString &tableFileName);
// The SQL table that holds them; its name cannot be the name of a table item's table.
QString AssessSettingsTableName();

// The Te the assessment uses: the settings' own, else the Te cell the table's A-weighted
// records share, else the table's Te (seconds).
double AssessTe(const AssessSettings &settings, const std::vector<TableRecord> &records,
                double tableTe);
// The assessment of a table's records under its settings; a task's records that are gone
// or not A-weighted give it no sample.
Assessment AssessTable(const AssessSettings &settings, const std::vector<StoredRecord> &records,
                       double tableTe);
// What each record is to the assessment: "tak" for a measurement, the names of the tasks
// it samples under the task strategy, "nie" when it is left out.
std::vector<QString> RecordUse(const AssessSettings &settings,
                               const std::vector<StoredRecord> &records);
