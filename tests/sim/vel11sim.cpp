/*
 * Stands in for the USB library and the meter behind it, serving disk images that are read on
 * demand. SimLink forwards the library calls to Vel11Sim, where live() decides whether a handle
 * still works. bulkWrite() gives two-byte words to command(); some of these need a zero-length
 * write and then a parameter of fixed size, which goes to parameter(). Both queue packets in
 * pending_, and bulkRead() hands out one per call. The volume layout is worked out anew from the
 * boot sector whenever it is needed, so a changed image takes effect without further steps.
 */
#include "sim/vel11sim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

uint32_t le16(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
// Built from single bytes, so neither alignment nor the host's byte order matters: 78 56 34 12
// gives 0x12345678.
uint32_t le32(const uint8_t *p) {
  return le16(p) | le16(p + 2) << 16;
}
void putLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(v >> (8 * i));
}
// High byte first, as the file size and the block's byte count are sent; the geometry fields use
// putLe32().
void putBe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(v >> (8 * (3 - i)));
}

constexpr int sectorSize = 512;

// Holds a plain reference, so the simulator must outlive the links it gives out.
class SimLink final : public UsbLink {
public:
  explicit SimLink(Vel11Sim &sim) : sim_(sim) {}
  bool loaded() const override { return true; }
  void init() override { sim_.init(); }
  int findBusses() override { return sim_.findBusses(); }
  int findDevices() override { return sim_.findDevices(); }
  struct usb_bus *getBusses() override {
    return sim_.getBusses();
  }
  usb_dev_handle *open(struct usb_device *device) override { return sim_.open(device); }
  int close(usb_dev_handle *h) override { return sim_.close(h); }
  int setConfiguration(usb_dev_handle *h, int c) override { return sim_.setConfiguration(h, c); }
  int claimInterface(usb_dev_handle *h, int i) override { return sim_.claimInterface(h, i); }
  int releaseInterface(usb_dev_handle *h, int i) override { return sim_.releaseInterface(h, i); }
  int resetEp(usb_dev_handle *h, unsigned int ep) override { return sim_.resetEp(h, ep); }
  int clearHalt(usb_dev_handle *h, unsigned int ep) override { return sim_.clearHalt(h, ep); }
  int bulkWrite(usb_dev_handle *h, int ep, const char *b, int n, int t) override {
    return sim_.bulkWrite(h, ep, b, n, t);
  }
  int bulkRead(usb_dev_handle *h, int ep, char *b, int n, int t) override {
    return sim_.bulkRead(h, ep, b, n, t);
  }

private:
  Vel11Sim &sim_;
};

// Pads to two digits, so endpoint 1 appears in the call log as 0x01.
std::string hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

} // namespace

Vel11Sim::Vel11Sim()
    : bus_(std::make_unique<struct usb_bus>()), decoyDevice_(std::make_unique<struct usb_device>()),
      meterDevice_(std::make_unique<struct usb_device>()) {
  std::memset(bus_.get(), 0, sizeof(struct usb_bus));
  std::memset(decoyDevice_.get(), 0, sizeof(struct usb_device));
  std::memset(meterDevice_.get(), 0, sizeof(struct usb_device));
  std::strcpy(bus_->dirname, "001");
  // The decoy has different ids, so a search that takes the first device instead of comparing ids
  // ends up with the wrong one.
  decoyDevice_->descriptor.idVendor = 0x0403;
  decoyDevice_->descriptor.idProduct = 0x6001;
  std::strcpy(decoyDevice_->filename, "002");
  meterDevice_->descriptor.idVendor = 0xEB10;
  meterDevice_->descriptor.idProduct = 0x0751;
  std::strcpy(meterDevice_->filename, "003");
  decoyDevice_->bus = bus_.get();
  meterDevice_->bus = bus_.get();
}

Vel11Sim::~Vel11Sim() {
  for (int fd : fds_)
    if (fd >= 0)
      ::close(fd);
}

