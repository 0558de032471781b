/*
 * Shows the memory of a meter on the libusb port as a tree and runs the road that leads there.
 * RunPxm30Road closes the explorers still open, watches the connection state behind the wait
 * dialog, then makes, places and fills an explorer. FillTree gives callbacks to ListMeterMedia,
 * and these build the tree while the listing goes on; filling_ is set for that whole span, so the
 * window refuses to close meanwhile. CheckUsb11Meter closes the window once the connection state
 * is 0 again.
 */
#include "gui/meter/expl11dlg.h"

#include "core/items/appstate.h"
#include "core/meter/meterlist.h"
#include "core/meter/metermessages.h"
#include "core/meter/usb11port.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

void processEvents() {
  QCoreApplication::processEvents();
}

// Puts the gauge back to 0 of 1, so a medium starts with an empty bar until the listing sets the
// real maximum.
void setWaitTexts(TWaitDialog *wait, const QString &label, const QString &label1) {
  if (!wait)
    return;
  wait->Label->setText(label);
  wait->Label1->setText(label1);
  wait->Gauge->setMaximum(1);
  wait->Gauge->setValue(0);
}

QTreeWidgetItem *addMediumNode(QTreeWidget *tree, const QString &text, int image) {
  auto *node = new QTreeWidgetItem(tree, {text});
  // The two roles hold the normal and the selected picture, as in AddExplorerNodes; a medium looks
  // the same in both states, so both get one index.
  node->setIcon(0, ExplorerImage(image));
  node->setData(0, Qt::UserRole, image);
  node->setData(0, Qt::UserRole + 1, image);
  return node;
}

} // namespace

Texplvel11::Texplvel11(TUsb11Port &port, QWidget *parent) : MeterExplorer(parent), port_(port) {
  setObjectName(QStringLiteral("explvel11"));
  resize(305, 328);
}

Texplvel11::~Texplvel11() = default;

FatListHooks Texplvel11::gaugeHooks() const {
  FatListHooks hooks;
  if (TWaitDialog *wait = WaitDialog()) {
    hooks.setGaugeMaximum = [wait](uint32_t maximum) {
      // The gauge takes an int: a maximum of 3,000,000,000 is capped at 2,147,483,647 instead of
      // turning negative.
      wait->Gauge->setMaximum(int(std::min<uint32_t>(maximum, INT32_MAX)));
    };
    hooks.advanceGauge = [wait] { wait->Gauge->setValue(wait->Gauge->value() + 1); };
  }
  hooks.processEvents = processEvents;
  return hooks;
}

void Texplvel11::ListMedium(QTreeWidgetItem *mediumNode) {
  FatListing listing = ListMediumNodes(port_, FatDialect::Vel11, gaugeHooks());
  AddExplorerNodes(mediumNode, listing.nodes);
}

bool Texplvel11::FillTree() {
  filling_ = true;
  TWaitDialog *wait = WaitDialog();
  const QString label = QStringLiteral("Trwa pobieranie struktory katalogow ...");
  setWaitTexts(wait, label, QStringLiteral("Medium : wewnetrzna pamięc"));
  if (wait) {
    wait->CancelBtn->setEnabled(false);
    wait->show();
  }
  processEvents();

  MeterListHooks hooks;
  hooks.mediumSelected = [&](MeterMedium medium) {
    if (medium == MeterMedium::Internal) {
      // clear() deletes the items, so both node pointers are reset with it; a stale one would be
      // used by mediumListed.
      TreeView1->clear();
      dflashNode = mmcNode = nullptr;
      dflashNode = addMediumNode(TreeView1, QStringLiteral("DFLASH"), FatImageInternal);
    } else {
      setWaitTexts(wait, label, QStringLiteral("Medium : zewnętrzna pamięc"));
      mmcNode = addMediumNode(TreeView1, QStringLiteral("MMC/SD"), FatImageCard);
    }
  };
  hooks.mediumListed = [&](const MeterMediumNodes &media) {
    QTreeWidgetItem *node = media.medium == MeterMedium::Card ? mmcNode : dflashNode;
    if (node)
      AddExplorerNodes(node, media.nodes);
  };
  hooks.fat = gaugeHooks();
  const MeterListing listing = ListMeterMedia(port_, FatDialect::Vel11, hooks);
  // A meter that fell silent before its internal memory answered leaves no stale tree.
  if (listing.media.empty()) {
    TreeView1->clear();
    dflashNode = mmcNode = nullptr;
  }

  if (wait) {
    wait->CancelBtn->setEnabled(true);
    wait->hide();
  }
  // Reset on success and failure alike, since closeEvent would refuse to close the window for as
  // long as it stayed set.
  filling_ = false;
  if (listing.failed) {
    ShowMessage(this, MeterIoCaption(), MeterSilentText());
    return false;
  }
  return true;
}

