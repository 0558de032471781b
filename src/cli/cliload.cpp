#include "cli/cli.h"

#include "core/files/binimport.h"
#include "core/files/textimport.h"
#include "core/items/systemerror.h"

#include <QFile>
#include <QFileInfo>

namespace {

// One way of bringing a file into App(). accepts() sees the path and the first bytes of
// the file; load() returns a CliExit and says on stderr what went wrong.
struct CliLoader {
  bool (*accepts)(const QString &path, const QByteArray &head);
  int (*load)(const QString &path);
};

bool acceptsAnyFile(const QString &, const QByteArray &) {
  return true;
}

int loadTextFile(const QString &path) {
  const TextImportResult r = ImportTextFileEx(path, QString());
  if (!r.ok) {
    CliError(QStringLiteral("%1: %2").arg(path, r.reason));
    return CliExitFileError;
  }
  if (r.failure == ImportShortRead) {
    CliError(QStringLiteral("%1: %2").arg(path, r.reason));
    return CliExitFileError;
  }
  if (r.failure != ImportNoFailure)
    CliError(QStringLiteral("%1: import zatrzymany w wierszu %2: %3 (błąd %4)")
                 .arg(path)
                 .arg(r.failureLine)
                 .arg(r.reason)
                 .arg(r.failure));
  return CliExitOk;
}

bool acceptsBinaryMeterFile(const QString &, const QByteArray &head) {
  return RecogniseBinaryFormat(head) != BinaryFormat::None;
}

// A meter file is read as the background import reads it, but never rewritten.
int loadBinaryMeterFile(const QString &path) {
  BinaryParse parse = ParseBinaryMeterFile(RecogniseBinaryFile(path), path);
  if (!parse.headerProblem.isEmpty() || !parse.summary) {
    CliError(parse.headerProblem);
    return CliExitFileError;
  }
  if (!parse.historyProblem.isEmpty())
    CliError(QStringLiteral("%1: historia pominięta: %2").arg(path, parse.historyProblem));
  AttachBinaryItems(parse, path, QString());
  return CliExitOk;
}

// Tried in order; the text importer, last, takes whatever the others leave. A loader for
// another kind of file is one more line above it.
const CliLoader kLoaders[] = {
    {acceptsBinaryMeterFile, loadBinaryMeterFile},
    {acceptsAnyFile, loadTextFile},
};

} // namespace

int CliLoadFile(const QString &path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    CliError(QStringLiteral("%1: plik nie istnieje").arg(path));
    return CliExitFileError;
  }
  if (info.isDir()) {
    CliError(QStringLiteral("%1: to jest katalog, nie plik").arg(path));
    return CliExitFileError;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    CliError(QStringLiteral("%1: nie można otworzyć pliku: %2")
                 .arg(path, SystemErrorText(file.errorString())));
    return CliExitFileError;
  }
  const QByteArray head = file.read(512);
  file.close();
  for (const CliLoader &loader : kLoaders)
    if (loader.accepts(path, head))
      return loader.load(path);
  CliError(QStringLiteral("%1: nieznany rodzaj pliku").arg(path));
  return CliExitFileError;
}