std::unique_ptr<UsbLink> Vel11Sim::link() {
  return std::make_unique<SimLink>(*this);
}

// The old descriptor is closed first, so after a failed open the medium counts as absent. Images
// are opened read-only.
bool Vel11Sim::loadMedium(MediumIndex medium, const std::string &path) {
  if (fds_[medium] >= 0)
    ::close(fds_[medium]);
  fds_[medium] = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fds_[medium] >= 0;
}

void Vel11Sim::removeCard() {
  if (fds_[Card] >= 0)
    ::close(fds_[Card]);
  fds_[Card] = -1;
}

// The buffer is cleared first: with no medium it stays zero, and a short read keeps the bytes it
// got although the result is false. pread() leaves the file position alone.
bool Vel11Sim::read(int medium, uint64_t offset, uint8_t *bytes, size_t count) const {
  std::memset(bytes, 0, count);
  if (fds_[medium] < 0)
    return false;
  ssize_t got = ::pread(fds_[medium], bytes, count, off_t(offset));
  return got == ssize_t(count);
}

// A type of 0 goes back to reporting what the image really holds.
void Vel11Sim::setReportedFatType(MediumIndex medium, int fatType) {
  reportedFatType_[medium] = fatType;
}

void Vel11Sim::unplug() {
  plugged_ = false;
  // A handle remembers the generation it was opened in, so it stays dead even after plug().
  ++generation_;
}

void Vel11Sim::plug() {
  plugged_ = true;
}

// --- the disk image ---------------------------------------------------------------

Vel11Sim::Volume Vel11Sim::volumeOf(int medium) const {
  Volume v;
  uint8_t b[sectorSize];
  if (!read(medium, 0, b, sectorSize))
    return v;
  // Just 512-byte sectors are handled, and a cluster size of 0 must be refused because it is a
  // divisor below.
  if (le16(b + 11) != sectorSize || b[13] == 0)
    return v;
  const uint32_t reserved = le16(b + 14);
  const uint32_t fats = b[16];
  const uint32_t rootEntries = le16(b + 17);
  // The 16-bit total is 0 on volumes too large for it; the 32-bit field then holds the number.
  const uint32_t total = le16(b + 19) ? le16(b + 19) : le32(b + 32);
  const uint32_t fatSize16 = le16(b + 22);
  // FAT32 leaves the 16-bit FAT size at 0, which is what tells the types apart here.
  v.fat32 = fatSize16 == 0;
  const uint32_t fatSize = v.fat32 ? le32(b + 36) : fatSize16;
  v.sectorsPerCluster = b[13];
  v.fatSector = reserved;
  // Rounded up to whole sectors: 512 entries of 32 bytes take 32. On FAT32 the entry count is 0,
  // and so is this.
  v.rootDirSectorCount = (rootEntries * 32 + sectorSize - 1) / sectorSize;
  v.rootDirSector = reserved + fats * fatSize;
  v.firstDataSector = v.rootDirSector + v.rootDirSectorCount;
  v.clusterCount = (total - v.firstDataSector) / v.sectorsPerCluster;
  if (v.fat32) {
    v.rootCluster = le32(b + 44);
    // Clusters are numbered from 2, so root cluster 2 lies right at firstDataSector. This must
    // follow the lines above, which derive firstDataSector from the earlier rootDirSector.
    v.rootDirSector = v.firstDataSector + (v.rootCluster - 2) * v.sectorsPerCluster;
  }
  v.valid = true;
  return v;
}

std::vector<uint8_t> Vel11Sim::sector(int medium, uint32_t number) const {
  std::vector<uint8_t> s(sectorSize, 0);
  // The 64-bit product matters from sector 8388608 on, where the byte offset reaches 4 GiB. A
  // failed read leaves zeros.
  read(medium, uint64_t(number) * sectorSize, s.data(), sectorSize);
  return s;
}

