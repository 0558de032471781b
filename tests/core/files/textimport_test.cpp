/*
 * Exercises the text importer from raw bytes to the items in the project tree. Most tests assemble
 * a data file from short line lists, import it under an invented path and inspect the histories,
 * summaries and failure number that come back; others read a sample file, cut and garble it, or
 * feed the importer what WriteText produced. The fixture holds the application state that an
 * import changes, and loops open a fresh state per pass because the same path cannot be imported
 * twice. The helpers at the end build whole items and compare them field by field for the round
 * trips.
 */
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "support/testutil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Joins lines into a data-file text, each line ending in CR LF.
QByteArray crlf(std::initializer_list<const char *> lines) {
  QByteArray out;
  for (const char *l : lines)
    out += QByteArray(l) + "\r\n";
  return out;
}

// The six lines that open a history, in their fixed order: model, date, range, filters with time
// weighting, start time, column titles with the interval. Tests change a line by replacing its
// exact text, and QByteArray::replace does nothing when it finds no match, so an edit here has to
// be carried over to those calls.
const char *const kHistoryHeader[] = {
    "\"VEL-10v2\"",
    "\"24.05.17\"",
    "\"10-140dB \"",
    "\"RMS:A\",\"Peak:C\",\"Fast\"",
    "\"08:30:05\",\"GODZ. STARTU\"",
    "\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 60s\""};

QByteArray historyHeader() {
  QByteArray out;
  for (const char *l : kHistoryHeader)
    out += QByteArray(l) + "\r\n";
  return out;
}

// A complete totals block in the extended layout, where a Te line follows the duration. Its number
// 7 lets tests recognise it when it is appended after another block to show that reading went on
// correctly.
const QByteArray kTotals07 = crlf({"-->Nr:07", "24.05.17 08:30 10-140dB A", "00h02m00s",
                                   "08h00m00s", "LCpk  101.200000", "LAeq  79.332655"});

// The import helpers go through App(), so the state member gives each test an empty project. The
// item pointers they return are borrowed from the tree nodes and must not be used once that
// project is gone.
class TextImport : public ::testing::Test {
protected:
  ScopedAppState state;

  // The bytes are passed in directly, so the path need not exist on disk. It still matters: it
  // identifies the file in the project, and its ending can decide which totals layout is read.
  TextImportResult import(const QByteArray &text, const QString &path = QStringLiteral("/m/a.txt"),
                          const QString &displayName = QString()) {
    return ImportTextData(text, path, displayName);
  }
  // Lists the items in node order. A refused import may have no group node, which gives an empty
  // list, and an item of another type would appear as a null pointer rather than be skipped.
  static std::vector<HistoryStruct *> histories(const TextImportResult &r) {
    std::vector<HistoryStruct *> out;
    if (r.nodes.histories)
      for (auto &c : r.nodes.histories->children)
        out.push_back(dynamic_cast<HistoryStruct *>(c->item.get()));
    return out;
  }
  static std::vector<SummaryStruct *> summaries(const TextImportResult &r) {
    std::vector<SummaryStruct *> out;
    if (r.nodes.summaries)
      for (auto &c : r.nodes.summaries->children)
        out.push_back(dynamic_cast<SummaryStruct *>(c->item.get()));
    return out;
  }
  // One history or summary that the text must give.
  HistoryStruct *onlyHistory(const QByteArray &text) {
    // Uses EXPECT because gtest's ASSERT macros cannot stand in a function that returns a value.
    // An import without a history therefore returns null, and the caller has to assert on the
    // pointer before using it.
    last = import(text);
    EXPECT_EQ(last.failure, 0) << qPrintable(last.reason) << " line " << last.failureLine;
    auto h = histories(last);
    EXPECT_EQ(h.size(), 1u);
    return h.empty() ? nullptr : h[0];
  }
  SummaryStruct *onlySummary(const QByteArray &text,
                             const QString &path = QStringLiteral("/m/a.txt"),
                             const QString &display = QString()) {
    last = import(text, path, display);
    EXPECT_EQ(last.failure, 0) << qPrintable(last.reason) << " line " << last.failureLine;
    auto s = summaries(last);
    EXPECT_EQ(s.size(), 1u);
    return s.empty() ? nullptr : s[0];
  }
  // Kept after a helper returns, so a test can still look at the failure number, the nodes or
  // further items of the same import.
  TextImportResult last;
};

// An absent date becomes "-", so a missing value shows up as a readable mismatch instead of an
// access to an empty optional.
std::string dateText(const std::optional<VelDateTime> &v, const char *pattern) {
  return v ? FormatDateTime(QString::fromLatin1(pattern), *v).toStdString() : std::string("-");
}

