#pragma once
// Copying a measurement file from a meter's memory into the project directory, with the
// sound recording and its event list from "WAV_DATA" where the meter keeps them. The same
// code serves the drop onto the project tree and the command-line download.

#include "meter/usbport.h"
#include "meter/volumeinfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class Registry;
class TUsb11Port;

// What the copy needs of a USB port.
class MeterCopyPort {
public:
  virtual ~MeterCopyPort() = default;
  virtual bool selectMedium(MeterMedium medium) = 0;
  virtual bool sendName(const QByteArray &name) = 0;
  // Copies a file of the meter's current directory to dest; nothing is left at dest on failure.
  virtual MeterFileResult copyFile(const QByteArray &name12, const QString &dest,
                                   const MeterFileProgress &progress) = 0;
  virtual bool failed() const = 0;
  virtual void clearFailure() = 0;
  // True while the port is in the middle of another exchange.
  virtual bool busy() const = 0;
  // The VEL-11 family keeps recordings in "WAV_DATA" and writes format B files.
  virtual bool vel11Family() const = 0;
};

class UsbPortCopy : public MeterCopyPort {
public:
  explicit UsbPortCopy(TUsbPort &port) : port_(port) {}
  bool selectMedium(MeterMedium medium) override { return port_.SelectMedium(medium); }
  bool sendName(const QByteArray &name) override { return port_.SendName(name); }
  MeterFileResult copyFile(const QByteArray &name12, const QString &dest,
                           const MeterFileProgress &progress) override {
    return port_.ReadMeterFile(name12, dest, progress);
  }
  bool failed() const override { return port_.failed(); }
  void clearFailure() override { port_.ClearFailure(); }
  bool busy() const override { return port_.busy(); }
  bool vel11Family() const override { return false; }

private:
  TUsbPort &port_;
};

class Usb11PortCopy : public MeterCopyPort {
public:
  explicit Usb11PortCopy(TUsb11Port &port) : port_(port) {}
  bool selectMedium(MeterMedium medium) override;
  bool sendName(const QByteArray &name) override;
  // Opens the file, moves it block by block and closes it on the meter.
  MeterFileResult copyFile(const QByteArray &name12, const QString &dest,
                           const MeterFileProgress &progress) override;
  bool failed() const override;
  void clearFailure() override;
  bool busy() const override { return busy_; }
  bool vel11Family() const override { return true; }

private:
  TUsb11Port &port_;
  bool busy_ = false;
};

struct MeterCopyRequest {
  QString fileText;      // the file node's text, 12 characters
  QString directoryText; // its directory node's text; empty for a file in the medium's root
  QString mediumText;    // "MMC/SD" for the card, anything else the internal memory
  QString projectDir;
};

enum class MeterCopyStatus {
  Copied,
  NotAFile,          // a directory or medium node: nothing happens
  UnsafeName,        // the name would lead outside the project directory
  AlreadyRegistered, // the project already holds a file of that name
  Busy,              // the port is in another exchange
  MediumMissing,     // the card went away
  CannotOpen,        // the meter cannot open the file
  LinkFailed,        // the meter stopped answering
  BadChunk,          // the meter sent a block longer than a sector
  WriteFailed,       // the destination cannot be written
};

struct MeterCopyResult {
  MeterCopyStatus status = MeterCopyStatus::NotAFile;
  QString destination;
  QStringList written; // every file written, the measurement first
  bool import = false; // the measurement is to be imported
  char format = 'A';   // binary format of the measurement
};

struct MeterCopyHooks {
  std::function<void()> processEvents;
  // The wait dialog with its copy texts and the gauge at 0.
  std::function<void()> showProgress;
  std::function<void()> hideProgress;
  MeterFileProgress gauge;
};

// Where the copy of a file node goes: the project directory and the node text, blanks kept.
QString MeterDestination(const QString &projectDir, const QString &fileText);
// A node text that may become a file name in the project directory.
bool IsSafeMeterName(const QString &fileText);
// The unsigned 16-bit recordings flag at offset 42 of a format B header; 0 when too short.
uint16_t RecordingsFlag(const QByteArray &header);

MeterCopyResult CopyFromMeter(MeterCopyPort &port, const MeterCopyRequest &request,
                              Registry &fileList, const MeterCopyHooks &hooks = {});
