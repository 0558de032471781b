/*
 * Checks how assessment settings are stored for each table, turned into JSON and back, and applied
 * to the records of a table. The storage test works on a database in a temporary folder that the
 * fixture sets up, and closes the connection midway to prove that the settings were really
 * written. The JSON test feeds in damaged text, then sends the sample through both conversions.
 * The last test needs no stored data: it changes the settings and records step by step, so its
 * checks depend on the order of the lines.
 */
#include "core/files/assessstore.h"

#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "support/testutil.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

class AssessStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
  }
  // Runs before the members are destroyed, so the connection is closed while the temporary folder
  // still exists.
  void TearDown() override { CloseNadirDatabase(); }

  // Filled to strain the storage: Polish letters, double quotes, and an apostrophe with a
  // semicolon that would break carelessly built SQL. The second task leaves its range and records
  // empty, so absent values have to survive as well. The te of 27000 seconds is 7.5 hours.
  static AssessSettings Sample() {
    AssessSettings s;
    s.strategy = AssessStrategy::Task;
    s.instrument = AssessInstrument::Class2;
    s.limits = "eu";
    s.te = 27000;
    s.tasks = {{"Cięcie \"blach\"",
                6.5,
                6.0,
                7.0,
                {{"2024-05-15 Numer pomiaru: 3", "2024-05-15 07:00:00"}, {"r1", "x"}}},
               {"Przerwa'; DROP", 1, {}, {}, {}}};
    s.header = {"Zakład Ślusarski", "Hala 2",
                "Jan Kowalski",     "dozymetr nr 123, wzorcowany 2024-05",
                "A. Nowak",         "13-17.05.2024"};
    return s;
  }

  QTemporaryDir dir;
  ScopedAppState state;
};

// Compares field by field so that a failure names the field. A new member of AssessSettings has to
// be added here, or its loss in storage goes unnoticed.
void ExpectSame(const AssessSettings &a, const AssessSettings &b) {
  EXPECT_EQ(a.strategy, b.strategy);
  EXPECT_EQ(a.instrument, b.instrument);
  EXPECT_EQ(a.limits, b.limits);
  EXPECT_EQ(a.te, b.te);
  // Stops before the loop, which would otherwise index past the end of a shorter b.
  ASSERT_EQ(a.tasks.size(), b.tasks.size());
  for (size_t i = 0; i < a.tasks.size(); ++i) {
    EXPECT_EQ(a.tasks[i].name, b.tasks[i].name);
    EXPECT_EQ(a.tasks[i].hours, b.tasks[i].hours);
    EXPECT_EQ(a.tasks[i].rangeMin, b.tasks[i].rangeMin);
    EXPECT_EQ(a.tasks[i].rangeMax, b.tasks[i].rangeMax);
    EXPECT_TRUE(a.tasks[i].records == b.tasks[i].records) << i;
  }
  EXPECT_EQ(a.header.company, b.header.company);
  EXPECT_EQ(a.header.workplace, b.header.workplace);
  EXPECT_EQ(a.header.workers, b.header.workers);
  EXPECT_EQ(a.header.instrument, b.header.instrument);
  EXPECT_EQ(a.header.measuredBy, b.header.measuredBy);
  EXPECT_EQ(a.header.dates, b.header.dates);
}

} // namespace

