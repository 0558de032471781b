/*
 * Plays the meter's end of a serial line on a pseudo-terminal, from a thread that starts in the
 * constructor and is joined in the destructor. Run() polls the master side, logs what arrives and
 * passes it byte by byte to Answer(), which replies at once or just sets the sending state. Run()
 * then sends the chosen block piece by piece and closes it with a marker byte. Counters are
 * atomics so that a test can watch them, and the received bytes are guarded by a mutex.
 */
#include "sim/vel10sim.h"

#include <QElapsedTimer>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// Pseudo-terminals are kept for the life of the test program and handed from one
// simulator to the next. A terminal freed by one program could otherwise be taken at
// once by another running in parallel, while the serial port that used it still holds
// its lock file for a moment after closing it; that other program's open would fail.
struct Terminal {
  int master = -1;
  int slave = -1;
  QString path;
};

std::mutex g_poolMutex;
std::vector<Terminal> g_pool;

// Reuses a pooled terminal if there is one, else opens a new pair. When openpty fails, the result
// has master -1.
Terminal TakeTerminal() {
  termios tio{};
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (!g_pool.empty()) {
      Terminal t = g_pool.back();
      g_pool.pop_back();
      // The last user may have changed the line settings or left bytes unread, so both are reset
      // before reuse.
      tcsetattr(t.slave, TCSANOW, &tio);
      tcflush(t.slave, TCIOFLUSH);
      tcflush(t.master, TCIOFLUSH);
      return t;
    }
  }
  Terminal t;
  char name[256] = {};
  if (openpty(&t.master, &t.slave, name, &tio, nullptr) != 0)
    return Terminal{};
  t.path = QString::fromLocal8Bit(name);
  return t;
}

// A terminal that could not be opened has master -1 and must not enter the pool.
void ReturnTerminal(const Terminal &t) {
  if (t.master < 0)
    return;
  tcflush(t.slave, TCIOFLUSH);
  tcflush(t.master, TCIOFLUSH);
  std::lock_guard<std::mutex> lock(g_poolMutex);
  g_pool.push_back(t);
}

} // namespace

Vel10Simulator::Vel10Simulator(Config config) : config_(std::move(config)) {
  const Terminal t = TakeTerminal();
  if (t.master < 0)
    return;
  master_ = t.master;
  slave_ = t.slave;
  devicePath_ = t.path;
  // Started last, because Run() uses master_ without a lock.
  thread_ = std::thread([this] { Run(); });
}

Vel10Simulator::~Vel10Simulator() {
  // Stop, join, then return: the thread must be off the terminal before another simulator can take
  // it.
  stop_ = true;
  if (thread_.joinable())
    thread_.join();
  ReturnTerminal(Terminal{master_, slave_, devicePath_});
}

QByteArray Vel10Simulator::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool Vel10Simulator::waitForConnectRequests(int n, int timeoutMs) const {
  QElapsedTimer clock;
  clock.start();
  while (connectRequests_ < n) {
    if (clock.elapsed() > timeoutMs)
      return false;
    QThread::msleep(5);
  }
  return true;
}

// Continues after partial writes and retries on EINTR and EAGAIN; another error drops the rest.
// Checking stop_ ends the retries when the destructor is waiting.
void Vel10Simulator::WriteAll(const char *data, size_t size) {
  while (size > 0 && !stop_) {
    const ssize_t n = ::write(master_, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN) {
        QThread::msleep(1);
        continue;
      }
      return;
    }
    data += n;
    size -= size_t(n);
  }
}

void Vel10Simulator::Answer(uint8_t byte) {
  switch (byte) {
  case 0x4E: {
    // Requests count from 1, so TooLongOnce affects the first one.
    const int request = ++connectRequests_;
    QByteArray reply;
    reply.append(char(0x06));
    for (uint8_t r : config_.reply)
      reply.append(char(r));
    switch (config_.replyMode) {
    case Reply::None:
      return;
    case Reply::Normal:
      break;
    case Reply::BadFirstByte:
      reply[0] = char(0x15);
      break;
    case Reply::Split:
      WriteAll(reply.constData(), 2);
      QThread::msleep(40);
      WriteAll(reply.constData() + 2, 3);
      return;
    case Reply::TooLongOnce:
      if (request == 1)
        reply.append(char(0x00));
      break;
    }
    WriteAll(reply.constData(), size_t(reply.size()));
    return;
  }
  case 0x41:
  case 0x44:
    // This just arms the transfer; Run() does the sending. The pointer leads into config_, which
    // outlives the thread.
    sending_ = byte == 0x41 ? &config_.blockA : &config_.blockD;
    sendingA_ = byte == 0x41;
    sendOffset_ = 0;
    if (byte == 0x41)
      burst_ = 0;
    return;
  case 0x03:
    ++pauses_;
    paused_ = true;
    // Updated at a pause, so a block that ends without one leaves no trace here.
    longestBurst_ = std::max<uint32_t>(longestBurst_, burst_);
    return;
  case 0x05:
    ++resumes_;
    paused_ = false;
    burst_ = 0;
    return;
  default:
    return;
  }
}

void Vel10Simulator::Run() {
  char input[256];
  while (!stop_) {
    pollfd pfd{master_, POLLIN, 0};
    // The 1 ms timeout also paces the line: one piece goes out per pass.
    const int ready = ::poll(&pfd, 1, 1);
    if (ready > 0 && (pfd.revents & POLLIN)) {
      const ssize_t n = ::read(master_, input, sizeof input);
      if (n > 0) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Logged before it is answered, so a test that sees a counter rise finds the bytes in
          // received().
          received_.append(input, int(n));
        }
        for (ssize_t i = 0; i < n; ++i)
          Answer(uint8_t(input[i]));
      }
    } else if (ready > 0) {
      // No reader on the slave side yet (hang-up): do not spin.
      QThread::msleep(1);
    }
    if (!sending_ || paused_)
      continue;
    const int left = int(sending_->size()) - sendOffset_;
    if (left > 0) {
      // With pieces of 32, a block of 100 bytes goes out as 32, 32, 32 and 4. The lower bound of 1
      // keeps a piece size of 0 from stalling the block.
      const int piece = std::min(left, std::max(1, config_.pieceSize));
      WriteAll(sending_->constData() + sendOffset_, size_t(piece));
      sendOffset_ += piece;
      burst_ += uint32_t(piece);
      // Latches: at a limit of 4096, 128 pieces of 32 still pass and the next one clears the flag
      // for good.
      if (burst_ > config_.overrunLimit)
        pausedInTime_ = false;
      // The marker waits for a later pass, so a pause after the last piece holds it back too.
      continue;
    }
    if (sendingA_ && config_.byteAfterMarker) {
      // Let the PC take the data first, so the marker and the stray byte share a read.
      QThread::msleep(150);
      const char tail[2] = {char(0xCF), 'X'};
      WriteAll(tail, 2);
    } else {
      const char marker = char(0xCF);
      WriteAll(&marker, 1);
    }
    sending_ = nullptr;
  }
}
