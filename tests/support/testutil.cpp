/*
 * Stateless helpers that move whole files through memory, locate fixtures under a compile-time
 * folder and turn descriptions into test names.
 */
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testutil {

QByteArray readFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
  // QFile creates no missing folders; if this fails, the open below fails too.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  return f.write(bytes) == bytes.size();
}

QString fixture(const QString &name) {
  return QStringLiteral(VEL_FIXTURES_DIR "/") + name;
}

std::string paramName(const std::string &description) {
  std::string name;
  bool wordStart = true;
  for (char c : description) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      wordStart = true;
      continue;
    }
    // A leading digit uses up the word start: "3rd try" gives "3rdTry".
    name += wordStart && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    wordStart = false;
  }
  return name;
}

} // namespace testutil