uint32_t Vel11Sim::fatEntry(int medium, const Volume &v, uint32_t cluster) const {
  // Entries are 4 bytes wide on FAT32 and 2 on FAT16. Four bytes are read in both cases, and FAT16
  // uses the first two.
  const uint64_t at = uint64_t(v.fatSector) * sectorSize + uint64_t(cluster) * (v.fat32 ? 4 : 2);
  uint8_t e[4];
  if (!read(medium, at, e, 4))
    return 0x0FFFFFFF;
  return v.fat32 ? le32(e) & 0x0FFFFFFF : le16(e);
}

std::vector<uint32_t> Vel11Sim::chain(int medium, const Volume &v, uint32_t first) const {
  std::vector<uint32_t> clusters;
  // End marks lie past the last cluster and stop the walk, as do free entries. The size check
  // stops a chain that loops, after clusterCount + 1 numbers at most.
  for (uint32_t c = first; c >= 2 && c < v.clusterCount + 2 && clusters.size() <= v.clusterCount;
       c = fatEntry(medium, v, c))
    clusters.push_back(c);
  return clusters;
}

// Returns the raw slots, deleted and unused ones included, so callers must filter. Cluster 0 names
// the root.
std::vector<Vel11Sim::Entry> Vel11Sim::directory(int medium, uint32_t cluster) const {
  std::vector<Entry> entries;
  const Volume v = volumeOf(medium);
  if (!v.valid)
    return entries;
  std::vector<uint32_t> sectors;
  // The FAT16 root is a fixed run of sectors; the FAT32 root and all subdirectories are cluster
  // chains.
  if (cluster == 0 && !v.fat32) {
    for (uint32_t i = 0; i < v.rootDirSectorCount; ++i)
      sectors.push_back(v.rootDirSector + i);
  } else {
    for (uint32_t c : chain(medium, v, cluster == 0 ? v.rootCluster : cluster))
      for (uint32_t k = 0; k < v.sectorsPerCluster; ++k)
        sectors.push_back(v.firstDataSector + (c - 2) * v.sectorsPerCluster + k);
  }
  for (uint32_t s : sectors) {
    const auto bytes = sector(medium, s);
    for (int i = 0; i < sectorSize / 32; ++i) {
      Entry e;
      std::memcpy(e.raw, bytes.data() + i * 32, 32);
      entries.push_back(e);
    }
  }
  return entries;
}

std::vector<uint8_t> Vel11Sim::fileData(int medium, const Entry &entry) const {
  const Volume v = volumeOf(medium);
  const uint32_t size = le32(entry.raw + 28);
  uint32_t first = le16(entry.raw + 26);
  // The upper half of the cluster number is used on FAT32 alone.
  if (v.fat32)
    first |= le16(entry.raw + 20) << 16;
  std::vector<uint8_t> data;
  for (uint32_t c : chain(medium, v, first)) {
    for (uint32_t k = 0; k < v.sectorsPerCluster && data.size() < size; ++k) {
      const auto s = sector(medium, v.firstDataSector + (c - 2) * v.sectorsPerCluster + k);
      data.insert(data.end(), s.begin(), s.end());
    }
  }
  // Whole sectors were collected, so 700 bytes came as 1024 and are cut here. A chain that ends
  // early gives less than the entry's size.
  data.resize(std::min<size_t>(data.size(), size));
  return data;
}

// --- the library calls ------------------------------------------------------------

void Vel11Sim::init() {
  calls_.push_back("usb_init");
}

int Vel11Sim::findBusses() {
  calls_.push_back("usb_find_busses");
  return 1;
}

