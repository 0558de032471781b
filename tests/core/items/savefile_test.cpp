// The temporaries of the atomic save: recognisably the program's own, left by a save killed
// at the rename, and removed only by the next save of the same file when no save holds them.

#include "core/items/savefile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QStringList Entries(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDir::Name);
}

bool Put(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray Read(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Saves in a child that is killed at the rename step, as a power cut or a kill would.
void SaveKilledAtTheRename(const QString &path, const QByteArray &bytes) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetBeforeReplaceHook([](const QString &) { _exit(9); });
    WriteFileAtomically(path, bytes);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
}

TEST(SaveFileTemporaries, KilledSaveLeavesAWholeFileAndTheNextSaveCleansUp) {
  QTemporaryDir dir;
  const QString project = dir.filePath("budowa.prj");
  ASSERT_TRUE(WriteFileAtomically(project, "pierwszy"));
  SaveKilledAtTheRename(project, "drugi");
  EXPECT_EQ(Read(project), "pierwszy");
  const QStringList stray =
      Entries(dir.path())
          .filter(
              QRegularExpression(QStringLiteral("^budowa\\.prj\\.vel10mon-[A-Za-z0-9]{6}\\.tmp$")));
  ASSERT_EQ(stray.size(), 1) << Entries(dir.path()).join(',').toStdString();
  EXPECT_EQ(Read(dir.filePath(stray.front())), "drugi");

  ASSERT_TRUE(WriteFileAtomically(project, "trzeci"));
  EXPECT_EQ(Read(project), "trzeci");
  EXPECT_EQ(Entries(dir.path()), QStringList{"budowa.prj"});
}

TEST(SaveFileTemporaries, OnlyUnheldTemporariesOfTheSameFileAreRemoved) {
  QTemporaryDir dir;
  const QString project = dir.filePath("budowa.prj");
  const QStringList kept = {
      "budowa.prj.HmIhzZ",               // not the program's name
      "inny.prj.vel10mon-AbC123.tmp",    // another file's temporary
      "budowa.prj.vel10mon-AbC12.tmp",   // one letter short
      "budowa.prj.vel10mon-AbC1234.tmp", // one letter long
      "budowa.prj.vel10mon-AbC-23.tmp",  // not a letter or digit
      "budowa.prj.vel10mon-Held01.tmp",  // held by a save still running
      "budowa.prj.vel10mon-Link01.tmp",  // a link, not a file of the program
      "budowa.prj.vel10mon-Dir001.tmp",  // a directory
      "xbudowa.prj.vel10mon-AbC123.tmp", // a longer name that ends alike
  };
  for (const QString &name : kept)
    if (!name.contains("Link") && !name.contains("Dir"))
      ASSERT_TRUE(Put(dir.filePath(name), "cudze"));
  ASSERT_EQ(symlink("/etc/hostname",
                    QFile::encodeName(dir.filePath("budowa.prj.vel10mon-Link01.tmp")).constData()),
            0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("budowa.prj.vel10mon-Dir001.tmp"));
  ASSERT_TRUE(Put(dir.filePath("budowa.prj.vel10mon-Stale1.tmp"), "stare"));
  const int held =
      open(QFile::encodeName(dir.filePath("budowa.prj.vel10mon-Held01.tmp")).constData(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  ASSERT_TRUE(WriteFileAtomically(project, "nowy"));
  close(held);
  QStringList expected = kept;
  expected << "budowa.prj";
  expected.sort();
  EXPECT_EQ(Entries(dir.path()), expected);
  for (const QString &name : kept)
    if (!name.contains("Link") && !name.contains("Dir"))
      EXPECT_EQ(Read(dir.filePath(name)), "cudze") << name.toStdString();
}

TEST(SaveFileTemporaries, SaveKeepsThePermissionsOfTheFileItReplaces) {
  QTemporaryDir dir;
  const QString path = dir.filePath("dane.txt");
  ASSERT_TRUE(Put(path, "stare"));
  ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(path, "nowe"));
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Read(path), "nowe");
}

TEST(SaveFileTemporaries, UndoBringsBackWhatStoodThere) {
  QTemporaryDir dir;
  const QString old = dir.filePath("stary.wav");
  const QString fresh = dir.filePath("nowy.wav");
  ASSERT_TRUE(Put(old, "nagranie"));
  AtomicFile a(old), b(fresh);
  ASSERT_TRUE(a.open() && a.write("inne") && b.open() && b.write("nowe"));
  ASSERT_TRUE(a.commitUndoable());
  ASSERT_TRUE(b.commitUndoable());
  EXPECT_EQ(Read(old), "inne");
  b.undo();
  a.undo();
  EXPECT_EQ(Read(old), "nagranie");
  EXPECT_EQ(Entries(dir.path()), QStringList{"stary.wav"});
}

} // namespace
