/*
 * Binds libusb 0.1 at run time and forwards the port's calls to it. The constructor looks up each
 * name of entryNames and keeps the address at the same index in entries_; the methods fetch theirs
 * through slot and cast it to the C signature. When an entry is absent, a method returns null or
 * missingEntry instead of calling, so a library that did not load needs no separate check.
 */
#include "core/meter/usblink.h"

#include <dlfcn.h>

#include <cstring>

// The position here is also the index into entries_ and the argument of entry(), so the order
// matters to callers that use an index. entryCount must equal the number of names: with fewer
// names the rest would be null pointers, which dlsym and strcmp cannot take.
const std::array<const char *, LibUsbLink::entryCount> LibUsbLink::entryNames = {
    "usb_open",
    "usb_close",
    "usb_get_string",
    "usb_get_string_simple",
    "usb_get_descriptor_by_endpoint",
    "usb_get_descriptor",
    "usb_bulk_write",
    "usb_bulk_read",
    "usb_interrupt_write",
    "usb_interrupt_read",
    "usb_control_msg",
    "usb_set_configuration",
    "usb_claim_interface",
    "usb_release_interface",
    "usb_set_altinterface",
    "usb_resetep",
    "usb_clear_halt",
    "usb_reset",
    "usb_strerror",
    "usb_init",
    "usb_set_debug",
    "usb_find_busses",
    "usb_find_devices",
    "usb_device",
    "usb_get_busses",
    "usb_install_service_np",
    "usb_uninstall_service_np",
    "usb_install_driver_np",
    "usb_get_version",
    "usb_isochronous_setup_async",
    "usb_bulk_setup_async",
    "usb_interrupt_setup_async",
    "usb_submit_async",
    "usb_reap_async",
    "usb_free_async",
};

LibUsbLink::LibUsbLink(const std::string &libraryName) {
  // RTLD_NOW resolves the library's own symbols here, so a broken one fails to load instead of
  // failing in the middle of a transfer. RTLD_LOCAL keeps its symbols from serving libraries
  // loaded later.
  library_ = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_)
    return;
  // A name the library does not export leaves a null entry and does not make the load fail.
  for (int i = 0; i < entryCount; ++i)
    entries_[i] = dlsym(library_, entryNames[i]);
}

// Null means either that the name is not in the table or that the library lacks it. The cast is
// unchecked: Fn has to match the C prototype exactly, or the call is undefined behaviour.
template <typename Fn> Fn LibUsbLink::slot(const char *name) const {
  for (int i = 0; i < entryCount; ++i)
    if (std::strcmp(entryNames[i], name) == 0)
      return reinterpret_cast<Fn>(entries_[i]);
  return nullptr;
}

void LibUsbLink::init() {
  if (auto fn = slot<void (*)()>("usb_init"))
    fn();
}

// missingEntry is negative like the library's own errors, so a caller's test for a result below 0
// covers both.
int LibUsbLink::findBusses() {
  auto fn = slot<int (*)()>("usb_find_busses");
  return fn ? fn() : usberr::missingEntry;
}

int LibUsbLink::findDevices() {
  auto fn = slot<int (*)()>("usb_find_devices");
  return fn ? fn() : usberr::missingEntry;
}

// A null list simply ends the port's search without a device.
struct usb_bus *LibUsbLink::getBusses() {
  auto fn = slot<struct usb_bus *(*)()>("usb_get_busses");
  return fn ? fn() : nullptr;
}

// Null also stands for a failed usb_open, so the port handles both cases in one branch.
usb_dev_handle *LibUsbLink::open(struct usb_device *device) {
  auto fn = slot<usb_dev_handle *(*)(struct usb_device *)>("usb_open");
  return fn ? fn(device) : nullptr;
}

int LibUsbLink::close(usb_dev_handle *handle) {
  auto fn = slot<int (*)(usb_dev_handle *)>("usb_close");
  return fn ? fn(handle) : usberr::missingEntry;
}

int LibUsbLink::setConfiguration(usb_dev_handle *handle, int configuration) {
  auto fn = slot<int (*)(usb_dev_handle *, int)>("usb_set_configuration");
  return fn ? fn(handle, configuration) : usberr::missingEntry;
}

int LibUsbLink::claimInterface(usb_dev_handle *handle, int interface) {
  auto fn = slot<int (*)(usb_dev_handle *, int)>("usb_claim_interface");
  return fn ? fn(handle, interface) : usberr::missingEntry;
}

int LibUsbLink::releaseInterface(usb_dev_handle *handle, int interface) {
  auto fn = slot<int (*)(usb_dev_handle *, int)>("usb_release_interface");
  return fn ? fn(handle, interface) : usberr::missingEntry;
}

int LibUsbLink::resetEp(usb_dev_handle *handle, unsigned int endpoint) {
  auto fn = slot<int (*)(usb_dev_handle *, unsigned int)>("usb_resetep");
  return fn ? fn(handle, endpoint) : usberr::missingEntry;
}

int LibUsbLink::clearHalt(usb_dev_handle *handle, unsigned int endpoint) {
  auto fn = slot<int (*)(usb_dev_handle *, unsigned int)>("usb_clear_halt");
  return fn ? fn(handle, endpoint) : usberr::missingEntry;
}

// missingEntry differs from noDevice, so the port treats it as a passing error and retries until
// its deadline.
int LibUsbLink::bulkWrite(usb_dev_handle *handle, int endpoint, const char *bytes, int size,
                          int timeout) {
  auto fn = slot<int (*)(usb_dev_handle *, int, const char *, int, int)>("usb_bulk_write");
  return fn ? fn(handle, endpoint, bytes, size, timeout) : usberr::missingEntry;
}

int LibUsbLink::bulkRead(usb_dev_handle *handle, int endpoint, char *bytes, int size, int timeout) {
  auto fn = slot<int (*)(usb_dev_handle *, int, char *, int, int)>("usb_bulk_read");
  return fn ? fn(handle, endpoint, bytes, size, timeout) : usberr::missingEntry;
}
