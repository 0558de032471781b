/*
 * The tests cover the path of a table record: a summary becomes a row of text cells, and later
 * steps read those cells back to get LEX,T, totals, export text and chart series. Since the cells
 * are the only store, the weighting letter and the special texts "^^^.^", "___._" and "---" carry
 * meaning and are checked as closely as the numbers. Record writes cells directly for the tests of
 * the later steps, while Summary supplies the input for MakeSummaryRecord. The tests that call
 * MakeSummaryRecord create a ScopedAppState first.
 */
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/tableitem.h"
#include "core/levels/tablecalc.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

namespace {

// The lex text is stored as given and not derived from leq, so a test can pair cells freely. Lmn
// and LAE stay empty, and Te is 08:00 until a test changes it.
TableRecord Record(const char *name, const char *leq, const char *duration, const char *lex,
                   const char *lpk = "120.0 (C)", const char *lmx = "95.0 (AF)") {
  TableRecord r;
  r[ColName] = QString::fromUtf8(name);
  r[ColDateTime] = QStringLiteral("2024-05-17 08:00:00");
  r[ColDuration] = QString::fromLatin1(duration);
  r[ColLpk] = QString::fromLatin1(lpk);
  r[ColLeq] = QString::fromLatin1(leq);
  r[ColLmx] = QString::fromLatin1(lmx);
  r[ColTe] = QStringLiteral("08:00");
  r[ColLex] = QString::fromLatin1(lex);
  return r;
}

std::unique_ptr<SummaryStruct> Summary(double leq, int day = 17) {
  auto s = std::make_unique<SummaryStruct>();
  s->model = ModelVel10v2;
  s->date = EncodeDate(2024, 5, day);
  s->startTime = EncodeTime(7, 0, 0);
  s->duration = EncodeTime(7, 59, 58);
  const char *names[] = {"LCpk", "LAeq", "LAFmx", "LAFmn", "LAE", "Te"};
  // The values line up with the names by index. 1000 and 0 are the special levels that become
  // "^^^.^" and "___._" in the table.
  const double values[] = {131.24, leq, 1000, 0, 125.5, 0};
  for (int i = 0; i < 6; ++i) {
    s->names[size_t(i)] = QString::fromLatin1(names[i]);
    s->values[size_t(i)] = values[i];
  }
  s->columnCount = 6;
  return s;
}

} // namespace

TEST(TableCalc, RecordFromASummary) {
  ScopedAppState state;
  auto s = Summary(87.44);
  // The last argument is Te in seconds. With 28800 s, the eight-hour reference, LEX,T equals Leq.
  const TableRecord r = MakeSummaryRecord(*s, QStringLiteral("Pomiar 1"), 28800);
  EXPECT_EQ(r[ColName], QStringLiteral("Pomiar 1"));
  EXPECT_EQ(r[ColDateTime], QStringLiteral("2024-05-17 07:00:00"));
  EXPECT_EQ(r[ColDuration], QStringLiteral("07:59:58"));
  EXPECT_EQ(r[ColLpk], QStringLiteral("131.2 (C)"));
  EXPECT_EQ(r[ColLeq], QStringLiteral("87.4 (A)"));
  // A special level is written without a weighting letter.
  EXPECT_EQ(r[ColLmx], QStringLiteral("^^^.^"));
  EXPECT_EQ(r[ColLmn], QStringLiteral("___._"));
  EXPECT_EQ(r[ColLae], QStringLiteral("125.5 (A)"));
  EXPECT_EQ(r[ColTe], QStringLiteral("08:00"));
  EXPECT_EQ(r[ColLex], QStringLiteral("87.4"));
  // A table whose Te was set to 4 hours shows it in the new record and its LEX,T follows.
  const TableRecord four = MakeSummaryRecord(*s, QStringLiteral("x"), 14400);
  EXPECT_EQ(four[ColTe], QStringLiteral("04:00"));
  // Half the reference time takes off 10*log10(2) = 3.01 dB: 87.44 - 3.01 = 84.43.
  EXPECT_EQ(four[ColLex], QStringLiteral("84.4"));
}

