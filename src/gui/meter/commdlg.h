#pragma once
// The serial port dialog: which port the VEL-10 is on and its line settings.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TCommDialog : public QDialog {
  Q_OBJECT
public:
  explicit TCommDialog(QWidget *parent = nullptr);

  QComboBox *PortComboBox = nullptr;
  QLineEdit *SpeedEdit = nullptr;
  QComboBox *DataComboBox = nullptr;
  QComboBox *StopsComboBox = nullptr;
  QComboBox *ParityComboBox = nullptr;
  QPushButton *OKBtn = nullptr;
  QPushButton *CancelBtn = nullptr;
  QLabel *PortLabel = nullptr;
  QLabel *SpeedLabel = nullptr;
  QLabel *DataLabel = nullptr;
  QLabel *StopsLabel = nullptr;
  QLabel *ParityLabel = nullptr;

public slots:
  // Shows the port in use and its settings.
  void FormActivate();
  // Shows the settings of the port now chosen.
  void PortComboBoxChange();
  // Reopens the port with the chosen settings; on failure the previous port comes back.
  void OKBtnClick();

protected:
  void showEvent(QShowEvent *event) override;

private:
  void ShowSettingsOf(const QString &port);
};
