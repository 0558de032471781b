#pragma once
// Listing both media of a USB meter the way its memory explorer fills its tree: the
// internal memory, then the card when there is one, and the meter left on its internal
// memory when there is not. The explorers and the command-line tool share it.

#include "core/meter/fatlist.h"
#include "core/meter/volumeinfo.h"

#include <QString>

#include <functional>
#include <vector>

struct MeterMediumNodes {
  MeterMedium medium = MeterMedium::Internal;
  QString name; // the medium node's text, "DFLASH" or "MMC/SD"
  std::vector<FatNode> nodes;
};

struct MeterListing {
  std::vector<MeterMediumNodes> media;
  bool failed = false; // the meter stopped answering part-way
};

struct MeterListHooks {
  // A medium answered and its listing follows (the explorer sets its wait texts here).
  std::function<void(MeterMedium)> mediumSelected;
  // A medium has been listed (the explorer adds its nodes here).
  std::function<void(const MeterMediumNodes &)> mediumListed;
  FatListHooks fat;
};

inline QString MeterMediumName(MeterMedium medium) {
  return medium == MeterMedium::Card ? QStringLiteral("MMC/SD") : QStringLiteral("DFLASH");
}

// Port: TUsbPort or TUsb11Port (SelectMedium, ReadVolumeInfo, failed, ClearFailure).
template <class Port>
MeterListing ListMeterMedia(Port &port, FatDialect dialect, const MeterListHooks &hooks = {}) {
  MeterListing listing;
  port.ClearFailure();
  auto list = [&](MeterMedium medium) {
    MeterMediumNodes media;
    media.medium = medium;
    media.name = MeterMediumName(medium);
    FatListing nodes = ListMediumNodes(port, dialect, hooks.fat);
    media.nodes = std::move(nodes.nodes);
    listing.failed = listing.failed || nodes.failed;
    if (hooks.mediumListed)
      hooks.mediumListed(media);
    listing.media.push_back(std::move(media));
  };
  if (port.SelectMedium(MeterMedium::Internal)) {
    if (hooks.mediumSelected)
      hooks.mediumSelected(MeterMedium::Internal);
    list(MeterMedium::Internal);
  }
  if (!port.failed() && port.SelectMedium(MeterMedium::Card)) {
    if (hooks.mediumSelected)
      hooks.mediumSelected(MeterMedium::Card);
    port.ReadVolumeInfo();
    if (!port.failed())
      list(MeterMedium::Card);
  } else if (!port.failed()) {
    port.SelectMedium(MeterMedium::Internal);
    port.ReadVolumeInfo();
  }
  listing.failed = listing.failed || port.failed();
  return listing;
}