TEST_F(TextImport, EighteenLineExampleGivesOneHistoryAndOneSummary) {
  // This test goes through the file reader rather than import(), so the stored path, the source
  // file name and the node texts come from a real file.
  const QString path = testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt"));
  const TextImportResult r = ImportTextFileEx(path, QString());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.failure, 0);
  ASSERT_EQ(App().fileList.size(), 1);
  EXPECT_EQ(App().fileList.entries[0]->name, path);
  // Set because the whole text was understood. The failure cases further down expect false here.
  EXPECT_TRUE(App().fileList.entries[0]->readToEnd);
  EXPECT_TRUE(App().fileList.entries[0]->displayName.isNull());
  EXPECT_EQ(r.nodes.file->text, path);
  EXPECT_EQ(r.nodes.histories->text, QStringLiteral("Historie"));
  EXPECT_EQ(r.nodes.summaries->text, QStringLiteral("Całkowite"));
  EXPECT_TRUE(r.nodes.histories->expanded);
  EXPECT_TRUE(r.nodes.summaries->expanded);

  auto hs = histories(r);
  ASSERT_EQ(hs.size(), 1u);
  const HistoryStruct &h = *hs[0];
  EXPECT_EQ(r.nodes.histories->child(0)->text, QStringLiteral("2024-05-17 08:30:05"));
  EXPECT_EQ(h.model, 1);
  EXPECT_EQ(h.sampleCount, 2);
  EXPECT_EQ(h.columnCount, 6);
  EXPECT_EQ(h.intervalSeconds, 60u);
  EXPECT_EQ(h.rmsFilter, QStringLiteral("A"));
  EXPECT_EQ(h.peakFilter, QStringLiteral("C"));
  EXPECT_EQ(h.timeWeighting, 'F');
  EXPECT_EQ(h.sourceFileName, QStringLiteral("vel10v2_history_and_totals.txt"));
  EXPECT_EQ(dateText(h.date, "yyyy-mm-dd"), "2024-05-17");
  EXPECT_EQ(dateText(h.startTime, "hh:nn:ss"), "08:30:05");
  EXPECT_EQ(h.rangeLow, 10);
  EXPECT_EQ(h.rangeHigh, 140);
  // The names are composed, not copied: Lpk takes the peak filter and becomes LCpk, Leq takes the
  // RMS filter and becomes LAeq, and Lmx takes the RMS filter and the time weighting, giving
  // LAFmx.
  const char *names[] = {"LCpk", "LAeq", "LAFmx", "LAFmn", "LAeqt", "OAVR"};
  for (int k = 0; k < 6; ++k)
    EXPECT_EQ(h.names[size_t(k)], QString::fromLatin1(names[k]));
  const double rows[2][6] = {{101.2, 78.4, 85.0, 71.3, 78.4, 0}, {99.8, 80.1, 88.2, 72.0, 79.3, 0}};
  for (int r2 = 0; r2 < 2; ++r2)
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(h.columns[size_t(k)][size_t(r2)], rows[r2][k]);
  // Finished as every importer finishes a history.
  EXPECT_EQ(h.scaleLow, 10);
  // The range in the file is 10 to 140, yet the upper end of the scale is 150, one level step
  // above it.
  EXPECT_EQ(h.scaleHigh, 150);
  EXPECT_EQ(h.levelStep, 10);
  EXPECT_EQ(h.timeGridLines, 2);
  // The cursor ends hold sample indexes, so two samples give 1 as the last.
  EXPECT_EQ(h.cursorLast[31], 1);
  EXPECT_TRUE(h.columnVisible[5]);
  EXPECT_FALSE(h.columnVisible[6]);

  auto ss = summaries(r);
  ASSERT_EQ(ss.size(), 1u);
  const SummaryStruct &s = *ss[0];
  EXPECT_EQ(r.nodes.summaries->child(0)->text, QStringLiteral("2024-05-17 Numer pomiaru: 7"));
  EXPECT_EQ(s.model, 1);
  EXPECT_EQ(s.number, 7u);
  // Zero seconds although the history began at 08:30:05, since the totals header has no seconds.
  EXPECT_EQ(dateText(s.startTime, "hh:nn:ss"), "08:30:00");
  EXPECT_EQ(s.scaleLow, 10);
  EXPECT_EQ(s.scaleHigh, 140);
  EXPECT_EQ(s.rmsWeighting, 'A');
  EXPECT_EQ(dateText(s.duration, "hh:nn:ss"), "00:02:00");
  EXPECT_EQ(s.overload, 0);
  EXPECT_EQ(s.teHours, 8);
  EXPECT_EQ(s.teMinutes, 0);
  EXPECT_EQ(s.teSeconds, 0);
  EXPECT_EQ(s.columnCount, 6);
  // Seven names are checked against a column count of 6: the Te entry sits at index 6, behind the
  // counted values, and is not included in the count.
  const char *snames[] = {"LCpk", "LAeq", "LAFmx", "LAFmn", "LAE", "LEX,T", "Te"};
  const double svalues[] = {101.2, 79.332655, 88.2, 71.3, 100.124468, 79.332655, 0};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(s.names[size_t(i)], QString::fromLatin1(snames[i]));
    EXPECT_EQ(s.values[size_t(i)], svalues[i]);
  }
}

TEST_F(TextImport, PathAlreadyInProjectIsRefusedAndNothingChanges) {
  ASSERT_TRUE(import(kTotals07).ok);
  // The node count is taken after the first import, so an unchanged count proves that the refused
  // one left no empty file or group nodes behind.
  const int nodes = App().tree.Count();
  const TextImportResult again = import(kTotals07);
  EXPECT_FALSE(again.ok);
  EXPECT_TRUE(again.alreadyLoaded);
  EXPECT_EQ(App().tree.Count(), nodes);
  EXPECT_EQ(App().fileList.size(), 1);
  // The comparison is exact: another spelling is another file.
  EXPECT_TRUE(import(kTotals07, QStringLiteral("/m/A.txt")).ok);
}

TEST_F(TextImport, MissingFileAddsNothing) {
  EXPECT_FALSE(ImportTextFile(QStringLiteral("/nonexistent/dir/file.txt"), QString()));
  QTemporaryDir dir;
  // A directory exists but cannot be read as a file, which covers a failed open apart from a
  // missing path. The reason must be filled in even though nothing was added.
  const TextImportResult r = ImportTextFileEx(dir.path(), QString());
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.reason.isEmpty());
  EXPECT_EQ(App().fileList.size(), 0);
  EXPECT_EQ(App().tree.Count(), 0);
}

TEST_F(TextImport, EmptyFileLeavesEmptyGroupsAndSucceeds) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("empty.txt"));
  ASSERT_TRUE(testutil::writeFile(path, QByteArray()));
  const TextImportResult r = ImportTextFileEx(path, QStringLiteral("Mój plik"));
  EXPECT_TRUE(r.ok);
  // ok says that the file was entered in the project, while failure says how the reading ended. An
  // empty file therefore succeeds and still carries its own failure number.
  EXPECT_EQ(r.failure, ImportEmptyFile);
  EXPECT_EQ(r.nodes.file->text, QStringLiteral("Mój plik"));
  EXPECT_EQ(App().fileList.entries[0]->displayName, QStringLiteral("Mój plik"));
  EXPECT_EQ(r.nodes.histories->childCount(), 0);
  EXPECT_EQ(r.nodes.summaries->childCount(), 0);
}

