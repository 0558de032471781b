/*
 * Shows modal messages through one presenter held in a static. ShowError adds its caption and goes
 * through ShowMessage, which calls whatever MessagePresenterInUse holds then, so assigning to that
 * reference redirects both.
 */
#include "shell/msgbox.h"

#include <QMessageBox>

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
