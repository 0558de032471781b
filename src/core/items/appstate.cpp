/*
 * Keeps the pointer through which App() hands out the current state, and works out the folders and
 * path forms used around it. ScopedAppState redirects that pointer while it lives, so the dialog
 * functions then read and write the temporary state. AbsoluteCleanPath is the base step:
 * CanonicalFilePath resolves links on top of it, and SameFilePath compares the results.
 */
#include "core/items/appstate.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
AppState g_default;
AppState *g_current = &g_default;
} // namespace

AppState &App() { return *g_current; }

// previous_ takes the old pointer before the body replaces it, so scopes may nest but must end in
// reverse order.
ScopedAppState::ScopedAppState() : current_(std::make_unique<AppState>()), previous_(g_current) {
  g_current = current_.get();
}

ScopedAppState::~ScopedAppState() {
  // Cleared before the pointer goes back, so code run by the clearing still gets this state from
  // App().
  current_->tree.Clear();
  g_current = previous_;
}

QString ResolveStartDirectory(const QStringList &arguments) {
  static const QString option = QStringLiteral("--start-directory");
  QString chosen;
  // Index 0 is the program name; a later option overrides an earlier one.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString &a = arguments[i];
    if (a == option && i + 1 < arguments.size())
      chosen = arguments[i + 1];
    else if (a.startsWith(option + QLatin1Char('=')))
      chosen = a.mid(option.size() + 1);
  }
  // An empty value, as in "--start-directory=", also falls through to here.
  if (chosen.isEmpty())
    chosen = qEnvironmentVariable("VELMONITOR_HOME");
  if (chosen.isEmpty())
    chosen = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (chosen.isEmpty())
    return QString();
  const QString path = AbsoluteCleanPath(chosen);
  if (!QDir().mkpath(path))
    return QString();
  return path;
}

QString FileDialogDirectory() {
  const AppState &app = App();
  if (!app.projectPath.isEmpty()) {
    const QString folder = QFileInfo(AbsoluteCleanPath(app.projectPath)).absolutePath();
    if (QFileInfo(folder).isDir())
      return folder;
  }
  if (!app.lastDialogDirectory.isEmpty() && QFileInfo(app.lastDialogDirectory).isDir())
    return app.lastDialogDirectory;
  return QDir::homePath();
}

void RememberDialogFile(const QString &path) {
  if (path.isEmpty())
    return;
  App().lastDialogDirectory = QFileInfo(AbsoluteCleanPath(path)).absolutePath();
}

QString AbsoluteCleanPath(const QString &path) {
  if (path.isEmpty())
    return path;
  return QDir::toNativeSeparators(
      QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path))));
}

QString CanonicalFilePath(const QString &path) {
  const QFileInfo info(AbsoluteCleanPath(path));
  const QString canonical = info.canonicalFilePath();
  if (!canonical.isEmpty())
    return canonical;
  // Not there (yet): the folder decides, which may itself be reached by a link.
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  // With /link pointing to /data, a missing /link/new.txt gives /data/new.txt.
  if (!folder.isEmpty())
    return QDir(folder).filePath(info.fileName());
  return QDir::cleanPath(info.absoluteFilePath());
}

bool SameFilePath(const QString &a, const QString &b) {
  return CanonicalFilePath(a) == CanonicalFilePath(b);
}
