/*
 * Computes what a history chart shows as plain numbers and texts, without drawing: pixel geometry,
 * readout rows, axis ticks, trace segments, and changes of zoom, cursors and cut areas.
 * ComputeHistLayout comes first, because ticks and segments map samples and levels to pixels
 * through its result. BuildTraceSegments condenses long traces to vertical lines per pixel column,
 * with MinMaxIndex supplying the extremes of long runs and CutCursor splitting them where the cut
 * state changes. The zoom functions alter only the HistoryStruct, so a layout computed before them
 * no longer fits and must be computed anew.
 */
#include "core/layout/histlayout.h"

#include "core/levels/levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

const std::array<HistRgb, 9> channelColours = {{{0, 0, 0},
                                                {255, 0, 0},
                                                {0, 128, 0},
                                                {128, 128, 0},
                                                {128, 0, 128},
                                                {0, 0, 128},
                                                {128, 0, 0},
                                                {192, 192, 192},
                                                {192, 192, 192}}};
const std::array<int, 8> readoutOrder = {0, 2, 1, 3, 4, 5, 6, 7};
const HistRgb cutAreaColour = {0, 0, 255};
const HistRgb cursorColour = {0, 0, 255};

namespace {

const char *const kNoValueText = "___._";
const char *const kOverText = "^^^.^";

// Converting a double beyond int's range is undefined in C++, so coordinates are first held within
// ±10,000,000; NaN ends at the negative limit.
int ClampToInt(double v) {
  constexpr double kLimit = 1e7;
  if (!(v > -kLimit)) // also catches NaN
    return int(-kLimit);
  if (v > kLimit)
    return int(kLimit);
  return int(v);
}

// The middle column's levels: one decimal with a decimal comma.
QString CommaLevel(double v) {
  QString s = QString::asprintf("%.1f", v);
  s.replace(QLatin1Char('.'), QLatin1Char(','));
  return s;
}

double ColumnValue(const HistoryStruct &h, int g, int32_t sample) {
  if (g < 0 || g >= kMaxColumns || sample < 0)
    return 0;
  const auto &c = h.columns[size_t(g)];
  return size_t(sample) < c.size() ? c[size_t(sample)] : 0;
}

} // namespace

int HistLayout::LevelPixel(double v) const {
  return ClampToInt(LevelY(v));
}

// The cursor stands on the sample's right edge, or in its middle once samples are at least two
// pixels wide. With plotLeft 30 and 4 pixels per sample, the first visible sample gives 30 + 4 - 2
// = 32.
int HistLayout::CursorX(int64_t i) const {
  double x = plotLeft + double(i - viewFirst + 1) * pxPerSample;
  if (int(pxPerSample) >= 2)
    x -= pxPerSample / 2;
  return ClampToInt(x);
}

std::array<int, 4> HistLayout::ReadoutColumnRect(int column) const {
  const int span = W - L - Q;
  return {column * span / 3 + L + Q / 2, H - R / 2 - 10 * t,
          (column + 1) * span / 3 + L + Q / 2 - 1, H - R / 2};
}

