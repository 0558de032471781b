/*
 * Runs the meter download command end to end against a simulated meter. A test opens the serial
 * port on the simulator's device, a timer answers the selection and file dialogs, and the checks
 * then read the downloaded file, the project's list and tree, the window state and the bytes the
 * simulator received. Events are pumped through a hook in the application state, which tests use
 * to look at or disturb an exchange in progress. The serial port and the application state live
 * outside the fixture, so the fixture closes the port before and after each of its tests.
 */
#include "core/items/appstate.h"
#include "core/items/registry.h"
#include "core/meter/seriallink.h"
#include "gui/meter/measdlg.h"
#include "gui/meter/meterdownload_gui.h"
#include "gui/shell/waitdlg.h"
#include "modalhelper.h"
#include "sim/vel10sim.h"
#include "support/diskfull.h"
#include "support/testutil.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A real report, as the meter sends it: line ends as 0x11, some as plain line feeds.
Vel10Simulator::Config ReportConfig() {
  QByteArray report = testutil::readFile(testutil::fixture("vel10v2_history_and_totals.txt"));
  report.replace("\r\n", "\x11");
  // The arrow itself stays at the head of block D, so the two blocks joined give the whole report
  // again.
  const int split = report.indexOf("-->");
  Vel10Simulator::Config config;
  config.blockA = report.left(split);
  config.blockD = report.mid(split);
  // Turns just the first 0x11 of block D into a line feed, so one download meets both kinds of
  // line end. The first test compares the result with the untouched fixture, where both places
  // hold CR LF.
  config.blockD.replace(config.blockD.indexOf('\x11'), 1, "\n");
  return config;
}

class MeterDownloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // duringEvents is looked up on each call, so a test can set, change or clear it after the
    // fixture is built, even between two commands.
    app.state().processEvents = [this] {
      QCoreApplication::processEvents();
      if (duringEvents)
        duringEvents();
    };
    CloseSerialPort();
    // A known starting caption lets the tests tell whether the command got as far as changing it.
    main.setWindowTitle("Vel Monitor");
    main.setCentralWidget(new QWidget);
    main.menuBar()->addMenu("&Plik");
    main.show();
  }
  void TearDown() override { CloseSerialPort(); }

  // Returns void because the ASSERT macros need a void function. A failed ASSERT leaves this
  // helper, not the test that called it.
  void Connect(Vel10Simulator &sim) {
    ASSERT_TRUE(sim.ok());
    ASSERT_TRUE(OpenSerialPort(sim.devicePath(), PortSettings{}));
  }

  // Runs the whole command, choosing the entry in the selection and the name in the
  // file dialog; records the message box, if one comes.
  modal::Message RunCommand(int entry, const QString &chosenName) {
    // Must be in place before the command runs: an error is then recorded here instead of opening
    // a message box. If none comes, last keeps shown == false.
    modal::MessageRecorder messages;
    modal::WhileModal([&] { command.FileNewItemClick(); },
                      [&](QWidget *w) {
                        // The same handler sees both dialogs in turn, so it tells them apart by
                        // type. A negative entry stands for cancelling the selection.
                        if (auto *select = qobject_cast<TMeasureDialog *>(w)) {
                          if (entry < 0) {
                            select->reject();
                            return;
                          }
                          select->MeasuresListBox->setCurrentRow(entry);
                          select->accept();
                        } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
                          // Counted before the name is looked at, so a cancelled file dialog
                          // counts too.
                          ++fileDialogs;
                          if (chosenName.isEmpty()) {
                            files->reject();
                            return;
                          }
                          // Typed into the name field, as a user does.
                          if (auto *edit = files->findChild<QLineEdit *>("fileNameEdit"))
                            edit->setText(chosenName);
                          // accept() is protected in QFileDialog but public in QDialog. The call
                          // is virtual, so the file dialog's own checks of the typed name still
                          // run.
                          static_cast<QDialog *>(files)->accept();
                        }
                      });
    return messages.last;
  }

  ScopedAppState app;
  QTemporaryDir dir;
  QMainWindow main;
  // Declared after main and so destroyed before it. A QWidget parent deletes the children it still
  // has, which must not happen to a member object.
  TWaitDialog wait{&main};
  MeterDownloadCommand command{&main, &wait};
  std::function<void()> duringEvents;
  int fileDialogs = 0;
};

