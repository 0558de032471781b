// The VEL-11 port on replies made of arbitrary bytes: medium selection, geometry, the
// listing of the medium and a block-wise file copy. Every bulk read takes a control byte
// (below 0x80 the whole request, up to 0xFE that many bytes less 0x80, 0xFF a time-out)
// and then its bytes; once the input is spent the meter is gone.

#include "core/items/appstate.h"
#include "core/meter/fatlist.h"
#include "core/meter/metercopy.h"
#include "core/meter/usb11port.h"
#include "fuzzsupport.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

class ReplyLink : public UsbLink {
public:
  ReplyLink(const uint8_t *data, size_t size) : data_(data), size_(size) {
    device_.descriptor.idVendor = TUsb11Port::vendorId;
    device_.descriptor.idProduct = TUsb11Port::productId;
    device_.bus = &bus_;
    bus_.devices = &device_;
  }
  bool loaded() const override { return true; }
  void init() override {}
  int findBusses() override { return 1; }
  int findDevices() override { return 1; }
  struct usb_bus *getBusses() override {
    return gone_ ? nullptr : &bus_;
  }
  usb_dev_handle *open(struct usb_device *) override {
    return reinterpret_cast<usb_dev_handle *>(&token_);
  }
  int close(usb_dev_handle *) override { return 0; }
  int setConfiguration(usb_dev_handle *, int) override { return 0; }
  int claimInterface(usb_dev_handle *, int) override { return 0; }
  int releaseInterface(usb_dev_handle *, int) override { return 0; }
  int resetEp(usb_dev_handle *, unsigned int) override { return 0; }
  int clearHalt(usb_dev_handle *, unsigned int) override { return 0; }
  int bulkWrite(usb_dev_handle *, int, const char *, int size, int) override {
    if (size < 0)
      std::abort();
    return gone_ ? usberr::noDevice : size;
  }
  int bulkRead(usb_dev_handle *, int, char *bytes, int size, int) override {
    if (size <= 0 || size > 512)
      std::abort();
    if (at_ >= size_) {
      gone_ = true;
      return usberr::noDevice;
    }
    const uint8_t control = data_[at_++];
    if (control == 0xFF)
      return usberr::timedOut;
    size_t n = control < 0x80 ? size_t(size) : std::min<size_t>(control - 0x80, size_t(size));
    n = std::min(n, size_ - at_);
    std::memcpy(bytes, data_ + at_, n);
    at_ += n;
    return int(n);
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
  bool gone_ = false;
  char token_ = 0;
  struct usb_bus bus_ = {};
  struct usb_device device_ = {};
};

QString dest;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::EnsureApplication();
  dest = fuzz::ScratchDirectory() + QStringLiteral("/COPY.V1H");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  ScopedAppState state;
  const uint8_t mode = data[0];
  TUsb11Port port(std::make_unique<ReplyLink>(data + 1, size - 1));
  port.setNoProgressMs(0);
  port.Poll();
  if (port.SelectMedium(mode & 1 ? MeterMedium::Card : MeterMedium::Internal)) {
    port.ReadVolumeInfo();
    const FatListing listing = ListMediumNodes(port, FatDialect::Vel11);
    fuzz::CheckListingDepth(listing);
  }
  if (mode & 2) {
    port.ClearFailure();
    Usb11PortCopy copy(port);
    uint32_t maximum = 0;
    MeterFileProgress progress{[&](uint32_t m) { maximum = m; }, {}};
    const MeterFileResult r = copy.copyFile("M0002   .V1H", dest, progress);
    const bool exists = QFile::exists(dest);
    if ((r == MeterFileResult::Ok) != exists)
      std::abort(); // a broken copy must leave nothing behind
    if (r == MeterFileResult::Ok && QFile(dest).size() != qint64(maximum))
      std::abort();
    QFile::remove(dest);
  }
  return 0;
}
