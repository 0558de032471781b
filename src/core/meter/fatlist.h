#pragma once
// Listing a meter medium the way the memory explorers show it: the root directory and one
// level of directories below it, read sector by sector through a USB port.

#include "core/meter/volumeinfo.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What a listing needs of a USB port. Each port keeps its own sector buffers.
class FatSource {
public:
  virtual ~FatSource() = default;
  virtual const VolumeInfo &volume() const = 0;
  // Reads one 512-byte sector into a buffer; the count of bytes read.
  virtual uint32_t readSectorInto(uint32_t sector, SectorBuffer buffer) = 0;
  virtual const uint8_t *sectorBuffer(SectorBuffer buffer) const = 0;
  virtual uint32_t clusterToSector(uint32_t cluster) const = 0;
  virtual uint32_t nextCluster(uint32_t cluster) = 0;
  // True once an exchange with the meter has failed; the listing stops there.
  virtual bool exchangeFailed() const = 0;
};

// Image indices of the explorers' image list.
enum FatImage : int {
  FatImageNone = -1, // the tree's default
  FatImageSummary = 0,
  FatImageHistory = 1,
  FatImageInternal = 2,
  FatImageCard = 3,
  FatImageDirectory = 4,
  FatImageDirectoryOpen = 5,
};

struct FatNode {
  enum Kind { File, Directory };
  Kind kind = File;
  // Node text as the explorer shows it, one character per entry byte (Latin-1), blanks kept.
  QString text;
  int image = FatImageNone;
  int selectedImage = FatImageNone;
  std::vector<FatNode> children;
};

// Rules of the two meter families: the VEL-10v2 reads every medium as FAT16 with 16-bit
// cluster numbers; the VEL-11 family goes by the reported FAT type and knows FAT32.
enum class FatDialect { Vel10v2, Vel11 };

struct FatListHooks {
  std::function<void(uint32_t)> setGaugeMaximum;
  std::function<void()> advanceGauge;
  // Lets the UI process its messages between directory entries.
  std::function<void()> processEvents;
};

struct FatListing {
  std::vector<FatNode> nodes; // children of the medium node, in directory order
  bool failed = false;        // an exchange with the meter failed part-way
};

FatListing ListMediumNodes(FatSource &source, FatDialect dialect, const FatListHooks &hooks = {});

// The 12-character file node text and the 9-character directory node text of an entry.
QString FileNodeText(const uint8_t *entry);
QString DirectoryNodeText(const uint8_t *entry);
