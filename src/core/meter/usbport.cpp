/*
 * Drives the meter over an FTDI byte stream: command words go out, and acknowledge bytes, status
 * words and data come back. All of this passes through sendBytes and readBytes, which refuse to
 * run after a failure and record the first one. Poll clears that record when it opens the chip,
 * ClearFailure on request. SelectMedium has to load the geometry before the cluster methods give
 * meaningful results. Buffer A serves directory names and file chunks, buffer C the allocation
 * table.
 */
#include "core/meter/usbport.h"

#include "core/items/appstate.h"
#include "core/items/savefile.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr uint16_t cmdReadSector = 0xFF04;
constexpr uint16_t cmdReadGeometry = 0xFF05;
constexpr uint16_t cmdChangeDirectory = 0xFF08;
constexpr uint16_t cmdReadFile = 0xFF0A;
constexpr uint16_t cmdConfirmMedium = 0xFF0E;
constexpr uint16_t cmdSelectInternal = 0xFF0F;
constexpr uint16_t cmdSelectCard = 0xFF10;
constexpr uint16_t cmdAskCard = 0xFF11;
constexpr uint8_t ack = 0x01;
constexpr uint32_t sectorSize = 512;
// A meter that keeps sending the wrong bytes is as stuck as a silent one.
constexpr uint32_t maxSkipped = 65536;

uint32_t le32(const uint8_t *p) {
  return qFromLittleEndian<uint32_t>(p);
}

} // namespace

// Counts and does not just flag, because operations nest: SelectMedium calls ReadVolumeInfo, whose
// end must leave the port busy. The destructor covers the many early returns.
class TUsbPort::BusyScope {
public:
  explicit BusyScope(TUsbPort &port) : port_(port) { ++port_.busy_; }
  ~BusyScope() { --port_.busy_; }

private:
  TUsbPort &port_;
};

TUsbPort::TUsbPort(FtdiDriver &driver) : driver_(driver), link_(driver) {
  // Application events are processed from inside this callback, so their handlers can run while an
  // exchange is unfinished.
  link_.setIdle([] { App().processEvents(); });
}

// The listing result is kept in a local because opening overwrites lastStatus. Only
// FtdiDeviceNotFound closes the port; other listing errors leave an open one as it is.
void TUsbPort::Poll() {
  int status = driver_.listDevices(deviceCount);
  lastStatus = status;
  if (status == FtdiOk && open == 0) {
    lastStatus = driver_.openByIndex(0);
    open = lastStatus == FtdiOk ? 1 : 0;
    if (open) {
      failed_ = false;
      failureStatus_ = 0;
    }
  }
  if (status == FtdiDeviceNotFound) {
    open = 0;
    // An exchange still waiting on the vanished chip ends at once instead of at its bound.
    driver_.closeDevice();
  }
}

// lastStatus follows the latest error while failureStatus_ keeps the first, which is nearer the
// cause. Returning false lets callers fail and return in one expression.
bool TUsbPort::fail(int status) {
  lastStatus = status;
  if (!failed_) {
    failed_ = true;
    failureStatus_ = status;
  }
  return false;
}

// Gate for every transfer. A port that is not open records FtdiInvalidHandle as its failure.
bool TUsbPort::usable() {
  if (failed_)
    return false;
  if (!open)
    return fail(FtdiInvalidHandle);
  return true;
}

void TUsbPort::ClearFailure() {
  failed_ = false;
  failureStatus_ = 0;
  if (!open)
    return;
  // Discards leftovers of the broken exchange, which would otherwise be read as the answer to the
  // next command. The limit of 64 reads, at most 32768 bytes, keeps a meter that goes on sending
  // from holding the loop.
  uint8_t scratch[512];
  for (int i = 0; i < 64; ++i) {
    uint32_t got = 0;
    if (driver_.readAvailable(scratch, sizeof scratch, got) != FtdiOk || got == 0)
      break;
  }
}

uint8_t *TUsbPort::buffer(SectorBuffer which) {
  switch (which) {
  case SectorBuffer::A:
    return bufferA;
  case SectorBuffer::B:
    return bufferB;
  case SectorBuffer::C:
    return bufferC;
  }
  return bufferA;
}

const uint8_t *TUsbPort::sectorBuffer(SectorBuffer which) const {
  return const_cast<TUsbPort *>(this)->buffer(which);
}

