/*
 * Tests the WAV player window with a hand-set clock in place of a sound device, then the silent
 * and system outputs on their own. The player gets its output from a replaceable factory; the
 * fixture swaps in one whose outputs share a single ManualClock, so a test sets the position,
 * calls the timer slot itself and reads back what the player asked for. Whoever replaces the
 * factory must put the old one back, as it is shared by later tests.
 */
#include "gui/player/playerform.h"
#include "gui/player/playeroutput.h"
#include "support/testutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// An output whose position the test sets, recording what the player asked of it.
struct ManualClock {
  // Position in microseconds, the unit of positionUSecs().
  qint64 us = 0;
  int starts = 0, pauses = 0, resumes = 0, resets = 0;
  // Borrowed from the caller of start(), so it is valid no longer than that buffer.
  const QByteArray *data = nullptr;
};

// Keeps its state in the clock because the player owns the output, while the test needs to read
// the counts from outside.
class ManualOutput final : public PlayerOutput {
public:
  explicit ManualOutput(ManualClock *clock) : clock_(clock) {}
  void start(const QByteArray *data) override {
    ++clock_->starts;
    clock_->data = data;
    clock_->us = 0;
  }
  void pause() override { ++clock_->pauses; }
  void resume() override { ++clock_->resumes; }
  void reset() override {
    ++clock_->resets;
    clock_->us = 0;
  }
  qint64 positionUSecs() const override { return clock_->us; }

private:
  ManualClock *clock_;
};

class PlayerTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Saved before the assignment below, which overwrites the factory in place.
    saved_ = PlayerOutputFactoryInUse();
    PlayerOutputFactoryInUse() = [this](quint32, quint8) {
      return std::make_unique<ManualOutput>(&clock_);
    };
  }
  void TearDown() override { PlayerOutputFactoryInUse() = saved_; }

  ManualClock clock_;
  PlayerOutputFactory saved_;
};

} // namespace

TEST_F(PlayerTest, StopsAtTheEndSecond) {
  TWavPlayer player(nullptr, 8, 8000);
  // 80000 bytes at 8000 one-byte samples a second last 10 s.
  player.SetBuffer(QByteArray(80000, '\x80'));
  EXPECT_EQ(player.durationSeconds(), 10);
  player.Play();
  EXPECT_EQ(player.endSecond(), 10);
  EXPECT_TRUE(player.playing());
  EXPECT_TRUE(player.Timer1->isActive());

  // One microsecond short of the end: still playing, and the label shows 9 because part seconds
  // are cut off, not rounded.
  clock_.us = 9'999'999;
  player.Timer1Timer();
  EXPECT_TRUE(player.playing());
  EXPECT_EQ(player.Label1->text(), QStringLiteral("00:00:09"));

  clock_.us = 10'000'000;
  player.Timer1Timer();
  EXPECT_FALSE(player.playing());
  EXPECT_FALSE(player.Timer1->isActive());
  EXPECT_EQ(clock_.resets, 1);
}

TEST_F(PlayerTest, PositionTextWrapsHoursAtNinetyNine) {
  TWavPlayer player(nullptr, 16, 8000);
  struct {
    qint64 seconds;
    // The last case is 99 h 1 min 1 s: the hours wrap to 00 in the text, while UpdatePosition
    // still returns the full 356461 seconds.
    const char *text;
  } cases[] = {{0, "00:00:00"}, {59, "00:00:59"}, {3725, "01:02:05"}, {99 * 3600 + 61, "00:01:01"}};
  player.SetBuffer(QByteArray(16, 0));
  for (const auto &c : cases) {
    clock_.us = c.seconds * 1000000;
    EXPECT_EQ(player.UpdatePosition(), int(c.seconds));
    EXPECT_EQ(player.positionText(), QString::fromLatin1(c.text));
  }
}

TEST_F(PlayerTest, PauseThenPlayResumesWithoutRestarting) {
  TWavPlayer player(nullptr, 8, 8000);
  player.SetBuffer(QByteArray(80000, 0));
  player.Play();
  clock_.us = 3'500'000;
  player.Pause();
  // After a pause JvSpeedButton2 is disabled and JvSpeedButton3 enabled; resuming swaps them back.
  EXPECT_FALSE(player.JvSpeedButton2->isEnabled());
  EXPECT_TRUE(player.JvSpeedButton3->isEnabled());
  EXPECT_FALSE(player.Timer1->isActive());
  EXPECT_EQ(player.Label1->text(), QStringLiteral("00:00:03"));

  player.Play();
  EXPECT_EQ(clock_.starts, 1) << "no new buffer is written on resume";
  EXPECT_EQ(clock_.resumes, 1);
  EXPECT_TRUE(player.JvSpeedButton2->isEnabled());
  EXPECT_FALSE(player.JvSpeedButton3->isEnabled());
  EXPECT_TRUE(player.Timer1->isActive());
}

