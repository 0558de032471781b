#pragma once
// A simulated VEL-10v2 behind the FTDI driver interface. It speaks the meter's command words
// byte for byte and serves its internal memory and its card from FAT images. Tests can
// unplug it, make it stall, deliver its replies in small pieces and log every exchange.

#include "core/meter/ftdilink.h"
#include "sim/fatimage.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class Vel10v2Sim : public FtdiDriver {
public:
  struct Segment {
    bool fromPc = false;
    QByteArray bytes;
  };

  Vel10v2Sim();

  // Media served from image files; an empty card path means no card.
  void setInternalImage(const QString &path);
  void setCardImage(const QString &path);
  fatimage::Volume *internal() { return internal_.get(); }
  fatimage::Volume *card() { return card_.get(); }

  // Chips on the bus: the meter is always the first one listed.
  void setDeviceCount(uint32_t count) { deviceCount_ = count; }
  void unplug();
  void plugIn();
  // After this many further reply bytes the meter goes silent (negative: never).
  void stallAfter(int replyBytes) { stallAfter_ = replyBytes; }
  // After this many further reply bytes the chip disappears from the bus.
  void unplugAfter(int replyBytes) { unplugAfter_ = replyBytes; }
  // Each read hands over at most this many bytes, and every other read hands over none.
  void setShortAnswers(uint32_t maxPerRead) { maxPerRead_ = maxPerRead; }
  // Lengths in which files are cut; the last one repeats.
  void setChunkLengths(std::vector<uint16_t> lengths) { chunkLengths_ = std::move(lengths); }
  // Status words the meter sends before the awaited one (the port must skip them).
  void setNoiseWords(int count) { noiseWords_ = count; }
  // Files the meter refuses to open although they are there.
  void refuseFile(const QByteArray &name12) { refused_.push_back(name12); }

  const std::vector<Segment> &log() const { return log_; }
  void clearLog() { log_.clear(); }
  QByteArray allFromPc() const;
  const std::vector<uint32_t> &openedIndices() const { return opened_; }
  bool isOpen() const { return open_; }
  int listCalls() const { return listCalls_; }
  // The meter's current directory: 0 the root, else its first cluster.
  uint32_t currentDirectory() const { return currentDir_; }
  bool cardSelected() const { return cardSelected_; }

  // FtdiDriver
  int listDevices(uint32_t &count) override;
  int openByIndex(uint32_t index) override;
  void closeDevice() override;
  int readAvailable(uint8_t *buffer, uint32_t max, uint32_t &got) override;
  int write(const uint8_t *buffer, uint32_t count, uint32_t &written) override;

private:
  enum class Expect { Command, SectorNumber, DirectoryName, FileName };
  void logBytes(bool fromPc, const QByteArray &bytes);
  void reply(const QByteArray &bytes);
  void replyWord(uint16_t word);
  void replyStatus(uint16_t word);
  void process();
  void command(uint16_t word);
  void sendFile(const QByteArray &name12);
  fatimage::Volume *medium() { return cardSelected_ ? card_.get() : internal_.get(); }

  std::unique_ptr<fatimage::Volume> internal_;
  std::unique_ptr<fatimage::Volume> card_;
  uint32_t deviceCount_ = 1;
  bool attached_ = true;
  bool open_ = false;
  bool gone_ = false; // the open handle's chip has left the bus
  int stallAfter_ = -1;
  int unplugAfter_ = -1;
  uint32_t maxPerRead_ = 0;
  bool skipNextRead_ = false;
  std::vector<uint16_t> chunkLengths_{512};
  int noiseWords_ = 0;
  std::vector<QByteArray> refused_;

  Expect expect_ = Expect::Command;
  QByteArray input_;
  std::deque<char> output_;
  bool cardSelected_ = false;
  uint32_t currentDir_ = 0;
  std::vector<Segment> log_;
  std::vector<uint32_t> opened_;
  int listCalls_ = 0;
};
