/*
 * Reads a FAT medium's root directory and the directories directly below it into a tree of nodes.
 * ListMediumNodes runs a Lister, which scans either a fixed root area or a root cluster chain;
 * each directory entry found there is listed at once through its own chain. Root sectors go
 * through buffer A and subdirectory sectors through buffer B. A failed exchange sets the listing's
 * failed flag, which stops further reads, and the nodes gathered so far are still returned.
 */
#include "core/meter/fatlist.h"

#include <QtEndian>

#include <unordered_set>

namespace {

constexpr uint8_t attrDirectory = 0x10;
constexpr uint8_t attrArchive = 0x20;
constexpr uint8_t deletedMark = 0xE5;
constexpr int entrySize = 32;
constexpr int entriesPerSector = 16;
constexpr uint32_t sectorSize = 512;

uint16_t le16(const uint8_t *p) {
  return qFromLittleEndian<uint16_t>(p);
}

// Follows one cluster chain and stops it where a damaged FAT would make it loop: a cluster
// seen before, one that cannot hold data, or more steps than the volume has clusters.
class ChainWalk {
public:
  ChainWalk(FatSource &source, FatDialect dialect, uint32_t first)
      : source_(source), dialect_(dialect), cluster_(first) {}

  // Not a pure test: it records the cluster as seen, so it must be called exactly once per step. A
  // second call on the same cluster returns false.
  bool valid() {
    const uint32_t limit = source_.volume().clusterLimit;
    if (cluster_ >= limit)
      return false;
    // Clusters 0 and 1 hold no data, so a first cluster of 0 gives an empty walk.
    if (cluster_ < 2 || steps_ >= limit || !seen_.insert(cluster_).second)
      return false;
    return true;
  }
  uint32_t cluster() const { return cluster_; }
  void advance() {
    ++steps_;
    uint32_t next = source_.nextCluster(cluster_);
    cluster_ = dialect_ == FatDialect::Vel10v2 ? uint32_t(uint16_t(next)) : next;
  }

private:
  FatSource &source_;
  FatDialect dialect_;
  uint32_t cluster_;
  uint32_t steps_ = 0;
  std::unordered_set<uint32_t> seen_;
};

// Good for one run only, since run() moves the listing out.
class Lister {
public:
  Lister(FatSource &source, FatDialect dialect, const FatListHooks &hooks)
      : source_(source), dialect_(dialect), hooks_(hooks) {}

  FatListing run() {
    const VolumeInfo &v = source_.volume();
    // VEL-10v2 ignores the reported type. For the other dialect, a type that is neither 16 nor 32
    // gives an empty listing that is not marked failed.
    int type = dialect_ == FatDialect::Vel10v2 ? 16 : v.fatType;
    if (type == 16)
      listFixedRoot();
    else if (type == 32)
      listRootChain();
    return std::move(listing_);
  }

private:
  // A sector shorter than 512 bytes counts as a failure, because the scans go through all 16
  // entries of 32 bytes. After a failure no further sector is requested.
  bool read(uint32_t sector, SectorBuffer buffer) {
    if (failed())
      return false;
    uint32_t got = source_.readSectorInto(sector, buffer);
    if (source_.exchangeFailed() || got < sectorSize) {
      listing_.failed = true;
      return false;
    }
    return true;
  }
  bool failed() const { return listing_.failed; }
  void gaugeMax(uint32_t n) {
    if (hooks_.setGaugeMaximum)
      hooks_.setGaugeMaximum(n);
  }
  void gaugeStep() {
    if (hooks_.advanceGauge)
      hooks_.advanceGauge();
  }
  void events() {
    if (hooks_.processEvents)
      hooks_.processEvents();
  }

  void listFixedRoot() {
    const VolumeInfo v = source_.volume();
    gaugeMax(v.rootDirSectorCount);
    for (uint32_t i = 0; i < v.rootDirSectorCount && !failed(); ++i) {
      gaugeStep();
      if (read(v.rootDirSector + i, SectorBuffer::A))
        scanRootSector();
    }
  }

  void listRootChain() {
    const VolumeInfo v = source_.volume();
    uint32_t total = 0;
    // This first walk only counts sectors for the gauge maximum. The second needs a fresh
    // ChainWalk, as this one has already marked its clusters as seen.
    for (ChainWalk walk(source_, dialect_, v.rootCluster); walk.valid() && !failed();
         walk.advance())
      total += v.sectorsPerCluster;
    if (source_.exchangeFailed()) {
      listing_.failed = true;
      return;
    }
    gaugeMax(total);
    for (ChainWalk walk(source_, dialect_, v.rootCluster); walk.valid(); walk.advance()) {
      uint32_t first = source_.clusterToSector(walk.cluster());
      for (uint32_t k = 0; k < v.sectorsPerCluster; ++k) {
        gaugeStep();
        if (!read(first + k, SectorBuffer::A))
          return;
        scanRootSector();
        if (failed())
          return;
      }
      if (source_.exchangeFailed())
        break;
    }
    // A FAT step that fails inside advance() may simply end the chain, so the loop's end alone
    // does not prove success.
    if (source_.exchangeFailed())
      listing_.failed = true;
  }

