// vel10mon-cli download: the VEL-10 report exchange on a serial device into a file.

#include "cli/cli.h"
#include "core/items/appstate.h"
#include "core/meter/seriallink.h"
#include "core/meter/vel10download.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <limits>
#include <memory>

namespace {

// Goes to stderr, which leaves stdout empty, and is flushed so that each line shows while the
// transfer is still running.
void Progress(const QString &text) {
  const QByteArray bytes = text.toUtf8() + "\n";
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

// Progress on stderr. The time bound counts silence only and restarts whenever data
// arrives, so a long report is never cut short while it flows.
class CliObserver : public TimedDownloadObserver {
public:
  explicit CliObserver(int timeoutMs) {
    silence_.setSingleShot(true);
    silence_.setInterval(timeoutMs);
    // The timeout stops nothing by itself: it raises the shared flag App().waitCancelled. The
    // timer can fire only while Qt events are processed, see processEvents in runDownload.
    QObject::connect(&silence_, &QTimer::timeout, [] { App().waitCancelled = true; });
    silence_.start();
  }
  void SetStatus(const QString &text) override {
    // A status repeated unchanged is printed once.
    if (text != status_)
      Progress(text);
    status_ = text;
  }
  void SetGaugeMaximum(uint32_t value) override { maximum_ = value; }
  void SetGaugeValue(uint32_t value) override {
    // An unchanged count is no new data, so it must return before the timer is restarted, or
    // silence would never be noticed.
    if (value == value_)
      return;
    value_ = value;
    silence_.start();
    // Progress in tenths: 2500 of 10000 bytes is step 2. The product is taken in 64 bits because
    // value * 10 overflows 32 bits above 429496729. Step 0 is never printed, as lastStep_ starts
    // there, and neither is a count that gives a step beyond 10; an unknown maximum stays at step
    // 0.
    const uint32_t step = maximum_ > 0 ? uint32_t(uint64_t(value) * 10 / maximum_) : 0;
    if (step != lastStep_ && step <= 10) {
      lastStep_ = step;
      Progress(QStringLiteral("%1 / %2 bajtów").arg(value).arg(maximum_));
    }
  }

private:
  QTimer silence_;
  QString status_;
  uint32_t maximum_ = 0;
  uint32_t value_ = 0;
  uint32_t lastStep_ = 0;
};

int runDownload(const QStringList &args);

} // namespace

extern const CliCommand kDownloadCommand;
const CliCommand kDownloadCommand = {
    "download", "--port URZĄDZENIE [--baud N] [--timeout SEKUNDY] PLIK",
    "      Pobiera raport z miernika VEL-10 przez łącze szeregowe URZĄDZENIE (8 bitów\n"
    "      danych, bez parzystości, 1 bit stopu) do pliku tekstowego PLIK, tak jak\n"
    "      polecenie \"Nowy\" programu; plik nie jest importowany. Postęp jest drukowany\n"
    "      na standardowe wyjście błędów. Kod wyjścia 0 po pełnej transmisji, 1 z opisem\n"
    "      błędu w pozostałych przypadkach (plik może wtedy zawierać część raportu).\n"
    "      --baud N         prędkość łącza (domyślnie 9600).\n"
    "      --timeout SEK    przerywa transmisję po tylu sekundach bez danych z miernika\n"
    "                       (domyślnie 30), jak przycisk Anuluj okna oczekiwania.\n",
    runDownload};

namespace {

int runDownload(const QStringList &args) {
  const CliArgs a(args, {QStringLiteral("port"), QStringLiteral("baud"), QStringLiteral("timeout")},
                  {});
  if (a.help()) {
    CliPrintHelp(&kDownloadCommand);
    return CliExitOk;
  }
  if (!a.ok())
    return CliUsageError(&kDownloadCommand, a.error());
  if (a.positional().size() != 1)
    return CliUsageError(&kDownloadCommand, QStringLiteral("podaj dokładnie jeden plik"));
  const QString port = a.value(QStringLiteral("port"));
  if (port.isEmpty())
    return CliUsageError(&kDownloadCommand, QStringLiteral("podaj urządzenie opcją --port"));
  PortSettings settings;
  if (a.has(QStringLiteral("baud"))) {
    const auto baud = CliParseInt(a.value(QStringLiteral("baud")));
    // The upper bound keeps the value within what the cast below can hold. Without --baud the
    // default of PortSettings stays.
    if (!baud || *baud <= 0 || *baud > std::numeric_limits<int32_t>::max())
      return CliUsageError(
          &kDownloadCommand,
          QStringLiteral("nieprawidłowa prędkość \"%1\"").arg(a.value(QStringLiteral("baud"))));
    settings.baudRate = uint32_t(*baud);
  }
  int64_t timeoutSeconds = 30;
  if (a.has(QStringLiteral("timeout"))) {
    const auto timeout = CliParseInt(a.value(QStringLiteral("timeout")));
    // At most one day: 86400 s is 86400000 ms, which still fits the int handed to CliObserver.
    if (!timeout || *timeout <= 0 || *timeout > 86400)
      return CliUsageError(&kDownloadCommand,
                           QStringLiteral("nieprawidłowy czas oczekiwania \"%1\"")
                               .arg(a.value(QStringLiteral("timeout"))));
    timeoutSeconds = *timeout;
  }

  // Run() below occupies this thread, so the hook must be in place before it: events processed
  // through it are what lets the observer's timer fire.
  App().processEvents = [] { QCoreApplication::processEvents(); };
  QString why;
  std::unique_ptr<SerialLink> link = OpenSerialLink(port, settings, &why);
  if (!link) {
    CliError(QStringLiteral("Nie można otworzyć portu %1: %2.").arg(port, why));
    return CliExitFileError;
  }
  int result;
  {
    // The inner block ends the observer and the download before the link is closed. The download
    // holds plain pointers to both, so the observer is declared first and destroyed last.
    CliObserver observer(int(timeoutSeconds * 1000));
    Vel10Download download(link.get(), &observer);
    result = download.Run(a.positional().first());
  }
  link->Close();
  if (result != kDownloadOk) {
    CliError(QStringLiteral("Błąd %1: %2").arg(result).arg(DownloadResultText(result)));
    return CliExitFileError;
  }
  Progress(DownloadResultText(kDownloadOk));
  return CliExitOk;
}

} // namespace
