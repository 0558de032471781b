/*
 * Gives the player two interchangeable outputs for mono PCM and the factory that chooses between
 * them. SystemOutput feeds a buffer to a QAudioSink and asks it for the position; SilentOutput
 * makes no sound and works its position out from a clock. The player sees only the shared
 * interface, and a null from an opener means there is no output.
 */
#include "gui/player/playeroutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QMediaDevices>

namespace {

// A width other than 8, 16 or 32, such as 24, leaves the sample format unknown. The format is then
// invalid and OpenSystemOutput returns null.
QAudioFormat MonoFormat(quint32 sampleRate, quint8 bitsPerSample) {
  QAudioFormat format;
  format.setSampleRate(int(sampleRate));
  format.setChannelCount(1);
  switch (bitsPerSample) {
  case 8:
    format.setSampleFormat(QAudioFormat::UInt8);
    break;
  case 16:
    format.setSampleFormat(QAudioFormat::Int16);
    break;
  case 32:
    format.setSampleFormat(QAudioFormat::Int32);
    break;
  default:
    format.setSampleFormat(QAudioFormat::Unknown);
  }
  return format;
}

class SystemOutput final : public PlayerOutput {
public:
  SystemOutput(const QAudioDevice &device, const QAudioFormat &format)
      : sink_(std::make_unique<QAudioSink>(device, format)) {}
  ~SystemOutput() override { sink_->stop(); }

  // The buffer has to be closed first, since QBuffer ignores setData while open; the sink is
  // stopped before that because it may still be reading.
  void start(const QByteArray *data) override {
    sink_->stop();
    buffer_.close();
    buffer_.setData(*data);
    buffer_.open(QIODevice::ReadOnly);
    playing_ = true;
    sink_->start(&buffer_);
  }
  void pause() override { sink_->suspend(); }
  void resume() override { sink_->resume(); }
  void reset() override {
    sink_->stop();
    buffer_.close();
    playing_ = false;
  }
  qint64 positionUSecs() const override {
    if (!playing_)
      return 0;
    return sink_->processedUSecs();
  }

private:
  std::unique_ptr<QAudioSink> sink_;
  QBuffer buffer_;
  bool playing_ = false;
};

class SilentOutput final : public PlayerOutput {
public:
  SilentOutput(quint32 sampleRate, quint8 bits)
      : bytesPerSecond_(qint64(sampleRate) * (bits / 8)) {}

  void start(const QByteArray *data) override {
    // Multiplying before dividing keeps fractions of a second: 12000 bytes at 8000 per second give
    // 1500000 microseconds.
    durationUSecs_ = bytesPerSecond_ > 0 ? data->size() * 1000000 / bytesPerSecond_ : 0;
    playedUSecs_ = 0;
    clock_.start();
    running_ = true;
  }
  // Banks the time since the last start or resume. A second pause adds nothing, because running_
  // is already false.
  void pause() override {
    if (running_)
      playedUSecs_ += clock_.nsecsElapsed() / 1000;
    running_ = false;
  }
  // A running clock is left alone, as restarting it would lose the time not yet banked.
  void resume() override {
    if (!running_) {
      clock_.start();
      running_ = true;
    }
  }
  void reset() override {
    running_ = false;
    playedUSecs_ = 0;
  }
  qint64 positionUSecs() const override {
    qint64 us = playedUSecs_ + (running_ ? clock_.nsecsElapsed() / 1000 : 0);
    return std::min(us, durationUSecs_);
  }

private:
  qint64 bytesPerSecond_;
  qint64 durationUSecs_ = 0;
  qint64 playedUSecs_ = 0;
  QElapsedTimer clock_;
  bool running_ = false;
};

} // namespace

std::unique_ptr<PlayerOutput> OpenSystemOutput(quint32 sampleRate, quint8 bitsPerSample) {
  const QAudioFormat format = MonoFormat(sampleRate, bitsPerSample);
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull() || !format.isValid() || !device.isFormatSupported(format))
    return nullptr;
  return std::make_unique<SystemOutput>(device, format);
}

std::unique_ptr<PlayerOutput> OpenSilentOutput(quint32 sampleRate, quint8 bitsPerSample) {
  if (sampleRate == 0 || bitsPerSample < 8)
    return nullptr;
  return std::make_unique<SilentOutput>(sampleRate, bitsPerSample);
}

// Returned by reference so that assigning to it changes the output of players created afterwards;
// an open player keeps the one it has.
PlayerOutputFactory &PlayerOutputFactoryInUse() {
  static PlayerOutputFactory factory = OpenSystemOutput;
  return factory;
}
