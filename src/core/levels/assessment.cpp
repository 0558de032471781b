/*
 * Turns A-weighted levels into a daily noise exposure with its uncertainty, compares the outcome
 * with limit values and lays it out as rows of text. ReadTableLevels collects the usable levels,
 * the peak and the maximum from the table records, while ComputeExposure works on the levels in
 * its input and passes them to ComputeGroup or ComputeTasks according to the strategy. Assess
 * joins both sources into verdicts, which the row functions then format. A failed computation
 * carries its message in error, so ok() has to be checked before the exposure figures are used.
 */
#include "core/levels/assessment.h"

#include "core/items/items.h"
#include "core/levels/levels.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The same eight-hour reference in two units: task durations are in hours and Te is in seconds, so
// each formula divides by the constant of its own unit.
constexpr double kT0Hours = 8.0;
constexpr double kT0Seconds = 28800.0;
constexpr double kCoverage = 1.65; // one-sided 95 %
// This bound and the next one only trigger advisories; the exposure is still computed when they
// are passed.
constexpr double kMaxC1u1 = 3.5;
constexpr double kMaxSpread = 3.0;

// c1u1 in dB for N samples (rows) and u1 = 0.5, 1.0, ... 6.0 dB (columns).
constexpr std::array<int, 15> kTableN = {3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20, 25, 30};
// Row i belongs to kTableN[i] and column k to u1 = (k + 1) * 0.5, so N = 5 with u1 = 2.0 is row 2,
// column 3, which holds 1.7. Adding a row means extending kTableN at the same position.
constexpr double kTableC1u1[15][12] = {
    {0.6, 1.6, 3.1, 5.2, 8.0, 11.5, 15.7, 20.6, 26.1, 32.2, 39.0, 46.5},
    {0.4, 0.9, 1.6, 2.5, 3.6, 5.0, 6.7, 8.6, 10.9, 13.4, 16.1, 19.2},
    {0.3, 0.7, 1.2, 1.7, 2.4, 3.3, 4.4, 5.6, 6.9, 8.5, 10.2, 12.1},
    {0.3, 0.6, 0.9, 1.4, 1.9, 2.6, 3.3, 4.2, 5.2, 6.3, 7.6, 8.9},
    {0.2, 0.5, 0.8, 1.2, 1.6, 2.2, 2.8, 3.5, 4.3, 5.1, 6.1, 7.2},
    {0.2, 0.5, 0.7, 1.1, 1.4, 1.9, 2.4, 3.0, 3.6, 4.4, 5.2, 6.1},
    {0.2, 0.4, 0.7, 1.0, 1.3, 1.7, 2.1, 2.6, 3.2, 3.9, 4.6, 5.4},
    {0.2, 0.4, 0.6, 0.9, 1.2, 1.5, 1.9, 2.4, 2.9, 3.5, 4.1, 4.8},
    {0.2, 0.3, 0.5, 0.8, 1.0, 1.3, 1.7, 2.0, 2.5, 2.9, 3.5, 4.0},
    {0.1, 0.3, 0.5, 0.7, 0.9, 1.2, 1.5, 1.8, 2.2, 2.6, 3.0, 3.5},
    {0.1, 0.3, 0.5, 0.6, 0.8, 1.1, 1.3, 1.6, 2.0, 2.3, 2.7, 3.2},
    {0.1, 0.3, 0.4, 0.6, 0.8, 1.0, 1.2, 1.5, 1.8, 2.1, 2.5, 2.9},
    {0.1, 0.3, 0.4, 0.5, 0.7, 0.9, 1.1, 1.4, 1.7, 2.0, 2.3, 2.6},
    {0.1, 0.2, 0.3, 0.5, 0.6, 0.8, 1.0, 1.2, 1.4, 1.7, 2.0, 2.3},
    {0.1, 0.2, 0.3, 0.4, 0.6, 0.7, 0.9, 1.1, 1.3, 1.5, 1.7, 2.0},
};

// One row of the table interpolated in u1, with the column u1 = 0 giving 0.
double RowValue(int row, double u1) {
  // For u1 = 1.2 the column is 2.4, which lies 0.4 of the way from the entry for 1.0 to the entry
  // for 1.5; in the row for N = 3 that gives 1.6 + 1.5 * 0.4 = 2.2.
  const double column = std::clamp(u1, 0.0, kSamplingTableMaxU1) / 0.5; // 0 .. 12
  // At the upper end the column is exactly 12. Capping the index at 11 makes the fraction 1, which
  // yields the last entry instead of reading beyond the row.
  const int lower = std::min(int(std::floor(column)), 11);
  const double frac = column - lower;
  const double a = lower == 0 ? 0.0 : kTableC1u1[row][lower - 1];
  const double b = kTableC1u1[row][lower];
  return a + (b - a) * frac;
}

