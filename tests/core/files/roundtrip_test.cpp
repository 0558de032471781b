// What the items write, the text importer reads back to the same items.
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Builds a history from fixed header fields and random levels. The caller owns the engine, so
// successive calls draw different levels while a fixed seed keeps a failing run repeatable.
std::unique_ptr<HistoryStruct> randomHistory(int model, std::mt19937 &rng) {
  auto h = std::make_unique<HistoryStruct>();
  h->model = model;
  // ModelVel10 has four columns, but the loop below fills three; the fourth is one the importer
  // computes, so it stays empty here.
  h->columnCount = model == ModelVel10 ? 4 : 6;
  h->sampleCount = 50;
  h->date = EncodeDate(2024, 5, 17);
  h->startTime = EncodeTime(8, 30, 5);
  h->rangeLow = 40;
  h->rangeHigh = 140;
  h->rmsFilter = "A";
  h->peakFilter = "C";
  h->timeWeighting = "FSI"[model % 3];
  h->intervalSeconds = 60;
  // Whole tenths from 300 to 1400 become 30.0 to 140.0. A level with one decimal place survives
  // being written as text, which the exact comparison of columns relies on.
  std::uniform_int_distribution<int> tenths(300, 1400);
  const int written = model == ModelVel10 ? 3 : 6;
  for (int k = 0; k < written; ++k) {
    h->columns[size_t(k)].resize(50);
    for (auto &v : h->columns[size_t(k)])
      v = tenths(rng) / 10.0;
  }
  // Remarks that look like an end mark, a totals header, a model line and an empty line, plus a
  // letter outside ASCII: a reader that judged remarks by their content would break off here.
  h->notes = QStringList{"END", "-->Nr:01", QString::fromLatin1(ModelLiteral(model)), "",
                         QStringLiteral("Hałas przy prasie")};
  return h;
}

std::unique_ptr<SummaryStruct> summary(int model) {
  auto s = std::make_unique<SummaryStruct>();
  s->model = model;
  s->number = 7;
  s->date = EncodeDate(2024, 5, 17);
  // Seconds are zero because the totals header carries hours and minutes alone, as in "24.05.17
  // 08:30"; other seconds would not come back.
  s->startTime = EncodeTime(8, 30, 0);
  s->scaleLow = 40;
  s->scaleHigh = 140;
  s->rmsWeighting = 'A';
  s->overload = 1;
  s->duration = EncodeTime(7, 59, 58);
  // The legacy totals layout of ModelVel10 has no Te line, so these fields are set and compared
  // for the other models alone.
  if (model != ModelVel10) {
    s->teHours = 8;
    s->teMinutes = 0;
    s->teSeconds = 0;
  }
  s->columnCount = 4;
  s->names[0] = "LAeq";
  s->names[1] = "LCpk";
  s->names[2] = "LAE";
  s->names[3] = "LAFmax"; // fills the name field
  s->values = {0.0, 1000.0, 87.125, 101.5};
  s->notes = QStringList{"END", "TEXT 2", "", QStringLiteral("zażółć")};
  return s;
}

} // namespace

TEST(RoundTrip, HistoriesOfEveryModel) {
  std::mt19937 rng(5);
  for (int model : {0, 1, 2, 3}) {
    // A fresh state per model is required: the path is the same each time, and a path already in
    // the project is refused.
    ScopedAppState app;
    auto h = randomHistory(model, rng);
    QByteArray text;
    h->WriteText(text);
    const TextImportResult r = ImportTextData(text, "/virtual/h.txt", {});
    ASSERT_TRUE(r.ok) << model;
    // ok stays true when reading breaks off part-way, so the failure number has to be checked as
    // well.
    EXPECT_EQ(r.failure, 0) << model << " " << r.reason.toStdString();
    ASSERT_EQ(r.nodes.histories->childCount(), 1) << model;
    auto *back = dynamic_cast<HistoryStruct *>(r.nodes.histories->child(0)->item.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->model, h->model);
    EXPECT_EQ(back->sampleCount, h->sampleCount);
    EXPECT_EQ(back->columnCount, h->columnCount);
    EXPECT_EQ(back->date, h->date);
    EXPECT_NEAR(*back->startTime, *h->startTime, 1e-9);
    EXPECT_EQ(back->rangeLow, h->rangeLow);
    EXPECT_EQ(back->rangeHigh, h->rangeHigh);
    EXPECT_EQ(back->rmsFilter, h->rmsFilter);
    EXPECT_EQ(back->peakFilter, h->peakFilter);
    EXPECT_EQ(back->timeWeighting, h->timeWeighting);
    EXPECT_EQ(back->intervalSeconds, h->intervalSeconds);
    EXPECT_EQ(back->notes, h->notes) << model;
    const int written = model == ModelVel10 ? 3 : 6;
    for (int k = 0; k < written; ++k)
      EXPECT_EQ(back->columns[size_t(k)], h->columns[size_t(k)]) << model << " column " << k;
    // Writing the read item again gives the same text.
    QByteArray again;
    // The second text is compared byte by byte, which also catches losses in fields that have no
    // check of their own above.
    back->WriteText(again);
    EXPECT_EQ(again, text) << model;
  }
}

