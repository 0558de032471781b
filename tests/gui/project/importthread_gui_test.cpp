/*
 * Drives the import of binary meter files through a real main window and checks what ends up in
 * the project directory, the tree, the project file and the messages. A request hands the file to
 * a worker thread, so the tests follow it with finish(), which runs the event loop until the
 * worker is idle, and look at the results after that. The fixture swaps the global message
 * presenter for one that records, so a refusal becomes a string to compare. Two tests destroy the
 * window without waiting, and one imports directly on the UI thread.
 */
#include "core/items/appstate.h"
#include "core/items/projecttree.h"
#include "gui/project/binimport_gui.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "sim/binfixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using binfix::MeterFile;
using binfix::MeterHeader;
using binfix::MeterRecord;

namespace {

// A file that cannot be opened reads as empty, so a missing result fails the comparison with the
// expected bytes instead of stopping the test.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray FormatBHistory() {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.minutes = 2;
  h.exposure = 2e9f;
  h.peak = 50000;
  h.maxValue = 1e8f;
  h.minValue = 1e5f;
  // 120 records go with the two minutes in the header, one for each second; their exposures cycle
  // through 1e6, 2e6 and 3e6.
  std::vector<MeterRecord> recs(120);
  for (size_t i = 0; i < recs.size(); ++i)
    recs[i] = {float(1e6 * (1 + i % 3)), 1e7f, 1e5f, 20000, 0};
  return MeterFile(h, recs);
}

// A main window with an open project in its own directory, and a folder of meter files.
struct GuiImport : ::testing::Test {
  ScopedAppState state;
  // Three separate directories: the meter files lie outside the project, so whatever
  // projectFiles() lists was put there by the import.
  QTemporaryDir start, projectDir, source;
  QStringList messages;
  MessagePresenter savedPresenter;
  std::unique_ptr<TMainForm1> main;
  QString projectPath;

  void SetUp() override {
    App().startDirectory = start.path();
    savedPresenter = MessagePresenterInUse();
    // The lambda captures this, so it must not stay installed after the fixture is gone; TearDown
    // puts the saved presenter back.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages << caption + QLatin1Char('|') + text;
    };
    main = std::make_unique<TMainForm1>();
    main->resize(1000, 700);
    main->show();
    projectPath = projectDir.path() + "/pomiary.prj";
    main->OpenProject(projectPath);
    ASSERT_TRUE(main->projectWindow());
  }
  void TearDown() override {
    // The window goes first, so a message raised while it closes still lands in the list.
    main.reset();
    MessagePresenterInUse() = savedPresenter;
  }
  QString put(const QString &name, const QByteArray &bytes) {
    return binfix::WriteMeterFile(source.path(), name, bytes);
  }
  // Waits up to ten seconds for the worker to become idle. Events are pumped rather than slept
  // through, so work queued to the UI thread can run. With an idle worker it returns true after
  // the first pass, which lets tests call it after a refused request too.
  bool finish() {
    BinaryImportThread &t = BinaryImportOf(main.get()).thread();
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      if (!t.busy())
        return true;
    }
    return false;
  }
  // Sorted by name and without the project file, so tests can compare the list with a literal one.
  QStringList projectFiles() {
    QStringList files = QDir(projectDir.path()).entryList(QDir::Files, QDir::Name);
    files.removeAll("pomiary.prj");
    return files;
  }
};

} // namespace

