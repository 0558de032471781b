#pragma once
// The small player window that plays one event's stretch of a meter recording.

#include "gui/shell/vel10mon.h"

#include <QByteArray>
#include <QPointer>

#include <memory>

class PlayerOutput;
class QLabel;
class QPushButton;
class QTimer;

class TWavPlayer : public TMyForm {
  Q_OBJECT
public:
  TWavPlayer(QWidget *owner, quint8 bitsPerSample, quint32 sampleRate);
  ~TWavPlayer() override;

  AnyStruct *GetItem() const override { return nullptr; }

  // The player owns the samples from here on.
  void SetBuffer(QByteArray data);
  void Play();
  void Pause();
  void Resume();
  void Stop();
  // The playing position in whole seconds; also renders the position text.
  int UpdatePosition();

  bool hasDevice() const { return output_ != nullptr; }
  int durationSeconds() const { return duration_; }
  int endSecond() const { return endSecond_; }
  QString positionText() const;
  bool playing() const;

  QLabel *Label1 = nullptr;
  QPushButton *JvSpeedButton1 = nullptr; // Stop
  QPushButton *JvSpeedButton2 = nullptr; // Pause
  QPushButton *JvSpeedButton3 = nullptr; // Play
  QTimer *Timer1 = nullptr;

  // Places the player at the top right of the owner window.
  void PlaceAtTopRightOf(QWidget *mainWindow);

public slots:
  void Timer1Timer();

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void FormClose() override;
  void ShowPosition();

  std::unique_ptr<PlayerOutput> output_;
  QByteArray buffer_;
  quint32 sampleRate_;
  quint8 bits_;
  int duration_ = 0;
  int endSecond_ = 0;
  int positionSeconds_ = 0;
  bool closed_ = false;
};

// The one open player (the main window's reference), null when none is open.
TWavPlayer *OpenWavPlayer();
// Closes the open player, if any, and creates a new one that plays the buffer.
TWavPlayer *StartWavPlayer(QWidget *mainWindow, quint8 bitsPerSample, quint32 sampleRate,
                           QByteArray data);

class THistForm;
// Plays the recording of a history window's event: closes the open player and starts a
// new one at the main window's top right with what the recording holds of the event.
void PlayHistoryEvent(QWidget *mainWindow, const THistForm &form, int eventIndex);