// Sample standard deviation (divisor N - 1); 0 below two samples.
double StandardDeviation(const std::vector<double> &levels) {
  // The mean is the plain arithmetic mean of the decibel values, not an energy mean. Levels 80, 82
  // and 84 have mean 82 and squared deviations summing to 8, so the result is sqrt(8 / 2) = 2.
  const size_t n = levels.size();
  if (n < 2)
    return 0;
  double mean = 0;
  for (double l : levels)
    mean += l;
  mean /= double(n);
  double sum = 0;
  for (double l : levels)
    sum += (l - mean) * (l - mean);
  return std::sqrt(sum / double(n - 1));
}

double Spread(const std::vector<double> &levels) {
  // An empty range has no minimum or maximum to dereference, so it must be caught first.
  if (levels.empty())
    return 0;
  const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
  return *hi - *lo;
}

QString Dec1(double v) {
  return QString::asprintf("%.1f", v);
}

QString Quoted(const QString &name) {
  return QStringLiteral("„") + name + QStringLiteral("”");
}

// The weighting letter after the first '(' of a level cell; none without one.
QChar CellLetter(const QString &cell, int which = 0) {
  // which counts letters from the one right after the bracket. The null character returned when
  // there is none compares unequal to every weighting letter, so callers can test for a letter
  // directly.
  const qsizetype open = cell.indexOf(QLatin1Char('('));
  if (open < 0 || open + 1 + which >= cell.size())
    return QChar();
  return cell[open + 1 + which];
}

bool IsOverRangeCell(const QString &cell) {
  return cell.trimmed().startsWith(QLatin1Char('^'));
}

} // namespace

QString StrategyKey(AssessStrategy s) {
  switch (s) {
  case AssessStrategy::FullDay:
    return QStringLiteral("full-day");
  case AssessStrategy::Job:
    return QStringLiteral("job");
  case AssessStrategy::Task:
    return QStringLiteral("task");
  }
  return QString();
}

// Searching through StrategyKey keeps both directions in agreement. A new strategy has to be added
// to this list as well as to the switch, or its key will not be recognised.
std::optional<AssessStrategy> StrategyFromKey(const QString &key) {
  for (AssessStrategy s : {AssessStrategy::FullDay, AssessStrategy::Job, AssessStrategy::Task})
    if (StrategyKey(s) == key)
      return s;
  return std::nullopt;
}

QString StrategyTitle(AssessStrategy s) {
  switch (s) {
  case AssessStrategy::FullDay:
    return QStringLiteral("Pomiary całodzienne");
  case AssessStrategy::Job:
    return QStringLiteral("Pomiary oparte na stanowisku pracy");
  case AssessStrategy::Task:
    return QStringLiteral("Pomiary oparte na zadaniach");
  }
  return QString();
}

QString InstrumentKey(AssessInstrument i) {
  switch (i) {
  case AssessInstrument::Class1:
    return QStringLiteral("class1");
  case AssessInstrument::Class2:
    return QStringLiteral("class2");
  case AssessInstrument::Dosimeter:
    return QStringLiteral("dosimeter");
  }
  return QString();
}

// Works like StrategyFromKey: an unknown key gives no value, and the list must name every
// instrument that can be read back.
std::optional<AssessInstrument> InstrumentFromKey(const QString &key) {
  for (AssessInstrument i :
       {AssessInstrument::Class1, AssessInstrument::Class2, AssessInstrument::Dosimeter})
    if (InstrumentKey(i) == key)
      return i;
  return std::nullopt;
}

QString InstrumentTitle(AssessInstrument i) {
  switch (i) {
  case AssessInstrument::Class1:
    return QStringLiteral("Miernik poziomu dźwięku klasy 1");
  case AssessInstrument::Class2:
    return QStringLiteral("Miernik poziomu dźwięku klasy 2");
  case AssessInstrument::Dosimeter:
    return QStringLiteral("Indywidualny miernik ekspozycji na hałas (dozymetr)");
  }
  return QString();
}

double InstrumentUncertainty(AssessInstrument i) {
  return i == AssessInstrument::Class1 ? 0.7 : 1.5;
}

// For the task strategy the number applies to each task separately, not to the total. Falling
// short of it raises an advisory and does not stop the computation.
int MinimumSamples(AssessStrategy s) {
  return s == AssessStrategy::Job ? 5 : 3;
}

