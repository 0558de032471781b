#pragma once
// The VEL-11-family meter on its vendor-specific bulk interface: medium selection, geometry,
// raw sectors, directory changes and block-wise file reading over the libusb 0.1 link.

#include "core/meter/fatlist.h"
#include "core/meter/usblink.h"
#include "core/meter/volumeinfo.h"

#include <QByteArray>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

class QObject;

class TUsb11Port : public FatSource {
public:
  static constexpr uint16_t vendorId = 0xEB10;
  static constexpr uint16_t productId = 0x0751;
  static constexpr int configurationNumber = 1;
  static constexpr int interfaceNumber = 0;
  static constexpr int endpointOut = 0x01;
  static constexpr int endpointIn = 0x82;
  static constexpr int replySize = 64;
  static constexpr int sectorSize = 512;
  // Status word of the file opening when the meter cannot open the file.
  static constexpr uint16_t statusCannotOpen = 0xFF21;
  // How long an exchange may go without progress before the meter counts as silent.
  static constexpr int defaultNoProgressMs = 5000;

  enum Command : uint16_t {
    CmdReadSector = 0x0004,
    CmdReadGeometry = 0x0005,
    CmdChangeDirectory = 0x0008,
    CmdCloseFile = 0x0009,
    CmdReadBlock = 0x000A,
    CmdOpenFile = 0x000B,
    CmdConfirmMedium = 0x000E,
    CmdSelectInternal = 0x000F,
    CmdSelectCard = 0x0010,
    CmdAskCard = 0x0011,
    CmdStart = 0x0013,
  };

  // The port binds the link's library at once; a link that did not load leaves it inert.
  explicit TUsb11Port(std::unique_ptr<UsbLink> link);
  ~TUsb11Port() override;
  TUsb11Port(const TUsb11Port &) = delete;
  TUsb11Port &operator=(const TUsb11Port &) = delete;

  // Presence check and opening; run by the main window's timer.
  void Poll();
  // False only when the card is asked for and absent (or the meter stopped answering).
  bool SelectMedium(MeterMedium medium);
  void ReadVolumeInfo();
  // The count of bytes read into the buffer; the rest of the buffer is cleared.
  int ReadSector(uint32_t sector, SectorBuffer buffer);
  // Changes the meter's current directory; at most the first 8 bytes are sent.
  void SendName(const QByteArray &text);
  // Opens a file of the current directory by its 12-byte node text; the status word.
  uint16_t OpenMeterFile(const QByteArray &name);
  // Reads the next block of the open file into buffer A; the count of valid bytes as the
  // meter reports it.
  uint32_t ReadBlock();
  void CloseMeterFile();
  uint32_t ClusterToSector(uint32_t cluster) const;
  uint32_t NextCluster(uint32_t cluster);

  bool libraryLoaded() const { return loaded_ != 0; }
  // 0 disconnected, 2 connected.
  uint8_t connectionState() const { return connectionState_; }
  bool isOpen() const { return openFlag_ != 0; }
  uint32_t fileSize() const { return fileSize_; }
  const VolumeInfo &volumeInfo() const { return volume_; }
  const uint8_t *buffer(SectorBuffer which) const;
  const uint8_t *reply() const { return reply_.data(); }

  // Once an exchange has failed (no progress within the bound, or the device vanished),
  // every later operation fails at once until the failure is cleared.
  bool failed() const { return ioFailed_; }
  void ClearFailure() { ioFailed_ = false; }
  void setNoProgressMs(int ms) { noProgressMs_ = ms; }
  int noProgressMs() const { return noProgressMs_; }

  // FatSource
  const VolumeInfo &volume() const override { return volume_; }
  uint32_t readSectorInto(uint32_t sector, SectorBuffer which) override;
  const uint8_t *sectorBuffer(SectorBuffer which) const override { return buffer(which); }
  uint32_t clusterToSector(uint32_t cluster) const override { return ClusterToSector(cluster); }
  uint32_t nextCluster(uint32_t cluster) override { return NextCluster(cluster); }
  bool exchangeFailed() const override { return ioFailed_; }

private:
  using Clock = std::chrono::steady_clock;

  void Open();
  void Close();
  struct usb_device *findMeter();

  // The command word and its 64-byte reply, repeated until the reply comes whole.
  bool command(uint16_t code);
  bool writeStep(const uint8_t *bytes, int size);
  // One read of up to size bytes; the count read, or -1 once the exchange has failed.
  int readStep(uint8_t *bytes, int size);
  // The 64-byte read that follows a command; the reply is cleared first, so a short one
  // reads as zeros.
  bool readReply();
  bool parameters(const uint8_t *bytes, int size);
  int remainingMs(Clock::time_point deadline) const;
  void fail();
  void lost();
  uint8_t *bufferPtr(SectorBuffer which);

  std::unique_ptr<UsbLink> link_;
  struct usb_device *device_ = nullptr;
  struct usb_bus *bus_ = nullptr;
  usb_dev_handle *handle_ = nullptr;
  uint32_t fileSize_ = 0;
  uint8_t loaded_ = 0;
  uint8_t connectionState_ = 0;
  VolumeInfo volume_;
  uint8_t openFlag_ = 0;
  std::array<uint8_t, replySize> reply_{};
  std::array<uint8_t, sectorSize> bufferA_{};
  std::array<uint8_t, sectorSize> bufferB_{};
  std::array<uint8_t, sectorSize> bufferC_{};
  bool ioFailed_ = false;
  int noProgressMs_ = defaultNoProgressMs;
};
