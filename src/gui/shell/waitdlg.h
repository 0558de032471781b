#pragma once
// The shared progress window of the long operations: two lines of text, a gauge, a
// Cancel button and the one-second timer of the serial download.

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class TWaitDialog : public QDialog {
  Q_OBJECT
public:
  explicit TWaitDialog(QWidget *parent = nullptr);
  ~TWaitDialog() override;

  QLabel *Label = nullptr;
  QLabel *Label1 = nullptr;
  QProgressBar *Gauge = nullptr;
  QPushButton *CancelBtn = nullptr;
  QTimer *Timer = nullptr;

public slots:
  // Sets waitCancelled; also run when the dialog loses activation or is hidden.
  void CancelBtnClick();
  // Clears requestSent.
  void TimerTimer();

protected:
  void changeEvent(QEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void reject() override;
};

// The one wait dialog of the program (null before start-up made it).
TWaitDialog *WaitDialog();
