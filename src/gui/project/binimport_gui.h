#pragma once
// The windows of the background import: the open dialog of "Otworz binarny", the
// progress dialog, the message boxes, and the worker that the main window keeps.

#include "core/files/importthread.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QProgressDialog;
class QWidget;
class TMainForm1;

// The filter lines of the open dialog, in order.
QStringList BinaryOpenFilters();
// True when the path's last three characters are, ignoring case, VLH, VLC, KDH or KDC.
bool HasBinaryMeterExtension(const QString &path);

class BinaryImportGui : public QObject, public BinaryImportUi {
  Q_OBJECT
public:
  explicit BinaryImportGui(TMainForm1 *mainWindow);
  ~BinaryImportGui() override;

  BinaryImportThread &thread() { return *thread_; }
  QProgressDialog *JvProgressDialog1 = nullptr;

  void showMessage(const QString &caption, const QString &text) override;
  void progressShow() override;
  void progressSetMaximum(int maximum) override;
  void progressSetPosition(int position) override;
  int progressPosition() override { return position_; }
  void progressHide() override;
  void gaugeStart(int maximum) override;
  void gaugeSetPosition(int position) override;
  void gaugeHide() override;
  void processEvents() override;
  QString projectDirectory() override;
  void saveProject() override;
  void itemsAdded() override;
  void progressSetFile(int number, int count, const QString &fileName) override;

private:
  TMainForm1 *main_;
  int position_ = 0;
  // Last member: stopped first when the main window goes.
  std::unique_ptr<BinaryImportThread> thread_;
};

// Drives the wait dialog's gauge and lets the windows process their events, for an
// import run on the UI thread (the drop from meter memory).
BinaryProgress WaitDialogProgress();
// ImportBinaryFileEx on the UI thread, showing its message (caption "Błąd") when the file
// is refused. Returns whether the file was imported.
bool ImportBinaryFileShowingErrors(QWidget *parent, BinaryFormat format, const QString &path,
                                   const QString &displayName);

// The main window's import, made on first use and owned by the main window.
BinaryImportGui &BinaryImportOf(TMainForm1 *mainWindow);
// The command after its dialog: hands a path with a meter file's extension to the
// worker; any other path is ignored. False when nothing was handed over.
bool RequestBinaryImport(TMainForm1 *mainWindow, const QString &path);
// The same for the files of one multi-selection: those with a meter file's extension are
// queued together, the others ignored. False when nothing was handed over.
bool RequestBinaryImports(TMainForm1 *mainWindow, const QStringList &paths);
// The whole command: the open dialog, then RequestBinaryImport.
void RunOpenBinaryCommand(TMainForm1 *mainWindow);
