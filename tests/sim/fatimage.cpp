/*
 * Makes FAT disk images with mkfs.fat and the mtools programs, then reads them back sector by
 * sector with code of its own. Image::Build formats the medium, adds folders and files, sets
 * attributes and finally deletes entries. Volume takes the geometry from the boot sector; its
 * lookups then go from directory entries through cluster chains to file contents. Sector access
 * reopens the image each time, so changes made by a tool are seen, but the geometry is read only
 * once.
 */
#include "sim/fatimage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <map>
#include <set>

namespace fatimage {

namespace {

// The step through uint8_t stops bytes of 0x80 and above from being sign-extended where char is
// signed.
uint32_t le16(const QByteArray &b, int at) {
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8);
}
uint32_t le32(const QByteArray &b, int at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

// Succeeds only on a normal exit with code 0 within 60 seconds; otherwise error, if given,
// receives the reason.
bool run(const QString &program, const QStringList &args, QString *error) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // No user configuration of the tools may change how the image is made.
  env.insert("MTOOLSRC", "/dev/null");
  p.setProcessEnvironment(env);
  // mkfs.fat lives in /usr/sbin, which a normal user's PATH on Debian leaves out.
  QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty())
    path = QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"});
  if (path.isEmpty()) {
    if (error)
      *error = program + " is not installed";
    return false;
  }
  p.start(path, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    if (error)
      *error =
          program + " " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError());
    return false;
  }
  return true;
}

QString parentOf(const QString &path) {
  int slash = path.lastIndexOf('/');
  return slash < 0 ? QString() : path.left(slash);
}
// Without a slash lastIndexOf gives -1, so mid(0) returns the whole name.
QString leafOf(const QString &path) {
  return path.mid(path.lastIndexOf('/') + 1);
}

// Gives exactly width bytes, as a directory entry stores them: NULs become spaces, long names are
// cut and short ones filled up.
QByteArray padded(QByteArray name, int width) {
  for (char &c : name)
    if (c == '\0')
      c = ' ';
  name = name.left(width);
  while (name.size() < width)
    name.append(' ');
  return name;
}

} // namespace

// "A.TXT" becomes "A", seven spaces, a dot and "TXT". The result is 12 bytes even without an
// extension, and letter case is kept.
QByteArray NodeName(const QString &name) {
  QByteArray latin = name.toLatin1();
  int dot = latin.lastIndexOf('.');
  QByteArray base = dot < 0 ? latin : latin.left(dot);
  QByteArray ext = dot < 0 ? QByteArray() : latin.mid(dot + 1);
  return padded(base, 8) + '.' + padded(ext, 3);
}

// The caller owns the returned image. Any failed step returns null, and the partly built image is
// released with its pointer.
std::unique_ptr<Image> Image::Build(const Layout &layout, QString *error) {
  auto image = std::unique_ptr<Image>(new Image);
  if (!image->dir_.isValid()) {
    if (error)
      *error = "no temporary folder";
    return nullptr;
  }
  const int spc = layout.sectorsPerCluster ? layout.sectorsPerCluster : (layout.fatBits == 32 ? 8 : 4);
  int sizeKiB = layout.sizeKiB;
  if (sizeKiB == 0)
    sizeKiB = layout.fatBits == 32 ? spc * 65600 / 2 + 2048 : spc * 4200 / 2 + 1024;
  image->path_ = image->dir_.filePath("medium.img");
  QStringList mkfs{"-C",
                   image->path_,
                   QString::number(sizeKiB),
                   "-F",
                   QString::number(layout.fatBits),
                   "-s",
                   QString::number(spc),
                   "-S",
                   "512",
                   "-i",
                   "12345678"};
  if (!layout.label.isEmpty())
    mkfs << "-n" << layout.label;
  if (!run("mkfs.fat", mkfs, error))
    return nullptr;
  const QString img = image->path_;
  // Folders are made in the order listed, so a parent has to come before its children.
  for (const QString &d : layout.directories)
    if (!run("mmd", {"-i", img, "::" + d}, error))
      return nullptr;

  // Files are written in one run per target folder, from a source folder of their own.
  std::map<QString, QStringList> byFolder;
  QStringList readOnly;
  int group = 0;
  std::map<QString, QString> sourceFolder;
  for (const FileSpec &f : layout.files) {
    const QString folder = parentOf(f.path);
    // mcopy takes the target name from the source file, so equal names in different folders need
    // separate source folders.
    if (!sourceFolder.count(folder))
      sourceFolder[folder] = image->dir_.filePath(QString("src%1").arg(group++));
    QDir().mkpath(sourceFolder[folder]);
    const QString source = sourceFolder[folder] + "/" + leafOf(f.path);
    QFile out(source);
    if (!out.open(QIODevice::WriteOnly) || out.write(f.content) != f.content.size()) {
      if (error)
        *error = "cannot write " + source;
      return nullptr;
    }
    // Closing flushes the buffered bytes before mcopy, another process, reads the file.
    out.close();
    byFolder[folder] << source;
    if (f.readOnly)
      readOnly << "::" + f.path;
  }
  for (const auto &[folder, sources] : byFolder) {
    // "-D o" overwrites on a name clash, so the tool does not stop to ask.
    QStringList args{"-i", img, "-D", "o"};
    args << sources << "::" + folder + "/";
    if (!run("mcopy", args, error))
      return nullptr;
  }
  if (!readOnly.isEmpty() && !run("mattrib", QStringList{"-i", img, "+r"} + readOnly, error))
    return nullptr;
  // Deletions come last, since a later copy could reuse the freed directory entry and clusters.
  for (const QString &gone : layout.deleted) {
    Volume volume(img);
    auto entry = volume.find(gone);
    if (!entry) {
      if (error)
        *error = "nothing to delete at " + gone;
      return nullptr;
    }
    if (!run(entry->isDirectory() ? "mdeltree" : "mdel", {"-i", img, "::" + gone}, error))
      return nullptr;
  }
  return image;
}

