/*
 * Drives the meter over two USB bulk endpoints. Poll finds and opens the device, and SelectMedium
 * then loads the geometry that ClusterToSector and NextCluster calculate with. An exchange starts
 * in command, which sends a two-byte word and takes a 64-byte reply; parameters, data and a
 * further reply follow where the command has them. A failure sets ioFailed_, and the steps then
 * refuse to run until it is cleared or the device is opened afresh. Names and file blocks share
 * buffer A, while allocation table sectors go to buffer C.
 */
#include "core/meter/usb11port.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

uint32_t le32(const uint8_t *p) {
  return qFromLittleEndian<uint32_t>(p);
}

// The file size and block length of the VEL-11's replies come most significant byte first.
uint32_t be32(const uint8_t *p) {
  return qFromBigEndian<uint32_t>(p);
}

// A failing call that returns at once is retried after this pause, so that a wait for a
// silent meter does not spin.
constexpr auto retryPause = std::chrono::milliseconds(2);

} // namespace

// The library is initialised before its buses are enumerated. loaded_ stays 0 when nothing could
// be bound, which turns Poll into a no-op.
TUsb11Port::TUsb11Port(std::unique_ptr<UsbLink> link) : link_(std::move(link)) {
  if (!link_ || !link_->loaded())
    return;
  link_->init();
  loaded_ = 1;
  link_->findBusses();
}

TUsb11Port::~TUsb11Port() {
  Close();
}

// Refreshes the library's device lists and returns the first match of vendor and product. The
// pointer belongs to libusb's list, so it is fetched again on each poll and not freed here.
struct usb_device *TUsb11Port::findMeter() {
  link_->findDevices();
  for (bus_ = link_->getBusses(); bus_; bus_ = bus_->next) {
    for (struct usb_device *dev = bus_->devices; dev; dev = dev->next) {
      if (dev->descriptor.idVendor == vendorId && dev->descriptor.idProduct == productId)
        return dev;
    }
  }
  return nullptr;
}

// An open port only gets its device_ pointer renewed. A port that failed to open is tried again on
// the next call, because openFlag_ is still 0.
void TUsb11Port::Poll() {
  if (!loaded_)
    return;
  struct usb_device *found = findMeter();
  if (found) {
    device_ = found;
    if (!openFlag_)
      Open();
  } else if (openFlag_) {
    Close();
    openFlag_ = 0;
    connectionState_ = 0;
  }
}

// Expects device_ to be set by Poll. The connected state is set early and taken back if the
// configuration or the interface is refused.
void TUsb11Port::Open() {
  handle_ = link_->open(device_);
  if (!handle_) {
    openFlag_ = 0;
    connectionState_ = 0;
    return;
  }
  openFlag_ = 1;
  connectionState_ = 2;
  if (link_->setConfiguration(handle_, configurationNumber) < 0 ||
      link_->claimInterface(handle_, interfaceNumber) < 0) {
    // Closed directly and not through Close, which would also release an interface that may not
    // have been claimed.
    link_->close(handle_);
    handle_ = nullptr;
    openFlag_ = 0;
    connectionState_ = 0;
    return;
  }
  link_->resetEp(handle_, endpointIn);
  link_->clearHalt(handle_, endpointIn);
  link_->resetEp(handle_, endpointOut);
  link_->clearHalt(handle_, endpointOut);
  // A fresh device starts with a clean slate; an old failure belongs to the old one.
  ioFailed_ = false;
  // Low byte first, so 0x0013 goes out as 13 00. It bypasses command because no reply is read for
  // it, and its result is ignored.
  const uint8_t start[2] = {uint8_t(CmdStart & 0xFF), uint8_t(CmdStart >> 8)};
  link_->bulkWrite(handle_, endpointOut, reinterpret_cast<const char *>(start), 2, noProgressMs_);
}

// Does nothing without a handle, so Poll, lost and the destructor may call it one after another.
// The flags are left to the caller.
void TUsb11Port::Close() {
  if (!handle_)
    return;
  link_->releaseInterface(handle_, interfaceNumber);
  link_->close(handle_);
  handle_ = nullptr;
}

void TUsb11Port::fail() {
  ioFailed_ = true;
}

void TUsb11Port::lost() {
  // The meter is gone: the handle is dropped, so that the port reports it disconnected at
  // once and the next poll that finds it opens it afresh.
  fail();
  Close();
  openFlag_ = 0;
  connectionState_ = 0;
}

// Whole milliseconds left, rounded down and held at 0: 0.9 ms gives 0. Callers raise that to 1 so
// that each transfer gets a positive timeout.
int TUsb11Port::remainingMs(Clock::time_point deadline) const {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return int(std::max<long long>(left.count(), 0));
}

