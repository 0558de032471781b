/*
 * Checks the noise exposure assessment from the sampled levels up to the verdicts against limit
 * values. ReadTableLevels picks usable levels out of table records, ComputeExposure turns levels
 * or tasks into an exposure level with its uncertainty, and Assess joins both results with a limit
 * set. Expected numbers are mostly worked out again in the tests from the formulas, so a change of
 * formula shows up here. Advisories and errors are Polish texts and are matched by a fragment, so
 * rewording them can break a test.
 */
#include "core/levels/assessment.h"

#include "support/testutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The standard's job-based example: six samples, Te 7.5 h, a dosimeter.
const std::vector<double> kExample = {88.1, 86.1, 89.7, 86.5, 91.1, 86.7};

// te is in seconds. The default of 28800 is 8 h, at which the exposure level equals the energy
// mean of the samples, so tests that leave it out need no duration term.
AssessInput Group(AssessStrategy strategy, std::vector<double> levels, double te = 28800,
                  AssessInstrument instrument = AssessInstrument::Dosimeter) {
  AssessInput in;
  in.strategy = strategy;
  in.instrument = instrument;
  in.te = te;
  in.levels = std::move(levels);
  return in;
}

// Builds a full table row in which the tests vary just the level cells. A null lex is filled from
// the number at the start of leq, so "85.0 (A)" gives "85.0", and "---" stands in when there is no
// number. A text passed for lex is kept as it is.
TableRecord Record(const QString &name, const QString &leq, const QString &lpk = "120.0 (C)",
                   const QString &lmx = "95.0 (AF)", const QString &lex = QString()) {
  TableRecord r;
  r[ColName] = name;
  r[ColDateTime] = "2024-05-13 07:00:00";
  r[ColDuration] = "08:00:00";
  r[ColLpk] = lpk;
  r[ColLeq] = leq;
  r[ColLmx] = lmx;
  r[ColLmn] = "60.0 (AF)";
  r[ColLae] = "125.0 (A)";
  r[ColTe] = "08:00";
  r[ColLex] = lex;
  if (lex.isNull()) {
    const auto v = ScanLeadingNumber(leq);
    r[ColLex] = v ? QString::number(*v, 'f', 1) : QStringLiteral("---");
  }
  return r;
}

bool HasAdvisory(const QStringList &advisories, const QString &part) {
  for (const QString &a : advisories)
    if (a.contains(part))
      return true;
  return false;
}

} // namespace

TEST(AssessmentTest, WorkedJobBasedExample) {
  // 7.5 h against the 8 h reference adds 10*log10(7.5/8) = -0.28 dB, which takes 88.44 down to
  // 88.16. Starting from a rounded 88.4 would give 88.12 and print 88.1 instead of 88.2.
  const ExposureResult r = ComputeExposure(Group(AssessStrategy::Job, kExample, 7.5 * 3600));
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  EXPECT_EQ(r.n, 6);
  EXPECT_NEAR(r.lpAeqTe, 88.44, 0.005);
  EXPECT_NEAR(r.lex8h, 88.16, 0.005);
  EXPECT_EQ(AssessLevelText(r.lex8h), "88.2"); // at full precision, not from a rounded Lp
  EXPECT_NEAR(r.u1, 2.00, 0.005);
  EXPECT_NEAR(r.c1u1, 1.40, 0.005);
  EXPECT_DOUBLE_EQ(r.u2, 1.5);
  EXPECT_DOUBLE_EQ(r.u3, 1.0);
  // The parts add as squares: sqrt(1.40² + 1.5² + 1.0²) = 2.28. Multiplied by 1.65 this is 3.77,
  // printed as 3.8.
  EXPECT_NEAR(r.u, 2.28, 0.005);
  EXPECT_EQ(AssessLevelText(r.U), "3.8");
  EXPECT_DOUBLE_EQ(r.U, 1.65 * r.u);
  EXPECT_DOUBLE_EQ(r.upper, r.lex8h + r.U);
  EXPECT_DOUBLE_EQ(r.te, 27000);
  // N = 6 meets the job strategy; the spread (5.0 dB) asks for more samples.
  EXPECT_FALSE(HasAdvisory(r.advisories, "mniejsza niż"));
  // The spread is the largest sample less the smallest, 91.1 - 86.1.
  EXPECT_TRUE(HasAdvisory(r.advisories, "Rozrzut wyników pomiarów wynosi 5.0 dB"));
}

