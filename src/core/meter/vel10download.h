#pragma once
// The VEL-10 report download: a one-byte connect request with a five-byte reply, then
// the blocks "A" and "D", each ended by a marker byte and paced by pause and resume
// bytes. The received text goes into a file in text mode (every line feed as CR LF).
//
// The exchange runs on the calling thread and lets pending events run between reads
// (App().processEvents), so the same code serves the windows, the command-line tool
// and the tests. It is cancelled through App().waitCancelled; the connect request is
// sent again whenever App().requestSent is cleared, which the caller's one-second
// timer does while SetRequestTimer(true) is in force.

#include "core/meter/seriallink.h"

#include <QFile>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>

// Results of an exchange. Below 128 the connection never came about; from 128 on the
// target file was opened and holds what came before the failure.
enum DownloadResult : int {
  kDownloadOk = 0,
  kDownloadRequestFailed = 1,    // the connect request could not be written
  kDownloadConnectCancelled = 2, // cancelled while connecting
  kDownloadBadReply = 3,         // the completed connect reply was bad
  kDownloadTargetOpenFailed = 4, // the target file cannot be opened
  kDownloadBlockRequestFailed = 128,
  kDownloadBlockFailed = 129,
  kDownloadBlockCancelled = 130,
  kDownloadTargetWriteFailed = 131, // the target file could not be written to the end
};

// A Polish description of a result, for messages and the command-line tool.
QString DownloadResultText(int result);

// What the exchange tells its progress window.
class DownloadObserver {
public:
  virtual ~DownloadObserver() = default;
  virtual void SetStatus(const QString &) {}
  virtual void SetGaugeMaximum(uint32_t) {}
  virtual void SetGaugeValue(uint32_t) {}
  // Starts or stops the one-second timer whose every tick clears App().requestSent.
  virtual void SetRequestTimer(bool) {}
  // Called each time a connect request has gone out, before its reply is awaited.
  virtual void ConnectRequestSent() {}
};

// An observer with a timer of its own for the connect request, for callers without a
// wait dialog (the command-line tool, tests). Its ticks need App().processEvents to run
// the event queue.
class TimedDownloadObserver : public DownloadObserver {
public:
  explicit TimedDownloadObserver(int intervalMs = 1000);
  void SetRequestTimer(bool enabled) override;
  int ticks() const { return ticks_; }

private:
  QTimer timer_;
  int ticks_ = 0;
};

class Vel10Download {
public:
  static constexpr uint8_t kConnectRequest = 0x4E; // "N"
  static constexpr uint8_t kReplyAck = 0x06;
  static constexpr uint8_t kBlockA = 0x41; // "A"
  static constexpr uint8_t kBlockD = 0x44; // "D"
  static constexpr uint8_t kEndMarker = 0xCF;
  static constexpr uint8_t kPause = 0x03;
  static constexpr uint8_t kResume = 0x05;
  static constexpr uint8_t kLineEnd = 0x11;
  static constexpr uint32_t kPauseAfter = 2048;
  static constexpr int kReplySize = 5;

  static const QString kConnectingText;
  static const QString kReceivingText;

  // The link may be null (no port open): the exchange then fails with 1.
  Vel10Download(SerialLink *link, DownloadObserver *observer = nullptr);

  // Runs the whole exchange into the target file; a DownloadResult.
  int Run(const QString &targetPath);

  // One read and its processing.
  void ReceiveChunk();

  // Expected number of report bytes from the reply bytes after its first one.
  static uint32_t GaugeMaximum(const std::array<uint8_t, 4> &reply);

  bool handshakePhase() const { return handshakePhase_; }
  bool phaseA() const { return phaseA_; }
  bool phaseD() const { return phaseD_; }
  int linkError() const { return linkError_; }
  uint32_t byteCount() const { return byteCount_; }
  bool flowPaused() const { return flowPaused_; }
  uint32_t bytesSinceResume() const { return bytesSinceResume_; }
  const std::array<uint8_t, 4> &connectReply() const { return connectReply_; }
  uint32_t connectRequests() const { return connectRequests_; }

private:
  int Connect();
  int ReceiveBlock(uint8_t request);
  bool WriteByte(uint8_t byte);
  bool WriteToTarget(const char *data, int64_t size);
  void FailBlock();

  SerialLink *link_;
  DownloadObserver *observer_;
  DownloadObserver silent_;
  QFile target_;
  bool targetWriteFailed_ = false;

  bool handshakePhase_ = false;
  bool phaseA_ = false;
  bool phaseD_ = false;
  int linkError_ = 0;
  uint32_t byteCount_ = 0;
  std::array<uint8_t, 4> connectReply_{};
  bool flowPaused_ = false;
  uint32_t bytesSinceResume_ = 0;
  uint32_t connectRequests_ = 0;
  std::array<char, SerialLink::kMaxChunk> buffer_{};
};
