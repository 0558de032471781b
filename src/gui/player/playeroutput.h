#pragma once
// The sound output behind the recording player: the platform's audio sink, or a silent
// clock where the machine has no sound output (headless tests).

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

class PlayerOutput {
public:
  virtual ~PlayerOutput() = default;
  // Starts playing the buffer from its beginning; the buffer outlives the output's use.
  virtual void start(const QByteArray *data) = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Ends playing; the position returns to 0.
  virtual void reset() = 0;
  // Microseconds of sound the output has processed, -1 when it cannot tell.
  virtual qint64 positionUSecs() const = 0;
};

// Opens an output for mono PCM; null when none can be opened.
using PlayerOutputFactory =
    std::function<std::unique_ptr<PlayerOutput>(quint32 sampleRate, quint8 bitsPerSample)>;

// The platform's default audio output, null when it cannot take the format.
std::unique_ptr<PlayerOutput> OpenSystemOutput(quint32 sampleRate, quint8 bitsPerSample);
// An output that plays nothing and advances its position in real time.
std::unique_ptr<PlayerOutput> OpenSilentOutput(quint32 sampleRate, quint8 bitsPerSample);

// The factory the player uses (the system output unless replaced); tests install others.
PlayerOutputFactory &PlayerOutputFactoryInUse();