// One deadline covers all the attempts. An attempt sends the word again and needs a full 64-byte
// reply, so a 10-byte reply causes another round.
bool TUsb11Port::command(uint16_t code) {
  if (ioFailed_ || !handle_) {
    // A missing handle also sets the failure flag, so callers that check only ioFailed_ notice a
    // port that is not open.
    fail();
    return false;
  }
  const uint8_t word[2] = {uint8_t(code & 0xFF), uint8_t(code >> 8)};
  const auto deadline = Clock::now() + std::chrono::milliseconds(noProgressMs_);
  for (;;) {
    int w = link_->bulkWrite(handle_, endpointOut, reinterpret_cast<const char *>(word), 2,
                             std::max(1, remainingMs(deadline)));
    // Preset so that a write that finds the device gone skips the read and ends in lost. After
    // other write errors the read is still tried.
    int r = usberr::noDevice;
    if (w != usberr::noDevice) {
      reply_.fill(0);
      r = link_->bulkRead(handle_, endpointIn, reinterpret_cast<char *>(reply_.data()), replySize,
                          std::max(1, remainingMs(deadline)));
    }
    if (r == replySize)
      return true;
    if (r == usberr::noDevice || w == usberr::noDevice) {
      lost();
      return false;
    }
    if (remainingMs(deadline) == 0) {
      fail();
      return false;
    }
    // A short reply is followed up at once; only an error needs the pause.
    if (r < 0)
      std::this_thread::sleep_for(retryPause);
  }
}

bool TUsb11Port::writeStep(const uint8_t *bytes, int size) {
  if (ioFailed_ || !handle_) {
    fail();
    return false;
  }
  // Gives the library a valid pointer for the zero-length write, where bytes is null.
  static const uint8_t none[1] = {0};
  const auto deadline = Clock::now() + std::chrono::milliseconds(noProgressMs_);
  for (;;) {
    int w =
        link_->bulkWrite(handle_, endpointOut, reinterpret_cast<const char *>(bytes ? bytes : none),
                         size, std::max(1, remainingMs(deadline)));
    // A partial write does not count: the next round sends all the bytes again from the start. For
    // an empty write, a result of 0 is the full size.
    if (w == size)
      return true;
    if (w == usberr::noDevice) {
      lost();
      return false;
    }
    if (remainingMs(deadline) == 0) {
      fail();
      return false;
    }
    std::this_thread::sleep_for(retryPause);
  }
}