TEST_F(GuiImport, FormatBWithCompanionsEndsInTheTree) {
  const QString path = put("POM01.VLH", FormatBHistory());
  put("POM01.SRT", QByteArray(300, 'e'));
  // The lower-case stem differs from the meter file's on purpose: the recording must still be
  // found, and its copy is expected under the name POM01.WAV.
  put("pom01.wav", QByteArray(20000, 'w'));
  const int topBefore = int(App().tree.topLevel.size());

  QProgressDialog *progress = BinaryImportOf(main.get()).JvProgressDialog1;
  EXPECT_EQ(progress->windowTitle(), "Trwa przetwarzanie danych...");
  EXPECT_EQ(progress->minimum(), 0);
  EXPECT_EQ(progress->maximum(), 5);
  // No button means that the user cannot cancel from this dialog.
  EXPECT_TRUE(progress->findChildren<QPushButton *>().isEmpty());

  ASSERT_TRUE(RequestBinaryImport(main.get(), path));
  ASSERT_TRUE(finish());
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_EQ(projectFiles(), QStringList({"POM01.SRT", "POM01.VLH", "POM01.WAV"}));
  EXPECT_EQ(ReadAll(projectDir.path() + "/POM01.WAV"), QByteArray(20000, 'w'));
  // The copy keeps the binary file's name but holds text, which is why the project can later be
  // reopened with the text importer.
  EXPECT_TRUE(ReadAll(projectDir.path() + "/POM01.VLH").startsWith("\"VEL-11\"\r\n"));
  EXPECT_FALSE(progress->isVisible());

  ASSERT_EQ(int(App().tree.topLevel.size()), topBefore + 1);
  TreeNode *file = App().tree.topLevel.back().get();
  // The node names the converted copy in the project, not the meter file in the source folder.
  EXPECT_EQ(file->text, projectDir.path() + "/POM01.VLH");
  EXPECT_EQ(file->child(0)->childCount(), 1);
  EXPECT_EQ(file->child(1)->childCount(), 1);
  // The project was saved with the new file in it.
  EXPECT_TRUE(ReadAll(projectPath).contains("POM01.VLH"));
  // The import must leave the working directory at the start directory. The canonical path is
  // compared because a temporary folder may be reached through a symbolic link.
  EXPECT_EQ(QDir::currentPath(), QDir(start.path()).canonicalPath());

  // Reopening the project reads the converted file with the text importer.
  main->CloseProject();
  main->OpenProject(projectPath);
  ASSERT_EQ(App().fileList.size(), 1);
  TreeNode *again = App().tree.topLevel.back().get();
  EXPECT_EQ(again->child(0)->childCount(), 1);
  EXPECT_EQ(again->child(1)->childCount(), 1);
}

TEST_F(GuiImport, UnknownFirstByteShowsItsMessage) {
  // The extension is a valid one, so the request is accepted and the refusal comes from the
  // contents, through the presenter.
  const QString path = put("ODD01.KDH", "KD-61 of no known meter");
  const int nodes = App().tree.Count();
  ASSERT_TRUE(RequestBinaryImport(main.get(), path));
  ASSERT_TRUE(finish());
  EXPECT_EQ(messages, QStringList({"Błąd|Niedopuszczalny binarny format pliku z danymi!"}));
  EXPECT_TRUE(projectFiles().isEmpty());
  EXPECT_EQ(App().tree.Count(), nodes);
  EXPECT_TRUE(App().fileList.empty());
}

TEST_F(GuiImport, AlreadyRegisteredNameShowsItsMessage) {
  const QString path = put("POM02.vlh", FormatBHistory());
  ASSERT_TRUE(RequestBinaryImport(main.get(), path));
  ASSERT_TRUE(finish());
  // The list has to be empty here, so that the comparison below sees the second import's message
  // alone.
  ASSERT_TRUE(messages.isEmpty());
  const QByteArray converted = ReadAll(projectDir.path() + "/POM02.vlh");
  const int nodes = App().tree.Count();

  ASSERT_TRUE(RequestBinaryImport(main.get(), path));
  ASSERT_TRUE(finish());
  EXPECT_EQ(messages, QStringList({"Bląd Ogolny|W projekcie instnieje plik o tej nazwie."}));
  // Equal bytes show that the refused import did not overwrite the first one's result.
  EXPECT_EQ(ReadAll(projectDir.path() + "/POM02.vlh"), converted);
  EXPECT_EQ(App().tree.Count(), nodes);
}

