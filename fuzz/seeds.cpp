// Writes the seed corpus of every fuzz target into <dir>/<target>/ from the fixture
// builders: binary meter files built from the format tables, their data-file texts, the
// text fixtures, a project file of an imported fixture and download exchanges.

#include "data/appstate.h"
#include "data/items.h"
#include "data/registry.h"
#include "data/tableitem.h"
#include "fuzzsupport.h"
#include "project/binimport.h"
#include "project/projfile.h"
#include "project/textimport.h"
#include "sim/binfixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {

QString outDir;
int written = 0;

void Seed(const char *target, const QString &name, const QByteArray &bytes) {
  const QString dir = outDir + u'/' + QString::fromLatin1(target);
  QDir().mkpath(dir);
  QFile f(dir + u'/' + name);
  if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
    ++written;
}

std::vector<binfix::MeterRecord> Records(int n) {
  std::vector<binfix::MeterRecord> out;
  for (int i = 0; i < n; ++i) {
    binfix::MeterRecord r;
    r.exposure = 1e-4f * float(1 + i % 7);
    r.maxValue = float(200 + 13 * (i % 11));
    r.minValue = float(100 + 7 * (i % 5));
    r.peak = uint32_t(300 + i);
    r.overload = uint8_t(i % 9 == 0);
    out.push_back(r);
  }
  return out;
}

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void BinarySeeds() {
  struct Kind {
    BinaryFormat format;
    const char *target;
    const char *history;
  };
  const Kind kinds[] = {{BinaryFormat::A, "binimport_a_fuzz", "/m/M0001.VLH"},
                        {BinaryFormat::B, "binimport_b_fuzz", "/m/M0002.V1H"},
                        {BinaryFormat::C, "binimport_c_fuzz", "/m/M0003.KDH"}};
  for (const Kind &k : kinds) {
    int n = 0;
    for (uint8_t interval : {uint8_t(1), uint8_t(2), uint8_t(5)}) {
      binfix::MeterHeader h;
      h.format = k.format;
      h.intervalCode = interval;
      h.minutes = 2;
      h.maxValue = k.format == BinaryFormat::A ? 400.0f : 1e8f;
      h.minValue = k.format == BinaryFormat::A ? 100.0f : 1e5f;
      h.peak = k.format == BinaryFormat::A ? 500 : 30000;
      h.exposure = 0.25f;
      const QByteArray totals = binfix::MeterFile(h);
      const QByteArray history = binfix::MeterFile(h, Records(interval == 1 ? 40 : 9));
      Seed(k.target, QStringLiteral("totals%1").arg(++n), totals);
      Seed(k.target, QStringLiteral("history%1").arg(n), history);
      // Their data-file texts seed the text importer.
      for (const QByteArray *bytes : {&totals, &history}) {
        QByteArray copy = *bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        const BinaryParse p = ParseBinaryMeter(buffer, k.format, QString::fromLatin1(k.history));
        if (p.summary)
          Seed("textimport_fuzz",
               QStringLiteral("%1_%2_%3").arg(k.target).arg(n).arg(bytes == &totals ? 't' : 'h'),
               BinaryDataFileText(p));
      }
    }
  }
}

void TextSeeds() {
  const QDir fixtures(QStringLiteral(VEL_FIXTURES_DIR));
  for (const QString &name : fixtures.entryList({QStringLiteral("*.txt")}, QDir::Files))
    Seed("textimport_fuzz", name, ReadAll(fixtures.filePath(name)));
}

void ProjectSeeds() {
  const QByteArray text =
      ReadAll(QStringLiteral(VEL_FIXTURES_DIR "/vel10v2_history_and_totals.txt"));
  ScopedAppState state;
  AppState &app = App();
  app.startDirectory = fuzz::ScratchDirectory();
  TreeNode *tables = app.tree.AddTopNode(QStringLiteral("Zestawienia"));
  for (const char *name : {"2010_05_12_10_20_30", "2011_01_01_00_00_00"}) {
    auto table = std::make_unique<TableStruct>(QString::fromLatin1(name), true);
    const QString display = QStringLiteral("Tydzień %1").arg(name[3]);
    app.tree.AddItemNode(tables, display, std::move(table));
    RegistryAdd(app.tableList, QString::fromLatin1(name), display);
  }
  Seed("projfile_fuzz", QStringLiteral("tables_only"),
       EncodeProject({1, -1, -1, 0, 0, 640, 480}, {}));
  ImportTextData(text, QStringLiteral("/m/a.txt"), QStringLiteral("Pomiar A"));
  ImportTextData(text, QStringLiteral("C:\\pomiary\\b.txt"), QString());
  Seed("projfile_fuzz", QStringLiteral("two_files"),
       EncodeProject({1, -1, -1, 0, 0, 640, 480}, {}));
  int k = 0;
  app.tree.ForEach([&k](TreeNode *n) {
    if (n->item && n->level() == 2 && k++ % 2 == 0)
      App().tree.SetText(n, QStringLiteral("Zmieniona nazwa %1").arg(k));
    return true;
  });
  int w = 0;
  for (int32_t show : {1, 3}) {
    const QByteArray bytes =
        EncodeProject({show, -1, -1, 10, 10, 800, 600}, [&](const AnyStruct &) {
          ++w;
          return std::optional<Placement>(
              Placement{w % 3 == 0 ? 3 : show, -1, -1, 5 * w, 5 * w, 300 + w, 200 + w});
        });
    Seed("projfile_fuzz", QStringLiteral("windows_%1").arg(show), bytes);
  }
  CloseNadirDatabase();
}

// One exchange: the connect reply, then the two blocks, each in chunks.
void DownloadSeeds() {
  auto chunk = [](QByteArray &out, const QByteArray &bytes) {
    out.append(char(bytes.size()));
    out.append(bytes);
  };
  QByteArray line = "VEL-10v2  nr 00123\x11LAeq  79.3\x11";
  QByteArray good;
  chunk(good, QByteArray("\x06\x12\x00\x01\x00", 5));
  chunk(good, line);
  chunk(good, line + line);
  chunk(good, QByteArray(1, char(0xCF)));
  chunk(good, line);
  chunk(good, line + QByteArray(1, char(0xCF)));
  Seed("vel10download_fuzz", QStringLiteral("normal"), good);

  QByteArray split;
  chunk(split, QByteArray("\x06\x12", 2));
  split.append(char(126)); // the request timer ticks
  chunk(split, QByteArray("\x00\x01\x00", 3));
  for (int i = 0; i < 40; ++i)
    chunk(split, QByteArray(100, char('0' + i % 10)));
  split.append(char(0)); // an empty read resumes a paused meter
  chunk(split, line + QByteArray(1, char(0xCF)));
  split.append(char(127)); // the block request for D fails
  Seed("vel10download_fuzz", QStringLiteral("paused_and_split"), split);

  QByteArray bad;
  chunk(bad, QByteArray("\x15\x12\x00\x01\x00", 5));
  bad.append(char(0x80)); // a failed read
  chunk(bad, QByteArray("\x06\x12\x00\x01\x00\x07", 6));
  Seed("vel10download_fuzz", QStringLiteral("bad_replies"), bad);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
    return 2;
  }
  fuzz::EnsureApplication();
  outDir = QString::fromLocal8Bit(argv[1]);
  BinarySeeds();
  TextSeeds();
  ProjectSeeds();
  DownloadSeeds();
  std::printf("%d seeds written\n", written);
  return written > 0 ? 0 : 1;
}