// Unlike command, this takes a short read, even one of 0 bytes, as success. Only negative results
// are retried until the deadline.
int TUsb11Port::readStep(uint8_t *bytes, int size) {
  if (ioFailed_ || !handle_) {
    fail();
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(noProgressMs_);
  for (;;) {
    int r = link_->bulkRead(handle_, endpointIn, reinterpret_cast<char *>(bytes), size,
                            std::max(1, remainingMs(deadline)));
    if (r >= 0)
      return std::min(r, size);
    if (r == usberr::noDevice) {
      lost();
      return -1;
    }
    if (remainingMs(deadline) == 0) {
      fail();
      return -1;
    }
    std::this_thread::sleep_for(retryPause);
  }
}

bool TUsb11Port::readReply() {
  reply_.fill(0);
  return readStep(reply_.data(), replySize) >= 0;
}

// An empty write goes out ahead of the parameter bytes, and if it fails they are not sent.
bool TUsb11Port::parameters(const uint8_t *bytes, int size) {
  return writeStep(nullptr, 0) && writeStep(bytes, size);
}

uint8_t *TUsb11Port::bufferPtr(SectorBuffer which) {
  switch (which) {
  case SectorBuffer::A:
    return bufferA_.data();
  case SectorBuffer::B:
    return bufferB_.data();
  case SectorBuffer::C:
    break;
  }
  return bufferC_.data();
}

const uint8_t *TUsb11Port::buffer(SectorBuffer which) const {
  return const_cast<TUsb11Port *>(this)->bufferPtr(which);
}

// Each command is followed by a second read, whose answer replaces the reply that command left in
// reply_. A zero first byte means there is no card; that returns false without setting the failure
// flag, so the internal medium can still be selected.
bool TUsb11Port::SelectMedium(MeterMedium medium) {
  if (medium == MeterMedium::Card) {
    if (!command(CmdAskCard))
      return false;
    if (!readReply() || reply_[0] == 0)
      return false;
    if (!command(CmdSelectCard) || !readReply())
      return false;
  } else {
    if (!command(CmdSelectInternal) || !readReply())
      return false;
  }
  if (!command(CmdConfirmMedium) || !readReply())
    return false;
  ReadVolumeInfo();
  return !ioFailed_;
}

// A failed exchange resets the geometry to its defaults, so figures from an earlier medium are not
// used by mistake.
void TUsb11Port::ReadVolumeInfo() {
  if (!command(CmdReadGeometry) || !readReply()) {
    volume_ = VolumeInfo{};
    return;
  }
  // The record is 30 bytes, packed without padding: the 32-bit field at 9 ends at 12 and the next
  // byte field sits at 13. That is why the values are read through le32 and not by overlaying a
  // struct.
  const uint8_t *g = reply_.data();
  volume_.rootDirSector = le32(g + 0);
  volume_.rootDirSectorCount = le32(g + 4);
  volume_.fatType = g[8];
  volume_.unused = le32(g + 9);
  volume_.sectorsPerCluster = g[13];
  volume_.clusterLimit = le32(g + 14);
  volume_.firstDataSector = le32(g + 18);
  volume_.fatSector = le32(g + 22);
  volume_.rootCluster = le32(g + 26);
}

// Returns 0 both for a failure and for an empty read; failed() tells them apart.
int TUsb11Port::ReadSector(uint32_t sector, SectorBuffer which) {
  uint8_t *target = bufferPtr(which);
  std::memset(target, 0, sectorSize);
  // Least significant byte first: sector 0x00012345 is sent as 45 23 01 00.
  const uint8_t number[4] = {uint8_t(sector), uint8_t(sector >> 8), uint8_t(sector >> 16),
                             uint8_t(sector >> 24)};
  if (!command(CmdReadSector) || !parameters(number, 4))
    return 0;
  int got = readStep(target, sectorSize);
  return got < 0 ? 0 : got;
}

uint32_t TUsb11Port::readSectorInto(uint32_t sector, SectorBuffer which) {
  return uint32_t(ReadSector(sector, which));
}

// Overwrites the start of buffer A. Shorter names are padded with zeros to 8 bytes, and a failure
// shows only through failed().
void TUsb11Port::SendName(const QByteArray &text) {
  std::memset(bufferA_.data(), 0, 12);
  std::memcpy(bufferA_.data(), text.constData(), std::min<qsizetype>(text.size(), 8));
  if (!command(CmdChangeDirectory) || !parameters(bufferA_.data(), 8))
    return;
  readReply();
}

// The reply mixes byte orders: the status word at 0 is little-endian, the size at 2 big-endian, so
// size bytes 00 00 02 00 mean 512. The size stays 0 when the exchange fails.
uint16_t TUsb11Port::OpenMeterFile(const QByteArray &name) {
  fileSize_ = 0;
  std::memset(bufferA_.data(), 0, 12);
  std::memcpy(bufferA_.data(), name.constData(), std::min<qsizetype>(name.size(), 12));
  if (!command(CmdOpenFile) || !parameters(bufferA_.data(), 12))
    return statusCannotOpen;
  if (!readReply())
    return statusCannotOpen;
  fileSize_ = be32(reply_.data() + 2);
  return qFromLittleEndian<uint16_t>(reply_.data());
}

// The data comes first and its length only in the reply after it, so the check has to wait for
// both. A count of 300 passes when 512 bytes arrived, but fails the exchange when only 256 did.
uint32_t TUsb11Port::ReadBlock() {
  if (!command(CmdReadBlock))
    return 0;
  std::memset(bufferA_.data(), 0, sectorSize);
  int got = readStep(bufferA_.data(), sectorSize);
  if (got < 0)
    return 0;
  if (!readReply())
    return 0;
  const uint32_t valid = be32(reply_.data());
  // A block that claims more bytes than arrived would hand stale bytes on as file data.
  if (uint32_t(got) < std::min<uint32_t>(valid, sectorSize)) {
    fail();
    return 0;
  }
  return valid;
}

void TUsb11Port::CloseMeterFile() {
  if (command(CmdCloseFile))
    readReply();
}

// Data clusters are numbered from 2. With 4 sectors per cluster and first data sector 100, cluster
// 5 starts at 3 * 4 + 100 = 112.
uint32_t TUsb11Port::ClusterToSector(uint32_t cluster) const {
  return (cluster - 2) * volume_.sectorsPerCluster + volume_.firstDataSector;
}

// Looks up the cluster's entry in the allocation table and overwrites buffer C on the way. A type
// other than 16 or 32 yields 0.
uint32_t TUsb11Port::NextCluster(uint32_t cluster) {
  // On a failed exchange the chain ends: no cluster number is at or above this one.
  constexpr uint32_t endOfChain = 0xFFFFFFFF;
  if (ioFailed_)
    return endOfChain;
  if (volume_.fatType == 16) {
    ReadSector(volume_.fatSector + cluster / 256, SectorBuffer::C);
    if (ioFailed_)
      return endOfChain;
    // A sector holds 256 two-byte entries: cluster 300 is in the table's second sector, at byte 44
    // * 2 = 88.
    const uint8_t *p = bufferC_.data() + (cluster % 256) * 2;
    return qFromLittleEndian<uint16_t>(p);
  }
  if (volume_.fatType == 32) {
    ReadSector(volume_.fatSector + cluster / 128, SectorBuffer::C);
    if (ioFailed_)
      return endOfChain;
    // A sector holds 128 four-byte entries, so cluster 300 is in the third sector at byte 176. The
    // top four bits of a FAT32 entry are reserved and masked off.
    return le32(bufferC_.data() + (cluster % 128) * 4) & 0x0FFFFFFF;
  }
  return 0;
}