// A zero mx selects a different set of margins: only then do s and the 100 pixels of L count, and
// U is a fixed 10 instead of a share of the height. The order matters, as plotBottom feeds pxPerDb
// and both feed T.
HistLayout ComputeHistLayout(const HistoryStruct &h, int W, int H, int mx, int my, int t, int s) {
  HistLayout l;
  l.W = W;
  l.H = H;
  l.mx = mx;
  l.my = my;
  l.t = t;
  l.s = mx != 0 ? 0 : s;
  l.Q = W * mx / 100;
  l.R = H * my / 100;
  l.U = mx == 0 ? 10 : H / 200;
  l.L = mx == 0 ? 100 : 0;
  l.plotLeft = l.Q / 2 + 30;
  l.P = W - 31 - l.Q;
  const int z = std::clamp(h.zoomLevel, 0, kZoomLevels - 1);
  l.viewFirst = h.viewFirst[size_t(z)];
  l.viewLast = h.viewLast[size_t(z)];
  const double n = std::max<double>(1, double(l.viewLast) - l.viewFirst + 1);
  l.pxPerSample = l.P / n;
  l.plotBottom = H - l.R / 2 - l.s - 20 - 10 * t - l.U;
  l.scaleLow = h.scaleLow;
  // The added 1 leaves one level unit of room above the scale. For 30 to 130 the span is 101, so a
  // height of 404 pixels gives 4 per unit and T lies 401 pixels above plotBottom.
  double span = h.scaleHigh - h.scaleLow + 1;
  if (!(span > 0))
    span = 1;
  l.pxPerDb = (l.plotBottom - l.R / 2) / span;
  l.T = ClampToInt(l.plotBottom - 1 - (h.scaleHigh - h.scaleLow) * l.pxPerDb);
  l.model = h.model;
  return l;
}

QString ClockText(const HistoryStruct &h, int64_t seconds) {
  int hh = 0, mm = 0, ss = 0;
  if (h.startTime) {
    const DateParts p = DecodeDateTime(*h.startTime);
    hh = p.hour;
    mm = p.minute;
    ss = p.second;
  }
  // The clock only needs the time of day, so whole days fall away before the carries.
  AddSecondsToClock(hh, mm, ss, seconds % 86400);
  return QString::asprintf("%02d:%02d:%02d", hh, mm, ss);
}

ReadoutColumnTexts ComputeReadoutColumn(const HistoryStruct &h, int column) {
  static const char *const kHeadings[3] = {"Lewy kursor:", "Między kursorami:", "Prawy kursor:"};
  ReadoutColumnTexts out;
  column = std::clamp(column, 0, 2);
  out.heading = QString::fromUtf8(kHeadings[column]);
  const int z = std::clamp(h.zoomLevel, 0, kZoomLevels - 1);
  const int count = std::clamp(h.columnCount, 0, kMaxColumns);
  const bool recording = h.model != ModelVel10;
  if (column != 1) {
    const int32_t sample = column == 0 ? h.cursorFirst[size_t(z)] : h.cursorLast[size_t(z)];
    out.time = QStringLiteral("Czas: ") + ClockText(h, int64_t(sample) * h.intervalSeconds);
    out.firstRowLine = 2;
    for (int j = 0; j < count; ++j) {
      const int g = readoutOrder[size_t(j)];
      const double v = ColumnValue(h, g, sample);
      // The first row may read 3 above the common limit: with rangeHigh 130, a value of 132 still
      // prints as a number there but shows "^^^.^" in the other rows.
      const double high = j == 0 ? h.rangeHigh + 3 : h.rangeHigh;
      ReadoutRow row;
      row.row = j;
      row.colour = g;
      // For models other than ModelVel10, column 5 holds a flag, not a level; the row carries its
      // state in overloadSet and the text has only the label.
      if (recording && g == 5) {
        row.text = QStringLiteral("OVR:  ");
        row.overloadRow = true;
        row.overloadSet = v == 1;
      } else {
        QString value;
        if (v > high)
          value = QLatin1String(kOverText);
        else if (v < h.rangeLow)
          value = QLatin1String(kNoValueText);
        else
          value = FormatLevel01(v);
        row.text = h.names[size_t(g)] + QStringLiteral(": ") + value;
        if (v >= h.rangeLow && v <= high)
          row.text += QStringLiteral("dB");
      }
      out.rows.push_back(row);
    }
    return out;
  }

  out.firstRowLine = 1;
  int blanked = 0;
  // Two rows follow the columns, LEX,T and LAE. With six columns on a recording model, columns 4
  // and 5 are left out, so blanked is 2 and these rows move from 6 and 7 to 4 and 5.
  for (int j = 0; j < count + 2; ++j) {
    const int g = j < int(readoutOrder.size()) ? readoutOrder[size_t(j)] : j;
    if (recording && j < count && (g == 4 || g == 5)) {
      // The running level and the overload flag have no readout between the cursors;
      // the rows below move up into their place.
      ++blanked;
      continue;
    }
    QString name;
    double v = 0;
    bool hasReadout = true;
    bool special = false; // formatted with the program's separator
    if (j < count) {
      name = h.names[size_t(g)];
      switch (g) {
      case 0:
        v = h.peakMax;
        special = true;
        break;
      case 2:
        v = h.maxMax;
        special = true;
        break;
      case 1:
        v = h.leq;
        break;
      case 3:
        if (recording)
          v = h.minMin;
        else
          hasReadout = false; // the running level of the VEL-10 has no readout
        break;
      case 4:
        v = h.readout7;
        break;
      case 5:
        v = h.readout8;
        break;
      default:
        hasReadout = false;
        break;
      }
    } else if (j == count) {
      name = QStringLiteral("LEX,T");
      v = h.lexT;
    } else {
      name = QStringLiteral("LAE");
      v = h.lae;
    }
    QString value;
    bool dB = false;
    if (!hasReadout || !(v > 0)) {
      value = QLatin1String(kNoValueText);
    } else if (v == kOverRange) {
      // The over-range value (also the minimum of a selection that keeps no sample) is
      // never shown as a number.
      value = QLatin1String(kOverText);
    } else {
      value = special ? FormatLevel01(v) : CommaLevel(v);
      if (j < count) {
        const double high = j == 0 ? h.rangeHigh + 3 : h.rangeHigh;
        dB = v >= h.rangeLow && v <= high;
      } else {
        dB = true;
      }
    }
    ReadoutRow row;
    row.row = j - blanked;
    row.colour = std::min(g, int(channelColours.size()) - 1);
    row.text = name + QStringLiteral(": ") + value + (dB ? QStringLiteral("dB") : QString());
    out.rows.push_back(row);
  }
  return out;
}

