/*
 * Holds the checks that fuzz targets apply to parsed input; a broken rule ends the process with
 * abort(), which the fuzzer records as a crash. Binary input takes the longest path: it is parsed
 * under two file names, its history is measured against its own counts, and an accepted result is
 * turned into text, imported and compared with what the parser found. The import check also serves
 * targets that import text directly. The application object and the scratch directory are made on
 * first use and shared by the whole process.
 */
#include "fuzzsupport.h"

#include "core/items/appstate.h"
#include "core/items/items.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

void EnsureApplication() {
  // QCoreApplication keeps a reference to argc and the argv pointer, so both must live as long as
  // the application does.
  static int argc = 1;
  static char name[] = "fuzz";
  static char *argv[] = {name, nullptr};
  // Never destroyed: the process ends inside the fuzzer's loop, and a destructor run
  // from the exit handlers would outlive Qt's own globals.
  if (!QCoreApplication::instance())
    static QCoreApplication *app = new QCoreApplication(argc, argv);
}

QString ScratchDirectory() {
  static QTemporaryDir dir;
  return dir.path();
}

// A node whose item is of another type fails the cast and aborts too. The column count is checked
// before the loop uses it as an index.
void CheckImport(const TextImportResult &r) {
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
    // Summaries have their own limit, kMaxNames, and may have no columns at all.
    const auto *s = dynamic_cast<const SummaryStruct *>(node->item.get());
    if (!s || s->columnCount < 0 || s->columnCount > kMaxNames)
      std::abort();
  }
}

namespace {

// Prints the first 600 bytes of the converted text with the importer's reason, since the fuzzer's
// input is the binary file and not this text.
void Fail(const char *what, const QByteArray &text, const TextImportResult &r) {
  std::fprintf(stderr, "%s: failure %d on line %d (%s)\n%s\n", what, r.failure, r.failureLine,
               r.reason.toUtf8().constData(), text.left(600).constData());
  std::abort();
}

} // namespace

// Both passes get the same bytes and format; just the path differs.
void ParseBinaryBothWays(BinaryFormat format, const uint8_t *data, size_t size) {
  const char *totals = format == BinaryFormat::A   ? "/fuzz/M0001.VLC"
                       : format == BinaryFormat::B ? "/fuzz/M0002.V1C"
                                                   : "/fuzz/M0003.KDC";
  const char *history = format == BinaryFormat::A   ? "/fuzz/M0001.VLH"
                        : format == BinaryFormat::B ? "/fuzz/M0002.V1H"
                                                    : "/fuzz/M0003.KDH";
  for (const char *path : {totals, history}) {
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // -1 stands for not yet reported. Progress may repeat a value but not fall, nor pass the
    // maximum once that is known: 0, 5, 5 is accepted and a following 4 aborts.
    int32_t maximum = -1;
    int32_t last = -1;
    BinaryProgress progress;
    progress.start = [&](int32_t m) { maximum = m; };
    progress.advance = [&](int32_t p) {
      if (p < last || (maximum >= 0 && p > maximum))
        std::abort();
      last = p;
    };
    const BinaryParse p = ParseBinaryMeter(buffer, format, QString::fromLatin1(path), progress);
    // A history must come with a summary. This and the size checks below also cover results whose
    // header is then rejected.
    if (p.history && !p.summary)
      std::abort();
    if (p.history) {
      const HistoryStruct &h = *p.history;
      if (h.sampleCount <= 0 || h.columnCount > kMaxColumns)
        std::abort();
      for (int k = 0; k < h.columnCount; ++k)
        if (h.columns[size_t(k)].size() != size_t(h.sampleCount))
          std::abort();
    }
    if (!p.headerProblem.isEmpty() || !p.summary)
      continue;
    const QByteArray text = BinaryDataFileText(p);
    ScopedAppState state;
    const TextImportResult r = ImportTextData(text, QString::fromLatin1(path), QString());
    CheckImport(r);
    if (r.failure != ImportNoFailure)
      Fail("converted file does not read back", text, r);
    if (r.historiesAdded != (p.history ? 1 : 0) || r.summariesAdded != 1)
      Fail("converted file reads back other items", text, r);
  }
}

namespace {
// An empty list has depth 0, a list of plain files 1, and a directory holding files 2. The limit
// in CheckListingDepth is therefore the root entries plus the contents of their directories.
int Depth(const std::vector<FatNode> &nodes) {
  int depth = 0;
  for (const FatNode &n : nodes)
    depth = std::max(depth, 1 + Depth(n.children));
  return depth;
}
} // namespace

void CheckListingDepth(const FatListing &listing) {
  if (Depth(listing.nodes) > 2)
    std::abort();
}

} // namespace fuzz
