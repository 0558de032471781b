#include "gui/project/projform.h"

#include "core/files/srtreader.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/tableitem.h"
#include "core/meter/seriallink.h"
#include "gui/meter/metercopy_gui.h"
#include "gui/shell/desktopcmds.h"
#include "gui/shell/icons.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/vel10mon.h"
#include "gui/shell/waitdlg.h"
#include "gui/windows/tabform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

const char kProjectNodeMime[] = "application/x-velmonitor-project-node";

namespace {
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
  tree_.listener = this;
}

ProjectTreeModel::~ProjectTreeModel() {
  if (tree_.listener == this)
    tree_.listener = nullptr;
}

TreeNode *ProjectTreeModel::nodeOf(const QModelIndex &index) {
  return index.isValid() ? static_cast<TreeNode *>(index.internalPointer()) : nullptr;
}

QModelIndex ProjectTreeModel::indexOf(const TreeNode *node) const {
  if (!node)
    return {};
  return createIndex(node->row(), 0, const_cast<TreeNode *>(node));
}

namespace {
const TreeNode *topOf(const TreeNode *node) {
  while (node && node->parent)
    node = node->parent;
  return node;
}
} // namespace

bool ProjectTreeModel::published(const TreeNode *node) const {
  if (!bulk_ || !node)
    return true;
  return topOf(node)->row() < publishedRows_;
}

void ProjectTreeModel::beginBulk() {
  publishedRows_ = int(tree_.topLevel.size());
  bulk_ = true;
}

void ProjectTreeModel::publish() {
  if (!bulk_)
    return;
  const int rows = int(tree_.topLevel.size());
  if (rows <= publishedRows_)
    return;
  beginInsertRows({}, publishedRows_, rows - 1);
  publishedRows_ = rows;
  endInsertRows();
  emit structureChanged();
}

void ProjectTreeModel::endBulk() {
  publish();
  bulk_ = false;
}

QModelIndex ProjectTreeModel::index(int row, int column, const QModelIndex &parent) const {
  if (column != 0 || row < 0)
    return {};
  if (!parent.isValid()) {
    if (row >= rowCount())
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
  if (parent.column() > 0)
    return 0;
  if (!parent.isValid())
    return bulk_ ? publishedRows_ : int(tree_.topLevel.size());
  return nodeOf(parent)->childCount();
}

QVariant ProjectTreeModel::data(const QModelIndex &index, int role) const {
  TreeNode *n = nodeOf(index);
  if (!n)
    return {};
  // A table whose records the database lacks stays in the project and says so.
  const auto *table = isTableNode(n) ? dynamic_cast<const TableStruct *>(n->item.get()) : nullptr;
  const bool missing = table && !table->hasTable();
  switch (role) {
  case Qt::DisplayRole:
    return missing ? n->text + QStringLiteral(" (brak tabeli w bazie danych)") : n->text;
  case Qt::EditRole:
    return n->text;
  case Qt::DecorationRole: {
    // The view asks for an image for every row it lays out or paints: each is drawn once.
    const int image = std::clamp(NodeImageIndex(n) / 2, 0, int(images_.size()) - 1);
    if (images_[size_t(image)].isNull())
      images_[size_t(image)] = NodeImage(image * 2);
    return images_[size_t(image)];
  }
  case Qt::ForegroundRole:
    return missing ? QVariant(QColor(Qt::gray)) : QVariant();
  default:
    return {};
  }
}

bool ProjectTreeModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  TreeNode *n = nodeOf(index);
  if (!n || role != Qt::EditRole)
    return false;
  return form_->TreeViewEdited(n, value.toString());
}

Qt::ItemFlags ProjectTreeModel::flags(const QModelIndex &index) const {
  TreeNode *n = nodeOf(index);
  if (!n)
    return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f =
      Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  if (TProjForm::TreeViewEditing(n))
    f |= Qt::ItemIsEditable;
  // Items never get children: the view keeps no expansion state for them, which keeps the
  // work of every row inserted or removed elsewhere small.
  if (n->item && n->level() == 2)
    f |= Qt::ItemNeverHasChildren;
  return f;
}

