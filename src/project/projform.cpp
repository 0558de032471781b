/*
 * Shows the project tree in a window of the main frame and keeps it in step with the project file.
 * The tree itself is shared application state: the model listens to its changes and turns them
 * into Qt signals, and the view hands keys, menus, renames and drops to the form. InitProject sets
 * the path that LoadProject reads and SaveProject writes, so it comes first. Loading rebuilds the
 * nodes and puts the windows back in their places; closing saves while tree and windows still
 * exist, then releases them.
 */
#include "project/projform.h"

#include "data/appstate.h"
#include "data/tableitem.h"
#include "meter/metercopy_gui.h"
#include "meter/seriallink.h"
#include "shell/icons.h"
#include "shell/mainform.h"
#include "shell/msgbox.h"
#include "shell/vel10mon.h"
#include "views/tabform.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

const char kProjectNodeMime[] = "application/x-velmonitor-project-node";

namespace {
// The kind of a node follows from its position alone: top row 0 holds the tables, the later top
// rows are data files, and at level 1 the children of row 0 are tables and the others groups.
// LoadProject has to add the tables node first for this to hold.
bool isTablesNode(const TreeNode *n) {
  return n && !n->parent && n->row() == 0;
}
bool isTableNode(const TreeNode *n) {
  return n && n->level() == 1 && isTablesNode(n->parent);
}
bool isDataFileNode(const TreeNode *n) {
  return n && !n->parent && n->row() > 0;
}
bool isGroupNode(const TreeNode *n) {
  return n && n->level() == 1 && !isTablesNode(n->parent);
}
} // namespace

// The last line depends on the expanded flag, so the form asks for a new decoration whenever a
// node opens or closes.
int NodeImageIndex(const TreeNode *node) {
  if (node->level() == 2)
    return node->parent && node->parent->text == u"Historie" ? 6 : 4;
  if (isTableNode(node))
    return 8;
  return node->expanded ? 2 : 0;
}

// ---- model ----

ProjectTreeModel::ProjectTreeModel(ProjectTree &tree, TProjForm *form)
    : QAbstractItemModel(form), tree_(tree), form_(form) {
  // The tree has one listener pointer, so a later model replaces this one; the destructor
  // therefore clears it only when it is still its own.
  tree_.listener = this;
}

ProjectTreeModel::~ProjectTreeModel() {
  if (tree_.listener == this)
    tree_.listener = nullptr;
}

// An index carries the bare address of its node and is usable only while that node lives, so
// removals have to be announced through beginRemove and endRemove.
TreeNode *ProjectTreeModel::nodeOf(const QModelIndex &index) {
  return index.isValid() ? static_cast<TreeNode *>(index.internalPointer()) : nullptr;
}

// A null node gives the invalid index, which Qt reads as the root; beginInsert and beginRemove
// rely on this for top-level nodes.
QModelIndex ProjectTreeModel::indexOf(const TreeNode *node) const {
  if (!node)
    return {};
  return createIndex(node->row(), 0, const_cast<TreeNode *>(node));
}

QModelIndex ProjectTreeModel::index(int row, int column, const QModelIndex &parent) const {
  if (column != 0 || row < 0)
    return {};
  if (!parent.isValid()) {
    if (row >= int(tree_.topLevel.size()))
      return {};
    return createIndex(row, 0, tree_.topLevel[size_t(row)].get());
  }
  TreeNode *p = nodeOf(parent);
  if (row >= p->childCount())
    return {};
  return createIndex(row, 0, p->child(row));
}

QModelIndex ProjectTreeModel::parent(const QModelIndex &child) const {
  TreeNode *n = nodeOf(child);
  if (!n || !n->parent)
    return {};
  return indexOf(n->parent);
}

int ProjectTreeModel::rowCount(const QModelIndex &parent) const {
  // Qt expects children under column 0 only.
  if (parent.column() > 0)
    return 0;
  if (!parent.isValid())
    return int(tree_.topLevel.size());
  return nodeOf(parent)->childCount();
}

QVariant ProjectTreeModel::data(const QModelIndex &index, int role) const {
  TreeNode *n = nodeOf(index);
  if (!n)
    return {};
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole:
    return n->text;
  case Qt::DecorationRole:
    return NodeImage(NodeImageIndex(n));
  default:
    return {};
  }
}

