/*
 * Runs a VEL-10 report download from connect request to closed target file. Run first calls
 * Connect, which repeats the request until ReceiveChunk has gathered the five reply bytes, then
 * sizes the gauge, opens the target and calls ReceiveBlock for "A" and then "D". ReceiveChunk does
 * the reading for both stages: it picks its handling from the phase flags and clears them to end
 * its callers' loops. The outcome travels back through linkError_ and targetWriteFailed_, while
 * App() carries the cancel and resend signals set by events that run between reads.
 */
#include "core/meter/vel10download.h"

#include "core/items/appstate.h"
#include "core/items/savefile.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString Vel10Download::kConnectingText = QStringLiteral("Trwa nawiązywanie połączenia ...");
const QString Vel10Download::kReceivingText = QStringLiteral("Trwa transmisja danych ...");

QString DownloadResultText(int result) {
  switch (result) {
  case kDownloadOk:
    return QStringLiteral("Transmisja zakończona.");
  case kDownloadRequestFailed:
    return QStringLiteral("Nie można wysłać żądania połączenia do miernika.");
  case kDownloadConnectCancelled:
    return QStringLiteral("Przerwano nawiązywanie połączenia.");
  case kDownloadBadReply:
    return QStringLiteral("Miernik przysłał błędną odpowiedź.");
  case kDownloadTargetOpenFailed:
    return QStringLiteral("Nie można otworzyć pliku docelowego.");
  case kDownloadBlockRequestFailed:
    return QStringLiteral("Nie można wysłać żądania bloku danych.");
  case kDownloadBlockFailed:
    return QStringLiteral("Błąd w transmisji bloku danych.");
  case kDownloadBlockCancelled:
    return QStringLiteral("Przerwano transmisję danych.");
  case kDownloadTargetWriteFailed:
    return QStringLiteral("Nie można zapisać pliku docelowego do końca.");
  default:
    return QStringLiteral("Nieznany błąd transmisji.");
  }
}

TimedDownloadObserver::TimedDownloadObserver(int intervalMs) {
  timer_.setInterval(intervalMs);
  // App() is looked up at each tick, so the flag cleared belongs to the state current at that
  // moment.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    ++ticks_;
    App().requestSent = false;
  });
}

void TimedDownloadObserver::SetRequestTimer(bool enabled) {
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}

// Without an observer the calls go to the object's own silent_, so the exchange uses observer_
// without a null test.
Vel10Download::Vel10Download(SerialLink *link, DownloadObserver *observer)
    : link_(link), observer_(observer ? observer : &silent_) {}

// The first byte is packed decimal and the other three form a big-endian number. For 12 00 01 02
// (hex) the result is 110 * 12 + 4 * 258 = 2352.
uint32_t Vel10Download::GaugeMaximum(const std::array<uint8_t, 4> &reply) {
  const uint32_t bcd = uint32_t(reply[0] >> 4) * 10 + (reply[0] & 0x0F);
  return 110 * bcd + 4 * (uint32_t(reply[1]) * 65536 + uint32_t(reply[2]) * 256 + reply[3]);
}

bool Vel10Download::WriteByte(uint8_t byte) {
  const char c = char(byte);
  return link_ && link_->Write(&c, 1);
}

bool Vel10Download::WriteToTarget(const char *data, int64_t size) {
  // Text mode: every line feed goes to disk as CR LF.
  QByteArray out;
  // Worst case: every byte is a line feed and doubles.
  out.reserve(size * 2);
  for (int64_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      out.append('\r');
    out.append(data[i]);
  }
  return target_.write(out) == out.size();
}

// Ends the running block by clearing its phase flag, which stops the loop in ReceiveBlock, and
// leaves a nonzero linkError_ for it to report.
void Vel10Download::FailBlock() {
  if (phaseD_) {
    phaseD_ = false;
    linkError_ = 2;
  } else {
    phaseA_ = false;
    linkError_ = 3;
  }
}

void Vel10Download::ReceiveChunk() {
  // Events run before each read, even an empty one, so a cancel or a timer tick gets through while
  // the meter is silent.
  App().processEvents();
  if (!link_)
    return;
  const int64_t n = link_->Read(buffer_.data(), int64_t(buffer_.size()));
  if (n < 0)
    return;
  // The marker 0xCF is above 127, so the bytes are compared as unsigned.
  auto *bytes = reinterpret_cast<uint8_t *>(buffer_.data());
  // Reply bytes are numbers and stay untouched: a 0x11 there stands for 11 in GaugeMaximum, not
  // for a line end.
  if (!handshakePhase_)
    std::replace(bytes, bytes + n, kLineEnd, uint8_t('\n'));

  if (handshakePhase_) {
    // The reply may come in pieces, so the total decides. Three bytes and then two complete it;
    // three and then three make 6, which sets linkError_ and leaves the phase on until Connect
    // sends a new request and counts from zero.
    const uint64_t total = uint64_t(byteCount_) + uint64_t(n);
    if (total == kReplySize) {
      handshakePhase_ = false;
      bytesSinceResume_ = 0;
    }
    if (total > kReplySize || (byteCount_ == 0 && n > 0 && bytes[0] != kReplyAck)) {
      linkError_ = 1;
    } else {
      // The acknowledge byte at position 0 is not stored. The length test above keeps position at
      // 4 or less, so the index stays within the four elements.
      for (int64_t i = 0; i < n; ++i) {
        const uint64_t position = byteCount_ + uint64_t(i);
        if (position > 0)
          connectReply_[position - 1] = bytes[i];
      }
      linkError_ = 0;
    }
    byteCount_ = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
    return;
  }

  // Bytes that arrive while no block is awaited are dropped.
  if (!phaseA_ && !phaseD_)
    return;
  // Without a marker pos equals n and the whole chunk is text.
  const int64_t pos = std::find(bytes, bytes + n, kEndMarker) - bytes;
  bool flowFailed = false;
  if (pos > 0) {
    if (!WriteToTarget(buffer_.data(), pos)) {
      // A report cut short on disk must never pass for a complete one.
      targetWriteFailed_ = true;
      FailBlock();
      return;
    }
    // Counts bytes as received, before line feeds grow to two bytes on disk, to match
    // GaugeMaximum.
    byteCount_ += uint32_t(pos);
    bytesSinceResume_ += uint32_t(pos);
    // 2048 bytes since the last resume do not pause the meter, 2049 do. The flag keeps a second
    // pause from being sent while data still in transit arrives.
    if (bytesSinceResume_ > kPauseAfter && !flowPaused_) {
      if (WriteByte(kPause))
        flowPaused_ = true;
      else
        flowFailed = true;
    }
  }
  // No text in this read means the meter's output has drained, so it may go on.
  if (pos == 0 && flowPaused_) {
    if (WriteByte(kResume)) {
      flowPaused_ = false;
      bytesSinceResume_ = 0;
    } else {
      flowFailed = true;
    }
  }
  // The marker must be the last byte of its chunk; anything after it fails the block. An empty
  // read has pos and n both 0 and changes no phase.
  if (flowFailed || pos + 1 < n)
    FailBlock();
  else if (pos < n) {
    phaseA_ = false;
    phaseD_ = false;
  }
}