TEST(AssessmentTest, SamplingTableInterpolatesAndHoldsAtItsEdges) {
  struct Case {
    int n;
    double u1;
    double c1u1;
    const char *what;
  };
  // Values between cells are interpolated linearly in both directions, and values outside the
  // table take the nearest edge. N = 2 with u1 = 2.0 therefore gives the 5.2 of row N = 3, and N =
  // 45 gives the same 2.0 as N = 30.
  const Case cases[] = {
      {6, 2.0, 1.4, "a cell"},
      {6, 0.0, 0.0, "no spread"},
      {6, 0.25, 0.15, "between 0 and the first column"},
      {6, 2.25, 1.65, "between columns"},
      {11, 2.0, 0.85, "between rows 10 and 12"},
      {11, 2.25, 0.975, "between rows and columns"},
      {22, 1.0, 0.26, "between rows 20 and 25"},
      {2, 2.0, 5.2, "below the first row"},
      {1, 1.0, 1.6, "one sample holds at the first row"},
      {30, 6.0, 2.0, "last cell"},
      {45, 6.0, 2.0, "beyond the last row"},
      {5, 9.0, 12.1, "beyond the last column"},
      {100, 9.0, 2.0, "beyond both"},
  };
  for (const Case &c : cases)
    EXPECT_NEAR(SamplingContribution(c.n, c.u1), c.c1u1, 1e-9) << c.what;
}

TEST(AssessmentTest, FullDayAndJobAskForTheirSampleCounts) {
  struct Case {
    AssessStrategy strategy;
    int n;
    bool advised;
  };
  const Case cases[] = {
      {AssessStrategy::FullDay, 2, true},
      {AssessStrategy::FullDay, 3, false},
      {AssessStrategy::Job, 4, true},
      {AssessStrategy::Job, 5, false},
  };
  for (const Case &c : cases) {
    std::vector<double> levels;
    // The levels rise by 0.5 dB, so even two samples have a standard deviation and the result is
    // ok. Too few samples lead to an advisory, not an error.
    for (int i = 0; i < c.n; ++i)
      levels.push_back(84.0 + 0.5 * i);
    const ExposureResult r = ComputeExposure(Group(c.strategy, levels));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(HasAdvisory(r.advisories, "mniejsza niż"), c.advised) << c.n;
  }
  // A full day of three samples uses the table's row N = 3.
  const ExposureResult three = ComputeExposure(Group(AssessStrategy::FullDay, {84, 85, 86}));
  // u1 is the sample standard deviation with n - 1 as divisor: the deviations -1, 0 and 1 give
  // sqrt(2 / 2) = 1.
  EXPECT_NEAR(three.u1, 1.0, 1e-12);
  EXPECT_NEAR(three.c1u1, 1.6, 1e-12);
  EXPECT_NEAR(three.lex8h,
              10 * std::log10((std::pow(10, 8.4) + std::pow(10, 8.5) + std::pow(10, 8.6)) / 3),
              1e-9);
  // One sample gives no standard deviation, so no uncertainty: not computed.
  const ExposureResult one = ComputeExposure(Group(AssessStrategy::FullDay, {85}));
  EXPECT_FALSE(one.ok());
  // An empty list of levels must end in an error as well, not in a level computed from nothing.
  EXPECT_FALSE(ComputeExposure(Group(AssessStrategy::Job, {})).ok());
}