std::vector<LevelTick> ComputeLevelTicks(const HistLayout &lay, const HistoryStruct &h) {
  std::vector<LevelTick> ticks;
  const double step = h.levelStep;
  if (!(step > 0) || !(h.scaleHigh >= h.scaleLow))
    return ticks;
  const double lines = (h.scaleHigh - h.scaleLow) / step;
  if (lines > 10000)
    return ticks; // a grid this dense cannot be drawn
  std::optional<int> lastLabelY;
  // Computing each level from its index keeps the sum of rounding errors from skipping
  // the top line.
  const int n = int(std::floor(lines + 1e-9));
  // The top line gets no label: for 30 to 130 in steps of 10, n is 10 and eleven ticks arise, with
  // 130 unlabelled. The 1e-9 in n rescues quotients just under a whole number, such as 0.3 / 0.1,
  // which yields 2.9999999999999996 and would lose a line.
  for (int k = 0; k <= n; ++k) {
    LevelTick tick;
    tick.v = h.scaleLow + k * step;
    tick.y = lay.LevelPixel(tick.v);
    if ((!lastLabelY || std::abs(tick.y - *lastLabelY) > lay.t) && k < n && tick.v < h.scaleHigh) {
      tick.labelled = true;
      tick.text = QString::number(tick.v, 'g', 15);
      lastLabelY = tick.y;
    }
    ticks.push_back(tick);
  }
  return ticks;
}