TEST(TableCalc, SpecialLeqGivesNoLex) {
  ScopedAppState state;
  for (double v : {0.0, 1000.0}) {
    auto s = Summary(v);
    const TableRecord r = MakeSummaryRecord(*s, QStringLiteral("x"), 28800);
    EXPECT_EQ(r[ColLex], QStringLiteral("---"));
    TableRecord copy = r;
    // Here the level is read back from the cell text instead of the summary, and both ways must
    // give the same "---".
    UpdateRecordLex(copy);
    EXPECT_EQ(copy[ColLex], QStringLiteral("---"));
  }
}

TEST(TableCalc, LexFollowsTe) {
  TableRecord r = Record("a", "85.0 (A)", "08:00:00", "");
  r[ColTe] = QStringLiteral("04:00");
  UpdateRecordLex(r);
  EXPECT_EQ(r[ColLex], QStringLiteral("82.0"));
  r[ColTe] = QStringLiteral("08:00");
  // LEX,T is worked out from Leq each time and not from the previous LEX,T, so changing Te to 4
  // hours and back returns exactly 85.0.
  UpdateRecordLex(r);
  EXPECT_EQ(r[ColLex], QStringLiteral("85.0"));
}

TEST(TableCalc, DuplicateNeedsBothTimeAndName) {
  ScopedAppState state;
  auto s = Summary(80);
  std::vector<TableRecord> records{MakeSummaryRecord(*s, QStringLiteral("a"), 28800)};
  EXPECT_TRUE(IsRecordDuplicate(records, *s, QStringLiteral("a")));
  EXPECT_FALSE(IsRecordDuplicate(records, *s, QStringLiteral("b")));
  auto other = Summary(80, 18);
  EXPECT_FALSE(IsRecordDuplicate(records, *other, QStringLiteral("a")));
}

TEST(TableCalc, WeeklyExposureOverFiveDays) {
  std::vector<TableRecord> records{Record("pn", "85.0 (A)", "08:00:00", "85.0"),
                                   Record("wt", "85.0 (A)", "08:00:00", "85.0"),
                                   Record("śr", "85.0 (A)", "08:00:00", "85.0")};
  const TableTotals t = ComputeTableTotals(records);
  // The energy is spread over five days however many records there are: 85 + 10*log10(3/5) =
  // 82.78. Dividing by the three records would give 85.0.
  EXPECT_EQ(t.label4, QStringLiteral("82.8 dB   Tygodniowe narażenie na hałas"));
}

TEST(TableCalc, DurationWeightedLeqNeedsOneWeighting) {
  std::vector<TableRecord> records{Record("a", "80.0 (A)", "01:00:00", "71.0"),
                                   Record("b", "90.0 (A)", "01:00:00", "81.0")};
  TableTotals t = ComputeTableTotals(records);
  EXPECT_TRUE(t.leqPageVisible);
  // Levels are averaged as energy: (10^8 + 10^9) / 2 = 5.5*10^8, which is 87.4 dB, whereas the
  // plain mean would be 85. The equal durations give both records the same weight.
  EXPECT_EQ(t.label3, QStringLiteral("87.4 dB   Równoważny poziom dźwięku dla całego zestawienia"));
  records[1][ColLeq] = QStringLiteral("90.0 (C)");
  t = ComputeTableTotals(records);
  EXPECT_FALSE(t.leqPageVisible);
  EXPECT_TRUE(t.label3.isEmpty()) << "a level that no longer belongs to the table is cleared";
  // One record without a numeric level is enough to hide the page, just like mixed weightings.
  records[1][ColLeq] = QStringLiteral("___._");
  EXPECT_FALSE(ComputeTableTotals(records).leqPageVisible);
}

