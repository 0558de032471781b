// vel10mon-cli meter: lists and copies files from a USB meter's memory with the same port,
// listing and copy code as the memory explorers and the drop onto the project tree.

#include "cli/cli.h"

#include "core/items/registry.h"
#include "core/meter/ftdilink.h"
#include "core/meter/metercopy.h"
#include "core/meter/meterlist.h"
#include "core/meter/metermessages.h"
#include "core/meter/usb11port.h"
#include "core/meter/usblink.h"
#include "core/meter/usbport.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace {
int runMeter(const QStringList &args);
}

extern const CliCommand kMeterCommand;
const CliCommand kMeterCommand = {
    "meter",
    "ls --link ftdi|libusb | get --link ftdi|libusb --medium DFLASH|MMC/SD [--dir NAME] FILE "
    "OUTDIR",
    "      Pobieranie plików z pamięci miernika USB. --link ftdi: VEL-10v2 (układ FTDI),\n"
    "      --link libusb: miernik rodziny VEL-11 (PXM-30). Otwierany jest pierwszy miernik\n"
    "      znaleziony na tym łączu.\n"
    "      ls: drukuje zawartość obu nośników tak, jak pokazuje ją eksplorator pamięci:\n"
    "      {\"media\": [{\"name\": \"DFLASH\", \"files\": [...], \"directories\": [{\"name\": "
    "...,\n"
    "      \"files\": [...]}]}, ...]}; nazwy są tekstami węzłów (12 znaków pliku, 9 znaków\n"
    "      katalogu, ze spacjami).\n"
    "      get: kopiuje plik FILE z nośnika --medium (z katalogu --dir NAME, bez niego z\n"
    "      katalogu głównego) do istniejącego katalogu OUTDIR pod nazwą z miernika, tak jak\n"
    "      przeciągnięcie do projektu; na łączu libusb także pliki SRT i WAV z katalogu\n"
    "      \"WAV_DATA\", gdy pomiar ma nagrania. FILE i NAME jak w wyniku ls (końcowe spacje\n"
    "      można pominąć). Plik nie jest importowany. Drukuje ścieżki zapisanych plików, po\n"
    "      jednej w wierszu. Przy błędzie kończy z kodem 1 i komunikatem; częściowo zapisany\n"
    "      plik jest usuwany.\n",
    runMeter};

