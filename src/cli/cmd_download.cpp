// vel10mon-cli download: the VEL-10 report exchange on a serial device into a file.

#include "data/appstate.h"
#include "meter/seriallink.h"
#include "meter/vel10download.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

namespace {

void PrintLine(const QString &text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  std::fflush(stderr);
}

bool ParseUnsigned(const QString &text, uint32_t &value) {
  const std::string s = text.toStdString();
  const char *end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, value);
  return ec == std::errc() && ptr == end && !s.empty();
}

// Progress on stderr; the silence bound restarts whenever data arrives, so a long
// report is never cut short while it flows.
class CliObserver : public TimedDownloadObserver {
public:
  explicit CliObserver(int timeoutMs) {
    silence_.setSingleShot(true);
    silence_.setInterval(timeoutMs);
    QObject::connect(&silence_, &QTimer::timeout, [] { App().waitCancelled = true; });
    silence_.start();
  }
  void SetStatus(const QString &text) override {
    if (text != status_)
      PrintLine(text);
    status_ = text;
  }
  void SetGaugeMaximum(uint32_t value) override { maximum_ = value; }
  void SetGaugeValue(uint32_t value) override {
    if (value == value_)
      return;
    value_ = value;
    silence_.start();
    const uint32_t step = maximum_ > 0 ? uint32_t(uint64_t(value) * 10 / maximum_) : 0;
    if (step != lastStep_ && step <= 10) {
      lastStep_ = step;
      PrintLine(QStringLiteral("%1 / %2 bajtów").arg(value).arg(maximum_));
    }
  }

private:
  QTimer silence_;
  QString status_;
  uint32_t maximum_ = 0;
  uint32_t value_ = 0;
  uint32_t lastStep_ = 0;
};

constexpr const char *kUsage =
    "użycie: vel10mon-cli download --port URZĄDZENIE [--baud N] [--timeout SEKUNDY] PLIK\n"
    "  Pobiera raport z miernika VEL-10 przez łącze szeregowe (8N1) do pliku tekstowego.\n"
    "  --baud     prędkość łącza (domyślnie 9600)\n"
    "  --timeout  przerwanie po tylu sekundach bez danych z miernika (domyślnie 30)\n";

} // namespace

// Exit codes: 0 after a complete exchange, 1 when it failed, 2 for bad arguments.
int DownloadCommand(const QStringList &args) {
  QString port;
  QString target;
  uint32_t baud = 9600;
  uint32_t timeoutSeconds = 30;
  for (int i = 0; i < args.size(); ++i) {
    const QString &arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == "--port" && hasValue) {
      port = args[++i];
    } else if (arg == "--baud" && hasValue) {
      if (!ParseUnsigned(args[++i], baud) || baud == 0) {
        PrintLine(QStringLiteral("Nieprawidłowa prędkość: %1").arg(args[i]));
        return 2;
      }
    } else if (arg == "--timeout" && hasValue) {
      if (!ParseUnsigned(args[++i], timeoutSeconds) || timeoutSeconds == 0 ||
          timeoutSeconds > 86400) {
        PrintLine(QStringLiteral("Nieprawidłowy czas oczekiwania: %1").arg(args[i]));
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!arg.startsWith("--") && target.isEmpty()) {
      target = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (port.isEmpty() || target.isEmpty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  std::unique_ptr<QCoreApplication> ownApp;
  if (!QCoreApplication::instance()) {
    static int argc = 1;
    static char name[] = "vel10mon-cli";
    static char *argv[] = {name, nullptr};
    ownApp = std::make_unique<QCoreApplication>(argc, argv);
  }
  App().processEvents = [] { QCoreApplication::processEvents(); };

  PortSettings settings;
  settings.baudRate = baud;
  std::unique_ptr<SerialLink> link = OpenSerialLink(port, settings);
  if (!link) {
    PrintLine(QStringLiteral("Nie można otworzyć portu %1.").arg(port));
    return 1;
  }
  int result;
  {
    CliObserver observer(int(timeoutSeconds * 1000));
    Vel10Download download(link.get(), &observer);
    result = download.Run(target);
  }
  link->Close();
  if (result != kDownloadOk) {
    PrintLine(QStringLiteral("Błąd %1: %2").arg(result).arg(DownloadResultText(result)));
    return 1;
  }
  PrintLine(DownloadResultText(kDownloadOk));
  return 0;
}
