#pragma once
// A simulated VEL-10 on the far side of a real pseudo-terminal. The program under test
// opens devicePath() as a serial port (8N1); the simulator answers on the master side
// from a thread of its own.

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class Vel10Simulator {
public:
  enum class Reply {
    Normal,       // 06 r1 r2 r3 r4 in one write
    None,         // never answers
    BadFirstByte, // a five-byte reply that does not begin with 06
    Split,        // the reply in two writes, 2 + 3 bytes, with a pause between
    TooLongOnce,  // the first reply carries a sixth byte; later replies are normal
  };

  struct Config {
    QByteArray blockA;
    QByteArray blockD;
    std::array<uint8_t, 4> reply{0x12, 0x00, 0x01, 0x00};
    Reply replyMode = Reply::Normal;
    // Block A ends with the marker followed by one more byte, both in one write.
    bool byteAfterMarker = false;
    // Bytes per write while sending a block; the line is paced at one write a millisecond.
    int pieceSize = 32;
    // Bytes the meter may send after a resume before it must have seen a pause.
    uint32_t overrunLimit = 4096;
  };

  explicit Vel10Simulator(Config config);
  ~Vel10Simulator();
  Vel10Simulator(const Vel10Simulator &) = delete;
  Vel10Simulator &operator=(const Vel10Simulator &) = delete;

  bool ok() const { return master_ >= 0; }
  QString devicePath() const { return devicePath_; }

  int connectRequests() const { return connectRequests_; }
  int pauses() const { return pauses_; }
  int resumes() const { return resumes_; }
  // False once the meter sent more than overrunLimit bytes without a pause.
  bool pausedInTime() const { return pausedInTime_; }
  // The most bytes sent in one burst (from a resume or block start to a pause).
  uint32_t longestBurst() const { return longestBurst_; }
  // Everything the PC has sent so far.
  QByteArray received() const;
  // Waits (bounded) until the PC has sent at least n connect requests.
  bool waitForConnectRequests(int n, int timeoutMs) const;

private:
  void Run();
  void WriteAll(const char *data, size_t size);
  void Answer(uint8_t byte);

  Config config_;
  int master_ = -1;
  int slave_ = -1;
  QString devicePath_;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  std::atomic<int> connectRequests_{0};
  std::atomic<int> pauses_{0};
  std::atomic<int> resumes_{0};
  std::atomic<bool> pausedInTime_{true};
  std::atomic<uint32_t> longestBurst_{0};
  mutable std::mutex mutex_;
  QByteArray received_;

  // Thread-owned sending state.
  const QByteArray *sending_ = nullptr;
  int sendOffset_ = 0;
  bool sendingA_ = false;
  bool paused_ = false;
  uint32_t burst_ = 0;
};
