#pragma once
// Handling of modal windows in widget tests: a timer finds the modal window that an
// action opens, lets the test look at it and closes it, so the action returns.

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QTimer>

#include "gui/shell/msgbox.h"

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

// Records the messages shown while it lives instead of showing them.
class MessageRecorder {
public:
  MessageRecorder() : saved_(MessagePresenterInUse()) {
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      last = {true, caption, text};
      ++count;
    };
  }
  ~MessageRecorder() { MessagePresenterInUse() = saved_; }
  Message last;
  int count = 0;

private:
  MessagePresenter saved_;
};

// Runs action and records the last message it shows.
inline Message CaptureMessage(const std::function<void()> &action) {
  MessageRecorder recorder;
  action();
  return recorder.last;
}

} // namespace modal