// Returns the form's verdict, so a refused name leaves the old one in the view. No dataChanged is
// emitted here; that is the work of nodeChanged.
bool ProjectTreeModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  TreeNode *n = nodeOf(index);
  if (!n || role != Qt::EditRole)
    return false;
  return form_->TreeViewEdited(n, value.toString());
}

Qt::ItemFlags ProjectTreeModel::flags(const QModelIndex &index) const {
  TreeNode *n = nodeOf(index);
  // The empty area below the nodes has no index but still accepts a drop.
  if (!n)
    return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f =
      Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (TProjForm::TreeViewEditing(n))
    f |= Qt::ItemIsEditable;
  return f;
}

QStringList ProjectTreeModel::mimeTypes() const {
  return {QString::fromLatin1(kProjectNodeMime)};
}

// Writes the numbers IndexOf gives for the dragged nodes, parted by blanks, as in "3 7". They are
// no pointers, yet they fit only the tree as it stands during the drag.
QMimeData *ProjectTreeModel::mimeData(const QModelIndexList &indexes) const {
  auto data = std::make_unique<QMimeData>();
  QByteArray ids;
  for (const QModelIndex &i : indexes)
    if (TreeNode *n = nodeOf(i))
      ids += QByteArray::number(tree_.IndexOf(n)) + ' ';
  data->setData(QString::fromLatin1(kProjectNodeMime), ids.trimmed());
  return data.release(); // the drag takes ownership
}

// Has to be called before the tree changes and endInsert after it, as Qt demands; a null parent
// stands for the top level.
void ProjectTreeModel::beginInsert(TreeNode *parent, int row) {
  beginInsertRows(indexOf(parent), row, row);
}
void ProjectTreeModel::endInsert() {
  endInsertRows();
  // Makes the form copy the expanded flags to the view, which shows new rows collapsed.
  emit structureChanged();
}
void ProjectTreeModel::beginRemove(TreeNode *parent, int row) {
  beginRemoveRows(indexOf(parent), row, row);
}
void ProjectTreeModel::endRemove() {
  endRemoveRows();
}
void ProjectTreeModel::nodeChanged(TreeNode *node) {
  const QModelIndex i = indexOf(node);
  emit dataChanged(i, i);
  // The expanded flag of a node may differ from the view as well, so the expansion is compared
  // again too.
  emit structureChanged();
}
void ProjectTreeModel::beginReset() {
  beginResetModel();
}
void ProjectTreeModel::endReset() {
  endResetModel();
}

// ---- view ----

ProjectTreeView::ProjectTreeView(TProjForm *form) : QTreeView(form), form_(form) {
  setObjectName(QStringLiteral("TreeView"));
  setHeaderHidden(true);
  setIndentation(19);
  setIconSize(QSize(16, 16));
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  // A click on the selected node does not start editing: it would swallow the double click
  // that opens the node's window. Names change through F2, Space or the menu.
  setEditTriggers(QAbstractItemView::EditKeyPressed);
  setSelectionMode(QAbstractItemView::SingleSelection);
}

// The node under the mouse becomes current first, so that the menu of a right click belongs to it.
// A right click on the empty area keeps the current node and shows that node's menu. Right presses
// never reach QTreeView.
void ProjectTreeView::mousePressEvent(QMouseEvent *event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid())
    setCurrentIndex(at);
  if (event->button() != Qt::RightButton) {
    QTreeView::mousePressEvent(event);
    return;
  }
  if (TreeNode *node = form_->selectedNode())
    if (QMenu *menu = form_->PreparePopup(node))
      menu->popup(event->globalPosition().toPoint());
}