QStringList ProjectTreeModel::mimeTypes() const {
  return {QString::fromLatin1(kProjectNodeMime)};
}

QMimeData *ProjectTreeModel::mimeData(const QModelIndexList &indexes) const {
  auto data = std::make_unique<QMimeData>();
  QByteArray ids;
  for (const QModelIndex &i : indexes)
    if (TreeNode *n = nodeOf(i))
      ids += QByteArray::number(tree_.IndexOf(n)) + ' ';
  data->setData(QString::fromLatin1(kProjectNodeMime), ids.trimmed());
  return data.release(); // the drag takes ownership
}

void ProjectTreeModel::beginInsert(TreeNode *parent, int row) {
  // Nodes of a batch not yet shown reach the view with their batch.
  skippedInsert_ = bulk_ && (!parent || !published(parent));
  if (!skippedInsert_)
    beginInsertRows(indexOf(parent), row, row);
}
void ProjectTreeModel::endInsert() {
  if (skippedInsert_) {
    skippedInsert_ = false;
    return;
  }
  endInsertRows();
  emit structureChanged();
}
void ProjectTreeModel::beginRemove(TreeNode *parent, int row) {
  skippedRemove_ = bulk_ && (parent ? !published(parent) : row >= publishedRows_);
  if (skippedRemove_)
    return;
  beginRemoveRows(indexOf(parent), row, row);
  if (bulk_ && !parent)
    --publishedRows_;
}
void ProjectTreeModel::endRemove() {
  if (skippedRemove_) {
    skippedRemove_ = false;
    return;
  }
  endRemoveRows();
}
void ProjectTreeModel::nodeChanged(TreeNode *node) {
  if (!published(node))
    return;
  const QModelIndex i = indexOf(node);
  emit dataChanged(i, i);
  emit structureChanged();
}
void ProjectTreeModel::beginReset() {
  beginResetModel();
}
void ProjectTreeModel::endReset() {
  publishedRows_ = int(tree_.topLevel.size());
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
  // Every row has the same font and a 16-pixel image; telling the view so lets it place a
  // row without measuring all the rows above it.
  setUniformRowHeights(true);
}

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
  if (state() != QAbstractItemView::EditingState &&
      form_->TreeViewKeyDown(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

// Only the trees of the meter memory explorers are accepted as drag sources here, and
// files from the file manager, which the main window opens.
namespace {
bool IsOutsideFileDrag(const QDropEvent *event) {
  return !event->source() && event->mimeData() && event->mimeData()->hasUrls();
}
} // namespace

void ProjectTreeView::dragEnterEvent(QDragEnterEvent *event) {
  if (IsOutsideFileDrag(event))
    event->acceptProposedAction();
  else if (qobject_cast<QTreeView *>(event->source()) && event->source() != this)
    event->acceptProposedAction();
  else
    event->ignore();
}

void ProjectTreeView::dragMoveEvent(QDragMoveEvent *event) {
  if (IsOutsideFileDrag(event))
    event->acceptProposedAction();
  else if (qobject_cast<QTreeView *>(event->source()) && event->source() != this)
    event->acceptProposedAction();
  else
    event->ignore();
}

void ProjectTreeView::dropEvent(QDropEvent *event) {
  if (IsOutsideFileDrag(event)) {
    event->acceptProposedAction();
    if (TMainForm1 *main = MainForm()) {
      const QStringList files = DroppedLocalFiles(event->mimeData());
      QTimer::singleShot(0, main, [main, files] { main->OpenFiles(files); });
    }
  } else if (qobject_cast<QTreeView *>(event->source()) && event->source() != this) {
    form_->TreeViewDragDrop(event);
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

// ---- placements ----

namespace {
QRect restoredRect(const QMdiSubWindow *sub) {
  const QVariant stored = sub->property("velRestored");
  if (stored.isValid())
    return stored.toRect();
  return sub->geometry();
}
} // namespace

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
  p.right = r.left() + r.width();
  p.bottom = r.top() + r.height();
  return p;
}

QRect FitIntoArea(const QRect &rect, const QSize &area, const QSize &minimum) {
  QRect r = rect;
  const int areaW = std::max(area.width(), 1);
  const int areaH = std::max(area.height(), 1);
  if (r.width() < minimum.width() || r.width() > 4 * std::max(areaW, 1000))
    r.setWidth(std::clamp(r.width(), minimum.width(), std::max(minimum.width(), areaW)));
  if (r.height() < minimum.height() || r.height() > 4 * std::max(areaH, 1000))
    r.setHeight(std::clamp(r.height(), minimum.height(), std::max(minimum.height(), areaH)));
  // At least a strip of the title bar must stay inside the area so it can be dragged.
  const int grip = 40;
  if (r.left() > areaW - grip)
    r.moveLeft(std::max(0, areaW - r.width()));
  if (r.left() + r.width() < grip)
    r.moveLeft(0);
  if (r.top() > areaH - grip)
    r.moveTop(std::max(0, areaH - r.height()));
  if (r.top() < 0)
    r.moveTop(0);
  return r;
}

void ApplyPlacement(QMdiSubWindow *sub, const Placement &p) {
  if (!sub)
    return;
  const QSize area = sub->mdiArea() ? sub->mdiArea()->viewport()->size() : QSize(800, 600);
  // 64-bit arithmetic: a damaged file may hold any value.
  const qint64 w = qint64(p.right) - p.left;
  const qint64 h = qint64(p.bottom) - p.top;
  QRect r(p.left, p.top, int(std::clamp<qint64>(w, 0, 100000)),
          int(std::clamp<qint64>(h, 0, 100000)));
  r = FitIntoArea(r, area, sub->minimumSizeHint().expandedTo(QSize(120, 80)));
  sub->showNormal();
  sub->setGeometry(r);
  sub->setProperty("velRestored", r);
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

  connect(TreeView, &QTreeView::expanded, this, [this](const QModelIndex &i) {
    if (TreeNode *n = ProjectTreeModel::nodeOf(i)) {
      n->expanded = true;
      // A batch of expansions is laid out and painted whole; one of the user's is not.
      if (!batchSync_)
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
  connect(model_, &ProjectTreeModel::structureChanged, this, &TProjForm::scheduleSync);
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    fullSync_ = true;
    scheduleSync();
  });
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

void TProjForm::scheduleSync() {
  // Many changes in a row make one pass over what changed, not one walk each.
  if (syncPending_)
    return;
  syncPending_ = true;
  QMetaObject::invokeMethod(this, &TProjForm::syncExpansion, Qt::QueuedConnection);
}

void TProjForm::syncExpansion() {
  syncPending_ = false;
  ProjectTree &tree = App().tree;
  std::vector<TreeNode *> changed = tree.TakeExpansionChanges();
  if (fullSync_) {
    fullSync_ = false;
    changed.clear();
    tree.ForEach([&changed](TreeNode *n) {
      changed.push_back(n);
      return true;
    });
  }
  if (changed.empty())
    return;
  // An expanded node is meant to be seen: its ancestors open too.
  const size_t own = changed.size();
  for (size_t k = 0; k < own; ++k)
    if (changed[k]->expanded)
      for (TreeNode *p = changed[k]->parent; p && !p->expanded; p = p->parent) {
        p->expanded = true;
        changed.push_back(p);
      }
  // The view stores the expansions and lays itself out once for all of them.
  batchSync_ = changed.size() > 1;
  if (batchSync_)
    TreeView->deferLayout();
  for (TreeNode *n : changed) {
    if (!model_->published(n)) {
      tree.MarkExpansionChanged(n);
      continue;
    }
    ++expansionChecks;
    const QModelIndex i = model_->indexOf(n);
    if (n->expanded != TreeView->isExpanded(i))
      TreeView->setExpanded(i, n->expanded);
  }
  batchSync_ = false;
}

namespace {
int g_waitDialogDelay = 500;

// While a project loads, the windows paint and move but take no commands: the load owns
// the tree and the registries until it ends. Only the wait dialog is left alone.
class LoadInputFilter : public QObject {
public:
  bool eventFilter(QObject *watched, QEvent *event) override {
    TWaitDialog *wait = WaitDialog();
    auto *widget = qobject_cast<QWidget *>(watched);
    QWidget *modal = QApplication::activeModalWidget();
    // The wait dialog, and a message that something shows meanwhile, still take input.
    const bool inWait = widget && ((wait && (widget == wait || wait->isAncestorOf(widget))) ||
                                   (modal && (widget == modal || modal->isAncestorOf(widget))));
    switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::Close:
      // Menus and commands reached by keys, and closing windows, wait for the load; the
      // program's own exit is taken and carried out when the load ends.
      if (watched == App().mainWindow || watched->objectName() == u"FileExitItem")
        return false;
      return !inWait && (widget || event->type() == QEvent::Shortcut);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return widget && !inWait;
    default:
      return false;
    }
  }
};

// The wait dialog with its gauge, shown once the load has taken longer than the delay.
class LoadProgress {
public:
  LoadProgress() { clock_.start(); }
  ~LoadProgress() {
    if (shown_ && wait_) {
      wait_->hide();
      wait_->CancelBtn->setEnabled(true);
      App().waitCancelled = false;
    }
  }
  // Lets the windows paint and answer between the windows that a project reopens, so that
  // no pause while they open is longer than the import before them.
  void pump() {
    if (clock_.elapsed() - lastEvents_ < 10)
      return;
    QCoreApplication::processEvents();
    lastEvents_ = clock_.elapsed();
  }
  void step(int done, int total, ProjectTreeModel *model) {
    const qint64 now = clock_.elapsed();
    const bool last = done >= total;
    if (!shown_ && !last && now >= g_waitDialogDelay)
      show(total);
    // The window is painted and answers every few hundredths of a second; the tree gets
    // its new rows less often, in batches.
    if (!last && !showing_ && now - lastEvents_ < 25)
      return;
    showing_ = false;
    if (shown_ && wait_) {
      wait_->Gauge->setValue(std::min(done, total));
      wait_->Label1->setText(QStringLiteral("Plik %1 z %2").arg(done).arg(total));
    }
    if (last || now - lastPublish_ >= 250) {
      model->publish();
      lastPublish_ = now;
    }
    QCoreApplication::processEvents();
    lastEvents_ = clock_.elapsed();
  }

private:
  void show(int total) {
    shown_ = true;
    showing_ = true;
    wait_ = WaitDialog();
    if (!wait_)
      return;
    wait_->Label->setText(QStringLiteral("Otwieranie projektu"));
    wait_->Label1->setText(QStringLiteral("Plik 0 z %1").arg(total));
    wait_->Gauge->setRange(0, std::max(total, 1));
    wait_->Gauge->setValue(0);
    // Stopping half-way would leave a project that saves without its remaining files.
    wait_->CancelBtn->setEnabled(false);
    wait_->show();
    wait_->raise();
  }

  QPointer<TWaitDialog> wait_;
  QElapsedTimer clock_;
  qint64 lastEvents_ = 0;
  qint64 lastPublish_ = 0;
  bool shown_ = false;
  bool showing_ = false;
};
} // namespace

void TProjForm::setWaitDialogDelay(int milliseconds) {
  g_waitDialogDelay = milliseconds;
}

void TProjForm::ResetAndOpenSerialPort() {
  ResetPortSettings();
  const QString port = SelectedPort();
  OpenSerialPort(port, PortSettingsOf(port));
}

void TProjForm::CloseSerialPort() { ::CloseSerialPort(); }

void TProjForm::InitProject(const QString &path) {
  ResetAndOpenSerialPort();
  QString caption = path;
  caption = WithProjectExtension(caption);
  // Absolute, so that the configuration file and the project directory do not depend
  // on the folder the program was started in.
  caption = AbsoluteCleanPath(caption);
  path_ = caption;
  setWindowTitle(caption);
  App().projectPath = caption;
}

int TProjForm::LoadProject() {
  AppState &app = App();
  app.tree.AddTopNode(QStringLiteral("Zestawienia"));
  loaded_ = true;
  loading_ = true;
  LoadInputFilter inputFilter;
  qApp->installEventFilter(&inputFilter);
  model_->beginBulk();
  LoadProgress progress;
  ProjectLoadHooks hooks;
  hooks.fileRead = [this, &progress](int done, int total) { progress.step(done, total, model_); };
  hooks.applyProjectPlacement = [this](const Placement &p) { ApplyPlacement(subWindow(), p); };
  // Many windows may open: each lists the project folder for its recording only once.
  FolderListingCache listings;
  hooks.openWindow = [&progress](AnyStruct &item, const QString &caption, const Placement &p) {
    progress.pump();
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
  hooks.filesRead = [this] { model_->endBulk(); };
  const ProjectLoadReport report = LoadProjectFileEx(path_, hooks);
  model_->endBulk();
  qApp->removeEventFilter(&inputFilter);
  loading_ = false;
  if (report.result == ProjectNotProject)
    loaded_ = false; // never save over a file that is not a project file
  keepBackup_ = report.result == ProjectLoaded && !report.complete;
  // Missing tables are shown at once, where the message says they are.
  if (!report.missingTables.isEmpty() && !app.tree.topLevel.empty())
    app.tree.topLevel.front()->expanded = true;
  syncExpansion();
  if (!report.missingTables.isEmpty())
    ShowError(this, QStringLiteral("W bazie danych zestawień nie znaleziono tabel zestawień:\n%1\n\n"
                                   "Zestawienia pozostają w projekcie; ich rekordy wrócą, gdy "
                                   "baza danych będzie znów dostępna:\n%2")
                        .arg(report.missingTables.join(QLatin1Char('\n')),
                             QDir::toNativeSeparators(NadirDatabasePath())));
  return int(report.result);
}

bool TProjForm::KeepBackupOfPartialFile() {
  // What could not be read is still in the old file: it goes aside before the first save.
  QFile old(path_);
  if (!old.open(QIODevice::ReadOnly))
    return !old.exists();
  const QByteArray bytes = old.readAll();
  old.close();
  QString backup = path_ + QStringLiteral(".bak");
  for (int n = 2; QFileInfo::exists(backup) && n < 1000; ++n)
    backup = path_ + QStringLiteral(".bak.%1").arg(n);
  if (!WriteFileAtomically(backup, bytes)) {
    ShowError(this, QStringLiteral("Plik projektu %1 nie został wczytany do końca, a jego kopii "
                                   "nie można zapisać w pliku %2. Projekt nie zostanie zapisany, "
                                   "aby nie utracić nieodczytanej części pliku.")
                        .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(backup)));
    return false;
  }
  ShowMessage(this, QStringLiteral("Uwaga"),
              QStringLiteral("Plik projektu %1 nie został wczytany do końca (jest uszkodzony "
                             "lub obcięty). Jego poprzednia zawartość została zachowana w pliku "
                             "%2.")
                  .arg(QDir::toNativeSeparators(path_), QDir::toNativeSeparators(backup)));
  return true;
}

void TProjForm::SaveProject() {
  if (!loaded_)
    return;
  if (keepBackup_) {
    if (!KeepBackupOfPartialFile())
      return;
    keepBackup_ = false;
  }
  // The open windows are looked up once, not once per item: the first window of an item
  // in creation order is the one FindItemWindow gives.
  QHash<const AnyStruct *, TMyForm *> windows;
  if (TMainForm1 *main = MainForm())
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList(QMdiArea::CreationOrder)) {
      auto *form = qobject_cast<TMyForm *>(sub->widget());
      if (!form || !form->GetItem())
        continue;
      const QString cls = FormClassName(form);
      if ((cls == u"THistForm" || cls == u"TSummForm") && !windows.contains(form->GetItem()))
        windows.insert(form->GetItem(), form);
    }
  const QByteArray bytes =
      EncodeProject(PlacementOf(subWindow()), [&windows](const AnyStruct &item) {
        std::optional<Placement> p;
        if (TMyForm *form = windows.value(&item))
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

void TProjForm::FormClose(bool closeWindows) {
  closed_ = true;
  SaveProject();
  AppState &app = App();
  // The data windows point at items that are released below; they go while the file list
  // still names their data files, since a summary window writes its remarks on the way.
  if (TMainForm1 *main = MainForm(); main && closeWindows) {
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
      if (sub->widget() != this)
        main->DestroySubWindow(sub);
  }
  // Remarks whose write failed earlier get their last chance before the items go.
  const QStringList unsaved = SavePendingDataFiles();
  if (!unsaved.isEmpty())
    ShowError(this, QStringLiteral("Nie można zapisać uwag w plikach danych:\n%1\nUwagi wpisane "
                                   "do pomiarów z tych plików nie zostały zapisane.")
                        .arg(unsaved.join(QLatin1Char('\n'))));
  RegistryClear(app.fileList);
  RegistryClear(app.tableList);
  app.tree.Clear();
  TreeView->setModel(nullptr);
  if (app.tree.listener == model_)
    app.tree.listener = nullptr;
  if (app.projectWindow == this)
    app.projectWindow = nullptr;
  CloseSerialPort();
}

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
      if (form && FormClassName(form) == u"TTableForm" && form->GetItem() == node->item.get() &&
          sub->isVisible())
        tableShown = true;
    }
  main->ExportTabItem->setEnabled(hasItem && tableShown);
  main->ChangeItem->setEnabled(level != 1);
  main->DefaultItem->setEnabled(level != 1);
  main->RemoveItem->setEnabled(!hasItem && level == 0);
  main->DelTabItem->setEnabled(level != 0);
  main->RenTabItem->setEnabled(level != 0);
  if (isTablesNode(node) || isTableNode(node))
    return main->TabMenu;
  return main->TreeViewMenu;
}

bool TProjForm::TreeViewKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  TreeNode *node = selectedNode();
  TMainForm1 *main = MainForm();
  if (!node || !main)
    return false;
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter: {
    const QModelIndex i = model_->indexOf(node);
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

bool TProjForm::TreeViewEditing(const TreeNode *node) {
  return node && !isTablesNode(node) && !isGroupNode(node);
}

bool TProjForm::TreeViewEdited(TreeNode *node, const QString &text) {
  // An empty name would be stored as "no name" and the node would change at the next load.
  if (!node || text.trimmed().isEmpty() || !TreeViewEditing(node))
    return false;
  AppState &app = App();
  if (isDataFileNode(node)) {
    if (DataStruct *entry = RegistryAt(app.fileList, node->row() - 1))
      RegistrySetDisplayName(entry, text);
  } else if (isTableNode(node)) {
    if (auto *table = dynamic_cast<TableStruct *>(node->item.get()))
      if (DataStruct *entry = RegistryFind(app.tableList, table->fileName()))
        RegistrySetDisplayName(entry, text);
  }
  if (node->item && MainForm()) {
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
  app.tree.SetText(node, text);
  return true;
}

void TProjForm::TreeViewDblClick() {
  if (TMainForm1 *main = MainForm())
    main->ViewItemClick();
}

void TProjForm::TreeViewDragDrop(QDropEvent *event) {
  if (TMainForm1 *main = MainForm())
    MeterExplorerDrop(*main, event->source());
}
