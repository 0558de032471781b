/*
 * Pins down the text form of histories and summaries byte by byte, then the line readers that take
 * such text apart again. Small builders give a filled item; a test changes the fields it is about,
 * calls WriteText and compares the result split into lines. Tests that change the decimal
 * separator or the view factory hold a ScopedAppState, through which they reach that shared state.
 * Rounding, scaling, date and code page helpers have tables of their own. The reader tests end
 * with a round trip through writer and reader and with random input.
 */
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/levels/levels.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

namespace {

QList<QByteArray> lines(const QByteArray &text) {
  // Every line must end in CR LF; a missing end shows up as a last line without it.
  QList<QByteArray> out = text.split('\n');
  // Text that ends in LF splits into one empty piece too many. Just that piece is dropped, so an
  // empty line written at the very end still counts, because it arrives here as a lone CR.
  if (!out.isEmpty() && out.back().isEmpty())
    out.pop_back();
  for (auto &l : out) {
    EXPECT_TRUE(l.endsWith('\r')) << l.constData();
    // EXPECT_TRUE does not leave the function, so a line without CR is reported and then loses its
    // last real character here.
    l.chop(1);
  }
  return out;
}

// columnCount is passed apart from cols, so a test can name a column count of its own. The columns
// should be equally long, because the first one alone sets sampleCount.
std::unique_ptr<HistoryStruct> makeHistory(int model, int columnCount,
                                           const std::vector<std::vector<double>> &cols) {
  auto h = std::make_unique<HistoryStruct>();
  h->model = model;
  h->columnCount = columnCount;
  h->sampleCount = cols.empty() ? 0 : int32_t(cols[0].size());
  for (size_t k = 0; k < cols.size(); ++k)
    h->columns[k] = cols[k];
  h->date = EncodeDate(2024, 5, 17);
  h->startTime = EncodeTime(8, 30, 5);
  // Both limits have fractions on purpose: the header shows 39-140dB, while rounding would give
  // 40-141dB.
  h->rangeLow = 39.9;
  h->rangeHigh = 140.7;
  h->rmsFilter = "A";
  h->peakFilter = "C";
  h->timeWeighting = 'F';
  h->intervalSeconds = 1;
  return h;
}

// The four values each meet a different case of the value column: zero, the limit of 1000, a value
// just below that limit, and an ordinary level.
std::unique_ptr<SummaryStruct> makeSummary(int model) {
  auto s = std::make_unique<SummaryStruct>();
  s->model = model;
  s->number = 3;
  s->date = EncodeDate(2024, 5, 17);
  s->startTime = EncodeTime(8, 30, 0);
  s->scaleLow = 40.9;
  s->scaleHigh = 140;
  s->rmsWeighting = 'A';
  s->overload = 1;
  s->duration = EncodeTime(7, 59, 58);
  s->teHours = 8;
  s->teMinutes = 0;
  s->teSeconds = 0;
  s->columnCount = 4;
  s->names[0] = "LAeq";
  s->names[1] = "LCpk";
  s->names[2] = "LAE";
  s->names[3] = "LAFmax";
  s->values = {0.0, 1000.0, 999.99, 87.25};
  return s;
}

} // namespace

// The quotes belong to the literal, and so does the space inside the one for model 3. Numbers on
// either side of 0 to 3 give an empty text instead of failing.
TEST(ModelLiteral, AllModels) {
  EXPECT_EQ(ModelLiteral(0), "\"VEL-10\"");
  EXPECT_EQ(ModelLiteral(1), "\"VEL-10v2\"");
  EXPECT_EQ(ModelLiteral(2), "\"VEL-11\"");
  EXPECT_EQ(ModelLiteral(3), "\" KD-60\"");
  EXPECT_TRUE(ModelLiteral(4).isEmpty());
  EXPECT_TRUE(ModelLiteral(-1).isEmpty());
}

