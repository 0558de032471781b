/*
 * Takes the user from choosing a meter to a text file in the project. FileNewItemClick shows the
 * selection and hands over to one of three roads: two are callbacks that may be empty, the third
 * is Vel10Road, which repeats the save dialog while DownloadAndImport reports a missing folder.
 * DownloadAndImport settles the name, runs the exchange with the main window's contents disabled
 * and imports the file only on kDownloadOk. Progress reaches the wait dialog through an observer,
 * and all of it also works without such a dialog.
 */
#include "gui/meter/meterdownload_gui.h"

#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/registry.h"
#include "core/meter/seriallink.h"
#include "core/meter/vel10download.h"
#include "gui/meter/commdlg.h"
#include "gui/meter/measdlg.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// The wait dialog as the exchange's progress window.
class WaitDialogObserver : public DownloadObserver {
public:
  explicit WaitDialogObserver(TWaitDialog *wait) : wait_(wait) {}
  void SetStatus(const QString &text) override {
    if (wait_)
      wait_->Label->setText(text);
  }
  void SetGaugeMaximum(uint32_t value) override {
    // The gauge counts in int, so a larger unsigned value is capped: 3000000000 becomes 2147483647
    // instead of turning negative.
    maximum_ = int(std::min<uint32_t>(value, uint32_t(std::numeric_limits<int>::max())));
    if (wait_) {
      // The maximum is at least 1, because a QProgressBar with the range 0 to 0 shows a busy
      // animation instead of an empty bar.
      wait_->Gauge->setRange(0, std::max(maximum_, 1));
      wait_->Gauge->setValue(0);
    }
  }
  void SetGaugeValue(uint32_t value) override {
    // The meter's estimate may fall short of what it sends; the gauge then stays full.
    if (wait_)
      wait_->Gauge->setValue(int(std::min<uint32_t>(value, uint32_t(wait_->Gauge->maximum()))));
  }
  // The exchange decides when the dialog's timer ticks. DownloadAndImport stops it once more after
  // Run, so the timer cannot outlast an exchange that ended with it on.
  void SetRequestTimer(bool enabled) override {
    if (!wait_)
      return;
    if (enabled)
      wait_->Timer->start();
    else
      wait_->Timer->stop();
  }

private:
  // Not owned, and null when there is no wait dialog; the methods test it before use.
  TWaitDialog *wait_;
  int maximum_ = 0;
};

// Keeps the main window from taking commands while the exchange runs. Disabling the
// window itself would disable the wait dialog too, a child window of it, and so its
// Cancel button; everything inside the main window is disabled instead.
class MainWindowLock {
public:
  // Records just the children it disables itself, so one that was already disabled stays so after
  // the exchange. Direct children are enough, since Qt disables their descendants with them.
  explicit MainWindowLock(QWidget *mainWindow) {
    for (QWidget *child :
         mainWindow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
      if (!child->isWindow() && child->isEnabled()) {
        child->setEnabled(false);
        disabled_ << child;
      }
  }
  ~MainWindowLock() {
    for (const QPointer<QWidget> &child : disabled_)
      if (child)
        child->setEnabled(true);
  }

private:
  // QPointer becomes null when a widget is deleted during the exchange, and the destructor then
  // skips it.
  QList<QPointer<QWidget>> disabled_;
};

} // namespace

MeterDownloadCommand::MeterDownloadCommand(QWidget *mainWindow, TWaitDialog *waitDialog)
    : QObject(mainWindow), mainWindow_(mainWindow), waitDialog_(waitDialog) {
  setObjectName(QStringLiteral("MeterDownloadCommand"));
  MeasureDialog = new TMeasureDialog(mainWindow);
  CommDialog = new TCommDialog(mainWindow);
  NewDialog = new QFileDialog(mainWindow, QStringLiteral("Transmisja wyników do komputera"));
  NewDialog->setObjectName(QStringLiteral("NewDialog"));
  NewDialog->setAcceptMode(QFileDialog::AcceptSave);
  NewDialog->setFileMode(QFileDialog::AnyFile);
  NewDialog->setNameFilters(
      {QStringLiteral("Wszystkie pliki (*.*)"), QStringLiteral("Pliki tekstowe (*.txt)")});
  NewDialog->selectNameFilter(QStringLiteral("Pliki tekstowe (*.txt)"));
  NewDialog->setSizeGripEnabled(true);
}

// "pomiary.2024/wynik" ends in "wynik.txt", while "wynik.csv" keeps its own extension.
QString MeterDownloadCommand::DownloadFileName(const QString &chosenName) {
  // Only the name itself counts: a '.' in a folder ("./", "pomiary.2024/") is no extension.
  const QString path = AbsoluteCleanPath(chosenName);
  return QFileInfo(path).fileName().contains(u'.') ? path : path + QStringLiteral(".txt");
}

