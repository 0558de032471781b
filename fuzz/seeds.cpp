// Writes the seed corpus of every fuzz target into <dir>/<target>/ from the fixture
// builders: binary meter files built from the format tables, their data-file texts, the
// text fixtures, a project file of an imported fixture and download exchanges.

#include "core/files/binimport.h"
#include "core/files/projfile.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/registry.h"
#include "core/items/tableitem.h"
#include "core/meter/fatlist.h"
#include "core/meter/metercopy.h"
#include "core/meter/usb11port.h"
#include "core/meter/usbport.h"
#include "fuzzsupport.h"
#include "sim/binfixtures.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"
#include "sim/vel11sim.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {

// The corpus directory from the command line, set in main before the first Seed call.
QString outDir;
// Counts the files written in full. main turns a count of zero into a failing exit code.
int written = 0;

// Creates the target's directory when needed and replaces a seed of the same name, so names must
// be unique within one target. A file that cannot be opened or fully written is not counted.
void Seed(const char *target, const QString &name, const QByteArray &bytes) {
  const QString dir = outDir + u'/' + QString::fromLatin1(target);
  QDir().mkpath(dir);
  QFile f(dir + u'/' + name);
  if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size())
    ++written;
}

// The fields cycle with different periods, which varies the records while keeping them the same on
// every run. Record 0 has maximum 200, minimum 100, peak 300 and the overload flag set; record 10
// has 330, 100, 310 and no flag. The maximum stays within 200 to 330 and the minimum within 100 to
// 128, so they never cross.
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