TEST(HistoryWriter, ExtendedModelLineByLine) {
  ScopedAppState app;
  // The comma is there to be replaced: WriteText sets the shared separator to a point and leaves
  // it so after it returns.
  app.state().decimalSeparator = u',';
  auto h = makeHistory(
      1, 6, {{87.3, 7.26}, {71.2, 123.44}, {79.9, -3}, {64.0, 0.04}, {72.4, -0.04}, {0, 1}});
  // The null string must still count as a remark. It gives an empty line, and the block header
  // says 2.
  h->notes << QStringLiteral("Hala ąęśćżźół") << QString();
  // Text already in the buffer has to survive, since WriteText appends to it.
  QByteArray out = "prefix\r\n";
  EXPECT_EQ(h->WriteText(out), 1);
  EXPECT_EQ(app.state().decimalSeparator.load(), u'.');
  // Samples run down and columns run across, so the first row takes the first number of each
  // column. In the second row -0.04 becomes 000.0 without a minus sign, and -3 keeps its three
  // digits after the sign.
  const QList<QByteArray> expected = {
      "prefix",
      "\"VEL-10v2\"",
      "\"24.05.17\"",
      "\"39-140dB \"",
      "\"RMS:A\",\"Peak:C\",\"Fast\"",
      "\"08:30:05\",\"GODZ. STARTU\"",
      "\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 1s\"",
      "TEXT 2",
      ToCp1250(QStringLiteral("Hala ąęśćżźół")),
      "",
      "END",
      "\"087.3\",\"071.2\",\"079.9\",\"064.0\",\"072.4\",\"000.0\"",
      "\"007.3\",\"123.4\",\"-003.0\",\"000.0\",\"000.0\",\"001.0\"",
  };
  EXPECT_EQ(lines(out), expected);
}

// The number of labels and the number of values are limited separately. Model 0 with four columns
// writes three of each, while model 2 with seven columns writes six labels but seven values. An
// unknown weighting letter leaves empty quotes.
TEST(HistoryWriter, HeaderPerModelAndColumnCount) {
  struct Case {
    int model;
    int columns;
    char weighting;
    QByteArray first, header, weightingLine, row;
  };
  const std::vector<Case> cases = {
      {0, 4, 'S', "\"VEL-10\"", "\"Lpk\",\"Leq\",\"Lmx\",\"ZA CZAS 1s\"",
       "\"RMS:A\",\"Peak:C\",\"Slow\"", "\"001.0\",\"002.0\",\"003.0\""},
      {2, 7, 'I', "\"VEL-11\"", "\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 1s\"",
       "\"RMS:A\",\"Peak:C\",\"Impl\"",
       "\"001.0\",\"002.0\",\"003.0\",\"004.0\",\"005.0\",\"006.0\",\"007.0\""},
      {3, 3, 'X', "\" KD-60\"", "\"Lpk\",\"Leq\",\"Lmx\",\"ZA CZAS 1s\"",
       "\"RMS:A\",\"Peak:C\",\"\"", "\"001.0\",\"002.0\",\"003.0\""},
  };
  for (const Case &c : cases) {
    std::vector<std::vector<double>> cols;
    // Column k holds the single value k + 1, so the row shows both how many columns were written
    // and in which order.
    for (int k = 0; k < c.columns; ++k)
      cols.push_back({double(k + 1)});
    auto h = makeHistory(c.model, c.columns, cols);
    h->timeWeighting = c.weighting;
    QByteArray out;
    h->WriteText(out);
    auto l = lines(out);
    // Six header lines and one row; without remarks there is no TEXT block between them. The
    // assertion must stop the test on a wrong size, because the lines below are read by index.
    ASSERT_EQ(l.size(), 7) << c.model;
    EXPECT_EQ(l[0], c.first);
    EXPECT_EQ(l[3], c.weightingLine);
    EXPECT_EQ(l[5], c.header);
    EXPECT_EQ(l[6], c.row);
  }
}

