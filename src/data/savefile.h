#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file atomically; false (and the old file whole) when it cannot be written.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes);
