/*
 * Provides the tree, the window and the helpers that both memory explorers use, and the road for
 * the meter on the FTDI port. AddExplorerNodes turns listed nodes into items below a medium, and
 * ExplorerNodeTexts reads those levels back as texts when a node is to be copied. MeterExplorer
 * refuses to close while its tree is being filled or dragged from. RunVel10v2Road waits until the
 * port is open, then adopts, places and fills the explorer in that order; CheckUsbMeter closes it
 * when the device is no longer found.
 */
#include "gui/meter/expldlg.h"

#include "core/items/appstate.h"
#include "core/meter/meterlist.h"
#include "core/meter/metermessages.h"
#include "core/meter/usbport.h"
#include "gui/meter/expl11dlg.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Starts from a transparent 16 by 16 pixmap, so an index without a case gives an empty picture.
// Antialiasing is off to keep the one-pixel lines sharp.
QPixmap drawImage(int index) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, false);
  switch (index) {
  case FatImageSummary:
  case FatImageHistory: {
    // A sheet with its corner turned, lettered with the kind of the file.
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawPolygon(
        QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(index == FatImageSummary ? QColor(0, 110, 0) : QColor(0, 60, 170));
    p.drawText(QRect(3, 5, 11, 9), Qt::AlignCenter,
               index == FatImageSummary ? QStringLiteral("C") : QStringLiteral("H"));
    break;
  }
  case FatImageInternal:
    // A memory chip with its pins.
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(70, 70, 80));
    p.drawRect(4, 3, 8, 10);
    // Pins go at y = 4, 7 and 10, three on either side of the chip's body.
    for (int y = 4; y <= 11; y += 3) {
      p.drawLine(1, y, 3, y);
      p.drawLine(13, y, 15, y);
    }
    p.setPen(QColor(220, 220, 220));
    p.drawPoint(6, 5);
    break;
  case FatImageCard:
    // A memory card with its cut corner and contacts.
    p.setPen(QColor(40, 40, 90));
    p.setBrush(QColor(60, 90, 190));
    p.drawPolygon(
        QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
    p.setPen(QColor(230, 200, 60));
    for (int x = 5; x <= 11; x += 2)
      p.drawLine(x, 2, x, 4);
    break;
  case FatImageDirectory:
  case FatImageDirectoryOpen:
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(1, 3, 6, 2);
    if (index == FatImageDirectory) {
      p.drawRect(1, 4, 13, 9);
    } else {
      p.drawRect(1, 4, 12, 9);
      // The open directory has a lighter, slanted front drawn over a back one pixel narrower than
      // the closed one.
      p.setBrush(QColor(250, 225, 130));
      p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
    }
    break;
  default:
    break;
  }
  return pixmap;
}

} // namespace

// The pictures are drawn on the first call and then shared, as pixmaps can't be made before the
// GUI application exists. An index outside 0 to 5, such as the -1 of a node without a picture,
// gives an empty icon.
QIcon ExplorerImage(int index) {
  static QList<QIcon> images;
  if (images.isEmpty())
    for (int i = 0; i < 6; ++i)
      images << QIcon(drawImage(i));
  return index >= 0 && index < images.size() ? images[index] : QIcon();
}

ExplorerTree::ExplorerTree(QWidget *parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setIndentation(19);
  setDragEnabled(true);
  // Nodes can leave the tree, but nothing can be dropped into it or moved within it.
  setDragDropMode(QAbstractItemView::DragOnly);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(16, 16));
  // Node texts keep their blanks, which a proportional font would hide.
  QFont mono(QStringLiteral("Liberation Mono"));
  mono.setStyleHint(QFont::Monospace);
  setFont(mono);
}

QStringList ExplorerTree::mimeTypes() const {
  return {mimeType()};
}

void ExplorerTree::startDrag(Qt::DropActions actions) {
  // The window holding the tree must outlive the drag: the drop runs a whole copy inside it.
  dragging_ = true;
  // The base call returns only when the drag's own event loop has ended, so the flag also covers
  // the drop handler and busy() holds the window until the copy is over.
  QTreeWidget::startDrag(actions);
  dragging_ = false;
}

QMimeData *ExplorerTree::mimeData(const QList<QTreeWidgetItem *> &items) const {
  auto *data = new QMimeData;
  // Selection is single, so the first item is the whole drag. The text only fills the payload:
  // MeterExplorerDrop takes the node from the tree's current item.
  data->setData(mimeType(), items.isEmpty() ? QByteArray() : items.first()->text(0).toUtf8());
  return data;
}

// Calls itself for the children, so the items nest as deep as the listing does. Each new item
// belongs to its parent and goes when the tree is cleared.
void AddExplorerNodes(QTreeWidgetItem *parent, const std::vector<FatNode> &nodes) {
  for (const FatNode &node : nodes) {
    auto *item = new QTreeWidgetItem(parent, {node.text});
    if (node.image >= 0) {
      // The selected picture of a directory is the open one.
      QIcon icon;
      icon.addPixmap(ExplorerImage(node.image).pixmap(16, 16), QIcon::Normal, QIcon::Off);
      icon.addPixmap(ExplorerImage(node.selectedImage).pixmap(16, 16), QIcon::Selected, QIcon::Off);
      item->setIcon(0, icon);
      // Only nodes with a picture get these two roles; the directory flag below is stored for each
      // node, picture or not.
      item->setData(0, Qt::UserRole, node.image);
      item->setData(0, Qt::UserRole + 1, node.selectedImage);
    }
    item->setData(0, Qt::UserRole + 2, node.kind == FatNode::Directory);
    AddExplorerNodes(item, node.children);
  }
}