TEST(TableCalc, LargestLevelsKeepTheEarlierRecordOnTies) {
  std::vector<TableRecord> records{
      Record("a", "80.0 (A)", "01:00:00", "", "120.0 (C)", "95.0 (AF)"),
      Record("b", "80.0 (A)", "01:00:00", "", "120.0 (C)", "96.0 (AF)"),
      Record("c", "80.0 (A)", "01:00:00", "", "^^^.^", "___._")};
  const TableTotals t = ComputeTableTotals(records);
  // "^^^.^" ranks above every number, while "___._" in the Lmx column of the same record does not
  // win.
  EXPECT_EQ(t.label1, QStringLiteral("^^^.^\tc"));
  EXPECT_EQ(t.label2, QStringLiteral("96.0 (AF)\tb"));
  // Without record c, a and b tie at 120.0, so only a strictly larger level may replace the one
  // found so far.
  records.pop_back();
  EXPECT_EQ(ComputeTableTotals(records).label1, QStringLiteral("120.0 (C)\ta"));
}

TEST(TableCalc, EmptyTableResults) {
  const TableTotals t = ComputeTableTotals({});
  // The tab between level and name is there even when both are empty, so code that splits the
  // label still finds two parts.
  EXPECT_EQ(t.label1, QStringLiteral("\t"));
  EXPECT_EQ(t.label2, QStringLiteral("\t"));
  EXPECT_TRUE(t.label3.isEmpty());
  EXPECT_TRUE(t.label4.isEmpty());
  // With no records there are no conflicting weightings, and the page stays visible although its
  // label is empty.
  EXPECT_TRUE(t.leqPageVisible);
}

TEST(TableCalc, ExportBytes) {
  std::vector<TableRecord> records{Record("Łódź 1", "85.0 (A)", "08:00:00", "85.0")};
  TableTotals t = ComputeTableTotals(records);
  const QByteArray bytes = ExportTableText(records, t);
  QByteArray expected = "Nazwa\tData/Czas\tCzas pomiaru\tLpk\tLeq\tLmx\tLmn\tLAE\tTe\tLEX,T\t\n";
  // The text is expected in Windows-1250, where ź is 9F. The literals are split after an escape
  // because a following letter such as d, a or e would be read as another hex digit. Each cell
  // ends with a tab, the last one included, and the empty Lmn and LAE cells keep their place.
  expected +=
      "\xA3\xF3"
      "d\x9F 1\t2024-05-17 08:00:00\t08:00:00\t120.0 (C)\t85.0 (A)\t95.0 (AF)\t\t\t08:00\t85.0\t\n";
  expected += "\n";
  // The tab inside the label becomes three spaces in the file.
  expected += "Max. Lpk: 120.0 (C)   \xA3\xF3"
              "d\x9F 1\n";
  expected += "Max. Lmx: 95.0 (AF)   \xA3\xF3"
              "d\x9F 1\n";
  // A single day gives 85 + 10*log10(1/5) = 78.0.
  expected += "LEw,x = 78.0 dB   Tygodniowe nara\xBF"
              "enie na ha\xB3"
              "as\n";
  EXPECT_EQ(bytes, expected);

  records[0][ColLex] = QStringLiteral("---");
  t = ComputeTableTotals(records);
  // Without a usable LEX,T the last line keeps its prefix and has no value after it.
  EXPECT_TRUE(ExportTableText(records, t).endsWith("\nLEw,x = \n"));
}

TEST(TableCalc, ProposedExportName) {
  EXPECT_EQ(ProposedExportName(QStringLiteral("2010-05-12 10:20:30")),
            QStringLiteral("2010-05-12_10_20_30.txt"));
  // Each forbidden character becomes one underscore, while the hyphens of the date above are kept.
  EXPECT_EQ(ProposedExportName(QStringLiteral("a/b\\c?d%e*f|g\"h<i>j")),
            QStringLiteral("a_b_c_d_e_f_g_h_i_j.txt"));
}