std::vector<TimeTick> ComputeTimeTicks(const HistLayout &lay, const HistoryStruct &h,
                                       const std::function<int(const QString &)> &textWidth) {
  std::vector<TimeTick> ticks;
  const double lines = h.timeGridLines;
  if (!(lines >= 1) || lines > 10000)
    return ticks;
  const double intervals = lines - 1;
  const double stepPx = intervals > 0 ? lay.P / intervals : 0;
  const double viewSamples = double(lay.viewLast) - lay.viewFirst + 1;
  const double samplesPerStep = intervals > 0 ? viewSamples / intervals : 0;
  double x = 0;
  std::optional<double> lastLabelX;
  const int64_t base = int64_t(lay.viewFirst) * h.intervalSeconds;
  for (int k = 0; k < lines; ++k) {
    TimeTick tick;
    tick.x = lay.plotLeft + int(x);
    tick.text = ClockText(h, base + int64_t(k * samplesPerStep * h.intervalSeconds));
    const int w = textWidth(tick.text);
    // A label needs more than 1.2 times its width from the last one: at width 60 and a step of 50,
    // those at 0 and 100 are kept and the one at 50 is not. The second test leaves out labels too
    // close to the right edge.
    if ((!lastLabelX || std::abs(x - *lastLabelX) > 1.2 * w) &&
        lay.plotLeft + x < lay.W - lay.Q / 2 - w / 2 - 1) {
      tick.labelled = true;
      lastLabelX = x;
    }
    tick.gridLine = tick.labelled && x != 0;
    if (!tick.labelled)
      tick.text.clear();
    ticks.push_back(tick);
    x += stepPx;
  }
  return ticks;
}

// Builds a pyramid of minima and maxima in which a block summarises up to kFan entries of the
// level below, until a single block remains; a kFan of 8 would turn 100 samples into 13, 2 and 1
// blocks. For the samples only a pointer is kept, so the column must outlive the index, and the
// index must be rebuilt after a change.
void MinMaxIndex::Build(const std::vector<double> &column) {
  data_ = column.data();
  n_ = column.size();
  levels_.clear();
  size_t count = n_;
  const double *srcMin = data_;
  const double *srcMax = data_;
  while (count > 1) {
    Level level;
    const size_t m = (count + kFan - 1) / kFan;
    level.mins.resize(m);
    level.maxs.resize(m);
    for (size_t b = 0; b < m; ++b) {
      const size_t a = b * kFan, e = std::min(count, a + kFan);
      double lo = srcMin[a], hi = srcMax[a];
      for (size_t i = a + 1; i < e; ++i) {
        lo = std::min(lo, srcMin[i]);
        hi = std::max(hi, srcMax[i]);
      }
      level.mins[b] = lo;
      level.maxs[b] = hi;
    }
    levels_.push_back(std::move(level));
    srcMin = levels_.back().mins.data();
    srcMax = levels_.back().maxs.data();
    count = m;
  }
  if (levels_.empty())
    levels_.push_back(Level{{n_ ? data_[0] : 0}, {n_ ? data_[0] : 0}});
}

void MinMaxIndex::Prefetch(size_t sample) const {
  size_t i = sample;
  for (const Level &level : levels_) {
    i /= kFan;
    if (i >= level.mins.size())
      return;
    __builtin_prefetch(level.mins.data() + i);
    __builtin_prefetch(level.maxs.data() + i);
    if (level.mins.size() < 4096)
      return; // small levels stay in the cache
  }
}

// Sample b is included in the range, while r is exclusive and limited to the column's length. An
// empty range returns positive and negative infinity, in that order.
std::pair<double, double> MinMaxIndex::Query(size_t a, size_t b) const {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  size_t l = a, r = std::min(b + 1, n_);
  for (size_t k = 0; l < r; ++k) {
    const double *mins = k == 0 ? data_ : levels_[k - 1].mins.data();
    const double *maxs = k == 0 ? data_ : levels_[k - 1].maxs.data();
    auto take = [&](size_t i) {
      lo = std::min(lo, mins[i]);
      hi = std::max(hi, maxs[i]);
    };
    if (k >= levels_.size() || r - l < 2 * kFan) {
      for (size_t i = l; i < r; ++i)
        take(i);
      break;
    }
    // Entries outside whole blocks are taken one by one, then the rest moves up a level. With a
    // kFan of 8, samples 5 to 50 take 5 to 7 and 48 to 50 here, and blocks 1 to 5 of the next
    // level cover 8 to 47.
    while (l < r && l % kFan)
      take(l++);
    while (l < r && r % kFan)
      take(--r);
    l /= kFan;
    r /= kFan;
  }
  return {lo, hi};
}

