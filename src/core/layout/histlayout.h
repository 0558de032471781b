#pragma once
// Layout numbers, readout texts, label skipping, trace reduction and the zoom and
// cut-area bookkeeping of the history window, as plain functions on the item, so that
// the screen, the printer and the tests share them.

#include "core/items/items.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct HistRgb {
  int r, g, b;
};

// Column k of a history is drawn in entry k; readout rows take the entry of their column.
extern const std::array<HistRgb, 9> channelColours;
// Row j of a readout column shows column readoutOrder[j].
extern const std::array<int, 8> readoutOrder;
extern const HistRgb cutAreaColour;
extern const HistRgb cursorColour;

// The geometry of one drawing of the window, in canvas pixels.
struct HistLayout {
  int W = 0, H = 0;   // drawing size
  int mx = 0, my = 0; // margins in percent
  int t = 0;          // text height
  int s = 0;          // scroll bar height on screen, 0 on paper
  int Q = 0;          // horizontal margin
  int R = 0;          // vertical margin
  int U = 0;          // strip under the graph
  int L = 0;          // legend column
  int plotLeft = 0;
  int P = 0; // plot width
  double pxPerSample = 0;
  int plotBottom = 0; // Y
  double pxPerDb = 0;
  int T = 0; // plot top
  int viewFirst = 0, viewLast = 0;
  double scaleLow = 0;
  int model = 0;

  // y of a level, before truncation to a pixel.
  double LevelY(double v) const { return plotBottom - 1 - (v - scaleLow) * pxPerDb; }
  // The pixel row of a level, kept within a range that every painter accepts.
  int LevelPixel(double v) const;
  double SampleLeft(int64_t i) const { return plotLeft + double(i - viewFirst) * pxPerSample; }
  double SampleRight(int64_t i) const { return SampleLeft(i + 1); }
  int SampleLeftPixel(int64_t i) const { return int(SampleLeft(i)); }
  // x of a cursor standing on sample i: the sample's right edge, or its centre when
  // samples are at least two pixels wide.
  int CursorX(int64_t i) const;
  // Top of the readout block and its three columns.
  int ReadoutTop() const { return s + plotBottom + U + 20 + (mx != 0 ? t : 0); }
  int ReadoutColumnWidth() const { return (W - Q - L) / 3; }
  int ReadoutCentre(int column) const {
    const int c = ReadoutColumnWidth();
    return L + column * c + c / 2 + Q / 2;
  }
  // The rectangle a readout column repaints: left, top, right, bottom (inclusive).
  std::array<int, 4> ReadoutColumnRect(int column) const;
  // Bottom of the cursor line: into the event strip for the recording meters.
  int CursorLineBottom() const { return hasEventStrip() ? plotBottom + 5 : plotBottom - 1; }
  bool hasEventStrip() const { return model == ModelVel11 || model == ModelKd60; }
};

// s is the scroll bar height on screen; it is ignored (0) when margins are given.
HistLayout ComputeHistLayout(const HistoryStruct &h, int W, int H, int mx, int my, int t, int s);

// "hh:mm:ss" of the measurement's start advanced by the given seconds.
QString ClockText(const HistoryStruct &h, int64_t seconds);

struct ReadoutRow {
  int row = 0; // row index below the column's first row
  QString text;
  int colour = 0; // index into channelColours
  bool overloadRow = false;
  bool overloadSet = false;
};

struct ReadoutColumnTexts {
  QString heading;
  QString time;         // empty for the middle column
  int firstRowLine = 1; // rows start this many text lines below the heading
  std::vector<ReadoutRow> rows;
};

// Texts of readout column 0 (left cursor), 1 (between the cursors) or 2 (right cursor).
ReadoutColumnTexts ComputeReadoutColumn(const HistoryStruct &h, int column);

struct LevelTick {
  double v = 0;
  int y = 0;
  bool labelled = false;
  QString text;
};

// Level grid lines, bottom up; a label is left out when it would come closer than one
// text height to the one below it, and the top line never carries one.
std::vector<LevelTick> ComputeLevelTicks(const HistLayout &lay, const HistoryStruct &h);

struct TimeTick {
  int x = 0; // canvas x
  bool labelled = false;
  bool gridLine = false; // vertical grid line at a labelled position other than the first
  QString text;
};

// Time-axis positions; labels are left out when closer than 1.2 label widths to the
// previous one or too close to the right end.
std::vector<TimeTick> ComputeTimeTicks(const HistLayout &lay, const HistoryStruct &h,
                                       const std::function<int(const QString &)> &textWidth);

// Minimum and maximum of any range of a column in a few dozen steps, so that a view of
// a million samples repaints as quickly as one of a thousand.
class MinMaxIndex {
public:
  void Build(const std::vector<double> &column);
  bool IsBuiltFor(const std::vector<double> &column) const {
    return data_ == column.data() && n_ == column.size() && !levels_.empty();
  }
  // Inclusive range; a must not exceed b.
  std::pair<double, double> Query(size_t a, size_t b) const;
  // Asks the processor to fetch the entries a query near the sample will read.
  void Prefetch(size_t sample) const;

private:
  static constexpr size_t kFan = 8;
  const double *data_ = nullptr;
  size_t n_ = 0;
  struct Level {
    std::vector<double> mins, maxs;
  };
  std::vector<Level> levels_; // level k covers kFan^(k+1) samples per entry
};

struct TraceSegment {
  int x1, y1, x2, y2;
  bool cut;
  bool operator==(const TraceSegment &o) const {
    return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && cut == o.cut;
  }
};

// The staircase of one column between the canvas columns clipLeft..clipRight, reduced to
// what each pixel column shows: where a sample is a pixel or wider the segments are
// exactly those of the sample-by-sample staircase; where many samples share a pixel
// column, one vertical line spans them. index may be null.
void BuildTraceSegments(const HistLayout &lay, const std::vector<double> &column,
                        const std::vector<CutAreaStruct> &cuts, int clipLeft, int clipRight,
                        const MinMaxIndex *index, std::vector<TraceSegment> &out);

// The sample-by-sample staircase: every sample a vertical line at its left edge and a
// flat segment; the reference the reduced drawing is held to.
void BuildStaircaseSegments(const HistLayout &lay, const std::vector<double> &column,
                            const std::vector<CutAreaStruct> &cuts, int clipLeft, int clipRight,
                            std::vector<TraceSegment> &out);

// The sample under a mouse x in a window of the given client width.
int32_t ClickedSampleAt(const HistoryStruct &h, int x, int clientWidth);

// Index of the first cut area holding the sample, or -1.
int CutAreaIndexAt(const HistoryStruct &h, int32_t sample);

// Zoom stack. Each returns false when the command does nothing.
bool HistZoomIn(HistoryStruct &h);
bool HistZoomOut(HistoryStruct &h);
bool HistZoomWhole(HistoryStruct &h);
void HistSpreadCursors(HistoryStruct &h);

// Unlinks the first cut area holding the sample and returns it, clamped to the view, as
// the range to repaint; nothing when no cut area holds the sample.
std::optional<std::pair<int32_t, int32_t>> HistCancelCutArea(HistoryStruct &h, int32_t sample);
