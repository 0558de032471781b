/*
 * Fetches a measurement file from a meter through a port adapter and puts it, with any sound
 * companions, into the project directory as one all-or-nothing step. Staging refuses bad requests
 * before it talks to the meter, then selects the medium, walks to the directory and streams each
 * file into a temporary one. Committing places the staged files one after another and rolls them
 * all back if one cannot be placed. Both steps share MeterCopyResult, which owns the staged files,
 * so a caller that only stages must later place and finish them, or drop them.
 */
#include "core/meter/metercopy.h"

#include "core/items/registry.h"
#include "core/items/savefile.h"
#include "core/meter/usb11port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

constexpr uint32_t blockSize = 512;
// A meter that keeps reporting empty blocks moves nothing; it is as stuck as a silent one.
constexpr uint32_t maxEmptyBlocks = 4096;

MeterCopyStatus statusOf(MeterFileResult r) {
  switch (r) {
  case MeterFileResult::Ok:
    return MeterCopyStatus::Copied;
  case MeterFileResult::CannotOpen:
    return MeterCopyStatus::CannotOpen;
  case MeterFileResult::LinkFailed:
    return MeterCopyStatus::LinkFailed;
  case MeterFileResult::BadChunk:
    return MeterCopyStatus::BadChunk;
  case MeterFileResult::WriteFailed:
    return MeterCopyStatus::WriteFailed;
  }
  return MeterCopyStatus::LinkFailed;
}

void run(const std::function<void()> &f) {
  if (f)
    f();
}

// Swaps a three-letter extension and keeps the dot: "LOG00001.VLH" with "SRT" gives
// "LOG00001.SRT". The caller must have checked that a dot stands fourth from the end.
QString withExtension(const QString &text, const char *ext) {
  return text.left(text.size() - 3) + ext;
}

} // namespace

bool Usb11PortCopy::selectMedium(MeterMedium medium) {
  return port_.SelectMedium(medium);
}

bool Usb11PortCopy::sendName(const QByteArray &name) {
  port_.SendName(name);
  return !port_.failed();
}

bool Usb11PortCopy::failed() const {
  return port_.failed();
}
void Usb11PortCopy::clearFailure() {
  port_.ClearFailure();
}

MeterFileResult MeterCopyPort::copyFile(const QByteArray &name12, const QString &dest,
                                        const MeterFileProgress &progress) {
  AtomicFile out(dest);
  if (!out.open())
    return MeterFileResult::WriteFailed;
  const MeterFileResult r = copyInto(name12, out, progress);
  if (r == MeterFileResult::Ok && !out.commit())
    return MeterFileResult::WriteFailed;
  return r;
}