// Relinks the device list from the current plug state, the decoy first. It runs in findDevices(),
// so plugging or unplugging shows up in the list after the next search.
void Vel11Sim::rebuildBus() {
  struct usb_device *list[2];
  int n = 0;
  if (decoy_)
    list[n++] = decoyDevice_.get();
  if (plugged_)
    list[n++] = meterDevice_.get();
  for (int i = 0; i < n; ++i) {
    list[i]->prev = i > 0 ? list[i - 1] : nullptr;
    list[i]->next = i + 1 < n ? list[i + 1] : nullptr;
  }
  bus_->devices = n ? list[0] : nullptr;
}

int Vel11Sim::findDevices() {
  calls_.push_back("usb_find_devices");
  rebuildBus();
  return 0;
}

struct usb_bus *Vel11Sim::getBusses() {
  return bus_.get();
}

bool Vel11Sim::live(usb_dev_handle *handle) const {
  // The handle is the address of a member used as a token, so it may be compared but not
  // dereferenced.
  return handle == reinterpret_cast<const usb_dev_handle *>(&handleToken_) && plugged_ &&
         handleGeneration_ == generation_ && openHandles_ > 0;
}

usb_dev_handle *Vel11Sim::open(struct usb_device *device) {
  calls_.push_back("usb_open");
  if (device != meterDevice_.get() || !plugged_)
    return nullptr;
  ++openHandles_;
  // Ties the handle to the present plug-in and drops leftovers of the previous session. The
  // selected medium and directory are kept.
  handleGeneration_ = generation_;
  pending_.clear();
  awaiting_ = 0;
  started_ = false;
  return reinterpret_cast<usb_dev_handle *>(&handleToken_);
}

int Vel11Sim::close(usb_dev_handle *) {
  calls_.push_back("usb_close");
  if (openHandles_ > 0)
    --openHandles_;
  return 0;
}

int Vel11Sim::setConfiguration(usb_dev_handle *handle, int configuration) {
  calls_.push_back("usb_set_configuration " + std::to_string(configuration));
  if (!live(handle))
    return usberr::noDevice;
  return refuseConfiguration_ ? -16 : 0;
}

int Vel11Sim::claimInterface(usb_dev_handle *handle, int interface) {
  calls_.push_back("usb_claim_interface " + std::to_string(interface));
  return live(handle) ? 0 : usberr::noDevice;
}

int Vel11Sim::releaseInterface(usb_dev_handle *, int interface) {
  calls_.push_back("usb_release_interface " + std::to_string(interface));
  return 0;
}

int Vel11Sim::resetEp(usb_dev_handle *handle, unsigned int endpoint) {
  calls_.push_back("usb_resetep " + hex(endpoint));
  return live(handle) ? 0 : usberr::noDevice;
}

int Vel11Sim::clearHalt(usb_dev_handle *handle, unsigned int endpoint) {
  calls_.push_back("usb_clear_halt " + hex(endpoint));
  return live(handle) ? 0 : usberr::noDevice;
}

int Vel11Sim::bulkWrite(usb_dev_handle *handle, int endpoint, const char *bytes, int size, int) {
  if (!live(handle))
    return usberr::noDevice;
  if (endpoint != 0x01 || size < 0)
    return -22;
  std::vector<uint8_t> data(bytes, bytes + size);
  // Recorded before it is interpreted, so writes that the meter ignores show up too.
  transcript_.push_back({true, endpoint, data});
  const int expected = awaiting_ == 0x0004   ? 4
                       : awaiting_ == 0x0008 ? 8
                       : awaiting_ == 0x000B ? 12
                                             : -1;
  // No parameter is two bytes long, so such a write is taken as a command even while a parameter
  // is awaited, which is then given up.
  if (size == 2 && expected != 2) {
    command(uint16_t(data[0] | data[1] << 8));
  } else if (size == 0) {
    if (awaiting_)
      zeroLengthSeen_ = true;
  } else if (awaiting_ && zeroLengthSeen_ && size == expected) {
    parameter(data);
  }
  return size;
}