// A model outside the known range still gets its six header lines and a result of 1, but the two
// samples are left out. Null filter names write nothing after the colon.
TEST(HistoryWriter, UnknownModelWritesEmptyFirstLineAndNoRows) {
  auto h = makeHistory(9, 2, {{1, 2}, {3, 4}});
  h->rmsFilter = QString();
  h->peakFilter = QString();
  h->intervalSeconds = 60;
  QByteArray out;
  EXPECT_EQ(h->WriteText(out), 1);
  auto l = lines(out);
  ASSERT_EQ(l.size(), 6);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[3], "\"RMS:\",\"Peak:\",\"Fast\"");
  EXPECT_EQ(l[5], "\"Lpk\",\"Leq\",\"ZA CZAS 60s\"");
}

// Negative input tells truncation from rounding down: -5.7 gives -5, where a floor would give -6.
// At the top, 99.99 gives 99 rather than 100.
TEST(HistoryWriter, RangeIsTruncatedTowardZero) {
  auto h = makeHistory(1, 1, {{50}});
  h->rangeLow = -5.7;
  h->rangeHigh = 99.99;
  QByteArray out;
  h->WriteText(out);
  EXPECT_EQ(lines(out)[2], "\"-5-99dB \"");
}

// Values are rounded to tenths with halves going away from zero, and padded to three digits before
// the point. The double nearest to 87.35 lies slightly below it, yet 087.4 is wanted, so printing
// with one decimal by printf would not pass. Larger numbers simply grow wider. Not-a-number and
// minus infinity give 000.0, plus infinity 1000.0.
TEST(RowValue, Pattern) {
  const std::vector<std::pair<double, QByteArray>> cases = {
      {7.26, "007.3"},      {123.44, "123.4"},       {-3, "-003.0"},
      {0, "000.0"},         {0.05, "000.1"},         {87.35, "087.4"},
      {87.25, "087.3"},     {-7.25, "-007.3"},       {999.96, "1000.0"},
      {1000, "1000.0"},     {12345.67, "12345.7"},   {0.949, "000.9"},
      {-0.04, "000.0"},     {std::nan(""), "000.0"}, {1e20, "100000000000000000000.0"},
      {HUGE_VAL, "1000.0"}, {-HUGE_VAL, "000.0"},    {140.0, "140.0"},
      {-120.55, "-120.6"},  {41.7, "041.7"},
  };
  for (const auto &[v, text] : cases) {
    EXPECT_EQ(FormatRowValue(v), text) << v;
    // The writer's own fast path must agree with the formatter.
    auto h = makeHistory(1, 1, {{v}});
    QByteArray out;
    h->WriteText(out);
    EXPECT_EQ(lines(out).back(), '"' + text + '"') << v;
  }
}

// Unlike the row format, this one has no zero padding and follows the shared separator at the time
// of the call.
TEST(Level01, UsesProgramSeparator) {
  ScopedAppState app;
  EXPECT_EQ(FormatLevel01(87.25), "87.3");
  EXPECT_EQ(FormatLevel01(0.04), "0.0");
  EXPECT_EQ(FormatLevel01(-3), "-3.0");
  app.state().decimalSeparator = u',';
  EXPECT_EQ(FormatLevel01(87.25), "87,3");
}

TEST(SummaryWriter, ExtendedModelLineByLine) {
  ScopedAppState app;
  app.state().decimalSeparator = u',';
  auto s = makeSummary(1);
  // A remark that reads END is written as it stands. The count in the TEXT line, not the first
  // END, tells a reader where the remarks stop.
  s->notes << "pierwsza"
           << "END";
  QByteArray out;
  EXPECT_EQ(s->WriteText(out), 1);
  EXPECT_EQ(app.state().decimalSeparator.load(), u'.');
  // Names are padded to five characters and followed by a space, so the six letters of LAFmax push
  // their value one place to the right. Zero is shown as ___._ and 1000 as ^^^.^, while other
  // values get six decimals. The start time loses its seconds, and the lower scale limit of 40.9
  // is cut to 40.
  const QList<QByteArray> expected = {
      "-->Nr:03",
      "24.05.17 08:30 40-140dB A",
      "OVL 07h59m58s",
      "08h00m00s",
      "TEXT 2",
      "pierwsza",
      "END",
      "END",
      "LAeq  ___._",
      "LCpk  ^^^.^",
      "LAE   999.990000",
      "LAFmax 87.250000",
  };
  EXPECT_EQ(lines(out), expected);
}