namespace {

// The sample range of the view that meets canvas columns clipLeft..clipRight: samples
// whose right edge lies left of the clip are skipped, and the walk ends with the first
// sample whose right edge lies right of it.
std::pair<int64_t, int64_t> VisibleSamples(const HistLayout &lay, int clipLeft, int clipRight) {
  const int64_t vf = lay.viewFirst, vl = lay.viewLast;
  if (vl < vf || !(lay.pxPerSample > 0))
    return {1, 0};
  auto rightPx = [&](int64_t i) { return ClampToInt(lay.SampleRight(i)); };
  // The division only estimates; the loops below settle the ends with the same pixel rounding the
  // segments use, so a sample at the edge is not lost to it. Where nothing meets the clip, the
  // range {1, 0} leaves the callers nothing to walk.
  int64_t first = vf + int64_t(std::floor((clipLeft - lay.plotLeft) / lay.pxPerSample)) - 1;
  first = std::clamp(first, vf, vl);
  while (first > vf && rightPx(first - 1) >= clipLeft)
    --first;
  while (first < vl && rightPx(first) < clipLeft)
    ++first;
  if (rightPx(first) < clipLeft)
    return {1, 0};
  int64_t last = vf + int64_t(std::floor((clipRight - lay.plotLeft) / lay.pxPerSample)) - 1;
  last = std::clamp(last, first, vl);
  while (last > first && rightPx(last - 1) > clipRight)
    --last;
  while (last < vl && rightPx(last) <= clipRight)
    ++last;
  return {first, last};
}

// Walks the sorted cut areas alongside an increasing sample index.
class CutCursor {
public:
  explicit CutCursor(const std::vector<CutAreaStruct> &cuts) : cuts_(cuts) {}
  // Whether sample a is cut, and the last sample (up to limit) of the same state.
  std::pair<bool, int64_t> Run(int64_t a, int64_t limit) {
    // k_ only moves forward, so a must not decrease between calls and a new pass needs a new
    // cursor. With one cut of 10 to 19 and limit 30, a = 5 yields {false, 9}, a = 10 {true, 19}
    // and a = 20 {false, 30}.
    while (k_ < cuts_.size() && cuts_[k_].last < a)
      ++k_;
    if (k_ < cuts_.size() && cuts_[k_].first <= a)
      return {true, std::min<int64_t>(limit, cuts_[k_].last)};
    if (k_ < cuts_.size())
      return {false, std::min<int64_t>(limit, int64_t(cuts_[k_].first) - 1)};
    return {false, limit};
  }

private:
  const std::vector<CutAreaStruct> &cuts_;
  size_t k_ = 0;
};

} // namespace

// Works sample by sample: a jump from the pen to the new level, flagged with the state of the
// sample it leads to, then a run across the sample's width. Segments are appended; out is not
// cleared.
void BuildStaircaseSegments(const HistLayout &lay, const std::vector<double> &column,
                            const std::vector<CutAreaStruct> &cuts, int clipLeft, int clipRight,
                            std::vector<TraceSegment> &out) {
  auto [first, last] = VisibleSamples(lay, clipLeft, clipRight);
  last = std::min<int64_t>(last, int64_t(column.size()) - 1);
  CutCursor cut(cuts);
  bool started = false;
  int penX = 0, penY = 0;
  for (int64_t i = first; i <= last; ++i) {
    const int xl = lay.SampleLeftPixel(i), xr = ClampToInt(lay.SampleRight(i));
    const int y = lay.LevelPixel(column[size_t(i)]);
    const bool c = cut.Run(i, i).first;
    if (started && (penX != xl || penY != y))
      out.push_back({penX, penY, xl, y, c});
    started = true;
    if (xr != xl)
      out.push_back({xl, y, xr, y, c});
    penX = xr;
    penY = y;
  }
}

