#pragma once
// The VEL-10v2 on its FTDI USB serial chip: device polling and the meter's command words
// 0xFF04 to 0xFF11, one request and its reply at a time.

#include "core/meter/fatlist.h"
#include "core/meter/ftdilink.h"
#include "core/meter/volumeinfo.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class AtomicFile;

// Progress of a file streamed from the meter: its size once known, then each chunk.
struct MeterFileProgress {
  std::function<void(uint32_t)> setMaximum;
  std::function<void(uint32_t)> advance;
};

enum class MeterFileResult {
  Ok,
  CannotOpen,  // the meter cannot open the file
  LinkFailed,  // the meter stopped answering or the device failed
  BadChunk,    // a chunk longer than a sector
  WriteFailed, // the destination cannot be written
};

class TUsbPort : public FatSource {
public:
  // Status words of the meter.
  static constexpr uint16_t statusReady = 0xFF20;
  static constexpr uint16_t statusNameReceived = 0xFF21;
  static constexpr uint16_t statusCannotOpen = 0xFF22;
  static constexpr uint16_t statusFileOpen = 0xFF23;

  explicit TUsbPort(FtdiDriver &driver);

  uint8_t open = 0;
  VolumeInfo volumeInfo;
  int lastStatus = 0;
  uint32_t deviceCount = 0;
  uint8_t bufferA[512] = {};
  uint8_t bufferB[512] = {};
  uint8_t bufferC[512] = {};

  FtdiLink &link() { return link_; }

  void Poll();
  // False when the card is asked for and absent, or when the exchange fails.
  bool SelectMedium(MeterMedium medium);
  bool ReadVolumeInfo();
  uint32_t ReadSector(uint32_t sector, SectorBuffer buffer);
  bool SendName(const QByteArray &text);
  // Streams a file of the meter's current directory into dest; name is its 12-byte node text.
  // On any failure nothing is left at dest.
  MeterFileResult ReadMeterFile(const QByteArray &name, const QString &dest,
                                const MeterFileProgress &progress = {});
  // The same into an open file that the caller commits.
  MeterFileResult ReadMeterFileInto(const QByteArray &name, AtomicFile &out,
                                    const MeterFileProgress &progress = {});
  uint32_t ClusterToSector(uint32_t cluster) const;
  uint32_t NextCluster(uint32_t cluster);

  // An exchange failed part-way (the meter stopped answering, the device went away); the
  // port refuses further exchanges until ClearFailure, so a half-read reply is never parsed.
  bool failed() const { return failed_; }
  int failureStatus() const { return failureStatus_; }
  // Forgets a failure and drops whatever the meter still had on its way.
  void ClearFailure();
  // True while an operation is exchanging bytes (the UI may run meanwhile).
  bool busy() const { return busy_ > 0; }

  // FatSource
  const VolumeInfo &volume() const override { return volumeInfo; }
  uint32_t readSectorInto(uint32_t sector, SectorBuffer buffer) override {
    return ReadSector(sector, buffer);
  }
  const uint8_t *sectorBuffer(SectorBuffer buffer) const override;
  uint32_t clusterToSector(uint32_t cluster) const override { return ClusterToSector(cluster); }
  uint32_t nextCluster(uint32_t cluster) override { return NextCluster(cluster); }
  bool exchangeFailed() const override { return failed_; }

private:
  class BusyScope;
  uint8_t *buffer(SectorBuffer which);
  bool sendWord(uint16_t word);
  bool sendBytes(const uint8_t *bytes, uint32_t count);
  bool readBytes(uint8_t *bytes, uint32_t count);
  bool readWord(uint16_t &word);
  bool waitAck();
  bool waitStatus(uint16_t word);
  bool fail(int status);
  bool usable();

  FtdiDriver &driver_;
  FtdiLink link_;
  bool failed_ = false;
  int failureStatus_ = 0;
  int busy_ = 0;
};
