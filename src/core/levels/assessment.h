#pragma once
// The noise exposure assessment of a table after the three measurement strategies of the
// occupational noise standard (task-based, job-based, full-day): the daily exposure
// LEX,8h with its expanded uncertainty U, the advisories on the measurement plan, and the
// verdicts against a set of limit values. The assessment window, its report and the
// command-line tool share it. Everything is computed at full precision; the windows show
// one decimal.

#include "core/levels/tablecalc.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

enum class AssessStrategy { FullDay, Job, Task };
enum class AssessInstrument { Class1, Class2, Dosimeter };

// The keys the stored settings and the command line use ("full-day", "job", "task";
// "class1", "class2", "dosimeter") and the Polish titles the windows show.
QString StrategyKey(AssessStrategy strategy);
std::optional<AssessStrategy> StrategyFromKey(const QString &key);
QString StrategyTitle(AssessStrategy strategy);
QString InstrumentKey(AssessInstrument instrument);
std::optional<AssessInstrument> InstrumentFromKey(const QString &key);
QString InstrumentTitle(AssessInstrument instrument);

// The instrument's standard uncertainty u2 and the microphone position's u3, in dB.
double InstrumentUncertainty(AssessInstrument instrument);
constexpr double kMicrophoneUncertainty = 1.0;

// The fewest samples each strategy asks for (per task for the task strategy).
int MinimumSamples(AssessStrategy strategy);

// The contribution c1u1 of the sampling uncertainty u1 for N samples, interpolated
// linearly in u1 and in N in the standard's table and held at its edges; u1 = 0 gives 0.
double SamplingContribution(int n, double u1);
// The largest u1 the table covers.
constexpr double kSamplingTableMaxU1 = 6.0;

// ---- limit values ----

enum class LimitQuantity { Lex8h, LexW, LAmax, LCpeak };

// One limit or action value of a set, with the act it comes from.
struct LimitValue {
  const char *set; // the set's key
  LimitQuantity quantity;
  const char *name;         // Polish, as the verdict names it
  double threshold;         // dB
  bool allowsForProtectors; // the value applies to the level under hearing protectors
  const char *source;
};
struct LimitSet {
  const char *key; // "pl", "eu"
  const char *title;
};
// The sets in the order the windows offer them (the first is the default).
const std::vector<LimitSet> &LimitSets();
// Every value of every set, in table order.
const std::vector<LimitValue> &LimitValues();
const LimitSet *FindLimitSet(const QString &key);
QString LimitQuantityName(LimitQuantity quantity); // "LEX,8h", "LEX,w", "LAmax", "LCpeak"

// ---- the table's levels ----

// What a table's records hold for the assessment. A record is a measurement when its Leq
// cell is A-weighted; the others are left out and said so.
struct TableLevels {
  std::vector<int> samples;     // indices of the records with an A-weighted Leq
  std::vector<double> levels;   // their Leq, in the same order
  QStringList leftOut;          // one advisory per record left out
  std::optional<double> lcPeak; // largest C-weighted Lpk (1000 when a peak cell is over range)
  int lcPeakRecord = -1;
  std::optional<double> laMax; // largest A-weighted Lmx (1000 when over range)
  int laMaxRecord = -1;
  std::optional<double> lexW; // the table's weekly exposure from its LEX,T cells
  QStringList overRange;      // advisories for over-range peak and maximum cells
};
TableLevels ReadTableLevels(const std::vector<TableRecord> &records);
// The A-weighted Leq of a record; none for other weightings, no value or over range.
std::optional<double> RecordLevelA(const TableRecord &record);

// ---- the exposure ----

struct AssessTask {
  QString name;
  double hours = 0;                         // Tm
  std::optional<double> rangeMin, rangeMax; // Tmin..Tmax, hours; both or neither
  std::vector<double> levels;               // the A-weighted Leq of its samples
};

struct AssessInput {
  AssessStrategy strategy = AssessStrategy::FullDay;
  AssessInstrument instrument = AssessInstrument::Dosimeter;
  double te = 28800;          // seconds: the effective day of the job and full-day strategies
  std::vector<double> levels; // the samples of the job and full-day strategies
  std::vector<AssessTask> tasks;
};

struct TaskOutcome {
  QString name;
  int samples = 0;
  double lpAeqT = 0;
  double hours = 0;
  std::optional<double> rangeMin, rangeMax;
  double lex8hContribution = 0; // LEX,8h,m
  double c1a = 0, u1a = 0, c1b = 0, u1b = 0;
  double spread = 0; // largest minus smallest sample
};

struct ExposureResult {
  QString error; // why nothing could be computed; empty when computed
  AssessStrategy strategy = AssessStrategy::FullDay;
  AssessInstrument instrument = AssessInstrument::Dosimeter;
  int n = 0;
  double lpAeqTe = 0, te = 0; // job and full-day only
  double lex8h = 0;
  double u1 = 0, c1u1 = 0; // job and full-day only
  double u2 = 0, u3 = 0, u = 0, U = 0, upper = 0;
  double spread = 0; // job and full-day: largest minus smallest sample
  std::vector<TaskOutcome> tasks;
  QStringList advisories;
  bool ok() const { return error.isEmpty(); }
};
ExposureResult ComputeExposure(const AssessInput &input);

// ---- verdicts ----

struct Verdict {
  QString name;
  LimitQuantity quantity = LimitQuantity::Lex8h;
  double threshold = 0;
  std::optional<double> value;       // none when the table gives no such level
  std::optional<bool> exceeded;      // value > threshold
  std::optional<bool> exceededWithU; // value + U > threshold; LEX,8h only
  bool allowsForProtectors = false;
  QString source;
};

struct Assessment {
  ExposureResult exposure;
  QString limits; // the set's key
  std::vector<Verdict> verdicts;
  QStringList advisories; // the records left out, the plan's advisories, the verdicts' notes
};
// The exposure against the limit set (the first set when the key is unknown).
Assessment Assess(const AssessInput &input, const TableLevels &table, const QString &limits);

// A level as the windows and the report show it: one decimal, "^^^.^" over range.
QString AssessLevelText(double level);

// ---- the texts the window and the report show ----

struct AssessRow {
  QString label;
  QString value;
};
// The result and its uncertainty budget, one line each (levels with one decimal).
std::vector<AssessRow> AssessResultRows(const Assessment &assessment, const QString &limitsTitle);
// The task strategy's table: its heading and one row per task.
QStringList AssessTaskHeader();
std::vector<QStringList> AssessTaskRows(const ExposureResult &exposure);
// The verdicts' table: its heading and one row per verdict ("tak", "nie", "–").
QStringList AssessVerdictHeader();
std::vector<QStringList> AssessVerdictRows(const Assessment &assessment);
// The acts the verdicts come from, each once.
QStringList AssessSources(const Assessment &assessment);
// Hours and minutes of a number of seconds, "07:30".
QString AssessTeText(double seconds);
