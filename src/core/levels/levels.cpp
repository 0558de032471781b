/*
 * Turns sound levels into energies and back, since decibels can only be averaged as energies, and
 * works out the figures shown for the samples between a history's cursors. ComputeReadouts asks
 * readoutIndexFor for lookup tables, then adds up the stretches that the cut areas leave between
 * the cursors. The tables are kept in the history: the prefix sums as its own members, their low
 * parts and the block extremes in its readoutIndex, so they have to be rebuilt and dropped
 * together. The walk over the cuts relies on the sorted, non-overlapping list that AddCutArea
 * maintains.
 */
#include "core/levels/levels.h"

#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/levels/readoutindex.h"

#include <algorithm>
#include <cmath>
#include <limits>

double LevelToEnergy(double level) {
  return std::pow(10.0, 0.1 * level);
}

double EnergyToLevel(double energy) {
  return 10.0 * std::log10(energy);
}

namespace {
// One over 28800 seconds, the eight-hour day that exposure times are divided by.
constexpr double kInv8h = 3.4722222222222222e-05;
}

// Averages the energies, not the decibels: 80 and 90 dB give 10 * log10(5.5e8), about 87.4 dB. An
// empty list gives 0.
double EquivalentLevel(const std::vector<double> &levels) {
  if (levels.empty())
    return 0;
  double sum = 0;
  for (double l : levels)
    sum += LevelToEnergy(l);
  return 10.0 * std::log10(sum / double(levels.size()));
}

// Expects the plain sum of the sample energies, with every sample lasting intervalSeconds. Both
// arguments must be above zero, or the logarithm has no finite value.
double ExposureLevelLae(double energySum, double intervalSeconds) {
  return 10.0 * std::log10(energySum) + 10.0 * std::log10(intervalSeconds);
}

// Spreads the exposure over eight hours: 85 dB for 14400 s is half a day, so the result is about
// 82 dB.
double ExposureLevelLex(double leq, double exposureTimeSeconds) {
  return leq + 10.0 * std::log10(exposureTimeSeconds * kInv8h);
}

// The factor 0.2 divides by five days however many are passed. Five days of 85 dB give 85 dB,
// while a single day of 90 dB gives about 83 dB.
double WeeklyExposureLevel(const std::vector<double> &dailyLex) {
  if (dailyLex.empty())
    return 0;
  double sum = 0;
  for (double l : dailyLex)
    sum += std::pow(10.0, 0.1 * l);
  return 10.0 * std::log10(0.2 * sum);
}

// Pairs the two lists by index and ignores the surplus of the longer one. 90 dB for one hour and
// 80 dB for three give 10 * log10(3.25e8), about 85.1 dB.
double DurationWeightedLeq(const std::vector<double> &levels, const std::vector<double> &seconds) {
  const size_t n = std::min(levels.size(), seconds.size());
  double weighted = 0;
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    weighted += seconds[i] * std::pow(10.0, 0.1 * levels[i]);
    total += seconds[i];
  }
  if (total <= 0 || weighted <= 0)
    return 0;
  return 10.0 * std::log10(weighted / total);
}

// ---------------------------------------------------------------------------------------
// Readouts between the cursors. A history window recomputes them on every cursor move,
// so the per-sample work (a pow() per sample, a scan for the extremes) is done once into
// prefix sums and block extremes, and a call costs O(cut areas) plus short scans.