// Interpolates twice: RowValue does it along u1, and the last line does it between the two
// neighbouring sample counts.
double SamplingContribution(int n, double u1) {
  // The negated comparison also catches NaN, which would otherwise reach the conversion to a
  // column index in RowValue.
  if (!(u1 > 0))
    return 0;
  const int first = kTableN.front(), last = kTableN.back();
  // Counts outside the table take the nearest row without extrapolation, so two measurements use
  // the row for N = 3 and forty use the row for N = 30.
  if (n <= first)
    return RowValue(0, u1);
  if (n >= last)
    return RowValue(int(kTableN.size()) - 1, u1);
  int row = 0;
  // The early returns guarantee that a larger count lies ahead, so the loop stays inside the
  // table. For n = 11 it stops between the rows for 10 and 12, and u1 = 2.0 gives the midpoint of
  // 0.9 and 0.8, which is 0.85. A count that is in the table becomes the upper row with full
  // weight.
  while (kTableN[size_t(row + 1)] < n)
    ++row;
  const double nLow = kTableN[size_t(row)], nHigh = kTableN[size_t(row + 1)];
  const double a = RowValue(row, u1), b = RowValue(row + 1, u1);
  return a + (b - a) * (double(n) - nLow) / (nHigh - nLow);
}

// ---- limit values ----

const std::vector<LimitSet> &LimitSets() {
  // The first entry is the one Assess falls back on, so the order matters. The keys must match the
  // set field of the entries in LimitValues.
  static const std::vector<LimitSet> sets = {
      {"pl", "Przepisy polskie (NDN i wartości progowe)"},
      {"eu", "Dyrektywa 2003/10/WE"},
  };
  return sets;
}

const std::vector<LimitValue> &LimitValues() {
  static const char *const kNdn =
      "Rozporządzenie Ministra Rodziny, Pracy i Polityki Społecznej z dnia 12 czerwca 2018 r. "
      "w sprawie najwyższych dopuszczalnych stężeń i natężeń czynników szkodliwych dla zdrowia "
      "w środowisku pracy (Dz.U. 2018 poz. 1286)";
  static const char *const kThreshold =
      "Rozporządzenie Ministra Gospodarki i Pracy z dnia 5 sierpnia 2005 r. w sprawie "
      "bezpieczeństwa i higieny pracy przy pracach związanych z narażeniem na hałas lub drgania "
      "mechaniczne (Dz.U. 2005 nr 157 poz. 1318)";
  static const char *const kDirective =
      "Dyrektywa 2003/10/WE Parlamentu Europejskiego i Rady z dnia 6 lutego 2003 r., art. 3";
  // Assess walks this list in order, so it fixes the order of the verdict rows. A quantity may
  // appear several times in one set with different thresholds, and each entry gets its own
  // verdict.
  static const std::vector<LimitValue> values = {
      {"pl", LimitQuantity::Lex8h, "NDN LEX,8h", 85, false, kNdn},
      {"pl", LimitQuantity::LexW, "NDN LEX,w", 85, false, kNdn},
      {"pl", LimitQuantity::LAmax, "NDN LAmax", 115, false, kNdn},
      {"pl", LimitQuantity::LCpeak, "NDN LCpeak", 135, false, kNdn},
      {"pl", LimitQuantity::Lex8h, "Wartość progowa LEX,8h", 80, false, kThreshold},
      {"pl", LimitQuantity::LCpeak, "Wartość progowa LCpeak", 135, false, kThreshold},
      {"eu", LimitQuantity::Lex8h, "Dolna wartość ekspozycji powodująca podjęcie działania LEX,8h",
       80, false, kDirective},
      {"eu", LimitQuantity::LCpeak, "Dolna wartość ekspozycji powodująca podjęcie działania LCpeak",
       135, false, kDirective},
      {"eu", LimitQuantity::Lex8h, "Górna wartość ekspozycji powodująca podjęcie działania LEX,8h",
       85, false, kDirective},
      {"eu", LimitQuantity::LCpeak, "Górna wartość ekspozycji powodująca podjęcie działania LCpeak",
       137, false, kDirective},
      {"eu", LimitQuantity::Lex8h, "Wartość dopuszczalna ekspozycji LEX,8h", 87, true, kDirective},
      {"eu", LimitQuantity::LCpeak, "Wartość dopuszczalna ekspozycji LCpeak", 140, true,
       kDirective},
  };
  return values;
}

// The pointer refers to an element of the static list, so it stays valid after the call. An
// unknown key gives null, which the caller has to handle.
const LimitSet *FindLimitSet(const QString &key) {
  for (const LimitSet &s : LimitSets())
    if (key == QLatin1String(s.key))
      return &s;
  return nullptr;
}