TEST_F(AssessStoreTest, SettingsComeBackPerTableAndGoWithIt) {
  const QString name = "2024_05_20_10_00_00";
  TableStruct table(name, true);
  ASSERT_TRUE(table.hasTable());
  EXPECT_FALSE(LoadAssessSettings(name).has_value());
  ASSERT_TRUE(SaveAssessSettings(name, Sample()));
  AssessSettings other;
  other.header.company = "Inny";
  // No table of this name was created, so settings can be saved without one. This second entry
  // shows below that replacing and deleting touch only the name they are given.
  ASSERT_TRUE(SaveAssessSettings("2024_05_21_10_00_00", other));

  // A fresh connection, as after a restart.
  CloseNadirDatabase();
  const auto back = LoadAssessSettings(name);
  ASSERT_TRUE(back.has_value());
  ExpectSame(*back, Sample());
  EXPECT_EQ(LoadAssessSettings("2024_05_21_10_00_00")->header.company, "Inny");

  // Saving again replaces; deleting removes only that table's settings.
  AssessSettings changed = Sample();
  changed.strategy = AssessStrategy::Job;
  ASSERT_TRUE(SaveAssessSettings(name, changed));
  EXPECT_EQ(LoadAssessSettings(name)->strategy, AssessStrategy::Job);
  ASSERT_TRUE(DeleteAssessSettings(name));
  EXPECT_FALSE(LoadAssessSettings(name).has_value());
  EXPECT_TRUE(LoadAssessSettings("2024_05_21_10_00_00").has_value());

  // The settings table is no table item's table, and the item's records are untouched.
  EXPECT_FALSE(IsValidTableName(AssessSettingsTableName()));
  EXPECT_TRUE(TableStruct(name, false).hasTable());
}

TEST_F(AssessStoreTest, StoredTextThatDoesNotReadKeepsTheDefaults) {
  // Empty text, an array and a cut-off object give no settings at all. An object that parses is
  // accepted, and each unusable field in it falls back by itself.
  EXPECT_FALSE(AssessSettingsFromJson("").has_value());
  EXPECT_FALSE(AssessSettingsFromJson("[1,2]").has_value());
  EXPECT_FALSE(AssessSettingsFromJson("{\"strategy\":").has_value());
  const auto odd = AssessSettingsFromJson(
      R"({"strategy":"weekly","instrument":7,"limits":"us","te":-5,
          "tasks":[{"name":3,"hours":"x","range":[1],"records":[-1,["a"],["a","b"],[1,"b"]]}],
          "header":{"company":["x"]}})");
  ASSERT_TRUE(odd.has_value());
  const AssessSettings defaults;
  EXPECT_EQ(odd->strategy, defaults.strategy);
  EXPECT_EQ(odd->instrument, defaults.instrument);
  EXPECT_EQ(odd->limits, "pl");
  EXPECT_FALSE(odd->te.has_value());
  ASSERT_EQ(odd->tasks.size(), 1u);
  // The hours "x" become the default of 1, and a range with one number instead of two counts as
  // none.
  EXPECT_EQ(odd->tasks[0].hours, 1);
  EXPECT_FALSE(odd->tasks[0].rangeMin.has_value());
  // Of the four entries only ["a","b"] is a pair of strings; the number, the single string and the
  // pair with a number are dropped.
  ASSERT_EQ(odd->tasks[0].records.size(), 1u);
  EXPECT_EQ(odd->tasks[0].records[0].name, "a");
  EXPECT_EQ(odd->tasks[0].records[0].dateTime, "b");
  EXPECT_TRUE(odd->header.company.isEmpty());
  ExpectSame(*AssessSettingsFromJson(AssessSettingsToJson(Sample())), Sample());
}

