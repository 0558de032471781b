/*
 * Plays subtitle cues of a measurement history through the player window and checks how much of
 * the recording each one gets. A history, a subtitle file and a WAV file sharing one base name are
 * set up, the form loads them, and PlayHistoryEvent is called with cue indexes counted from 0.
 */
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "gui/player/playerform.h"
#include "gui/player/playeroutput.h"
#include "gui/windows/histform.h"
#include "support/scenefixture.h"
#include "support/testutil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using scene::WavFile;

// Builds 120 one-second samples from 08:00:00, the first five columns at 70.0 and the last at 0.
// FinishHistory comes last, once the fields are filled.
std::unique_ptr<HistoryStruct> History() {
  auto h = std::make_unique<HistoryStruct>();
  h->model = ModelVel11;
  h->rangeLow = 30;
  h->rangeHigh = 130;
  h->intervalSeconds = 1;
  h->date = EncodeDate(2024, 5, 17);
  h->startTime = EncodeTime(8, 0, 0);
  h->columnCount = 6;
  h->sampleCount = 120;
  for (int c = 0; c < 6; ++c)
    h->columns[size_t(c)].assign(120, c == 5 ? 0.0 : 70.0);
  h->sourceFileName = QStringLiteral("P0001.VLH");
  FinishHistory(*h);
  return h;
}

} // namespace

TEST(EventPlayback, PlaysWhatTheRecordingHoldsOfTheCue) {
  ScopedAppState state;
  QTemporaryDir dir;
  App().projectPath = dir.filePath(QStringLiteral("projekt.prj"));
  // Cue 1 lies inside the 25 s recording, cue 2 runs past its end, cue 3 starts after it,
  // cue 4 ends before it starts.
  ASSERT_TRUE(testutil::writeFile(
      dir.filePath(QStringLiteral("P0001.SRT")),
      "1\r\n00:00:02,000 --> 00:00:04,500\r\n08:00:02 @ (0:0:0:2)\r\nA\r\nB\r\n\r\n"
      "2\r\n00:00:20,000 --> 00:00:30,000\r\n08:00:20 @ (0:0:0:20)\r\nA\r\nB\r\n\r\n"
      "3\r\n00:00:40,000 --> 00:00:50,000\r\n08:00:40 @ (0:0:0:40)\r\nA\r\nB\r\n\r\n"
      "4\r\n00:00:10,000 --> 00:00:05,000\r\n08:00:10 @ (0:0:0:10)\r\nA\r\nB\r\n\r\n"));
  // 25 * 8000 bytes at 8000 one-byte samples a second make 25 s. The lower-case name must still
  // match P0001.
  ASSERT_TRUE(
      testutil::writeFile(dir.filePath(QStringLiteral("p0001.wav")), WavFile(8000, 8, 25 * 8000)));
  auto h = History();
  THistForm form(nullptr, *h, QStringLiteral("x"));
  ASSERT_TRUE(form.hasRecording);
  ASSERT_EQ(form.Events().size(), 4u);
  EXPECT_EQ(form.recordingSampleRate, 8000u);
  EXPECT_EQ(form.recordingBits, 8);

  QMainWindow main;
  main.resize(1000, 700);
  PlayHistoryEvent(&main, form, 0);
  ASSERT_NE(OpenWavPlayer(), nullptr);
  EXPECT_EQ(OpenWavPlayer()->durationSeconds(), 2) << "milliseconds are ignored";

  PlayHistoryEvent(&main, form, 1);
  // Runs the pending deferred deletes, so the replaced player is really gone before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(OpenWavPlayer(), nullptr);
  // The cue runs from 20 s to 30 s, but the file ends at 25 s.
  EXPECT_EQ(OpenWavPlayer()->durationSeconds(), 5) << "only the 5 s the file holds";

  // Indexes 2 and 3 are the cues without playable sound; the first of them must also close the
  // player left open above.
  for (int beyond : {2, 3}) {
    PlayHistoryEvent(&main, form, beyond);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenWavPlayer(), nullptr) << beyond;
  }
}