TEST(RoundTrip, SummariesOfEveryModel) {
  for (int model : {0, 1, 2, 3}) {
    ScopedAppState app;
    auto s = summary(model);
    // A data file holds the histories first, as SaveDataFile writes it; the history's
    // model line is what tells the importer the model of the totals.
    std::mt19937 rng(1);
    auto h = randomHistory(model, rng);
    h->notes.clear();
    QByteArray text;
    h->WriteText(text);
    // WriteText appends to the text, so this offset marks where the totals begin; the last check
    // cuts there to compare the totals without the history.
    const qsizetype summaryStart = text.size();
    s->WriteText(text);
    const TextImportResult r = ImportTextData(text, "/virtual/s.txt", {});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.failure, 0) << model << " " << r.reason.toStdString();
    ASSERT_EQ(r.nodes.summaries->childCount(), 1) << model;
    auto *back = dynamic_cast<SummaryStruct *>(r.nodes.summaries->child(0)->item.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->number, s->number);
    EXPECT_EQ(back->date, s->date);
    EXPECT_EQ(back->overload, s->overload);
    EXPECT_NEAR(*back->startTime, *s->startTime, 1e-9);
    EXPECT_NEAR(*back->duration, *s->duration, 1e-9);
    EXPECT_EQ(back->scaleLow, s->scaleLow);
    EXPECT_EQ(back->scaleHigh, s->scaleHigh);
    EXPECT_EQ(back->rmsWeighting, s->rmsWeighting);
    if (model != ModelVel10) {
      EXPECT_EQ(back->teHours, s->teHours);
      EXPECT_EQ(back->teMinutes, s->teMinutes);
      EXPECT_EQ(back->teSeconds, s->teSeconds);
    }
    EXPECT_EQ(back->columnCount, s->columnCount) << model;
    for (int i = 0; i < s->columnCount; ++i) {
      EXPECT_EQ(back->names[size_t(i)], s->names[size_t(i)]) << model;
      EXPECT_EQ(back->values[size_t(i)], s->values[size_t(i)]) << model;
    }
    EXPECT_EQ(back->notes, s->notes) << model;
    QByteArray again;
    back->WriteText(again);
    EXPECT_EQ(again, text.mid(summaryStart)) << model;
  }
}

// An item without date, start or duration is still written so that the file reads back
// whole: the item after it survives.
TEST(RoundTrip, AbsentDatesDoNotStopTheImport) {
  ScopedAppState app;
  std::mt19937 rng(8);
  auto h = randomHistory(ModelVel11, rng);
  // The undated history comes first in the text. Reading ends at the first line that fails, so a
  // date or start line the importer refused would cost both items after it.
  h->date.reset();
  h->startTime.reset();
  auto s = summary(ModelVel11);
  s->date.reset();
  s->startTime.reset();
  s->duration.reset();
  auto last = randomHistory(ModelVel11, rng);
  QByteArray text;
  h->WriteText(text);
  last->WriteText(text);
  s->WriteText(text);
  const TextImportResult r = ImportTextData(text, "/virtual/absent.txt", {});
  EXPECT_EQ(r.failure, 0) << r.reason.toStdString();
  EXPECT_EQ(r.historiesAdded, 2);
  EXPECT_EQ(r.summariesAdded, 1);
}
