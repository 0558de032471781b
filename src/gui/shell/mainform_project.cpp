// The commands of the main window's Projekt menu.
#include "gui/shell/mainform.h"

#include "core/items/appstate.h"
#include "gui/project/projform.h"
#include "gui/shell/desktopcmds.h"

#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>

// Opens, saves and closes the one project of the main window. ProjectOpenItemClick settles on a
// path and gives it to OpenProject, which first closes the project already open, then builds a new
// window, loads it and records the path. CloseProject undoes this and clears App().projectPath.
// Both finish with UpdateCommandStates, because the enabling rules depend on whether a project is
// open.
void TMainForm1::SaveProject() {
  if (TProjForm *project = projectWindow())
    project->SaveProject();
}

void TMainForm1::ProjectOpenItemClick() {
  QFileDialog dialog(this, QStringLiteral("Otwarcie projektu"), FileDialogDirectory());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("prj"));
  dialog.setNameFilters(
      {QStringLiteral("Projekty (*.prj)"), QStringLiteral("Wszystkie pliki (*.*) (*)")});
  QString path;
  // The dialog returns until the path is usable or the user cancels: a missing folder or a
  // declined new project starts another round.
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      QDir::setCurrent(App().startDirectory);
      return;
    }
    path = QDir::toNativeSeparators(dialog.selectedFiles().first());
    RememberDialogFile(path);
    const QFileInfo info(path);
    if (!info.dir().exists()) {
      QMessageBox::warning(this, QStringLiteral("Błąd"),
                           QStringLiteral("Folder %1 nie istnieje.").arg(info.absolutePath()));
      continue;
    }
    if (!info.exists() &&
        QMessageBox::question(
            this, QStringLiteral("Otwarcie projektu"),
            QStringLiteral("Plik %1 nie istnieje.\nCzy utworzyć nowy projekt?").arg(path)) !=
            QMessageBox::Yes)
      continue;
    break;
  }
  OpenProject(path);
}

void TMainForm1::OpenProject(const QString &path) {
  if (TProjForm *old = projectWindow()) {
    old->closeProject(); // saves and releases that project
    // A form inside a sub-window goes with it; only one without a sub-window is deleted directly.
    if (QMdiSubWindow *sub = old->subWindow())
      DestroySubWindow(sub);
    else
      delete old;
  }
  auto project = new TProjForm();
  QMdiSubWindow *sub = AddSubWindow(project);
  project->InitProject(path);
  sub->show();
  const int result = loadProject(project);
  // A new project gets a quarter of the area's width and half its height, each at least 200: an
  // area of 600 by 500 gives 150 and 250, so the window becomes 200 by 250.
  if (result == ProjectNew) {
    const int width = MdiArea->width() / 4;
    const int height = MdiArea->height() / 2;
    sub->setGeometry(0, 0, std::max(width, 200), std::max(height, 200));
  }
  App().projectPath = project->path();
  RememberRecentProject(App().projectPath);
  QDir::setCurrent(App().startDirectory);
  UpdateCommandStates();
}

void TMainForm1::CloseProject() {
  if (TProjForm *project = projectWindow()) {
    project->closeProject();
    if (QMdiSubWindow *sub = project->subWindow())
      DestroySubWindow(sub);
    else
      delete project;
  }
  App().projectPath.clear();
  UpdateCommandStates();
}

void TMainForm1::ProjectCloseItemClick() {
  CloseProject();
}