TEST(AssessmentTest, LargeSamplingContributionAsksToReviseThePlan) {
  // N = 3 with u1 = 2.0 gives c1u1 = 5.2 dB.
  const ExposureResult r = ComputeExposure(Group(AssessStrategy::FullDay, {83, 85, 87}));
  ASSERT_TRUE(r.ok());
  // The deviations -2, 0 and 2 give u1 = sqrt(8 / 2) = 2.0, which falls on the 5.2 cell.
  EXPECT_NEAR(r.c1u1, 5.2, 1e-9);
  EXPECT_TRUE(HasAdvisory(r.advisories, "c1u1 = 5.2 dB przekracza 3.5 dB"));
  // The terms are c1u1, the dosimeter's 1.5 and u3 = 1.0, so u = sqrt(27.04 + 2.25 + 1) = 5.50.
  EXPECT_NEAR(r.u, std::sqrt(5.2 * 5.2 + 1.5 * 1.5 + 1.0), 1e-9);
  // A spread beyond the table's last column is said to understate c1u1.
  const ExposureResult wide = ComputeExposure(Group(AssessStrategy::Job, {70, 90, 75, 95, 80}));
  // The mean is 82 and the standard deviation sqrt(430 / 4) = 10.4. The table has no column that
  // far out, so c1u1 stays at the last cell of row N = 5, 12.1.
  EXPECT_NEAR(wide.c1u1, 12.1, 1e-9);
  EXPECT_TRUE(HasAdvisory(wide.advisories, "poza tablicę"));
}

TEST(AssessmentTest, InstrumentsGiveTheirU2) {
  EXPECT_DOUBLE_EQ(InstrumentUncertainty(AssessInstrument::Class1), 0.7);
  EXPECT_DOUBLE_EQ(InstrumentUncertainty(AssessInstrument::Class2), 1.5);
  EXPECT_DOUBLE_EQ(InstrumentUncertainty(AssessInstrument::Dosimeter), 1.5);
  const ExposureResult r =
      ComputeExposure(Group(AssessStrategy::Job, kExample, 7.5 * 3600, AssessInstrument::Class1));
  // 0.49 is the square of the 0.7 for Class1. Only this term differs from the dosimeter case, as
  // the samples and the duration are the same.
  EXPECT_NEAR(r.u, std::sqrt(r.c1u1 * r.c1u1 + 0.49 + 1.0), 1e-12);
}

