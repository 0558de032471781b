// Feeds arbitrary bytes to the binary meter parser in each format, as a totals file and
// as a history file, and checks that what it accepts gives a data file that reads back.

#include "core/files/binimport.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int argc = 1;
  static char name[] = "binimport_fuzz";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  for (BinaryFormat f : {BinaryFormat::A, BinaryFormat::B, BinaryFormat::C}) {
    for (const char *path : {"/f/FUZ01.vlc", "/f/FUZ01.vlh"}) {
      QBuffer buf(&bytes);
      buf.open(QIODevice::ReadOnly);
      BinaryParse p = ParseBinaryMeter(buf, f, QString::fromLatin1(path));
      if (!p.summary || !p.headerProblem.isEmpty())
        continue;
      const QByteArray text = BinaryDataFileText(p);
      ScopedAppState state;
      const TextImportResult r = ImportTextData(text, QString::fromLatin1(path), QString());
      if (!r.ok || r.failure != ImportNoFailure || r.summariesAdded != 1 ||
          r.historiesAdded != (p.history ? 1 : 0))
        std::abort();
    }
  }
  return 0;
}