// ok_ is set only at the very end, so an image without the boot signature, with other than
// 512-byte sectors or with zero sectors per cluster leaves it unset.
Volume::Volume(const QString &imagePath) : path_(imagePath) {
  QByteArray boot = readSector(0);
  if (uint8_t(boot[510]) != 0x55 || uint8_t(boot[511]) != 0xAA)
    return;
  bytesPerSector_ = le16(boot, 11);
  const uint32_t spc = uint8_t(boot[13]);
  reserved_ = le16(boot, 14);
  fatCount_ = uint8_t(boot[16]);
  const uint32_t rootEntries = le16(boot, 17);
  // A zero in the 16-bit field means that the value is in the 32-bit one; the same holds for the
  // FAT size below.
  totalSectors_ = le16(boot, 19) ? le16(boot, 19) : le32(boot, 32);
  fatSize_ = le16(boot, 22) ? le16(boot, 22) : le32(boot, 36);
  if (bytesPerSector_ != 512 || spc == 0)
    return;
  // Rounds up to whole sectors: 512 entries of 32 bytes take 32 sectors. FAT32 has zero root
  // entries here.
  const uint32_t rootSectors = (rootEntries * 32 + 511) / 512;
  const uint32_t firstData = reserved_ + fatCount_ * fatSize_ + rootSectors;
  clusterCount_ = (totalSectors_ - firstData) / spc;
  // The cluster count alone decides the FAT type.
  fatBits_ = clusterCount_ < 4085 ? 12 : clusterCount_ < 65525 ? 16 : 32;
  geometry_.sectorsPerCluster = uint8_t(spc);
  geometry_.fatType = uint8_t(fatBits_);
  geometry_.unused = totalSectors_;
  // Cluster numbers start at 2, so the last valid one is clusterCount_ + 1 and this limit is
  // exclusive.
  geometry_.clusterLimit = clusterCount_ + 2;
  geometry_.firstDataSector = firstData;
  geometry_.fatSector = reserved_;
  if (fatBits_ == 32) {
    geometry_.rootCluster = le32(boot, 44);
    geometry_.rootDirSector = firstData + (geometry_.rootCluster - 2) * spc;
    // On FAT32 the root is a cluster chain, with no fixed run of sectors to count.
    geometry_.rootDirSectorCount = 0;
  } else {
    geometry_.rootDirSector = reserved_ + fatCount_ * fatSize_;
    geometry_.rootDirSectorCount = rootSectors;
  }
  ok_ = true;
}

// The result has 512 bytes even when the read fails or falls short; missing bytes are zero, so
// callers may index freely.
QByteArray Volume::readSector(uint32_t sector) const {
  QByteArray bytes(512, '\0');
  QFile f(path_);
  if (f.open(QIODevice::ReadOnly) && f.seek(qint64(sector) * 512)) {
    QByteArray got = f.read(512);
    bytes.replace(0, got.size(), got);
  }
  return bytes;
}

bool Volume::writeSector(uint32_t sector, const QByteArray &bytes) {
  QFile f(path_);
  // ReadWrite keeps the rest of the image, whereas WriteOnly alone would truncate it.
  return bytes.size() == 512 && f.open(QIODevice::ReadWrite) && f.seek(qint64(sector) * 512) &&
         f.write(bytes) == 512;
}

uint32_t Volume::fatEntry(uint32_t cluster) const {
  const uint32_t width = fatBits_ == 32 ? 4 : 2;
  const uint32_t at = cluster * width;
  QByteArray s = readSector(reserved_ + at / 512);
  if (width == 2)
    return le16(s, int(at % 512));
  // The top four bits of a FAT32 entry are reserved and masked off. Cluster 300 is at byte 1200,
  // so in FAT sector 2 at offset 176.
  return le32(s, int(at % 512)) & 0x0FFFFFFF;
}

