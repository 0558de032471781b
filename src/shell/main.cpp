#include "data/appstate.h"
#include "data/tableitem.h"
#include "shell/aboutdlg.h"
#include "shell/appsetup.h"
#include "shell/mainform.h"
#include "shell/viewfactory.h"
#include "shell/waitdlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QScreen>

int main(int argc, char **argv) {
  // The start-up directory is fixed before anything else can change the current one.
  App().startDirectory = QDir::currentPath();

  QApplication app(argc, argv);
  SetUpApplication(app);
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
    mainForm.showMaximized();
    result = app.exec();
  }
  App().viewFactory = nullptr;
  CloseNadirDatabase();
  return result;
}
