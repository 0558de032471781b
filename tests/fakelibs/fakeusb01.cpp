// A stand-in for the libusb 0.1 library with the simulated VEL-11 on its bus, built as
// libusb-0.1.so.4 for the command-line tests. A program finds it on LD_LIBRARY_PATH as it
// would find any other build of the library. The meter is set up from the environment:
//   VEL11SIM_INTERNAL, VEL11SIM_CARD   image files of the two media (no card without one)
//   VEL11SIM_ABSENT=1                  no meter on the bus
//   VEL11SIM_UNPLUG_AFTER_READS=N      the meter is unplugged after N answered reads
//   VEL11SIM_STALL_AFTER_READS=N       the meter falls silent after N answered reads
//   VEL11SIM_MAX_STALL_MS=N            longest wait of a read from a silent meter
//   VEL11SIM_CLAIM_BLOCK=N             the first file block claims N valid bytes

#include "sim/vel11sim.h"

#include <cstdlib>
#include <string>

namespace {

int envInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

void configure(Vel11Sim *m) {
  if (const char *p = std::getenv("VEL11SIM_INTERNAL"))
    m->loadMedium(Vel11Sim::Internal, p);
  if (const char *p = std::getenv("VEL11SIM_CARD"))
    m->loadMedium(Vel11Sim::Card, p);
  if (envInt("VEL11SIM_ABSENT", 0))
    m->unplug();
  m->unplugAfterReads(envInt("VEL11SIM_UNPLUG_AFTER_READS", -1));
  m->stallAfterReads(envInt("VEL11SIM_STALL_AFTER_READS", -1));
  m->setMaxStallWaitMs(envInt("VEL11SIM_MAX_STALL_MS", 10000));
  m->setClaimedBlockLength(uint32_t(envInt("VEL11SIM_CLAIM_BLOCK", 0)));
}

// The meter lives as long as the process, as the library's own state would.
Vel11Sim &sim() {
  static Vel11Sim meter;
  static const bool configured = (configure(&meter), true);
  (void)configured;
  return meter;
}

} // namespace

extern "C" {

void usb_init(void) {
  sim().init();
}
int usb_find_busses(void) {
  return sim().findBusses();
}
int usb_find_devices(void) {
  return sim().findDevices();
}
struct usb_bus *usb_get_busses(void) {
  return sim().getBusses();
}
usb_dev_handle *usb_open(struct usb_device *dev) {
  return sim().open(dev);
}
int usb_close(usb_dev_handle *h) {
  return sim().close(h);
}
int usb_set_configuration(usb_dev_handle *h, int c) {
  return sim().setConfiguration(h, c);
}
int usb_claim_interface(usb_dev_handle *h, int i) {
  return sim().claimInterface(h, i);
}
int usb_release_interface(usb_dev_handle *h, int i) {
  return sim().releaseInterface(h, i);
}
int usb_resetep(usb_dev_handle *h, unsigned int ep) {
  return sim().resetEp(h, ep);
}
int usb_clear_halt(usb_dev_handle *h, unsigned int ep) {
  return sim().clearHalt(h, ep);
}
int usb_bulk_write(usb_dev_handle *h, int ep, const char *bytes, int size, int timeout) {
  return sim().bulkWrite(h, ep, bytes, size, timeout);
}
int usb_bulk_read(usb_dev_handle *h, int ep, char *bytes, int size, int timeout) {
  return sim().bulkRead(h, ep, bytes, size, timeout);
}

} // extern "C"
