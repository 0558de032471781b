#pragma once
// The background import of a binary meter file: one worker thread, woken per request,
// that copies the file (and its recording companions) into the project directory,
// converts it and saves the project. Every step that touches the project, the tree, a
// dialog or the working directory runs on the UI thread while the worker waits.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <vector>

#include "core/files/binimport.h"

// What the background import needs from the user interface. Every call is made on the
// UI thread.
class BinaryImportUi {
public:
  virtual ~BinaryImportUi() = default;
  // A message box with an OK button.
  virtual void showMessage(const QString &caption, const QString &text) = 0;
  // The progress dialog of the import.
  virtual void progressShow() = 0; // position 0, then shown
  virtual void progressSetMaximum(int maximum) = 0;
  virtual void progressSetPosition(int position) = 0;
  virtual int progressPosition() = 0;
  virtual void progressHide() = 0;
  // The wait dialog's gauge, driven by the conversion.
  virtual void gaugeStart(int maximum) = 0;
  virtual void gaugeSetPosition(int position) = 0;
  virtual void gaugeHide() = 0;
  virtual void processEvents() = 0;
  // The directory of the open project file, with a trailing separator; empty when no
  // project is open.
  virtual QString projectDirectory() = 0;
  virtual void saveProject() = 0;
  // The items of a file have been hung in the tree.
  virtual void itemsAdded() {}
  // Which file of a multi-selection is being handled (number counts from 1).
  virtual void progressSetFile(int number, int count, const QString &fileName) {
    Q_UNUSED(number)
    Q_UNUSED(count)
    Q_UNUSED(fileName)
  }
};

// The texts the background import shows.
extern const char *const kUnknownBinaryFormatText; // caption "Błąd"
extern const char *const kAlreadyInProjectText;    // caption "Bląd Ogolny"
extern const char *const kNoProjectText;           // caption "Błąd"
// The report after a multi-selection in which some files failed; the failures follow,
// one line per file.
QString BatchFailureText(int failed, int count, const QStringList &failures);

class AtomicFile;

// Companions copied under temporary names, put in place only with their measurement.
struct CompanionCopies {
  CompanionCopies();
  ~CompanionCopies();
  CompanionCopies(CompanionCopies &&) noexcept;
  CompanionCopies &operator=(CompanionCopies &&) noexcept;
  std::vector<std::unique_ptr<AtomicFile>> staged;
  QString problem; // the first companion that could not be copied, and why; empty when none
};

// Copies the "SRT" and then the "WAV" companion of sourcePath into projectDirectory in
// 8192-byte pieces, driving the progress dialog; a companion that is not there is
// skipped. The companion is found whatever the case of its name on disk. Runs on the
// UI thread.
CompanionCopies CopyCompanions(const QString &fileName, const QString &projectDirectory,
                               BinaryImportUi &ui, const QString &sourcePath);

class BinaryImportThread : public QThread {
  Q_OBJECT
public:
  // ui must outlive the thread; the object is created on the UI thread and starts
  // waiting at once.
  explicit BinaryImportThread(BinaryImportUi &ui, QObject *parent = nullptr);
  // Stops the worker without waiting for any UI step it is waiting on.
  ~BinaryImportThread() override;

  // Hands a chosen file to the worker. A request made while one is being handled is
  // dropped (false).
  bool request(const QString &sourcePath);
  // Hands the files of one multi-selection to the worker, handled one after another: a
  // file that fails is reported once all are done, and the rest go on. Dropped (false)
  // while a request is being handled, as a single file is.
  bool requestAll(const QStringList &sourcePaths);
  bool busy() const;

signals:
  // Emitted on the worker when a request has been handled (for tests and callers that
  // want to know; the import itself tells nobody).
  void requestDone();

protected:
  void run() override;

private:
  void handle(const QString &sourcePath);
  // A failure of the file being handled: shown at once for a single file, kept for the
  // report at the end of a multi-selection.
  void report(const QString &caption, const QString &text);
  // Hides the progress dialog unless further files of a multi-selection follow.
  void hideProgress();
  // Runs fn on the UI thread and waits for it; false when the thread is being stopped,
  // in which case fn may not have run.
  bool onUi(const std::function<void()> &fn);

  BinaryImportUi &ui_;
  mutable QMutex mutex_;
  QWaitCondition wake_;
  QWaitCondition uiDone_;
  QStringList pending_;
  bool hasRequest_ = false;
  bool busy_ = false;
  bool stopping_ = false;
  quint64 uiTicket_ = 0;
  quint64 uiFinished_ = 0;

  // The request's fields, as the companion copy reads them.
  QString fileName_;
  QString projectDirectory_;
  QString sourcePath_;

  // The multi-selection being handled (worker thread only).
  int batchNumber_ = 0;
  int batchCount_ = 0;
  QString batchFile_;
  QStringList batchFailures_;
};
