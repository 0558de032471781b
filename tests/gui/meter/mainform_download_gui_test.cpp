/*
 * Checks the main window's serial commands against a simulated meter reached through a device
 * path. The fixture selects that path as the port before the window exists; opening a project then
 * opens the port and closing it closes the port. The New command runs its dialogs modally, so a
 * callback answers them while the command is still running. The download passes from the
 * simulator's two blocks into a text file, which is also registered in the project.
 */
#include "core/items/appstate.h"
#include "core/items/registry.h"
#include "core/items/tableitem.h"
#include "core/meter/seriallink.h"
#include "gui/meter/commdlg.h"
#include "gui/meter/measdlg.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/waitdlg.h"
#include "modalhelper.h"
#include "sim/vel10sim.h"
#include "support/testutil.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The main window with a project open on the simulated meter's line.
class MainFormDownloadTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(sim.ok());
    state.state().startDirectory = dir.path();
    state.state().processEvents = [] { QCoreApplication::processEvents(); };
    // Port, selection and settings live outside the fixture, so what an earlier test left is
    // dropped first and TearDown clears them again.
    CloseSerialPort();
    SerialState().selectedPort = sim.devicePath();
    // Opening a project must replace these values with PortSettings{}, which the first test
    // checks.
    SerialState().portSettings[sim.devicePath()] = PortSettings{4800, 7, 2, 1};
    main = std::make_unique<TMainForm1>();
    wait = std::make_unique<TWaitDialog>(main.get());
    main->resize(1200, 800);
    main->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The project is closed while its window still exists. The wait dialog is a child of main and
    // is therefore destroyed before it.
    main->CloseProject();
    wait.reset();
    main.reset();
    CloseNadirDatabase();
    SerialState().selectedPort.clear();
    SerialState().portSettings.clear();
  }

  // Turns the text fixture into what the simulator sends: line ends become one byte, and the text
  // is cut before the first arrow, which stays with the second block. "ab\r\n-->cd" gives "ab\x11"
  // and "-->cd".
  static Vel10Simulator::Config Report() {
    QByteArray report = testutil::readFile(testutil::fixture("vel10v2_history_and_totals.txt"));
    report.replace("\r\n", "\x11");
    Vel10Simulator::Config config;
    const int split = report.indexOf("-->");
    config.blockA = report.left(split);
    config.blockD = report.mid(split);
    return config;
  }

  QTemporaryDir dir;
  ScopedAppState state;
  Vel10Simulator sim{Report()};
  std::unique_ptr<TMainForm1> main;
  std::unique_ptr<TWaitDialog> wait;
};

TEST_F(MainFormDownloadTest, OpeningAProjectResetsTheSettingsAndOpensThePortClosingClosesIt) {
  main->OpenProject(dir.filePath("budowa.prj"));
  EXPECT_EQ(PortSettingsOf(sim.devicePath()), PortSettings{});
  ASSERT_NE(OpenPort(), nullptr);
  // A non-null port alone would not prove a connection, so a byte is sent and must reach the
  // simulator within two seconds.
  EXPECT_TRUE(OpenPort()->Write("N", 1));
  EXPECT_TRUE(sim.waitForConnectRequests(1, 2000));
  main->CloseProject();
  EXPECT_EQ(OpenPort(), nullptr);
}

TEST_F(MainFormDownloadTest, NewCommandDownloadsIntoTheOpenProject) {
  main->OpenProject(dir.filePath("budowa.prj"));
  const QString chosen = dir.filePath("pomiar");
  modal::MessageRecorder messages;
  // The two dialogs come one after the other: the meter choice is accepted with its preselected
  // entry, then the file dialog gets a name without extension, to which the command adds ".txt".
  modal::WhileModal([&] { main->FileNewItem->trigger(); },
                    [&](QWidget *w) {
                      if (auto *select = qobject_cast<TMeasureDialog *>(w)) {
                        select->accept();
                      } else if (auto *files = qobject_cast<QFileDialog *>(w)) {
                        // This object name belongs to Qt's own file dialog; a native one has no
                        // such child.
                        if (auto *edit = files->findChild<QLineEdit *>("fileNameEdit"))
                          edit->setText(chosen);
                        // QFileDialog declares accept as protected, so it is called through the
                        // base class; being virtual, it still runs the file dialog's version.
                        static_cast<QDialog *>(files)->accept();
                      }
                    });
  EXPECT_EQ(messages.count, 0) << messages.last.text.toStdString();
  // The comparison is with the untouched fixture, so the download has to restore the line ends
  // that Report replaced.
  EXPECT_EQ(testutil::readFile(chosen + ".txt"),
            testutil::readFile(testutil::fixture("vel10v2_history_and_totals.txt")));
  EXPECT_NE(RegistryFind(App().fileList, chosen + ".txt"), nullptr);
  EXPECT_EQ(main->windowTitle(), QStringLiteral("Vel-10 Monitor"));
  EXPECT_TRUE(main->menuBar()->isEnabled());
  EXPECT_FALSE(wait->isVisible());
}

TEST_F(MainFormDownloadTest, ConfigCommandShowsTheSerialDialog) {
  main->OpenProject(dir.filePath("budowa.prj"));
  QString caption;
  modal::WhileModal([&] { main->FileConfigItemClick(); },
                    [&](QWidget *w) {
                      if (auto *dialog = qobject_cast<TCommDialog *>(w)) {
                        caption = dialog->windowTitle();
                        // The command returns after its dialog closes, so without this the test
                        // would hang.
                        dialog->reject();
                      }
                    });
  EXPECT_EQ(caption, QStringLiteral("Konfiguracja portu szeregowego"));
}

} // namespace
