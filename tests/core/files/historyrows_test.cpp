// The history writer's rows where they leave the common pattern: columns shorter than
// the history and numbers longer than the room first set aside for the rows.

#include "core/items/items.h"
#include "core/levels/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::unique_ptr<HistoryStruct> History(const std::vector<std::vector<double>> &cols,
                                       int32_t samples) {
  auto h = std::make_unique<HistoryStruct>();
  h->model = ModelVel11;
  h->columnCount = int(cols.size());
  h->sampleCount = samples;
  for (size_t k = 0; k < cols.size(); ++k)
    h->columns[k] = cols[k];
  h->date = EncodeDate(2024, 5, 17);
  h->startTime = EncodeTime(8, 30, 5);
  h->rangeLow = 10;
  h->rangeHigh = 140;
  h->rmsFilter = "A";
  h->peakFilter = "C";
  h->timeWeighting = 'F';
  h->intervalSeconds = 1;
  return h;
}

// The last `count` lines of a text whose lines end in CR LF.
QList<QByteArray> LastLines(const QByteArray &text, qsizetype count) {
  EXPECT_TRUE(text.endsWith("\r\n"));
  QList<QByteArray> all = text.chopped(2).split('\n');
  for (auto &l : all) {
    EXPECT_TRUE(l.endsWith('\r') || &l == &all.back()) << l.constData();
    if (l.endsWith('\r'))
      l.chop(1);
  }
  return all.mid(all.size() - count);
}

QByteArray Row(const std::vector<double> &values) {
  QByteArray row;
  for (size_t k = 0; k < values.size(); ++k)
    row += (k ? ",\"" : "\"") + FormatRowValue(values[k]) + '"';
  return row;
}

TEST(HistoryRows, ColumnShorterThanTheHistoryEndsInZeros) {
  auto h = History({{50.04, 60, 70}, {41.25}, {}}, 3);
  QByteArray out;
  h->WriteText(out);
  const QList<QByteArray> expected = {"\"050.0\",\"041.3\",\"000.0\"",
                                      "\"060.0\",\"000.0\",\"000.0\"",
                                      "\"070.0\",\"000.0\",\"000.0\""};
  EXPECT_EQ(LastLines(out, 3), expected);
}

TEST(HistoryRows, LongNumbersOutgrowTheFirstEstimate) {
  // Every field here is longer than the eight characters set aside for "000.0",: the
  // rows must grow the output on the way, from the short and the general formatter alike.
  const int32_t n = 5000;
  std::vector<double> a(n), b(n), c(n);
  for (int32_t i = 0; i < n; ++i) {
    a[size_t(i)] = -1234567890.25 - i;
    b[size_t(i)] = i % 3 == 0 ? 1e20 * (i + 1) : (i % 3 == 1 ? HUGE_VAL : std::nan(""));
    c[size_t(i)] = i % 2 ? 87.35 : 1000 + i;
  }
  auto h = History({a, b, c}, n);
  QByteArray out = "prefix\r\n";
  h->WriteText(out);
  EXPECT_TRUE(out.startsWith("prefix\r\n\"VEL-11\"\r\n"));
  const QList<QByteArray> rows = LastLines(out, n);
  for (int32_t i = 0; i < n; ++i)
    ASSERT_EQ(rows[i], Row({a[size_t(i)], b[size_t(i)], c[size_t(i)]})) << i;
}

} // namespace