void BuildTraceSegments(const HistLayout &lay, const std::vector<double> &column,
                        const std::vector<CutAreaStruct> &cuts, int clipLeft, int clipRight,
                        const MinMaxIndex *index, std::vector<TraceSegment> &out) {
  auto [first, last] = VisibleSamples(lay, clipLeft, clipRight);
  last = std::min<int64_t>(last, int64_t(column.size()) - 1);
  if (first > last)
    return;
  if (index && !index->IsBuiltFor(column))
    index = nullptr;
  const double *v = column.data();
  CutCursor cut(cuts);
  bool started = false;
  int penX = 0, penY = 0;
  const double pps = lay.pxPerSample;
  int64_t i = first;
  while (i <= last) {
    const int x = lay.SampleLeftPixel(i);
    // The last sample whose left edge falls in the same pixel column.
    int64_t j = i;
    // With less than a pixel per sample, j is computed rather than walked to: at 0.25 pixels per
    // sample, plotLeft 30, viewFirst 0 and x 30, it starts at ceil(1 / 0.25) - 1 = 3. The loops
    // then correct for rounding.
    if (pps < 1) {
      j = lay.viewFirst + int64_t(std::ceil((x + 1 - lay.plotLeft) / pps)) - 1;
      j = std::clamp(j, i, last);
      while (j > i && lay.SampleLeftPixel(j) > x)
        --j;
      while (j < last && lay.SampleLeftPixel(j + 1) == x)
        ++j;
    }
    if (pps < 1) {
      // Pixel columns lie thousands of bytes apart in a long column; fetching the edge of
      // one a few columns ahead hides the memory latency that would otherwise dominate.
      const int64_t ahead = lay.viewFirst + int64_t((x + 6 - lay.plotLeft) / pps);
      if (ahead <= last)
        __builtin_prefetch(v + ahead);
      if (index)
        index->Prefetch(size_t(std::min(ahead, last)));
    }
    int64_t a = i;
    // Each pass handles a stretch of one cut state, as a segment carries a single flag; a pixel
    // column that crosses a cut border gives several pieces at the same x.
    while (a <= j) {
      const auto [isCut, b] = cut.Run(a, j);
      if (a == b) {
        const int y = lay.LevelPixel(v[a]);
        if (started && (penX != x || penY != y))
          out.push_back({penX, penY, x, y, isCut});
        penY = y;
      } else {
        double lo, hi;
        if (index && b - a >= 32) {
          std::tie(lo, hi) = index->Query(size_t(a), size_t(b));
        } else {
          lo = hi = v[a];
          for (int64_t k = a + 1; k <= b; ++k) {
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
          }
        }
        int yTop = lay.LevelPixel(hi), yBottom = lay.LevelPixel(lo);
        // Stretching the line to the pen's level closes the gap to the previous piece when their
        // ranges do not meet.
        if (started) {
          yTop = std::min(yTop, penY);
          yBottom = std::max(yBottom, penY);
        }
        if (yTop != yBottom)
          out.push_back({x, yTop, x, yBottom, isCut});
        // The pen leaves at the level of the last sample, not at an extreme, so the next column
        // joins where the trace really is.
        penY = lay.LevelPixel(v[b]);
      }
      penX = x;
      started = true;
      if (b == j) {
        const int xr = ClampToInt(lay.SampleRight(j));
        if (xr != x)
          out.push_back({x, penY, xr, penY, isCut});
        penX = xr;
      }
      a = b + 1;
    }
    i = j + 1;
  }
}

