#pragma once
// What may stand where a writer is about to put its file: the kinds of target a hostile
// folder holds, made on the spot, and a check that the writer left each one as the rules
// say (a regular file or nothing replaced; anything else refused and left alone).

#include "core/items/savefile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace hostile {

enum class Kind {
  Nothing,
  Regular,
  ReadOnly,
  Directory,
  Fifo,
  Device,
  Socket,
  DanglingLink,
  LinkOutside,
  SwappedForFifo, // a regular file that becomes a FIFO between the check and the rename
};

inline const char *Name(Kind k) {
  switch (k) {
  case Kind::Nothing:
    return "Nothing";
  case Kind::Regular:
    return "Regular";
  case Kind::ReadOnly:
    return "ReadOnly";
  case Kind::Directory:
    return "Directory";
  case Kind::Fifo:
    return "Fifo";
  case Kind::Device:
    return "Device";
  case Kind::Socket:
    return "Socket";
  case Kind::DanglingLink:
    return "DanglingLink";
  case Kind::LinkOutside:
    return "LinkOutside";
  case Kind::SwappedForFifo:
    return "SwappedForFifo";
  }
  return "?";
}

// gtest shows a parameter by this, not by its bytes.
inline void PrintTo(Kind kind, std::ostream *os) {
  *os << Name(kind);
}

inline const Kind kAll[] = {
    Kind::Nothing, Kind::Regular, Kind::ReadOnly,     Kind::Directory,   Kind::Fifo,
    Kind::Device,  Kind::Socket,  Kind::DanglingLink, Kind::LinkOutside, Kind::SwappedForFifo};

// The kinds a writer in another process (the command-line tool) meets: the swap at the last
// moment needs the writer in this one.
inline const Kind kBeforeTheRun[] = {Kind::Nothing,   Kind::Regular,      Kind::ReadOnly,
                                     Kind::Directory, Kind::Fifo,         Kind::Device,
                                     Kind::Socket,    Kind::DanglingLink, Kind::LinkOutside};

inline const QByteArray kOld = "old content that must survive\n";
inline const QByteArray kOutside = "a file outside the folder\n";

inline QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline mode_t TypeAt(const QString &path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0)
    return 0;
  return st.st_mode & S_IFMT;
}