void ProjectTreeView::keyPressEvent(QKeyEvent *event) {
  // While a name is being edited the form's shortcuts are off, so that Space or Delete cannot act
  // on the node.
  if (state() != QAbstractItemView::EditingState &&
      form_->TreeViewKeyDown(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

// Only the trees of the meter memory explorers are accepted as drag sources here.
void ProjectTreeView::dragEnterEvent(QDragEnterEvent *event) {
  if (qobject_cast<QTreeView *>(event->source()) && event->source() != this)
    event->acceptProposedAction();
  else
    event->ignore();
}

void ProjectTreeView::dragMoveEvent(QDragMoveEvent *event) {
  if (qobject_cast<QTreeView *>(event->source()) && event->source() != this)
    event->acceptProposedAction();
  else
    event->ignore();
}

void ProjectTreeView::dropEvent(QDropEvent *event) {
  // source() is null for a drag from another program, so the cast fails and the drop is ignored,
  // as is one from this tree itself.
  if (qobject_cast<QTreeView *>(event->source()) && event->source() != this) {
    form_->TreeViewDragDrop(event);
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

// ---- placements ----

namespace {
// The geometry of a minimised or maximised window is not its normal place, so the rectangle kept
// by ApplyPlacement goes first.
QRect restoredRect(const QMdiSubWindow *sub) {
  const QVariant stored = sub->property("velRestored");
  if (stored.isValid())
    return stored.toRect();
  return sub->geometry();
}
} // namespace

// showCmd is 1 for normal, 2 for minimised and 3 for maximised. Without a window the default
// placement is returned.
Placement PlacementOf(const QMdiSubWindow *sub) {
  Placement p;
  if (!sub)
    return p;
  p.showCmd = sub->isMinimized() ? 2 : sub->isMaximized() ? 3 : 1;
  const QVariant minPos = sub->property("velMinPos");
  if (minPos.isValid()) {
    p.minX = minPos.toPoint().x();
    p.minY = minPos.toPoint().y();
  }
  const QRect r = restoredRect(sub);
  p.left = r.left();
  p.top = r.top();
  // The right and bottom edges are exclusive, unlike QRect::right(): left 10 and width 200 give
  // 210, and ApplyPlacement gets 200 back from the difference.
  p.right = r.left() + r.width();
  p.bottom = r.top() + r.height();
  return p;
}

// Returns the rectangle with a usable size and a title bar within reach. Sizes are corrected
// before positions, because the moves below use the final width and height.
QRect FitIntoArea(const QRect &rect, const QSize &area, const QSize &minimum) {
  QRect r = rect;
  const int areaW = std::max(area.width(), 1);
  const int areaH = std::max(area.height(), 1);
  // A width is changed only when below the minimum or absurdly large. In an area 800 wide the
  // limit is 4000: 1500 stays, 5000 becomes 800. The inner max keeps the clamp bounds in order
  // when the area is narrower than the minimum.
  if (r.width() < minimum.width() || r.width() > 4 * std::max(areaW, 1000))
    r.setWidth(std::clamp(r.width(), minimum.width(), std::max(minimum.width(), areaW)));
  if (r.height() < minimum.height() || r.height() > 4 * std::max(areaH, 1000))
    r.setHeight(std::clamp(r.height(), minimum.height(), std::max(minimum.height(), areaH)));
  // At least a strip of the title bar must stay inside the area so it can be dragged.
  const int grip = 40;
  // In an area 800 wide, a window 300 wide at left 900 moves to 500. At left -280 only 20 pixels
  // would show, so the next check moves it to 0.
  if (r.left() > areaW - grip)
    r.moveLeft(std::max(0, areaW - r.width()));
  if (r.left() + r.width() < grip)
    r.moveLeft(0);
  if (r.top() > areaH - grip)
    r.moveTop(std::max(0, areaH - r.height()));
  // The title bar is at the top edge, so no part of the window may start above the area.
  if (r.top() < 0)
    r.moveTop(0);
  return r;
}

// Puts a window where a placement says. The normal state and rectangle are set first and the
// minimised or maximised state last, so that restoring the window later leads back to this
// rectangle.
void ApplyPlacement(QMdiSubWindow *sub, const Placement &p) {
  if (!sub)
    return;
  const QSize area = sub->mdiArea() ? sub->mdiArea()->viewport()->size() : QSize(800, 600);
  // 64-bit arithmetic: a damaged file may hold any value.
  const qint64 w = qint64(p.right) - p.left;
  // With left -2147483648 and right 2147483647 the difference is 4294967295, too big for an int;
  // it is cut to 100000 and then fitted to the area.
  const qint64 h = qint64(p.bottom) - p.top;
  QRect r(p.left, p.top, int(std::clamp<qint64>(w, 0, 100000)),
          int(std::clamp<qint64>(h, 0, 100000)));
  r = FitIntoArea(r, area, sub->minimumSizeHint().expandedTo(QSize(120, 80)));
  sub->showNormal();
  sub->setGeometry(r);
  sub->setProperty("velRestored", r);
  // A pair of -1 means that no minimised position is known, and none is stored then.
  if (p.minX != -1 || p.minY != -1)
    sub->setProperty("velMinPos", QPoint(p.minX, p.minY));
  if (p.showCmd == 3)
    sub->showMaximized();
  else if (p.showCmd == 2)
    sub->showMinimized();
}

// ---- window ----

TProjForm::TProjForm(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ProjForm"));
  setWindowTitle(QStringLiteral("Project"));
  setMinimumSize(200, 200);
  resize(590, 436);
  TreeView = new ProjectTreeView(this);
  model_ = new ProjectTreeModel(App().tree, this);
  TreeView->setModel(model_);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(TreeView);

  // What the user opens or closes in the view is written back to the node, as the flag is what
  // syncExpansion and the icons go by.
  connect(TreeView, &QTreeView::expanded, this, [this](const QModelIndex &i) {
    if (TreeNode *n = ProjectTreeModel::nodeOf(i)) {
      n->expanded = true;
      emit model_->dataChanged(i, i, {Qt::DecorationRole});
    }
  });
  connect(TreeView, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
    if (TreeNode *n = ProjectTreeModel::nodeOf(i)) {
      n->expanded = false;
      emit model_->dataChanged(i, i, {Qt::DecorationRole});
    }
  });
  connect(TreeView, &QTreeView::doubleClicked, this, [this] { TreeViewDblClick(); });
  // Queued, so that the view is touched only after the tree has finished its change. A model reset
  // makes the view forget its open nodes, hence the second connection.
  connect(model_, &ProjectTreeModel::structureChanged, this, &TProjForm::syncExpansion,
          Qt::QueuedConnection);
  connect(model_, &QAbstractItemModel::modelReset, this, &TProjForm::syncExpansion,
          Qt::QueuedConnection);
  App().projectWindow = this;
}

TProjForm::~TProjForm() {
  // The frame closes the project before it goes; here only what is left is released.
  if (!closed_)
    FormClose(false);
}

void TProjForm::closeProject() {
  if (!closed_)
    FormClose();
}

// Walks up the parents to the frame's sub-window; null when the form is not placed in one, which
// the placement functions accept.
QMdiSubWindow *TProjForm::subWindow() const {
  for (QWidget *w = parentWidget(); w; w = w->parentWidget())
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
      return sub;
  return nullptr;
}

TreeNode *TProjForm::selectedNode() const {
  return ProjectTreeModel::nodeOf(TreeView->currentIndex());
}

void TProjForm::selectNode(const TreeNode *node) {
  TreeView->setCurrentIndex(model_->indexOf(node));
}

// Works in two passes: the first completes the flags in the tree, the second copies them to the
// view where they differ. The signals this sets off only write the same flags back.
void TProjForm::syncExpansion() {
  // An expanded node is meant to be seen: its ancestors open too.
  App().tree.ForEach([](TreeNode *n) {
    // The climb can stop at the first open ancestor, because that node is visited as well and
    // opens its own ancestors.
    if (n->expanded)
      for (TreeNode *p = n->parent; p && !p->expanded; p = p->parent)
        p->expanded = true;
    return true;
  });
  App().tree.ForEach([this](TreeNode *n) {
    const QModelIndex i = model_->indexOf(n);
    if (n->expanded != TreeView->isExpanded(i))
      TreeView->setExpanded(i, n->expanded);
    return true;
  });
}

// The settings are reset before they are looked up, so the port opens with the reset ones.
void TProjForm::ResetAndOpenSerialPort() {
  ResetPortSettings();
  const QString port = SelectedPort();
  OpenSerialPort(port, PortSettingsOf(port));
}

// Without the leading colons the method would call itself without end.
void TProjForm::CloseSerialPort() { ::CloseSerialPort(); }

// Fixes the path for both loading and saving, with the project extension ensured, and shares it
// through the application state.
void TProjForm::InitProject(const QString &path) {
  ResetAndOpenSerialPort();
  QString caption = path;
  caption = WithProjectExtension(caption);
  path_ = caption;
  setWindowTitle(caption);
  App().projectPath = caption;
}

// Needs the path from InitProject. The tables node is added before the file is read, so that it
// gets row 0 and the data files follow from row 1.
int TProjForm::LoadProject() {
  AppState &app = App();
  app.tree.AddTopNode(QStringLiteral("Zestawienia"));
  loaded_ = true;
  ProjectLoadHooks hooks;
  hooks.applyProjectPlacement = [this](const Placement &p) { ApplyPlacement(subWindow(), p); };
  // Creates the view of an item and climbs to the sub-window around it to place it. An item whose
  // view is no widget is passed over.
  hooks.openWindow = [](AnyStruct &item, const QString &caption, const Placement &p) {
    QObject *view = item.CreateView(caption);
    auto *widget = qobject_cast<QWidget *>(view);
    if (!widget)
      return;
    for (QWidget *w = widget; w; w = w->parentWidget())
      if (auto *sub = qobject_cast<QMdiSubWindow *>(w)) {
        ApplyPlacement(sub, p);
        break;
      }
  };
  const LoadProjectResult result = LoadProjectFile(path_, hooks);
  if (result == ProjectNotProject)
    loaded_ = false; // never save over a file that is not a project file
  // Called directly, so the nodes are open on return and not only when the queued call gets its
  // turn.
  syncExpansion();
  return int(result);
}

// Does nothing until LoadProject has accepted the file, so a foreign file is never overwritten.
void TProjForm::SaveProject() {
  if (!loaded_)
    return;
  // The placement of each item is taken from its open window; an item without one yields none. The
  // windows must therefore still exist when this runs.
  const QByteArray bytes = EncodeProject(PlacementOf(subWindow()), [](const AnyStruct &item) {
    std::optional<Placement> p;
    if (TMyForm *form = FindItemWindow(&item))
      p = PlacementOf(form->subWindow());
    return p;
  });
  // Renames, tables and window places live only in this file: losing them must not pass in silence.
  // The user chose the project file, so a link there leads where the user meant.
  const SaveResult saved = SaveFileAtomically(path_, bytes, LinkRule::Follow);
  if (!saved)
    ShowError(this, QStringLiteral("Nie można zapisać pliku projektu ") +
                        QDir::toNativeSeparators(path_) +
                        (saved.reason.isEmpty() ? QString() : QStringLiteral(": ") + saved.reason) +
                        QStringLiteral("."));
}

void TProjForm::closeEvent(QCloseEvent *event) {
  if (!closed_)
    FormClose();
  event->accept();
}

// The order matters. The closed flag goes first, so that a close event or the destructor does not
// save again. Saving comes next, since after the registries and the tree are cleared an empty
// project would be written.
void TProjForm::FormClose(bool closeWindows) {
  closed_ = true;
  SaveProject();
  AppState &app = App();
  RegistryClear(app.fileList);
  RegistryClear(app.tableList);
  // The data windows point at items that are released next.
  if (TMainForm1 *main = MainForm(); main && closeWindows) {
    // subWindowList returns a copy, so windows can be destroyed during the loop. The project's own
    // window is skipped because it is the one closing.
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
      if (sub->widget() != this)
        main->DestroySubWindow(sub);
  }
  app.tree.Clear();
  TreeView->setModel(nullptr);
  // Another project window may have registered itself meanwhile; its listener and the pointer
  // below are left alone then.
  if (app.tree.listener == model_)
    app.tree.listener = nullptr;
  if (app.projectWindow == this)
    app.projectWindow = nullptr;
  CloseSerialPort();
}

// The actions belong to the main window and are shared, so their state is set anew for the node
// before each popup. Returns null without a main window or node, and then no menu appears.
QMenu *TProjForm::PreparePopup(TreeNode *node) {
  TMainForm1 *main = MainForm();
  if (!main || !node)
    return nullptr;
  const bool hasItem = node->item != nullptr;
  const int level = node->level();
  main->ViewItem->setEnabled(hasItem);
  main->ViewTabItem->setEnabled(hasItem);
  bool tableShown = false;
  if (hasItem)
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList()) {
      auto *form = qobject_cast<TMyForm *>(sub->widget());
      // Export needs a visible table window that shows this very item; a hidden window or one of
      // another item does not count.
      if (form && FormClassName(form) == u"TTableForm" && form->GetItem() == node->item.get() &&
          sub->isVisible())
        tableShown = true;
    }
  main->ExportTabItem->setEnabled(hasItem && tableShown);
  // Level 1 holds the tables and the groups, to which these two actions do not apply.
  main->ChangeItem->setEnabled(level != 1);
  main->DefaultItem->setEnabled(level != 1);
  main->RemoveItem->setEnabled(!hasItem && level == 0);
  main->DelTabItem->setEnabled(level != 0);
  main->RenTabItem->setEnabled(level != 0);
  if (isTablesNode(node) || isTableNode(node))
    return main->TabMenu;
  return main->TreeViewMenu;
}

// Returns true when the key is used up, even if it did nothing for this kind of node, such as
// Space on a group; QTreeView then never sees it. Without a node or main window the key is passed
// on.
bool TProjForm::TreeViewKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  TreeNode *node = selectedNode();
  TMainForm1 *main = MainForm();
  if (!node || !main)
    return false;
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter: {
    const QModelIndex i = model_->indexOf(node);
    // Enter toggles the node first; for a table or a level 2 node it also opens the window.
    TreeView->setExpanded(i, !TreeView->isExpanded(i));
    if (node->level() == 2 || isTableNode(node))
      main->ViewItemClick();
    return true;
  }
  case Qt::Key_Space:
    if (node->level() == 2 || isDataFileNode(node)) {
      if (modifiers & Qt::ShiftModifier)
        main->DefaultItemClick();
      else
        main->ChangeItemClick();
    }
    return true;
  case Qt::Key_Delete:
    if (isDataFileNode(node))
      main->RemoveItemClick();
    else if (isTableNode(node))
      main->DelTabItemClick();
    return true;
  default:
    return false;
  }
}

// The tables node and the groups keep their names. NodeImageIndex tells the pictures of level 2
// nodes by the group's text, so a renamed group would change them.
bool TProjForm::TreeViewEditing(const TreeNode *node) {
  return node && !isTablesNode(node) && !isGroupNode(node);
}

// Carries a new name to the registry entry, the title of the item's window and the tree node. A
// false return means nothing was changed.
bool TProjForm::TreeViewEdited(TreeNode *node, const QString &text) {
  // An empty name would be stored as "no name" and the node would change at the next load.
  if (!node || text.trimmed().isEmpty() || !TreeViewEditing(node))
    return false;
  AppState &app = App();
  if (isDataFileNode(node)) {
    // Row 0 is the tables node, so the data file at row 3 is entry 2 of the registry.
    if (DataStruct *entry = RegistryAt(app.fileList, node->row() - 1))
      RegistrySetDisplayName(entry, text);
  } else if (isTableNode(node)) {
    if (auto *table = dynamic_cast<TableStruct *>(node->item.get()))
      if (DataStruct *entry = RegistryFind(app.tableList, table->fileName()))
        RegistrySetDisplayName(entry, text);
  }
  if (node->item && MainForm()) {
    // Only the first window found for the item, in order of creation, gets the new title.
    for (QMdiSubWindow *sub : MainForm()->mdiArea()->subWindowList(QMdiArea::CreationOrder)) {
      auto *form = qobject_cast<TMyForm *>(sub->widget());
      if (!form || form->GetItem() != node->item.get())
        continue;
      if (text != node->text)
        form->setWindowTitle(text);
      if (auto *tableForm = qobject_cast<TTableForm *>(form))
        tableForm->FormResize();
      break;
    }
  }
  // Comes last because the title check above compares with the old text.
  app.tree.SetText(node, text);
  return true;
}

void TProjForm::TreeViewDblClick() {
  if (TMainForm1 *main = MainForm())
    main->ViewItemClick();
}

// Only the source tree is passed on; the data of the drag is not read here.
void TProjForm::TreeViewDragDrop(QDropEvent *event) {
  if (TMainForm1 *main = MainForm())
    MeterExplorerDrop(*main, event->source());
}
