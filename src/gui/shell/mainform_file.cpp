// The commands of the main window's Plik menu.
#include "gui/shell/mainform.h"
#include "gui/shell/vel10mon.h"

#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "gui/meter/expl11dlg.h"
#include "gui/meter/meterdownload_gui.h"
#include "gui/project/binimport_gui.h"
#include "gui/project/projform.h"
#include "gui/shell/desktopcmds.h"
#include "gui/shell/msgbox.h"

#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>

// Runs the commands that import data files, fetch data from a meter, close windows and print.
// FileOpenItemClick collects the paths: a single one goes to OpenDataFile, which imports it, saves
// the project and resets the working directory, while several go to ImportTextFiles as one list.
// FileNewItemClick equips the shared meter command with its callbacks before starting it.
// PrintItemClick prepares the printer and leaves the choice of window to PrintTo.
void TMainForm1::PrintPreviewItemClick() {
  ShowPrintPreview(*this);
}

void TMainForm1::PictureExportItemClick() {
  ExportPictureCommand(*this, nullptr);
}

void TMainForm1::HistExportItemClick() {
  ExportHistoryCsvCommand(*this);
}

void TMainForm1::FileOpenItemClick() {
  // Items live only in a project: without one the file would have no place in the tree.
  if (!projectWindow()) {
    ShowError(this, QStringLiteral("Najpierw należy otworzyć projekt."));
    return;
  }
  QFileDialog dialog(this, QStringLiteral("Otwarcie pliku z danymi"), FileDialogDirectory());
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = {
      QStringLiteral("Wszystkie pliki (*.*) (*)"),
      QStringLiteral("Pliki VEL10 (*.txt)"),
      QStringLiteral("Pliki VEL10v2 (całkowite) (*.vlc)"),
      QStringLiteral("Pliki VEL10v2 (historia+całkowite) (*.vlh)"),
      QStringLiteral("Pliki PXM30 (całkowite) (*.vlc)"),
      QStringLiteral("Pliki PXM30 (historia+całkowite) (*.vlh)"),
      QStringLiteral("Pliki KD60 (całkowite) (*.kdc)"),
      QStringLiteral("Pliki KD60 (historia+całkowite) (*.kdh)"),
  };
  dialog.setNameFilters(filters);
  // Index 1 preselects the *.txt filter, although the filter for all files stands first in the
  // list.
  dialog.selectNameFilter(filters[1]);
  QString path;
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    path = QDir::toNativeSeparators(dialog.selectedFiles().first());
  RememberDialogFile(path);
  if (dialog.result() == QDialog::Accepted && dialog.selectedFiles().size() > 1) {
    ImportTextFiles(*this, dialog.selectedFiles());
    return;
  }
  // After a cancelled dialog the path is still empty here, and OpenDataFile then skips the import
  // but does the rest of its work.
  OpenDataFile(path);
}

void TMainForm1::OpenDataFile(const QString &path) {
  if (!path.isEmpty() && projectWindow())
    ImportTextFile(path, QString());
  SaveProject();
  QDir::setCurrent(App().startDirectory);
  if (TProjForm *project = projectWindow())
    project->syncExpansion();
}

void TMainForm1::O1Click() {
  RunOpenBinaryCommand(this);
}

void TMainForm1::FileCloseItemClick() {
  QMdiSubWindow *sub = MdiArea->currentSubWindow();
  // The project window is passed over; it is closed through CloseProject, which also clears
  // App().projectPath.
  if (sub && !qobject_cast<TProjForm *>(sub->widget()))
    sub->close();
}

void TMainForm1::FileNewItemClick() {
  MeterDownloadCommand &command = MeterCommands(this);
  // The callbacks capture this window, so they are set again on each run and must be in place
  // before the command starts. The explorer pointers are QPointers, which become null when their
  // window is destroyed, hence the tests before closing.
  command.vel10v2Road = [this] { RunVel10v2Road(*this); };
  command.pxm30Road = [this] { RunPxm30Road(*this); };
  command.closeExplorers = [this] {
    if (explvel10v2)
      CloseMeterExplorer(explvel10v2);
    if (explvel11)
      CloseMeterExplorer(explvel11);
  };
  command.FileNewItemClick();
}

void TMainForm1::FileConfigItemClick() {
  MeterCommands(this).FileConfigItemClick();
}

void TMainForm1::FileExitItemClick() {
  close();
}

void TMainForm1::PrintItemClick() {
  QPrinter printer(QPrinter::HighResolution);
  // The page layouts size their text from the page height in pixels; at 600 dpi an A4
  // page gets the 9-point text they were drawn for.
  printer.setResolution(600);
  printer.setDocName(QStringLiteral("Dokument Vel-10 Monitor"));
  printer.setPageOrientation(QPageLayout::Landscape);
  if (!ExecPrintDialog(printer, this))
    return;
  printer.setDocName(QStringLiteral("Dokument Vel-10 Monitor"));
  PrintTo(printer);
}

void TMainForm1::PrintTo(QPrinter &printer) {
  // A statistics or table-graph dialog in front takes precedence over the MDI child behind it.
  // With no modal widget the active window is tried instead, and other classes fall back to
  // activeMyForm(). Without a form nothing is printed.
  TMyForm *form = nullptr;
  QWidget *modal = QApplication::activeModalWidget();
  if (!modal)
    modal = QApplication::activeWindow();
  const QString modalClass = FormClassName(modal);
  if (modalClass == u"TStatDialog" || modalClass == u"TTabDialog")
    form = qobject_cast<TMyForm *>(modal);
  if (!form)
    form = activeMyForm();
  if (!form)
    return;
  QPainter painter;
  form->PrintView(&printer, &painter);
  // The painter is handed over without a device, so it is ended here only if PrintView began it
  // and left it active.
  if (painter.isActive())
    painter.end();
}
