/*
 * Lets the user pick a serial port and its speed, data bits, stop bits and parity. Each time the
 * dialog is shown, FormActivate refills the port list and loads the settings of the selected port;
 * picking another port loads that port's settings. OK checks the speed, closes the current port
 * and tries the chosen one. The shared SerialState takes the new port and settings only if it
 * opens; otherwise the previous port is opened again.
 */
#include "gui/meter/commdlg.h"

#include "core/meter/seriallink.h"
#include "gui/shell/msgbox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace {

// Accepts a whole decimal number from 1 to the int32 maximum, with blanks around it. "9600 " gives
// 9600; "96k" fails because parsing stops before the end; 3000000000 fits the uint32_t but is over
// the limit.
std::optional<uint32_t> ParseSpeed(const QString &text) {
  const std::string s = text.trimmed().toStdString();
  uint32_t value = 0;
  const char *end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, value);
  if (s.empty() || ec != std::errc() || ptr != end || value == 0 ||
      value > uint32_t(std::numeric_limits<int32_t>::max()))
    return std::nullopt;
  return value;
}

} // namespace

TCommDialog::TCommDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CommDialog"));
  setWindowTitle(QStringLiteral("Konfiguracja portu szeregowego"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(298, 225);

  // Takes the label by reference to fill the member variable. The buddy link makes the letter
  // after & in the label move the focus to the control.
  auto addRow = [this](QLabel *&label, const QString &text, QWidget *control, int y) {
    label = new QLabel(text, this);
    label->setGeometry(16, y, 110, 24);
    label->setBuddy(control);
    control->setGeometry(130, y, 152, 24);
  };

  PortComboBox = new QComboBox(this);
  PortComboBox->setObjectName(QStringLiteral("PortComboBox"));
  // A device path can be typed too, since the system list never holds pseudo-terminals
  // or adapters that appeared after the dialog was filled.
  PortComboBox->setEditable(true);
  // Text typed by the user does not become a list entry by itself; OKBtnClick records a typed port
  // once it has opened.
  PortComboBox->setInsertPolicy(QComboBox::NoInsert);
  addRow(PortLabel, QStringLiteral("&Port:"), PortComboBox, 14);
  // The activated signal comes from a user's choice, not from the list changes in FormActivate,
  // which therefore loads the settings itself.
  connect(PortComboBox, QOverload<int>::of(&QComboBox::activated), this,
          &TCommDialog::PortComboBoxChange);

  SpeedEdit = new QLineEdit(this);
  SpeedEdit->setObjectName(QStringLiteral("SpeedEdit"));
  addRow(SpeedLabel, QStringLiteral("P&rędkość:"), SpeedEdit, 46);

  DataComboBox = new QComboBox(this);
  DataComboBox->setObjectName(QStringLiteral("DataComboBox"));
  // The order matters: the index plus 5 is the number of data bits, here and in ShowSettingsOf and
  // OKBtnClick.
  DataComboBox->addItems({"5", "6", "7", "8"});
  addRow(DataLabel, QStringLiteral("Bitów &danych:"), DataComboBox, 78);

  StopsComboBox = new QComboBox(this);
  StopsComboBox->setObjectName(QStringLiteral("StopsComboBox"));
  // The index plus 1 is the number of stop bits.
  StopsComboBox->addItems({"1", "2"});
  addRow(StopsLabel, QStringLiteral("Bitów &stopu:"), StopsComboBox, 110);

  ParityComboBox = new QComboBox(this);
  ParityComboBox->setObjectName(QStringLiteral("ParityComboBox"));
  // The index itself is stored as parityIndex, so reordering these entries would change the
  // meaning of stored settings.
  ParityComboBox->addItems(
      {QStringLiteral("Brak"), QStringLiteral("Parzystość"), QStringLiteral("Nieparzystość")});
  addRow(ParityLabel, QStringLiteral("P&arzystość:"), ParityComboBox, 142);

  OKBtn = new QPushButton(QStringLiteral("&OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setGeometry(106, 186, 85, 27);
  OKBtn->setDefault(true);
  connect(OKBtn, &QPushButton::clicked, this, &TCommDialog::OKBtnClick);

  CancelBtn = new QPushButton(QStringLiteral("&Anuluj"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setGeometry(197, 186, 85, 27);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TCommDialog::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormActivate();
}

// Turns stored values into list indexes, the reverse of OKBtnClick: 8 data bits select index 3 and
// 2 stop bits index 1. It expects 5 to 8 data bits and 1 or 2 stop bits.
void TCommDialog::ShowSettingsOf(const QString &port) {
  const PortSettings s = PortSettingsOf(port);
  SpeedEdit->setText(QString::number(s.baudRate));
  DataComboBox->setCurrentIndex(int(s.dataBits) - 5);
  StopsComboBox->setCurrentIndex(int(s.stopBits) - 1);
  ParityComboBox->setCurrentIndex(int(s.parityIndex));
}

void TCommDialog::FormActivate() {
  // Read before the list is rebuilt, so the selection comes from the serial state and not from
  // text left in the box.
  const QString selected = SelectedPort();
  PortComboBox->clear();
  PortComboBox->addItems(SerialPortList());
  int index = PortComboBox->findText(selected);
  // The selected port may be missing from the system list, for example a typed path, and is then
  // added at the end so that it can still be shown.
  if (index < 0) {
    PortComboBox->addItem(selected);
    index = PortComboBox->count() - 1;
  }
  PortComboBox->setCurrentIndex(index);
  ShowSettingsOf(selected);
}

void TCommDialog::PortComboBoxChange() {
  ShowSettingsOf(PortComboBox->currentText().trimmed());
}

void TCommDialog::OKBtnClick() {
  const std::optional<uint32_t> speed = ParseSpeed(SpeedEdit->text());
  if (!speed) {
    // The port is left as it was: a typing slip must not cut the meter off.
    ShowError(this, QStringLiteral("Prędkość „%1” nie jest prawidłową prędkością "
                                   "transmisji. Podaj liczbę całkowitą, np. 9600.")
                        .arg(SpeedEdit->text()));
    SpeedEdit->setFocus();
    SpeedEdit->selectAll();
    return;
  }
  const QString port = PortComboBox->currentText().trimmed();
  const PortSettings chosen{*speed, uint8_t(DataComboBox->currentIndex() + 5),
                            uint8_t(StopsComboBox->currentIndex() + 1),
                            uint8_t(ParityComboBox->currentIndex())};
  SerialLinkState &state = SerialState();
  const bool listed = SerialPortList().contains(port);
  // Closing first lets the same port be chosen again with other settings.
  CloseSerialPort();
  if (!port.isEmpty() && OpenSerialPort(port, chosen)) {
    state.selectedPort = port;
    state.portSettings[port] = chosen;
    if (!listed)
      state.typedPorts << port;
  } else {
    CloseSerialPort();
    // The stored selection has not changed at this point, so it still names the port to go back
    // to.
    const QString previous = SelectedPort();
    OpenSerialPort(previous, PortSettingsOf(previous));
  }
  // The dialog is accepted even when the chosen port did not open, so its result alone does not
  // tell the caller which port is in use.
  accept();
}