TEST(SummaryWriter, Vel10HasNoTeLineAndNoOverload) {
  auto s = makeSummary(0);
  s->overload = 0;
  s->number = 123;
  s->rmsWeighting = 'C';
  // A negative value is printed as a number. The underscores stand for exactly zero or, as the
  // next value shows, for not-a-number.
  s->values[0] = -1.5;
  s->columnCount = 3;
  s->values[1] = std::nan("");
  s->values[2] = HUGE_VAL;
  QByteArray out;
  s->WriteText(out);
  const QList<QByteArray> expected = {"-->Nr:123",   "24.05.17 08:30 40-140dB C",
                                      "07h59m58s",   "LAeq  -1.500000",
                                      "LCpk  ___._", "LAE   ^^^.^"};
  EXPECT_EQ(lines(out), expected);
}

// Hours, minutes and seconds are rounded one by one: 7.5 hours become 8 and 59.4 minutes become
// 59, with nothing carried from one part to another.
TEST(SummaryWriter, TeIsRoundedToWholeNumbers) {
  auto s = makeSummary(3);
  s->teHours = 7.5;
  s->teMinutes = 59.4;
  s->teSeconds = 5;
  s->columnCount = 0;
  QByteArray out;
  s->WriteText(out);
  EXPECT_EQ(lines(out)[3], "08h59m05s");
}

// The count is of written lines, not of remarks. The first remark gives two lines, because CR LF
// is one break, and the second gives three, because a lone LF or CR also breaks: five in all.
TEST(RemarkBlock, NothingWhenEmptyAndLineBreaksSplit) {
  SummaryStruct s;
  QByteArray out;
  WriteTextBlock(s, out);
  EXPECT_TRUE(out.isEmpty());
  s.notes << "a\r\nb"
          << "c\nd\re";
  WriteTextBlock(s, out);
  EXPECT_EQ(out, "TEXT 5\r\na\r\nb\r\nc\r\nd\r\ne\r\nEND\r\n");
}

// The flag asks for the short title, which leaves out the leading words. A summary is told apart
// by its number, so its title has no time of day.
TEST(Titles, HistoryAndSummary) {
  auto h = makeHistory(1, 1, {{1}});
  EXPECT_EQ(h->GetTitle(true), "2024-05-17 08:30:05");
  EXPECT_EQ(h->GetTitle(false), "Dane: 2024-05-17 08:30:05");
  auto s = makeSummary(1);
  EXPECT_EQ(s->GetTitle(false), QStringLiteral("Pomiary całkowite: 2024-05-17 Numer pomiaru: 3"));
  EXPECT_EQ(s->GetTitle(true), "2024-05-17 Numer pomiaru: 3");
}

TEST(CreateView, GoesThroughFactory) {
  ScopedAppState app;
  SummaryStruct s;
  EXPECT_EQ(s.CreateView("x"), nullptr);
  QObject window;
  AnyStruct *seen = nullptr;
  QString caption;
  // The factory keeps references to this test's local variables, so it may be called only while
  // they exist.
  app.state().viewFactory = [&](AnyStruct &item, const QString &c) -> QObject * {
    seen = &item;
    caption = c;
    return &window;
  };
  EXPECT_EQ(s.CreateView("Tytuł"), &window);
  EXPECT_EQ(seen, &s);
  EXPECT_EQ(caption, QStringLiteral("Tytuł"));
  HistoryStruct h;
  EXPECT_EQ(h.CreateView("y"), &window);
  EXPECT_EQ(seen, &h);
}