TEST(AssessmentTest, TaskStrategyCombinesTheTasks) {
  AssessInput in;
  in.strategy = AssessStrategy::Task;
  in.instrument = AssessInstrument::Class1;
  // The fields are name, duration in hours, shortest and longest duration, and samples. The
  // durations 6 + 1.5 + 0.5 fill an 8 h day.
  in.tasks = {
      {"Cięcie", 6, 5.5, 6.5, {90, 91, 92}},
      {"Przerwa", 1.5, std::nullopt, std::nullopt, {70}},
      {"Sprzątanie", 0.5, std::nullopt, std::nullopt, {80, 86}},
  };
  const ExposureResult r = ComputeExposure(in);
  ASSERT_TRUE(r.ok()) << r.error.toStdString();
  ASSERT_EQ(r.tasks.size(), 3u);
  // With tasks, n counts the samples of all tasks together: 3 + 1 + 2.
  EXPECT_EQ(r.n, 6);

  // A task's samples are averaged as energies, and its part of the day is scaled by duration / 8
  // h. The contributions are then added as energies to give the level of the whole day.
  const double lp1 =
      10 * std::log10((std::pow(10, 9.0) + std::pow(10, 9.1) + std::pow(10, 9.2)) / 3);
  const double lex1 = lp1 + 10 * std::log10(6.0 / 8);
  const double lex2 = 70 + 10 * std::log10(1.5 / 8);
  const double lp3 = 10 * std::log10((std::pow(10, 8.0) + std::pow(10, 8.6)) / 2);
  const double lex3 = lp3 + 10 * std::log10(0.5 / 8);
  const double lex = 10 * std::log10(std::pow(10, 0.1 * lex1) + std::pow(10, 0.1 * lex2) +
                                     std::pow(10, 0.1 * lex3));
  EXPECT_NEAR(r.tasks[0].lpAeqT, lp1, 1e-9);
  EXPECT_NEAR(r.tasks[0].lex8hContribution, lex1, 1e-9);
  EXPECT_NEAR(r.lex8h, lex, 1e-9);

  // c1a is the task's share of the day's energy, so the shares of all tasks add up to 1. Here the
  // first task holds about 0.98 of it and dominates the uncertainty.
  const double c1a1 = std::pow(10, 0.1 * (lex1 - lex));
  EXPECT_NEAR(r.tasks[0].c1a, c1a1, 1e-12);
  // The standard deviation of 90, 91, 92 is 1, divided here by sqrt(3). For a task, u1a is the
  // uncertainty of the mean, unlike u1 in the other two strategies, which is the plain standard
  // deviation.
  EXPECT_NEAR(r.tasks[0].u1a, 1.0 / std::sqrt(3.0), 1e-12);
  // 4.34 is 10 / ln(10) rounded, which turns a relative change in duration into dB. Dividing by
  // the 6 h gives the sensitivity per hour, about 0.71 dB.
  EXPECT_NEAR(r.tasks[0].c1b, 4.34 * c1a1 / 6, 1e-12);
  // u1b is half the duration range: (6.5 - 5.5) / 2 h.
  EXPECT_NEAR(r.tasks[0].u1b, 0.5, 1e-12);
  // One sample: no sampling uncertainty; no range: no duration uncertainty.
  EXPECT_DOUBLE_EQ(r.tasks[1].u1a, 0);
  EXPECT_DOUBLE_EQ(r.tasks[1].u1b, 0);
  EXPECT_DOUBLE_EQ(r.tasks[2].u1b, 0);

  double u2 = 0;
  // Each task adds its sampling, instrument and u3 terms weighted by c1a², and its duration term
  // weighted by c1b². The root is taken once over all tasks, so the squares must be summed first.
  for (const TaskOutcome &t : r.tasks)
    u2 += t.c1a * t.c1a * (t.u1a * t.u1a + 0.49 + 1.0) + t.c1b * t.u1b * t.c1b * t.u1b;
  EXPECT_NEAR(r.u, std::sqrt(u2), 1e-12);
  EXPECT_NEAR(r.U, 1.65 * std::sqrt(u2), 1e-12);

  EXPECT_TRUE(HasAdvisory(r.advisories, "Zadanie „Przerwa”: jedna próbka"));
  EXPECT_TRUE(HasAdvisory(r.advisories, "Zadanie „Sprzątanie”: liczba próbek 2"));
  EXPECT_TRUE(HasAdvisory(r.advisories, "Zadanie „Sprzątanie”: rozrzut wyników wynosi 6.0 dB"));
  // Three samples with a spread of 2 dB raise no advisory, so advisories are given task by task.
  EXPECT_FALSE(HasAdvisory(r.advisories, "Zadanie „Cięcie”"));
}