namespace {

// Row 0 holds the extreme of each block, and each later row combines two entries of the row before
// it, doubling the span. For 200 samples there are 4 blocks, the last one partly filled, and rows
// of 4, 3 and 1 entries.
template <class Better>
std::vector<std::vector<double>> buildSparse(const double *values, size_t n, Better better) {
  const size_t blocks = (n + ReadoutIndex::kBlock - 1) / ReadoutIndex::kBlock;
  std::vector<std::vector<double>> table;
  if (!blocks)
    return table;
  std::vector<double> base(blocks);
  for (size_t b = 0; b < blocks; ++b) {
    const size_t from = b * ReadoutIndex::kBlock;
    const size_t to = std::min(n, from + ReadoutIndex::kBlock);
    double m = values[from];
    for (size_t i = from + 1; i < to; ++i)
      if (better(values[i], m))
        m = values[i];
    base[b] = m;
  }
  table.push_back(std::move(base));
  for (size_t span = 2; span <= blocks; span *= 2) {
    const auto &prev = table.back();
    std::vector<double> level(blocks - span + 1);
    for (size_t j = 0; j < level.size(); ++j) {
      const double a = prev[j], b = prev[j + span / 2];
      level[j] = better(b, a) ? b : a;
    }
    table.push_back(std::move(level));
  }
  return table;
}

// The best value of values[from..to] (inclusive, from <= to).
template <class Better>
double queryExtreme(const ReadoutIndex::Extremes &ex, int32_t from, int32_t to, Better better) {
  const double *values = ex.values;
  const auto &table = ex.table;
  constexpr int32_t B = ReadoutIndex::kBlock;
  const int32_t bf = from / B, bt = to / B;
  double m = values[size_t(from)];
  auto scan = [&](int32_t a, int32_t b) {
    for (int32_t i = a; i <= b; ++i)
      if (better(values[size_t(i)], m))
        m = values[size_t(i)];
  };
  if (bf == bt) {
    scan(from + 1, to);
    return m;
  }
  scan(from + 1, (bf + 1) * B - 1);
  scan(bt * B, to);
  // The whole blocks in between are covered by two spans of the largest power of two that fits.
  // From 10 to 400 these are blocks 1 to 5: level 2 gives blocks 1-4 and 2-5. The overlap does no
  // harm, because counting a value twice cannot change an extreme.
  if (bt - bf > 1) {
    const int32_t first = bf + 1, count = bt - bf - 1;
    int level = 0;
    while ((int32_t(2) << level) <= count)
      ++level;
    const auto &row = table[size_t(level)];
    const double a = row[size_t(first)];
    const double b = row[size_t(first + count - (int32_t(1) << level))];
    if (better(a, m))
      m = a;
    if (better(b, m))
      m = b;
  }
  return m;
}

bool greater(double a, double b) {
  return a > b;
}
bool less(double a, double b) {
  return a < b;
}

// Returns the stored tables while they still match the history, and otherwise builds new ones.
// Columns are compared by address and length, not by content. The tables are written through a
// const reference, so a call that looks read-only may change the history.
const ReadoutIndex &readoutIndexFor(const HistoryStruct &h) {
  const int32_t n = std::max<int32_t>(h.sampleCount, 0);
  const double *data[4] = {};
  size_t size[4] = {};
  for (int k = 0; k < 4; ++k) {
    if (k < h.columnCount) {
      data[k] = h.columns[size_t(k)].data();
      size[k] = h.columns[size_t(k)].size();
    }
  }
  ReadoutIndex *idx = h.readoutIndex.get();
  bool valid = idx && idx->sampleCount == n && idx->rangeLow == h.rangeLow &&
               idx->rangeHigh == h.rangeHigh && h.energyPrefix.size() == size_t(n) + 1 &&
               h.energyPrefixRangeLow == h.rangeLow && h.energyPrefixRangeHigh == h.rangeHigh;
  for (int k = 0; valid && k < 4; ++k)
    valid = idx->data[k] == data[k] && idx->size[k] == size[k];
  if (valid)
    return *idx;

  auto fresh = std::make_unique<ReadoutIndex>();
  fresh->sampleCount = n;
  fresh->rangeLow = h.rangeLow;
  fresh->rangeHigh = h.rangeHigh;
  for (int k = 0; k < 4; ++k) {
    fresh->data[k] = data[k];
    fresh->size[k] = size[k];
  }
  // Samples that a short or absent column lacks read as 0.
  auto value = [&](int k, int32_t i) { return size_t(i) < size[k] ? data[k][i] : 0.0; };

  // Energy prefix sums as double-double numbers, so that the energy of a quiet stretch
  // survives the subtraction of two large prefixes.
  h.energyPrefix.assign(size_t(n) + 1, 0.0);
  fresh->energyPrefixLow.assign(size_t(n) + 1, 0.0);
  h.inRangePrefix.assign(size_t(n) + 1, 0);
  const double lowEnergy = LevelToEnergy(h.rangeLow);
  const double highEnergy = LevelToEnergy(h.rangeHigh);
  double hi = 0, lo = 0;
  int32_t inRange = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double level = value(1, i);
    double e;
    // NaN fails both comparisons, so it is not counted as in range and gets the energy of the
    // lower limit below.
    if (h.rangeLow <= level && level <= h.rangeHigh) {
      e = LevelToEnergy(level);
      ++inRange;
    } else {
      // A level outside the range stands for the limit it crossed.
      e = level > h.rangeHigh ? highEnergy : lowEnergy;
    }
    // s is the rounded sum and err is what the rounding lost. The lost parts gather in lo, and the
    // next two steps move whatever fits back into hi. Reordering this arithmetic would lose the
    // correction.
    const double s = hi + e;
    const double bp = s - hi;
    const double err = (hi - (s - bp)) + (e - bp);
    lo += err;
    hi = s + lo;
    lo = lo - (hi - s);
    h.energyPrefix[size_t(i) + 1] = hi;
    fresh->energyPrefixLow[size_t(i) + 1] = lo;
    // Entry i + 1 covers samples 0 to i, so a stretch a..b is entry b + 1 minus entry a.
    h.inRangePrefix[size_t(i) + 1] = inRange;
  }
  h.energyPrefixRangeLow = h.rangeLow;
  h.energyPrefixRangeHigh = h.rangeHigh;