// Every failure number, with what stays: the entry, the nodes and each finished item.
TEST_F(TextImport, FailuresKeepWhatWasAddedBefore) {
  // One damaged text and what must remain of it. The line counts from 1 and is the line blamed for
  // the failure; the two sizes are the items finished before it.
  struct Case {
    const char *what;
    QByteArray text;
    int failure;
    int line;
    size_t histories;
    size_t summaries;
  };
  const QByteArray goodHistory =
      historyHeader() + crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\""});
  const QByteArray vel10Header =
      crlf({"\"VEL-10\"", "\"24.05.17\"", "\"30-120dB \"", "\"RMS:A\",\"Peak:C\",\"Slow\"",
            "\"10:00:00\",\"GODZ. STARTU\"", "\"Lpk\",\"Leq\",\"Lmx\",\"ZA CZAS 1s\""});
  // Totals in the legacy layout: the value line follows the duration directly, with no Te line
  // between them.
  const QByteArray legacyTotals =
      crlf({"-->Nr:01", "24.05.17 08:30 10-140dB A", "00h02m00s", "LAeq  79.300000"});
  const QByteArray vel10Prefix =
      vel10Header + crlf({"\"090.0\",\"080.0\",\"085.0\""}) + legacyTotals;
  // In these cases 5 is the number for an unrecognised line, 3 for trouble inside a totals block
  // and 4 for trouble inside a history. A remark block that runs off the end is blamed on its TEXT
  // line, here 12, not on the last line of the file.
  const Case cases[] = {
      {"unknown first line", crlf({"garbage", "more"}), 5, 1, 0, 0},
      // Only the first block can meet an unknown line: every block reads on to the next
      // block start or to an empty line, which ends the file.
      {"unknown line after empty lines", crlf({"", "garbage", "more"}), 5, 2, 0, 0},
      {"bad totals header", goodHistory + crlf({"-->Nr:xx", "24.05.17 08:30 10-140dB A"}), 3, 8, 1,
       0},
      {"bad totals date", goodHistory + crlf({"-->Nr:01", "24.05", "00h00m01s"}), 3, 9, 1, 0},
      {"totals duration of 25 h",
       goodHistory + crlf({"-->Nr:01", "24.05.17 08:30 10-140dB A", "25h00m00s", "08h00m00s"}), 3,
       10, 1, 0},
      {"totals date 30 February",
       goodHistory + crlf({"-->Nr:01", "24.02.30 08:30 10-140dB A", "00h00m01s"}), 3, 9, 1, 0},
      {"value line without a number",
       goodHistory +
           crlf({"-->Nr:01", "24.05.17 08:30 10-140dB A", "00h00m01s", "08h00m00s", "LAeq  abc"}),
       3, 12, 1, 0},
      {"short value line",
       goodHistory +
           crlf({"-->Nr:01", "24.05.17 08:30 10-140dB A", "00h00m01s", "08h00m00s", "LAeq"}),
       3, 12, 1, 0},
      {"bad history range after totals",
       vel10Prefix + crlf({"\"VEL-10\"", "\"24.05.17\"", "range"}), 4, 14, 1, 1},
      {"history start 24:00:00",
       vel10Prefix + crlf({"\"VEL-10\"", "\"24.05.17\"", "\"10-140dB \"",
                           "\"RMS:A\",\"Peak:C\",\"Fast\"", "\"24:00:00\",\"GODZ. STARTU\""}),
       4, 16, 1, 1},
      {"history without rows", vel10Prefix + vel10Header + legacyTotals, 4, 18, 1, 1},
      {"history header with too few names",
       vel10Prefix +
           crlf({"\"VEL-10\"", "\"24.05.17\"", "\"10-140dB \"", "\"RMS:A\",\"Peak:C\",\"Fast\"",
                 "\"08:30:05\",\"GODZ. STARTU\"", "\"Lpk\",\"ZA CZAS 60s\""}),
       4, 17, 1, 1},
      {"weighting line without colons",
       crlf({"\"VEL-10v2\"", "\"24.05.17\"", "\"10-140dB \"", "\"Fast\""}), 4, 4, 0, 0},
      {"first row field of ^ with digits", historyHeader() + crlf({"\"^12.3\",\"078.4\""}), 4, 7, 0,
       0},
      {"remark block running off the end",
       goodHistory + crlf({"-->Nr:01", "24.05.17 08:30 10-140dB A", "00h00m01s", "08h00m00s",
                           "TEXT 5", "one"}),
       3, 12, 1, 0},
  };
  for (const Case &c : cases) {
    // The cases share one path, so without a state of its own the second case would be refused as
    // already loaded.
    ScopedAppState fresh;
    const TextImportResult r = import(c.text);
    SCOPED_TRACE(c.what);
    // A failure part-way does not clear ok: the file entry and the finished items stay in the
    // project.
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.failureLine, c.line);
    EXPECT_FALSE(r.reason.isEmpty());
    EXPECT_EQ(histories(r).size(), c.histories);
    EXPECT_EQ(summaries(r).size(), c.summaries);
    EXPECT_EQ(App().fileList.size(), 1);
    EXPECT_FALSE(App().fileList.entries[0]->readToEnd) << "a partly read file is never rewritten";
    EXPECT_EQ(App().tree.topLevel.size(), 1u);
    EXPECT_TRUE(r.nodes.histories->expanded && r.nodes.summaries->expanded);
  }
}

TEST_F(TextImport, LeadingEmptyLinesAreSkippedAndAnEmptyLineEndsTheFile) {
  // The closing garbage must not be reached; a first block starting with such a line gives failure
  // 5, as the cases above show.
  const auto r = import(crlf({"", ""}) + kTotals07 + crlf({"", "garbage"}));
  EXPECT_EQ(r.failure, 0);
  EXPECT_EQ(summaries(r).size(), 1u);
}

TEST_F(TextImport, TwoCharacterYearsOfTheExtendedTotalsLayout) {
  struct Case {
    const char *date;
    int year;
  };
  // A colon is the character after '9' and counts as ten, so "1:" is 10 + 10 = 20 and "0:" is 10.
  // Two-digit years up to 50 fall in the 2000s and from 51 in the 1900s, which is why 50 and 51
  // are both here.
  const Case cases[] = {{"1:", 2020}, {"0:", 2010}, {"99", 1999},
                        {"50", 2050}, {"51", 1951}, {"00", 2000}};
  for (const Case &c : cases) {
    ScopedAppState fresh;
    const QByteArray text = crlf({"-->Nr:01"}) + QByteArray(c.date) +
                            ".05.21 08:30 40-140dB A\r\n" +
                            crlf({"00h00m10s", "08h00m00s", "LAeq  80.000000"});
    SummaryStruct *s = onlySummary(text);
    ASSERT_TRUE(s);
    EXPECT_EQ(DecodeDateTime(*s->date).year, c.year) << c.date;
    EXPECT_EQ(DecodeDateTime(*s->date).month, 5);
    EXPECT_EQ(DecodeDateTime(*s->date).day, 21);
  }
}

TEST_F(TextImport, Vel10HistoryWithTwoCharacterYear) {
  const QByteArray text =
      crlf({"\"VEL-10\"", "\"1:.03.04\"", "\"30-120dB \"", "\"RMS:A\",\"Peak:C\",\"Slow\"",
            "\"10:00:00\",\"GODZ. STARTU\"", "\"Lpk\",\"Leq\",\"Lmx\",\"ZA CZAS 1s\"",
            "\"090.0\",\"080.0\",\"085.0\""});
  HistoryStruct *h = onlyHistory(text);
  ASSERT_TRUE(h);
  // The history date follows the same year rule as the totals: "1:" again stands for 20.
  EXPECT_EQ(dateText(h->date, "yyyy-mm-dd"), "2020-03-04");
}

TEST_F(TextImport, DurationLineWithAndWithoutOverload) {
  for (const char *line : {"OVL 07h59m58s", "07h59m58s"}) {
    ScopedAppState fresh;
    SummaryStruct *s = onlySummary(
        crlf({"-->Nr:03", "24.05.17 08:30 40-140dB A", line, "08h00m00s", "LAeq  80.000000"}));
    ASSERT_TRUE(s);
    // The overload mark is optional text before the duration, and the duration has to come out the
    // same with and without it.
    EXPECT_EQ(s->overload, line[0] == 'O' ? 1 : 0);
    EXPECT_EQ(dateText(s->duration, "hh:nn:ss"), "07:59:58");
  }
}

