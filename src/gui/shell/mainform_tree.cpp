// The commands of the project tree's pop-up menus.
#include "gui/shell/mainform.h"

#include "core/files/tableexport.h"
#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/desktopcmds.h"
#include "gui/shell/msgbox.h"
#include "gui/windows/assessdlg.h"
#include "gui/windows/tabform.h"

#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

// Carries out the tree's pop-up commands on tables, data files and their items, keeping the tree,
// the registries and the open windows in step. Top-level row 0 is "Zestawienia", so the data file
// in row n is entry n - 1 of App().fileList. Commands that delete a node close the windows of its
// items first and remove the node last, since the item is reached through the node.
// AddTabItemClick works the other way: database table, registry entry, tree node, then window.
void TMainForm1::ExportTabCsvItemClick() {
  ExportTableCsvCommand(*this);
}

void TMainForm1::ExportTabItemClick() {
  TProjForm *project = projectWindow();
  TreeNode *node = project ? ProjectTreeModel::nodeOf(project->TreeView->currentIndex()) : nullptr;
  auto *item = node ? dynamic_cast<TableStruct *>(node->item.get()) : nullptr;
  if (!item)
    return;
  QFileDialog dialog(this, QStringLiteral("Eksport zestawienia"), FileDialogDirectory());
  dialog.setObjectName(QStringLiteral("ExportZestawienia"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Plik exportu *.txt (*.txt)"));
  dialog.selectFile(ProposedExportName(node->text));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  const QString path = dialog.selectedFiles().first();
  RememberDialogFile(path);
  QDir::setCurrent(App().startDirectory);
  // The records and totals are taken from a visible window showing this item, not from the item
  // itself. A table without such a window, or with no records, ends the command without writing a
  // file.
  TTableForm *window = nullptr;
  for (QMdiSubWindow *sub : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
    auto *form = qobject_cast<TTableForm *>(sub->widget());
    if (form && form->GetItem() == item && sub->isVisible()) {
      window = form;
      break;
    }
  }
  if (!window || window->records().empty())
    return;
  const SaveResult saved = SaveTableExport(path, window->records(), window->totals());
  if (!saved)
    ShowError(this, saved.problem);
}

void TMainForm1::ViewItemClick() {
  TProjForm *project = projectWindow();
  if (!project)
    return;
  TreeNode *node = project->selectedNode();
  if (!node || !node->item)
    return;
  AnyStruct *item = node->item.get();
  // A table item can be in the tree while its database table is absent, so this is checked before
  // a view is made.
  if (auto *table = dynamic_cast<TableStruct *>(item); table && !table->hasTable()) {
    ShowError(this, QStringLiteral("Tabeli zestawienia %1 nie ma w bazie danych zestawień:\n%2\n"
                                   "Zestawienie pozostaje w projekcie.")
                        .arg(node->text, QDir::toNativeSeparators(NadirDatabasePath())));
    return;
  }
  // An item already on display has its window brought forward instead of getting a second one.
  if (TMyForm *shown = FindItemWindow(item)) {
    if (QMdiSubWindow *sub = shown->subWindow()) {
      MdiArea->setActiveSubWindow(sub);
      sub->raise();
    }
    return;
  }
  // A node still carrying the title from GetTitle(true) gets the GetTitle(false) form as caption;
  // a renamed node passes on its own text.
  const QString caption = node->text == item->GetTitle(true) ? item->GetTitle(false) : node->text;
  QObject *view = item->CreateView(caption);
  auto *form = qobject_cast<TMyForm *>(view);
  if (form && FormClassName(form) == u"THistForm") {
    if (QMdiSubWindow *sub = form->subWindow()) {
      const int projWidth = project->subWindow() ? project->subWindow()->width() : 0;
      sub->showNormal();
      // The history window fills the space right of the project window: with a project 250 wide in
      // an area of 1000 by 700 it starts at 255 and is 735 wide and 690 high, leaving 10 free at
      // the right and bottom.
      sub->setGeometry(projWidth + 5, 0, MdiArea->width() - projWidth - 15, MdiArea->height() - 10);
    }
  }
}

void TMainForm1::RemoveItemClick() {
  TProjForm *project = projectWindow();
  if (!project)
    return;
  TreeNode *node = project->selectedNode();
  // Only a data-file node: top level, past "Zestawienia", no item.
  if (!node || node->parent || node->item || node->row() == 0)
    return;
  // The items sit one level below the file's first two groups, and their windows must close while
  // the items still exist.
  for (int g = 0; g < 2 && g < node->childCount(); ++g) {
    TreeNode *group = node->child(g);
    for (int i = 0; i < group->childCount(); ++i)
      closeWindowsOf(group->child(i)->item.get());
  }
  AppState &app = App();
  // The node in row 3 is entry 2. The row has to be read before the node leaves the tree.
  RegistryRemove(app.fileList, RegistryAt(app.fileList, node->row() - 1));
  app.tree.Remove(node);
  UpdateCommandStates();
}

void TMainForm1::ChangeItemClick() {
  TProjForm *project = projectWindow();
  if (!project || !project->selectedNode())
    return;
  project->TreeView->edit(project->TreeView->currentIndex());
}

void TMainForm1::DefaultItemClick() {
  TProjForm *project = projectWindow();
  if (!project)
    return;
  TreeNode *node = project->selectedNode();
  if (!node)
    return;
  AppState &app = App();
  // Below the top level the default name comes from the item; the tree takes GetTitle(true) and an
  // open window GetTitle(false). Group nodes have no item and stay as they are.
  if (node->level() != 0) {
    if (!node->item)
      return;
    app.tree.SetText(node, node->item->GetTitle(true));
    if (TMyForm *form = FindItemWindow(node->item.get()))
      form->setWindowTitle(node->item->GetTitle(false));
    return;
  }
  // "Zestawienia" has no file-list entry.
  if (node->row() == 0)
    return;
  if (DataStruct *entry = RegistryAt(app.fileList, node->row() - 1)) {
    // The registry's display name and the node text are reset together, so both show the entry's
    // own name again.
    RegistrySetDisplayName(entry, entry->name);
    app.tree.SetText(node, entry->name);
  }
}

void TMainForm1::AddTabItemClick() {
  TProjForm *project = projectWindow();
  AppState &app = App();
  // The top level must not be empty, because its front node is used below as the parent of the new
  // table.
  if (!project || app.tree.topLevel.empty()) {
    ShowError(this, QStringLiteral("Najpierw należy otworzyć projekt."));
    return;
  }
  // Two tables made within one second would share one database table.
  QDateTime moment = QDateTime::currentDateTime();
  // If the name for 12:00:05 is taken, 12:00:06 is tried, and so on until one is free. The display
  // name is later made from the same moment, so the two agree.
  while (RegistryFind(app.tableList, TableFileName(moment)))
    moment = moment.addSecs(1);
  const QString name = TableFileName(moment);
  auto table = std::make_unique<TableStruct>(name, true);
  // On failure nothing has been entered in the registry or the tree yet, so dropping the
  // unique_ptr is all the cleanup needed.
  if (!table->hasTable()) {
    ShowError(this, QStringLiteral("Nie można utworzyć zestawienia: baza danych zestawień jest "
                                   "niedostępna lub dysk jest pełny:\n%1")
                        .arg(QDir::toNativeSeparators(NadirDatabasePath())));
    return;
  }
  const QString display = TableDisplayName(moment);
  RegistryAdd(app.tableList, name, display);
  TreeNode *tables = app.tree.topLevel.front().get();
  // The plain pointer is taken before the move, which leaves the unique_ptr null; CreateView below
  // still needs the item.
  TableStruct *item = table.get();
  app.tree.AddItemNode(tables, display, std::move(table));
  app.tree.SetExpanded(tables, true);
  project->syncExpansion();
  QObject *view = item->CreateView(item->GetTitle(false));
  if (auto *form = qobject_cast<TMyForm *>(view))
    if (QMdiSubWindow *sub = form->subWindow()) {
      const int projWidth = project->subWindow() ? project->subWindow()->width() : 0;
      sub->showNormal();
      sub->setGeometry(projWidth, 0, MdiArea->width() - projWidth, MdiArea->height());
    }
  UpdateCommandStates();
}

void TMainForm1::DelTabItemClick() {
  TProjForm *project = projectWindow();
  if (!project)
    return;
  TreeNode *node = project->selectedNode();
  // A node without an item gives a null pointer, which the cast passes on, so groups and data
  // files end here too.
  auto *table = node ? dynamic_cast<TableStruct *>(node->item.get()) : nullptr;
  if (!table)
    return;
  // The records go with the table and cannot be brought back.
  if (!AskYesNo(
          this, QStringLiteral("Usunięcie zestawienia"),
          QStringLiteral("Usunąć zestawienie %1 wraz ze wszystkimi rekordami?").arg(node->text)))
    return;
  // A table can be shown in several windows; none may outlive the item.
  closeWindowsOf(table);
  AppState &app = App();
  // The file name is the key for both the registry entry and the assessment settings, so it is
  // read while the item is alive; Remove comes after the last use of the table.
  RegistryRemove(app.tableList, RegistryFind(app.tableList, table->fileName()));
  table->DeleteTable();
  DeleteAssessSettings(table->fileName());
  app.tree.Remove(node);
  UpdateCommandStates();
}