  auto build = [&](int k, ReadoutIndex::Extremes &ex, auto better) {
    if (size[k] >= size_t(n) && data[k]) {
      // The index only borrows the column's storage here, which is why the validity check compares
      // the data pointers before anything is read through them.
      ex.values = data[k];
    } else {
      ex.padded.resize(size_t(n));
      for (int32_t i = 0; i < n; ++i)
        ex.padded[size_t(i)] = value(k, i);
      // This pointer stays good after the index is handed over, because moving the unique_ptr does
      // not move the object it owns.
      ex.values = ex.padded.data();
    }
    ex.table = buildSparse(ex.values, size_t(n), better);
  };
  fresh->hasMax = h.columnCount > 2;
  fresh->hasMin = h.columnCount > 3;
  build(0, fresh->peak, greater);
  if (fresh->hasMax)
    build(2, fresh->maxLevel, greater);
  if (fresh->hasMin)
    build(3, fresh->minLevel, less);
  h.readoutIndex = std::move(fresh);
  return *h.readoutIndex;
}

} // namespace

void InvalidateReadouts(const HistoryStruct &history) {
  history.readoutIndex.reset();
  history.energyPrefix.clear();
  history.inRangePrefix.clear();
}

void ComputeReadouts(HistoryStruct &history) {
  HistoryStruct &h = history;
  // 1000 stands for "no minimum" and remains when nothing is kept or the minimum is not wanted.
  h.minMin = 1000;
  h.readout7 = 0;
  h.readout8 = 0;
  const int z = std::clamp(h.zoomLevel, 0, kZoomLevels - 1);
  // Cursors outside the samples are held to them: nothing beyond the arrays is read.
  const int32_t first = std::max<int32_t>(h.cursorFirst[size_t(z)], 0);
  const int32_t last = std::min<int32_t>(h.cursorLast[size_t(z)], h.sampleCount - 1);

  int64_t n = 0;
  int64_t inRange = 0;
  long double sum = 0;
  double peak = 0, maxLevel = 0, minLevel = 1000;
  // Lets the first stretch set the peak and maximum outright; otherwise the starting 0 would win
  // over negative levels.
  bool anyKept = false;

  if (first <= last) {
    const ReadoutIndex &idx = readoutIndexFor(h);
    const bool wantMin = h.model >= ModelVel10v2 && h.model <= ModelKd60 && idx.hasMin;
    auto keep = [&](int32_t a, int32_t b) {
      n += int64_t(b) - a + 1;
      inRange += h.inRangePrefix[size_t(b) + 1] - h.inRangePrefix[size_t(a)];
      // The high and low parts are subtracted separately before being added, so the small low
      // difference is not swallowed by a large prefix.
      sum += ((long double)h.energyPrefix[size_t(b) + 1] - h.energyPrefix[size_t(a)]) +
             ((long double)idx.energyPrefixLow[size_t(b) + 1] - idx.energyPrefixLow[size_t(a)]);
      const double p = queryExtreme(idx.peak, a, b, greater);
      const double m = idx.hasMax ? queryExtreme(idx.maxLevel, a, b, greater) : 0.0;
      if (!anyKept || p > peak)
        peak = p;
      if (!anyKept || m > maxLevel)
        maxLevel = m;
      if (wantMin) {
        const double mn = queryExtreme(idx.minLevel, a, b, less);
        if (mn < minLevel)
          minLevel = mn;
      }
      anyKept = true;
    };
    // The list is sorted by first and never overlaps, so it is also sorted by last.
    auto it = std::lower_bound(h.cutAreas.begin(), h.cutAreas.end(), first,
                               [](const CutAreaStruct &c, int32_t v) { return c.last < v; });
    // cur is the first sample not yet kept or skipped. With cursors 0..99 and cuts 10..19 and
    // 50..120, the stretches 0..9 and 20..49 are kept, and cur ends at 100, leaving nothing for
    // the final call.
    int32_t cur = first;
    for (; it != h.cutAreas.end() && it->first <= last; ++it) {
      if (it->first > cur)
        keep(cur, it->first - 1);
      if (it->last >= cur) {
        if (it->last >= last) {
          cur = last + 1;
          break;
        }
        cur = it->last + 1;
      }
    }
    if (cur <= last)
      keep(cur, last);
  }

  if (n != 0) {
    // The peak may exceed the upper range limit by up to 3 dB, while the maximum is held to the
    // limit itself.
    h.peakMax = peak > h.rangeHigh + 3 ? h.rangeHigh + 3 : peak;
    h.maxMax = maxLevel > h.rangeHigh ? h.rangeHigh : maxLevel;
    h.minMin = minLevel;
  } else {
    h.peakMax = 0;
    h.maxMax = 0;
  }

  if (n == 0 || inRange == 0) {
    h.leq = 0;
    h.lae = 0;
    h.lexT = 0;
    return;
  }
  const double s = double(sum);
  h.leq = 10.0 * std::log10(s / double(n));
  // A zero interval or exposure time has no exposure level; 0 shows as "no value".
  h.lae =
      h.intervalSeconds ? 10.0 * std::log10(s) + 10.0 * std::log10(double(h.intervalSeconds)) : 0.0;
  h.lexT = h.exposureTime > 0 ? h.leq + 10.0 * std::log10(h.exposureTime * kInv8h) : 0.0;
}

