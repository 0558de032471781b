/*
 * Checks the CSV made from a measurement history and from the results table against expected
 * lines. The history tests build the same four-sample history and split the output at LF, so
 * element 0 is the header and the last element is the empty rest after the final CR LF. The table
 * test gives display strings and expects number, unit and flag in separate columns.
 */
#include "core/files/csvexport.h"
#include "core/items/items.h"

#include <QBuffer>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>

namespace {

// A VEL-11 history of four samples, a minute apart, starting 23:58:30 on the last day of
// 2024, so that it crosses into the new year.
std::unique_ptr<HistoryStruct> MakeHistory() {
  auto made = std::make_unique<HistoryStruct>();
  HistoryStruct &h = *made;
  h.model = ModelVel11;
  h.intervalSeconds = 60;
  h.date = EncodeDate(2024, 12, 31);
  h.startTime = EncodeTime(23, 58, 30);
  h.sampleCount = 4;
  h.columnCount = 6;
  const char *names[] = {"LCpk", "LAeq", "LAFmx", "LAFmn", "LEX,T", "OVR"};
  for (int k = 0; k < 6; ++k)
    h.names[size_t(k)] = QString::fromLatin1(names[k]);
  h.columns[0] = {101.25, kOverRange, 99.8, 100};
  // 0.1 + 0.2 is not the double nearest to 0.3, so a writer that rounds to fewer digits gives 0.3
  // and fails the check of the last row.
  h.columns[1] = {78.4, 80.1, kNoValue, 0.1 + 0.2};
  h.columns[2] = {85, 88.2, 86, 87};
  h.columns[3] = {71.3, 72, 70, 69};
  h.columns[4] = {78.4, 79.3, 79, 79.1};
  h.columns[5] = {0, 1, 0, 0};
  // Both ends belong to the cut: samples 1 and 2 get a 1 in the Wycięcie column, samples 0 and 3 a
  // 0.
  h.cutAreas = {{1, 2}};
  return made;
}

TEST(HistoryCsvTest, HeaderRowsFlagsAndCuts) {
  const auto made = MakeHistory();
  const HistoryStruct &h = *made;
  const QByteArray csv = HistoryCsv(h, 0, 3);
  const QList<QByteArray> lines = csv.split('\n');
  ASSERT_EQ(lines.size(), 6); // four rows, the header and the empty rest after the last CR LF
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(lines[i].endsWith('\r')) << i;
  // Six value columns but five flag columns, since OVR has none. The quotes around LEX,T take in
  // the suffix too.
  EXPECT_EQ(QString::fromUtf8(lines[0].chopped(1)),
            "Próbka,Czas,LCpk,LAeq,LAFmx,LAFmn,\"LEX,T\",OVR,Wycięcie,LCpk znacznik,"
            "LAeq znacznik,LAFmx znacznik,LAFmn znacznik,\"LEX,T znacznik\"");
  EXPECT_EQ(lines[1].chopped(1), "0,2024-12-31T23:58:30,101.25,78.4,85,71.3,78.4,0,0,,,,,");
  // Over range and no value are empty fields with their flags, never 1000 or 0; the
  // overload column keeps its 0 and 1.
  EXPECT_EQ(lines[2].chopped(1), "1,2024-12-31T23:59:30,,80.1,88.2,72,79.3,1,1,przekroczenie,,,,");
  // Sample 2 lies 120 s after 23:58:30, past midnight, so the date has to move on with the clock.
  EXPECT_EQ(lines[3].chopped(1), "2,2025-01-01T00:00:30,99.8,,86,70,79,0,1,,brak,,,");
  // The shortest text that reads back to the same double.
  EXPECT_EQ(lines[4].chopped(1),
            "3,2025-01-01T00:01:30,100,0.30000000000000004,87,69,79.1,0,0,,,,,");
}

TEST(HistoryCsvTest, RangesAreHeldToTheHistory) {
  const auto made = MakeHistory();
  const HistoryStruct &h = *made;
  struct Case {
    int32_t first, last;
    int rows;
    const char *firstRow;
  } cases[] = {{1, 2, 2, "1,"}, {-5, 0, 1, "0,"}, {3, 99, 1, "3,"}, {2, 1, 0, nullptr}};
  // The range is clipped to samples 0 to 3: -5..0 leaves sample 0 and 3..99 leaves sample 3. A
  // first sample past the last gives the header and no rows.
  for (const Case &c : cases) {
    const QList<QByteArray> lines = HistoryCsv(h, c.first, c.last).split('\n');
    ASSERT_EQ(lines.size(), c.rows + 2) << c.first << ".." << c.last;
    if (c.firstRow)
      EXPECT_TRUE(lines[1].startsWith(c.firstRow)) << c.first << ".." << c.last;
  }
}

TEST(HistoryCsvTest, NoDateGivesTheClockAloneAndNoTimeAnEmptyField) {
  const auto made = MakeHistory();
  HistoryStruct &h = *made;
  h.date.reset();
  // 23:58:30 plus three minutes is 24:01:30, which must wrap to 00:01:30 when there is no date to
  // carry into.
  EXPECT_TRUE(HistoryCsv(h, 3, 3).split('\n')[1].startsWith("3,00:01:30,"));
  h.startTime.reset();
  EXPECT_TRUE(HistoryCsv(h, 3, 3).split('\n')[1].startsWith("3,,100,"));
}

TEST(HistoryCsvTest, DecimalPointWhateverTheLocale) {
  const auto made = MakeHistory();
  const HistoryStruct &h = *made;
  const QByteArray before = HistoryCsv(h, 0, 3);
  const char *old = std::setlocale(LC_ALL, nullptr);
  // setlocale may reuse the storage it returned on the next call, so the name is copied before the
  // locale changes.
  const std::string saved = old ? old : "C";
  // A decimal comma would split one number into two fields. Where this locale is not installed the
  // call changes nothing, and only the German QLocale below is tried.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  QLocale::setDefault(QLocale(QLocale::German));
  const QByteArray after = HistoryCsv(h, 0, 3);
  QLocale::setDefault(QLocale::c());
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(after, before);
}

TEST(HistoryCsvTest, AFailedWriteIsReported) {
  const auto made = MakeHistory();
  const HistoryStruct &h = *made;
  // Never opened, so writing to it fails and the export has to pass that on.
  QBuffer closed;
  EXPECT_FALSE(WriteHistoryCsv(closed, h, 0, 3));
}

TEST(CsvFieldTest, QuotingRules) {
  // A comma, a quote, a line break or a leading space puts the field in quotes, with inner quotes
  // doubled. An empty text stays empty, without quotes.
  const std::pair<const char *, const char *> cases[] = {
      {"LAFmx", "LAFmx"},     {"LEX,T", "\"LEX,T\""},
      {"a\"b", "\"a\"\"b\""}, {"two\nlines", "\"two\nlines\""},
      {" lead", "\" lead\""}, {"", ""}};
  for (const auto &[in, out] : cases)
    EXPECT_EQ(CsvField(QString::fromUtf8(in)), QByteArray(out)) << in;
}

TEST(TableCsvTest, NumbersUnitsAndFlagsInColumnsOfTheirOwn) {
  TableRecord r;
  r[ColName] = "Hala, zmiana 1";
  r[ColDateTime] = "2024-05-17 08:30:05";
  r[ColDuration] = "08:00:00";
  r[ColLpk] = "101.2 (C)";
  r[ColLeq] = "79.3 (A)";
  // Marks in place of numbers: ^^^.^ becomes przekroczenie, ___._ and --- become brak, each with
  // an empty number and a plain dB. The empty LAE leaves all three of its columns empty.
  r[ColLmx] = "^^^.^";
  r[ColLmn] = "___._";
  r[ColLae] = "";
  r[ColTe] = "08:00";
  r[ColLex] = "---";
  TableRecord second = r;
  second[ColLmx] = "88.2 (AF)";
  second[ColLex] = "79.3";
  const std::vector<TableRecord> records = {r, second};
  const QList<QByteArray> lines = TableCsv(records, ComputeTableTotals(records)).split('\n');
  EXPECT_EQ(QString::fromUtf8(lines[0].chopped(1)),
            "Nazwa,Data/Czas,Czas pomiaru,Lpk,Lpk jednostka,Lpk znacznik,Leq,Leq jednostka,"
            "Leq znacznik,Lmx,Lmx jednostka,Lmx znacznik,Lmn,Lmn jednostka,Lmn znacznik,LAE,"
            "LAE jednostka,LAE znacznik,Te,\"LEX,T\",\"LEX,T jednostka\",\"LEX,T znacznik\"");
  EXPECT_EQ(QString::fromUtf8(lines[1].chopped(1)),
            "\"Hala, zmiana 1\",2024-05-17 08:30:05,08:00:00,101.2,dB(C),,79.3,dB(A),,,dB,"
            "przekroczenie,,dB,brak,,,,08:00,,dB,brak");
  EXPECT_EQ(QString::fromUtf8(lines[2].chopped(1)),
            "\"Hala, zmiana 1\",2024-05-17 08:30:05,08:00:00,101.2,dB(C),,79.3,dB(A),,88.2,"
            "dB(AF),,,dB,brak,,,,08:00,79.3,dB,");
  EXPECT_TRUE(lines[3].chopped(1).isEmpty());
  EXPECT_TRUE(lines[4].startsWith("Max. Lpk,101.2,dB(C),,\"Hala, zmiana 1\","));
  // The largest Lmx is the record above the range.
  EXPECT_TRUE(lines[5].startsWith("Max. Lmx,,dB,przekroczenie,\"Hala, zmiana 1\","));
  int lexLine = -1;
  for (int i = 0; i < lines.size(); ++i)
    if (lines[i].startsWith("\"LEx,w\","))
      lexLine = i;
  // The row is searched by name because its position is not fixed here; -1 must stop the test
  // before it serves as an index.
  ASSERT_GE(lexLine, 0);
  EXPECT_TRUE(lines[lexLine].contains(",dB,,Tygodniowe narażenie na hałas"));
}

} // namespace
