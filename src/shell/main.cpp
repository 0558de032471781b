#include "data/appstate.h"
#include "data/tableitem.h"
#include "shell/aboutdlg.h"
#include "shell/icons.h"
#include "shell/mainform.h"
#include "shell/viewfactory.h"
#include "shell/waitdlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QLibraryInfo>
#include <QScreen>
#include <QTranslator>

int main(int argc, char **argv) {
  // The start-up directory is fixed before anything else can change the current one.
  App().startDirectory = QDir::currentPath();

  QApplication app(argc, argv);
  InitShellResources();
  // The program speaks Polish, so the standard dialogs (files, printing, questions) do too.
  QTranslator qtTranslator;
  if (qtTranslator.load(QStringLiteral("qtbase_pl"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtTranslator);
  QApplication::setApplicationName(QStringLiteral("Vel Monitor"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vel Monitor"));
  QApplication::setWindowIcon(AppIcon());
  QApplication::setDesktopFileName(QStringLiteral("velmonitor"));
  for (const char *face : {"Arial CE", "MS Sans Serif", "System"})
    QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Liberation Sans"));
  App().processEvents = [] { QCoreApplication::processEvents(); };
  InstallViewFactory();

  int result = 0;
  {
    TMainForm1 mainForm;
    TAboutDialog aboutDialog(&mainForm);
    TWaitDialog waitDialog(&mainForm);
    // Without a window manager a maximised request may go unanswered; the frame then
    // still covers the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
      mainForm.setGeometry(screen->availableGeometry());
    // Files named on the command line (the desktop entry passes those opened from the file
    // manager); Qt has already taken its own options out.
    mainForm.SetStartFiles(QCoreApplication::arguments().mid(1));
    mainForm.showMaximized();
    result = app.exec();
  }
  App().viewFactory = nullptr;
  CloseNadirDatabase();
  return result;
}
