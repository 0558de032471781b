#include "gui/shell/appsetup.h"

#include "gui/shell/icons.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>

void SetUpApplication(QApplication &app) {
  InitShellResources();
  // The program speaks Polish, so the standard dialogs (files, printing, questions) do too.
  auto *qtTranslator = new QTranslator(&app);
  if (qtTranslator->load(QStringLiteral("qtbase_pl"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qtTranslator);
  // No display name: the platform would append it to every caption, and the captions are
  // the program's own texts.
  QApplication::setApplicationName(QStringLiteral("Vel Monitor"));
  QApplication::setWindowIcon(AppIcon());
  QApplication::setDesktopFileName(QStringLiteral("velmonitor"));
  for (const char *face : {"Arial CE", "MS Sans Serif", "System"})
    QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Liberation Sans"));
}