TEST_F(MeterDownloadTest, Vel10RoadDownloadsAppendsTxtAndImports) {
  Vel10Simulator sim(ReportConfig());
  Connect(sim);
  // The flags gather evidence over many calls: enabledDuringExchange starts false and is ORed,
  // waitUsable starts true and is ANDed, so one bad moment is enough to fail. sawExchange proves
  // that the checks ran at all, as the other two would pass untouched.
  bool enabledDuringExchange = false;
  bool sawExchange = false;
  bool waitUsable = true;
  duringEvents = [&] {
    // Before the simulator has received an 'A', the windows may still be enabled, so nothing is
    // judged until then.
    if (sim.received().contains('A')) {
      sawExchange = true;
      enabledDuringExchange |= main.menuBar()->isEnabled() || main.centralWidget()->isEnabled();
      waitUsable &= wait.CancelBtn->isEnabled() && wait.isVisible();
    }
  };
  const QString chosen = dir.filePath("pomiar");
  const modal::Message message = RunCommand(0, chosen);
  EXPECT_FALSE(message.shown) << message.text.toStdString();
  const QString name = chosen + ".txt";
  QByteArray expected = testutil::readFile(testutil::fixture("vel10v2_history_and_totals.txt"));
  // The byte-for-byte match shows that the 0x11 line ends and the lone line feed have all become
  // CR LF again.
  EXPECT_EQ(testutil::readFile(name), expected);
  EXPECT_NE(RegistryFind(App().fileList, name), nullptr);
  EXPECT_GT(App().tree.Count(), 0);
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Vel-10 Monitor"));
  EXPECT_TRUE(sawExchange);
  EXPECT_FALSE(enabledDuringExchange);
  EXPECT_TRUE(waitUsable);
  EXPECT_TRUE(main.menuBar()->isEnabled());
  EXPECT_TRUE(main.centralWidget()->isEnabled());
  EXPECT_FALSE(wait.isVisible());
  EXPECT_FALSE(wait.Timer->isActive());
  EXPECT_EQ(command.NewDialog->windowTitle(), QStringLiteral("Transmisja wyników do komputera"));
  EXPECT_EQ(command.NewDialog->selectedNameFilter(), QStringLiteral("Pliki tekstowe (*.txt)"));
  EXPECT_EQ(command.NewDialog->nameFilters(),
            (QStringList{"Wszystkie pliki (*.*)", "Pliki tekstowe (*.txt)"}));
}

TEST_F(MeterDownloadTest, CommandLineToolWritesTheSameFileAsTheWindows) {
  QString guiFile = dir.filePath("okno.txt");
  {
    // The scope ends the first simulator, after its port is closed, before the tool gets a fresh
    // one with the same report.
    Vel10Simulator sim(ReportConfig());
    Connect(sim);
    ASSERT_EQ(command.DownloadAndImport(guiFile), 0);
    CloseSerialPort();
  }
  Vel10Simulator sim(ReportConfig());
  const QString cliFile = dir.filePath("cli.txt");
  QProcess cli;
  cli.start(QStringLiteral(VEL_CLI_PATH),
            {"download", "--port", sim.devicePath(), "--timeout", "5", cliFile});
  ASSERT_TRUE(cli.waitForFinished(30000));
  EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  EXPECT_EQ(testutil::readFile(cliFile), testutil::readFile(guiFile));
  // Two missing or empty files could compare equal, so the content is checked as well.
  EXPECT_FALSE(testutil::readFile(guiFile).isEmpty());
}

TEST(MeterDownloadNameTest, TxtIsAppendedWhenTheFileNameHasNoDotAndTheNameIsAbsolute) {
  const QString here = QDir::currentPath();
  // A dot counts just in the last part of the path: "/x.y/pomiar" gets the suffix, while
  // "/x/pomiar." is left alone because its trailing dot is enough. "." and ".." are resolved, so
  // "/x/./y/../pomiarA" becomes "/x/pomiarA.txt".
  const std::pair<QString, QString> cases[] = {
      {"/x/pomiar", "/x/pomiar.txt"},          {"/x.y/pomiar", "/x.y/pomiar.txt"},
      {"/x/pomiar.dat", "/x/pomiar.dat"},      {"/x/pomiar.", "/x/pomiar."},
      {"/x/./y/../pomiarA", "/x/pomiarA.txt"}, {"pomiar", here + "/pomiar.txt"},
      {"./pomiarA", here + "/pomiarA.txt"},
  };
  for (const auto &[chosen, used] : cases)
    EXPECT_EQ(MeterDownloadCommand::DownloadFileName(chosen), used) << chosen.toStdString();
}

TEST_F(MeterDownloadTest, NameAlreadyInTheProjectEndsQuietlyWithoutTransmission) {
  Vel10Simulator sim(ReportConfig());
  Connect(sim);
  const QString name = dir.filePath("pomiar.txt");
  // Registered with the suffix while the dialog gets the bare name, so the lookup succeeds only if
  // ".txt" is added first.
  RegistryAdd(App().fileList, name, QString());
  const modal::Message message = RunCommand(0, dir.filePath("pomiar"));
  EXPECT_FALSE(message.shown);
  EXPECT_EQ(fileDialogs, 1);
  EXPECT_TRUE(sim.received().isEmpty());
  EXPECT_FALSE(QFile::exists(name));
  EXPECT_EQ(App().fileList.size(), 1);
}

