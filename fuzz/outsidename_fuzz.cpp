// Names from outside on their way to the file system: the first 12 bytes are a meter file's
// node text (Latin-1, as the ports read it), the rest a path as a project file may store it,
// relative to a folder of its own. Whatever the names, a copy from the meter creates at most
// one file and only in the project folder, and a save of the stored path never creates a file
// outside the folder the path names, nor anything beside the scratch folders.

#include "core/items/savefile.h"
#include "core/meter/metercopy.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace {

QStringList Entries(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

void Clear(const QString &dir) {
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const QString root = fuzz::ScratchDirectory() + QStringLiteral("/names");
  static const QString project = root + QStringLiteral("/a/projekt");
  if (size > 4096)
    return 0;
  Clear(root);
  QDir().mkpath(project);

  const size_t nameLength = std::min<size_t>(size, 12);
  const QString text =
      QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(nameLength));
  if (IsSafeMeterName(text) && !IsReservedMeterName(text, project + QStringLiteral("/b.prj"))) {
    AtomicFile out(MeterDestination(project, text));
    if (out.open() && out.write("x", 1))
      out.commit();
    const QStringList made = Entries(project);
    if (made.size() > 1 || Entries(root + QStringLiteral("/a")) != QStringList{"projekt"} ||
        Entries(root) != QStringList{"a"})
      std::abort();
    if (!made.isEmpty() && QFileInfo(project + u'/' + made.front()).absolutePath() != project)
      std::abort();
  }

  Clear(root);
  QDir().mkpath(project);
  const QString stored = QString::fromUtf8(reinterpret_cast<const char *>(data + nameLength),
                                           qsizetype(size - nameLength));
  const QString path = QDir(project).filePath(stored);
  // Where the path names its file, lexically; the scratch folders are all the fuzzer writes.
  const QString lands = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (!lands.startsWith(root + u'/'))
    return 0;
  const SaveResult saved = SaveFileAtomically(path, "x");
  if (saved.ok != saved.problem.isEmpty())
    std::abort();
  QStringList expected = {root + QStringLiteral("/a"), project};
  if (saved.ok) {
    if (path.contains(QChar(0)) || !QFileInfo(lands).isFile())
      std::abort();
    expected << lands;
  }
  QStringList found;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    found << it.next();
  expected.sort();
  found.sort();
  if (found != expected)
    std::abort();
  return 0;
}
