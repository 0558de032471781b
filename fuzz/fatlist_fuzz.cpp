// The FAT walkers of both meter families over a corrupt volume served by the simulated
// meters. The volumes are built once by the real tools; each input is a list of patches
// (sector, offset, length, bytes) laid over their boot sector, FATs, root directory and
// first clusters, undone after the run. The first byte picks the family and the FAT type.

#include "core/items/appstate.h"
#include "core/meter/fatlist.h"
#include "core/meter/usb11port.h"
#include "core/meter/usbport.h"
#include "fuzzsupport.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"
#include "sim/vel11sim.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Base {
  std::unique_ptr<fatimage::Image> image;
  uint32_t patchable = 0; // sectors open to patches from the start of the volume
};
Base bases[2]; // FAT16, FAT32

fatimage::Layout SpecOf(int fatBits) {
  fatimage::Layout layout;
  layout.fatBits = fatBits;
  layout.label = "METER";
  layout.directories = {"MEAS", "MEAS/SUB", "OLD", "WAV_DATA"};
  layout.files = {{"R1.VLC", "r1"},
                  {"GONE.VLH", "gone"},
                  {"MEAS/M1.VLH", QByteArray(1500, 'h')},
                  {"MEAS/ABCDE.V1C", "c"},
                  {"MEAS/SUB/DEEP.VLH", "deep"},
                  {"OLD/O1.VLH", "o"},
                  {"WAV_DATA/M1.WAV", QByteArray(100, 'w')}};
  layout.deleted = {"GONE.VLH"};
  return layout;
}

struct Patch {
  uint32_t sector;
  QByteArray original;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::EnsureApplication();
  for (int k = 0; k < 2; ++k) {
    QString error;
    bases[k].image = fatimage::Image::Build(SpecOf(k == 0 ? 16 : 32), &error);
    if (!bases[k].image) {
      std::fprintf(stderr, "cannot build the volume: %s\n", error.toUtf8().constData());
      std::abort();
    }
    fatimage::Volume volume(bases[k].image->path());
    bases[k].patchable = volume.geometry().firstDataSector + 64;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  const bool vel11 = mode & 1;
  const Base &base = bases[vel11 && (mode & 2) ? 1 : 0];
  const QString path = base.image->path();

  std::vector<Patch> patches;
  {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
      std::abort();
    size_t at = 1;
    while (at + 5 <= size && patches.size() < 64) {
      const uint32_t sector = (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8) % base.patchable;
      const uint32_t offset = (uint32_t(data[at + 2]) | uint32_t(data[at + 3]) << 8) % 512;
      const size_t length = std::min<size_t>({data[at + 4], size - at - 5, 512 - offset});
      at += 5;
      file.seek(qint64(sector) * 512);
      patches.push_back({sector, file.read(512)});
      file.seek(qint64(sector) * 512 + offset);
      file.write(reinterpret_cast<const char *>(data + at), qint64(length));
      at += length;
    }
  }

  ScopedAppState state;
  if (!vel11) {
    Vel10v2Sim sim;
    sim.setInternalImage(path);
    TUsbPort port(sim);
    port.link().setNoProgressMs(0);
    port.Poll();
    if (port.SelectMedium(MeterMedium::Internal))
      fuzz::CheckListingDepth(ListMediumNodes(port, FatDialect::Vel10v2));
  } else {
    Vel11Sim sim;
    sim.setMaxStallWaitMs(0);
    if (!sim.loadMedium(Vel11Sim::Internal, path.toStdString()))
      std::abort();
    TUsb11Port port(sim.link());
    port.setNoProgressMs(50);
    port.Poll();
    if (port.SelectMedium(MeterMedium::Internal))
      fuzz::CheckListingDepth(ListMediumNodes(port, FatDialect::Vel11));
  }

  QFile file(path);
  if (!file.open(QIODevice::ReadWrite))
    std::abort();
  for (auto it = patches.rbegin(); it != patches.rend(); ++it) {
    file.seek(qint64(it->sector) * 512);
    file.write(it->original);
  }
  return 0;
}
