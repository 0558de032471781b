#pragma once
// FAT disk images for the simulated meters, made by the real tools (mkfs.fat, mmd, mcopy,
// mattrib, mdel, mrd) in a temporary folder, and a small reader that serves their sectors
// and finds directories and files the way a meter's firmware would.

#include "core/meter/volumeinfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace fatimage {

struct FileSpec {
  QString path; // "M1.VLH" in the root or "MEAS/M1.VLH"
  QByteArray content;
  bool readOnly = false;
};

struct Layout {
  int fatBits = 16;
  int sizeKiB = 0;           // 0: the smallest size that the tools accept for the type
  int sectorsPerCluster = 0; // 0: 4 for FAT16, 8 for FAT32
  QString label;             // empty: no volume label entry
  QStringList directories;   // made in this order: "MEAS", "WAV_DATA", "MEAS/SUB"
  std::vector<FileSpec> files;
  // Removed after everything was made, leaving deleted (0xE5) entries: files or directories.
  QStringList deleted;
};

// A built image file; the folder holding it lives as long as the object.
class Image {
public:
  static std::unique_ptr<Image> Build(const Layout &layout, QString *error = nullptr);
  QString path() const { return path_; }

private:
  QTemporaryDir dir_;
  QString path_;
};

// Where a directory entry lies in the image.
struct EntryLocation {
  uint32_t sector = 0;
  int offset = 0; // byte offset of the 32-byte entry inside the sector
};

struct FoundEntry {
  QByteArray raw; // the 32-byte directory entry
  EntryLocation where;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  bool isDirectory() const { return (uint8_t(raw[11]) & 0x10) != 0; }
};

class Volume {
public:
  explicit Volume(const QString &imagePath);
  bool ok() const { return ok_; }
  int fatBits() const { return fatBits_; }

  // Geometry as the meters report it; clusterLimit is the first cluster number past the volume.
  VolumeInfo geometry() const { return geometry_; }
  uint32_t clusterCount() const { return clusterCount_; }
  uint32_t totalSectors() const { return totalSectors_; }

  QByteArray readSector(uint32_t sector) const; // always 512 bytes (zeros past the end)
  bool writeSector(uint32_t sector, const QByteArray &bytes);
  uint32_t fatEntry(uint32_t cluster) const;
  bool setFatEntry(uint32_t cluster, uint32_t value); // in every FAT copy

  // Directories are named by their first cluster; 0 names the root (also on FAT32).
  std::vector<FoundEntry> entries(uint32_t directory) const;
  // Lookups as the firmware does them: blank-padded 8-byte names, deleted entries skipped.
  std::optional<FoundEntry> findDirectory(uint32_t directory, const QByteArray &name8) const;
  std::optional<FoundEntry> findFile(uint32_t directory, const QByteArray &name12) const;
  // A path of the tools' kind ("MEAS/M1.VLH"); nullopt when it is not there.
  std::optional<FoundEntry> find(const QString &path) const;
  QByteArray readFile(const FoundEntry &file) const;

private:
  std::vector<uint32_t> chain(uint32_t first) const;

  QString path_;
  bool ok_ = false;
  int fatBits_ = 0;
  uint32_t bytesPerSector_ = 512;
  uint32_t reserved_ = 0;
  uint32_t fatCount_ = 0;
  uint32_t fatSize_ = 0;
  uint32_t totalSectors_ = 0;
  uint32_t clusterCount_ = 0;
  VolumeInfo geometry_;
};

// Blank-padded 12-character node text "NAME    .EXT" of a tools' name "NAME.EXT".
QByteArray NodeName(const QString &name);

} // namespace fatimage
