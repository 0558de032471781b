#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/shell/aboutdlg.h"
#include "gui/shell/appsetup.h"
#include "gui/shell/mainform.h"
#include "gui/shell/viewfactory.h"
#include "gui/shell/waitdlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  SetUpApplication(app);
  // One fixed folder for the configuration and the tables, so that every start sees the
  // same ones whichever folder the program was started from; the data location needs the
  // application name set above.
  App().startDirectory = ResolveStartDirectory(QCoreApplication::arguments());
  if (App().startDirectory.isEmpty()) {
    QMessageBox::critical(nullptr, QStringLiteral("Błąd"),
                          QStringLiteral("Nie można utworzyć folderu na konfigurację i bazę "
                                         "zestawień. Program zostanie zamknięty."));
    return 1;
  }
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
