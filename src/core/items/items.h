#pragma once
// Measurement items: the time history, the totals of one measurement, and their
// data-file text.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QObject;
struct ReadoutIndex;

// Days since 1899-12-30; the fraction is the time of day.
using VelDateTime = double;

enum ModelCode : int32_t { ModelVel10 = 0, ModelVel10v2 = 1, ModelVel11 = 2, ModelKd60 = 3 };

// The quoted literal (quotes included) that a history record starts with; empty for an
// unknown model.
QByteArray ModelLiteral(int32_t model);

constexpr int kMaxNames = 10;
constexpr int kMaxColumns = 8;
constexpr int kZoomLevels = 32;
constexpr double kNoValue = 0.0;      // shown "___._"
constexpr double kOverRange = 1000.0; // shown "^^^.^"

// One excluded interval of a history, both ends inclusive.
struct CutAreaStruct {
  int32_t first = 0;
  int32_t last = 0;
  bool operator==(const CutAreaStruct &o) const { return first == o.first && last == o.last; }
};

class AnyStruct {
public:
  AnyStruct() = default;
  virtual ~AnyStruct() = default;
  AnyStruct(const AnyStruct &) = delete;
  AnyStruct &operator=(const AnyStruct &) = delete;

  // Opens the item's data window through the view factory that the window library
  // installs (see appstate.h); null where no windows exist (the command-line tool).
  virtual QObject *CreateView(const QString &caption);
  virtual QString GetTitle(bool bare) const;
  // Appends the item's record to a data file image; every line ends in CR LF and the
  // text is in code page 1250. Returns 1 when something was written, 0 otherwise.
  virtual int WriteText(QByteArray &out) const = 0;

  double rangeLow = 0;
  double rangeHigh = 0;
  double scaleLow = 0;
  double scaleHigh = 0;
  double exposureTime = 28800;
  QStringList notes;
  int32_t sampleCount = 0;
  int32_t columnCount = 0;
  std::optional<VelDateTime> date;
  std::optional<VelDateTime> startTime;
  // A null QString is an absent name.
  std::array<QString, kMaxNames> names;
};

class HistoryStruct : public AnyStruct {
public:
  HistoryStruct();
  ~HistoryStruct() override;
  QObject *CreateView(const QString &caption) override;
  QString GetTitle(bool bare) const override;
  int WriteText(QByteArray &out) const override;

  int32_t model = 0;
  QString sourceFileName;
  std::array<std::vector<double>, kMaxColumns> columns;
  double peakMax = 0;
  double maxMax = 0;
  double leq = 0;
  double lae = 0;
  double lexT = 0;
  double minMin = 0;
  double readout7 = 0;
  double readout8 = 0;
  double timeGridLines = 0;
  double levelStep = 0;
  uint32_t intervalSeconds = 1;
  QString rmsFilter;  // null when absent
  QString peakFilter; // null when absent
  char timeWeighting = 'F';
  std::array<bool, kMaxNames> columnVisible{};
  std::array<int32_t, kZoomLevels> viewFirst{};
  std::array<int32_t, kZoomLevels> viewLast{};
  std::array<int32_t, kZoomLevels> cursorFirst{};
  std::array<int32_t, kZoomLevels> cursorLast{};
  int32_t zoomLevel = 0;
  // Sorted by first, never overlapping.
  std::vector<CutAreaStruct> cutAreas;

  // Per-sample energy prefix sums kept by the level arithmetic so that a cursor move
  // costs no pow() per sample; rebuilt when the columns or range change (see levels.h).
  mutable std::vector<double> energyPrefix;
  mutable std::vector<int32_t> inRangePrefix;
  mutable double energyPrefixRangeLow = -1;
  mutable double energyPrefixRangeHigh = -1;
  // The rest of those tables (compensation terms of the prefix sums, block extremes of
  // the level columns) and what they were built from.
  mutable std::unique_ptr<ReadoutIndex> readoutIndex;
};

class SummaryStruct : public AnyStruct {
public:
  QObject *CreateView(const QString &caption) override;
  QString GetTitle(bool bare) const override;
  int WriteText(QByteArray &out) const override;

  int32_t model = 0;
  std::array<double, kMaxNames + 1> values{};
  std::optional<VelDateTime> duration;
  uint32_t number = 0;
  int32_t overload = 0;
  double teHours = 0;
  double teMinutes = 0;
  double teSeconds = 0;
  char rmsWeighting = 'A';
};

// Releases every cut area of the history.
void ClearCutAreas(HistoryStruct &history);

// The finishing rule every importer applies to a new history: axis, grid, visibility,
// zoom, views and cursors.
void FinishHistory(HistoryStruct &history);

// The level-axis rule: widens both limits to whole steps and returns the step.
double NiceScale(double &lower, double &upper);

// Appends the remark block (TEXT n, lines, END); nothing when there are no remarks.
void WriteTextBlock(const AnyStruct &item, QByteArray &out);

// Line operations over a whole-file text. Lines are read whole, whatever their length.
// Reads the line at pos (up to NUL or CR) into line and advances pos past CR LF.
qsizetype ReadLine(QByteArray &line, const QByteArray &text, qsizetype &pos);
// Index of ch at or after start in line, -1 when not found.
qsizetype FindChar(const QByteArray &line, qsizetype start, char ch);
// Copies up to max characters from line at pos until NUL, tab or space; pos advances
// past them, and becomes -1 when the end of the line stopped the copy.
QByteArray ReadToken(const QByteArray &line, qsizetype &pos, qsizetype max);

// Reads a remark block at pos into item.notes; 1 when the text goes on, 0 when it ends.
int ReadTextBlock(AnyStruct &item, const QByteArray &text, qsizetype length, qsizetype &pos);

// Rewrites the data file that holds the item, atomically; -1 when it cannot be written,
// 0 on success.
int SaveDataFile(const AnyStruct &item);
// SaveDataFile's answer for a file whose import stopped before its end: rewriting it would
// lose the rest of the file, so it is left alone.
constexpr int kSaveRefusedPartial = -2;
// True while a failed rewrite of the item's data file waits to be retried (SaveDataFile
// marks the file on failure and clears the mark on success).
bool DataFileWritePending(const AnyStruct &item);
// Retries every pending data file; the paths of those that still cannot be written.
QStringList SavePendingDataFiles();

// Date-time helpers for the VelDateTime representation.
VelDateTime EncodeDate(int year, int month, int day);
VelDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
// Formats with the patterns yyyy, yy, mm, dd, hh, nn, ss and 'literal' text.
QString FormatDateTime(const QString &pattern, VelDateTime value);
struct DateParts {
  int year, month, day, hour, minute, second, msec;
};
DateParts DecodeDateTime(VelDateTime value);

// Code page 1250 conversion at file boundaries.
QByteArray ToCp1250(const QString &text);
QString FromCp1250(const QByteArray &bytes);
