#pragma once
// Copying a measurement file from a meter's memory into the project directory, with the
// sound recording and its event list from "WAV_DATA" where the meter keeps them. The same
// code serves the drop onto the project tree and the command-line download.

#include "core/meter/usbport.h"
#include "core/meter/volumeinfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AtomicFile;
class Registry;
class TUsb11Port;

// What the copy needs of a USB port.
class MeterCopyPort {
public:
  virtual ~MeterCopyPort() = default;
  virtual bool selectMedium(MeterMedium medium) = 0;
  virtual bool sendName(const QByteArray &name) = 0;
  // Copies a file of the meter's current directory into an open file that the caller commits.
  virtual MeterFileResult copyInto(const QByteArray &name12, AtomicFile &out,
                                   const MeterFileProgress &progress) = 0;
  // Copies it to dest; nothing is left at dest on failure.
  MeterFileResult copyFile(const QByteArray &name12, const QString &dest,
                           const MeterFileProgress &progress);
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
  MeterFileResult copyInto(const QByteArray &name12, AtomicFile &out,
                           const MeterFileProgress &progress) override {
    return port_.ReadMeterFileInto(name12, out, progress);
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
  MeterFileResult copyInto(const QByteArray &name12, AtomicFile &out,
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
  QString projectPath; // the open project's file, whose name a copy must not take
};

enum class MeterCopyStatus {
  Copied,
  NotAFile,          // a directory or medium node: nothing happens
  UnsafeName,        // the name would lead outside the project directory
  ReservedName,      // the name is one of the program's own files in the project directory
  AlreadyRegistered, // the project already holds a file of that name
  Busy,              // the port is in another exchange
  MediumMissing,     // the card went away
  CannotOpen,        // the meter cannot open the file
  LinkFailed,        // the meter stopped answering
  BadChunk,          // the meter sent a block longer than a sector
  WriteFailed,       // the destination cannot be written
};

// Staged copies wait beside their places under temporary names until the caller commits
// them (after the import, when there is one), so a copy or an import that fails leaves the
// project directory as it was.
struct MeterCopyResult {
  MeterCopyResult();
  ~MeterCopyResult();
  MeterCopyResult(MeterCopyResult &&) noexcept;
  MeterCopyResult &operator=(MeterCopyResult &&) noexcept;

  MeterCopyStatus status = MeterCopyStatus::NotAFile;
  QString destination;
  QStringList written;                             // every file copied, the measurement first
  std::vector<std::unique_ptr<AtomicFile>> staged; // in the order of written
  bool import = false;                             // the measurement is to be imported
  char format = 'A';                               // binary format of the measurement
  QString problem; // for WriteFailed: what could not be written, and why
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

// A meter file name that would take the place of the program's own files in the project
// directory: the configuration, the database, the project file itself.
bool IsReservedMeterName(const QString &fileText, const QString &projectPath = QString());

// Copies the file, and its companions, and puts them in place.
MeterCopyResult CopyFromMeter(MeterCopyPort &port, const MeterCopyRequest &request,
                              Registry &fileList, const MeterCopyHooks &hooks = {});
// The same, leaving the copies under temporary names (result.staged) for the caller.
MeterCopyResult StageFromMeter(MeterCopyPort &port, const MeterCopyRequest &request,
                               Registry &fileList, const MeterCopyHooks &hooks = {});
// Puts the staged files in place from index first on (1 leaves out the measurement, whose
// data file the import writes), each undoably. False with result.problem when one cannot
// be placed; then every file is back as it was and nothing stays staged.
bool PlaceMeterCopy(MeterCopyResult &result, size_t first = 0);
// Makes the placed files stay.
void FinishMeterCopy(MeterCopyResult &result);
// PlaceMeterCopy of all the files, then FinishMeterCopy.
bool CommitMeterCopy(MeterCopyResult &result);
// Drops the staged files and brings back what the placed ones replaced.
void DropMeterCopy(MeterCopyResult &result);