TEST_F(TextImport, ValueLinesWithSpecialValues) {
  // Names fill a field of six characters, so LEX,T has one space after it and LAeq two. The
  // underscore form stands for 0 and the caret form for 1000; a plain number may also use an
  // exponent, as 1e2 does.
  SummaryStruct *s =
      onlySummary(crlf({"-->Nr:03", "24.05.17 08:30 40-140dB A", "00h00m01s", "01h30m05s",
                        "LAeq  ___._", "LCpk  ^^^.^", "LEX,T 82.400000", "LAmx   1e2"}));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->values[0], 0);
  EXPECT_EQ(s->values[1], 1000);
  EXPECT_EQ(s->values[2], 82.4);
  EXPECT_EQ(s->names[2], QStringLiteral("LEX,T"));
  EXPECT_EQ(s->values[3], 100);
  EXPECT_EQ(s->columnCount, 4);
  EXPECT_EQ(s->teHours, 1);
  EXPECT_EQ(s->teMinutes, 30);
  EXPECT_EQ(s->teSeconds, 5);
  // Te stands at index 6 although four values were counted, leaving unused entries between them.
  EXPECT_EQ(s->names[6], QStringLiteral("Te"));
}

TEST_F(TextImport, TeIndexFollowsWeightingAndNonDigitTeLineMeansEightHours) {
  // Model 1 from the file's first line; weighting C puts "Te" at index 5.
  const QByteArray text =
      historyHeader() +
      crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\"", "-->Nr:02",
            "24.05.17 08:30 40-140dB C", "00h00m01s", "brak", "LCeq  80.000000"});
  last = import(text);
  ASSERT_EQ(last.failure, 0);
  auto ss = summaries(last);
  ASSERT_EQ(ss.size(), 1u);
  // The index of Te depends on the RMS weighting: 6 for A, 5 for the C used here. makeSummary
  // follows the same rule.
  EXPECT_EQ(ss[0]->names[5], QStringLiteral("Te"));
  EXPECT_TRUE(ss[0]->names[6].isNull());
  // "brak" starts with no digit, so it is taken as a Te line without a time and gives the default
  // of eight hours.
  EXPECT_EQ(ss[0]->teHours, 8);
  EXPECT_EQ(ss[0]->teMinutes, 0);
  EXPECT_EQ(ss[0]->columnCount, 1);
}

TEST_F(TextImport, MoreValueLinesThanTheTeIndexReplaceTheTeEntry) {
  const QByteArray text =
      historyHeader() +
      crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\"", "-->Nr:02",
            "24.05.17 08:30 40-140dB A", "00h00m01s", "08h00m00s", "V0    1.0", "V1    1.0",
            "V2    1.0", "V3    1.0", "V4    1.0", "V5    1.0", "V6    6.5"});
  last = import(text);
  ASSERT_EQ(last.failure, 0);
  auto ss = summaries(last);
  ASSERT_EQ(ss.size(), 1u);
  // The seventh value line lands on index 6, where Te stands for weighting A. The value line wins
  // and is counted, so the count becomes 7.
  EXPECT_EQ(ss[0]->names[6], QStringLiteral("V6"));
  EXPECT_EQ(ss[0]->values[6], 6.5);
  EXPECT_EQ(ss[0]->columnCount, 7);
}

TEST_F(TextImport, MoreThanTenValueLinesKeepTheFirstTenAndReadOn) {
  // Fourteen value lines against a limit of ten. The padding in the loop shrinks from four spaces
  // to three once the number has two digits, which keeps the name field six characters wide.
  QByteArray text = crlf({"-->Nr:01", "24.05.17 08:30 40-140dB A", "00h00m01s", "08h00m00s"});
  for (int i = 0; i < 14; ++i)
    text +=
        "V" + QByteArray::number(i) + (i < 10 ? "    " : "   ") + QByteArray::number(i) + ".5\r\n";
  text += kTotals07;
  last = import(text);
  EXPECT_EQ(last.failure, 0);
  auto ss = summaries(last);
  ASSERT_EQ(ss.size(), 2u);
  EXPECT_EQ(ss[0]->columnCount, 10);
  EXPECT_EQ(ss[0]->names[9], QStringLiteral("V9"));
  EXPECT_EQ(ss[0]->values[9], 9.5);
  // The value "10.5" would have been the eleventh, so a zero shows that it was dropped.
  EXPECT_EQ(ss[0]->values[10], 0);
  // The second block can be found only if the surplus lines were consumed as value lines rather
  // than treated as an error or as the end.
  EXPECT_EQ(ss[1]->number, 7u);
}

TEST_F(TextImport, WeightingLineWithoutThirdWordGivesSlow) {
  QByteArray text = historyHeader();
  // The third word is missing altogether here; the weighting then falls back to S, which also
  // enters the composed column name below.
  text.replace("\"RMS:A\",\"Peak:C\",\"Fast\"", "\"RMS:A\",\"Peak:C\"");
  text += crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\""});
  HistoryStruct *h = onlyHistory(text);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->timeWeighting, 'S');
  EXPECT_EQ(h->names[2], QStringLiteral("LASmx"));
}

TEST_F(TextImport, RowFieldsOfEveryForm) {
  // Six rows, each with other field forms. The order matters, because a field that cannot be read
  // repeats the value of the row above it and the expected numbers build on one another.
  const QByteArray text =
      historyHeader() +
      crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"001.0\"",
            "\"^^^.^\",\"___._\",\" 87.3\",\"105.2\",\"087.35\",\"0.5\"", "\"087.3\",",
            "\"-003.0\",\"1000.0\",\"abc\",\"\",\"200.0\",\"^\"",
            "\"050.0\",\"060.0\",\"070.0\",\"080.0\",\"090.0", "\"050.0\",\"_12.3\",\"070.0\""});
  HistoryStruct *h = onlyHistory(text);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->sampleCount, 6);
  // Samples are stored column by column, so this gathers one row across the six columns for
  // comparison.
  auto row = [&](int r) {
    std::vector<double> v;
    for (int k = 0; k < 6; ++k)
      v.push_back(h->columns[size_t(k)][size_t(r)]);
    return v;
  };
  EXPECT_EQ(row(0), (std::vector<double>{101.2, 78.4, 85.0, 71.3, 78.4, 1.0}));
  // Carets give 1000 and underscores 0; a leading space, a missing leading zero and a second
  // decimal are all accepted in a quoted number.
  EXPECT_EQ(row(1), (std::vector<double>{1000, 0, 87.3, 105.2, 87.35, 0.5}));
  // A row that stops early takes the rest from the row before.
  EXPECT_EQ(row(2), (std::vector<double>{87.3, 0, 87.3, 105.2, 87.35, 0.5}));
  // Fields in no known form: plain numbers are taken, anything else keeps the sample before.
  EXPECT_EQ(row(3), (std::vector<double>{-3, 1000, 87.3, 105.2, 200, 1000}));
  // A field without its closing quote keeps the previous value although it was read.
  EXPECT_EQ(row(4), (std::vector<double>{50, 60, 70, 80, 200, 1000}));
  // '_' followed by digits cannot be read as a number: the row stops there.
  EXPECT_EQ(row(5), (std::vector<double>{50, 60, 70, 80, 200, 1000}));
}