void MeterDownloadCommand::FileNewItemClick() {
  NewDialog->selectFile(QString());
  if (!MeasureDialog->FillMeasuresList())
    return;
  if (MeasureDialog->exec() != QDialog::Accepted)
    return;
  NewDialog->setDirectory(FileDialogDirectory());
  const QString entry = MeasureDialog->selectedEntry();
  // Only the two USB entries are compared; whatever else was selected takes the serial road.
  if (entry == TMeasureDialog::kVel10v2Entry) {
    if (vel10v2Road)
      vel10v2Road();
  } else if (entry == TMeasureDialog::kPxm30Entry) {
    if (pxm30Road)
      pxm30Road();
  } else {
    Vel10Road();
  }
}

// The dialog given to the constructor comes before the program's one. The result can still be
// null, so callers check it.
TWaitDialog *MeterDownloadCommand::waitDialog() const {
  return waitDialog_ ? waitDialog_ : WaitDialog();
}

void MeterDownloadCommand::FileConfigItemClick() {
  CommDialog->exec();
}

void MeterDownloadCommand::Vel10Road() {
  if (closeExplorers)
    closeExplorers();
  mainWindow_->setWindowTitle(QStringLiteral("Vel-10 Monitor"));
  if (TWaitDialog *wait = waitDialog())
    wait->Label1->setText(QString());
  for (;;) {
    if (NewDialog->exec() != QDialog::Accepted)
      return;
    const QStringList files = NewDialog->selectedFiles();
    if (files.isEmpty())
      return;
    RememberDialogFile(files.first());
    // The dialog is asked again for a name in a folder that does not exist.
    if (DownloadAndImport(files.first()) != kDownloadFolderMissing)
      return;
  }
}

// The folder and the project list are checked before the wait dialog is shown and the port asked
// for, so these early returns have nothing to undo.
int MeterDownloadCommand::DownloadAndImport(const QString &chosenName) {
  const QString name = DownloadFileName(chosenName);
  if (name != chosenName)
    NewDialog->selectFile(name);
  // Refused before the meter is spoken to: its report would have nowhere to go.
  const QString folder = QFileInfo(name).absolutePath();
  if (!QFileInfo(folder).isDir()) {
    ShowError(mainWindow_, QStringLiteral("Folder %1 nie istnieje.").arg(folder));
    return kDownloadFolderMissing;
  }
  if (RegistryFindFile(App().fileList, name))
    return -1;

  TWaitDialog *wait = waitDialog();
  if (wait) {
    wait->Label->setText(Vel10Download::kConnectingText);
    wait->Gauge->setRange(0, 1);
    wait->Gauge->setValue(0);
    wait->CancelBtn->setEnabled(true);
    wait->show();
  }
  int result;
  {
    // Order matters here: the download holds plain pointers to the link and the observer, so it is
    // declared last and destroyed first. The block ends before the main window is activated again,
    // so its contents are enabled by the time it takes the focus.
    MainWindowLock lock(mainWindow_);
    WaitDialogObserver observer(wait);
    const std::shared_ptr<SerialLink> link = SharedOpenPort();
    Vel10Download download(link.get(), &observer);
    result = download.Run(name);
  }
  if (wait) {
    wait->Timer->stop();
    wait->hide();
  }
  mainWindow_->activateWindow();
  mainWindow_->setFocus();

  // Failure codes without a branch here show no message; the caller learns of them from the return
  // value alone.
  if (result == kDownloadOk) {
    ImportTextFile(name, QString());
  } else if (result < kDownloadBlockRequestFailed) {
    ShowError(mainWindow_, QStringLiteral("Błąd w nawiązywaniu połączenia!"));
  } else if (result == kDownloadTargetWriteFailed) {
    // A full disk must not pass unnoticed: the report on disk is incomplete.
    ShowError(mainWindow_, QStringLiteral("Nie można zapisać pliku %1 do końca. Plik jest "
                                          "niekompletny i nie został dołączony do projektu.")
                               .arg(name));
  }
  return result;
}

// The constructor makes the command a direct child of the window, which is why the next call finds
// the same object.
MeterDownloadCommand &MeterCommands(QWidget *mainWindow) {
  auto *command =
      mainWindow->findChild<MeterDownloadCommand *>(QString(), Qt::FindDirectChildrenOnly);
  if (!command)
    command = new MeterDownloadCommand(mainWindow, nullptr);
  return *command;
}