bool TUsbPort::sendBytes(const uint8_t *bytes, uint32_t count) {
  if (!usable())
    return false;
  int status = link_.write(bytes, count);
  lastStatus = status;
  return status == FtdiOk || fail(status);
}

bool TUsbPort::sendWord(uint16_t word) {
  // Low byte first: 0xFF04 is sent as 04 FF.
  const uint8_t bytes[2] = {uint8_t(word & 0xFF), uint8_t(word >> 8)};
  return sendBytes(bytes, 2);
}

bool TUsbPort::readBytes(uint8_t *bytes, uint32_t count) {
  if (!usable())
    return false;
  int status = link_.read(bytes, count);
  lastStatus = status;
  return status == FtdiOk || fail(status);
}

// The argument is left unchanged when the read fails.
bool TUsbPort::readWord(uint16_t &word) {
  uint8_t bytes[2];
  if (!readBytes(bytes, 2))
    return false;
  word = qFromLittleEndian<uint16_t>(bytes);
  return true;
}

// Skips bytes until the acknowledge arrives, giving up after 65536 of them.
bool TUsbPort::waitAck() {
  for (uint32_t i = 0; i < maxSkipped; ++i) {
    uint8_t byte = 0;
    if (!readBytes(&byte, 1))
      return false;
    if (byte == ack)
      return true;
  }
  return fail(FtdiStalled);
}

// Skips whole words, not single bytes, so the stream must stand at a word boundary when this is
// called.
bool TUsbPort::waitStatus(uint16_t wanted) {
  for (uint32_t i = 0; i < maxSkipped; ++i) {
    uint16_t word = 0;
    if (!readWord(word))
      return false;
    if (word == wanted)
      return true;
  }
  return fail(FtdiStalled);
}

bool TUsbPort::SelectMedium(MeterMedium medium) {
  BusyScope scope(*this);
  if (medium == MeterMedium::Card) {
    uint16_t present = 0;
    if (!sendWord(cmdAskCard) || !waitStatus(statusReady) || !readWord(present))
      return false;
    // An absent card is an answer and not a link failure, so the port stays usable.
    if (present == 0)
      return false;
  }
  // The choice and its confirmation go out back to back; the meter's status is awaited once, after
  // both.
  if (!sendWord(medium == MeterMedium::Card ? cmdSelectCard : cmdSelectInternal) ||
      !sendWord(cmdConfirmMedium) || !waitStatus(statusReady))
    return false;
  return ReadVolumeInfo();
}

// Reads a packed 24-byte record. The cluster limit takes only 16 bits here, so the next fields
// start at 16 and 20.
bool TUsbPort::ReadVolumeInfo() {
  BusyScope scope(*this);
  uint8_t g[24];
  if (!sendWord(cmdReadGeometry) || !readBytes(g, sizeof g))
    return false;
  VolumeInfo v;
  v.rootDirSector = le32(g);
  v.rootDirSectorCount = le32(g + 4);
  v.fatType = g[8];
  v.unused = le32(g + 9);
  v.sectorsPerCluster = g[13];
  v.clusterLimit = qFromLittleEndian<uint16_t>(g + 14);
  v.firstDataSector = le32(g + 16);
  v.fatSector = le32(g + 20);
  // Stored only after a complete read, so a failure keeps the previous geometry.
  volumeInfo = v;
  return true;
}

// The sector number may follow only after the acknowledge. The result is 512 or 0, and the buffer
// is not cleared beforehand.
uint32_t TUsbPort::ReadSector(uint32_t sector, SectorBuffer which) {
  BusyScope scope(*this);
  const uint8_t number[4] = {uint8_t(sector), uint8_t(sector >> 8), uint8_t(sector >> 16),
                             uint8_t(sector >> 24)};
  if (!sendWord(cmdReadSector) || !waitAck() || !sendBytes(number, 4) ||
      !readBytes(buffer(which), sectorSize))
    return 0;
  return sectorSize;
}

// No status is read after the name, so true means that it was sent and not that the meter changed
// directory.
bool TUsbPort::SendName(const QByteArray &text) {
  BusyScope scope(*this);
  std::memset(bufferA, 0, 12);
  std::memcpy(bufferA, text.constData(), size_t(std::min<qsizetype>(text.size(), 8)));
  return sendWord(cmdChangeDirectory) && waitAck() && sendBytes(bufferA, 8);
}