TEST_F(TextImport, FirstRowStoppingEarlyGivesZeros) {
  HistoryStruct *h = onlyHistory(historyHeader() + crlf({"\"087.3\",", "x"}));
  ASSERT_TRUE(h);
  ASSERT_EQ(h->sampleCount, 2);
  EXPECT_EQ(h->columns[0][0], 87.3);
  // With no row above to repeat, the columns that were not read start at zero.
  EXPECT_EQ(h->columns[1][0], 0);
  EXPECT_EQ(h->columns[0][1], 87.3); // "x" has no opening quote: all from the row before
}

TEST_F(TextImport, HistoryRemarkBlockAndExactRowCount) {
  // The block stands between the titles and the first row, and one remark looks like a data row.
  // It must end up among the notes, which the sample count of 2 confirms.
  const QByteArray text =
      historyHeader() + crlf({"TEXT 2", "pierwsza uwaga", "\"101.2\",\"1\"", "END",
                              "\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\"",
                              "\"101.3\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\""});
  HistoryStruct *h = onlyHistory(text);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->notes,
            (QStringList{QStringLiteral("pierwsza uwaga"), QStringLiteral("\"101.2\",\"1\"")}));
  EXPECT_EQ(h->sampleCount, 2);
  EXPECT_EQ(h->columns[0][1], 101.3);
}

TEST_F(TextImport, LastLineWithoutCrLfIsNotARow) {
  QByteArray text =
      historyHeader() + crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\""});
  // A final line without its CR LF is treated as cut off. It is dropped without a failure, so the
  // history keeps the rows before it.
  text += "\"101.3\",\"078.4\"";
  HistoryStruct *h = onlyHistory(text);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->sampleCount, 1);
}

TEST_F(TextImport, Vel10HistoryNamesIntervalAndRunningLevel) {
  // This model writes three columns and the importer adds the fourth, the running level, from Leq.
  // Three equal rows followed by a louder one make the averaging visible.
  const QByteArray text =
      crlf({"\"VEL-10\"", "\"24.05.17\"", "\"30-120dB \"", "\"RMS:A\",\"Peak:C\",\"Slow\"",
            "\"10:00:00\",\"GODZ. STARTU\"", "\"Lpk\",\"Leq\",\"Lmx\",\"ZA CZAS 1s\"",
            "\"090.0\",\"080.0\",\"085.0\"", "\"090.0\",\"080.0\",\"085.0\"",
            "\"090.0\",\"080.0\",\"085.0\"", "\"095.0\",\"090.0\",\"091.0\""});
  HistoryStruct *h = onlyHistory(text);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->model, 0);
  EXPECT_EQ(h->columnCount, 4);
  EXPECT_EQ(h->intervalSeconds, 1u);
  EXPECT_EQ(h->names[0], QStringLiteral("LCpk"));
  EXPECT_EQ(h->names[1], QStringLiteral("LAeq"));
  EXPECT_EQ(h->names[2], QStringLiteral("LASmx"));
  EXPECT_EQ(h->names[3], QStringLiteral("LAeqt"));
  ASSERT_EQ(h->columns[3].size(), 4u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(h->columns[3][size_t(i)], 80.0, 1e-12);
  // Levels are averaged as energies: 80 dB is 1e8 and 90 dB is 1e9, so the mean of the four rows
  // is 3.25e8, about 85.12 dB. A plain average of the levels would give 82.5.
  const double expected = 10 * std::log10((3 * 1e8 + 1e9) / 4);
  EXPECT_NEAR(h->columns[3][3], expected, 1e-12);
  EXPECT_TRUE(h->columnVisible[3]);
}

TEST_F(TextImport, TwoHistoriesWithTotalsBetweenInFileOrder) {
  QByteArray second = historyHeader();
  // A different start time and one row more tell the second history from the first, so swapped or
  // merged items would be noticed.
  second.replace("08:30:05", "09:00:00");
  const QByteArray row = crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\""});
  last = import(historyHeader() + row + kTotals07 + second + row + row);
  EXPECT_EQ(last.failure, 0);
  auto hs = histories(last);
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_EQ(last.nodes.histories->child(0)->text, QStringLiteral("2024-05-17 08:30:05"));
  EXPECT_EQ(last.nodes.histories->child(1)->text, QStringLiteral("2024-05-17 09:00:00"));
  EXPECT_EQ(hs[1]->sampleCount, 2);
  EXPECT_EQ(summaries(last).size(), 1u);
}

// A VEL-10 report reads its totals in the legacy layout unless its node text ends in 'C'.
TEST_F(TextImport, LayoutChosenByFirstLineAndNodeText) {
  const QByteArray text =
      crlf({"\"VEL-10\"", "\"24.05.17\"", "\"30-120dB \"", "\"RMS:A\",\"Peak:C\",\"Slow\"",
            "\"10:00:00\",\"GODZ. STARTU\"", "\"Lpk\",\"Leq\",\"Lmx\",\"ZA CZAS 1s\"",
            "\"090.0\",\"080.0\",\"085.0\"", "-->Nr:01", "24.05.17 10:00 30-120dB A", "00h00m01s",
            "LAeq  80.000000"});
  struct Case {
    const char *path;
    const char *display;
    bool legacy;
  };
  // The node text is the display name when one is given and otherwise comes from the path. Thus
  // REPORT.VLC and report.vlc both count as ending in C, "pomiar" overrides such a path, and "hala
  // C" selects the extended layout for a .txt path.
  const Case cases[] = {{"/m/report.txt", "", true},
                        {"/m/REPORT.VLC", "", false},
                        {"/m/report.vlc", "", false},
                        {"/m/REPORT.VLC", "pomiar", true},
                        {"/m/report.txt", "hala C", false}};
  for (const Case &c : cases) {
    ScopedAppState fresh;
    last = import(text, QString::fromLatin1(c.path), QString::fromUtf8(c.display));
    SCOPED_TRACE(c.path);
    EXPECT_EQ(last.failure, 0);
    auto ss = summaries(last);
    ASSERT_EQ(ss.size(), 1u);
    // The layout does not change the model, which comes from the first line in both cases.
    EXPECT_EQ(ss[0]->model, 0);
    EXPECT_EQ(ss[0]->columnCount, 1);
    // Only the extended layout adds the Te entry.
    EXPECT_EQ(ss[0]->names[6].isNull(), c.legacy);
  }
}

