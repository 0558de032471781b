/*
 * Ties the import of binary meter files to the program's windows. RunOpenBinaryCommand asks for
 * files and RequestBinaryImports passes those with a meter extension to the worker thread of the
 * main window's single BinaryImportGui. The worker is given that object, whose methods show
 * progress and messages and reach the project. ImportBinaryFileShowingErrors is the direct way: it
 * imports within the call and reports through the wait dialog instead.
 */
#include "gui/project/binimport_gui.h"

#include "core/items/appstate.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScreen>

QStringList BinaryOpenFilters() {
  // The file system here tells letter case apart, so each mask names both cases.
  return {
      QStringLiteral("Binarny format pliku (całkowite) VEL10v2 (*.vlc *.VLC)"),
      QStringLiteral("Binarny format pliku (h+c) VEL10v2 (*.vlh *.VLH)"),
      QStringLiteral("Binarny format pliku (całkowite) PXM-30 (*.vlc *.VLC)"),
      QStringLiteral("Binarny format pliku (h+c PXM-30 (*.vlh *.VLH)"),
      QStringLiteral("Binarny format pliku (całkowite) KD-60 (*.kdc *.KDC)"),
      QStringLiteral("Binarny format pliku (h+c) KD-60 (*.kdh *.KDH)"),
  };
}

