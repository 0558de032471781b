/*
 * Drives the exposure-time dialog against a fake history window, which hands over its history and
 * recomputes the readouts when asked. FormShow fills hours and minutes from the history and
 * OKBtnClick carries them back, so a test that confirms must show the dialog first. Bad times are
 * tried at the text parser, at the arrow steps and at the OK button.
 */
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/levels/levels.h"
#include "gui/shell/vel10mon.h"
#include "gui/windows/tedlg.h"
#include "support/testutil.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A history window as far as the Te dialog sees it.
class FakeHistoryWindow : public TMyForm {
public:
  explicit FakeHistoryWindow(HistoryStruct *h) : h_(h) {}
  AnyStruct *GetItem() const override { return h_; }
  void Recalculate() override { ComputeReadouts(*h_); }

private:
  HistoryStruct *h_;
};

// Each column gets 60 equal values to match sampleCount, so the two numbers must change together.
std::unique_ptr<HistoryStruct> History() {
  auto h = std::make_unique<HistoryStruct>();
  h->model = ModelVel10v2;
  h->rangeLow = 30;
  h->rangeHigh = 130;
  h->intervalSeconds = 1;
  h->columnCount = 6;
  h->sampleCount = 60;
  for (int c = 0; c < 6; ++c)
    h->columns[size_t(c)].assign(60, 80.0);
  FinishHistory(*h);
  return h;
}

} // namespace

TEST(TeDialog, ParsesOnlyValidTimes) {
  struct {
    const char *h, *m;
    bool valid;
  } cases[] = {{"8", "0", true},   {"0", "30", true},  {"23", "59", true}, {"0", "0", false},
               {"24", "0", false}, {"1", "60", false}, {"x", "0", false},  {"", "5", false},
               {"-1", "5", false}, {" 4", "0", true}};
  for (const auto &c : cases)
    EXPECT_EQ(ParseTe(QString::fromLatin1(c.h), QString::fromLatin1(c.m)).has_value(), c.valid)
        << c.h << ":" << c.m;
}

TEST(TeDialog, ArrowsNeverReachZeroHoursAndZeroMinutes) {
  TTeDialog dlg;
  dlg.Edit1->setValue(1);
  dlg.Edit2->setValue(0);
  // One hour down from 1:00 would give 0:00, so the step is refused; with minutes above zero the
  // same step succeeds.
  dlg.Edit1->stepBy(-1);
  EXPECT_EQ(dlg.Edit1->value(), 1);
  dlg.Edit2->stepBy(1);
  dlg.Edit1->stepBy(-1);
  EXPECT_EQ(dlg.Edit1->value(), 0);
  dlg.Edit2->stepBy(-1);
  EXPECT_EQ(dlg.Edit2->value(), 1);
}

TEST(TeDialog, FourHoursLowersLexByThreeDecibels) {
  ScopedAppState state;
  auto h = History();
  FakeHistoryWindow window(h.get());
  window.Recalculate();
  EXPECT_NEAR(h->lexT, h->leq, 1e-9);

  TTeDialog dlg;
  dlg.FormShow(&window);
  EXPECT_EQ(dlg.Edit1->value(), 8);
  EXPECT_EQ(dlg.Edit2->value(), 0);
  dlg.Edit1->setValue(4);
  dlg.OKBtnClick();
  EXPECT_DOUBLE_EQ(h->exposureTime, 14400);
  // 14400 s is half of 28800 s, so the level falls by 10 * log10(2), about 3.01 dB.
  EXPECT_NEAR(h->lexT, h->leq - 10 * std::log10(2.0), 1e-9);

  dlg.FormShow(&window);
  EXPECT_EQ(dlg.Edit1->value(), 4);
}

TEST(TeDialog, InvalidInputChangesNothing) {
  ScopedAppState state;
  auto h = History();
  FakeHistoryWindow window(h.get());
  TTeDialog dlg;
  dlg.FormShow(&window);
  dlg.Edit1->setValue(0);
  dlg.Edit2->setValue(0);
  dlg.OKBtnClick();
  // 28800 s is the 8 h the history started with.
  EXPECT_DOUBLE_EQ(h->exposureTime, 28800);
}