namespace {

// One opened meter on either link.
class Meter {
public:
  // openMeter hands meters out as unique_ptr<Meter>, so the destructor must be virtual for the
  // ports of the derived class to be released.
  virtual ~Meter() = default;
  virtual MeterListing list() = 0;
  virtual MeterCopyPort &copyPort() = 0;
};

// A meter on the FTDI link, listed with the Vel10v2 dialect.
class FtdiMeter : public Meter {
public:
  FtdiMeter() : driver_(CreateLibFtdiDriver()), port_(*driver_), copy_(port_) {}
  bool open() {
    // One Poll() decides: there is no waiting, so the meter has to be connected before the command
    // starts.
    port_.Poll();
    return port_.open == 1;
  }
  MeterListing list() override { return ListMeterMedia(port_, FatDialect::Vel10v2); }
  MeterCopyPort &copyPort() override { return copy_; }

private:
  // The order of these members matters: the port is built on the driver and the copy adapter on
  // the port, and they are destroyed the other way round.
  std::unique_ptr<FtdiDriver> driver_;
  TUsbPort port_;
  UsbPortCopy copy_;
};

// A meter on the libusb link, listed with the Vel11 dialect. The port takes over the LibUsbLink it
// is given, and copy_ refers to port_, so port_ must stay declared first.
class LibUsbMeter : public Meter {
public:
  LibUsbMeter() : port_(std::make_unique<LibUsbLink>()), copy_(port_) {}
  // Asked before open(), so that a missing library gets its own message and is not reported as a
  // missing meter.
  bool loaded() const { return port_.libraryLoaded(); }
  bool open() {
    port_.Poll();
    return port_.connectionState() == 2;
  }
  MeterListing list() override { return ListMeterMedia(port_, FatDialect::Vel11); }
  MeterCopyPort &copyPort() override { return copy_; }

private:
  TUsb11Port port_;
  Usb11PortCopy copy_;
};

// The meter on the named link, or null after telling why there is none.
std::unique_ptr<Meter> openMeter(const QString &link) {
  // Any other name falls through to the FTDI link; runMeter has already limited the choice to
  // "ftdi" and "libusb".
  if (link == QLatin1String("libusb")) {
    auto meter = std::make_unique<LibUsbMeter>();
    if (!meter->loaded()) {
      CliError(QStringLiteral("nie można załadować biblioteki %1")
                   .arg(QString::fromLatin1(LibUsbLink::defaultLibraryName)));
      return nullptr;
    }
    if (!meter->open()) {
      CliError(QStringLiteral("nie znaleziono miernika na łączu libusb"));
      return nullptr;
    }
    return meter;
  }
  auto meter = std::make_unique<FtdiMeter>();
  if (!meter->open()) {
    CliError(QStringLiteral("nie znaleziono miernika na łączu ftdi"));
    return nullptr;
  }
  return meter;
}

// Adds a "files" member, so the caller must have an object open. Directory nodes are left out
// here; listMeter writes them under "directories".
void writeFiles(JsonWriter &j, const std::vector<FatNode> &nodes) {
  j.key("files").beginArray();
  for (const FatNode &n : nodes)
    if (n.kind == FatNode::File)
      j.value(n.text);
  j.endArray();
}

int listMeter(Meter &meter) {
  // The whole listing is read before any JSON is built, so a meter that fails leaves stdout empty.
  const MeterListing listing = meter.list();
  if (listing.failed) {
    CliError(MeterSilentText());
    return CliExitFileError;
  }
  JsonWriter j;
  j.beginObject().key("media").beginArray();
  for (const MeterMediumNodes &medium : listing.media) {
    j.beginObject().key("name").value(medium.name);
    writeFiles(j, medium.nodes);
    j.key("directories").beginArray();
    // A second pass over the same nodes, now for the directories; of each one's children only the
    // files are written.
    for (const FatNode &dir : medium.nodes) {
      if (dir.kind != FatNode::Directory)
        continue;
      j.beginObject().key("name").value(dir.text);
      writeFiles(j, dir.children);
      j.endObject();
    }
    j.endArray().endObject();
  }
  j.endArray().endObject();
  return j.printResult();
}

int getFile(Meter &meter, const QString &medium, const QString &dir, const QString &file,
            const QString &outDir) {
  MeterCopyRequest request;
  // Names are padded to the width of the node texts that ls prints, so trailing spaces may be left
  // out: "A.TXT" gets seven spaces to make 12. A longer name is not cut.
  request.fileText = file.leftJustified(12, u' ');
  // No directory means the root and must stay an empty text; padding it would turn it into a name
  // of nine spaces.
  request.directoryText = dir.isEmpty() ? QString() : dir.leftJustified(9, u' ');
  request.mediumText = medium;
  request.projectDir = outDir;
  // CopyFromMeter wants a Registry; this command registers no files, so it passes a fresh one.
  Registry nothingRegistered;
  MeterCopyResult result = CopyFromMeter(meter.copyPort(), request, nothingRegistered);
  if (result.status == MeterCopyStatus::NotAFile) {
    CliError(QStringLiteral("\"%1\" nie jest nazwą pliku w mierniku (8 znaków, kropka, 3 znaki)")
                 .arg(file));
    return CliExitFileError;
  }
  if (result.status != MeterCopyStatus::Copied) {
    // A failed write may bring its own description, which says more than the general message for
    // the status.
    CliError(result.status == MeterCopyStatus::WriteFailed && !result.problem.isEmpty()
                 ? result.problem
                 : MeterCopyMessage(result.status).text);
    return CliExitFileError;
  }
  // encodeName gives the bytes the file system uses for the name, so a script can open the printed
  // path as it stands.
  for (const QString &path : result.written)
    std::printf("%s\n", QFile::encodeName(path).constData());
  return std::fflush(stdout) == 0 ? CliExitOk : CliExitFileError;
}

int runMeter(const QStringList &args) {
  const CliArgs a(args, {QStringLiteral("link"), QStringLiteral("medium"), QStringLiteral("dir")},
                  {});
  if (a.help()) {
    CliPrintHelp(&kMeterCommand);
    return CliExitOk;
  }
  if (!a.ok())
    return CliUsageError(&kMeterCommand, a.error());
  QStringList positional = a.positional();
  if (positional.isEmpty())
    return CliUsageError(&kMeterCommand, QStringLiteral("podaj ls albo get"));
  // Taking the action out leaves only the arguments of get in the list: FILE at 0 and OUTDIR at 1.
  const QString action = positional.takeFirst();
  const QString link = a.value(QStringLiteral("link"));
  // value() is null when --link is absent, which matches neither name, so a missing and a wrong
  // link get the same message.
  if (link != QLatin1String("ftdi") && link != QLatin1String("libusb"))
    return CliUsageError(&kMeterCommand, QStringLiteral("--link wymaga wartości ftdi albo libusb"));

  if (action == QLatin1String("ls")) {
    if (!positional.isEmpty() || a.has(QStringLiteral("medium")) || a.has(QStringLiteral("dir")))
      return CliUsageError(&kMeterCommand, QStringLiteral("ls przyjmuje tylko --link"));
    auto meter = openMeter(link);
    return meter ? listMeter(*meter) : CliExitFileError;
  }
  if (action != QLatin1String("get"))
    return CliUsageError(&kMeterCommand, QStringLiteral("nieznana czynność \"%1\"").arg(action));

  const QString medium = a.value(QStringLiteral("medium"));
  // Works as for --link: a missing --medium is refused here too.
  if (medium != QLatin1String("DFLASH") && medium != QLatin1String("MMC/SD"))
    return CliUsageError(&kMeterCommand,
                         QStringLiteral("--medium wymaga wartości DFLASH albo MMC/SD"));
  if (positional.size() != 2)
    return CliUsageError(&kMeterCommand, QStringLiteral("podaj FILE i OUTDIR"));
  const QString dir = a.value(QStringLiteral("dir"));
  // getFile reads an empty name as the root directory, so without this test --dir "" would quietly
  // copy from the root. has() separates that case from an omitted option, which is allowed.
  if (a.has(QStringLiteral("dir")) && dir.trimmed().isEmpty())
    return CliUsageError(&kMeterCommand, QStringLiteral("--dir wymaga nazwy katalogu"));
  const QString outDir = positional.at(1);
  // Checked before the meter is opened, so a wrong path is reported even with no meter connected.
  if (!QFileInfo(outDir).isDir()) {
    CliError(QStringLiteral("katalog %1 nie istnieje").arg(outDir));
    return CliExitFileError;
  }
  // openMeter has already told why there is no meter, so a null result needs only the exit code.
  auto meter = openMeter(link);
  return meter ? getFile(*meter, medium, dir, positional.at(0), outDir) : CliExitFileError;
}

} // namespace