// zoomLevel starts at 5 so that its return to 0 can be seen. The scale ends at 150, above the 140
// of the range. Each zoom level starts out with the whole recording, samples 0 to 99.
TEST(FinishHistory, AxisGridAndCursors) {
  HistoryStruct h;
  h.rangeLow = 40;
  h.rangeHigh = 140;
  h.sampleCount = 100;
  h.columnCount = 6;
  h.zoomLevel = 5;
  FinishHistory(h);
  EXPECT_EQ(h.scaleLow, 40);
  EXPECT_EQ(h.scaleHigh, 150);
  EXPECT_EQ(h.levelStep, 10);
  EXPECT_EQ(h.timeGridLines, 12.5);
  EXPECT_EQ(h.zoomLevel, 0);
  for (int k = 0; k < kMaxNames; ++k)
    EXPECT_EQ(h.columnVisible[size_t(k)], k < 6);
  for (int z = 0; z < kZoomLevels; ++z) {
    EXPECT_EQ(h.viewFirst[size_t(z)], 0);
    EXPECT_EQ(h.cursorFirst[size_t(z)], 0);
    EXPECT_EQ(h.viewLast[size_t(z)], 99);
    EXPECT_EQ(h.cursorLast[size_t(z)], 99);
  }
  // A second call on the same item must work from the new sample count and not keep the 12.5 found
  // before.
  h.sampleCount = 20;
  FinishHistory(h);
  EXPECT_EQ(h.timeGridLines, 20);
}

TEST(NiceScale, Table) {
  struct Case {
    double lo, hi, wantLo, wantHi, step;
  };
  const std::vector<Case> cases = {
      {40, 143, 40, 150, 10},
      {40.5, 41.7, 40.5, 41.7, 0.1},
      {50, 50, 50, 51, 0.1},
      {0, 1, 0, 1, 0.1},
      {0, 10, 0, 10, 1},
      {0, 100000, 0, 100000, 10000},
      {0, 1e6, 0, 1e6, 1e5},
      {0, 1e7, 0, 1e7, 1e5},
      {-12.3, 47.1, -20, 50, 10},
      {143, 40, 40, 150, 10},
      {30, 143, 30, 150, 10},
      {0.001, 0.0015, 0.001, 0.0015, 0.0001},
      {12.34, 12.35, 12.34, 12.35, 0.001},
  };
  for (const Case &c : cases) {
    // The call overwrites its arguments, so it works on copies and the messages can still show the
    // input.
    double lo = c.lo, hi = c.hi;
    const double step = NiceScale(lo, hi);
    EXPECT_DOUBLE_EQ(step, c.step) << c.lo << ".." << c.hi;
    EXPECT_DOUBLE_EQ(lo, c.wantLo) << c.lo << ".." << c.hi;
    EXPECT_DOUBLE_EQ(hi, c.wantHi) << c.lo << ".." << c.hi;
  }
}

TEST(ClearCutAreas, Empties) {
  HistoryStruct h;
  h.cutAreas = {{1, 2}, {5, 6}};
  ClearCutAreas(h);
  EXPECT_TRUE(h.cutAreas.empty());
}

// A date is the number of days since 30 December 1899, and the time of day is the fraction, so
// noon is 0.5.
TEST(DateTime, EncodeDecodeFormat) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2024, 5, 17), 45429);
  EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0), 0.5);
  // Near day 45429 a double resolves about 0.6 microseconds. The parts are therefore not stored
  // exactly, and decoding has to round to whole milliseconds to get 250 back.
  const VelDateTime v = EncodeDate(2024, 5, 17) + EncodeTime(8, 30, 5, 250);
  const DateParts p = DecodeDateTime(v);
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.month, 5);
  EXPECT_EQ(p.day, 17);
  EXPECT_EQ(p.hour, 8);
  EXPECT_EQ(p.minute, 30);
  EXPECT_EQ(p.second, 5);
  EXPECT_EQ(p.msec, 250);
  // In these patterns nn means minutes, since mm is taken by the month, and quoted letters are
  // copied. The 250 milliseconds are dropped.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", v), "2024-05-17 08:30:05");
  EXPECT_EQ(FormatDateTime("yy.mm.dd", v), "24.05.17");
  EXPECT_EQ(FormatDateTime("hh'h'nn'm'ss's'", v), "08h30m05s");
  // 23:59:59.9996 rounds to the next day rather than to a 24th hour.
  const DateParts q = DecodeDateTime(EncodeDate(2024, 12, 31) + 0.9999999999);
  EXPECT_EQ(q.year, 2025);
  EXPECT_EQ(q.hour, 0);
  // Every second of a day survives encode and decode.
  for (int s = 0; s < 86400; s += 7) {
    // A step of 7 is shorter than a minute and shares no factor with 60, so each minute of the day
    // and each second value from 0 to 59 comes up.
    const DateParts r = DecodeDateTime(EncodeTime(s / 3600, s / 60 % 60, s % 60));
    ASSERT_EQ(r.hour * 3600 + r.minute * 60 + r.second, s);
  }
}