TEST_F(PlayerTest, StopThenPlayStartsAgainFromTheBeginning) {
  TWavPlayer player(nullptr, 8, 8000);
  player.SetBuffer(QByteArray(80000, 0));
  player.Play();
  clock_.us = 4'000'000;
  player.Stop();
  EXPECT_EQ(player.Label1->text(), QStringLiteral("00:00:00"));
  EXPECT_TRUE(player.JvSpeedButton2->isEnabled());
  EXPECT_TRUE(player.JvSpeedButton3->isEnabled());
  player.Play();
  // A second start, unlike the resume after a pause, and with the whole buffer again.
  EXPECT_EQ(clock_.starts, 2);
  EXPECT_EQ(clock_.data->size(), 80000);
}

TEST_F(PlayerTest, ClosingWhilePlayingStopsAndClearsTheReference) {
  QMainWindow main;
  main.resize(800, 600);
  TWavPlayer *player = StartWavPlayer(&main, 8, 8000, QByteArray(8000, 0));
  ASSERT_EQ(OpenWavPlayer(), player);
  EXPECT_TRUE(player->playing());
  EXPECT_EQ(player->windowTitle(), QStringLiteral(" Odtwarzacz"));
  // Turns null when the window is destroyed, so the deletion can be checked without touching a
  // dead pointer.
  QPointer<TWavPlayer> watch(player);
  player->close();
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(OpenWavPlayer(), nullptr);
  EXPECT_TRUE(watch.isNull()) << "the window frees itself on close";
  // Closing and then destroying the window must reset the output once, not twice.
  EXPECT_EQ(clock_.resets, 1);
}

TEST_F(PlayerTest, ANewEventReplacesTheOpenPlayer) {
  QMainWindow main;
  main.resize(800, 600);
  QPointer<TWavPlayer> first = StartWavPlayer(&main, 8, 8000, QByteArray(8000, 0));
  TWavPlayer *second = StartWavPlayer(&main, 16, 22050, QByteArray(44100, 0));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(OpenWavPlayer(), second);
  // 22050 two-byte samples take 44100 bytes, which is 1 s.
  EXPECT_EQ(second->durationSeconds(), 1);
}

TEST(PlayerWithoutDevice, OpensAndStaysSilent) {
  PlayerOutputFactory saved = PlayerOutputFactoryInUse();
  // A null output stands for a machine without a sound device.
  PlayerOutputFactoryInUse() = [](quint32, quint8) { return std::unique_ptr<PlayerOutput>(); };
  {
    // The scope destroys the player while the replaced factory is still in place.
    TWavPlayer player(nullptr, 8, 8000);
    player.SetBuffer(QByteArray(8000, 0));
    EXPECT_FALSE(player.hasDevice());
    player.Play();
    player.Timer1Timer(); // does nothing without a device
    EXPECT_EQ(player.Label1->text(), QStringLiteral("00:00:00"));
    player.Stop();
  }
  PlayerOutputFactoryInUse() = saved;
}

TEST(PlayerSilentOutput, PositionAdvancesInRealTime) {
  auto out = OpenSilentOutput(8000, 8);
  ASSERT_TRUE(out);
  QByteArray data(80000, 0);
  out->start(&data);
  QElapsedTimer t;
  t.start();
  // A busy wait of 30 ms; the check asks for just over 20 ms, which leaves room for timer
  // granularity.
  while (t.elapsed() < 30)
    ;
  EXPECT_GT(out->positionUSecs(), 20000);
  out->pause();
  const qint64 paused = out->positionUSecs();
  // About 30 ms more pass while paused, and the position must not move.
  while (t.elapsed() < 60)
    ;
  EXPECT_EQ(out->positionUSecs(), paused);
  out->reset();
  EXPECT_EQ(out->positionUSecs(), 0);
}

// With a sound server (the test script starts one with a null sink) the system output
// opens and reports what it has processed; without one this needs real hardware.
TEST(PlayerSystemOutput, ProcessesSoundWhenAServerIsThere) {
  auto out = OpenSystemOutput(8000, 16);
  VEL_SKIP_UNLESS(out != nullptr, "no sound output on this machine");
  QByteArray data(16000, 0);
  out->start(&data);
  QElapsedTimer t;
  t.start();
  // Gives up after 3 s. Events are processed meanwhile, since the sound backend may need the event
  // loop to make progress.
  while (t.elapsed() < 3000 && out->positionUSecs() <= 0)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_GT(out->positionUSecs(), 0);
  out->reset();
}