MeterFileResult Usb11PortCopy::copyInto(const QByteArray &name12, AtomicFile &out,
                                        const MeterFileProgress &progress) {
  // Clears the flag on every way out of the copy, early returns included, so a failed copy cannot
  // leave the port busy for good.
  struct Busy {
    bool &flag;
    explicit Busy(bool &f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } busy(busy_);
  const uint16_t status = port_.OpenMeterFile(name12);
  if (port_.failed())
    return MeterFileResult::LinkFailed;
  if (status == TUsb11Port::statusCannotOpen)
    return MeterFileResult::CannotOpen;
  const uint32_t size = port_.fileSize();
  if (progress.setMaximum)
    progress.setMaximum(size);
  uint32_t total = 0;
  uint32_t empty = 0;
  while (total < size) {
    const uint32_t valid = port_.ReadBlock();
    if (port_.failed())
      return MeterFileResult::LinkFailed;
    // Checked before the buffer is read, so no more than 512 bytes are ever taken from it.
    if (valid > blockSize) {
      port_.CloseMeterFile();
      return MeterFileResult::BadChunk;
    }
    empty = valid == 0 ? empty + 1 : 0;
    if (empty >= maxEmptyBlocks) {
      port_.CloseMeterFile();
      return MeterFileResult::LinkFailed;
    }
    const uint8_t *block = port_.buffer(SectorBuffer::A);
    // Bytes of a last block past the announced size are not part of the file.
    const uint32_t kept = std::min(valid, size - total);
    // With a size of 1000 and two blocks of 512, the first is kept whole and the second gives
    // min(512, 488) = 488 bytes, which ends the loop. The gauge is still advanced by the full 512.
    if (!out.write(reinterpret_cast<const char *>(block), kept)) {
      port_.CloseMeterFile();
      return MeterFileResult::WriteFailed;
    }
    total += kept;
    if (progress.advance)
      progress.advance(valid);
  }
  port_.CloseMeterFile();
  if (port_.failed())
    return MeterFileResult::LinkFailed;
  return MeterFileResult::Ok;
}

QString MeterDestination(const QString &projectDir, const QString &fileText) {
  return QDir(projectDir).filePath(fileText);
}

bool IsSafeMeterName(const QString &fileText) {
  if (fileText.contains(u'/') || fileText.contains(u'\\') || fileText.contains(QChar(0)))
    return false;
  const QString trimmed = fileText.trimmed();
  if (trimmed.isEmpty() || trimmed == "." || trimmed == "..")
    return false;
  // "..      .   ": a dot-name with a blank extension is the same name to the user.
  const QString base = fileText.left(fileText.size() - 4).trimmed();
  const QString ext = fileText.right(3).trimmed();
  return !(ext.isEmpty() && (base == "." || base == ".." || base.isEmpty()));
}

bool IsReservedMeterName(const QString &fileText, const QString &projectPath) {
  // Node texts may be padded with blanks, so names are compared without any blanks ("NADIR   .PRJ"
  // becomes "NADIR.PRJ") and also with only the ends trimmed, which still matches an own file with
  // a blank inside its name.
  QString name = fileText;
  name.remove(u' ');
  const QString given = fileText.trimmed();
  auto is = [&](const QString &own) {
    return name.compare(own, Qt::CaseInsensitive) == 0 ||
           given.compare(own, Qt::CaseInsensitive) == 0;
  };
  // The prefix test on the database name also catches the side files SQLite keeps next to it, such
  // as "-wal" and "-journal".
  if (is(QStringLiteral("VEL10MON.CFG")) ||
      name.endsWith(QStringLiteral(".PRJ"), Qt::CaseInsensitive) ||
      name.startsWith(QStringLiteral("Nadir.sqlite"), Qt::CaseInsensitive))
    return true;
  return !projectPath.isEmpty() && is(QFileInfo(projectPath).fileName());
}

// Defined here, where AtomicFile is complete: the header only declares it, and destroying a
// unique_ptr to it needs the full type.
MeterCopyResult::MeterCopyResult() = default;
MeterCopyResult::~MeterCopyResult() = default;
MeterCopyResult::MeterCopyResult(MeterCopyResult &&) noexcept = default;
MeterCopyResult &MeterCopyResult::operator=(MeterCopyResult &&) noexcept = default;

// On success the files stay in result.staged, since they can still be undone until
// FinishMeterCopy. On failure the drop cancels every staged file, also those before first and
// those not yet reached.
bool PlaceMeterCopy(MeterCopyResult &result, size_t first) {
  for (size_t i = first; i < result.staged.size(); ++i) {
    const SaveResult placed = result.staged[i]->commitUndoable();
    if (!placed) {
      result.problem = placed.problem;
      DropMeterCopy(result);
      return false;
    }
  }
  return true;
}

void FinishMeterCopy(MeterCopyResult &result) {
  for (auto &file : result.staged)
    file->finish();
  result.staged.clear();
}

bool CommitMeterCopy(MeterCopyResult &result) {
  if (!PlaceMeterCopy(result))
    return false;
  FinishMeterCopy(result);
  return true;
}

void DropMeterCopy(MeterCopyResult &result) {
  // The last placed first, so each file comes back as it stood.
  for (auto it = result.staged.rbegin(); it != result.staged.rend(); ++it)
    (*it)->cancel();
  result.staged.clear();
}

uint16_t RecordingsFlag(const QByteArray &header) {
  if (header.size() < 44)
    return 0;
  return qFromLittleEndian<uint16_t>(header.constData() + 42);
}

MeterCopyResult CopyFromMeter(MeterCopyPort &port, const MeterCopyRequest &request,
                              Registry &fileList, const MeterCopyHooks &hooks) {
  MeterCopyResult result = StageFromMeter(port, request, fileList, hooks);
  // A failed commit has already dropped the staged files, so the list of written names is emptied
  // to match.
  if (result.status == MeterCopyStatus::Copied && !CommitMeterCopy(result)) {
    result.written.clear();
    result.status = MeterCopyStatus::WriteFailed;
  }
  return result;
}

MeterCopyResult StageFromMeter(MeterCopyPort &port, const MeterCopyRequest &request,
                               Registry &fileList, const MeterCopyHooks &hooks) {
  MeterCopyResult result;
  const QString &text = request.fileText;
  result.destination = MeterDestination(request.projectDir, text);
  if (RegistryFindFile(fileList, result.destination)) {
    run(hooks.hideProgress);
    result.status = MeterCopyStatus::AlreadyRegistered;
    return result;
  }
  // A 12-character name such as "LOG00001.VLH" has its dot at index 8. The size test comes first
  // to keep the index from going negative, and withExtension relies on this shape later.
  if (text.size() < 4 || text[text.size() - 4] != u'.') {
    result.status = MeterCopyStatus::NotAFile;
    return result;
  }
  if (!IsSafeMeterName(text)) {
    result.status = MeterCopyStatus::UnsafeName;
    return result;
  }
  if (IsReservedMeterName(text, request.projectPath)) {
    result.status = MeterCopyStatus::ReservedName;
    return result;
  }
  // Tested before clearFailure, so a refused request does not wipe the failure state of the
  // exchange that is running.
  if (port.busy()) {
    result.status = MeterCopyStatus::Busy;
    return result;
  }
  port.clearFailure();

  // Moves result out, so each use must return at once. result.problem survives and still explains
  // a WriteFailed.
  auto linkEnd = [&](MeterCopyStatus status) {
    // Nothing half-done stays behind: a drop either brings its files or none of them.
    result.staged.clear();
    result.written.clear();
    run(hooks.hideProgress);
    result.status = status;
    return std::move(result);
  };

  const MeterMedium medium =
      request.mediumText == "MMC/SD" ? MeterMedium::Card : MeterMedium::Internal;
  if (!port.selectMedium(medium))
    return linkEnd(port.failed() ? MeterCopyStatus::LinkFailed : MeterCopyStatus::MediumMissing);
  run(hooks.processEvents);
  if (!port.sendName("/"))
    return linkEnd(MeterCopyStatus::LinkFailed);
  run(hooks.processEvents);
  if (!request.directoryText.isEmpty()) {
    if (!port.sendName(request.directoryText.toLatin1()))
      return linkEnd(MeterCopyStatus::LinkFailed);
    run(hooks.processEvents);
  }
  run(hooks.showProgress);

  // The target is checked before the meter starts sending, so a refusal leaves the
  // exchange clean.
  auto copyTo = [&](const QString &dest, const QString &nodeText) {
    auto out = std::make_unique<AtomicFile>(dest);
    if (!out->open()) {
      result.problem = out->problem();
      return MeterFileResult::WriteFailed;
    }
    const MeterFileResult r = port.copyInto(nodeText.toLatin1(), *out, hooks.gauge);
    if (r == MeterFileResult::WriteFailed)
      result.problem = out->problem();
    if (r == MeterFileResult::Ok) {
      // Both lists grow together and only on Ok, so entry i of one belongs to entry i of the
      // other. In the other cases out is destroyed here uncommitted.
      result.written << dest;
      result.staged.push_back(std::move(out));
    }
    return r;
  };
  MeterFileResult copied = copyTo(result.destination, text);
  if (copied != MeterFileResult::Ok) {
    if (copied == MeterFileResult::CannotOpen)
      run(hooks.processEvents);
    return linkEnd(statusOf(copied));
  }

  if (!port.vel11Family()) {
    result.import = true;
    result.format = 'A';
    result.status = MeterCopyStatus::Copied;
    return result;
  }

  const QString ext = result.destination.right(3);
  // Other files are copied but not marked for import, and no companions are looked for.
  if (ext != "VLH" && ext != "VLC") {
    run(hooks.hideProgress);
    result.status = MeterCopyStatus::Copied;
    return result;
  }
  // The measurement is still under its temporary name here, and it is the first entry staged. If
  // it cannot be opened, the header stays empty, the flag reads 0 and no companions are fetched.
  QFile measurement(result.staged.front()->temporaryPath());
  QByteArray header;
  if (measurement.open(QIODevice::ReadOnly))
    header = measurement.read(512);
  measurement.close();
  if (RecordingsFlag(header) != 0) {
    // Recordings are looked for on the card even when the measurement came from internal memory.
    // With no card, the measurement alone still counts as Copied.
    if (port.selectMedium(MeterMedium::Card)) {
      if (!port.sendName("/"))
        return linkEnd(MeterCopyStatus::LinkFailed);
      run(hooks.processEvents);
      if (!port.sendName("WAV_DATA"))
        return linkEnd(MeterCopyStatus::LinkFailed);
      run(hooks.processEvents);
      for (const char *companion : {"SRT", "WAV"}) {
        run(hooks.showProgress);
        const QString dest = withExtension(result.destination, companion);
        MeterFileResult r = copyTo(dest, withExtension(text, companion));
        // A companion the meter cannot open is skipped and the next one still tried; any other
        // failure drops the measurement too.
        if (r == MeterFileResult::CannotOpen) {
          run(hooks.hideProgress);
          continue;
        }
        if (r != MeterFileResult::Ok)
          return linkEnd(statusOf(r));
      }
    } else if (port.failed()) {
      return linkEnd(MeterCopyStatus::LinkFailed);
    }
  }
  result.import = true;
  result.format = 'B';
  result.status = MeterCopyStatus::Copied;
  return result;
}