QString LimitQuantityName(LimitQuantity q) {
  switch (q) {
  case LimitQuantity::Lex8h:
    return QStringLiteral("LEX,8h");
  case LimitQuantity::LexW:
    return QStringLiteral("LEX,w");
  case LimitQuantity::LAmax:
    return QStringLiteral("LAmax");
  case LimitQuantity::LCpeak:
    return QStringLiteral("LCpeak");
  }
  return QString();
}

// ---- the table's levels ----

std::optional<double> RecordLevelA(const TableRecord &r) {
  // Only a cell whose bracketed letter is A qualifies, because levels of other weightings must not
  // be averaged with these.
  const QString &cell = r[ColLeq];
  if (CellLetter(cell) != u'A')
    return std::nullopt;
  const auto v = ScanLeadingNumber(cell);
  // The markers are ordinary numbers to the scanner, so they have to be filtered out here;
  // otherwise they would enter the energy average as if they had been measured.
  if (!v || *v == kNoValue || *v == kOverRange)
    return std::nullopt;
  return v;
}

// samples and levels grow together: samples[k] is the index of the record that supplied levels[k].
// A record without a usable Leq is explained in leftOut, but its peak, maximum and LEX are still
// examined.
TableLevels ReadTableLevels(const std::vector<TableRecord> &records) {
  TableLevels t;
  std::vector<double> dailyLex;
  for (size_t i = 0; i < records.size(); ++i) {
    const TableRecord &r = records[i];
    const QString name = Quoted(r[ColName]);
    if (const auto a = RecordLevelA(r)) {
      t.samples.push_back(int(i));
      t.levels.push_back(*a);
    } else if (IsOverRangeCell(r[ColLeq])) {
      // This test comes before the one for the weighting letter, so an over-range cell gets the
      // range message whatever its letter is.
      t.leftOut << QStringLiteral("Rekord %1: Leq poza zakresem pomiarowym – pominięty; wynik "
                                  "może być zaniżony.")
                       .arg(name);
    } else if (!CellLetter(r[ColLeq]).isNull() && ScanLeadingNumber(r[ColLeq])) {
      t.leftOut << QStringLiteral("Rekord %1: Leq ważony %2 – pominięty (ocena obejmuje tylko "
                                  "poziomy ważone A).")
                       .arg(name, CellLetter(r[ColLeq]));
    } else {
      t.leftOut << QStringLiteral("Rekord %1: brak wartości Leq – pominięty.").arg(name);
    }

    // An overloaded peak or maximum is above every value the meter could give, so it
    // counts as exceeding rather than being dropped.
    const QString &pk = r[ColLpk];
    std::optional<double> peak;
    if (IsOverRangeCell(pk)) {
      peak = kOverRange;
      t.overRange << QStringLiteral("Rekord %1: Lpk poza zakresem pomiarowym – przyjęto, że "
                                    "wartość LCpeak jest przekroczona.")
                         .arg(name);
    } else if (CellLetter(pk) == u'C') {
      // A peak with another weighting letter is passed over, since the limits are stated for
      // LCpeak. A no-value marker is cleared so that it cannot take part in the comparison below.
      peak = ScanLeadingNumber(pk);
      if (peak && *peak == kNoValue)
        peak.reset();
    }
    // The strict comparison keeps the first record on a tie: with peaks 130, 134 and 134 the
    // second record is the one remembered.
    if (peak && (!t.lcPeak || *peak > *t.lcPeak)) {
      t.lcPeak = peak;
      t.lcPeakRecord = int(i);
    }
    // The maximum follows the same steps as the peak, except that its letter has to be A.
    const QString &mx = r[ColLmx];
    std::optional<double> max;
    if (IsOverRangeCell(mx)) {
      max = kOverRange;
      t.overRange << QStringLiteral("Rekord %1: Lmx poza zakresem pomiarowym – przyjęto, że "
                                    "wartość LAmax jest przekroczona.")
                         .arg(name);
    } else if (CellLetter(mx) == u'A') {
      max = ScanLeadingNumber(mx);
      if (max && *max == kNoValue)
        max.reset();
    }
    if (max && (!t.laMax || *max > *t.laMax)) {
      t.laMax = max;
      t.laMaxRecord = int(i);
    }
    // The weekly exposure as the table computes it: every LEX,T that reads as a number.
    if (const auto lex = ScanLeadingNumber(r[ColLex]); lex && *lex != 0)
      dailyLex.push_back(*lex);
  }
  // Cells that read as zero or as no number were skipped, so the weekly level is computed only
  // when at least one daily value is left.
  if (!dailyLex.empty())
    t.lexW = WeeklyExposureLevel(dailyLex);
  return t;
}

