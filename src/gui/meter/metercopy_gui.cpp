/*
 * Carries out the drop of a meter's file node onto the project. MeterExplorerDrop finds the
 * explorer the drag came from, wraps its port and lets StageFromMeter fetch the file. A result
 * marked for import goes through importCopied, which places it, imports it and then finishes or
 * drops it; another result is simply committed. The project is saved after either path, and
 * callbacks drive the wait dialog's gauge throughout.
 */
#include "gui/meter/metercopy_gui.h"

#include "core/files/binimport.h"
#include "core/files/projfile.h"
#include "core/items/appstate.h"
#include "core/items/savefile.h"
#include "core/meter/metercopy.h"
#include "core/meter/metermessages.h"
#include "core/meter/usb11port.h"
#include "core/meter/usbport.h"
#include "gui/meter/expl11dlg.h"
#include "gui/meter/expldlg.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>

namespace {

// The callbacks capture nothing and look the dialog up when they run, so they stay valid after
// this function has returned.
MeterCopyHooks waitDialogHooks() {
  MeterCopyHooks hooks;
  hooks.processEvents = [] { QCoreApplication::processEvents(); };
  hooks.showProgress = [] {
    if (TWaitDialog *wait = WaitDialog()) {
      wait->Label->setText(QStringLiteral("Trwa kopiowanie pliku z nosnika ..."));
      wait->Label1->setText(QStringLiteral("Aktualnie pracuje nad plikiem 1/1"));
      wait->Gauge->setValue(0);
      wait->show();
    }
  };
  hooks.hideProgress = [] {
    if (TWaitDialog *wait = WaitDialog())
      wait->hide();
  };
  hooks.gauge.setMaximum = [](uint32_t size) {
    if (TWaitDialog *wait = WaitDialog()) {
      // The lower bound of 1 matters for an empty file: a range of 0 to 0 would turn the bar into
      // a busy indicator.
      wait->Gauge->setMaximum(int(std::clamp<uint32_t>(size, 1, INT32_MAX)));
      wait->Gauge->setValue(0);
    }
  };
  hooks.gauge.advance = [](uint32_t n) {
    // The sum is formed in 64 bits so it can't overflow, then capped: 900 plus 200 of 1000 gives
    // 1000. The bar ignores values beyond its maximum and would otherwise stay at 900.
    if (TWaitDialog *wait = WaitDialog())
      wait->Gauge->setValue(
          int(std::min<int64_t>(int64_t(wait->Gauge->value()) + n, wait->Gauge->maximum())));
    QCoreApplication::processEvents();
  };
  return hooks;
}

void importCopied(TMainForm1 &main, MeterCopyResult &result) {
  TWaitDialog *wait = WaitDialog();
  BinaryProgress progress;
  progress.start = [wait](int32_t maximum) {
    if (wait) {
      wait->Gauge->setMaximum(std::max(maximum, 1));
      wait->Gauge->setValue(0);
    }
  };
  progress.advance = [wait](int32_t position) {
    if (wait)
      wait->Gauge->setValue(std::min(position, wait->Gauge->maximum()));
    QCoreApplication::processEvents();
  };
  progress.finish = [wait] {
    if (wait)
      wait->hide();
  };
  // The recordings are placed first and taken back when their measurement does not make it
  // into the project.
  QString message;
  if (!PlaceMeterCopy(result, 1)) {
    message = result.problem;
  } else {
    // Format 'B' selects that reader and any other value selects A. The data is read from the
    // first staged file, so a placed result must hold at least one, while the destination is
    // passed along as its name in the project.
    const BinaryImportOutcome outcome = ImportBinaryFileFrom(
        result.format == 'B' ? BinaryFormat::B : BinaryFormat::A,
        result.staged.front()->temporaryPath(), result.destination, QString(), progress);
    message = outcome.message;
    if (outcome.imported) {
      FinishMeterCopy(result);
    } else {
      DropMeterCopy(result);
      if (message.isEmpty())
        message = QStringLiteral("Nie można odczytać pliku %1.")
                      .arg(QDir::toNativeSeparators(result.destination));
    }
  }
  // Needed although finish hides the dialog too, because a failed placement never starts the
  // import.
  if (wait)
    wait->hide();
  if (TProjForm *project = main.projectWindow())
    project->syncExpansion();
  if (!message.isEmpty())
    ShowError(main.projectWindow(), message);
}

} // namespace

// True means the drag came from a meter explorer and is dealt with, even if nothing was copied;
// false means the source is not one of them.
bool MeterExplorerDrop(TMainForm1 &main, QObject *source) {
  std::unique_ptr<MeterCopyPort> port;
  QTreeWidget *tree = nullptr;
  if (main.explvel10v2 && source == main.explvel10v2->TreeView1 && main.usbPort) {
    tree = main.explvel10v2->TreeView1;
    port = std::make_unique<UsbPortCopy>(*main.usbPort);
  } else if (main.explvel11 && source == main.explvel11->TreeView1 && main.usb11Port) {
    tree = main.explvel11->TreeView1;
    port = std::make_unique<Usb11PortCopy>(*main.usb11Port);
  } else {
    return false;
  }
  // An explorer still listing its meter owns the link until it is done.
  if ((main.explvel10v2 && main.explvel10v2->filling()) ||
      (main.explvel11 && main.explvel11->filling()))
    return true;
  // The node is read before the copy starts, as the copy runs the event loop. A node that gives no
  // full path ends the drop without a message.
  ExplorerNodePath path;
  if (!main.projectWindow() || App().projectPath.isEmpty() ||
      !ExplorerNodeTexts(tree->currentItem(), path))
    return true;

  MeterCopyRequest request{path.file, path.directory, path.medium, ProjectDirectory(),
                           App().projectPath};
  MeterCopyResult result = StageFromMeter(*port, request, App().fileList, waitDialogHooks());
  if (result.status != MeterCopyStatus::Copied) {
    if (TWaitDialog *wait = WaitDialog())
      wait->hide();
    MeterMessage message = MeterCopyMessage(result.status);
    if (result.status == MeterCopyStatus::WriteFailed && !result.problem.isEmpty())
      message.text = result.problem;
    // An empty caption marks an outcome that is not reported to the user.
    if (!message.caption.isEmpty())
      ShowMessage(main.projectWindow(), message.caption, message.text);
    return true;
  }
  if (result.import) {
    importCopied(main, result);
  } else {
    if (TWaitDialog *wait = WaitDialog())
      wait->hide();
    if (!CommitMeterCopy(result))
      ShowError(main.projectWindow(), result.problem);
  }
  main.SaveProject();
  return true;
}
