/*
 * Plays one stretch of raw samples in a small window, one player at a time. PlayHistoryEvent turns
 * an event's clock times into a range of the recording and reads it; StartWavPlayer closes the old
 * player, then registers, places and starts the new one. The buttons carry the play state: a
 * disabled play button means playing, a disabled pause button means paused. While playing, Timer1
 * polls the output twice a second to move the label and to stop at the end.
 */
#include "gui/player/playerform.h"

#include "core/files/playrange.h"
#include "gui/player/playeroutput.h"
#include "gui/shell/mainform.h"
#include "gui/windows/histform.h"

#include <QFileInfo>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace {
// Clears itself when the window is destroyed, so OpenWavPlayer never returns a dangling pointer.
QPointer<TWavPlayer> g_openPlayer;
}

TWavPlayer *OpenWavPlayer() {
  return g_openPlayer.data();
}

TWavPlayer::TWavPlayer(QWidget *owner, quint8 bitsPerSample, quint32 sampleRate)
    : TMyForm(owner), sampleRate_(sampleRate), bits_(bitsPerSample) {
  setObjectName(QStringLiteral("WavPlayer"));
  setWindowTitle(QStringLiteral(" Odtwarzacz"));
  setAttribute(Qt::WA_DeleteOnClose);

  auto makeButton = [this](QStyle::StandardPixmap icon, const QString &tip) {
    auto *b = new QPushButton(this);
    b->setIcon(style()->standardIcon(icon));
    b->setFixedSize(25, 25);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  JvSpeedButton1 = makeButton(QStyle::SP_MediaStop, QStringLiteral("Zatrzymaj"));
  JvSpeedButton2 = makeButton(QStyle::SP_MediaPause, QStringLiteral("Pauza"));
  JvSpeedButton3 = makeButton(QStyle::SP_MediaPlay, QStringLiteral("Odtwarzaj"));
  Label1 = new QLabel(QStringLiteral("00:00:00"), this);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Label1->setAlignment(Qt::AlignCenter);

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(3, 3, 3, 3);
  row->setSpacing(2);
  row->addWidget(JvSpeedButton1);
  row->addWidget(JvSpeedButton2);
  row->addWidget(JvSpeedButton3);
  row->addWidget(Label1, 1);
  // A fixed small window; the data-window minimum does not apply to the player.
  setMinimumSize(0, 0);
  setFixedSize(158, 32 + 0);
  resize(158, 32);

  connect(JvSpeedButton1, &QPushButton::clicked, this, &TWavPlayer::Stop);
  connect(JvSpeedButton2, &QPushButton::clicked, this, &TWavPlayer::Pause);
  connect(JvSpeedButton3, &QPushButton::clicked, this, &TWavPlayer::Play);

  // The factory can be empty or return null. The player then opens without sound: calls on output_
  // are guarded and the position stays 0.
  if (const auto &factory = PlayerOutputFactoryInUse())
    output_ = factory(sampleRate_, bits_);

  Timer1 = new QTimer(this);
  Timer1->setInterval(500);
  connect(Timer1, &QTimer::timeout, this, &TWavPlayer::Timer1Timer);
  Timer1->start();
}

// Covers a player destroyed without a close event. After an ordinary close, closed_ turns this
// second FormClose into a no-op.
TWavPlayer::~TWavPlayer() {
  FormClose();
  // WA_DeleteOnClose defers the deletion, so an old player can be destroyed after its successor is
  // registered. The comparison keeps it from clearing the successor's entry.
  if (g_openPlayer == this)
    g_openPlayer = nullptr;
}

// The length is rounded to the nearest second: 22000 bytes of 8-bit samples at 8000 per second are
// 2.75 s and give 3. A width below 8 bits or a zero rate gives 0 instead of a division by zero.
void TWavPlayer::SetBuffer(QByteArray data) {
  buffer_ = std::move(data);
  const int bytesPerSample = bits_ / 8;
  if (bytesPerSample > 0 && sampleRate_ > 0)
    duration_ = int(std::lround(double(buffer_.size()) / bytesPerSample / sampleRate_));
  else
    duration_ = 0;
}

// A disabled pause button means the player is paused, so the play button then continues from the
// held position instead of starting over.
void TWavPlayer::Play() {
  if (!JvSpeedButton2->isEnabled()) {
    Resume();
    return;
  }
  const qint64 bytesPerSecond = qint64(bits_ / 8) * sampleRate_;
  // The second at which Timer1Timer stops: 48000 bytes of 16-bit samples at 8000 per second give
  // 48000 / 16000 = 3.
  endSecond_ = bytesPerSecond > 0 ? int(buffer_.size() / bytesPerSecond) : 0;
  if (output_)
    output_->start(&buffer_);
  UpdatePosition();
  ShowPosition();
  JvSpeedButton3->setEnabled(false);
  Timer1->start();
}

// The position is read after the output is paused, so the label shows where playing was held. The
// timer has nothing to follow until Resume starts it again.
void TWavPlayer::Pause() {
  if (output_)
    output_->pause();
  UpdatePosition();
  ShowPosition();
  JvSpeedButton2->setEnabled(false);
  JvSpeedButton3->setEnabled(true);
  Timer1->stop();
}

void TWavPlayer::Resume() {
  if (output_)
    output_->resume();
  UpdatePosition();
  ShowPosition();
  JvSpeedButton2->setEnabled(true);
  JvSpeedButton3->setEnabled(false);
  Timer1->start();
}

// The output is reset first, so the position read next is 0. Enabling the pause button also ends a
// paused state; otherwise the next Play would resume instead of starting from the beginning.
void TWavPlayer::Stop() {
  if (output_)
    output_->reset();
  UpdatePosition();
  ShowPosition();
  JvSpeedButton3->setEnabled(true);
  JvSpeedButton2->setEnabled(true);
  Timer1->stop();
}

// Rounds down to whole seconds, 2750000 microseconds giving 2. A missing output, or one that
// answers -1, counts as 0.
int TWavPlayer::UpdatePosition() {
  qint64 us = output_ ? output_->positionUSecs() : -1;
  positionSeconds_ = us > 0 ? int(us / 1000000) : 0;
  return positionSeconds_;
}

// 3725 seconds read "01:02:05".
QString TWavPlayer::positionText() const {
  const int s = positionSeconds_;
  return QString::asprintf("%02d:%02d:%02d", (s / 3600) % 99, (s / 60) % 60, s % 60);
}

bool TWavPlayer::playing() const {
  return !JvSpeedButton3->isEnabled();
}

void TWavPlayer::ShowPosition() {
  Label1->setText(positionText());
}

void TWavPlayer::Timer1Timer() {
  if (!output_)
    return;
  const int s = UpdatePosition();
  // Stop sets the position back to 0, so the label returns to "00:00:00" at the end.
  if (s >= endSecond_)
    Stop();
  ShowPosition();
}

// With a main window 1200 wide and a frame 170 wide, the frame's left edge lands at 1200 - 170 -
// 13 = 1017.
void TWavPlayer::PlaceAtTopRightOf(QWidget *mainWindow) {
  if (!mainWindow)
    return;
  // A child window stands in its frame's client area; a window of its own on the screen.
  if (QMdiSubWindow *sub = subWindow()) {
    sub->move(mainWindow->width() - sub->width() - 13, 2);
    return;
  }
  const QPoint topLeft = mainWindow->geometry().topLeft();
  move(topLeft.x() + mainWindow->width() - width() - 13, topLeft.y() + 2);
}

// The output goes before the samples, because start was given a pointer to buffer_, which must
// outlive the output's use of it.
void TWavPlayer::FormClose() {
  if (closed_)
    return;
  closed_ = true;
  Timer1->stop();
  if (output_)
    output_->reset();
  output_.reset();
  buffer_.clear();
  buffer_.squeeze();
  if (g_openPlayer == this)
    g_openPlayer = nullptr;
}

void TWavPlayer::closeEvent(QCloseEvent *event) {
  if (subWindow()) {
    TMyForm::closeEvent(event);
    return;
  }
  FormClose();
  event->accept();
}

// With a TMainForm1 the player is created without an owner, as AddSubWindow puts it into a frame;
// any other window becomes the owner itself.
TWavPlayer *StartWavPlayer(QWidget *mainWindow, quint8 bitsPerSample, quint32 sampleRate,
                           QByteArray data) {
  if (TWavPlayer *old = OpenWavPlayer())
    old->CloseWindow();
  auto *main = qobject_cast<TMainForm1 *>(mainWindow);
  auto *player = new TWavPlayer(main ? nullptr : mainWindow, bitsPerSample, sampleRate);
  player->SetBuffer(std::move(data));
  g_openPlayer = player;
  if (main) {
    // A child window of the main window, like every window of the program; its frame has
    // only the system menu and the close button.
    QMdiSubWindow *sub = main->AddSubWindow(player);
    sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    sub->adjustSize();
    player->PlaceAtTopRightOf(main);
    sub->show();
  } else {
    // Without the program's main window the player is a small window of its own.
    player->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    player->PlaceAtTopRightOf(mainWindow);
    player->show();
  }
  player->Play();
  return player;
}

void PlayHistoryEvent(QWidget *mainWindow, const THistForm &form, int eventIndex) {
  const auto &events = form.Events();
  if (!form.hasRecording || eventIndex < 0 || eventIndex >= int(events.size()))
    return;
  if (TWavPlayer *old = OpenWavPlayer())
    old->CloseWindow();
  const _srt_event_struct_t &e = events[size_t(eventIndex)];
  // Clock times become seconds of the day: 13:05:20 is 46800 + 300 + 20 = 47120.
  const int64_t start = int64_t(e.startHour) * 3600 + e.startMinute * 60 + e.startSecond;
  const int64_t end = int64_t(e.endHour) * 3600 + e.endMinute * 60 + e.endSecond;
  const PlayRange range = EventPlayRange(start, end, form.recordingSampleRate, form.recordingBits,
                                         QFileInfo(form.recordingPath).size());
  // When nothing can be read for the event, no new player opens, though the old one is already
  // closed.
  QByteArray data = ReadPlayRange(form.recordingPath, range);
  if (data.isEmpty())
    return;
  StartWavPlayer(mainWindow, form.recordingBits, form.recordingSampleRate, std::move(data));
}
