#pragma once
// The libusb 0.1 calls the VEL-11 port relies on, behind an interface so that the tests can
// hand in a simulated meter. The real link binds the library at run time by name.

#include <usb.h>

#include <array>
#include <string>

// Error values the port tells apart; libusb 0.1 returns negated errno values.
namespace usberr {
constexpr int missingEntry = -2; // the library lacks the entry point (or is not loaded)
constexpr int noDevice = -19;    // -ENODEV: the device is gone
constexpr int timedOut = -110;   // -ETIMEDOUT
} // namespace usberr

class UsbLink {
public:
  virtual ~UsbLink() = default;

  // False when no library could be bound; the port then stays inert.
  virtual bool loaded() const = 0;

  virtual void init() = 0;
  virtual int findBusses() = 0;
  virtual int findDevices() = 0;
  virtual struct usb_bus *getBusses() = 0;
  virtual usb_dev_handle *open(struct usb_device *device) = 0;
  virtual int close(usb_dev_handle *handle) = 0;
  virtual int setConfiguration(usb_dev_handle *handle, int configuration) = 0;
  virtual int claimInterface(usb_dev_handle *handle, int interface) = 0;
  virtual int releaseInterface(usb_dev_handle *handle, int interface) = 0;
  virtual int resetEp(usb_dev_handle *handle, unsigned int endpoint) = 0;
  virtual int clearHalt(usb_dev_handle *handle, unsigned int endpoint) = 0;
  // Both return the number of bytes moved, or a negative error. timeout is in milliseconds.
  virtual int bulkWrite(usb_dev_handle *handle, int endpoint, const char *bytes, int size,
                        int timeout) = 0;
  virtual int bulkRead(usb_dev_handle *handle, int endpoint, char *bytes, int size,
                       int timeout) = 0;
};

// The system's libusb 0.1, loaded with dlopen through the normal library search, so that any
// build of the library on the library path serves. The library is never unloaded.
class LibUsbLink final : public UsbLink {
public:
  static constexpr const char *defaultLibraryName = "libusb-0.1.so.4";
  static constexpr int entryCount = 35;
  static const std::array<const char *, entryCount> entryNames;

  explicit LibUsbLink(const std::string &libraryName = defaultLibraryName);

  bool loaded() const override { return library_ != nullptr; }
  // The address bound to the n-th entry name, null when the library lacks it.
  void *entry(int index) const { return entries_[index]; }

  void init() override;
  int findBusses() override;
  int findDevices() override;
  struct usb_bus *getBusses() override;
  usb_dev_handle *open(struct usb_device *device) override;
  int close(usb_dev_handle *handle) override;
  int setConfiguration(usb_dev_handle *handle, int configuration) override;
  int claimInterface(usb_dev_handle *handle, int interface) override;
  int releaseInterface(usb_dev_handle *handle, int interface) override;
  int resetEp(usb_dev_handle *handle, unsigned int endpoint) override;
  int clearHalt(usb_dev_handle *handle, unsigned int endpoint) override;
  int bulkWrite(usb_dev_handle *handle, int endpoint, const char *bytes, int size,
                int timeout) override;
  int bulkRead(usb_dev_handle *handle, int endpoint, char *bytes, int size, int timeout) override;

private:
  template <typename Fn> Fn slot(const char *name) const;

  void *library_ = nullptr;
  std::array<void *, entryCount> entries_{};
};
