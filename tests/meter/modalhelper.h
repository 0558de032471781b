#pragma once
// Handling of modal windows in widget tests: a timer finds the modal window that an
// action opens, lets the test look at it and closes it, so the action returns.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace modal {

struct Message {
  bool shown = false;
  QString caption;
  QString text;
};

// Runs action; every modal window it opens is handed to handle (at most a bounded
// number of polls) and must be closed there.
inline void WhileModal(const std::function<void()> &action,
                       const std::function<void(QWidget *)> &handle) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(10);
  int polls = 0;
  QObject::connect(timer.get(), &QTimer::timeout, [&] {
    if (++polls > 1000) {
      if (QWidget *w = QApplication::activeModalWidget())
        w->close();
      return;
    }
    if (QWidget *w = QApplication::activeModalWidget())
      handle(w);
  });
  timer->start();
  action();
  timer->stop();
}

// Runs action and answers its message boxes with OK, recording the last one.
inline Message CaptureMessage(const std::function<void()> &action) {
  Message message;
  WhileModal(action, [&](QWidget *w) {
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
      message.shown = true;
      message.caption = box->windowTitle();
      message.text = box->text();
      box->accept();
    }
  });
  return message;
}

} // namespace modal