TEST_F(AssessStoreTest, TableAssessmentTakesItsTeAndTaskRecords) {
  // The id sets the name and the day: id 1 gives r1 on 2024-05-13. The day is written without
  // padding, so 12 + id must stay within two digits and the month.
  auto record = [](qint64 id, const QString &leq, const QString &te) {
    StoredRecord r;
    r.id = id;
    r.fields[ColName] = QString("r%1").arg(id);
    r.fields[ColDateTime] = QString("2024-05-%1 07:00:00").arg(12 + id);
    r.fields[ColLeq] = leq;
    r.fields[ColTe] = te;
    return r;
  };
  std::vector<StoredRecord> records = {
      record(1, "88.1 (A)", "07:30"), record(2, "86.1 (A)", "07:30"),
      record(3, "89.7 (A)", "07:30"), record(4, "86.5 (A)", "07:30"),
      record(5, "91.1 (A)", "07:30"), record(6, "86.7 (A)", "07:30"),
      record(7, "95.0 (C)", "08:00")};
  AssessSettings s;
  s.strategy = AssessStrategy::Job;
  // The A-weighted records share 07:30; the C-weighted one does not count.
  EXPECT_DOUBLE_EQ(AssessTe(s, FieldsOf(records), 28800), 27000);
  const Assessment a = AssessTable(s, records, 28800);
  ASSERT_TRUE(a.exposure.ok());
  EXPECT_EQ(a.exposure.n, 6);
  // The energy mean of the six A-weighted levels is about 88.4 dB; 7.5 hours related to 8 take off
  // 0.3, which gives 88.2.
  EXPECT_EQ(AssessLevelText(a.exposure.lex8h), "88.2");
  EXPECT_EQ(AssessLevelText(a.exposure.U), "3.8");

  // With one record at 08:00 and the others at 07:30 there is no common time, so the 25200 seconds
  // passed in apply. A te in the settings comes before both.
  records[1].fields[ColTe] = "08:00";
  EXPECT_DOUBLE_EQ(AssessTe(s, FieldsOf(records), 25200), 25200) << "no shared Te: the table's";
  s.te = 3600;
  EXPECT_DOUBLE_EQ(AssessTe(s, FieldsOf(records), 25200), 3600) << "the settings' own";

  // Ids count from 1, so id 1 is records[0]. An id past the end yields a key that no record has,
  // as 99 does below.
  auto keys = [&records](std::vector<int> ids) {
    std::vector<RecordKey> out;
    for (int id : ids)
      out.push_back(id <= int(records.size()) ? KeyOf(records[size_t(id - 1)].fields)
                                              : RecordKey{"r99", "2024-06-01 07:00:00"});
    return out;
  };
  s.strategy = AssessStrategy::Task;
  // Task A names five records, but 7 is C-weighted and 99 does not exist, which leaves three
  // samples. With the three of B that makes n = 6.
  s.tasks = {{"A", 4, {}, {}, keys({1, 2, 3, 7, 99})}, {"B", 4, {}, {}, keys({4, 5, 6})}};
  const Assessment t = AssessTable(s, records, 28800);
  ASSERT_TRUE(t.exposure.ok()) << t.exposure.error.toStdString();
  ASSERT_EQ(t.exposure.tasks.size(), 2u);
  EXPECT_EQ(t.exposure.tasks[0].samples, 3) << "the C-weighted and the missing record give none";
  EXPECT_EQ(t.exposure.n, 6);
  // The seventh record is listed in task A and still shows "nie", because it does not count
  // towards the result.
  EXPECT_EQ(RecordUse(s, records), (std::vector<QString>{"A", "A", "A", "B", "B", "B", "nie"}));
  s.tasks[1].records.push_back(KeyOf(records[0].fields));
  s.tasks.push_back({"C", 1, {}, {}, {}});
  // A record held by two tasks shows both names in task order; the new task C holds none and does
  // not appear.
  EXPECT_EQ(RecordUse(s, records)[0], "A, B");
  s.tasks[0].records = keys({2});
  EXPECT_EQ(RecordUse(s, records)[2], "nie") << "in no task";
  // A record that replaces a deleted one in the database is not taken for it.
  StoredRecord newcomer = records[2];
  newcomer.fields[ColName] = "r8";
  EXPECT_FALSE(s.tasks[0].holds(newcomer.fields));
  EXPECT_TRUE(s.tasks[0].holds(records[1].fields));
  // For a full day the tasks are ignored: each A-weighted record counts, even those that no task
  // holds.
  s.strategy = AssessStrategy::FullDay;
  EXPECT_EQ(RecordUse(s, records),
            (std::vector<QString>{"tak", "tak", "tak", "tak", "tak", "tak", "nie"}));
}