// The code page uses one byte for each of these letters, which is why both sizes must match.
TEST(Cp1250, RoundTripsPolishLetters) {
  const QString text = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");
  const QByteArray bytes = ToCp1250(text);
  EXPECT_EQ(bytes.size(), text.size());
  EXPECT_EQ(uchar(bytes.at(2)), 0xBF); // ż
  EXPECT_EQ(FromCp1250(bytes), text);
  EXPECT_EQ(FromCp1250("plain"), "plain");
  EXPECT_EQ(ToCp1250("plain"), "plain");
}

// ---------------------------------------------------------------------------------------
// Line operations

TEST(ReadLine, Terminators) {
  // CR and NUL end a line, and the position moves two past them.
  const QByteArray text("ab\r\ncd\nef\r\ngh\0xij\r\n\r\nlast", 25);
  // The array was built with an explicit length because a NUL sits in the middle. The x after it
  // is swallowed, as an LF after CR would be.
  qsizetype pos = 0;
  QByteArray line;
  std::vector<QByteArray> got;
  while (pos < text.size()) {
    ReadLine(line, text, pos);
    got.push_back(line);
  }
  const std::vector<QByteArray> want = {"ab", "cd\nef", "gh", "ij", "", "last"};
  EXPECT_EQ(got, want);
  // The end of the text counts as a terminator too, so pos lands two past the size. Callers must
  // test for pos < size, not for equality.
  EXPECT_EQ(pos, text.size() + 2);
  EXPECT_EQ(ReadLine(line, text, pos), 0);
  EXPECT_TRUE(line.isEmpty());
}

// There is no length limit. The returned length leaves out the line end, while pos moves over it.
TEST(ReadLine, LongLinesAreReadWhole) {
  QByteArray longLine(300000, 'x');
  const QByteArray text = longLine + "\r\nnext\r\n";
  qsizetype pos = 0;
  QByteArray line;
  EXPECT_EQ(ReadLine(line, text, pos), longLine.size());
  EXPECT_EQ(line, longLine);
  EXPECT_EQ(pos, longLine.size() + 2);
  ReadLine(line, text, pos);
  EXPECT_EQ(line, "next");
}

// The result counts from the start of the line, not from the given position. A start outside the
// line finds nothing.
TEST(FindChar, Cases) {
  const QByteArray line = "a,b,c";
  EXPECT_EQ(FindChar(line, 0, ','), 1);
  EXPECT_EQ(FindChar(line, 2, ','), 3);
  EXPECT_EQ(FindChar(line, 4, ','), -1);
  EXPECT_EQ(FindChar(line, -1, ','), -1);
  EXPECT_EQ(FindChar(line, 99, ','), -1);
  EXPECT_EQ(FindChar(line, 0, 'c'), 4);
}