TEST_F(GuiImport, ExtensionCheck) {
  // The contents are a valid meter file; the name alone makes the request return false.
  const QString text = put("POM03.txt", FormatBHistory());
  EXPECT_FALSE(RequestBinaryImport(main.get(), text));
  EXPECT_TRUE(HasBinaryMeterExtension("a/POM01.VLH"));
  EXPECT_TRUE(HasBinaryMeterExtension("POM01.kdc"));
  EXPECT_TRUE(HasBinaryMeterExtension("POM01.Kdh"));
  EXPECT_FALSE(HasBinaryMeterExtension("POM01.vl"));
  EXPECT_FALSE(HasBinaryMeterExtension("POM01.vlx"));
  ASSERT_TRUE(finish());
  EXPECT_TRUE(projectFiles().isEmpty());
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(GuiImport, OpenDialogFiltersAndChoice) {
  const QString path = put("POM04.vlc", MeterFile(MeterHeader{}));
  QStringList filters;
  // Queued before O1Click(), because that call blocks in the modal dialog and the lambda can run
  // only inside its event loop. If no dialog is active, filters stays empty and the size check
  // fails.
  QTimer::singleShot(0, [&] {
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    filters = dialog->nameFilters();
    dialog->selectFile(path);
    // Accepting is queued so that it happens after this lambda has returned, and goes by name
    // because accept() is protected in QFileDialog.
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  main->O1Click();
  ASSERT_TRUE(finish());
  // Six filters for the single formats and a seventh for all binary files together.
  ASSERT_EQ(filters.size(), 7);
  EXPECT_EQ(filters.mid(0, 6), BinaryOpenFilters());
  EXPECT_TRUE(filters[6].startsWith("Wszystkie pliki binarne ("));
  EXPECT_TRUE(filters[3].startsWith("Binarny format pliku (h+c PXM-30"));
  EXPECT_EQ(projectFiles(), QStringList({"POM04.vlc"}));
  EXPECT_EQ(App().fileList.size(), 1);
}

TEST_F(GuiImport, ClosingWhileTheWorkerWaitsReturnsAtOnce) {
  BinaryImportOf(main.get());
  QElapsedTimer t;
  t.start();
  // Destroying the window has to end the waiting worker. The reset in TearDown then meets a null
  // pointer and does nothing.
  main.reset();
  EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(GuiImport, ClosingWhileTheWorkerWaitsOnTheUiReturnsAtOnce) {
  const QString path = put("POM05.vlh", FormatBHistory());
  // No events are pumped after the request, so a worker that needs the UI thread is still waiting
  // for it when the window is destroyed.
  ASSERT_TRUE(RequestBinaryImport(main.get(), path));
  QElapsedTimer t;
  t.start();
  main.reset();
  EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(GuiImport, ImportOnTheUiThreadShowsARefusal) {
  MeterHeader bad;
  // No month has a day 32, so the header is refused.
  bad.day = 32;
  const QString refused = binfix::WriteMeterFile(projectDir.path(), "BAD07.vlc", MeterFile(bad));
  EXPECT_FALSE(ImportBinaryFileShowingErrors(main.get(), BinaryFormat::A, refused, QString()));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("Błąd|"));
  EXPECT_TRUE(messages[0].contains("BAD07.vlc"));
  EXPECT_TRUE(App().fileList.empty());

  const QString good =
      binfix::WriteMeterFile(projectDir.path(), "POM07.vlh", MeterFile(MeterHeader{}, {}));
  EXPECT_TRUE(ImportBinaryFileShowingErrors(main.get(), BinaryFormat::A, good, QString()));
  // Still the one message of the refused file: the good import added none.
  EXPECT_EQ(messages.size(), 1);
  EXPECT_EQ(App().fileList.size(), 1);
}

TEST_F(GuiImport, WithoutAProjectTheCommandAsksForOne) {
  main->CloseProject();
  bool dialogShown = false;
  QTimer::singleShot(0, [&] {
    if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
      dialogShown = true;
      dialog->close();
    }
  });
  main->O1Click();
  // Lets the timer fire even though no dialog ran an event loop; its lambda refers to a local
  // variable and must not run after the test has returned.
  QApplication::processEvents();
  EXPECT_FALSE(dialogShown);
  EXPECT_EQ(messages, QStringList({"Błąd|Najpierw należy otworzyć projekt."}));
}
