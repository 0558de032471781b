#pragma once
// The serial line to a VEL-10: a small link interface the download exchange talks to,
// its implementation on QSerialPort, the per-port settings and the one open port.

#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

// An already-open byte link. The download exchange needs nothing more, so tests can
// stand in for the meter behind it.
class SerialLink {
public:
  static constexpr int64_t kMaxChunk = 128;

  virtual ~SerialLink() = default;
  // Reads what has arrived, at most maxBytes (and never more than kMaxChunk), waiting at
  // most about 100 ms for the first byte. Returns the count (0 when nothing came) or -1
  // when the link has failed.
  virtual int64_t Read(char *buffer, int64_t maxBytes) = 0;
  // Writes all bytes; false when they could not be handed to the line.
  virtual bool Write(const char *data, int64_t size) = 0;
  // Drops whatever waits in either direction.
  virtual void Purge() = 0;
  virtual void Close() = 0;
};

// Settings of one port as the configuration dialog shows them.
struct PortSettings {
  uint32_t baudRate = 9600;
  uint8_t dataBits = 8;
  uint8_t stopBits = 1;
  // Position in the parity list: 0 "Brak", 1 "Parzystość" (even), 2 "Nieparzystość" (odd).
  uint8_t parityIndex = 0;

  bool operator==(const PortSettings &o) const {
    return baudRate == o.baudRate && dataBits == o.dataBits && stopBits == o.stopBits &&
           parityIndex == o.parityIndex;
  }
};

// The line parity of a parity-list position; none for a position outside the list.
std::optional<QSerialPort::Parity> ParityFromIndex(uint8_t parityIndex);

// The serial link of the program: settings for every port it has seen, the port in use
// and the open handle (at most one).
struct SerialLinkState {
  std::map<QString, PortSettings> portSettings;
  QString selectedPort;
  // Device paths the user typed in the dialog, kept in the port list for this run.
  QStringList typedPorts;
  // Shared with a running exchange, so that closing the port meanwhile (the project
  // window closing) cannot pull the link from under it: the exchange's reads then fail
  // and it ends when cancelled.
  std::shared_ptr<SerialLink> openPort;
};

SerialLinkState &SerialState();

// The record of a port; a port without one has the defaults.
PortSettings PortSettingsOf(const QString &port);
// Back to the defaults for every port (done at every project opening).
void ResetPortSettings();
// The ports to offer: the system's serial devices, then the typed paths and the port in
// use when the system does not list it (pseudo-terminals are never listed).
QStringList SerialPortList();
// The port in use; at program start the first port of the list.
QString SelectedPort();

// Opens and configures a port (name such as "ttyS0" or a device path), raw binary,
// no flow control; purges both directions. True when the port is open and configured.
// Replaces a port that was open.
bool OpenSerialPort(const QString &port, uint32_t baudRate, uint8_t dataBits, uint8_t stopBits,
                    uint8_t parityIndex);
bool OpenSerialPort(const QString &port, const PortSettings &settings);
// Purges and closes the open port, if any.
void CloseSerialPort();
// The open port, or null.
SerialLink *OpenPort();
std::shared_ptr<SerialLink> SharedOpenPort();

// Opens a port as a link of its own, outside the program-wide state (the command-line
// tool). Null when it cannot be opened or configured; why then tells the system's reason.
std::unique_ptr<SerialLink> OpenSerialLink(const QString &port, const PortSettings &settings,
                                           QString *why = nullptr);