// A file that cannot be opened reads as empty.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a totals file and a history file for each format and interval code. Each goes to the
// target of its own format and to the one that reads every format, and if it parses to a summary
// its text goes to the text importer as well.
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
    // Numbers the seeds of one format from 1. The first Seed call below raises it and the later
    // ones reuse the value, so that call has to stay first.
    int n = 0;
    for (uint8_t interval : {uint8_t(1), uint8_t(2), uint8_t(5)}) {
      binfix::MeterHeader h;
      h.format = k.format;
      h.intervalCode = interval;
      h.minutes = 2;
      // Format A gets values in the hundreds and the other two far larger ones; the maximum
      // exceeds the minimum in both cases.
      h.maxValue = k.format == BinaryFormat::A ? 400.0f : 1e8f;
      h.minValue = k.format == BinaryFormat::A ? 100.0f : 1e5f;
      h.peak = k.format == BinaryFormat::A ? 500 : 30000;
      h.exposure = 0.25f;
      const QByteArray totals = binfix::MeterFile(h);
      // With 40 records the overload flag is set in five of them, every ninth from the first; with
      // 9 it is set in the first alone.
      const QByteArray history = binfix::MeterFile(h, Records(interval == 1 ? 40 : 9));
      Seed(k.target, QStringLiteral("totals%1").arg(++n), totals);
      Seed(k.target, QStringLiteral("history%1").arg(n), history);
      // The target that reads every format takes them all.
      Seed("binimport_fuzz", QStringLiteral("%1_totals%2").arg(k.target).arg(n), totals);
      // All three formats share this directory, so the target's name is put in front to keep their
      // seeds from overwriting one another, as in binimport_a_fuzz_history1.
      Seed("binimport_fuzz", QStringLiteral("%1_history%2").arg(k.target).arg(n), history);
      // Their data-file texts seed the text importer.
      for (const QByteArray *bytes : {&totals, &history}) {
        // QBuffer wants a pointer to a modifiable array, while the loop holds a const one.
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

// Fixtures keep their file names, so a seed can be traced back to its source.
void TextSeeds() {
  const QDir fixtures(QStringLiteral(VEL_FIXTURES_DIR));
  for (const QString &name : fixtures.entryList({QStringLiteral("*.txt")}, QDir::Files))
    Seed("textimport_fuzz", name, ReadAll(fixtures.filePath(name)));
}

// Encodes one application state again and again as it grows: first with tables alone, then with
// two imported files, then with renamed items and window placements. The order of the steps
// decides what each seed contains.
void ProjectSeeds() {
  const QByteArray text =
      ReadAll(QStringLiteral(VEL_FIXTURES_DIR "/vel10v2_history_and_totals.txt"));
  ScopedAppState state;
  AppState &app = App();
  app.startDirectory = fuzz::ScratchDirectory();
  TreeNode *tables = app.tree.AddTopNode(QStringLiteral("Zestawienia"));
  // projfile_fuzz creates tables with these same two names in its own database, so the seeds refer
  // to tables that it can find. The names must be changed in both places together.
  for (const char *name : {"2010_05_12_10_20_30", "2011_01_01_00_00_00"}) {
    auto table = std::make_unique<TableStruct>(QString::fromLatin1(name), true);
    // The fourth character tells the two apart: 0 from 2010 and 1 from 2011.
    const QString display = QStringLiteral("Tydzień %1").arg(name[3]);
    app.tree.AddItemNode(tables, display, std::move(table));
    RegistryAdd(app.tableList, QString::fromLatin1(name), display);
  }
  Seed("projfile_fuzz", QStringLiteral("tables_only"),
       EncodeProject({1, -1, -1, 0, 0, 640, 480}, {}));
  // One file has a display name and a Unix path, the other no display name and a Windows path with
  // backslashes, so the corpus covers both forms.
  ImportTextData(text, QStringLiteral("/m/a.txt"), QStringLiteral("Pomiar A"));
  ImportTextData(text, QStringLiteral("C:\\pomiary\\b.txt"), QString());
  Seed("projfile_fuzz", QStringLiteral("two_files"),
       EncodeProject({1, -1, -1, 0, 0, 640, 480}, {}));
  // Counts items at level 2 only, because the earlier conditions cut the test short for other
  // nodes. Every second one is renamed, starting with the first; k has already been raised when
  // the name is built, so the names end in 1, 3, 5 and so on.
  int k = 0;
  app.tree.ForEach([&k](TreeNode *n) {
    if (n->item && n->level() == 2 && k++ % 2 == 0)
      App().tree.SetText(n, QStringLiteral("Zmieniona nazwa %1").arg(k));
    return true;
  });
  // Runs on through both files, so no two windows share a placement. Window 1 lies at 5, 5 and
  // measures 301 by 201.
  int w = 0;
  for (int32_t show : {1, 3}) {
    const QByteArray bytes =
        EncodeProject({show, -1, -1, 10, 10, 800, 600}, [&](const AnyStruct &) {
          // In the first file every third window gets show command 3, which projfile_fuzz treats
          // as maximised, and the rest get 1. In the second file all of them get 3.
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
  // A chunk is a length byte followed by that many bytes. Lengths have to stay between 1 and 125,
  // because 0, 126, 127 and 128 are appended below as events of their own; the longest chunk here
  // has 100 bytes.
  auto chunk = [](QByteArray &out, const QByteArray &bytes) {
    out.append(char(bytes.size()));
    out.append(bytes);
  };
  QByteArray line = "VEL-10v2  nr 00123\x11LAeq  79.3\x11";
  QByteArray good;
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  chunk(good, QByteArray("\x06\x12\x00\x01\x00", 5));
  chunk(good, line);
  chunk(good, line + line);
  // In the first block the byte 0xCF arrives in a chunk of its own, in the second at the end of a
  // chunk of text, so both ways of receiving it are covered.
  chunk(good, QByteArray(1, char(0xCF)));
  chunk(good, line);
  chunk(good, line + QByteArray(1, char(0xCF)));
  Seed("vel10download_fuzz", QStringLiteral("normal"), good);

  QByteArray split;
  // The connect reply is cut after two bytes, with a timer tick between the halves, so the reader
  // has to put it together.
  chunk(split, QByteArray("\x06\x12", 2));
  split.append(char(126)); // the request timer ticks
  chunk(split, QByteArray("\x00\x01\x00", 3));
  // 40 chunks of 100 bytes put 4000 bytes into the first block before the pause.
  for (int i = 0; i < 40; ++i)
    chunk(split, QByteArray(100, char('0' + i % 10)));
  split.append(char(0)); // an empty read resumes a paused meter
  chunk(split, line + QByteArray(1, char(0xCF)));
  split.append(char(127)); // the block request for D fails
  Seed("vel10download_fuzz", QStringLiteral("paused_and_split"), split);

  QByteArray bad;
  // Differs from the reply in the normal seed in its first byte alone. The reply after the failed
  // read starts correctly but is one byte too long.
  chunk(bad, QByteArray("\x15\x12\x00\x01\x00", 5));
  bad.append(char(0x80)); // a failed read
  chunk(bad, QByteArray("\x06\x12\x00\x01\x00\x07", 6));
  Seed("vel10download_fuzz", QStringLiteral("bad_replies"), bad);
}

// Replies of the simulated meters to a listing and a copy, as the reply fuzzers take them.
void MeterSeeds() {
  for (int fatBits : {16, 32}) {
    fatimage::Layout layout;
    layout.fatBits = fatBits;
    layout.directories = {"MEAS", "WAV_DATA"};
    layout.files = {{"M0001.VLH", QByteArray(700, 'h')},
                    {"M0002.V1H", QByteArray(1100, 'b')},
                    {"MEAS/M3.VLC", "c"}};
    // If the volume cannot be built, the seeds of this FAT type are skipped and the rest are still
    // written.
    auto image = fatimage::Image::Build(layout);
    if (!image)
      continue;
    const char mode = char(fatBits == 32 ? 3 : 2);
    Seed("fatlist_fuzz", QStringLiteral("fat%1_v2").arg(fatBits), QByteArray(1, char(0)));
    Seed("fatlist_fuzz", QStringLiteral("fat%1_v11").arg(fatBits), QByteArray(1, mode | 1));
    // A cluster chain pointing at itself, and a root entry made a directory.
    QByteArray loop(1, char(mode | 1));
    // One whole patch as fatlist_fuzz reads it, low byte first: sector 1, offset 6, length 2, then
    // the two bytes 03 00 to lay there.
    loop.append(QByteArray("\x01\x00\x06\x00\x02\x03\x00", 7));
    Seed("fatlist_fuzz", QStringLiteral("fat%1_loop").arg(fatBits), loop);

    if (fatBits == 16) {
      Vel10v2Sim sim;
      sim.setInternalImage(image->path());
      TUsbPort port(sim);
      port.Poll();
      if (port.SelectMedium(MeterMedium::Internal)) {
        // The listing itself is dropped. It is requested for the traffic it causes, which the
        // simulated meter logs and the loop below collects.
        ListMediumNodes(port, FatDialect::Vel10v2);
        port.ReadMeterFile("M0001   .VLH", fuzz::ScratchDirectory() + QStringLiteral("/s.vlh"));
      }
      QByteArray replies(1, char(2 | (8 << 2)));
      // Keeps the meter's side of the exchange, in order, and leaves out what the PC sent.
      for (const auto &segment : sim.log())
        if (!segment.fromPc)
          replies.append(segment.bytes);
      Seed("usbport_fuzz", QStringLiteral("listing_and_copy"), replies);
    }
    Vel11Sim sim;
    sim.loadMedium(Vel11Sim::Internal, image->path().toStdString());
    {
      // The port lives in a block of its own, so it is gone before the transcript is read.
      TUsb11Port port(sim.link());
      port.Poll();
      if (port.SelectMedium(MeterMedium::Internal)) {
        port.ReadVolumeInfo();
        ListMediumNodes(port, FatDialect::Vel11);
        Usb11PortCopy copy(port);
        copy.copyFile("M0002   .V1H", fuzz::ScratchDirectory() + QStringLiteral("/s.v1h"), {});
      }
    }
    QByteArray replies(1, char(2));
    for (const auto &t : sim.transcript())
      if (!t.out) {
        // Each reply becomes a byte of 0x80 plus its length, then its data. Lengths are capped at
        // 126, so the byte never exceeds 0xFE: 13 bytes give 0x8D, while a reply of 512 bytes
        // gives 0xFE and just its first 126 bytes. Both lines must use the same cap, or the length
        // would no longer match the data.
        replies.append(char(0x80 + std::min<size_t>(t.bytes.size(), 0x7E)));
        replies.append(reinterpret_cast<const char *>(t.bytes.data()),
                       qsizetype(std::min<size_t>(t.bytes.size(), 0x7E)));
      }
    Seed("usb11port_fuzz", QStringLiteral("fat%1_listing_and_copy").arg(fatBits), replies);
  }
}

// Events files and recording headers.
void SrtSeeds() {
  // The first cue has three lines of text, the second one line and then empty ones. The byte 0xB3
  // is not valid UTF-8 here, which exercises the handling of 8-bit text. The letter after it is
  // written as \x61 because a plain a would be taken as another hex digit of the escape.
  Seed("srtreader_fuzz", QStringLiteral("two_cues"),
       "1\r\n00:00:01,000 --> 00:00:03,500\r\nZdarzenie 1\r\nlinia 2\r\nlinia 3\r\n"
       "08:30:06 @ (0:00:00:01)\r\n\r\n"
       "2\r\n00:01:00,000 --> 00:01:02,000\r\nHa\xb3\x61s\r\n\r\n\r\n"
       "08:31:05 @ (0:00:01:00)\r\n\r\n");
  // Appends the lowest byte first, as RIFF files store numbers: 8000 in four bytes becomes 40 1F
  // 00 00.
  auto le = [](QByteArray &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      out.append(char((v >> (8 * i)) & 0xFF));
  };
  QByteArray wav("RIFF");
  // The RIFF size leaves out the first 8 bytes of the file. 36 covers the WAVE tag, the format
  // chunk and the header of the data chunk; 4096 is the announced sample data, of which the seed
  // carries none.
  le(wav, 36 + 4096, 4);
  wav.append("WAVEfmt ");
  le(wav, 16, 4);
  // PCM with one channel at 8000 Hz and 16 bits, hence 2 bytes per frame and 16000 bytes per
  // second. These fields depend on each other and must be changed together.
  le(wav, 1, 2);
  le(wav, 1, 2);
  le(wav, 8000, 4);
  le(wav, 16000, 4);
  le(wav, 2, 2);
  le(wav, 16, 2);
  wav.append("data");
  le(wav, 4096, 4);
  Seed("srtreader_fuzz", QStringLiteral("wav_header"), wav);
}

// A meter node text followed by a path a project file stores.
void OutsideNameSeeds() {
  // outsidename_fuzz takes the first 12 bytes as the meter name and the rest as the path. M1 is
  // therefore padded to eight characters before .VLH, and the path starts at pomiar.txt.
  Seed("outsidename_fuzz", QStringLiteral("plain"), "M1      .VLHpomiar.txt");
  // The path climbs one level out of the project folder but still lands inside the scratch root,
  // so the target goes on to save it instead of returning early.
  Seed("outsidename_fuzz", QStringLiteral("upwards"), "..      .   ../wyzej.txt");
  Seed("outsidename_fuzz", QStringLiteral("own_name"), "VEL10MON.CFGb.prj");
  Seed("outsidename_fuzz", QStringLiteral("line_breaks"), "A\nB    .WAVdwie\nlinie.txt");
}

} // namespace

// Returns 2 for wrong usage, 1 if no seed could be written and 0 otherwise. The application object
// is made first, because the builders use Qt facilities that need it.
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
  MeterSeeds();
  SrtSeeds();
  OutsideNameSeeds();
  std::printf("%d seeds written\n", written);
  return written > 0 ? 0 : 1;
}