int Vel11Sim::bulkRead(usb_dev_handle *handle, int endpoint, char *bytes, int size, int timeout) {
  if (!live(handle))
    return usberr::noDevice;
  if (endpoint != 0x82)
    return -22;
  if (stalled_ || pending_.empty()) {
    // The wait is capped so that a long host timeout does not slow the tests; a timeout of 0 or
    // less waits for the cap.
    const int wait = timeout > 0 ? std::min(timeout, maxStallWaitMs_) : maxStallWaitMs_;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    return usberr::timedOut;
  }
  std::vector<uint8_t> packet = std::move(pending_.front());
  // Removed before the size check, so a packet that does not fit the buffer is lost.
  pending_.pop_front();
  if (int(packet.size()) > size)
    return -75; // the host asked for less than the meter sent
  std::memcpy(bytes, packet.data(), packet.size());
  transcript_.push_back({false, endpoint, packet});
  // Both countdowns count packets, and the one that reaches 0 is still delivered: after a setting
  // of 1, this packet is the last.
  if (stallAfter_ > 0 && --stallAfter_ == 0)
    stalled_ = true;
  if (unplugAfter_ > 0 && --unplugAfter_ == 0)
    unplug();
  return int(packet.size());
}

// --- the meter --------------------------------------------------------------------

void Vel11Sim::reply(std::vector<uint8_t> bytes) {
  pending_.push_back(std::move(bytes));
}

void Vel11Sim::command(uint16_t code) {
  // A command word starts afresh: whatever the meter still had to say is dropped.
  pending_.clear();
  awaiting_ = 0;
  zeroLengthSeen_ = false;
  if (code == 0x0013) {
    started_ = true;
    return;
  }
  // The short packet replaces the whole answer and the command is not carried out, so no parameter
  // is awaited either.
  if (shortReplies_ > 0) {
    --shortReplies_;
    reply(std::vector<uint8_t>(20, 0));
    return;
  }
  // Goes out ahead of any result. Commands with a parameter stop here until it arrives; the others
  // queue their result packet right behind.
  reply(reply64());
  switch (code) {
  case 0x0004:
  case 0x0008:
  case 0x000B:
    awaiting_ = code;
    break;
  case 0x0005: {
    const Volume v = volumeOf(medium_);
    std::vector<uint8_t> g = reply64();
    putLe32(g.data() + 0, v.rootDirSector);
    putLe32(g.data() + 4, v.fat32 ? 0 : v.rootDirSectorCount);
    g[8] = uint8_t(reportedFatType_[medium_] ? reportedFatType_[medium_] : v.fat32 ? 32 : 16);
    putLe32(g.data() + 9, v.clusterCount);
    g[13] = uint8_t(v.sectorsPerCluster);
    // The first number past the volume: 1000 clusters are numbered 2 to 1001, which gives 1002.
    putLe32(g.data() + 14, v.clusterCount + 2);
    putLe32(g.data() + 18, v.firstDataSector);
    putLe32(g.data() + 22, v.fatSector);
    putLe32(g.data() + 26, v.rootCluster);
    reply(g);
    break;
  }
  case 0x0009:
    fileIsOpen_ = false;
    openFile_.clear();
    reply(reply64());
    break;
  case 0x000A: {
    std::vector<uint8_t> block(sectorSize, 0);
    uint32_t valid = 0;
    if (fileIsOpen_) {
      // A 700-byte file yields 512, then 188, then 0 valid bytes. The block itself keeps its full
      // length, padded with zeros, and the count follows in a packet of its own.
      valid = uint32_t(std::min<size_t>(sectorSize, openFile_.size() - filePos_));
      std::copy_n(openFile_.begin() + long(filePos_), valid, block.begin());
      filePos_ += valid;
    }
    // Falsifies the count of one block; its data and the file position are not affected.
    if (claimedBlockLength_) {
      valid = claimedBlockLength_;
      claimedBlockLength_ = 0;
    }
    reply(block);
    std::vector<uint8_t> count = reply64();
    putBe32(count.data(), valid);
    reply(count);
    break;
  }
  case 0x000E:
    // 0x000F and 0x0010 merely note a medium; it takes effect here, starting at the root.
    medium_ = pendingMedium_;
    currentDir_ = 0;
    reply(reply64());
    break;
  case 0x000F:
    pendingMedium_ = Internal;
    reply(reply64());
    break;
  case 0x0010:
    pendingMedium_ = Card;
    reply(reply64());
    break;
  case 0x0011: {
    std::vector<uint8_t> r = reply64();
    // Judged by a usable boot sector, so an unformatted card image counts as no card.
    r[0] = volumeOf(Card).valid ? 1 : 0;
    reply(r);
    break;
  }
  default:
    reply(reply64());
    break;
  }
}