TEST(AssessmentTest, BadTasksAreRefused) {
  struct Case {
    AssessTask task;
    const char *error;
  };
  // The cases are a task without samples, one without duration, a range with its ends swapped, and
  // a range that starts below zero.
  const Case cases[] = {
      {{"A", 2, std::nullopt, std::nullopt, {}}, "nie ma żadnej próbki"},
      {{"A", 0, std::nullopt, std::nullopt, {85}}, "czas trwania"},
      {{"A", 2, 3.0, 1.0, {85}}, "zakres"},
      {{"A", 2, -1.0, 1.0, {85}}, "zakres"},
  };
  for (const Case &c : cases) {
    AssessInput in;
    in.strategy = AssessStrategy::Task;
    in.tasks = {c.task};
    const ExposureResult r = ComputeExposure(in);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.error))) << r.error.toStdString();
  }
  AssessInput none;
  none.strategy = AssessStrategy::Task;
  EXPECT_FALSE(ComputeExposure(none).ok());
  AssessInput long_;
  long_.strategy = AssessStrategy::Task;
  // Each duration is possible on its own, but 16 + 9 = 25 h is more than a day, so the check has
  // to be on the sum.
  long_.tasks = {{"A", 16, {}, {}, {85}}, {"B", 9, {}, {}, {85}}};
  EXPECT_TRUE(ComputeExposure(long_).error.contains("24 godziny"));
  // The same bounds hold for Te in the strategies without tasks: 0 s and 25 h are refused.
  EXPECT_FALSE(ComputeExposure(Group(AssessStrategy::Job, {85, 86}, 0)).ok());
  EXPECT_FALSE(ComputeExposure(Group(AssessStrategy::Job, {85, 86}, 25 * 3600)).ok());
}

TEST(AssessmentTest, TableLevelsLeaveOutWhatIsNotAWeighted) {
  // Only the first and last records have a usable A-weighted Leq. The others have a C-weighted
  // one, no value, and one over range, each with its own reason in leftOut.
  const std::vector<TableRecord> records = {
      Record("pon", "85.0 (A)", "130.0 (C)", "101.0 (AF)"),
      Record("wt", "91.0 (C)", "138.0 (C)", "99.0 (CF)"),
      Record("śr", "___._", "___._", "___._"),
      Record("czw", "^^^.^", "128.0 (Z)", "118.0 (AS)"),
      Record("pt", "86.0 (A)", "133.0 (C)", "103.0 (AF)"),
  };
  const TableLevels t = ReadTableLevels(records);
  // samples holds the index of the record behind each entry of levels. The indexes therefore jump
  // from 0 to 4 where records were left out.
  EXPECT_EQ(t.samples, (std::vector<int>{0, 4}));
  EXPECT_EQ(t.levels, (std::vector<double>{85.0, 86.0}));
  ASSERT_EQ(t.leftOut.size(), 3);
  EXPECT_TRUE(t.leftOut[0].contains("„wt”: Leq ważony C"));
  EXPECT_TRUE(t.leftOut[1].contains("„śr”: brak wartości"));
  EXPECT_TRUE(t.leftOut[2].contains("„czw”: Leq poza zakresem"));
  // The largest C-weighted peak and the largest A-weighted maximum, whatever the Leq.
  EXPECT_EQ(t.lcPeak, 138.0);
  // Record 1 supplies the peak although its Leq was left out. In the same way record 3 gives the
  // maximum, while its Z-weighted peak is passed over.
  EXPECT_EQ(t.lcPeakRecord, 1);
  EXPECT_EQ(t.laMax, 118.0);
  EXPECT_EQ(t.laMaxRecord, 3);
  // LEX,w as the table computes it from every LEX,T cell.
  const double lexW =
      10 * std::log10(0.2 * (std::pow(10, 8.5) + std::pow(10, 9.1) + std::pow(10, 8.6)));
  // The factor 0.2 spreads the energy over five days, so three values count a fifth each, not a
  // third. The C-weighted 91.0 is part of this sum, since its LEX,T cell holds a plain number.
  ASSERT_TRUE(t.lexW.has_value());
  EXPECT_NEAR(*t.lexW, lexW, 1e-9);

  // An over-range cell is kept as 1000, which lies above the limits and is printed back as ^^^.^.
  // Both cells are also reported in overRange.
  const TableLevels over = ReadTableLevels({Record("x", "85.0 (A)", "^^^.^", "^^^.^")});
  EXPECT_EQ(over.lcPeak, 1000.0);
  EXPECT_EQ(over.laMax, 1000.0);
  EXPECT_EQ(over.overRange.size(), 2);
  EXPECT_EQ(AssessLevelText(1000), "^^^.^");

  const TableLevels empty = ReadTableLevels({});
  // With no records the three optionals stay empty instead of holding 0, which would read as a
  // level below the limits.
  EXPECT_FALSE(empty.lcPeak || empty.laMax || empty.lexW);
}