// ---- the exposure ----

namespace {

// Handles the full-day and job strategies, where all levels form one sample. Expects u2 and u3 to
// be set in r already, and returns at the first failed check with only the error and the count
// filled in.
void ComputeGroup(const AssessInput &in, ExposureResult &r) {
  const std::vector<double> &levels = in.levels;
  r.n = int(levels.size());
  if (r.n == 0) {
    r.error = QStringLiteral("Brak pomiarów poziomu dźwięku ważonych A do oceny.");
    return;
  }
  // The standard deviation divides by N - 1, so a single measurement offers no estimate of the
  // scatter.
  if (r.n < 2) {
    r.error = QStringLiteral("Do oceny potrzeba co najmniej dwóch pomiarów (jeden pomiar nie "
                             "pozwala oszacować niepewności).");
    return;
  }
  // Te is in seconds, so 86400 is the 24-hour limit and is itself accepted. The negated test
  // rejects NaN together with zero and negative times.
  if (!(in.te > 0) || in.te > 86400) {
    r.error = QStringLiteral("Czas narażenia Te musi być dłuższy od zera i nie dłuższy niż "
                             "24 godziny.");
    return;
  }
  r.te = in.te;
  r.lpAeqTe = EquivalentLevel(levels);
  // Rescales the average from the working time to eight hours. With Te = 14400 the term is 10 *
  // log10(0.5), about -3.0 dB, so an average of 88.0 becomes 85.0.
  r.lex8h = r.lpAeqTe + 10.0 * std::log10(in.te / kT0Seconds);
  r.u1 = StandardDeviation(levels);
  r.c1u1 = SamplingContribution(r.n, r.u1);
  // The three contributions are combined as a root of squares, so the largest one dominates. The
  // sampling part already includes the effect of N through the table.
  r.u = std::sqrt(r.c1u1 * r.c1u1 + r.u2 * r.u2 + r.u3 * r.u3);
  r.spread = Spread(levels);

  // From here on the figures are complete; the remaining checks only add advisories. All of them
  // compare strictly, so a spread of exactly 3 dB raises nothing.
  const int minimum = MinimumSamples(in.strategy);
  if (r.n < minimum)
    r.advisories << QStringLiteral("Liczba pomiarów N = %1 jest mniejsza niż %2 wymaganych %3.")
                        .arg(r.n)
                        .arg(minimum)
                        .arg(in.strategy == AssessStrategy::Job
                                 ? QStringLiteral("w pomiarach opartych na stanowisku pracy")
                                 : QStringLiteral("w pomiarach całodziennych"));
  if (r.u1 > kSamplingTableMaxU1)
    r.advisories << QStringLiteral("Odchylenie standardowe u1 = %1 dB wykracza poza tablicę "
                                   "współczynników (do 6 dB): przyjęty składnik c1u1 jest "
                                   "zaniżony.")
                        .arg(Dec1(r.u1));
  if (r.c1u1 > kMaxC1u1)
    r.advisories << QStringLiteral("Składnik niepewności c1u1 = %1 dB przekracza 3.5 dB: należy "
                                   "zrewidować plan pomiarów i wykonać więcej pomiarów.")
                        .arg(Dec1(r.c1u1));
  if (r.spread > kMaxSpread)
    r.advisories << QStringLiteral("Rozrzut wyników pomiarów wynosi %1 dB (ponad 3 dB): należy "
                                   "wykonać dodatkowe pomiary.")
                        .arg(Dec1(r.spread));
}

// Works in two passes: the first computes each task's contribution and adds up the energy, and the
// second weights the uncertainties, which needs the total level from the first.
void ComputeTasks(const AssessInput &in, ExposureResult &r) {
  if (in.tasks.empty()) {
    r.error = QStringLiteral("Nie określono żadnego zadania.");
    return;
  }
  double energy = 0;
  for (const AssessTask &task : in.tasks) {
    const QString name = Quoted(task.name);
    if (task.levels.empty()) {
      r.error = QStringLiteral("Zadanie %1 nie ma żadnej próbki.").arg(name);
      return;
    }
    // The negated comparison catches NaN and the second test catches infinity; either would spoil
    // the logarithm and the total time.
    if (!(task.hours > 0) || !std::isfinite(task.hours)) {
      r.error = QStringLiteral("Zadanie %1: czas trwania musi być dłuższy od zera.").arg(name);
      return;
    }
    // The range must have both ends or neither. When given, it must start at zero or later, must
    // not run backwards and must be finite.
    if (task.rangeMin.has_value() != task.rangeMax.has_value() ||
        (task.rangeMin && (!(*task.rangeMin >= 0) || !(*task.rangeMax >= *task.rangeMin) ||
                           !std::isfinite(*task.rangeMax)))) {
      r.error = QStringLiteral("Zadanie %1: niepoprawny zakres czasu trwania.").arg(name);
      return;
    }
    TaskOutcome t;
    t.name = task.name;
    t.samples = int(task.levels.size());
    t.hours = task.hours;
    t.rangeMin = task.rangeMin;
    t.rangeMax = task.rangeMax;
    t.lpAeqT = EquivalentLevel(task.levels);
    // The same rescaling in hours: a two-hour task contributes 10 * log10(2 / 8), about -6.0 dB,
    // relative to its own average, so 90.0 counts as 84.0.
    t.lex8hContribution = t.lpAeqT + 10.0 * std::log10(task.hours / kT0Hours);
    // This is the uncertainty of the mean, hence the division by the root of the sample count: a
    // deviation of 2 dB over four samples gives 1 dB. One sample has no scatter to measure, so it
    // gives 0.
    t.u1a = t.samples > 1 ? StandardDeviation(task.levels) / std::sqrt(double(t.samples)) : 0;
    // Half the width of the duration range, in hours: 1.5 to 2.5 h gives 0.5. Without a range the
    // duration adds no uncertainty.
    t.u1b = task.rangeMin ? (*task.rangeMax - *task.rangeMin) / 2 : 0;
    t.spread = Spread(task.levels);
    // Contributions are levels and cannot be summed directly, so they are added as energies and
    // turned back into a level after the loop.
    energy += LevelToEnergy(t.lex8hContribution);
    r.n += t.samples;
    if (t.samples == 1)
      r.advisories << QStringLiteral("Zadanie %1: jedna próbka – dopuszczalne tylko dla zadania o "
                                     "pomijalnym udziale w narażeniu, zmierzonego zachowawczo.")
                          .arg(name);
    else if (t.samples < MinimumSamples(AssessStrategy::Task))
      r.advisories << QStringLiteral("Zadanie %1: liczba próbek %2 jest mniejsza niż wymagane %3.")
                          .arg(name)
                          .arg(t.samples)
                          .arg(MinimumSamples(AssessStrategy::Task));
    if (t.spread > kMaxSpread)
      r.advisories << QStringLiteral("Zadanie %1: rozrzut wyników wynosi %2 dB (ponad 3 dB): "
                                     "należy wykonać dodatkowe pomiary.")
                          .arg(name, Dec1(t.spread));
    r.tasks.push_back(t);
  }
  double totalHours = 0;
  for (const TaskOutcome &t : r.tasks)
    totalHours += t.hours;
  // The total can only be judged once every task is known. Clearing the outcomes makes
  // AssessTaskRows return no rows for this failure; exactly 24 hours is accepted.
  if (totalHours > 24) {
    r.error = QStringLiteral("Łączny czas zadań (%1 h) przekracza 24 godziny.")
                  .arg(QString::number(totalHours, 'g', 6));
    r.tasks.clear();
    return;
  }
  r.lex8h = EnergyToLevel(energy);
  double u2sum = 0;
  for (TaskOutcome &t : r.tasks) {
    // The task's share of the total energy: two tasks contributing 82.0 dB each give a total of
    // about 85.0, and each share is 0.5.
    t.c1a = LevelToEnergy(t.lex8hContribution - r.lex8h);
    // In dB per hour, so that multiplying by u1b, which is in hours, gives dB. A share of 0.5 over
    // 4 hours gives 4.34 * 0.5 / 4, about 0.54.
    t.c1b = 4.34 * t.c1a / t.hours;
    // The instrument and microphone terms enter once per task, weighted by the square of its
    // share, so a task with little energy adds little uncertainty.
    u2sum += t.c1a * t.c1a * (t.u1a * t.u1a + r.u2 * r.u2 + r.u3 * r.u3) +
             (t.c1b * t.u1b) * (t.c1b * t.u1b);
  }
  r.u = std::sqrt(u2sum);
}

} // namespace

