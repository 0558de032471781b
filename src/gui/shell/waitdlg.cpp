/*
 * Shows the progress of a long operation and carries the user's cancel to it through flags in
 * App(). Cancel, hiding the dialog and losing activation set waitCancelled, while a timer tick
 * clears requestSent. Nothing here resets waitCancelled or starts the timer; that is left to the
 * code that uses the dialog.
 */
#include "gui/shell/waitdlg.h"

#include "core/items/appstate.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
TWaitDialog *g_waitDialog = nullptr;
}

TWaitDialog *WaitDialog() {
  return g_waitDialog;
}

TWaitDialog::TWaitDialog(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WaitDialog"));
  setWindowTitle(QStringLiteral("Uwaga!"));
  setModal(false);
  // CustomizeWindowHint with only the title asked for leaves out the close button.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  setFixedSize(313, 145);

  Label = new QLabel(this);
  Label->setObjectName(QStringLiteral("Label"));
  Label->setAlignment(Qt::AlignCenter);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Gauge = new QProgressBar(this);
  Gauge->setObjectName(QStringLiteral("Gauge"));
  Gauge->setRange(0, 100);
  Gauge->setValue(0);
  CancelBtn = new QPushButton(QStringLiteral("&Anuluj"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(Label);
  layout->addWidget(Label1);
  layout->addWidget(Gauge);
  layout->addWidget(CancelBtn, 0, Qt::AlignHCenter);

  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(CancelBtn, &QPushButton::clicked, this, &TWaitDialog::CancelBtnClick);
  connect(Timer, &QTimer::timeout, this, &TWaitDialog::TimerTimer);
  // The first dialog made becomes the one WaitDialog() returns; the destructor clears the pointer
  // only if it is that one.
  if (!g_waitDialog)
    g_waitDialog = this;
}

TWaitDialog::~TWaitDialog() {
  if (g_waitDialog == this)
    g_waitDialog = nullptr;
}

void TWaitDialog::CancelBtnClick() {
  App().waitCancelled = true;
}

void TWaitDialog::TimerTimer() {
  App().requestSent = false;
}

void TWaitDialog::changeEvent(QEvent *event) {
  QDialog::changeEvent(event);
  // The isVisible test keeps activation changes before the dialog is shown from counting as a
  // cancel.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
    CancelBtnClick();
}

void TWaitDialog::hideEvent(QHideEvent *event) {
  // Also runs when the dialog is hidden after a normal finish, so waitCancelled must be read
  // before hiding it.
  CancelBtnClick();
  QDialog::hideEvent(event);
}

// Escape counts as Cancel, but the operations decide when the dialog goes away.
void TWaitDialog::reject() {
  CancelBtnClick();
}
