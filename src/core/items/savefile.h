#pragma once
// Every file the program writes goes through here, so the rules hold for every caller:
// - a file is replaced atomically, and only a regular file (or nothing) is replaced; a
//   directory, device, FIFO or socket at the path is refused and left alone;
// - a symbolic link at the path is written through to where it points only when the user
//   named the path (a file chosen in a dialog, a path on the command line); when the name
//   came from outside (a meter, a project file) or is the program's own, the link is
//   refused and left alone, so no write leaves the folder it was meant for;
// - the temporary beside the target carries the target's name and ".vel10mon-XXXXXX.tmp",
//   and only such temporaries of the same target, no longer in use, are removed at its
//   next save.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

enum class LinkRule {
  Refuse, // the name came from outside, or is the program's own
  Follow, // the user named the path
};

struct SaveResult {
  bool ok = false;
  QString problem; // a sentence for the user that names the file; empty when ok
  QString reason;  // why, without the file's name ("plik jest tylko do odczytu"); may be empty
  explicit operator bool() const { return ok; }
};

// Replaces the file atomically; false (and the old file whole) when it cannot be written.
// A link at the path is refused.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes);
bool WriteFileAtomically(const QString &path, const QByteArray &bytes, LinkRule links);
// The same, with the reason of a failure.
SaveResult SaveFileAtomically(const QString &path, const QByteArray &bytes,
                              LinkRule links = LinkRule::Refuse);

// What stands at a path, as far as a save is concerned; ok when a save may replace it.
SaveResult CheckSaveTarget(const QString &path, LinkRule links = LinkRule::Refuse);

// A file written piece by piece that appears at its path only when committed whole; an
// uncommitted one leaves nothing behind.
class AtomicFile {
public:
  explicit AtomicFile(const QString &path, LinkRule links = LinkRule::Refuse);
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  bool open();
  bool write(const char *data, qint64 size);
  bool write(const QByteArray &bytes) { return write(bytes.constData(), bytes.size()); }
  // Puts the file in place when every byte reached the disk and the target is still one
  // that may be replaced.
  SaveResult commit();
  // As commit, but what the file replaced (a file or nothing) is kept until finish(), so that
  // undo() can bring it back when another file of the same group cannot be placed.
  SaveResult commitUndoable();
  void finish();
  void undo();
  // Drops an uncommitted file; undoes one committed undoably.
  void cancel();
  // The reason of the last failure, a sentence naming the file.
  const QString &problem() const;
  const QString &reason() const;
  // Where the bytes are written until the commit; readable while the file is open.
  QString temporaryPath() const;

private:
  struct Private;
  std::unique_ptr<Private> d;
};

// Tests put something else in the target's place between the last check and the rename
// through this; nothing else sets it.
void SetBeforeReplaceHook(std::function<void(const QString &target)> hook);

class QSaveFile;
// Puts a save file in place only when every byte reached the disk and the target is a
// regular file or nothing; otherwise drops it and leaves the old file whole.
// (QSaveFile::commit alone may replace the old file with a shortened one when the last
// buffered bytes cannot be written, and replaces whatever stands at the path.)
bool CommitSaveFile(QSaveFile &file);