ExposureResult ComputeExposure(const AssessInput &in) {
  ExposureResult r;
  r.strategy = in.strategy;
  r.instrument = in.instrument;
  // Both branches read u2 and u3 from the result, so these must be set before either is called.
  r.u2 = InstrumentUncertainty(in.instrument);
  r.u3 = kMicrophoneUncertainty;
  if (in.strategy == AssessStrategy::Task)
    ComputeTasks(in, r);
  else
    ComputeGroup(in, r);
  // On failure the expanded uncertainty and the upper bound are not computed, because there is no
  // combined uncertainty to build them from.
  if (!r.ok())
    return r;
  // With u = 2.0 dB the expanded uncertainty is 1.65 * 2.0 = 3.3 dB, and an exposure of 83.0 gets
  // the upper bound 86.3.
  r.U = kCoverage * r.u;
  r.upper = r.lex8h + r.U;
  return r;
}

// ---- verdicts ----

Assessment Assess(const AssessInput &input, const TableLevels &table, const QString &limits) {
  Assessment a;
  a.exposure = ComputeExposure(input);
  const LimitSet *set = FindLimitSet(limits);
  // An unknown key falls back on the first set. The key actually used is stored in the result, so
  // the caller can see which limits were applied.
  if (!set)
    set = &LimitSets().front();
  a.limits = QString::fromLatin1(set->key);
  a.advisories << table.leftOut;
  a.advisories << a.exposure.advisories;
  a.advisories << table.overRange;
  bool protectorNote = false;
  for (const LimitValue &l : LimitValues()) {
    if (a.limits != QLatin1String(l.set))
      continue;
    Verdict v;
    v.name = QString::fromUtf8(l.name);
    v.quantity = l.quantity;
    v.threshold = l.threshold;
    v.allowsForProtectors = l.allowsForProtectors;
    v.source = QString::fromUtf8(l.source);
    switch (l.quantity) {
    case LimitQuantity::Lex8h:
      // A failed exposure leaves this verdict without a value, while the other quantities come
      // from the table and are still judged.
      if (a.exposure.ok()) {
        v.value = a.exposure.lex8h;
        // Only the daily exposure has an uncertainty here, so the other quantities never get this
        // second answer. With 83.5 dB and U = 2.0 the limit of 85 is kept by the value but
        // exceeded by the upper bound 85.5.
        v.exceededWithU = a.exposure.upper > l.threshold;
      }
      break;
    case LimitQuantity::LexW:
      v.value = table.lexW;
      break;
    case LimitQuantity::LAmax:
      v.value = table.laMax;
      break;
    case LimitQuantity::LCpeak:
      v.value = table.lcPeak;
      break;
    }
    // A level equal to the threshold does not exceed it. Without a value the answer stays open and
    // is not reported as a pass.
    if (v.value)
      v.exceeded = *v.value > l.threshold;
    // Collected over the whole set so that the note is added once, however many entries ask for
    // it.
    protectorNote = protectorNote || l.allowsForProtectors;
    a.verdicts.push_back(v);
  }
  if (protectorNote)
    a.advisories << QStringLiteral("Wartości dopuszczalne ekspozycji uwzględniają tłumienie "
                                   "ochronników słuchu; wobec braku danych o ochronnikach "
                                   "porównano poziomy bez ochronników.");
  return a;
}