TEST_F(MeterDownloadTest, FailuresBelow128ShowTheConnectionMessage) {
  Vel10Simulator::Config config;
  config.replyMode = Vel10Simulator::Reply::None;
  Vel10Simulator sim(config);
  Connect(sim);
  // Cancels once the simulator has seen a connection request, so the failure falls while the
  // command is waiting for a meter that stays silent.
  duringEvents = [&] {
    if (sim.connectRequests() >= 1)
      wait.CancelBtn->click();
  };
  const QString name = dir.filePath("cisza.txt");
  modal::Message message = RunCommand(0, name);
  EXPECT_TRUE(message.shown);
  EXPECT_EQ(message.caption, QStringLiteral("Błąd"));
  EXPECT_EQ(message.text, QStringLiteral("Błąd w nawiązywaniu połączenia!"));
  EXPECT_EQ(RegistryFind(App().fileList, name), nullptr);
  EXPECT_TRUE(main.centralWidget()->isEnabled());

  // No port open: the request cannot be written.
  duringEvents = nullptr;
  CloseSerialPort();
  message = RunCommand(0, dir.filePath("bez_portu.txt"));
  EXPECT_EQ(message.text, QStringLiteral("Błąd w nawiązywaniu połączenia!"));
  EXPECT_TRUE(App().fileList.empty());
}

TEST_F(MeterDownloadTest, BlockFailureLeavesThePartialFileUnimportedWithoutAMessage) {
  Vel10Simulator::Config config = ReportConfig();
  config.byteAfterMarker = true;
  Vel10Simulator sim(config);
  Connect(sim);
  const QString name = dir.filePath("czesc.txt");
  const modal::Message message = RunCommand(0, name);
  EXPECT_FALSE(message.shown);
  // Unlike a failed connection, a broken block leaves its data on disk. The file stays out of both
  // the list and the tree.
  EXPECT_TRUE(QFile::exists(name));
  EXPECT_FALSE(testutil::readFile(name).isEmpty());
  EXPECT_EQ(RegistryFind(App().fileList, name), nullptr);
  EXPECT_EQ(App().tree.Count(), 0);
  EXPECT_TRUE(main.centralWidget()->isEnabled());
}

TEST_F(MeterDownloadTest, FullDiskIsReportedAndNotImported) {
  Vel10Simulator sim(ReportConfig());
  Connect(sim);
  const QString name = dir.filePath("pelny.txt");
  // DownloadAndImport is called directly and no dialog opens, so recording the message is enough
  // and no polling is needed.
  const modal::Message message = modal::CaptureMessage([&] {
    // Lives inside the lambda, so the limit is gone before the checks below run.
    testutil::DiskFull full(100);
    EXPECT_EQ(command.DownloadAndImport(name), 131);
  });
  EXPECT_TRUE(message.shown);
  EXPECT_EQ(message.caption, QStringLiteral("Błąd"));
  EXPECT_TRUE(App().fileList.empty());
}

TEST_F(MeterDownloadTest, CancelInTheSelectionChangesNothing) {
  const modal::Message message = RunCommand(-1, dir.filePath("x"));
  EXPECT_FALSE(message.shown);
  EXPECT_EQ(fileDialogs, 0);
  // The caption is unchanged, so it is set after the selection is accepted and not when the
  // command starts.
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Vel Monitor"));
}

TEST_F(MeterDownloadTest, CancelInTheFileDialogEndsAfterTheCaption) {
  Vel10Simulator sim(ReportConfig());
  Connect(sim);
  int closed = 0;
  command.closeExplorers = [&] { ++closed; };
  RunCommand(0, QString());
  EXPECT_EQ(fileDialogs, 1);
  // Cancelling the file dialog does not undo what the accepted selection has done: the explorers
  // were closed once and the caption is new.
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Vel-10 Monitor"));
  EXPECT_TRUE(sim.received().isEmpty());
}

TEST_F(MeterDownloadTest, UsbEntriesTakeTheirRoadsAndNeverTheSerialOne) {
  int v10v2 = 0;
  int pxm30 = 0;
  // With no road set, entries 1 and 2 end without a file dialog or a new caption.
  for (int entry : {1, 2})
    RunCommand(entry, dir.filePath("x"));
  EXPECT_EQ(fileDialogs, 0);
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Vel Monitor"));
  command.vel10v2Road = [&] { ++v10v2; };
  command.pxm30Road = [&] { ++pxm30; };
  // Entry 1 runs once and entry 2 twice, so swapped roads would show up as swapped counts.
  RunCommand(1, dir.filePath("x"));
  RunCommand(2, dir.filePath("x"));
  RunCommand(2, dir.filePath("x"));
  EXPECT_EQ(v10v2, 1);
  EXPECT_EQ(pxm30, 2);
  EXPECT_EQ(fileDialogs, 0);
}

} // namespace

