// Feeds arbitrary bytes to the text importer under two node names (one ending in 'C',
// which switches the totals layout) and checks that every history it keeps is whole.

#include "data/appstate.h"
#include "data/items.h"
#include "project/textimport.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
  for (const char *path : {"/fuzz/input.txt", "/fuzz/INPUT.VLC"}) {
    ScopedAppState state;
    const TextImportResult r = ImportTextData(text, QString::fromLatin1(path), QString());
    if (!r.ok || !r.nodes.histories || !r.nodes.summaries)
      std::abort();
    for (const auto &node : r.nodes.histories->children) {
      const auto *h = dynamic_cast<const HistoryStruct *>(node->item.get());
      if (!h || h->sampleCount <= 0 || h->columnCount > kMaxColumns)
        std::abort();
      for (int k = 0; k < h->columnCount; ++k)
        if (h->columns[size_t(k)].size() != size_t(h->sampleCount))
          std::abort();
    }
    for (const auto &node : r.nodes.summaries->children) {
      const auto *s = dynamic_cast<const SummaryStruct *>(node->item.get());
      if (!s || s->columnCount < 0 || s->columnCount > kMaxNames)
        std::abort();
    }
  }
  return 0;
}
