// The VEL-10v2 port on replies made of arbitrary bytes: medium selection, geometry, the
// listing of the medium and a file copy. The first byte picks the medium and the piece
// size of the replies; the rest is what the chip hands over, until it falls silent.

#include "core/items/appstate.h"
#include "core/meter/fatlist.h"
#include "core/meter/usbport.h"
#include "fuzzsupport.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

class ReplyDriver : public FtdiDriver {
public:
  ReplyDriver(const uint8_t *data, size_t size, uint32_t piece)
      : data_(data), size_(size), piece_(piece) {}
  int listDevices(uint32_t &count) override {
    count = 1;
    return FtdiOk;
  }
  int openByIndex(uint32_t) override { return FtdiOk; }
  void closeDevice() override {}
  int readAvailable(uint8_t *buffer, uint32_t max, uint32_t &got) override {
    got = uint32_t(std::min<size_t>({size_t(max), size_t(piece_), size_ - at_}));
    std::memcpy(buffer, data_ + at_, got);
    at_ += got;
    return FtdiOk;
  }
  int write(const uint8_t *, uint32_t count, uint32_t &written) override {
    written = count;
    return FtdiOk;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  uint32_t piece_;
};

QString dest;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::EnsureApplication();
  dest = fuzz::ScratchDirectory() + QStringLiteral("/COPY.VLH");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  ScopedAppState state;
  const uint8_t mode = data[0];
  ReplyDriver driver(data + 1, size - 1, 1 + (mode >> 2) * 16);
  TUsbPort port(driver);
  port.link().setNoProgressMs(0);
  port.Poll();
  if (port.SelectMedium(mode & 1 ? MeterMedium::Card : MeterMedium::Internal)) {
    const FatListing listing = ListMediumNodes(port, FatDialect::Vel10v2);
    fuzz::CheckListingDepth(listing);
  }
  if (mode & 2) {
    port.ClearFailure();
    uint32_t maximum = 0;
    MeterFileProgress progress{[&](uint32_t m) { maximum = m; }, {}};
    const MeterFileResult r = port.ReadMeterFile("M0001   .VLH", dest, progress);
    const bool exists = QFile::exists(dest);
    if ((r == MeterFileResult::Ok) != exists)
      std::abort(); // a broken copy must leave nothing behind
    if (r == MeterFileResult::Ok && QFile(dest).size() != qint64(maximum))
      std::abort();
    QFile::remove(dest);
  }
  return 0;
}