// A token ends at a space, a tab or the length limit. The position stays on the character that
// stopped it, so the caller has to step over a separator itself, and it becomes -1 once the line
// is used up. From -1 the function returns an empty token and stays there.
TEST(ReadToken, Cases) {
  const QByteArray line = "ab cd\tef";
  qsizetype pos = 0;
  EXPECT_EQ(ReadToken(line, pos, 10), "ab");
  EXPECT_EQ(pos, 2);
  pos = 3;
  EXPECT_EQ(ReadToken(line, pos, 10), "cd");
  EXPECT_EQ(pos, 5);
  pos = 6;
  EXPECT_EQ(ReadToken(line, pos, 10), "ef");
  EXPECT_EQ(pos, -1);
  pos = 0;
  EXPECT_EQ(ReadToken(line, pos, 1), "a");
  EXPECT_EQ(pos, 1);
  pos = -1;
  EXPECT_EQ(ReadToken(line, pos, 5), "");
  EXPECT_EQ(pos, -1);
  pos = 0;
  EXPECT_EQ(ReadToken(QByteArray(), pos, 5), "");
  EXPECT_EQ(pos, -1);
}

// The result is 0 when the text ran out and 1 otherwise. The position moves only past a complete
// block, but remarks read before a failure stay in the item.
TEST(ReadTextBlock, Cases) {
  struct Case {
    const char *name;
    QByteArray text;
    qsizetype start;
    int result;
    qsizetype endPos; // -1: unchanged
    QStringList notes;
  };
  const QByteArray block = "TEXT 2\r\na\r\nb\r\nEND\r\nrest\r\n";
  // The end position of 19 is 8 bytes for the count line, 3 for each remark and 5 for END. An END
  // that closes the text without a line end gives 16, two past the 14 bytes. A count that is no
  // number acts as zero.
  const std::vector<Case> cases = {
      {"at end", block, block.size(), 0, -1, {}},
      {"no block", "\"VEL-10\"\r\nTEXT 1\r\n", 0, 1, -1, {}},
      {"T without TEXT", "Tekst\r\n", 0, 1, -1, {}},
      {"block", block, 0, 1, 19, {"a", "b"}},
      {"ends inside block", "TEXT 3\r\na\r\nb\r\n", 0, 0, -1, {"a", "b"}},
      {"ends after count line", "TEXT 3\r\n", 0, 0, -1, {}},
      {"missing END", "TEXT 1\r\na\r\nXYZ\r\nmore\r\n", 0, 1, -1, {"a"}},
      {"missing END at text end", "TEXT 1\r\na\r\nXYZ\r\n", 0, 0, -1, {"a"}},
      {"END without line end", "TEXT 1\r\na\r\nEND", 0, 1, 16, {"a"}},
      {"zero lines", "TEXT 0\r\nEND\r\nx\r\n", 0, 1, 13, {}},
      {"huge count", "TEXT 4000000000\r\na\r\n\r\n", 0, 0, -1, {"a", ""}},
      {"garbage count", "TEXT x\r\nEND\r\nx\r\n", 0, 1, 13, {}},
      {"starting later", "xx\r\n" + block, 4, 1, 23, {"a", "b"}},
  };
  for (const Case &c : cases) {
    SummaryStruct item;
    qsizetype pos = c.start;
    EXPECT_EQ(ReadTextBlock(item, c.text, c.text.size(), pos), c.result) << c.name;
    EXPECT_EQ(pos, c.endPos < 0 ? c.start : c.endPos) << c.name;
    EXPECT_EQ(item.notes, c.notes) << c.name;
  }
}

TEST(ReadTextBlock, LengthLimitsTheText) {
  const QByteArray text = "TEXT 1\r\na\r\nEND\r\n";
  SummaryStruct item;
  qsizetype pos = 0;
  // 11 bytes cover the count line and the remark, so the END that follows in the array must not be
  // seen.
  EXPECT_EQ(ReadTextBlock(item, text, 11, pos), 0);
  EXPECT_EQ(item.notes, QStringList{"a"});
}

