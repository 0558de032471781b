#pragma once
// The project window: the tree of the open project over App().tree, the project file's
// loading and saving, and the tree's mouse, key, editing and drag events.

#include "core/files/projfile.h"
#include "core/items/projecttree.h"

#include <array>

#include <QAbstractItemModel>
#include <QPixmap>
#include <QTreeView>
#include <QWidget>

class QMdiSubWindow;
class QMenu;
class TProjForm;

// MIME type of a drag of project tree nodes.
extern const char kProjectNodeMime[];

// Presents App().tree to a view and follows it through its listener.
class ProjectTreeModel : public QAbstractItemModel, public TreeListener {
  Q_OBJECT
public:
  ProjectTreeModel(ProjectTree &tree, TProjForm *form);
  ~ProjectTreeModel() override;

  QModelIndex indexOf(const TreeNode *node) const;
  static TreeNode *nodeOf(const QModelIndex &index);

  // While a project loads, new data-file nodes reach the view in batches: each batch is
  // one insertion, and the view lays itself out once for it instead of once per row.
  void beginBulk();
  // Tells the view about the data-file nodes added since the last batch.
  void publish();
  void endBulk();
  bool bulk() const { return bulk_; }
  // False for a node of a data file that the view has not been told about yet.
  bool published(const TreeNode *node) const;

  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override {
    return parent.column() > 0 ? 0 : 1;
  }
  QVariant data(const QModelIndex &index, int role) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }

  void beginInsert(TreeNode *parent, int row) override;
  void endInsert() override;
  void beginRemove(TreeNode *parent, int row) override;
  void endRemove() override;
  void nodeChanged(TreeNode *node) override;
  void beginReset() override;
  void endReset() override;

signals:
  void structureChanged();

private:
  ProjectTree &tree_;
  TProjForm *form_;
  bool bulk_ = false;
  int publishedRows_ = 0;
  bool skippedInsert_ = false;
  bool skippedRemove_ = false;
  mutable std::array<QPixmap, 5> images_;
};

class ProjectTreeView : public QTreeView {
  Q_OBJECT
public:
  explicit ProjectTreeView(TProjForm *form);
  // Many expansions at once are stored and laid out together.
  void deferLayout() { scheduleDelayedItemsLayout(); }

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  TProjForm *form_;
};

// The image of a node: 6 history, 4 other item, 8 table, 2 open group, 0 closed group.
int NodeImageIndex(const TreeNode *node);

class TProjForm : public QWidget {
  Q_OBJECT
public:
  explicit TProjForm(QWidget *parent = nullptr);
  ~TProjForm() override;

  void InitProject(const QString &path);
  // 0 loaded, 1 the file cannot be opened (a new project), 2 not a project file.
  int LoadProject();
  void SaveProject();
  // Saves, closes the data windows and releases the project (once).
  void closeProject();
  bool loaded() const { return loaded_; }
  const QString &path() const { return path_; }

  ProjectTreeView *TreeView = nullptr;
  ProjectTreeModel *model() const { return model_; }
  TreeNode *selectedNode() const;
  void selectNode(const TreeNode *node);
  QMdiSubWindow *subWindow() const;

  // Sets the enabling of the pop-up items for the node and returns the menu to show.
  QMenu *PreparePopup(TreeNode *node);
  // The key handling of the tree; true when the key was used.
  bool TreeViewKeyDown(int key, Qt::KeyboardModifiers modifiers);
  // In-place editing is refused for "Zestawienia" and the group nodes.
  static bool TreeViewEditing(const TreeNode *node);
  // Stores a new node text; false when it is refused.
  bool TreeViewEdited(TreeNode *node, const QString &text);
  void TreeViewDblClick();
  // Drops from the meter memory explorers.
  void TreeViewDragDrop(QDropEvent *event);
  // Brings the view's expansion in line with the nodes' flags: those that changed since
  // the last time, or all of them after the view was reset.
  void syncExpansion();
  // Below this time a project opens without the wait dialog (tests set it to 0).
  static void setWaitDialogDelay(int milliseconds);
  // True while LoadProject runs; the main window takes no commands meanwhile.
  bool loading() const { return loading_; }
  // Nodes whose expansion syncExpansion compared with the view (tests).
  int64_t expansionChecks = 0;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void FormClose(bool closeWindows = true);
  // Call points of the serial link: resetting the port settings and opening the selected
  // port when a project is opened, closing it when the project closes.
  void ResetAndOpenSerialPort();
  void CloseSerialPort();

  // Copies a file that loaded only partly to a ".bak" beside it; false when that fails.
  bool KeepBackupOfPartialFile();
  void scheduleSync();

  ProjectTreeModel *model_ = nullptr;
  QString path_;
  bool loaded_ = false;
  // Set while the file that loaded only partly has not been copied aside yet.
  bool keepBackup_ = false;
  bool closed_ = false;
  bool loading_ = false;
  bool syncPending_ = false;
  bool batchSync_ = false;
  bool fullSync_ = true;
};

// The placement of a sub-window as the project file stores it.
Placement PlacementOf(const QMdiSubWindow *sub);
// Applies a stored placement, pulled into the area when it lies outside it.
void ApplyPlacement(QMdiSubWindow *sub, const Placement &placement);
// The restored rectangle moved (and shrunk) so that the window can be reached in an
// area of the given size.
QRect FitIntoArea(const QRect &rect, const QSize &area, const QSize &minimum);
