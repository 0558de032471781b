/*
 * Drives the serial port dialog against a simulated meter on a pseudo-terminal and checks what it
 * leaves behind. The fixture resets the process-wide serial state and names the simulator's device
 * as the selected port; the tests then prepare a record or an open port, show the dialog, edit its
 * fields and mostly call its handlers directly. Results are read back through SelectedPort,
 * PortSettingsOf and OpenPort, and a byte sent down the line proves which device is really open.
 * State must be set before the dialog is shown, or FormActivate called again, because activation
 * fills the fields.
 */
#include "core/meter/seriallink.h"
#include "gui/meter/commdlg.h"
#include "modalhelper.h"
#include "sim/vel10sim.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CommDialogTest : public ::testing::Test {
protected:
  // The open port and its records are global and outlive a test, so whatever an earlier one left
  // is closed and cleared before the simulator's path goes in.
  void SetUp() override {
    CloseSerialPort();
    SerialState().portSettings.clear();
    SerialState().typedPorts.clear();
    SerialState().selectedPort = sim.devicePath();
    ASSERT_TRUE(sim.ok());
  }
  void TearDown() override {
    CloseSerialPort();
    SerialState().selectedPort.clear();
    SerialState().typedPorts.clear();
  }
  // Whether the open port is the simulator's line: a request byte must reach it.
  bool OpenPortIsSimulator() {
    // The count is taken before the write, because one read afterwards could already include this
    // byte and the wait for one more would then run out. A null link gives false without writing.
    SerialLink *link = OpenPort();
    const int before = sim.connectRequests();
    return link && link->Write("N", 1) && sim.waitForConnectRequests(before + 1, 2000);
  }

  Vel10Simulator::Config config;
  // Built from config, so config has to stay declared above it.
  Vel10Simulator sim{config};
  QTemporaryDir dir;
};

TEST_F(CommDialogTest, HasItsCaptionControlsAndLists) {
  TCommDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Konfiguracja portu szeregowego"));
  EXPECT_EQ(dialog.size(), QSize(298, 225));
  EXPECT_EQ(dialog.PortLabel->text(), QStringLiteral("&Port:"));
  EXPECT_EQ(dialog.SpeedLabel->text(), QStringLiteral("P&rędkość:"));
  EXPECT_EQ(dialog.DataLabel->text(), QStringLiteral("Bitów &danych:"));
  EXPECT_EQ(dialog.StopsLabel->text(), QStringLiteral("Bitów &stopu:"));
  EXPECT_EQ(dialog.ParityLabel->text(), QStringLiteral("P&arzystość:"));
  EXPECT_EQ(dialog.SpeedLabel->buddy(), dialog.SpeedEdit);
  EXPECT_EQ(dialog.OKBtn->text(), QStringLiteral("&OK"));
  EXPECT_TRUE(dialog.OKBtn->isDefault());
  EXPECT_EQ(dialog.CancelBtn->text(), QStringLiteral("&Anuluj"));
  ASSERT_EQ(dialog.ParityComboBox->count(), 3);
  EXPECT_EQ(dialog.ParityComboBox->itemText(1), QStringLiteral("Parzystość"));
  EXPECT_EQ(dialog.ParityComboBox->itemText(2), QStringLiteral("Nieparzystość"));
  EXPECT_EQ(dialog.DataComboBox->count(), 4);
  EXPECT_EQ(dialog.StopsComboBox->count(), 2);
}

TEST_F(CommDialogTest, ActivationShowsThePortInUseAndItsRecord) {
  // The fields run speed, data bits, stop bits, parity; parity 2 is also the list index, which
  // gives "Nieparzystość" below.
  SerialState().portSettings[sim.devicePath()] = PortSettings{19200, 7, 2, 2};
  TCommDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.PortComboBox->currentText(), sim.devicePath());
  EXPECT_EQ(dialog.SpeedEdit->text(), QStringLiteral("19200"));
  EXPECT_EQ(dialog.DataComboBox->currentText(), QStringLiteral("7"));
  EXPECT_EQ(dialog.StopsComboBox->currentText(), QStringLiteral("2"));
  EXPECT_EQ(dialog.ParityComboBox->currentText(), QStringLiteral("Nieparzystość"));

  // Another port of the list shows its own record.
  SerialState().typedPorts << "/dev/ttyINNY";
  // The dialog was already on screen when the port was added, so its list is filled again before
  // the new entry is looked up.
  dialog.FormActivate();
  dialog.PortComboBox->setCurrentIndex(dialog.PortComboBox->findText("/dev/ttyINNY"));
  dialog.PortComboBoxChange();
  // The added port has no record, so the defaults show instead of the 19200, 7, 2 left in the
  // fields by the first port.
  EXPECT_EQ(dialog.SpeedEdit->text(), QStringLiteral("9600"));
  EXPECT_EQ(dialog.DataComboBox->currentText(), QStringLiteral("8"));
  EXPECT_EQ(dialog.ParityComboBox->currentIndex(), 0);
}