TEST_F(TextImport, ExtendedModelFromTheFirstLine) {
  struct Case {
    const char *literal;
    int model;
  };
  // The space inside the quotes of the last literal is part of it; the comparison is made with the
  // text as the meter writes it.
  const Case cases[] = {{"\"VEL-10v2\"", 1}, {"\"VEL-11\"", 2}, {"\" KD-60\"", 3}};
  for (const Case &c : cases) {
    ScopedAppState fresh;
    QByteArray text = historyHeader();
    text.replace("\"VEL-10v2\"", c.literal);
    // The model line of this model also ends the value lines of its totals.
    text += crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\"", "-->Nr:01",
                  "24.05.17 08:30 40-140dB A", "00h00m01s", "08h00m00s", "LAeq  80.000000"});
    // Appends a second history made of the model line and the header without its first line, which
    // mid() cuts off after the first line feed. The totals before it have no other end mark, so
    // the model line must close them.
    text += QByteArray(c.literal) + "\r\n" +
            historyHeader().mid(historyHeader().indexOf('\n') + 1) +
            crlf({"\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\""});
    last = import(text);
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(last.failure, 0) << qPrintable(last.reason);
    auto hs = histories(last);
    auto ss = summaries(last);
    ASSERT_EQ(hs.size(), 2u);
    ASSERT_EQ(ss.size(), 1u);
    EXPECT_EQ(hs[0]->model, c.model);
    // The totals carry no model of their own; they take the one from the model line of the file.
    EXPECT_EQ(ss[0]->model, c.model);
    EXPECT_EQ(ss[0]->columnCount, 1);
  }
}

TEST_F(TextImport, RemarkLinesThatLookLikeFileLinesStayRemarks) {
  SummaryStruct original;
  original.model = 1;
  original.number = 4;
  original.date = EncodeDate(2024, 5, 17);
  original.startTime = EncodeTime(8, 30, 0);
  original.duration = EncodeTime(1, 0, 0);
  original.scaleLow = 40;
  original.scaleHigh = 140;
  original.teHours = 8;
  original.names[0] = QStringLiteral("LAeq");
  original.values[0] = 80.5;
  original.names[6] = QStringLiteral("Te");
  original.columnCount = 1;
  // Long enough to expose a fixed line buffer, with letters outside ASCII at the end to show both
  // a cut and a wrong encoding.
  const QString longLine = QString(5000, u'x') + QStringLiteral("ąęłśżź");
  // The remarks imitate an end mark, block starts, an empty line and a nested remark header. They
  // survive only if the block is read by its count of lines.
  original.notes = QStringList{QStringLiteral("END"),          QStringLiteral("-->Nr:01"),
                               QStringLiteral("\"VEL-10v2\""), QString(),
                               QStringLiteral("TEXT 3"),       longLine,
                               QStringLiteral("ostatnia")};
  QByteArray text;
  original.WriteText(text);
  // A following block checks the other side: had the remark block ended too early or too late, the
  // number 7 below would not come out.
  text += kTotals07;
  last = import(text, QStringLiteral("/m/x.vlc"));
  EXPECT_EQ(last.failure, 0) << qPrintable(last.reason);
  auto ss = summaries(last);
  ASSERT_EQ(ss.size(), 2u);
  EXPECT_EQ(ss[0]->notes, original.notes);
  EXPECT_EQ(ss[0]->values[0], 80.5);
  EXPECT_EQ(ss[1]->number, 7u);
}

// A totals-only file of the newer meters has no model line; its Te line tells it.
TEST_F(TextImport, TotalsOnlyFileOfNewerMetersReadsBackItsModel) {
  struct Case {
    int model;
    const char *name;
    int expected;
  };
  // Models 1 and 2 write the same kind of totals, so without a model line both read back as 1. The
  // LAE8h name is what identifies model 3.
  const Case cases[] = {{1, "LAeq", 1}, {2, "LAeq", 1}, {3, "LAE8h", 3}};
  for (const Case &c : cases) {
    ScopedAppState fresh;
    SummaryStruct original;
    original.model = c.model;
    original.number = 12;
    original.date = EncodeDate(2023, 11, 2);
    original.startTime = EncodeTime(7, 5, 0);
    original.duration = EncodeTime(7, 59, 58);
    original.overload = 1;
    original.scaleLow = 40;
    original.scaleHigh = 140;
    original.rmsWeighting = 'A';
    original.teHours = 7;
    original.teMinutes = 30;
    original.teSeconds = 0;
    original.names[0] = QStringLiteral("LCpk");
    original.values[0] = 1000;
    original.names[1] = QString::fromLatin1(c.name);
    original.values[1] = 84.25;
    original.names[2] = QStringLiteral("LAFmn");
    original.values[2] = 0;
    // Placed where the importer puts it for weighting A, so that the name arrays can be compared
    // whole further down.
    original.names[6] = QStringLiteral("Te");
    original.columnCount = 3;
    original.notes = {QStringLiteral("hala 2")};
    QByteArray text;
    original.WriteText(text);
    // Written twice, and the second item is the one examined: it also shows that the first block
    // ended in the right place and that the model holds for later blocks.
    original.WriteText(text);
    last = import(text, QStringLiteral("/m/MEAS0001.VLC"));
    SCOPED_TRACE(c.model);
    EXPECT_EQ(last.failure, 0) << qPrintable(last.reason);
    auto ss = summaries(last);
    ASSERT_EQ(ss.size(), 2u);
    const SummaryStruct &s = *ss[1];
    EXPECT_EQ(s.model, c.expected);
    EXPECT_EQ(s.number, 12u);
    EXPECT_EQ(s.overload, 1);
    EXPECT_EQ(s.teHours, 7);
    EXPECT_EQ(s.teMinutes, 30);
    EXPECT_EQ(s.columnCount, 3);
    EXPECT_EQ(s.names, original.names);
    EXPECT_EQ(s.values, original.values);
    EXPECT_EQ(s.notes, original.notes);
  }
}

TEST_F(TextImport, HugeRemarkCountNeitherCrashesNorAllocates) {
  // The first count exceeds 32 bits and the second 64 bits; the others are negative and missing.
  for (const char *count : {"TEXT 4000000000", "TEXT 99999999999999999999", "TEXT -1", "TEXT"}) {
    ScopedAppState fresh;
    const QByteArray text = crlf({"-->Nr:01", "24.05.17 08:30 40-140dB A", "00h00m01s", "08h00m00s",
                                  count, "uwaga", "END", "LAeq  80.000000"});
    const TextImportResult r = import(text);
    SCOPED_TRACE(count);
    // The check stops at the import ending with at most one summary; whether the block is read or
    // refused is left open.
    EXPECT_TRUE(r.ok);
    EXPECT_LE(summaries(r).size(), 1u);
  }
}

