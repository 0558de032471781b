#pragma once
// Program-wide state with one owner. The GUI and the command-line tool use the single
// instance from App(); tests replace it with a fresh one through ScopedAppState.

#include "core/items/projecttree.h"
#include "core/items/registry.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class AnyStruct;
class QObject;

// Creates the data window of an item; installed by the window library.
using ViewFactory = std::function<QObject *(AnyStruct &item, const QString &caption)>;

struct AppState {
  // The folder of the configuration file and the database (ResolveStartDirectory).
  QString startDirectory;
  QString projectPath;
  // The folder of the file last chosen in a file dialog.
  QString lastDialogDirectory;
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

// The per-user folder that holds the configuration file and the database, the same at
// every start whatever the working directory: the folder named by --start-directory DIR
// (or --start-directory=DIR) among the arguments, else by the environment variable
// VELMONITOR_HOME, else the program's data location. A relative name is taken from the
// current directory. The folder is created when missing; empty when it cannot be.
QString ResolveStartDirectory(const QStringList &arguments);

// The folder a file dialog opens in: the open project's folder, else the folder of the
// file last chosen in a dialog, else the home folder.
QString FileDialogDirectory();
// Remembers the folder of a file chosen in a dialog.
void RememberDialogFile(const QString &path);

// A path made absolute (from the current directory) and clean, with the platform's
// separators: the form in which every path is registered and stored.
QString AbsoluteCleanPath(const QString &path);
// True when both paths name the same file: their canonical forms are compared (symbolic
// links and "." or ".." resolved); for a file that does not exist yet, its folder's.
bool SameFilePath(const QString &a, const QString &b);
// The canonical form SameFilePath compares.
QString CanonicalFilePath(const QString &path);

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
