#pragma once
// Program-wide state with one owner. The GUI and the command-line tool use the single
// instance from App(); tests replace it with a fresh one through ScopedAppState.

#include "data/projecttree.h"
#include "data/registry.h"

#include <QChar>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class AnyStruct;
class QObject;

// Creates the data window of an item; installed by the window library.
using ViewFactory = std::function<QObject *(AnyStruct &item, const QString &caption)>;

struct AppState {
  QString startDirectory;
  QString projectPath;
  ProjectTree tree;
  Registry fileList;
  Registry tableList;
  QObject *projectWindow = nullptr;
  QObject *mainWindow = nullptr;
  int32_t clickedSample = 0;
  std::atomic<bool> waitCancelled{false};
  std::atomic<bool> requestSent{false};
  // Decimal separator of the numbers the windows show; '.' once a data file is written.
  std::atomic<char16_t> decimalSeparator{u'.'};
  ViewFactory viewFactory;
  // Lets pending UI events run during long work on the UI thread; a no-op without a GUI.
  std::function<void()> processEvents = [] {};
};

AppState &App();

// Installs a fresh AppState for the lifetime of the object (tests).
class ScopedAppState {
public:
  ScopedAppState();
  ~ScopedAppState();
  AppState &state() { return *current_; }

private:
  std::unique_ptr<AppState> current_;
  AppState *previous_;
};