QString AssessLevelText(double level) {
  // The marker is passed through unchanged from ReadTableLevels, so an exact comparison is enough
  // to recognise it.
  if (level == kOverRange)
    return QStringLiteral("^^^.^");
  return Dec1(level);
}

// ---- the texts the window and the report show ----

namespace {

QString Db(double v) {
  return AssessLevelText(v) + QStringLiteral(" dB");
}

QString Dec2(double v) {
  return QString::asprintf("%.2f", v);
}

// An unset answer appears as a dash, which keeps an undecided verdict apart from a negative one.
QString YesNo(const std::optional<bool> &v) {
  if (!v)
    return QStringLiteral("–");
  return *v ? QStringLiteral("tak") : QStringLiteral("nie");
}

QString Hours(double h) {
  return QString::number(h, 'g', 6);
}

} // namespace

QString AssessTeText(double seconds) {
  // The bounds keep the rounded number within range and turn zero, negative, huge and NaN input
  // into 00:00. Leftover seconds are dropped after rounding, so 27000 gives 07:30 and 59 gives
  // 00:00.
  const long s = seconds > 0 && seconds < 1e7 ? long(std::lround(seconds)) : 0;
  return QString::asprintf("%02ld:%02ld", s / 3600, (s % 3600) / 60);
}