  // The root sector is copied out first, since listing a directory may run a FAT step
  // through the same port before the scan of this sector goes on.
  void scanRootSector() {
    uint8_t sector[sectorSize];
    const uint8_t *src = source_.sectorBuffer(SectorBuffer::A);
    std::copy(src, src + sectorSize, sector);
    for (int i = 0; i < entriesPerSector && !failed(); ++i) {
      const uint8_t *e = sector + i * entrySize;
      const uint8_t attr = e[11];
      // The attribute byte must equal the constant exactly, so an entry with further bits set,
      // such as 0x30, matches neither branch. Skipping '.' leaves out a directory's links to
      // itself and its parent.
      if (attr == attrDirectory && e[0] != deletedMark && e[0] != '.') {
        FatNode dir;
        dir.kind = FatNode::Directory;
        dir.text = DirectoryNodeText(e);
        dir.image = FatImageDirectory;
        dir.selectedImage = FatImageDirectoryOpen;
        // The children are read before the node is moved into the list. If reading fails part-way,
        // the directory is still added with the children found so far.
        listDirectory(dir, firstCluster(e));
        listing_.nodes.push_back(std::move(dir));
      } else if (attr == attrArchive && e[0] != deletedMark) {
        FatNode file;
        file.text = FileNodeText(e);
        listing_.nodes.push_back(std::move(file));
      }
    }
  }

  // The low 16 bits are at offset 26; the high 16 bits at offset 20 count only on FAT32. High 1
  // and low 2 give 0x00010002 = 65538.
  uint32_t firstCluster(const uint8_t *e) const {
    uint32_t low = le16(e + 26);
    if (dialect_ == FatDialect::Vel11 && source_.volume().fatType == 32)
      return (uint32_t(le16(e + 20)) << 16) | low;
    return low;
  }

  void listDirectory(FatNode &dir, uint32_t cluster) {
    const uint8_t spc = source_.volume().sectorsPerCluster;
    for (ChainWalk walk(source_, dialect_, cluster); walk.valid(); walk.advance()) {
      uint32_t first = source_.clusterToSector(walk.cluster());
      for (uint32_t k = 0; k < spc; ++k) {
        if (!read(first + k, SectorBuffer::B))
          return;
        const uint8_t *sector = source_.sectorBuffer(SectorBuffer::B);
        for (int i = 0; i < entriesPerSector; ++i) {
          events();
          const uint8_t *e = sector + i * entrySize;
          // Accepting only archive entries also ends the descent here: directories inside a
          // directory are passed over.
          if (e[11] != attrArchive || e[0] == deletedMark)
            continue;
          if (dialect_ == FatDialect::Vel11 && e[0] == '.')
            continue;
          FatNode file;
          file.text = FileNodeText(e);
          // The last extension character picks the image; with other characters the tree's default
          // stays.
          if (e[10] == 'C')
            file.image = file.selectedImage = FatImageSummary;
          else if (e[10] == 'H')
            file.image = file.selectedImage = FatImageHistory;
          dir.children.push_back(std::move(file));
        }
      }
      if (source_.exchangeFailed()) {
        listing_.failed = true;
        return;
      }
    }
    if (source_.exchangeFailed())
      listing_.failed = true;
  }

  FatSource &source_;
  FatDialect dialect_;
  const FatListHooks &hooks_;
  FatListing listing_;
};

} // namespace

// The fields have fixed width and no terminator, hence the explicit lengths: 8 + 1 + 3 = 12
// characters.
QString FileNodeText(const uint8_t *entry) {
  QString text = QString::fromLatin1(reinterpret_cast<const char *>(entry), 8);
  text += u'.';
  text += QString::fromLatin1(reinterpret_cast<const char *>(entry + 8), 3);
  return text;
}

// Takes the eight name bytes and the first extension byte, without a dot.
QString DirectoryNodeText(const uint8_t *entry) {
  return QString::fromLatin1(reinterpret_cast<const char *>(entry), 9);
}

// The Lister keeps references to the source and hooks but lives only within this call, so a
// temporary default for the hooks lasts long enough.
FatListing ListMediumNodes(FatSource &source, FatDialect dialect, const FatListHooks &hooks) {
  return Lister(source, dialect, hooks).run();
}