// Carries from seconds to minutes to hours and returns as soon as nothing is left to carry. Whole
// days are dropped: 23:59:50 plus 20 s gives 00:00:10, and 00:00:05 minus 10 s gives 23:59:55.
void AddSecondsToClock(int &hours, int &minutes, int &seconds, int64_t add) {
  int64_t s = int64_t(seconds) + add;
  if (s >= 0 && s <= 59) {
    seconds = int(s);
    return;
  }
  // Floor division keeps the clock right when a negative amount is added.
  auto floorDiv = [](int64_t a, int64_t b) {
    // C++ division rounds towards zero, so one is taken off when there is a remainder and the
    // signs differ: -5 / 60 becomes -1, not 0.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
  };
  int64_t m = int64_t(minutes) + floorDiv(s, 60);
  seconds = int(s - floorDiv(s, 60) * 60);
  if (m >= 0 && m <= 59) {
    minutes = int(m);
    return;
  }
  int64_t hr = int64_t(hours) + floorDiv(m, 60);
  minutes = int(m - floorDiv(m, 60) * 60);
  if (hr >= 0 && hr <= 23) {
    hours = int(hr);
    return;
  }
  hours = int(hr - floorDiv(hr, 24) * 24);
}

void AddCutArea(HistoryStruct &history, int32_t first, int32_t last) {
  if (first > last)
    std::swap(first, last);
  auto &areas = history.cutAreas;
  // Every interval that overlaps the new one is absorbed into it; intervals that only
  // touch it stay apart.
  auto overlaps = [&](const CutAreaStruct &c) { return c.first <= last && c.last >= first; };
  auto begin = std::find_if(areas.begin(), areas.end(), overlaps);
  if (begin == areas.end()) {
    // Inserting before the first area that starts later keeps the list sorted.
    auto pos = std::find_if(areas.begin(), areas.end(),
                            [&](const CutAreaStruct &c) { return c.first > first; });
    areas.insert(pos, CutAreaStruct{first, last});
    return;
  }
  // In a sorted list without overlaps the affected areas are neighbours, so one run covers them.
  // Adding 15..32 to 10..20 and 30..40 leaves the single area 10..40.
  auto end = begin;
  while (end != areas.end() && overlaps(*end)) {
    first = std::min(first, end->first);
    last = std::max(last, end->last);
    ++end;
  }
  *begin = CutAreaStruct{first, last};
  areas.erase(begin + 1, end);
}

namespace {
QByteArray formatOneDecimal(double value, int intDigits) {
  double a = std::fabs(value);
  // Below 1e17 the value times ten still fits the 64-bit integer used further down.
  if (!std::isfinite(value) || a >= 1e17) {
    QByteArray out = QByteArray::number(value, 'f', 1);
    return out;
  }
  double scaledD = a * 10.0;
  double whole = std::floor(scaledD);
  // Rounds halves away from zero, so 84.25 becomes 84.3. The small tolerance, which grows with the
  // value, also rounds up products that fall just short of a half through binary error.
  uint64_t scaled = uint64_t(whole) + (scaledD - whole >= 0.5 - scaledD * 1e-14 ? 1 : 0);
  QByteArray out;
  // The sign is left out when the digits round to zero, so -0.04 gives "0.0".
  if (value < 0 && scaled != 0)
    out.append('-');
  QByteArray digits = QByteArray::number(qulonglong(scaled / 10));
  for (qsizetype i = digits.size(); i < intDigits; ++i)
    out.append('0');
  out.append(digits);
  out.append('.');
  out.append(char('0' + scaled % 10));
  return out;
}
} // namespace

QString FormatLevel01(double value) {
  QString text = QString::fromLatin1(formatOneDecimal(value, 1));
  const QChar sep(App().decimalSeparator.load());
  if (sep != u'.')
    text.replace(QLatin1Char('.'), sep);
  return text;
}

QByteArray FormatRowValue(double value) {
  // A row that the importer cannot read back would lose the rest of the history, so a
  // value that is not a number is written as the special value it stands for.
  if (!std::isfinite(value))
    value = value > 0 ? kOverRange : kNoValue;
  // Pads the whole part to three digits: 85.34 is written as "085.3".
  return formatOneDecimal(value, 3);
}
