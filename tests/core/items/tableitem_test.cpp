/*
 * Checks tables of measurement records kept in one SQLite file, along with the rules for their
 * names, titles and captions. A TableStruct is built from a name and a flag: true creates the
 * table afresh, false only opens one that exists, and hasTable tells whether that worked. The
 * objects share one database connection and the application state, so the fixture points the start
 * directory at a temporary one before each test and closes the connection after it.
 */
#include "core/items/appstate.h"
#include "core/items/tableitem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class TableItemTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Has to be set before the first use of the database, because Nadir.sqlite is created in this
    // directory.
    state.state().startDirectory = dir.path();
  }
  // Runs before the fixture's members are destroyed, so the connection is closed while the
  // temporary directory still exists.
  void TearDown() override { CloseNadirDatabase(); }

  void addRecord(const TableStruct &t, const QString &name) {
    QSqlQuery q(NadirDatabase());
    // SQL can't bind a table name as a parameter, so the quoted name is joined into the text and
    // only the values are bound. The column names need their quotes too, since they contain a
    // slash or a space.
    ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO ") + t.quotedName() +
                          QStringLiteral(" (\"Nazwa\", \"Data/Czas\", \"Czas pomiaru\", \"Te\") "
                                         "VALUES (?, ?, ?, ?)")));
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("2024-05-17 08:30:05"));
    q.addBindValue(QStringLiteral("00:02:00"));
    q.addBindValue(QStringLiteral("08:00"));
    ASSERT_TRUE(q.exec());
  }

  QTemporaryDir dir;
  ScopedAppState state;
};

TEST_F(TableItemTest, CreateGivesTheTenFieldsInTheStartDirectory) {
  TableStruct t(QStringLiteral("2010_05_12_10_20_30"), true);
  ASSERT_TRUE(t.hasTable());
  EXPECT_EQ(t.exposureTime, 28800);
  EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("Nadir.sqlite"))));
  const QSqlRecord rec = NadirDatabase().record(QStringLiteral("2010_05_12_10_20_30"));
  ASSERT_EQ(rec.count(), 10);
  // The order counts as well as the names: column i of the table has to be entry i of
  // kTableFields.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(rec.fieldName(i), QString::fromUtf8(kTableFields[size_t(i)].name));
  EXPECT_EQ(t.recordCount(), 0);
}

TEST_F(TableItemTest, RequiredFieldsAndSizesAreEnforced) {
  TableStruct t(QStringLiteral("2010_05_12_10_20_30"), true);
  ASSERT_TRUE(t.hasTable());
  QSqlQuery q(NadirDatabase());
  // No "Nazwa": refused.
  EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO ") + t.quotedName() +
                      QStringLiteral(" (\"Data/Czas\", \"Czas pomiaru\") VALUES ('a', 'b')")));
  // A Leq cell longer than its 16 characters: refused.
  ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO ") + t.quotedName() +
                        QStringLiteral(" (\"Nazwa\", \"Data/Czas\", \"Czas pomiaru\", \"Leq\") "
                                       "VALUES (?, ?, ?, ?)")));
  q.addBindValue(QStringLiteral("n"));
  q.addBindValue(QStringLiteral("d"));
  q.addBindValue(QStringLiteral("c"));
  q.addBindValue(QString(17, u'9'));
  EXPECT_FALSE(q.exec());
  // Neither refused insert may leave a row behind.
  EXPECT_EQ(t.recordCount(), 0);
}

TEST_F(TableItemTest, CreateReplacesOpenKeepsAndDeleteRemoves) {
  const QString name = QStringLiteral("2010_05_12_10_20_30");
  {
    // Each stage has its own scope, so what the next one sees comes from the database and not from
    // an object still alive.
    TableStruct t(name, true);
    addRecord(t, QStringLiteral("Poniedziałek"));
    addRecord(t, QStringLiteral("Wtorek"));
    EXPECT_EQ(t.recordCount(), 2);
  }
  {
    TableStruct opened(name, false);
    ASSERT_TRUE(opened.hasTable());
    EXPECT_EQ(opened.recordCount(), 2);
  }
  // A restart: the connection goes and comes back.
  CloseNadirDatabase();
  {
    TableStruct opened(name, false);
    ASSERT_TRUE(opened.hasTable());
    EXPECT_EQ(opened.recordCount(), 2);
  }
  {
    // The true flag on an existing name empties it: the two records that survived the restart are
    // gone.
    TableStruct replaced(name, true);
    ASSERT_TRUE(replaced.hasTable());
    EXPECT_EQ(replaced.recordCount(), 0);
    addRecord(replaced, QStringLiteral("Środa"));
    replaced.DeleteTable();
    EXPECT_FALSE(replaced.hasTable());
  }
  TableStruct gone(name, false);
  EXPECT_FALSE(gone.hasTable());
}

