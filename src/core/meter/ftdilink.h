#pragma once
// The FTDI USB serial chip as the VEL-10v2 port sees it: list the attached chips, open one
// by its index, and move bytes. A driver returns what has arrived; FtdiLink turns that into
// reads of an exact count that end when the device makes no progress for a while.

#include <cstdint>
#include <functional>
#include <memory>

// Status codes kept in the port's last status; the values follow the chip maker's driver.
enum FtdiStatus : int {
  FtdiOk = 0,
  FtdiInvalidHandle = 1,
  FtdiDeviceNotFound = 2,
  FtdiDeviceNotOpened = 3,
  FtdiIoError = 4,
  // The device sent or took nothing within the no-progress bound.
  FtdiStalled = 1000,
};

class FtdiDriver {
public:
  virtual ~FtdiDriver() = default;
  // FtdiOk with count > 0 when at least one chip is attached, FtdiDeviceNotFound when none.
  virtual int listDevices(uint32_t &count) = 0;
  // Opens the chip at that position of the latest listing.
  virtual int openByIndex(uint32_t index) = 0;
  // Forgets the open chip, if any; a later open starts afresh.
  virtual void closeDevice() = 0;
  // Takes what has arrived, at most max bytes, without waiting for more; got may be 0.
  virtual int readAvailable(uint8_t *buffer, uint32_t max, uint32_t &got) = 0;
  // Hands bytes to the chip; written may fall short of count.
  virtual int write(const uint8_t *buffer, uint32_t count, uint32_t &written) = 0;
};

// The real chip through libftdi1.
std::unique_ptr<FtdiDriver> CreateLibFtdiDriver();

class FtdiLink {
public:
  explicit FtdiLink(FtdiDriver &driver) : driver_(driver) {}

  FtdiDriver &driver() { return driver_; }
  // How long a read or write may go without a single byte moving.
  void setNoProgressMs(int ms) { noProgressMs_ = ms; }
  int noProgressMs() const { return noProgressMs_; }
  // Run while a read waits for bytes (the UI keeps processing its messages).
  void setIdle(std::function<void()> idle) { idle_ = std::move(idle); }

  // Reads exactly count bytes; FtdiStalled when no byte arrives within the bound.
  int read(uint8_t *buffer, uint32_t count);
  int write(const uint8_t *buffer, uint32_t count);

private:
  FtdiDriver &driver_;
  int noProgressMs_ = 5000;
  std::function<void()> idle_;
};
