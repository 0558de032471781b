#pragma once
// The memory explorer of the VEL-10v2: its internal memory "DFLASH" and its card "MMC/SD"
// as a tree, listed through the FTDI port. File nodes are dragged onto the project tree.

#include "core/meter/fatlist.h"
#include "gui/shell/vel10mon.h"

#include <QIcon>
#include <QList>
#include <QTreeWidget>

#include <functional>

class TUsbPort;
struct MeterMediumNodes;

// The explorers' tree: nodes drag with their text, and only onto other windows.
class ExplorerTree : public QTreeWidget {
  Q_OBJECT
public:
  explicit ExplorerTree(QWidget *parent = nullptr);
  static QString mimeType() { return QStringLiteral("application/x-velmonitor-meter-node"); }
  // True while one of its nodes is being dragged; the drop copies inside the drag.
  bool dragging() const { return dragging_; }

protected:
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
  void startDrag(Qt::DropActions actions) override;

private:
  bool dragging_ = false;
};

// The six pictures of the explorers by index: summary file, history file, internal memory,
// card, directory, open directory.
QIcon ExplorerImage(int index);
// Adds the nodes of one listed medium under its medium node, with their pictures.
void AddExplorerNodes(QTreeWidgetItem *parent, const std::vector<FatNode> &nodes);
// The texts a copy needs of a dragged node: its own, its directory's (empty in a root)
// and its medium's. False for a node that belongs to no medium.
struct ExplorerNodePath {
  QString file;
  QString directory;
  QString medium;
};
bool ExplorerNodeTexts(const QTreeWidgetItem *node, ExplorerNodePath &path);

// What both memory explorers share: the tree, and a window that stays while it is filled.
class MeterExplorer : public TMyForm {
  Q_OBJECT
public:
  explicit MeterExplorer(QWidget *parent = nullptr);

  ExplorerTree *TreeView1 = nullptr;
  // True while the tree is being filled; the window stays until that is done.
  bool filling() const { return filling_; }
  // True while the tree is filled or one of its nodes dragged: the window must stay.
  bool busy() const { return filling_ || TreeView1->dragging(); }
  // Run when the window closes (the main window restores its caption and reference there).
  std::function<void()> onClosed;

protected:
  void closeEvent(QCloseEvent *event) override;
  bool filling_ = false;
};

class TMainForm1;
// Hands a new explorer to the main window's MDI area; its closing restores the caption.
void AdoptMeterExplorer(TMainForm1 &main, MeterExplorer &explorer);
// Places the explorer under the project window and shows it.
void ShowMeterExplorer(TMainForm1 &main, MeterExplorer &explorer);

class Texplvel10v2 : public MeterExplorer {
  Q_OBJECT
public:
  explicit Texplvel10v2(TUsbPort &port, QWidget *parent = nullptr);
  ~Texplvel10v2() override;

  QTreeWidgetItem *dflashNode = nullptr;
  QTreeWidgetItem *mmcNode = nullptr;

  // Lists both media of the meter; false when the meter stopped answering (it was told).
  bool FillTree();
  // Lists the medium selected last under the given node.
  void ListMedium(QTreeWidgetItem *mediumNode);
  TUsbPort &port() { return port_; }

private:
  TUsbPort &port_;
};

class TMainForm1;

// The VEL-10v2 road of the download command: waits with the wait dialog until the FTDI port
// has opened the meter (the timer's polling opens it) or the user cancels, then shows the
// explorer (made anew or reused) under the project window and lists the meter.
// False when the wait was cancelled.
bool RunVel10v2Road(TMainForm1 &main);
// The FTDI half of the device polling: the explorer of a vanished meter is closed.
void CheckUsbMeter(TMainForm1 &main);