TEST_F(CommDialogTest, OkOpensTheChosenPortAndStoresItsSettings) {
  TCommDialog dialog;
  dialog.show();
  // A pseudo-terminal carries 8N1 only, so only the speed changes here.
  dialog.SpeedEdit->setText(" 4800 ");
  dialog.OKBtnClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(SelectedPort(), sim.devicePath());
  // The blanks around the typed 4800 are dropped, and the fields left alone are stored with it.
  EXPECT_EQ(PortSettingsOf(sim.devicePath()), (PortSettings{4800, 8, 1, 0}));
  EXPECT_TRUE(OpenPortIsSimulator());
}

TEST_F(CommDialogTest, OkWithAPortThatCannotBeOpenedReopensThePreviousOne) {
  ASSERT_TRUE(OpenSerialPort(sim.devicePath(), PortSettings{}));
  TCommDialog dialog;
  dialog.show();
  // A path inside the empty temporary directory, so opening it is bound to fail.
  const QString missing = dir.filePath("ttyBRAK");
  dialog.PortComboBox->setEditText(missing);
  dialog.SpeedEdit->setText("1200");
  const modal::Message message = modal::CaptureMessage([&] { dialog.OKBtnClick(); });
  // The failure is silent: the dialog still closes as accepted, and only the unchanged port and
  // the lack of a record for the missing path show it.
  EXPECT_FALSE(message.shown);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(SelectedPort(), sim.devicePath());
  EXPECT_EQ(PortSettingsOf(sim.devicePath()), PortSettings{});
  EXPECT_EQ(SerialState().portSettings.count(missing), 0u);
  EXPECT_TRUE(OpenPortIsSimulator());
}

TEST_F(CommDialogTest, TypedDevicePathJoinsTheList) {
  CloseSerialPort();
  // The selected port starts as a device that does not exist, so the simulator's path can enter
  // the list only by being typed.
  SerialState().selectedPort = "/dev/ttyNIEMA";
  TCommDialog dialog;
  dialog.show();
  dialog.PortComboBox->setEditText(sim.devicePath());
  dialog.OKBtnClick();
  EXPECT_EQ(SelectedPort(), sim.devicePath());
  EXPECT_TRUE(SerialPortList().contains(sim.devicePath()));
  EXPECT_TRUE(OpenPortIsSimulator());
}

TEST_F(CommDialogTest, SpeedThatIsNotAWholeNumberShowsAMessageAndKeepsThePortOpen) {
  // In turn: letters O in place of zeros, nothing, a fraction, a negative number, zero, and a
  // number too large for 32 bits.
  for (const char *speed : {"96OO", "", "9600.5", "-9600", "0", "99999999999"}) {
    ASSERT_TRUE(OpenSerialPort(sim.devicePath(), PortSettings{2400, 8, 1, 0}));
    SerialState().portSettings[sim.devicePath()] = PortSettings{2400, 8, 1, 0};
    // Kept to show that a rejected speed leaves the same link object in use, since the check must
    // come before the port is closed.
    SerialLink *before = OpenPort();
    TCommDialog dialog;
    dialog.show();
    dialog.SpeedEdit->setText(QString::fromLatin1(speed));
    const modal::Message message = modal::CaptureMessage([&] { dialog.OKBtnClick(); });
    EXPECT_TRUE(message.shown) << speed;
    EXPECT_EQ(message.caption, QStringLiteral("Błąd"));
    EXPECT_TRUE(message.text.contains(QStringLiteral("prędkością"))) << speed;
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(OpenPort(), before);
    EXPECT_EQ(PortSettingsOf(sim.devicePath()).baudRate, 2400u);
    EXPECT_TRUE(OpenPortIsSimulator());
  }
}

TEST_F(CommDialogTest, CancelChangesNothing) {
  ASSERT_TRUE(OpenSerialPort(sim.devicePath(), PortSettings{}));
  SerialLink *before = OpenPort();
  TCommDialog dialog;
  dialog.show();
  dialog.SpeedEdit->setText("300");
  dialog.CancelBtn->click();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(OpenPort(), before);
  EXPECT_EQ(PortSettingsOf(sim.devicePath()), PortSettings{});
}

} // namespace