TEST(AssessmentTest, VerdictsOnBothSets) {
  // Four days at 84, 86, 85, 85 dB(A) for 8 h: LEX,8h 85.05, just above 85.
  std::vector<TableRecord> records = {
      Record("a", "84.0 (A)", "136.0 (C)", "116.0 (AF)"),
      Record("b", "86.0 (A)", "131.0 (C)", "100.0 (AF)"),
      Record("c", "85.0 (A)", "120.0 (C)", "100.0 (AF)"),
      Record("d", "85.0 (A)", "120.0 (C)", "100.0 (AF)"),
  };
  const TableLevels levels = ReadTableLevels(records);
  const AssessInput in = Group(AssessStrategy::FullDay, levels.levels);

  struct Expect {
    const char *name;
    double threshold;
    std::optional<bool> exceeded;
    std::optional<bool> withU;
  };
  const Assessment pl = Assess(in, levels, "pl");
  const double lex = pl.exposure.lex8h;
  // The narrow bounds make sure the 85 dB limit is passed by hundredths of a dB. The energy mean
  // of the four days is 85.06, while their arithmetic mean is exactly 85.
  ASSERT_GT(lex, 85.0);
  ASSERT_LT(lex, 85.1);
  const std::vector<Expect> plExpected = {
      {"NDN LEX,8h", 85, true, true},
      {"NDN LEX,w", 85, false, std::nullopt}, // 4 days of 5: 84.1 dB
      {"NDN LAmax", 115, true, std::nullopt},
      {"NDN LCpeak", 135, true, std::nullopt},
      {"Wartość progowa LEX,8h", 80, true, true},
      {"Wartość progowa LCpeak", 135, true, std::nullopt},
  };
  // The sizes must match before the loop indexes verdicts by the expected list. Order is part of
  // the check too, as names are compared position by position.
  ASSERT_EQ(pl.verdicts.size(), plExpected.size());
  for (size_t i = 0; i < plExpected.size(); ++i) {
    const Verdict &v = pl.verdicts[i];
    EXPECT_EQ(v.name, QString::fromUtf8(plExpected[i].name));
    EXPECT_EQ(v.threshold, plExpected[i].threshold) << plExpected[i].name;
    EXPECT_EQ(v.exceeded, plExpected[i].exceeded) << plExpected[i].name;
    // exceededWithU is set just for the LEX,8h verdicts, because U belongs to that level. For the
    // others it must be empty, not false.
    EXPECT_EQ(v.exceededWithU, plExpected[i].withU) << plExpected[i].name;
    EXPECT_FALSE(v.source.isEmpty());
  }
  EXPECT_EQ(pl.verdicts[0].value, lex);
  EXPECT_EQ(pl.verdicts[3].value, 136.0);
  EXPECT_FALSE(HasAdvisory(pl.advisories, "ochronników"));

  const Assessment eu = Assess(in, levels, "eu");
  const std::vector<Expect> euExpected = {
      {"Dolna wartość ekspozycji powodująca podjęcie działania LEX,8h", 80, true, true},
      {"Dolna wartość ekspozycji powodująca podjęcie działania LCpeak", 135, true, std::nullopt},
      {"Górna wartość ekspozycji powodująca podjęcie działania LEX,8h", 85, true, true},
      {"Górna wartość ekspozycji powodująca podjęcie działania LCpeak", 137, false, std::nullopt},
      {"Wartość dopuszczalna ekspozycji LEX,8h", 87, false, true}, // 85.05 + U passes 87
      {"Wartość dopuszczalna ekspozycji LCpeak", 140, false, std::nullopt},
  };
  ASSERT_EQ(eu.verdicts.size(), euExpected.size());
  for (size_t i = 0; i < euExpected.size(); ++i) {
    EXPECT_EQ(eu.verdicts[i].name, QString::fromUtf8(euExpected[i].name));
    EXPECT_EQ(eu.verdicts[i].threshold, euExpected[i].threshold);
    // The same 136.0 peak passes the limit of 135 but not those of 137 and 140. For 87, U is at
    // least 1.65 * sqrt(1.5² + 1²) = 2.97, so 85.05 + U is over 88 although the level itself is
    // under the limit.
    EXPECT_EQ(eu.verdicts[i].exceeded, euExpected[i].exceeded) << euExpected[i].name;
    EXPECT_EQ(eu.verdicts[i].exceededWithU, euExpected[i].withU) << euExpected[i].name;
  }
  // Index 4 is the 87 dB limit. The advisory on protectors goes with this set, and its absence is
  // checked for "pl" above.
  EXPECT_TRUE(eu.verdicts[4].allowsForProtectors);
  EXPECT_TRUE(HasAdvisory(eu.advisories, "bez ochronników"));
}