// Inverts the layout of a window without margins, hence the same 30 and 31. At a width of 1031
// with samples 0 to 99 in view, x = 55 gives 25 / 10 = 2.5, so sample 2. The result may lie
// outside the view, which callers have to allow for.
int32_t ClickedSampleAt(const HistoryStruct &h, int x, int clientWidth) {
  const int z = std::clamp(h.zoomLevel, 0, kZoomLevels - 1);
  const double n = std::max<double>(1, double(h.viewLast[size_t(z)]) - h.viewFirst[size_t(z)] + 1);
  const double pps = (clientWidth - 31) / n;
  if (!(pps != 0))
    return h.viewFirst[size_t(z)];
  const double s = (x - 30) / pps + h.viewFirst[size_t(z)];
  return int32_t(std::clamp(s, double(std::numeric_limits<int32_t>::min()),
                            double(std::numeric_limits<int32_t>::max())));
}

int CutAreaIndexAt(const HistoryStruct &h, int32_t sample) {
  for (size_t k = 0; k < h.cutAreas.size(); ++k)
    if (h.cutAreas[k].first <= sample && sample <= h.cutAreas[k].last)
      return int(k);
  return -1;
}

// Each zoom level keeps its own view and cursors; zooming in makes the current selection the next
// level's view. Cursors left there from before survive when they lie inside it: 250 and 280 stay
// in a new view of 200 to 300. It refuses at the deepest level and when the selection already
// covers the view.
bool HistZoomIn(HistoryStruct &h) {
  const int z = h.zoomLevel;
  if (z < 0 || z >= kZoomLevels - 1)
    return false;
  if (h.cursorFirst[size_t(z)] <= h.viewFirst[size_t(z)] &&
      h.cursorLast[size_t(z)] >= h.viewLast[size_t(z)])
    return false;
  const size_t n = size_t(z + 1);
  h.viewFirst[n] = h.cursorFirst[size_t(z)];
  h.viewLast[n] = h.cursorLast[size_t(z)];
  if (h.cursorFirst[n] < h.viewFirst[n] || h.cursorFirst[n] > h.viewLast[n])
    h.cursorFirst[n] = h.viewFirst[n];
  if (h.cursorLast[n] > h.viewLast[n] || h.cursorLast[n] < h.viewFirst[n])
    h.cursorLast[n] = h.viewLast[n];
  // Cursors kept from an earlier visit may have crossed once one of them was reset.
  if (h.cursorFirst[n] >= h.cursorLast[n]) {
    h.cursorFirst[n] = h.viewFirst[n];
    h.cursorLast[n] = h.viewLast[n];
  }
  h.zoomLevel = z + 1;
  return true;
}

bool HistZoomOut(HistoryStruct &h) {
  if (h.zoomLevel <= 0)
    return false;
  // A level beyond the table first counts as kZoomLevels, so the step back lands on the deepest
  // valid one. The cursors of the level left stay stored, and HistZoomIn may take them up again.
  h.zoomLevel = std::min(h.zoomLevel, kZoomLevels) - 1;
  return true;
}

bool HistZoomWhole(HistoryStruct &h) {
  if (h.zoomLevel <= 0)
    return false;
  h.zoomLevel = 0;
  return true;
}

void HistSpreadCursors(HistoryStruct &h) {
  const size_t z = size_t(std::clamp(h.zoomLevel, 0, kZoomLevels - 1));
  h.cursorFirst[z] = h.viewFirst[z];
  h.cursorLast[z] = h.viewLast[z];
}

// Returns the removed area limited to the current view: 80 to 120 seen in 100 to 200 gives 100 to
// 120. An area wholly outside the view gives a first greater than the last, an empty stretch.
// Later areas move down one index, so numbers from CutAreaIndexAt must be asked for again.
std::optional<std::pair<int32_t, int32_t>> HistCancelCutArea(HistoryStruct &h, int32_t sample) {
  const int k = CutAreaIndexAt(h, sample);
  if (k < 0)
    return std::nullopt;
  const CutAreaStruct area = h.cutAreas[size_t(k)];
  h.cutAreas.erase(h.cutAreas.begin() + k);
  const size_t z = size_t(std::clamp(h.zoomLevel, 0, kZoomLevels - 1));
  return std::make_pair(std::max(area.first, h.viewFirst[z]), std::min(area.last, h.viewLast[z]));
}