namespace {

TEST_F(MeterDownloadTest, PortClosedDuringTheExchangeEndsItWithoutHarm) {
  Vel10Simulator::Config config = ReportConfig();
  // A long first block keeps the exchange going, so the port can be closed in the middle of it.
  config.blockA = QByteArray(6000, 'a');
  Vel10Simulator sim(config);
  Connect(sim);
  duringEvents = [&] {
    // OpenPort() returns null once the port is closed, so the body runs a single time.
    if (OpenPort() && sim.received().contains('A')) {
      CloseSerialPort();
      wait.hide();
    }
  };
  const QString name = dir.filePath("przerwane.txt");
  const modal::Message message = RunCommand(0, name);
  EXPECT_FALSE(message.shown);
  EXPECT_EQ(OpenPort(), nullptr);
  EXPECT_EQ(RegistryFind(App().fileList, name), nullptr);
  EXPECT_TRUE(main.centralWidget()->isEnabled());
}

} // namespace

TEST_F(MeterDownloadTest, ARelativeNameTypedInTheDialogIsStoredAbsoluteAndFoundAgain) {
  // The dialog opens in the project's folder, so a bare name lands there.
  App().projectPath = dir.filePath("budowa.prj");
  {
    Vel10Simulator sim(ReportConfig());
    Connect(sim);
    const modal::Message message = RunCommand(0, QStringLiteral("pomiarA"));
    EXPECT_FALSE(message.shown) << message.text.toStdString();
    CloseSerialPort();
  }
  const QString stored = dir.filePath("pomiarA.txt");
  ASSERT_EQ(App().fileList.size(), 1);
  // The list and the tree must both hold the absolute name, or the second round below could not
  // match it.
  EXPECT_EQ(App().fileList.entries[0]->name, stored);
  EXPECT_EQ(App().tree.topLevel.at(0)->text, stored);
  EXPECT_TRUE(QFile::exists(stored));

  // The same name again, spelt another way: already in the project, the meter is not
  // spoken to and nothing is downloaded twice.
  for (const QString &again : {QStringLiteral("pomiarA"), QStringLiteral("./pomiarA"),
                               "../" + QFileInfo(dir.path()).fileName() + "/pomiarA"}) {
    // A new simulator for each spelling starts with nothing received. The third spelling leaves
    // the temporary folder and comes back by its name, so it too means the stored file.
    Vel10Simulator sim(ReportConfig());
    Connect(sim);
    fileDialogs = 0;
    const modal::Message message = RunCommand(0, again);
    EXPECT_FALSE(message.shown);
    EXPECT_EQ(fileDialogs, 1);
    EXPECT_TRUE(sim.received().isEmpty()) << again.toStdString();
    EXPECT_EQ(App().fileList.size(), 1);
    CloseSerialPort();
  }
}

TEST_F(MeterDownloadTest, ANameInAFolderThatDoesNotExistIsRefusedBeforeTheMeter) {
  Vel10Simulator sim(ReportConfig());
  Connect(sim);
  const QString missing = dir.filePath("brak/pomiar");
  QStringList typed;
  // RunCommand gives the same answer to each file dialog. This test needs a second, different
  // answer, so it brings its own recorder and handler.
  modal::MessageRecorder messages;
  // The first name is refused and the dialog comes again; the second time it is cancelled.
  modal::WhileModal([&] { command.FileNewItemClick(); },
                    [&](QWidget *w) {
                      if (auto *select = qobject_cast<TMeasureDialog *>(w)) {
                        select->MeasuresListBox->setCurrentRow(0);
                        select->accept();
                      } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
                        // The first dialog raises the count to 1 and gets the name; the second
                        // raises it to 2 and is rejected, which ends the command.
                        if (++fileDialogs > 1) {
                          files->reject();
                          return;
                        }
                        if (auto *edit = files->findChild<QLineEdit *>("fileNameEdit"))
                          edit->setText(missing);
                        static_cast<QDialog *>(files)->accept();
                      }
                    });
  EXPECT_EQ(fileDialogs, 2);
  EXPECT_EQ(messages.count, 1);
  EXPECT_EQ(messages.last.caption, QStringLiteral("Błąd"));
  EXPECT_EQ(messages.last.text,
            QStringLiteral("Folder %1 nie istnieje.").arg(dir.filePath("brak")));
  EXPECT_TRUE(sim.received().isEmpty());
  EXPECT_TRUE(App().fileList.empty());
  // The missing folder is reported, not created.
  EXPECT_FALSE(QDir(dir.filePath("brak")).exists());
}
