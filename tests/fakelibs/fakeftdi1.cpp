// A stand-in for libftdi1 with the simulated VEL-10v2 as the one FTDI chip on the bus, built
// as libftdi1.so.2 for the command-line tests. A program linked against the library picks it
// up from LD_LIBRARY_PATH as it would any other build of it. The meter is set up from the
// environment:
//   VEL10SIM_INTERNAL, VEL10SIM_CARD   image files of the two media (no card without one)
//   VEL10SIM_ABSENT=1                  no chip on the bus
//   VEL10SIM_UNPLUG_AFTER=N            the chip leaves the bus after N further reply bytes

#include "sim/vel10v2sim.h"

#include <ftdi.h>

#include <QString>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int envInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct Bus {
  Vel10v2Sim meter;
  ftdi_context context;
  // The listed entries and the device tokens they point at.
  std::vector<std::unique_ptr<ftdi_device_list>> entries;
  char tokens[4] = {};
  bool contextInUse = false;
};

// The bus lives as long as the process, as the library's own state would.
Bus &bus() {
  static Bus b;
  static const bool configured = [] {
    std::memset(&b.context, 0, sizeof b.context);
    if (const char *p = std::getenv("VEL10SIM_INTERNAL"))
      b.meter.setInternalImage(QString::fromLocal8Bit(p));
    if (const char *p = std::getenv("VEL10SIM_CARD"))
      b.meter.setCardImage(QString::fromLocal8Bit(p));
    if (envInt("VEL10SIM_ABSENT", 0))
      b.meter.unplug();
    b.meter.unplugAfter(envInt("VEL10SIM_UNPLUG_AFTER", -1));
    return true;
  }();
  (void)configured;
  return b;
}

} // namespace

extern "C" {

struct ftdi_context *ftdi_new(void) {
  Bus &b = bus();
  if (b.contextInUse)
    return nullptr;
  b.contextInUse = true;
  return &b.context;
}

void ftdi_free(struct ftdi_context *) {
  bus().contextInUse = false;
}

int ftdi_usb_find_all(struct ftdi_context *, struct ftdi_device_list **devlist, int, int) {
  Bus &b = bus();
  uint32_t count = 0;
  b.meter.listDevices(count);
  *devlist = nullptr;
  for (uint32_t i = count; i-- > 0;) {
    auto entry = std::make_unique<ftdi_device_list>();
    entry->next = *devlist;
    entry->dev = reinterpret_cast<struct libusb_device *>(&b.tokens[i % 4]);
    *devlist = entry.get();
    b.entries.push_back(std::move(entry));
  }
  return int(count);
}

void ftdi_list_free(struct ftdi_device_list **devlist) {
  Bus &b = bus();
  for (ftdi_device_list *e = *devlist; e;) {
    ftdi_device_list *next = e->next;
    for (auto it = b.entries.begin(); it != b.entries.end(); ++it)
      if (it->get() == e) {
        b.entries.erase(it);
        break;
      }
    e = next;
  }
  *devlist = nullptr;
}

int ftdi_usb_open_dev(struct ftdi_context *, struct libusb_device *dev) {
  Bus &b = bus();
  const auto index = uint32_t(reinterpret_cast<char *>(dev) - b.tokens);
  return b.meter.openByIndex(index) == FtdiOk ? 0 : -8;
}

int ftdi_usb_close(struct ftdi_context *) {
  bus().meter.closeDevice();
  return 0;
}

int ftdi_read_data(struct ftdi_context *, unsigned char *buf, int size) {
  uint32_t got = 0;
  if (bus().meter.readAvailable(buf, uint32_t(size), got) != FtdiOk)
    return -666;
  return int(got);
}

int ftdi_write_data(struct ftdi_context *, const unsigned char *buf, int size) {
  uint32_t written = 0;
  if (bus().meter.write(buf, uint32_t(size), written) != FtdiOk)
    return -666;
  return int(written);
}

} // extern "C"