// Walks up from the node: DFLASH > DATA > A.BIN gives file A.BIN, directory DATA and medium
// DFLASH, while DFLASH > A.BIN gives an empty directory. A medium node itself has no parent and
// returns false with the path untouched.
bool ExplorerNodeTexts(const QTreeWidgetItem *node, ExplorerNodePath &path) {
  if (!node || !node->parent())
    return false;
  path.file = node->text(0);
  const QTreeWidgetItem *parent = node->parent();
  if (!parent->parent()) {
    // A file in a medium's root: its parent is the medium itself.
    path.directory.clear();
    path.medium = parent->text(0);
    return true;
  }
  path.directory = parent->text(0);
  path.medium = parent->parent() ? parent->parent()->text(0) : QString();
  // True only if the grandparent is a top-level node. A file two directories down fails here, with
  // the path already filled in, so the texts count only when the result is true.
  return parent->parent() && !parent->parent()->parent();
}

MeterExplorer::MeterExplorer(QWidget *parent) : TMyForm(parent) {
  setWindowTitle(QStringLiteral("Explorator pamięci miernika"));
  // The explorers keep no size limits of their own.
  setMinimumSize(0, 0);
  // busy() uses the tree without a null check, so it has to exist from construction on.
  TreeView1 = new ExplorerTree(this);
  TreeView1->setObjectName(QStringLiteral("TreeView1"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(TreeView1);
}

void MeterExplorer::closeEvent(QCloseEvent *event) {
  // A listing runs to its end, and a drop to its end: the tree must not vanish under them.
  if (busy()) {
    event->ignore();
    return;
  }
  // Runs only for a close that goes through; a refused one has returned above and leaves the main
  // window's caption alone.
  if (onClosed)
    onClosed();
  // Accepted here: the dialog's own handler would reject, which closes the sub-window
  // around it again and leaves the close ignored.
  event->accept();
}

// Keeps a reference to the port, which therefore has to outlive the explorer.
Texplvel10v2::Texplvel10v2(TUsbPort &port, QWidget *parent) : MeterExplorer(parent), port_(port) {
  setObjectName(QStringLiteral("explvel10v2"));
  resize(308, 327);
}

Texplvel10v2::~Texplvel10v2() = default;

void Texplvel10v2::ListMedium(QTreeWidgetItem *mediumNode) {
  TWaitDialog *wait = WaitDialog();
  FatListHooks hooks;
  if (wait) {
    hooks.setGaugeMaximum = [wait](uint32_t m) {
      wait->Gauge->setMaximum(int(std::min<uint32_t>(m, INT32_MAX)));
    };
    hooks.advanceGauge = [wait] { wait->Gauge->setValue(wait->Gauge->value() + 1); };
  }
  hooks.processEvents = [] { QCoreApplication::processEvents(); };
  FatListing listing = ListMediumNodes(port_, FatDialect::Vel10v2, hooks);
  AddExplorerNodes(mediumNode, listing.nodes);
}

bool Texplvel10v2::FillTree() {
  // A copy waiting on the meter owns the link; its exchange must not be interleaved.
  if (port_.busy() || filling_)
    return false;
  filling_ = true;
  TWaitDialog *wait = WaitDialog();
  auto setTexts = [wait](const QString &medium) {
    if (!wait)
      return;
    wait->Label->setText(QStringLiteral("Trwa pobieranie struktory katalogow ..."));
    wait->Label1->setText(medium);
    wait->Gauge->setMaximum(1);
    wait->Gauge->setValue(0);
  };
  setTexts(QStringLiteral("Medium : wewnetrzna pamięc"));
  if (wait) {
    // Cancel is off while the listing runs and is enabled again before the dialog is hidden, ready
    // for the next wait.
    wait->CancelBtn->setEnabled(false);
    wait->show();
  }
  QCoreApplication::processEvents();

  // The callbacks capture locals by reference, so they are valid only for the ListMeterMedia call
  // below, which must not outlast this function.
  MeterListHooks hooks;
  hooks.mediumSelected = [&](MeterMedium medium) {
    if (medium == MeterMedium::Internal) {
      TreeView1->clear();
      // clear() has just deleted the old items; both pointers are reset so that mmcNode stays null
      // until a card is selected.
      dflashNode = mmcNode = nullptr;
      dflashNode = new QTreeWidgetItem(TreeView1, {QStringLiteral("DFLASH")});
      dflashNode->setIcon(0, ExplorerImage(FatImageInternal));
    } else {
      setTexts(QStringLiteral("Medium : zewnętrzna pamięc"));
      mmcNode = new QTreeWidgetItem(TreeView1, {QStringLiteral("MMC/SD")});
      mmcNode->setIcon(0, ExplorerImage(FatImageCard));
    }
  };
  hooks.mediumListed = [&](const MeterMediumNodes &media) {
    // The medium decides the branch of the tree. A node that was never made is null, and its
    // listing is then skipped.
    QTreeWidgetItem *node = media.medium == MeterMedium::Card ? mmcNode : dflashNode;
    if (node)
      AddExplorerNodes(node, media.nodes);
  };
  if (wait) {
    hooks.fat.setGaugeMaximum = [wait](uint32_t m) {
      wait->Gauge->setMaximum(int(std::min<uint32_t>(m, INT32_MAX)));
    };
    hooks.fat.advanceGauge = [wait] { wait->Gauge->setValue(wait->Gauge->value() + 1); };
  }
  hooks.fat.processEvents = [] { QCoreApplication::processEvents(); };
  MeterListing listing = ListMeterMedia(port_, FatDialect::Vel10v2, hooks);

  if (wait) {
    wait->CancelBtn->setEnabled(true);
    wait->hide();
  }
  // Cleared before the message, so the window is no longer held once the listing has ended,
  // whatever its outcome.
  filling_ = false;
  if (listing.failed) {
    ShowMessage(this, MeterIoCaption(), MeterSilentText());
    return false;
  }
  return true;
}

bool RunVel10v2Road(TMainForm1 &main) {
  TUsbPort *port = main.usbPort.get();
  if (!port)
    return false;
  TWaitDialog *wait = WaitDialog();
  if (wait) {
    wait->Label->setText(QStringLiteral("Trwa nawiązywanie połączenia ..."));
    wait->Label1->setText(QStringLiteral("Podlącz kabel USB do miernika "));
    wait->Gauge->setMaximum(1);
    wait->Gauge->setValue(0);
    wait->show();
  }
  // A cancel left from an earlier wait would otherwise end the loop below before its first pause.
  App().waitCancelled = false;
  while (port->open == 0 && !App().waitCancelled) {
    QCoreApplication::processEvents();
    // Sleeping in an event loop keeps the window alive while the timer opens the meter.
    QEventLoop pause;
    QTimer::singleShot(150, &pause, &QEventLoop::quit);
    pause.exec();
  }
  if (wait)
    wait->Gauge->setValue(1);
  QCoreApplication::processEvents();
  // Tested after the loop whichever condition ended it, so a cancel counts even if the meter
  // opened in the same 150 ms.
  const bool cancelled = App().waitCancelled;
  if (wait)
    wait->hide();
  if (cancelled)
    return false;

  main.setWindowTitle(QStringLiteral("Vel-10v2 Monitor"));
  // An explorer that is still there is reused; FillTree clears its old nodes once the internal
  // memory is selected.
  if (!main.explvel10v2) {
    auto *explorer = new Texplvel10v2(*port);
    AdoptMeterExplorer(main, *explorer);
    main.explvel10v2 = explorer;
  }
  ShowMeterExplorer(main, *main.explvel10v2);
  // The listing's result does not reach the caller: true says only that the wait ended without a
  // cancel.
  main.explvel10v2->FillTree();
  return true;
}

void AdoptMeterExplorer(TMainForm1 &main, MeterExplorer &explorer) {
  // The pointer turns null when the main window is destroyed, so an explorer closing later skips
  // the caption instead of touching a dead object.
  QPointer<TMainForm1> owner(&main);
  explorer.onClosed = [owner] {
    if (owner)
      owner->setWindowTitle(QStringLiteral("Vel Monitor"));
  };
  main.AddSubWindow(&explorer); // the MDI area owns the window from here on
}

void ShowMeterExplorer(TMainForm1 &main, MeterExplorer &explorer) {
  // Inside the MDI area the sub-window is what has to be moved, as the explorer only fills it.
  QWidget *placed = explorer.subWindow() ? static_cast<QWidget *>(explorer.subWindow())
                                         : static_cast<QWidget *>(&explorer);
  if (TProjForm *project = main.projectWindow()) {
    const QWidget *frame = project->parentWidget() ? project->parentWidget() : project;
    const QRect p = frame->geometry();
    // Leaves a gap of 5 below the project: with its frame at top 10 and height 300, the explorer
    // starts at 315 and is 290 high. Without a project window the placement is left as it is.
    placed->setGeometry(p.left(), p.top() + p.height() + 5, p.width(), p.height() - 10);
  }
  placed->show();
  explorer.show();
}

void CheckUsbMeter(TMainForm1 &main) {
  // Only the status for a missing device closes the explorer; other port errors leave the tree on
  // screen.
  if (!main.usbPort || main.usbPort->lastStatus != FtdiDeviceNotFound || !main.explvel10v2)
    return;
  // A listing still running ends quickly on a vanished meter; the next tick closes it.
  if (main.explvel10v2->busy())
    return;
  main.setWindowTitle(QStringLiteral("Vel Monitor"));
  CloseMeterExplorer(main.explvel10v2);
}
