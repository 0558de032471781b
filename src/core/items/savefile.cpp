#include "core/items/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kTemporaryMark[] = ".vel10mon-";
const char kTemporaryEnd[] = ".tmp";
constexpr int kRandomLength = 6;
constexpr int kMaxLinkHops = 40;

QString shown(const QString &path) {
  return QDir::toNativeSeparators(path);
}

// A failure: the sentence for the user, with the reason after the file's name.
SaveResult failed(const QString &path, const QString &reason = QString()) {
  SaveResult r;
  r.reason = reason;
  r.problem = reason.isEmpty()
                  ? QStringLiteral("Nie można zapisać pliku %1.").arg(shown(path))
                  : QStringLiteral("Nie można zapisać pliku %1: %2.").arg(shown(path), reason);
  return r;
}

QString kindOf(mode_t mode) {
  if (S_ISDIR(mode))
    return QStringLiteral("katalog");
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return QStringLiteral("urządzenie");
  if (S_ISFIFO(mode))
    return QStringLiteral("potok FIFO");
  if (S_ISSOCK(mode))
    return QStringLiteral("gniazdo");
  if (S_ISLNK(mode))
    return QStringLiteral("dowiązanie symboliczne");
  return QStringLiteral("plik specjalny");
}

QString notRegular(mode_t mode) {
  return QStringLiteral("pod tą nazwą jest %1, a nie zwykły plik").arg(kindOf(mode));
}

// Where a save of path lands: path itself, or with links followed the file they lead to.
struct Target {
  QString path; // the file that is replaced
  QString dir;
  QByteArray name; // its name inside dir, in the file-name encoding
  bool exists = false;
  mode_t mode = 0;
};

struct Resolved {
  Target target;
  SaveResult check;
};

Resolved resolve(const QString &requested, LinkRule links) {
  Resolved r;
  // The system would end the name at a NUL and write another file; a trailing separator
  // names a folder, which a save never is.
  if (requested.isEmpty() || requested.contains(QChar(0)) || requested.endsWith(u'/')) {
    r.check = failed(requested, QStringLiteral("nazwa pliku jest nieprawidłowa"));
    return r;
  }
  QString path = QDir::cleanPath(QFileInfo(requested).absoluteFilePath());
  for (int hop = 0;; ++hop) {
    struct stat st {};
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) {
      if (errno != ENOENT) {
        r.check = failed(requested);
        return r;
      }
      r.target.exists = false;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      r.target.exists = true;
      r.target.mode = st.st_mode;
      break;
    }
    if (links == LinkRule::Refuse) {
      r.check = failed(requested, QStringLiteral("pod tą nazwą jest dowiązanie symboliczne"));
      return r;
    }
    const QString next = QFileInfo(path).symLinkTarget();
    if (hop >= kMaxLinkHops || next.isEmpty()) {
      r.check = failed(requested);
      return r;
    }
    path = QDir::cleanPath(next);
  }
  const QFileInfo info(path);
  r.target.path = path;
  r.target.dir = info.absolutePath();
  r.target.name = QFile::encodeName(info.fileName());
  if (r.target.name.isEmpty()) {
    r.check = failed(requested);
    return r;
  }
  if (r.target.exists) {
    if (!S_ISREG(r.target.mode)) {
      r.check = failed(requested, notRegular(r.target.mode));
      return r;
    }
    // A file without any write permission was marked read-only on purpose; that binds
    // root as well.
    if ((r.target.mode & 0222) == 0 || access(QFile::encodeName(path).constData(), W_OK) != 0) {
      r.check = failed(requested, QStringLiteral("plik jest tylko do odczytu"));
      return r;
    }
  }
  r.check.ok = true;
  return r;
}

