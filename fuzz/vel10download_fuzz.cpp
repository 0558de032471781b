// The serial download exchange fed arbitrary chunks. Each chunk is a control byte
// (its low seven bits the chunk length, its top bit a failed read) and the bytes that
// arrive; a length of 127 makes the next PC write fail and a length of 126 lets the
// request timer tick. The exchange must end once the input is spent, keep its counters
// within what arrived and never write more to the report than the meter sent.

#include "core/items/appstate.h"
#include "core/meter/seriallink.h"
#include "core/meter/vel10download.h"
#include "fuzzsupport.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

class ChunkLink : public SerialLink {
public:
  ChunkLink(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  int64_t Read(char *buffer, int64_t maxBytes) override {
    if (++reads_ > 100000)
      std::abort(); // the exchange does not end
    if (at_ >= size_) {
      // The input is spent: the user gives up waiting.
      App().waitCancelled = true;
      return 0;
    }
    const uint8_t control = data_[at_++];
    const size_t length = control & 0x7F;
    if (length == 127) {
      failNextWrite_ = true;
      return 0;
    }
    if (length == 126) {
      App().requestSent = false;
      return 0;
    }
    if (control & 0x80)
      return -1;
    const size_t n = std::min({length, size_ - at_, size_t(maxBytes), size_t(kMaxChunk)});
    std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    received_ += n;
    return int64_t(n);
  }
  bool Write(const char *, int64_t size) override {
    if (size <= 0)
      std::abort();
    if (failNextWrite_) {
      failNextWrite_ = false;
      return false;
    }
    return true;
  }
  void Purge() override {}
  void Close() override {}

  size_t received() const { return received_; }

private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  size_t received_ = 0;
  int reads_ = 0;
  bool failNextWrite_ = false;
};

QString targetPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::EnsureApplication();
  targetPath = fuzz::ScratchDirectory() + QStringLiteral("/REPORT.TXT");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ScopedAppState state;
  ChunkLink link(data, size);
  Vel10Download download(&link);
  const int result = download.Run(targetPath);
  if (DownloadResultText(result).isEmpty())
    std::abort();
  // Every report byte arrived over the line; line feeds may double as CR LF on disk.
  if (download.byteCount() > link.received())
    std::abort();
  if (result >= kDownloadBlockRequestFailed || result == kDownloadOk) {
    const qint64 written = QFileInfo(targetPath).size();
    if (written > 2 * qint64(link.received()))
      std::abort();
  }
  return 0;
}
