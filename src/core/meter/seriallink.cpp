/*
 * Opens serial ports through QSerialPort and moves bytes with bounded waits, so a silent or
 * vanished device cannot block the caller for good. One shared state object holds the open port,
 * the settings by port name and the selected port, and the functions here use it without a lock.
 * At most one port is held open there at a time, while OpenSerialLink gives the caller a link of
 * its own that the state does not track.
 */
#include "core/meter/seriallink.h"

#include "core/items/systemerror.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#include <QThread>

#include <algorithm>
#include <limits>

namespace {

constexpr int kTimeoutMs = 100;
constexpr qint64 kQueueSize = 4096;

class QtSerialLink final : public SerialLink {
public:
  explicit QtSerialLink(const QString &name) { port_.setPortName(name); }
  ~QtSerialLink() override { Close(); }

  bool Open(const PortSettings &s) {
    const auto parity = ParityFromIndex(s.parityIndex);
    const bool valid = parity && (s.stopBits == 1 || s.stopBits == 2) && s.dataBits >= 5 &&
                       s.dataBits <= 8 && s.baudRate > 0 &&
                       s.baudRate <= uint32_t(std::numeric_limits<qint32>::max());
    if (!valid) {
      error_ = QStringLiteral("nieprawidłowe ustawienia łącza");
      return false;
    }
    const QSerialPort::StopBits stops =
        s.stopBits == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop;
    if (!port_.open(QIODevice::ReadWrite))
      return false;
    port_.setReadBufferSize(kQueueSize);
    port_.clear(QSerialPort::AllDirections);
    bool ok = port_.setBaudRate(qint32(s.baudRate)) &&
              port_.setDataBits(QSerialPort::DataBits(s.dataBits)) && port_.setParity(*parity) &&
              port_.setStopBits(stops) && port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
      // Kept before close, which resets the port's own error text; errorText prefers this copy.
      error_ = port_.errorString();
      port_.close();
      return false;
    }
    // The modem lines stay low; a line without them (a pseudo-terminal) refuses, which
    // does not matter to the exchange.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    // A refused modem line leaves an error behind, which must not be taken for a failure of the
    // link later.
    port_.clearError();
    return true;
  }

  QString errorText() const { return error_.isEmpty() ? port_.errorString() : error_; }

  // Waits at most 100 ms for the first byte and returns what is there, not a full buffer. 0 means
  // nothing came and the caller may try again; -1 means the port is closed or broken.
  int64_t Read(char *buffer, int64_t maxBytes) override {
    if (!port_.isOpen()) {
      // A vanished device must not turn the caller's read loop into a busy spin.
      QThread::msleep(kTimeoutMs);
      return -1;
    }
    maxBytes = std::min(maxBytes, kMaxChunk);
    if (maxBytes <= 0)
      return 0;
    if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(kTimeoutMs)) {
      if (port_.error() != QSerialPort::TimeoutError && port_.error() != QSerialPort::NoError) {
        QThread::msleep(kTimeoutMs);
        return -1;
      }
      port_.clearError();
      return 0;
    }
    qint64 n = port_.read(buffer, maxBytes);
    return n < 0 ? -1 : n;
  }

  // The 100 ms bound applies to each wait, so a long write may take longer while bytes keep
  // moving. On false, part of the data may already have gone out.
  bool Write(const char *data, int64_t size) override {
    if (!port_.isOpen())
      return false;
    if (port_.write(data, size) != size)
      return false;
    while (port_.bytesToWrite() > 0)
      if (!port_.waitForBytesWritten(kTimeoutMs))
        return false;
    return true;
  }

  void Purge() override {
    if (port_.isOpen())
      port_.clear(QSerialPort::AllDirections);
  }

  void Close() override {
    if (port_.isOpen()) {
      port_.clear(QSerialPort::AllDirections);
      port_.close();
    }
  }

private:
  QSerialPort port_;
  QString error_;
};

} // namespace

std::optional<QSerialPort::Parity> ParityFromIndex(uint8_t parityIndex) {
  switch (parityIndex) {
  case 0:
    return QSerialPort::NoParity;
  case 1:
    return QSerialPort::EvenParity;
  case 2:
    return QSerialPort::OddParity;
  default:
    return std::nullopt;
  }
}

SerialLinkState &SerialState() {
  static SerialLinkState state;
  return state;
}

PortSettings PortSettingsOf(const QString &port) {
  auto &map = SerialState().portSettings;
  auto it = map.find(port);
  return it == map.end() ? PortSettings{} : it->second;
}

void ResetPortSettings() {
  auto &map = SerialState().portSettings;
  for (auto &entry : map)
    entry.second = PortSettings{};
}

// System ports come first in sorted order, then typed ones, then the selected one, without
// repeating a name. With system ports ttyUSB0 and ttyS0 and a typed ttyX the list is ttyS0,
// ttyUSB0, ttyX.
QStringList SerialPortList() {
  QStringList names;
  for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
    names << info.portName();
  names.sort();
  for (const QString &typed : SerialState().typedPorts)
    if (!names.contains(typed))
      names << typed;
  const QString &selected = SerialState().selectedPort;
  if (!selected.isEmpty() && !names.contains(selected))
    names << selected;
  return names;
}

QString SelectedPort() {
  auto &state = SerialState();
  if (state.selectedPort.isEmpty()) {
    const QStringList list = SerialPortList();
    // The first answer is stored, so later calls return it even when other ports appear.
    state.selectedPort = list.isEmpty() ? QStringLiteral("ttyS0") : list.first();
  }
  return state.selectedPort;
}

std::unique_ptr<SerialLink> OpenSerialLink(const QString &port, const PortSettings &settings,
                                           QString *why) {
  if (port.isEmpty())
    return nullptr;
  auto link = std::make_unique<QtSerialLink>(port);
  if (!link->Open(settings)) {
    if (why)
      *why = SystemErrorText(link->errorText());
    return nullptr;
  }
  return link;
}

bool OpenSerialPort(const QString &port, const PortSettings &settings) {
  // The old link goes first, so the same port can be opened again; if opening fails, no port is
  // open afterwards.
  CloseSerialPort();
  SerialState().openPort = OpenSerialLink(port, settings);
  return SerialState().openPort != nullptr;
}

bool OpenSerialPort(const QString &port, uint32_t baudRate, uint8_t dataBits, uint8_t stopBits,
                    uint8_t parityIndex) {
  return OpenSerialPort(port, PortSettings{baudRate, dataBits, stopBits, parityIndex});
}

void CloseSerialPort() {
  auto &open = SerialState().openPort;
  if (open) {
    // Closed explicitly because a holder of SharedOpenPort may keep the object alive past the
    // reset; its reads then return -1 after the 100 ms pause.
    open->Close();
    open.reset();
  }
}

// Null when no port is open. The pointer is borrowed and may dangle after CloseSerialPort;
// SharedOpenPort serves a caller that must keep the link.
SerialLink *OpenPort() {
  return SerialState().openPort.get();
}

std::shared_ptr<SerialLink> SharedOpenPort() {
  return SerialState().openPort;
}
