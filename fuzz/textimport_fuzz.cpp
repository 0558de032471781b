// Feeds arbitrary bytes to the text importer under two node names (one ending in 'C',
// which switches the totals layout) and checks that every history it keeps is whole.

#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "fuzzsupport.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
  for (const char *path : {"/fuzz/input.txt", "/fuzz/INPUT.VLC"}) {
    ScopedAppState state;
    fuzz::CheckImport(ImportTextData(text, QString::fromLatin1(path), QString()));
  }
  return 0;
}