bool CloseMeterExplorer(QWidget *explorer) {
  if (!explorer)
    return true;
  // Closing the sub-window passes through the explorer's own closeEvent, so a busy explorer makes
  // close() return false here too.
  if (auto *sub = qobject_cast<QMdiSubWindow *>(explorer->parentWidget())) {
    // The sub-window deletes itself, and the explorer with it, once closed.
    if (!sub->close())
      return false;
    sub->hide();
    return true;
  }
  if (!explorer->close())
    return false;
  // Deletion waits for the event loop, because the caller may still be running inside one of the
  // explorer's own handlers.
  explorer->deleteLater();
  return true;
}

namespace {

// False when an explorer of that name stays open.
bool closeExplorerNamed(TMainForm1 &main, const QString &name) {
  // The close call stands left of && so that it runs for each match: if the first window refuses,
  // the second is still closed and the result stays false.
  bool closed = true;
  for (QMdiSubWindow *sub : main.MdiArea->subWindowList())
    if (sub->widget() && sub->widget()->objectName() == name && sub->isVisible())
      closed = CloseMeterExplorer(sub->widget()) && closed;
  return closed;
}

// Waits about this long with the UI running, so that the wait dialog's Cancel button and
// the timers keep working.
void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

} // namespace

void RunPxm30Road(TMainForm1 &main) {
  // An explorer that is still listing or dropping keeps the road from starting.
  if (!closeExplorerNamed(main, QStringLiteral("explvel10v2")))
    return;
  // Done before the wait, so that CheckUsb11Meter, which looks for state 0 as well, finds no
  // explorer to close while the meter is being connected.
  if (main.explvel11) {
    if (!CloseMeterExplorer(main.explvel11))
      return;
    main.explvel11 = nullptr;
  }
  TUsb11Port *port = main.usb11Port.get();
  if (!port)
    return;

  TWaitDialog *wait = WaitDialog();
  setWaitTexts(wait, QStringLiteral("Trwa nawiązywanie połączenia ..."),
               QStringLiteral("Podlącz kabel USB do miernika "));
  if (wait)
    wait->show();
  // Cleared before the loop, or a cancel left from an earlier wait would end this one at once.
  App().waitCancelled = false;
  // The timer's polling opens the port meanwhile.
  while (port->connectionState() == 0 && !App().waitCancelled)
    pause(150);
  if (wait)
    wait->Gauge->setValue(1);
  processEvents();
  // A cancel wins even when the port connected during the same pause, since the flag is tested
  // whichever condition ended the loop.
  const bool cancelled = App().waitCancelled;
  if (wait)
    wait->hide();
  if (cancelled)
    return;

  main.setWindowTitle(QStringLiteral("Pxm-30 Monitor"));
  if (!main.explvel11) {
    auto *explorer = new Texplvel11(*port);
    AdoptMeterExplorer(main, *explorer);
    main.explvel11 = explorer;
  }
  ShowMeterExplorer(main, *main.explvel11);
  main.explvel11->FillTree();
}

void CheckUsb11Meter(TMainForm1 &main) {
  if (!main.usb11Port || main.usb11Port->connectionState() != 0 || !main.explvel11)
    return;
  // A listing or a drop still running ends quickly on a vanished meter; the next tick
  // closes the window.
  if (main.explvel11->busy())
    return;
  main.setWindowTitle(QStringLiteral("Vel Monitor"));
  if (CloseMeterExplorer(main.explvel11))
    main.explvel11 = nullptr;
}