std::vector<AssessRow> AssessResultRows(const Assessment &a, const QString &limitsTitle) {
  const ExposureResult &e = a.exposure;
  std::vector<AssessRow> rows = {
      {QStringLiteral("Strategia pomiarów"), StrategyTitle(e.strategy)},
      {QStringLiteral("Przyrząd"), InstrumentTitle(e.instrument)},
      {QStringLiteral("Wartości odniesienia"), limitsTitle},
  };
  // The rows above are shown even for a failed computation, followed by the reason in place of the
  // figures.
  if (!e.ok()) {
    rows.push_back({QStringLiteral("Wynik"), e.error});
    return rows;
  }
  if (e.strategy == AssessStrategy::Task) {
    double total = 0;
    for (const TaskOutcome &t : e.tasks)
      total += t.hours;
    rows.push_back({QStringLiteral("Liczba zadań"), QString::number(e.tasks.size())});
    rows.push_back({QStringLiteral("Liczba próbek"), QString::number(e.n)});
    rows.push_back({QStringLiteral("Łączny czas zadań"), Hours(total) + QStringLiteral(" h")});
  } else {
    rows.push_back({QStringLiteral("Liczba pomiarów N"), QString::number(e.n)});
    rows.push_back({QStringLiteral("Lp,A,eqTe"), Db(e.lpAeqTe)});
    rows.push_back({QStringLiteral("Te (efektywny czas dnia pracy)"), AssessTeText(e.te)});
  }
  rows.push_back({QStringLiteral("LEX,8h"), Db(e.lex8h)});
  // These two terms describe a single group of measurements. With tasks the corresponding terms
  // differ from task to task and appear in the rows of AssessTaskRows.
  if (e.strategy != AssessStrategy::Task) {
    rows.push_back({QStringLiteral("u1 (odchylenie standardowe wyników)"), Db(e.u1)});
    rows.push_back({QStringLiteral("c1u1 (niepewność z próbkowania)"), Db(e.c1u1)});
  }
  rows.push_back({QStringLiteral("u2 (przyrząd pomiarowy)"), Db(e.u2)});
  rows.push_back({QStringLiteral("u3 (położenie mikrofonu)"), Db(e.u3)});
  rows.push_back({QStringLiteral("u (niepewność złożona)"), Db(e.u)});
  rows.push_back({QStringLiteral("U (niepewność rozszerzona, 95 % jednostronnie)"), Db(e.U)});
  rows.push_back({QStringLiteral("LEX,8h + U"), Db(e.upper)});
  return rows;
}

QStringList AssessTaskHeader() {
  return {QStringLiteral("Zadanie"),    QStringLiteral("Próbki"),     QStringLiteral("Tm [h]"),
          QStringLiteral("Zakres [h]"), QStringLiteral("Lp,A,eqT,m"), QStringLiteral("LEX,8h,m"),
          QStringLiteral("c1a"),        QStringLiteral("u1a"),        QStringLiteral("c1b"),
          QStringLiteral("u1b")};
}

// The ten cells follow the column order of AssessTaskHeader, so a change in one must be made in
// the other. The sensitivity factors get two decimals because the shares lie between 0 and 1.
std::vector<QStringList> AssessTaskRows(const ExposureResult &e) {
  std::vector<QStringList> rows;
  for (const TaskOutcome &t : e.tasks)
    rows.push_back({t.name, QString::number(t.samples), Hours(t.hours),
                    t.rangeMin ? Hours(*t.rangeMin) + QStringLiteral("–") + Hours(*t.rangeMax)
                               : QStringLiteral("–"),
                    AssessLevelText(t.lpAeqT), AssessLevelText(t.lex8hContribution), Dec2(t.c1a),
                    AssessLevelText(t.u1a), Dec2(t.c1b), AssessLevelText(t.u1b)});
  return rows;
}

QStringList AssessVerdictHeader() {
  return {QStringLiteral("Wartość odniesienia"), QStringLiteral("Próg [dB]"),
          QStringLiteral("Poziom [dB]"), QStringLiteral("Przekroczona"),
          QStringLiteral("Przekroczona z U")};
}

// The cells follow the order of AssessVerdictHeader. A missing level shows a dash, as its
// undecided answers do.
std::vector<QStringList> AssessVerdictRows(const Assessment &a) {
  std::vector<QStringList> rows;
  for (const Verdict &v : a.verdicts)
    rows.push_back({v.name, AssessLevelText(v.threshold),
                    v.value ? AssessLevelText(*v.value) : QStringLiteral("–"), YesNo(v.exceeded),
                    YesNo(v.exceededWithU)});
  return rows;
}

// Several verdicts can cite the same source; each text is listed once, in the order of its first
// verdict.
QStringList AssessSources(const Assessment &a) {
  QStringList out;
  for (const Verdict &v : a.verdicts)
    if (!out.contains(v.source))
      out << v.source;
  return out;
}