TEST_F(TextImport, LongLinesAreReadWhole) {
  // Blanks after the titles and, below, commas after the row stretch two lines far beyond ordinary
  // length. The readable part comes first, so the values must be the same as for short lines.
  QByteArray longName =
      "\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 60s\"" + QByteArray(100000, ' ');
  QByteArray text = historyHeader();
  text.replace("\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 60s\"", longName);
  text += "\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\"" + QByteArray(300000, ',') +
          "\r\n";
  HistoryStruct *h = onlyHistory(text);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->columns[5][0], 0);
  EXPECT_EQ(h->columns[1][0], 78.4);
}

// Whatever the bytes, the importer ends, keeps the tree consistent and adds at most what
// the text could hold.
TEST_F(TextImport, TruncatedAndGarbledTextsNeverCrash) {
  const QByteArray good =
      testutil::readFile(testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt")));
  ASSERT_FALSE(good.isEmpty());
  // Runs through each possible cut, from the empty text to the whole file, so the end falls inside
  // every kind of line the file contains.
  for (qsizetype n = 0; n <= good.size(); ++n) {
    ScopedAppState fresh;
    const TextImportResult r = import(good.left(n));
    ASSERT_TRUE(r.ok);
    EXPECT_LE(histories(r).size(), 1u);
    EXPECT_LE(summaries(r).size(), 1u);
  }
  // The fixed seed makes the 400 garbled texts the same in each run, so a crash can be reproduced
  // by its round number.
  std::mt19937 rng(7);
  // Characters that occur in the format itself, so an altered text stays close enough to get past
  // the first lines. The size minus one below leaves out the closing null of the literal.
  const char alphabet[] = "\"0123456789.,:-^_ \r\nTEXTENDOVLhms";
  for (int round = 0; round < 400; ++round) {
    ScopedAppState fresh;
    QByteArray text = good;
    for (int e = 0; e < 4; ++e) {
      // The remainder needs a text that is not empty. Four edits take away at most 32 bytes, which
      // the sample file can spare.
      const qsizetype at = qsizetype(rng() % uint32_t(text.size()));
      const int kind = int(rng() % 3);
      if (kind == 0)
        text[at] = alphabet[rng() % (sizeof alphabet - 1)];
      else if (kind == 1)
        text.remove(at, 1 + qsizetype(rng() % 8));
      else
        text.insert(at, char(rng() % 256));
    }
    const TextImportResult r = import(text);
    ASSERT_TRUE(r.ok);
    // Even after a broken-off import, each counted column must hold exactly sampleCount values;
    // code that indexes columns by sample relies on this.
    for (HistoryStruct *h : histories(r))
      for (int k = 0; k < h->columnCount; ++k)
        ASSERT_EQ(h->columns[size_t(k)].size(), size_t(h->sampleCount));
  }
  // The text with nulls is given its length of 5 explicitly, because building it from the literal
  // alone would stop at the first null and leave it empty.
  for (const QByteArray &text :
       {QByteArray(1, '\0'), QByteArray("\0\0\r\n\0", 5), QByteArray("-"), QByteArray("\"VEL-10\""),
        QByteArray("\r\n\r\n\r"), QByteArray(10000, '\r')}) {
    ScopedAppState fresh;
    EXPECT_TRUE(import(text).ok);
  }
}

// ---------------------------------------------------------------------------------------
// Writer to importer: what the program writes it reads back to the same items.

void expectSameHistory(const HistoryStruct &a, const HistoryStruct &b) {
  // EXPECT rather than ASSERT lets one run report all the fields that differ. Dates and times are
  // compared exactly, which works because both histories passed in come from the importer.
  EXPECT_EQ(a.model, b.model);
  EXPECT_EQ(a.sourceFileName, b.sourceFileName);
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.startTime, b.startTime);
  EXPECT_EQ(a.rangeLow, b.rangeLow);
  EXPECT_EQ(a.rangeHigh, b.rangeHigh);
  EXPECT_EQ(a.scaleLow, b.scaleLow);
  EXPECT_EQ(a.scaleHigh, b.scaleHigh);
  EXPECT_EQ(a.levelStep, b.levelStep);
  EXPECT_EQ(a.timeGridLines, b.timeGridLines);
  EXPECT_EQ(a.intervalSeconds, b.intervalSeconds);
  EXPECT_EQ(a.rmsFilter, b.rmsFilter);
  EXPECT_EQ(a.peakFilter, b.peakFilter);
  EXPECT_EQ(a.timeWeighting, b.timeWeighting);
  EXPECT_EQ(a.columnCount, b.columnCount);
  EXPECT_EQ(a.sampleCount, b.sampleCount);
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.notes, b.notes);
  EXPECT_EQ(a.columnVisible, b.columnVisible);
  EXPECT_EQ(a.cursorFirst, b.cursorFirst);
  EXPECT_EQ(a.cursorLast, b.cursorLast);
  EXPECT_EQ(a.viewLast, b.viewLast);
  // Goes past the counted columns up to kMaxColumns, so data left in an unused column is noticed
  // too.
  for (int k = 0; k < kMaxColumns; ++k)
    EXPECT_EQ(a.columns[size_t(k)], b.columns[size_t(k)]) << "column " << k;
}

// Builds a history whose samples can be written exactly with one decimal. Names, scales and
// cursors stay at their defaults, since the importer works them out.
std::unique_ptr<HistoryStruct> makeHistory(int model, int samples) {
  auto h = std::make_unique<HistoryStruct>();
  h->model = model;
  h->sourceFileName = QStringLiteral("a.txt");
  h->date = EncodeDate(2031, 12, 31);
  h->startTime = EncodeTime(23, 59, 58);
  h->rangeLow = 35;
  h->rangeHigh = 137;
  h->rmsFilter = QStringLiteral("C");
  h->peakFilter = QStringLiteral("Z");
  h->timeWeighting = 'I';
  h->intervalSeconds = 15;
  h->notes = {QStringLiteral("uwaga o pomiarze"), QStringLiteral("END")};
  const bool vel10 = model == 0;
  h->columnCount = vel10 ? 4 : 6;
  h->sampleCount = samples;
  // The seed follows the model, so the models do not share one set of samples.
  std::mt19937 rng(unsigned(model + 1));
  for (int k = 0; k < h->columnCount; ++k)
    h->columns[size_t(k)].resize(size_t(samples));
  for (int i = 0; i < samples; ++i)
    for (int k = 0; k < (vel10 ? 3 : 6); ++k) {
      const int tenths = int(rng() % 1500);
      // Include the special values and the largest three-digit level.
      double v = tenths / 10.0;
      // Row 1 alternates 199.9 and 0.0 across the columns and row 2 holds 1000 throughout, so
      // callers need at least three samples to cover them. The other rows lie between 0.0 and
      // 149.9.
      if (i == 1)
        v = k % 2 ? 0.0 : 199.9;
      if (i == 2)
        v = 1000;
      h->columns[size_t(k)][size_t(i)] = v;
    }
  return h;
}

