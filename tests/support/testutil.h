#pragma once
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Small helpers shared by the test programs.
namespace testutil {

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString &path);
// Writes bytes to a file, creating folders on the way; false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
// Path of a fixture in tests/fixtures.
QString fixture(const QString &name);

} // namespace testutil
