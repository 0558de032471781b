/*
 * Shows message boxes and yes/no questions. ShowError passes through ShowMessage to the one static
 * presenter, which MessagePresenterInUse returns by reference, so assigning to that reference
 * redirects later messages. AskYesNo builds its own box and is not redirected.
 */
#include "gui/shell/msgbox.h"

#include <QMessageBox>
#include <QPushButton>

MessagePresenter &MessagePresenterInUse() {
  static MessagePresenter presenter = [](QWidget *parent, const QString &caption,
                                         const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  return presenter;
}

void ShowMessage(QWidget *parent, const QString &caption, const QString &text) {
  MessagePresenterInUse()(parent, caption, text);
}

void ShowError(QWidget *parent, const QString &text) {
  ShowMessage(parent, QStringLiteral("Błąd"), text);
}

bool AskYesNo(QWidget *parent, const QString &caption, const QString &text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
  QPushButton *yes = box.addButton(QStringLiteral("&Tak"), QMessageBox::YesRole);
  QPushButton *no = box.addButton(QStringLiteral("&Nie"), QMessageBox::NoRole);
  yes->setObjectName(QStringLiteral("yesButton"));
  no->setObjectName(QStringLiteral("noButton"));
  // Enter on the freshly opened box, Escape and closing it give "Nie", so true needs a deliberate
  // choice of "Tak".
  box.setDefaultButton(no);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}