TEST(AssessmentTest, VerdictsWithoutTheirLevelsStayOpen) {
  // Only C-weighted peaks missing, and no exposure: the verdicts say nothing either way.
  const std::vector<TableRecord> records = {
      Record("a", "91.0 (C)", "125.0 (Z)", "100.0 (CF)", "---")};
  // The record has a C-weighted Leq and maximum, a Z-weighted peak and no LEX,T, so it supplies no
  // level for a verdict to use.
  const TableLevels levels = ReadTableLevels(records);
  const Assessment a = Assess(Group(AssessStrategy::FullDay, levels.levels), levels, "pl");
  EXPECT_FALSE(a.exposure.ok());
  for (const Verdict &v : a.verdicts) {
    // The three fields must be empty together. A false in exceeded would claim that the limit is
    // kept when nothing was measured against it.
    EXPECT_FALSE(v.value.has_value()) << v.name.toStdString();
    EXPECT_FALSE(v.exceeded.has_value());
    EXPECT_FALSE(v.exceededWithU.has_value());
  }
  EXPECT_TRUE(HasAdvisory(a.advisories, "ważony C"));
  // An unknown set falls back to the first.
  EXPECT_EQ(Assess(Group(AssessStrategy::FullDay, {}), levels, "xx").limits, "pl");
}

TEST(AssessmentTest, LimitTableHoldsBothSetsWithSources) {
  int pl = 0, eu = 0;
  for (const LimitValue &v : LimitValues()) {
    // The set key of each limit must be found in the list of sets, or its limits could not be
    // reached by that key.
    EXPECT_NE(FindLimitSet(QString::fromLatin1(v.set)), nullptr);
    EXPECT_GT(std::strlen(v.source), 20u);
    // The comparison is a bool and adds 1 for a match, so the two sums count the limits of each
    // set.
    pl += QLatin1String(v.set) == QLatin1String("pl");
    eu += QLatin1String(v.set) == QLatin1String("eu");
  }
  EXPECT_EQ(pl, 6);
  EXPECT_EQ(eu, 6);
  // The first set is the one Assess falls back to for an unknown key, so reordering the list would
  // change that result.
  EXPECT_EQ(QLatin1String(LimitSets().front().key), QLatin1String("pl"));
  // Keys must turn back into the same value. A new strategy or instrument has to be added to these
  // lists by hand to be covered.
  for (AssessStrategy s : {AssessStrategy::FullDay, AssessStrategy::Job, AssessStrategy::Task})
    EXPECT_EQ(StrategyFromKey(StrategyKey(s)), s);
  for (AssessInstrument i :
       {AssessInstrument::Class1, AssessInstrument::Class2, AssessInstrument::Dosimeter})
    EXPECT_EQ(InstrumentFromKey(InstrumentKey(i)), i);
  // An unknown strategy key gives an empty result, without the fallback that limit sets have.
  EXPECT_FALSE(StrategyFromKey("daily").has_value());
}