// These remarks look like markers, model names or a block of their own. They survive because the
// reader goes by the count and does not interpret them.
TEST(ReadTextBlock, EveryRemarkSurvivesRoundTrip) {
  HistoryStruct written;
  written.notes = QStringList{"END",
                              "-->Nr:01",
                              "\"VEL-10\"",
                              "\" KD-60\"",
                              "",
                              "TEXT 3",
                              QStringLiteral("Uwagi: hałas ciągły"),
                              QString(5000, QChar(u'ł')),
                              "  spacje  "};
  QByteArray text;
  WriteTextBlock(written, text);
  // A row directly after the block shows that the reader leaves pos on the first byte that is not
  // its own.
  text += "\"087.3\"\r\n";
  HistoryStruct read;
  qsizetype pos = 0;
  EXPECT_EQ(ReadTextBlock(read, text, text.size(), pos), 1);
  EXPECT_EQ(read.notes, written.notes);
  QByteArray next;
  ReadLine(next, text, pos);
  EXPECT_EQ(next, "\"087.3\"");
}

// A million-sample history must be written quickly; this checks the output, not speed.
TEST(HistoryWriter, LargeHistoryRowsAreExact) {
  // The values run from 0.0 to 149.9 in tenths. The column with index 4 gets 0.05 more, which puts
  // its values halfway between two tenths, where rounding is hardest.
  std::vector<std::vector<double>> cols(6, std::vector<double>(20000));
  for (int i = 0; i < 20000; ++i)
    for (int k = 0; k < 6; ++k)
      cols[size_t(k)][size_t(i)] = (i * 7 + k * 13) % 1500 / 10.0 + (k == 4 ? 0.05 : 0.0);
  auto h = makeHistory(2, 6, cols);
  QByteArray out;
  h->WriteText(out);
  auto l = lines(out);
  ASSERT_EQ(l.size(), 6 + 20000);
  for (int i = 0; i < 20000; i += 997) {
    QByteArray want;
    for (int k = 0; k < 6; ++k)
      want += (k ? ",\"" : "\"") + FormatRowValue(cols[size_t(k)][size_t(i)]) + '"';
    EXPECT_EQ(l[6 + i], want);
  }
}

// Garbage never makes the line readers read outside the text or loop without end.
TEST(LineReaders, GarbageInput) {
  std::mt19937 rng(3);
  // These are the characters the readers look for, so random picks often form pieces of markers.
  // Odd rounds use them and even rounds use arbitrary bytes.
  const char alphabet[] = {'T', 'E', 'X', ' ', '\r', '\n', '\0', '1', '9', 'N', 'D', '\t', 'a'};
  for (int round = 0; round < 300; ++round) {
    QByteArray text;
    const int len = std::uniform_int_distribution<int>(0, 200)(rng);
    for (int i = 0; i < len; ++i)
      text.append(round % 2 ? alphabet[rng() % sizeof alphabet] : char(rng()));
    if (round % 3 == 0)
      text.prepend("TEXT 3\r\n");
    for (qsizetype start = 0; start <= text.size(); start += 7) {
      SummaryStruct item;
      qsizetype pos = start;
      const int r = ReadTextBlock(item, text, text.size(), pos);
      EXPECT_TRUE(r == 0 || r == 1);
      // Either nothing was consumed, or a whole block was, and then pos may lie up to two past the
      // end.
      EXPECT_TRUE(pos == start || (r == 1 && pos > start && pos <= text.size() + 2));
      // Each remark uses up one line, and a line needs a CR or NUL, except for a last one that
      // ends with the text.
      EXPECT_LE(item.notes.size(), text.count('\r') + text.count('\0') + 1);
    }
    qsizetype pos = 0;
    QByteArray line;
    int lines = 0;
    while (pos < text.size()) {
      ReadLine(line, text, pos);
      ASSERT_LE(++lines, text.size() + 1);
      qsizetype tokenPos = 0;
      int tokens = 0;
      // The limit ends a loop that makes no progress. It then leaves tokens at size + 3, which the
      // check below rejects, while a loop ended by -1 stays within size + 2.
      while (tokenPos >= 0 && tokens++ <= line.size() + 1) {
        ReadToken(line, tokenPos, 4);
        if (tokenPos >= 0)
          ++tokenPos;
      }
      EXPECT_LE(tokens, line.size() + 2);
    }
  }
}