// Letter case does not matter, so "pomiar.Vlh" passes although the dialog masks list only
// all-lower and all-upper spellings.
bool HasBinaryMeterExtension(const QString &path) {
  const QString tail = path.right(3);
  for (const char *ext : {"VLH", "VLC", "KDH", "KDC"})
    if (tail.compare(QLatin1String(ext), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

BinaryImportGui::BinaryImportGui(TMainForm1 *mainWindow) : QObject(mainWindow), main_(mainWindow) {
  // BinaryImportOf finds the object by this name; if the two differed, each call would make
  // another object with its own thread.
  setObjectName(QStringLiteral("BinaryImport"));
  JvProgressDialog1 = new QProgressDialog(mainWindow);
  JvProgressDialog1->setObjectName(QStringLiteral("JvProgressDialog1"));
  JvProgressDialog1->setWindowTitle(QStringLiteral("Trwa przetwarzanie danych..."));
  JvProgressDialog1->setLabelText(QString());
  // Without a cancel button the dialog offers no way to break off an import halfway.
  JvProgressDialog1->setCancelButton(nullptr);
  JvProgressDialog1->setRange(0, 5);
  // Left on, these two would make the dialog reset and hide itself whenever the bar reached its
  // maximum, even with more files to come.
  JvProgressDialog1->setAutoReset(false);
  JvProgressDialog1->setAutoClose(false);
  JvProgressDialog1->setMinimumDuration(0);
  JvProgressDialog1->setMinimumWidth(360);
  // The project must not change under the worker: the dialog keeps the user out.
  JvProgressDialog1->setWindowModality(Qt::ApplicationModal);
  JvProgressDialog1->hide();
  // A progress dialog shows itself a few seconds after it is made unless its timer is
  // stopped: it would stand empty over whatever the user is doing. It shows only when
  // an import runs.
  JvProgressDialog1->reset();
  // Made last, when the progress dialog that the worker's reports need already exists.
  thread_ = std::make_unique<BinaryImportThread>(*this);
}

// The thread holds a reference to this object, so it is destroyed before the other members.
BinaryImportGui::~BinaryImportGui() {
  thread_.reset();
}

void BinaryImportGui::showMessage(const QString &caption, const QString &text) {
  ShowMessage(main_, caption, text);
}

void BinaryImportGui::progressShow() {
  position_ = 0;
  JvProgressDialog1->setValue(0);
  // The size is settled before the frame is measured, otherwise the centre would be worked out
  // from an outdated size. With no screen the dialog is shown uncentred.
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    JvProgressDialog1->adjustSize();
    QRect r = JvProgressDialog1->frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    JvProgressDialog1->move(r.topLeft());
  }
  JvProgressDialog1->show();
}

// Never below 1, since a range of 0 to 0 would turn the bar into a busy indicator.
void BinaryImportGui::progressSetMaximum(int maximum) {
  JvProgressDialog1->setMaximum(std::max(maximum, 1));
}

// position_ keeps the value as given and only the bar is limited: 7 with a maximum of 5 stores 7
// and shows 5.
void BinaryImportGui::progressSetPosition(int position) {
  position_ = position;
  JvProgressDialog1->setValue(std::clamp(position, 0, JvProgressDialog1->maximum()));
}

// Puts back the range and the empty label set up in the constructor, so the next import does not
// start with the last file's text.
void BinaryImportGui::progressHide() {
  JvProgressDialog1->hide();
  JvProgressDialog1->setRange(0, 5);
  JvProgressDialog1->reset();
  JvProgressDialog1->setLabelText(QString());
}

// Restores the range, as the file before may have set its own maximum. The file name is
// substituted last, so a "%1" inside it is not taken for a placeholder.
void BinaryImportGui::progressSetFile(int number, int count, const QString &fileName) {
  JvProgressDialog1->setRange(0, 5);
  JvProgressDialog1->setValue(0);
  JvProgressDialog1->setLabelText(
      QStringLiteral("Plik %1 z %2: %3").arg(number).arg(count).arg(fileName));
}

// The wait dialog may not exist; the gauge calls then do nothing.
void BinaryImportGui::gaugeStart(int maximum) {
  if (TWaitDialog *wait = WaitDialog()) {
    wait->Gauge->setMaximum(std::max(maximum, 1));
    wait->Gauge->setValue(0);
  }
}

void BinaryImportGui::gaugeSetPosition(int position) {
  if (TWaitDialog *wait = WaitDialog())
    wait->Gauge->setValue(std::min(position, wait->Gauge->maximum()));
}

void BinaryImportGui::gaugeHide() {
  if (TWaitDialog *wait = WaitDialog())
    wait->hide();
}

void BinaryImportGui::processEvents() {
  QCoreApplication::processEvents();
}

// The trailing slash lets a file name be appended directly. An empty result means there is no
// project window or the project has no path yet.
QString BinaryImportGui::projectDirectory() {
  if (!main_->projectWindow() || App().projectPath.isEmpty())
    return QString();
  return ProjectDirectory() + QLatin1Char('/');
}

void BinaryImportGui::saveProject() {
  main_->SaveProject();
}

void BinaryImportGui::itemsAdded() {
  if (TProjForm *project = main_->projectWindow())
    project->syncExpansion();
}

// Each callback looks the wait dialog up anew, so none keeps a pointer that could go stale. The
// import runs in the calling thread, and processing events is what lets the gauge repaint
// meanwhile. The dialog is not shown here, only filled and finally hidden.
BinaryProgress WaitDialogProgress() {
  BinaryProgress p;
  p.start = [](int32_t maximum) {
    if (TWaitDialog *wait = WaitDialog()) {
      wait->Gauge->setMaximum(std::max(maximum, 1));
      wait->Gauge->setValue(0);
    }
    QCoreApplication::processEvents();
  };
  p.advance = [](int32_t position) {
    if (TWaitDialog *wait = WaitDialog())
      wait->Gauge->setValue(std::min(position, wait->Gauge->maximum()));
    QCoreApplication::processEvents();
  };
  p.finish = [] {
    if (TWaitDialog *wait = WaitDialog())
      wait->hide();
  };
  return p;
}

// The message and the result are independent: a message is shown whenever there is one, whatever
// the returned flag says.
bool ImportBinaryFileShowingErrors(QWidget *parent, BinaryFormat format, const QString &path,
                                   const QString &displayName) {
  const BinaryImportOutcome outcome =
      ImportBinaryFileEx(format, path, displayName, WaitDialogProgress());
  if (!outcome.message.isEmpty())
    ShowError(parent, outcome.message);
  return outcome.imported;
}

BinaryImportGui &BinaryImportOf(TMainForm1 *mainWindow) {
  if (auto *existing = mainWindow->findChild<BinaryImportGui *>(QStringLiteral("BinaryImport"),
                                                                Qt::FindDirectChildrenOnly))
    return *existing;
  return *new BinaryImportGui(mainWindow); // owned by the main window
}

// The extension is checked first, so a foreign file is refused without creating the import object.
bool RequestBinaryImport(TMainForm1 *mainWindow, const QString &path) {
  if (!HasBinaryMeterExtension(path))
    return false;
  return BinaryImportOf(mainWindow).thread().request(path);
}

// Of "a.vlh", "b.txt" and "c.KDC" the first and last go to requestAll together, in their given
// order. A single accepted file takes the one-file request, and none gives false.
bool RequestBinaryImports(TMainForm1 *mainWindow, const QStringList &paths) {
  QStringList accepted;
  for (const QString &path : paths)
    if (HasBinaryMeterExtension(path))
      accepted << path;
  if (accepted.size() == 1)
    return RequestBinaryImport(mainWindow, accepted.first());
  return !accepted.isEmpty() && BinaryImportOf(mainWindow).thread().requestAll(accepted);
}

void RunOpenBinaryCommand(TMainForm1 *mainWindow) {
  BinaryImportOf(mainWindow);
  // The copy goes into the project directory: without a project there is none.
  if (!mainWindow->projectWindow()) {
    ShowError(mainWindow, QString::fromUtf8(kNoProjectText));
    return;
  }
  QFileDialog dialog(mainWindow, QStringLiteral("Otwarcie binarnego pliku z danymi"),
                     FileDialogDirectory());
  dialog.setObjectName(QStringLiteral("OpenBinaryDialog1"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::ReadOnly, false);
  // After the meter lines, one that shows every meter file, so that files of several
  // meters can be chosen together.
  dialog.setNameFilters(BinaryOpenFilters() << QStringLiteral(
                            "Wszystkie pliki binarne (*.vlc *.VLC *.vlh *.VLH *.kdc *.KDC "
                            "*.kdh *.KDH)"));
  // An accepted dialog with an empty selection counts as cancelled, which keeps first() below from
  // being called on an empty list.
  const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // The working directory is set back before the cancel check, so it is the start directory on
  // both ways out.
  QDir::setCurrent(App().startDirectory);
  if (!chosen)
    return;
  RememberDialogFile(dialog.selectedFiles().first());
  RequestBinaryImports(mainWindow, dialog.selectedFiles());
}
