/*
 * Builds one summary with known readings and checks the text BuildSummaryText makes from it: the
 * copied text, the filter text and the separate lines. Each test first creates its ScopedAppState,
 * then takes a fresh fixture and changes just the fields its case needs, so no test depends on
 * what another left behind.
 */
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/layout/summtext.h"
#include "support/testutil.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<SummaryStruct> FixtureSummary() {
  auto s = std::make_unique<SummaryStruct>();
  s->model = ModelVel10v2;
  s->date = EncodeDate(2024, 5, 17);
  s->startTime = EncodeTime(8, 30, 5);
  s->duration = EncodeTime(7, 59, 58);
  s->scaleLow = 40;
  s->scaleHigh = 140;
  s->overload = 1;
  s->rmsWeighting = 'A';
  s->teHours = 8;
  s->teMinutes = 0;
  s->teSeconds = 0;
  const char *names[] = {"LCpk", "LAeq", "LAFmx", "LAFmn", "E", "Te"};
  // The values pick out the printed forms: 1000 appears as ^^^.^, 0 as ___._, and 87.44 and 0.4567
  // round to 87.4 and 0.5. The 0 under Te is not shown as ___._, since that line is made from
  // teHours, teMinutes and teSeconds.
  const double values[] = {1000, 87.44, 0, 60.04, 0.4567, 0};
  for (int i = 0; i < 6; ++i) {
    s->names[size_t(i)] = QString::fromLatin1(names[i]);
    s->values[size_t(i)] = values[i];
  }
  s->columnCount = 6;
  return s;
}

} // namespace

TEST(SummaryText, CopyTextHoldsEveryLine) {
  ScopedAppState state;
  auto s = FixtureSummary();
  const SummaryText t = BuildSummaryText(*s);
  EXPECT_EQ(t.copyText, QStringLiteral("2024-05-17 08:30\n"
                                       "Zakres: 40-140 dB Było przesterowanie.\n"
                                       "Czas pomiaru: 07:59:58\n"
                                       "LCpk: ^^^.^\n"
                                       "LAeq: 87.4  dB\n"
                                       "LAFmx: ___._\n"
                                       "LAFmn: 60.0  dB\n"
                                       "E: 0.5  Pa2h\n"
                                       "Te: 08h00m00s\n"));
  EXPECT_EQ(t.filterText, QStringLiteral("Filtr RMS:A       Filtr Peak:C"));
  ASSERT_EQ(t.lines.size(), 8);
  EXPECT_EQ(t.lines[0].valueX, 80);
  EXPECT_EQ(t.lines[1].valueX, 120);
  EXPECT_EQ(t.lines[2].valueX, 80);
}

TEST(SummaryText, FilterTextFollowsTheWeighting) {
  ScopedAppState state;
  auto s = FixtureSummary();
  struct {
    char weighting;
    const char *text;
  } cases[] = {{'A', "Filtr RMS:A       Filtr Peak:C"},
               {'C', "Filtr RMS:C       Filtr Peak:C"},
               {'L', "Filtr RMS:L       Filtr Peak:L"},
               {'O', "Filtr RMS:O       Filtr Peak:L"},
               {'G', "Filtr RMS:G       Filtr Peak:L"},
               {'Z', ""},
               {'\0', ""}};
  for (const auto &c : cases) {
    s->rmsWeighting = c.weighting;
    const SummaryText t = BuildSummaryText(*s);
    EXPECT_EQ(t.filterText, QString::fromLatin1(c.text)) << c.weighting;
    // The filter line is returned on its own and must stay out of the copied text for each
    // weighting.
    EXPECT_FALSE(t.copyText.contains(QStringLiteral("Filtr")));
  }
}

TEST(SummaryText, RangeInShortestFormWithoutOverload) {
  ScopedAppState state;
  auto s = FixtureSummary();
  s->overload = 0;
  // 40.5 keeps its decimal while 140 is printed without one.
  s->scaleLow = 40.5;
  s->scaleHigh = 140;
  const SummaryText t = BuildSummaryText(*s);
  EXPECT_EQ(t.lines[0].value, QStringLiteral("40.5-140 dB"));
}

TEST(SummaryText, StopsAtTheFirstAbsentName) {
  ScopedAppState state;
  auto s = FixtureSummary();
  // The names after index 2 and columnCount stay set, yet the null name ends the list. The four
  // lines left are range, duration, LCpk and LAeq.
  s->names[2] = QString();
  const SummaryText t = BuildSummaryText(*s);
  EXPECT_EQ(t.lines.size(), 4);
}