TEST(TableCalc, SeriesValuesLettersAndAxis) {
  std::vector<TableRecord> records{Record("a", "85.2 (A)", "08:00:00", "---", "^^^.^", "95.0 (AF)"),
                                   Record("b", "___._", "08:00:00", "", "131.0 (C)", "")};
  const TableSeries s = LoadSeries(records);
  // Numbers stand in for the special texts: 1000 for "^^^.^", 0 for "___._" and -1 for an empty
  // cell. Code that looks for minima or maxima has to skip them.
  EXPECT_EQ(s.values[0], (std::vector<double>{1000, 131.0}));
  EXPECT_EQ(s.values[1], (std::vector<double>{85.2, 0}));
  EXPECT_EQ(s.values[2], (std::vector<double>{95.0, -1}));
  EXPECT_EQ(s.values[5], (std::vector<double>{-1, -1})) << "\"---\" is an empty cell";
  EXPECT_EQ(SeriesLetterText(s.letters[2][0], 2), QStringLiteral(" (AF)"));
  EXPECT_EQ(SeriesLetterText(s.letters[1][0], 1), QStringLiteral(" (A)"));
  // The "^^^.^" cell has no weighting letter, so nothing is appended.
  EXPECT_EQ(SeriesLetterText(s.letters[0][0], 0), QString());
  EXPECT_EQ(SeriesValueText(-1), QStringLiteral("-"));
  EXPECT_EQ(SeriesValueText(1000), QStringLiteral("^^^.^"));

  const SeriesAxis lpk = SelectSeriesAxis(s.values[0]); // 1000 is left out of the limits
  EXPECT_DOUBLE_EQ(lpk.valueMin, 131);
  EXPECT_DOUBLE_EQ(lpk.valueMax, 132);
  // Both values are -1, so nothing is left to measure and the axis falls back to 50 to 60.
  const SeriesAxis lex = SelectSeriesAxis(s.values[5]);
  EXPECT_DOUBLE_EQ(lex.valueMin, 50);
  EXPECT_DOUBLE_EQ(lex.valueMax, 60);
  EXPECT_DOUBLE_EQ(lex.valueStep, 1);
}

TEST(TableCalc, PageCount) {
  // An empty table still takes one page, and exactly 40 rows do not open a second.
  EXPECT_EQ(TablePageCount(0, 40), 1);
  EXPECT_EQ(TablePageCount(1, 40), 1);
  EXPECT_EQ(TablePageCount(40, 40), 1);
  EXPECT_EQ(TablePageCount(41, 40), 2);
}

TEST(TableCalc, CellsAreCutToTheirFieldsAndTheDuplicateRuleSeesTheCutName) {
  ScopedAppState state;
  auto s = Summary(1234567890123.0);
  s->values[0] = 98765432109876.5;
  const QString longName = QString(40, u'ł');
  const TableRecord r = MakeSummaryRecord(*s, longName, 28800);
  EXPECT_EQ(r[ColName], QString(32, u'ł'));
  EXPECT_EQ(r[ColLpk], QStringLiteral("98765432109876.5")); // 16 of "98765432109876.5 (C)"
  // The full text would be "1234567890123.0 (A)". Cutting it at 16 characters removes the letter
  // but leaves the space before it.
  EXPECT_EQ(r[ColLeq], QStringLiteral("1234567890123.0 "));
  for (size_t f = 0; f < r.size(); ++f)
    EXPECT_LE(r[f].size(), kTableFields[f].size) << kTableFields[f].name;
  // Recomputing LEX,T keeps the cell within its field too.
  TableRecord again = r;
  UpdateRecordLex(again);
  EXPECT_LE(again[ColLex].size(), 16);
  // The stored record holds the cut name; dropped again, the summary is the same one.
  EXPECT_TRUE(IsRecordDuplicate({r}, *s, longName));
  EXPECT_FALSE(IsRecordDuplicate({r}, *s, QString(33, u'x')));
  // A character outside the basic plane is never cut in half.
  TableRecord wide;
  // The character takes two UTF-16 units, at positions 32 and 33. A cut at 32 would leave half of
  // it, so it is dropped whole and 31 units remain.
  wide[ColName] = QString(31, u'a') + QString::fromUcs4(U"\U0001F50A");
  FitRecordToFields(wide);
  EXPECT_EQ(wide[ColName], QString(31, u'a'));
}