inline bool WriteRaw(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Makes a target of the kind at path; outside is a folder beside, for the links. False with a
// reason when the kind cannot be made here (a device node without root).
class Target {
public:
  Target(Kind kind, QString path, QString outside)
      : kind_(kind), path_(std::move(path)), outside_(std::move(outside)) {}
  ~Target() {
    SetBeforeReplaceHook(nullptr);
    if (kind_ == Kind::ReadOnly)
      chmod(QFile::encodeName(path_).constData(), 0644);
  }
  Target(const Target &) = delete;
  Target &operator=(const Target &) = delete;

  // Call once the writer's own set-up is done; the writer runs next.
  bool make(std::string *why) {
    const QByteArray p = QFile::encodeName(path_);
    unlink(p.constData());
    switch (kind_) {
    case Kind::Nothing:
      return true;
    case Kind::Regular:
    case Kind::SwappedForFifo:
      if (kind_ == Kind::SwappedForFifo)
        SetBeforeReplaceHook([p, mine = QFileInfo(path_).absoluteFilePath()](const QString &t) {
          if (QFileInfo(t).absoluteFilePath() != mine)
            return;
          unlink(p.constData());
          mkfifo(p.constData(), 0644);
        });
      return WriteRaw(path_, kOld);
    case Kind::ReadOnly:
      return WriteRaw(path_, kOld) && chmod(p.constData(), 0444) == 0;
    case Kind::Directory:
      return QDir().mkpath(path_) && WriteRaw(path_ + "/inside", kOld);
    case Kind::Fifo:
      return mkfifo(p.constData(), 0644) == 0;
    case Kind::Device:
      if (geteuid() != 0) {
        *why = "device nodes need root";
        return false;
      }
      // The numbers of the system's null device: what a write into it does is harmless.
      return mknod(p.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Kind::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (size_t(p.size()) >= sizeof address.sun_path) {
        *why = "socket path too long";
        return false;
      }
      std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound =
          fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
      if (fd >= 0)
        close(fd);
      return bound;
    }
    case Kind::DanglingLink:
      return symlink(QFile::encodeName(outside_ + "/nowhere").constData(), p.constData()) == 0;
    case Kind::LinkOutside:
      return WriteRaw(outside_ + "/victim", kOutside) &&
             symlink(QFile::encodeName(outside_ + "/victim").constData(), p.constData()) == 0;
    }
    return false;
  }

  // Checks the result of a writer that must never follow a link.
  void expectRefusingWriter(bool written, const QByteArray &fresh) const {
    expect(written, fresh, LinkRule::Refuse);
  }
  // Checks the result of a writer whose path the user named.
  void expectFollowingWriter(bool written, const QByteArray &fresh) const {
    expect(written, fresh, LinkRule::Follow);
  }

  // True when the writer is to succeed on this kind under the rule.
  bool writable(LinkRule rule) const {
    return kind_ == Kind::Nothing || kind_ == Kind::Regular ||
           (rule == LinkRule::Follow &&
            (kind_ == Kind::DanglingLink || kind_ == Kind::LinkOutside));
  }

  // Checks what stands at the target and outside after the writer ran; fresh is what a
  // successful write puts there (empty: anything but the old content).
  void expect(bool written, const QByteArray &fresh, LinkRule rule) const {
    const std::string at = path_.toStdString();
    EXPECT_EQ(written, writable(rule)) << Name(kind_) << " at " << at;
    auto freshAt = [&](const QString &path) {
      const QByteArray now = ReadAll(path);
      if (fresh.isEmpty())
        EXPECT_TRUE(!now.isEmpty() && now != kOld) << Name(kind_);
      else
        EXPECT_EQ(now, fresh) << Name(kind_);
    };
    switch (kind_) {
    case Kind::Nothing:
    case Kind::Regular:
      EXPECT_EQ(TypeAt(path_), mode_t(S_IFREG)) << Name(kind_);
      freshAt(path_);
      break;
    case Kind::ReadOnly:
      EXPECT_EQ(ReadAll(path_), kOld);
      break;
    case Kind::Directory:
      EXPECT_EQ(TypeAt(path_), mode_t(S_IFDIR));
      EXPECT_EQ(ReadAll(path_ + "/inside"), kOld);
      EXPECT_EQ(QDir(path_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList{"inside"});
      break;
    case Kind::Fifo:
    case Kind::SwappedForFifo:
      EXPECT_EQ(TypeAt(path_), mode_t(S_IFIFO)) << Name(kind_);
      break;
    case Kind::Device:
      EXPECT_EQ(TypeAt(path_), mode_t(S_IFCHR));
      break;
    case Kind::Socket:
      EXPECT_EQ(TypeAt(path_), mode_t(S_IFSOCK));
      break;
    case Kind::DanglingLink:
      EXPECT_EQ(TypeAt(path_), mode_t(S_IFLNK));
      if (rule == LinkRule::Follow)
        freshAt(outside_ + "/nowhere");
      else
        EXPECT_FALSE(QFile::exists(outside_ + "/nowhere"));
      break;
    case Kind::LinkOutside:
      EXPECT_EQ(TypeAt(path_), mode_t(S_IFLNK));
      if (rule == LinkRule::Follow)
        freshAt(outside_ + "/victim");
      else
        EXPECT_EQ(ReadAll(outside_ + "/victim"), kOutside);
      break;
    }
  }

  // Entries of folder other than the target: a writer leaves no temporary behind.
  static QStringList Others(const QString &folder, const QString &targetName) {
    QStringList all = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                             QDir::Hidden | QDir::System);
    all.removeAll(targetName);
    return all;
  }

  Kind kind() const { return kind_; }
  const QString &path() const { return path_; }

private:
  Kind kind_;
  QString path_;
  QString outside_;
};

} // namespace hostile