// bulkWrite() has checked the size, so the fixed offsets used below are in range. Clearing
// awaiting_ first means that another parameter needs its command again.
void Vel11Sim::parameter(const std::vector<uint8_t> &bytes) {
  const uint16_t code = awaiting_;
  awaiting_ = 0;
  zeroLengthSeen_ = false;
  switch (code) {
  case 0x0004:
    reply(sector(medium_, le32(bytes.data())));
    break;
  case 0x0008: {
    std::string name(bytes.begin(), bytes.end());
    // Cuts at the first zero byte and then strips blanks, so names padded either way compare
    // equal.
    name = name.substr(0, name.find('\0'));
    while (!name.empty() && name.back() == ' ')
      name.pop_back();
    if (name == "/") {
      currentDir_ = 0;
    } else {
      const bool fat32 = volumeOf(medium_).fat32;
      for (const Entry &e : directory(medium_, currentDir_)) {
        std::string entryName(reinterpret_cast<const char *>(e.raw), 8);
        while (!entryName.empty() && entryName.back() == ' ')
          entryName.pop_back();
        // The attribute must be exactly 0x10, so a directory with further attribute bits is not
        // found. With no match the directory stays as it was, and the reply is the same.
        if (e.raw[0] != 0xE5 && e.raw[0] != 0 && e.raw[11] == 0x10 && entryName == name) {
          // A parent entry holding cluster 0 leads to the root, since directory() reads 0 that
          // way.
          currentDir_ = le16(e.raw + 26) | (fat32 ? le16(e.raw + 20) << 16 : 0);
          break;
        }
      }
    }
    reply(reply64());
    break;
  }
  case 0x000B: {
    const std::string text(bytes.begin(), bytes.end());
    std::vector<uint8_t> r = reply64();
    uint16_t status = 0xFF21;
    fileIsOpen_ = false;
    // The name must have its dot at index 8, as in "M1      .VLH". A refused file gets the same
    // status as a missing one.
    if (std::find(refused_.begin(), refused_.end(), text) == refused_.end() && text[8] == '.') {
      for (const Entry &e : directory(medium_, currentDir_)) {
        // Skips deleted and unused slots, directories and volume labels; long-name entries carry
        // the label bit and go too.
        if (e.raw[0] == 0xE5 || e.raw[0] == 0 || (e.raw[11] & 0x18) != 0)
          continue;
        if (std::memcmp(e.raw, text.data(), 8) == 0 &&
            std::memcmp(e.raw + 8, text.data() + 9, 3) == 0) {
          // The whole file is loaded now, so later block reads do not depend on the medium or
          // directory selected by then.
          openFile_ = fileData(medium_, e);
          filePos_ = 0;
          fileIsOpen_ = true;
          status = 0xFF23;
          ++fileOpens_;
          break;
        }
      }
    }
    // The status goes low byte first but the size high byte first: 700 is sent as 00 00 02 BC.
    r[0] = uint8_t(status);
    r[1] = uint8_t(status >> 8);
    putBe32(r.data() + 2, fileIsOpen_ ? uint32_t(openFile_.size()) : 0);
    reply(r);
    break;
  }
  default:
    break;
  }
}