// Writes the entry to each copy of the FAT so that they stay alike, and stops at the first failed
// write.
bool Volume::setFatEntry(uint32_t cluster, uint32_t value) {
  const uint32_t width = fatBits_ == 32 ? 4 : 2;
  const uint32_t at = cluster * width;
  for (uint32_t copy = 0; copy < fatCount_; ++copy) {
    const uint32_t sector = reserved_ + copy * fatSize_ + at / 512;
    QByteArray s = readSector(sector);
    for (uint32_t i = 0; i < width; ++i)
      s[int(at % 512 + i)] = char((value >> (8 * i)) & 0xFF);
    if (!writeSector(sector, s))
      return false;
  }
  return true;
}

// Ends at a value below 2, at one past the last cluster, which includes the end mark, or at a
// cluster already seen, so a looped chain still terminates.
std::vector<uint32_t> Volume::chain(uint32_t first) const {
  std::vector<uint32_t> clusters;
  std::set<uint32_t> seen;
  for (uint32_t c = first; c >= 2 && c < geometry_.clusterLimit && seen.insert(c).second;
       c = fatEntry(c))
    clusters.push_back(c);
  return clusters;
}

// Directory 0 stands for the root, which is a fixed sector range except on FAT32.
std::vector<FoundEntry> Volume::entries(uint32_t directory) const {
  std::vector<uint32_t> sectors;
  if (directory == 0 && fatBits_ != 32) {
    for (uint32_t i = 0; i < geometry_.rootDirSectorCount; ++i)
      sectors.push_back(geometry_.rootDirSector + i);
  } else {
    for (uint32_t c : chain(directory == 0 ? geometry_.rootCluster : directory))
      for (uint32_t k = 0; k < geometry_.sectorsPerCluster; ++k)
        sectors.push_back(geometry_.firstDataSector + (c - 2) * geometry_.sectorsPerCluster + k);
  }
  std::vector<FoundEntry> found;
  for (uint32_t sector : sectors) {
    QByteArray s = readSector(sector);
    for (int i = 0; i < 16; ++i) {
      QByteArray raw = s.mid(i * 32, 32);
      // Skips an unused slot but goes on, so entries behind it are found too. Deleted and
      // long-name entries are kept; the find methods filter them.
      if (raw[0] == '\0')
        continue;
      FoundEntry e;
      e.raw = raw;
      e.where = {sector, i * 32};
      // The upper half of the cluster number at offset 20 counts only on FAT32.
      e.firstCluster = le16(raw, 26) | (fatBits_ == 32 ? le16(raw, 20) << 16 : 0);
      e.size = le32(raw, 28);
      found.push_back(e);
    }
  }
  return found;
}

std::optional<FoundEntry> Volume::findDirectory(uint32_t directory, const QByteArray &name8) const {
  const QByteArray want = padded(name8, 8);
  for (const FoundEntry &e : entries(directory)) {
    const uint8_t attr = uint8_t(e.raw[11]);
    // Passes over deleted entries (0xE5), long-name parts (0x0F) and whatever lacks the directory
    // bit. Only the eight name bytes are compared, not the extension.
    if (uint8_t(e.raw[0]) == 0xE5 || attr == 0x0F || !(attr & 0x10))
      continue;
    if (e.raw.left(8) == want)
      return e;
  }
  return std::nullopt;
}

// Expects the form NodeName returns: name in bytes 0 to 7, dot at 8, extension from 9. The mask
// 0x18 rules out directories and volume labels.
std::optional<FoundEntry> Volume::findFile(uint32_t directory, const QByteArray &name12) const {
  const QByteArray name = padded(name12.left(8), 8);
  const QByteArray ext = padded(name12.mid(9, 3), 3);
  for (const FoundEntry &e : entries(directory)) {
    const uint8_t attr = uint8_t(e.raw[11]);
    if (uint8_t(e.raw[0]) == 0xE5 || attr == 0x0F || (attr & 0x18))
      continue;
    if (e.raw.left(8) == name && e.raw.mid(8, 3) == ext)
      return e;
  }
  return std::nullopt;
}

// Each part but the last must be a directory. The last is tried as a directory first, then as a
// file; an empty path finds nothing. Case must match the stored name.
std::optional<FoundEntry> Volume::find(const QString &path) const {
  const QStringList parts = path.split('/', Qt::SkipEmptyParts);
  uint32_t dir = 0;
  for (int i = 0; i < parts.size(); ++i) {
    const bool last = i == parts.size() - 1;
    auto d = findDirectory(dir, parts[i].toLatin1());
    if (last) {
      if (d)
        return d;
      return findFile(dir, NodeName(parts[i]));
    }
    if (!d)
      return std::nullopt;
    dir = d->firstCluster;
  }
  return std::nullopt;
}

// Reads whole sectors until the size is reached, then cuts the excess: 700 bytes take two sectors,
// 1024 bytes, cut to 700. A chain that ends early gives fewer bytes than the entry states.
QByteArray Volume::readFile(const FoundEntry &file) const {
  QByteArray data;
  for (uint32_t c : chain(file.firstCluster))
    for (uint32_t k = 0; k < geometry_.sectorsPerCluster && uint32_t(data.size()) < file.size; ++k)
      data += readSector(geometry_.firstDataSector + (c - 2) * geometry_.sectorsPerCluster + k);
  return data.left(int(file.size));
}

} // namespace fatimage