bool isOurTemporary(const char *entry, const QByteArray &name) {
  const QByteArray e(entry);
  const QByteArray prefix = name + kTemporaryMark;
  const qsizetype expected = prefix.size() + kRandomLength + qsizetype(sizeof kTemporaryEnd - 1);
  if (e.size() != expected || !e.startsWith(prefix) || !e.endsWith(kTemporaryEnd))
    return false;
  for (qsizetype i = prefix.size(); i < prefix.size() + kRandomLength; ++i) {
    const char c = e[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

// Temporaries an earlier save of the same file left behind when it was killed. One still
// held by a running save is locked and stays; a link or anything but a regular file under
// such a name is not the program's and stays too.
void removeStaleTemporaries(int dirFd, const QByteArray &name) {
  const int scanFd = dup(dirFd);
  if (scanFd < 0)
    return;
  DIR *dir = fdopendir(scanFd);
  if (!dir) {
    close(scanFd);
    return;
  }
  while (dirent *entry = readdir(dir)) {
    if (!isOurTemporary(entry->d_name, name))
      continue;
    const int fd =
        openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
      continue;
    struct stat opened {};
    struct stat named {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_ino == opened.st_ino && named.st_dev == opened.st_dev)
      unlinkat(dirFd, entry->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

std::function<void(const QString &)> &beforeReplace() {
  static std::function<void(const QString &)> hook;
  return hook;
}

QByteArray randomPart() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray part(kRandomLength, 'x');
  for (char &c : part)
    c = alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
  return part;
}

} // namespace

struct AtomicFile::Private {
  QString requested;
  LinkRule links;
  Target target;
  int dirFd = -1;
  int fd = -1;
  QByteArray temporary;
  SaveResult failure;
  bool placed = false;  // committed, with undo still possible
  bool oldKept = false; // the replaced file waits under the temporary name

  SaveResult place(bool keep);
  void close() {
    if (fd >= 0)
      ::close(fd);
    if (dirFd >= 0)
      ::close(dirFd);
    fd = dirFd = -1;
    placed = oldKept = false;
  }

  void drop() {
    if (fd >= 0)
      unlinkat(dirFd, temporary.constData(), 0);
    close();
  }
  bool fail(SaveResult why) {
    failure = std::move(why);
    drop();
    return false;
  }
};

AtomicFile::AtomicFile(const QString &path, LinkRule links) : d(std::make_unique<Private>()) {
  d->requested = path;
  d->links = links;
}

AtomicFile::~AtomicFile() {
  if (d->placed)
    finish();
  else
    d->drop();
}

const QString &AtomicFile::problem() const {
  return d->failure.problem;
}

const QString &AtomicFile::reason() const {
  return d->failure.reason;
}

QString AtomicFile::temporaryPath() const {
  if (d->fd < 0 || d->placed)
    return QString();
  return QDir(d->target.dir).filePath(QFile::decodeName(d->temporary));
}

bool AtomicFile::open() {
  d->drop();
  d->failure = SaveResult();
  Resolved r = resolve(d->requested, d->links);
  if (!r.check)
    return d->fail(r.check);
  d->target = r.target;
  d->dirFd =
      ::open(QFile::encodeName(d->target.dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d->dirFd < 0)
    return d->fail(failed(d->requested));
  removeStaleTemporaries(d->dirFd, d->target.name);
  for (int attempt = 0; attempt < 100 && d->fd < 0; ++attempt) {
    d->temporary = d->target.name + kTemporaryMark + randomPart() + kTemporaryEnd;
    d->fd = openat(d->dirFd, d->temporary.constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (d->fd < 0 && errno != EEXIST)
      return d->fail(failed(d->requested));
  }
  if (d->fd < 0)
    return d->fail(failed(d->requested));
  // The lock tells a save of the same file in another process that this one is in use.
  flock(d->fd, LOCK_EX | LOCK_NB);
  if (d->target.exists)
    fchmod(d->fd, d->target.mode & 07777);
  return true;
}

bool AtomicFile::write(const char *data, qint64 size) {
  if (d->fd < 0)
    return false;
  while (size > 0) {
    const ssize_t n = ::write(d->fd, data, size_t(std::min<qint64>(size, 1 << 30)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      const bool full = n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT);
      return d->fail(
          failed(d->requested, full ? QStringLiteral("brak miejsca na dysku") : QString()));
    }
    data += n;
    size -= n;
  }
  return true;
}

void AtomicFile::cancel() {
  if (d->placed)
    undo();
  else
    d->drop();
}

SaveResult AtomicFile::commitUndoable() {
  return d->place(true);
}

void AtomicFile::finish() {
  if (!d->placed)
    return;
  if (d->oldKept)
    unlinkat(d->dirFd, d->temporary.constData(), 0);
  fsync(d->dirFd);
  d->close();
}

void AtomicFile::undo() {
  if (!d->placed)
    return;
  const char *name = d->target.name.constData();
  if (d->oldKept) {
    // The old file comes back, and the new one, now under the temporary name, goes.
    if (renameat2(d->dirFd, d->temporary.constData(), d->dirFd, name, RENAME_EXCHANGE) == 0)
      unlinkat(d->dirFd, d->temporary.constData(), 0);
  } else {
    // Nothing stood there: the new file goes, if it is still the one put there.
    struct stat ours {};
    struct stat there {};
    if (fstat(d->fd, &ours) == 0 && fstatat(d->dirFd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        ours.st_ino == there.st_ino && ours.st_dev == there.st_dev)
      unlinkat(d->dirFd, name, 0);
  }
  fsync(d->dirFd);
  d->close();
}

SaveResult AtomicFile::commit() {
  return d->place(false);
}

SaveResult AtomicFile::Private::place(bool keep) {
  Private *const d = this;
  if (d->placed)
    return SaveResult{true, QString(), QString()};
  if (d->fd < 0)
    return d->failure.problem.isEmpty() ? failed(d->requested) : d->failure;
  if (fsync(d->fd) != 0) {
    d->fail(failed(d->requested));
    return d->failure;
  }
  // What stands at the path may have changed since the file was opened.
  Resolved now = resolve(d->requested, d->links);
  if (!now.check) {
    d->fail(now.check);
    return d->failure;
  }
  if (now.target.path != d->target.path) {
    d->fail(failed(d->requested));
    return d->failure;
  }
  if (beforeReplace())
    beforeReplace()(d->target.path);
  const char *temporary = d->temporary.constData();
  const char *name = d->target.name.constData();
  // The exchange closes the gap between the check and the rename: if something other than
  // a regular file took the target's place in between, it is put back and the save fails.
  bool placed = false;
  bool oldKept = false;
  for (int attempt = 0; attempt < 3 && !placed; ++attempt) {
    if (renameat2(d->dirFd, temporary, d->dirFd, name, RENAME_EXCHANGE) == 0) {
      struct stat old {};
      if (fstatat(d->dirFd, temporary, &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(old.st_mode)) {
        renameat2(d->dirFd, temporary, d->dirFd, name, RENAME_EXCHANGE);
        d->fail(failed(d->requested, notRegular(old.st_mode)));
        return d->failure;
      }
      if (keep)
        oldKept = true;
      else
        unlinkat(d->dirFd, temporary, 0);
      placed = true;
    } else if (errno == ENOENT &&
               renameat2(d->dirFd, temporary, d->dirFd, name, RENAME_NOREPLACE) == 0) {
      placed = true;
    } else if (errno == EEXIST) {
      continue;
    } else if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the exchange: the check just made is the last word.
      struct stat st {};
      if (fstatat(d->dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        d->fail(failed(d->requested, notRegular(st.st_mode)));
        return d->failure;
      }
      placed = renameat(d->dirFd, temporary, d->dirFd, name) == 0;
      break;
    } else {
      break;
    }
  }
  if (!placed) {
    d->fail(failed(d->requested));
    return d->failure;
  }
  if (keep) {
    d->placed = true;
    d->oldKept = oldKept;
    return SaveResult{true, QString(), QString()};
  }
  // The rename has to reach the disk too, or a power cut could bring the old file back.
  fsync(d->dirFd);
  d->close();
  return SaveResult{true, QString(), QString()};
}

void SetBeforeReplaceHook(std::function<void(const QString &target)> hook) {
  beforeReplace() = std::move(hook);
}

SaveResult CheckSaveTarget(const QString &path, LinkRule links) {
  return resolve(path, links).check;
}

SaveResult SaveFileAtomically(const QString &path, const QByteArray &bytes, LinkRule links) {
  AtomicFile file(path, links);
  if (!file.open() || !file.write(bytes))
    return SaveResult{false, file.problem(), file.reason()};
  return file.commit();
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes) {
  return SaveFileAtomically(path, bytes, LinkRule::Refuse).ok;
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes, LinkRule links) {
  return SaveFileAtomically(path, bytes, links).ok;
}

bool CommitSaveFile(QSaveFile &file) {
  if (!file.flush() || file.error() != QFileDevice::NoError ||
      !CheckSaveTarget(file.fileName(), LinkRule::Follow)) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