TEST_F(TableItemTest, NamesOutsideTheCreationPatternNeverReachSql) {
  TableStruct keep(QStringLiteral("2010_05_12_10_20_30"), true);
  ASSERT_TRUE(keep.hasTable());
  for (const char *bad : {"", "x", "2010-05-12", "a\"; DROP TABLE \"2010_05_12_10_20_30",
                          "2010_05_12_10_20_30; --", "2010 05", "../etc"}) {
    EXPECT_FALSE(IsValidTableName(QString::fromUtf8(bad))) << bad;
    // Asks for creation, the stronger case, and still no table may result. DeleteTable must then
    // do nothing, as its statement would carry the bad name.
    TableStruct t(QString::fromUtf8(bad), true);
    EXPECT_FALSE(t.hasTable()) << bad;
    t.DeleteTable();
  }
  // One of the names above tries to drop this very table, so finding it again shows that no such
  // text was run.
  TableStruct still(QStringLiteral("2010_05_12_10_20_30"), false);
  EXPECT_TRUE(still.hasTable());
  EXPECT_TRUE(IsValidTableName(QStringLiteral("2024_05_17_08_30_05")));
}

TEST_F(TableItemTest, MissingTableLeavesNoTable) {
  TableStruct t(QStringLiteral("1999_01_01_00_00_00"), false);
  EXPECT_FALSE(t.hasTable());
  EXPECT_EQ(t.recordCount(), 0);
}

TEST_F(TableItemTest, TitlesFollowTheRegistry) {
  const QString name = QStringLiteral("2010_05_12_10_20_30");
  TableStruct t(name, true);
  DataStruct *entry = RegistryAdd(App().tableList, name, QStringLiteral("2010-05-12 10:20:30"));
  // The true argument gives the bare display name. With false, a name shaped like a date and time
  // gets the prefix, while a custom one such as "Tydzień 1" stands alone.
  EXPECT_EQ(t.GetTitle(true), QStringLiteral("2010-05-12 10:20:30"));
  EXPECT_EQ(t.GetTitle(false), QStringLiteral("Zestawienie: 2010-05-12 10:20:30"));
  RegistrySetDisplayName(entry, QStringLiteral("Tydzień 1"));
  EXPECT_EQ(t.GetTitle(false), QStringLiteral("Tydzień 1"));
  // This clears the display name, so the title falls back to the table's name, which has
  // underscores and gets no prefix.
  RegistrySetDisplayName(entry, name);
  EXPECT_EQ(t.GetTitle(false), name);
}

TEST(TableNamingTest, FileNameDisplayNameShapeAndCaption) {
  const QDateTime moment(QDate(2010, 5, 2), QTime(9, 7, 3));
  EXPECT_EQ(TableFileName(moment), QStringLiteral("2010_05_02_09_07_03"));
  EXPECT_EQ(TableDisplayName(moment), QStringLiteral("2010-05-02 09:07:03"));
  struct Case {
    const char *text;
    bool shape;
  };
  for (const Case &c : {Case{"2010-05-12 10:20:30", true}, Case{"2010-05-12 10:20", false},
                        Case{"Tydzień 1", false}, Case{"2010/05/12 10:20:30", false},
                        Case{"2010-05-12T10:20:30", false}})
    EXPECT_EQ(HasDateTimeShape(QString::fromUtf8(c.text)), c.shape) << c.text;
  struct Cap {
    const char *in;
    const char *out;
  };
  // Only the third and fourth hyphens become colons. In "a-b-c-d-e-f" those are the ones around d,
  // and the fifth stays; a text with two hyphens or fewer is unchanged.
  for (const Cap &c : {Cap{"2010-05-12 10-20-30", "2010-05-12 10:20:30"}, Cap{"a-b", "a-b"},
                       Cap{"a-b-c", "a-b-c"}, Cap{"a-b-c-d-e-f", "a-b-c:d:e-f"}, Cap{"", ""}})
    EXPECT_EQ(TableCaption(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(TableItemTest, CreateViewUsesTheCaptionRule) {
  QString seen;
  // The factory only records the caption and makes no view, so CreateView has to cope with a null
  // result. It holds a reference to the local string and must not be called after this test.
  App().viewFactory = [&seen](AnyStruct &, const QString &caption) -> QObject * {
    seen = caption;
    return nullptr;
  };
  TableStruct t(QStringLiteral("2010_05_12_10_20_30"), true);
  t.CreateView(QStringLiteral("2010-05-12 10-20-30"));
  EXPECT_EQ(seen, QStringLiteral("2010-05-12 10:20:30"));
}

} // namespace
