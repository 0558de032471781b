/*
 * Sorts a stretch of a history's samples into classes 1 dB wide and gives the share of samples in
 * each, or in cumulative mode the share in that class and those above it. Cumulative mode also
 * finds the level reached or exceeded for 0 to 100 percent of the samples. The limits are first
 * held to the samples present, and the clock times of the stretch's first and last samples are
 * derived from them at the end.
 */
#include "core/levels/statcalc.h"

#include "core/items/items.h"
#include "core/levels/levels.h"

#include <algorithm>
#include <cmath>

// Class k takes levels above classLow + k up to and including classLow + k + 1, and class 0 also
// takes classLow itself. With classLow 30, the levels 31, 31.5 and 32 fall into classes 0, 1 and
// 1. Levels outside the limits, and NaN, give -1.
int32_t DistributionClassOf(double level, double classLow, double classHigh, int32_t classCount) {
  if (classCount <= 0 || !(level >= classLow && level <= classHigh))
    return -1;
  int32_t k;
  if (level <= classLow + 1) {
    k = 0;
  } else {
    // A level on a class boundary belongs to the class below it.
    const double d = level - classLow;
    const double whole = std::trunc(d);
    k = d != whole ? int32_t(whole) : int32_t(whole) - 1;
  }
  return std::min(k, classCount - 1);
}

StatResult ComputeDistribution(const HistoryStruct &history, int32_t mode, int32_t first,
                               int32_t last) {
  StatResult r;
  r.mode = mode == StatLevel ? StatLevel : StatCumulative;
  const int32_t samples =
      std::min<int64_t>(history.sampleCount, int64_t(history.columns[1].size()));
  first = std::max(first, 0);
  last = std::min(last, samples - 1);
  r.firstSample = first;
  r.lastSample = last;
  const int32_t n = last >= first ? last - first + 1 : 0;
  r.sampleCount = n;

  // Rounding outwards to whole decibels makes the classes cover the full range.
  r.classLow = std::floor(history.rangeLow);
  r.classHigh = std::ceil(history.rangeHigh);
  const double span = r.classHigh - r.classLow;
  // The span is checked before the conversion, so an empty, NaN or huge range gives no classes.
  r.classCount = span > 0 && span < 1e6 ? int32_t(std::trunc(span)) : 0;
  r.classStep = 1.0;
  r.percent.assign(size_t(r.classCount), 0.0);

  const double *values = n > 0 ? history.columns[1].data() + first : nullptr;

  if (r.mode == StatCumulative) {
    r.statLevels.assign(101, 0.0);
    if (n > 0) {
      std::vector<double> sorted(values, values + n);
      // NaNs never reach a class; keep them out of the ordering.
      sorted.erase(
          std::remove_if(sorted.begin(), sorted.end(), [](double v) { return std::isnan(v); }),
          sorted.end());
      std::sort(sorted.begin(), sorted.end());
      int next = 0;
      size_t i = sorted.size();
      // Takes groups of equal levels from the loudest down. For 60, 70, 70 and 80 dB, entries 0-25
      // get 80, 26-75 get 70 and 76-100 get 60.
      while (i > 0 && next <= 100) {
        const double v = sorted[i - 1];
        size_t j = i - 1;
        while (j > 0 && sorted[j - 1] == v)
          --j;
        const size_t atLeast = sorted.size() - j;
        const double p = double(atLeast) * 100.0 / double(n);
        const double shown = v < history.rangeLow    ? history.rangeLow
                             : v > history.rangeHigh ? history.rangeHigh
                                                     : v;
        const int upTo = int(std::min(100.0, std::trunc(p)));
        for (int k = next; k <= upTo; ++k)
          r.statLevels[size_t(k)] = shown;
        next = std::max(next, int(std::trunc(p + 1)));
        i = j;
      }
    }
  }

  std::vector<int64_t> counts(size_t(r.classCount), 0);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = DistributionClassOf(values[i], r.classLow, r.classHigh, r.classCount);
    if (k >= 0)
      ++counts[size_t(k)];
  }

  if (r.mode == StatCumulative) {
    // Adding from the top class down makes each entry include those above it. Samples without a
    // class still count in n, so the lowest class can stay below 100 percent.
    int64_t above = 0;
    for (int32_t k = r.classCount - 1; k >= 0; --k) {
      above += counts[size_t(k)];
      r.percent[size_t(k)] = n > 0 ? double(above) * 100.0 / double(n) : 0.0;
    }
    r.percentMax = 100;
    r.percentStep = 10;
  } else {
    double top = 0;
    for (int32_t k = 0; k < r.classCount; ++k) {
      r.percent[size_t(k)] = n > 0 ? double(counts[size_t(k)]) * 100.0 / double(n) : 0.0;
      top = std::max(top, r.percent[size_t(k)]);
    }
    double lower = 0;
    r.percentMax = top;
    r.percentStep = NiceScale(lower, r.percentMax);
  }

  if (history.startTime) {
    const DateParts t = DecodeDateTime(*history.startTime);
    r.startHours = t.hour;
    r.startMinutes = t.minute;
    r.startSeconds = t.second;
  }
  const int64_t interval = history.intervalSeconds;
  // The product is formed in 64 bits, so a long history cannot overflow it.
  AddSecondsToClock(r.startHours, r.startMinutes, r.startSeconds, int64_t(first) * interval);
  r.endHours = r.startHours;
  r.endMinutes = r.startMinutes;
  r.endSeconds = r.startSeconds;
  // The end is the clock time of the last sample, which lies one interval less than n intervals
  // after the start.
  if (n > 0)
    AddSecondsToClock(r.endHours, r.endMinutes, r.endSeconds, int64_t(last - first) * interval);
  return r;
}

// Uses the cursors of the current zoom level, clamped so that the index stays inside the cursor
// arrays.
StatResult ComputeDistribution(const HistoryStruct &history, int32_t mode) {
  const size_t z = size_t(std::clamp(history.zoomLevel, 0, kZoomLevels - 1));
  return ComputeDistribution(history, mode, history.cursorFirst[z], history.cursorLast[z]);
}