MeterFileResult TUsbPort::ReadMeterFile(const QByteArray &name, const QString &dest,
                                        const MeterFileProgress &progress) {
  // The file appears only when it is whole, so a transfer that breaks off leaves nothing.
  AtomicFile out(dest);
  // The destination is opened before the meter is asked for anything, so one that cannot be
  // written costs no transfer.
  if (!out.open())
    return MeterFileResult::WriteFailed;
  const MeterFileResult r = ReadMeterFileInto(name, out, progress);
  if (r == MeterFileResult::Ok && !out.commit())
    return MeterFileResult::WriteFailed;
  return r;
}

// Expects out to be open already and leaves the commit to the caller. The name is padded with
// zeros to 12 bytes.
MeterFileResult TUsbPort::ReadMeterFileInto(const QByteArray &name, AtomicFile &out,
                                            const MeterFileProgress &progress) {
  BusyScope scope(*this);
  uint8_t nameBytes[12] = {};
  std::memcpy(nameBytes, name.constData(), size_t(std::min<qsizetype>(name.size(), 12)));
  if (!sendWord(cmdReadFile) || !waitStatus(statusReady) || !sendBytes(nameBytes, 12) ||
      !waitStatus(statusNameReceived))
    return MeterFileResult::LinkFailed;
  // Two different words can end this wait, so waitStatus does not fit; other words are skipped up
  // to the same limit. A refused file does not mark the link as failed.
  for (uint32_t i = 0;; ++i) {
    uint16_t word = 0;
    if (i >= maxSkipped) {
      fail(FtdiStalled);
      return MeterFileResult::LinkFailed;
    }
    if (!readWord(word))
      return MeterFileResult::LinkFailed;
    if (word == statusCannotOpen)
      return MeterFileResult::CannotOpen;
    if (word == statusFileOpen)
      break;
    App().processEvents();
  }
  uint8_t sizeBytes[4];
  if (!readBytes(sizeBytes, 4))
    return MeterFileResult::LinkFailed;
  const uint32_t size = le32(sizeBytes);
  if (progress.setMaximum)
    progress.setMaximum(size);

  uint32_t total = 0;
  uint32_t emptyChunks = 0;
  // Each chunk is a two-byte length followed by that many bytes. A size of 0 skips the loop and
  // gives an empty file.
  while (total < size) {
    uint8_t lengthBytes[2];
    if (!readBytes(lengthBytes, 2))
      return MeterFileResult::LinkFailed;
    const uint32_t length = qFromLittleEndian<uint16_t>(lengthBytes);
    if (length > sectorSize) {
      // The rest of the stream cannot be framed any more.
      fail(FtdiIoError);
      return MeterFileResult::BadChunk;
    }
    if (length > 0 && !readBytes(bufferA, length))
      return MeterFileResult::LinkFailed;
    // Bytes of a last chunk past the announced size are not part of the file.
    const uint32_t kept = std::min(length, size - total);
    if (!out.write(reinterpret_cast<const char *>(bufferA), kept))
      return MeterFileResult::WriteFailed;
    total += kept;
    // Progress receives the full chunk length, so the sum can pass the maximum: 1024 against 1000
    // in that case.
    if (progress.advance)
      progress.advance(length);
    // A meter sending empty chunks forever moves no file bytes: it is as stuck as a silent one.
    emptyChunks = length == 0 ? emptyChunks + 1 : 0;
    if (emptyChunks >= maxSkipped) {
      fail(FtdiStalled);
      return MeterFileResult::LinkFailed;
    }
  }
  return MeterFileResult::Ok;
}

// Clusters are counted from 2, so cluster 2 is the first data sector itself.
uint32_t TUsbPort::ClusterToSector(uint32_t cluster) const {
  return (cluster - 2) * volumeInfo.sectorsPerCluster + volumeInfo.firstDataSector;
}

// Uses two-byte table entries whatever fatType says, and overwrites buffer C. Cluster 300 has its
// entry at byte 600, which is the second sector at offset 88. Offsets are even, so an entry never
// straddles two sectors. A failed read returns 0xFFFF, an end-of-chain mark in FAT16, so a chain
// walk stops there.
uint32_t TUsbPort::NextCluster(uint32_t cluster) {
  const uint32_t c = uint16_t(cluster);
  if (ReadSector(volumeInfo.fatSector + (2 * c) / sectorSize, SectorBuffer::C) != sectorSize)
    return 0xFFFF;
  const uint32_t offset = (2 * c) % sectorSize;
  return qFromLittleEndian<uint16_t>(bufferC + offset);
}