// Each pass of the outer loop sends one request if requestSent is clear, then reads until the
// reply is complete, the user cancels or a timer tick clears requestSent. Only the last case goes
// round again.
int Vel10Download::Connect() {
  AppState &app = App();
  handshakePhase_ = true;
  app.requestSent = false;
  observer_->SetStatus(kConnectingText);
  observer_->SetRequestTimer(true);
  while (handshakePhase_) {
    if (!app.requestSent) {
      linkError_ = 0;
      byteCount_ = 0;
      if (!WriteByte(kConnectRequest)) {
        observer_->SetRequestTimer(false);
        return kDownloadRequestFailed;
      }
      ++connectRequests_;
      app.requestSent = true;
    }
    // Drops a cancel left from an earlier exchange; ReceiveBlock does not clear the flag, so a
    // later cancel still counts there.
    app.waitCancelled = false;
    observer_->ConnectRequestSent();
    while (!app.waitCancelled && handshakePhase_ && app.requestSent)
      ReceiveChunk();
    if (handshakePhase_ && !app.waitCancelled)
      continue;
    handshakePhase_ = false;
    observer_->SetRequestTimer(false);
    if (app.waitCancelled)
      return kDownloadConnectCancelled;
    if (linkError_ != 0)
      return kDownloadBadReply;
  }
  return kDownloadOk;
}

int Vel10Download::ReceiveBlock(uint8_t request) {
  AppState &app = App();
  // A reference, so the loop below sees the flag that ReceiveChunk clears.
  bool &phase = request == kBlockA ? phaseA_ : phaseD_;
  // Block D keeps the count, so the gauge runs on over both blocks. It also keeps a pause still in
  // force, which its first read without text lifts.
  if (request == kBlockA) {
    flowPaused_ = false;
    byteCount_ = 0;
  }
  phase = true;
  if (!WriteByte(request))
    return kDownloadBlockRequestFailed;
  observer_->SetStatus(kReceivingText);
  while (!app.waitCancelled && phase) {
    ReceiveChunk();
    observer_->SetGaugeValue(byteCount_);
  }
  // FailBlock sets linkError_ for a failed write too, so the more exact cause is tested first.
  if (targetWriteFailed_)
    return kDownloadTargetWriteFailed;
  if (linkError_ != 0)
    return kDownloadBlockFailed;
  if (app.waitCancelled)
    return kDownloadBlockCancelled;
  return kDownloadOk;
}

int Vel10Download::Run(const QString &targetPath) {
  connectRequests_ = 0;
  targetWriteFailed_ = false;
  phaseA_ = phaseD_ = false;
  int result = Connect();
  if (result != kDownloadOk)
    return result;
  observer_->SetGaugeMaximum(GaugeMaximum(connectReply_));

  // The report goes to disk as it arrives, so the target is opened directly; it must be a
  // regular file or nothing (a FIFO would block the exchange, a device would take the bytes).
  if (!CheckSaveTarget(targetPath, LinkRule::Follow))
    return kDownloadTargetOpenFailed;
  // O_TRUNC is left out so that nothing is emptied before fstat has shown a regular file;
  // ftruncate does it then. O_NONBLOCK serves only the opening and is taken off again.
  const int fd = ::open(QFile::encodeName(targetPath).constData(),
                        O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat st {};
  if (fd < 0)
    return kDownloadTargetOpenFailed;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kDownloadTargetOpenFailed;
  }
  target_.setFileName(targetPath);
  // Unbuffered, so a full disk shows in the write that meets it. QFile closes the descriptor only
  // if this open succeeds, hence the explicit close on failure.
  if (!target_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                    QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return kDownloadTargetOpenFailed;
  }
  result = ReceiveBlock(kBlockA);
  if (result == kDownloadOk)
    result = ReceiveBlock(kBlockD);
  target_.close();
  // An error that shows only at close turns success into a write failure; an earlier failure code
  // is kept.
  if (result == kDownloadOk && target_.error() != QFileDevice::NoError)
    result = kDownloadTargetWriteFailed;
  return result;
}