TEST_F(TextImport, HistoriesOfEveryModelRoundTrip) {
  for (int model = 0; model <= 3; ++model) {
    ScopedAppState fresh;
    SCOPED_TRACE(model);
    auto original = makeHistory(model, 50);
    QByteArray text;
    // The return value is checked before the text is used, so a failed write is not mistaken for
    // an import error.
    ASSERT_EQ(original->WriteText(text), 1);
    last = import(text);
    ASSERT_EQ(last.failure, 0) << qPrintable(last.reason);
    auto hs = histories(last);
    ASSERT_EQ(hs.size(), 1u);
    const HistoryStruct &a = *hs[0];
    // The written columns come back exactly; the names are those the importer composes.
    for (int k = 0; k < (model == 0 ? 3 : 6); ++k)
      EXPECT_EQ(a.columns[size_t(k)], original->columns[size_t(k)]) << "column " << k;
    EXPECT_EQ(a.notes, original->notes);
    EXPECT_EQ(a.date, original->date);
    EXPECT_EQ(a.startTime, original->startTime);
    EXPECT_EQ(a.timeWeighting, 'I');
    EXPECT_EQ(a.columnCount, model == 0 ? 4 : 6);
    EXPECT_EQ(a.names[0], QStringLiteral("LZpk"));
    EXPECT_EQ(a.names[2], QStringLiteral("LCImx"));
    // Written again and read again, everything is equal field for field.
    QByteArray again;
    a.WriteText(again);
    EXPECT_EQ(again, text);
    // Opened inside the first state, not in place of it: the history from the first import is
    // still compared at the end, and the path would be refused in the old state.
    ScopedAppState second;
    const TextImportResult r2 = import(again);
    auto hs2 = histories(r2);
    ASSERT_EQ(hs2.size(), 1u);
    // Compares the first reading with the second, not with the original, because the original
    // lacks the names and scales that the importer fills in.
    expectSameHistory(a, *hs2[0]);
  }
}

void expectSameSummary(const SummaryStruct &a, const SummaryStruct &b) {
  EXPECT_EQ(a.model, b.model);
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.date, b.date);
  EXPECT_EQ(a.startTime, b.startTime);
  EXPECT_EQ(a.duration, b.duration);
  EXPECT_EQ(a.scaleLow, b.scaleLow);
  EXPECT_EQ(a.scaleHigh, b.scaleHigh);
  EXPECT_EQ(a.rmsWeighting, b.rmsWeighting);
  EXPECT_EQ(a.overload, b.overload);
  EXPECT_EQ(a.teHours, b.teHours);
  EXPECT_EQ(a.teMinutes, b.teMinutes);
  EXPECT_EQ(a.teSeconds, b.teSeconds);
  EXPECT_EQ(a.columnCount, b.columnCount);
  // Names and values are compared as whole arrays, so entries behind the counted ones, such as Te,
  // are covered as well.
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.notes, b.notes);
}

// Builds totals that match what the importer will store, including the place of Te, so that the
// comparison can be made on whole arrays.
std::unique_ptr<SummaryStruct> makeSummary(int model, char weighting) {
  auto s = std::make_unique<SummaryStruct>();
  s->model = model;
  s->number = 3;
  // Written with two digits as 49, which still falls in the 2000s under the rule that splits at
  // 50.
  s->date = EncodeDate(2049, 1, 9);
  s->startTime = EncodeTime(6, 7, 0);
  // The last second below 24 hours; the failure cases show that a duration of 25 hours is refused.
  s->duration = EncodeTime(23, 59, 59);
  s->scaleLow = 30;
  s->scaleHigh = 130;
  s->rmsWeighting = weighting;
  s->overload = 1;
  const char *names[] = {"LCpk", "LAeq", "LAFmx", "LAFmn", "LAE", "LEX,T"};
  // Covers the special values 1000 and 0 and numbers that need the sixth decimal place, such as
  // 100.000001.
  const double values[] = {1000, 79.123456, 0, 65.5, 100.000001, 999.99};
  for (int i = 0; i < 6; ++i) {
    s->names[size_t(i)] = QString::fromLatin1(names[i]);
    s->values[size_t(i)] = values[i];
  }
  s->columnCount = 6;
  if (model != 0) {
    // For weighting A the entry goes behind the six values. For another weighting it takes index 5
    // and overwrites LEX,T, so the count below drops from 6 to 5.
    s->names[weighting == 'A' ? 6 : 5] = QStringLiteral("Te");
    s->values[weighting == 'A' ? 6 : 5] = 0;
    s->teHours = 4;
    s->teMinutes = 15;
    s->teSeconds = 30;
    if (weighting != 'A')
      s->columnCount = 5; // the Te entry takes index 5
  }
  s->notes = {QStringLiteral("Uwagi: hałas"), QString(), QStringLiteral("END")};
  return s;
}

TEST_F(TextImport, SummariesRoundTripInBothLayouts) {
  // Legacy layout: a VEL-10 report (its first line is the VEL-10 literal).
  {
    // The history has to come first: its model line makes the importer read the totals after it in
    // the legacy layout. Three samples are just enough for the special rows.
    auto history = makeHistory(0, 3);
    auto original = makeSummary(0, 'A');
    QByteArray text;
    history->WriteText(text);
    original->WriteText(text);
    // Writing the same totals twice makes the notes of the first block, which end with a remark
    // "END", border on another block.
    original->WriteText(text);
    last = import(text, QStringLiteral("/m/vel10.txt"));
    ASSERT_EQ(last.failure, 0) << qPrintable(last.reason);
    auto ss = summaries(last);
    ASSERT_EQ(ss.size(), 2u);
    for (SummaryStruct *s : ss)
      expectSameSummary(*original, *s);
  }
  // Extended layout of each newer model, both positions of the Te entry.
  for (int model = 1; model <= 3; ++model)
    for (char weighting : {'A', 'C'}) {
      // Needed because import() uses its default path in each pass.
      ScopedAppState fresh;
      SCOPED_TRACE(model);
      auto history = makeHistory(model, 3);
      auto original = makeSummary(model, weighting);
      QByteArray text;
      history->WriteText(text);
      original->WriteText(text);
      original->WriteText(text);
      last = import(text);
      ASSERT_EQ(last.failure, 0) << qPrintable(last.reason);
      auto ss = summaries(last);
      ASSERT_EQ(ss.size(), 2u);
      for (SummaryStruct *s : ss)
        expectSameSummary(*original, *s);
    }
}

} // namespace
