/*
 * Talks to an FTDI USB chip through libftdi and turns its partial transfers into complete ones.
 * LibFtdiDriver owns the library context, the device list and the open device, and maps library
 * results to Ftdi status codes. FtdiLink repeats the driver's calls until all bytes have passed,
 * an error comes back or progress stalls. Devices must be listed before one is opened by index.
 */
#include "core/meter/ftdilink.h"

#include <QElapsedTimer>
#include <QThread>

#include <ftdi.h>

namespace {

// How long a read waits before it lets the UI run; short enough to keep the window alive.
constexpr int idleEveryMs = 50;

class LibFtdiDriver : public FtdiDriver {
public:
  // ftdi_new returns null on failure, which is why the methods test ctx_ or open_ before using it.
  LibFtdiDriver() : ctx_(ftdi_new()) {}
  ~LibFtdiDriver() override {
    closeDevice();
    freeList();
    if (ctx_)
      ftdi_free(ctx_);
  }

  // Replaces the previous list, so an index refers to the latest listing.
  int listDevices(uint32_t &count) override {
    count = 0;
    if (!ctx_)
      return FtdiInvalidHandle;
    freeList();
    int n = ftdi_usb_find_all(ctx_, &list_, 0, 0);
    if (n < 0)
      return FtdiIoError;
    count = uint32_t(n);
    return n > 0 ? FtdiOk : FtdiDeviceNotFound;
  }

  // Closes the current device first, so a failed open leaves none open. Without a prior listing
  // the answer is FtdiDeviceNotFound.
  int openByIndex(uint32_t index) override {
    if (!ctx_)
      return FtdiInvalidHandle;
    closeDevice();
    ftdi_device_list *entry = list_;
    for (uint32_t i = 0; entry && i < index; ++i)
      entry = entry->next;
    if (!entry)
      return FtdiDeviceNotFound;
    if (ftdi_usb_open_dev(ctx_, entry->dev) < 0)
      return FtdiDeviceNotOpened;
    // Short USB time-outs let the bounded reads of FtdiLink check their clock often.
    ctx_->usb_read_timeout = 100;
    ctx_->usb_write_timeout = 1000;
    open_ = true;
    return FtdiOk;
  }

  void closeDevice() override {
    if (open_ && ctx_)
      ftdi_usb_close(ctx_);
    open_ = false;
  }

  // Zero bytes with FtdiOk means that nothing has arrived yet, not an error.
  int readAvailable(uint8_t *buffer, uint32_t max, uint32_t &got) override {
    got = 0;
    if (!open_)
      return FtdiInvalidHandle;
    int n = ftdi_read_data(ctx_, buffer, int(max));
    if (n < 0)
      return FtdiIoError;
    got = uint32_t(n);
    return FtdiOk;
  }

  int write(const uint8_t *buffer, uint32_t count, uint32_t &written) override {
    written = 0;
    if (!open_)
      return FtdiInvalidHandle;
    int n = ftdi_write_data(ctx_, buffer, int(count));
    if (n < 0)
      return FtdiIoError;
    written = uint32_t(n);
    return FtdiOk;
  }

private:
  void freeList() {
    if (list_)
      ftdi_list_free(&list_);
    list_ = nullptr;
  }

  ftdi_context *ctx_ = nullptr;
  ftdi_device_list *list_ = nullptr;
  bool open_ = false;
};

} // namespace

std::unique_ptr<FtdiDriver> CreateLibFtdiDriver() {
  return std::make_unique<LibFtdiDriver>();
}

// The time limit runs from the last byte received, not from the start, so a slow but steady
// transfer may take longer than noProgressMs_.
int FtdiLink::read(uint8_t *buffer, uint32_t count) {
  uint32_t done = 0;
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  qint64 lastIdle = 0;
  while (done < count) {
    uint32_t got = 0;
    int status = driver_.readAvailable(buffer + done, count - done, got);
    if (status != FtdiOk)
      return status;
    // A larger count would push done past count, and the unsigned count - done would wrap round.
    if (got > count - done)
      return FtdiIoError;
    if (got > 0) {
      done += got;
      sinceProgress.restart();
      lastIdle = 0;
      continue;
    }
    qint64 waited = sinceProgress.elapsed();
    if (waited >= noProgressMs_)
      return FtdiStalled;
    // Calls the idle hook at most once per 50 ms of waiting, while the loop itself polls more
    // often.
    if (idle_ && waited - lastIdle >= idleEveryMs) {
      lastIdle = waited;
      idle_();
    }
    QThread::msleep(1);
  }
  return FtdiOk;
}

// Follows the same stall rule as read() but never calls the idle hook. A count of 0 returns FtdiOk
// without touching the driver.
int FtdiLink::write(const uint8_t *buffer, uint32_t count) {
  uint32_t done = 0;
  QElapsedTimer sinceProgress;
  sinceProgress.start();
  while (done < count) {
    uint32_t written = 0;
    int status = driver_.write(buffer + done, count - done, written);
    if (status != FtdiOk)
      return status;
    if (written > count - done)
      return FtdiIoError;
    if (written > 0) {
      done += written;
      sinceProgress.restart();
      continue;
    }
    if (sinceProgress.elapsed() >= noProgressMs_)
      return FtdiStalled;
    QThread::msleep(1);
  }
  return FtdiOk;
}
