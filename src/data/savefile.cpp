/*
 * Writes through a QSaveFile and commits only after a full write and a successful flush; a short
 * write or flush error cancels the replacement.
 */
#include "data/savefile.h"

#include <QSaveFile>

bool WriteFileAtomically(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return CommitSaveFile(file);
}

bool CommitSaveFile(QSaveFile &file) {
  if (!file.flush() || file.error() != QFileDevice::NoError) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
