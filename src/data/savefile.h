#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file atomically; false (and the old file whole) when it cannot be written.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes);

class QSaveFile;
// Puts a save file in place only when every byte reached the disk; otherwise drops it and
// leaves the old file whole. (QSaveFile::commit alone may replace the old file with a
// shortened one when the last buffered bytes cannot be written.)
bool CommitSaveFile(QSaveFile &file);
