/*
 * Drops nodes of the explorer tree on the main window and checks what reaches the project folder,
 * the file registry and the user. The fixture opens a project, polls the port and lists the
 * simulated meter, so a test starts with a filled tree and an empty log. MeterExplorerDrop takes
 * the tree's current item, copies that file from the meter, imports it and saves the project. Its
 * result says whether the source was the explorer, not whether the copy succeeded: failures show
 * as messages.
 */
#include "core/meter/usbport.h"
#include "gui/meter/expldlg.h"
#include "gui/meter/metercopy_gui.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "gui/shell/waitdlg.h"
#include "sim/binfixtures.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"

#include "core/items/appstate.h"
#include "core/items/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Message {
  QString caption, text;
};

class DropTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    binfix::MeterHeader header;
    header.format = BinaryFormat::A;
    std::vector<binfix::MeterRecord> records(30);
    for (size_t i = 0; i < records.size(); ++i) {
      // Gives the records distinct exposures, from 0.0001 in the first to 0.003 in the thirtieth.
      records[i].exposure = 1e-4f * float(i + 1);
      records[i].maxValue = 400.0f;
      records[i].minValue = 200.0f;
      records[i].peak = 500;
    }
    measurement = binfix::MeterFile(header, records);
    fatimage::Layout internal;
    internal.directories = {"MEAS"};
    // The same bytes lie in a directory and in the root, so the copy tests differ in the path
    // alone.
    internal.files = {{"MEAS/M1.VLH", measurement}, {"R1.VLH", measurement}};
    QString error;
    image = fatimage::Image::Build(internal, &error);
    ASSERT_TRUE(image) << error.toStdString();
    sim.setInternalImage(image->path());

    previous = MessagePresenterInUse();
    // Installed before the main window is made, so messages during the setup are collected too and
    // would fail the tests that expect none.
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages.push_back({caption, text});
    };
    main = std::make_unique<TMainForm1>();
    waitDialog = std::make_unique<TWaitDialog>(main.get());
    main->Timer1->stop();
    // The window's own port is replaced while the timer is stopped; the poll below then finds the
    // simulator.
    main->usbPort = std::make_unique<TUsbPort>(sim);
    main->usbPort->link().setNoProgressMs(150);
    projectDir = dir.filePath("proj");
    QDir().mkpath(projectDir);
    main->OpenProject(projectDir + "/p.prj");
    main->usbPort->Poll();
    main->Timer1->stop();
    // Needs the open project and the polled port. The copy tests take their nodes from the tree it
    // fills.
    ASSERT_TRUE(RunVel10v2Road(*main));
    main->Timer1->stop();
    explorer = main->explvel10v2;
    ASSERT_TRUE(explorer);
    // Drops the traffic of the listing, so a later empty log means that the drop itself sent
    // nothing.
    sim.clearLog();
  }
  void TearDown() override {
    if (main)
      main->Timer1->stop();
    // The dialog is a child of main and goes first. The presenter is put back last, as closing the
    // window may still use it.
    waitDialog.reset();
    main.reset();
    MessagePresenterInUse() = previous;
  }

  // The drop is given just the source widget and reads the node from its current item, so the
  // selection has to be made first.
  bool drop(QTreeWidgetItem *node) {
    explorer->TreeView1->setCurrentItem(node);
    return MeterExplorerDrop(*main, explorer->TreeView1);
  }
  // Directories come before root files: child 0 is MEAS with M1 as its first file, and child 1 is
  // R1.
  QTreeWidgetItem *measFile() { return explorer->dflashNode->child(0)->child(0); }
  QStringList projectFiles() {
    QStringList files = QDir(projectDir).entryList(QDir::Files);
    // The project file is expected there, so what remains is what a copy has left behind.
    files.removeAll("p.prj");
    return files;
  }

  QTemporaryDir dir;
  ScopedAppState state;
  QByteArray measurement;
  std::unique_ptr<fatimage::Image> image;
  Vel10v2Sim sim;
  std::vector<Message> messages;
  MessagePresenter previous;
  std::unique_ptr<TMainForm1> main;
  std::unique_ptr<TWaitDialog> waitDialog;
  QString projectDir;
  // The explorer belongs to the main window, so a guarded pointer is held and not ownership.
  QPointer<Texplvel10v2> explorer;
};

TEST_F(DropTest, FileIsCopiedImportedAndTheProjectSaved) {
  ASSERT_EQ(measFile()->text(0), QString("M1      .VLH"));
  QFile::remove(projectDir + "/p.prj"); // so that its saving shows
  ASSERT_TRUE(drop(measFile()));
  EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0].text.toStdString());
  // The copy keeps the padded name of the node, with six spaces after M1.
  const QString dest = QDir(projectDir).filePath("M1      .VLH");
  EXPECT_TRUE(RegistryFind(App().fileList, dest));
  // An index below the count means that the tree has at least one data file.
  EXPECT_LT(App().tree.FirstDataFileIndex(), App().tree.Count());
  EXPECT_TRUE(QFileInfo::exists(projectDir + "/p.prj"));
  EXPECT_FALSE(waitDialog->isVisible());
  EXPECT_EQ(waitDialog->Label->text(), QString("Trwa kopiowanie pliku z nosnika ..."));
  // The labels outlive the hidden dialog and so still show the progress of the single file.
  EXPECT_EQ(waitDialog->Label1->text(), QString("Aktualnie pracuje nad plikiem 1/1"));
}

TEST_F(DropTest, NameAlreadyInTheProjectIsRefusedBeforeTheMeterIsAsked) {
  ASSERT_TRUE(drop(measFile()));
  ASSERT_TRUE(messages.empty());
  sim.clearLog();
  ASSERT_TRUE(drop(measFile()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QString("Bląd Ogolny"));
  EXPECT_EQ(messages[0].text, QString("W projekcie instnieje plik o tej nazwie."));
  // The first copy filled the log before it was cleared, so an empty log now proves that the name
  // was checked before any traffic.
  EXPECT_TRUE(sim.log().empty());
}

TEST_F(DropTest, FileTheMeterCannotOpenIsReported) {
  sim.refuseFile("M1      .VLH");
  ASSERT_TRUE(drop(measFile()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QString("Bląd IO"));
  EXPECT_EQ(messages[0].text,
            QString("Blad podczas otwierania pliku w mierniku sprobuj wylaczyc i wlaczyc miernik"));
  EXPECT_TRUE(App().fileList.empty());
  EXPECT_TRUE(projectFiles().isEmpty());
}

TEST_F(DropTest, StalledMeterEndsTheCopyWithItsMessageAndNoFile) {
  // The listing is already finished, so it is the copy that stalls.
  sim.stallAfter(200);
  ASSERT_TRUE(drop(measFile()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QString("Bląd IO"));
  EXPECT_TRUE(messages[0].text.contains("przestał odpowiadać"));
  EXPECT_TRUE(App().fileList.empty());
  // The part received before the stall must not stay in the folder.
  EXPECT_TRUE(projectFiles().isEmpty());
  EXPECT_FALSE(waitDialog->isVisible());
}

TEST_F(DropTest, RootFileIsCopiedFromTheRoot) {
  QTreeWidgetItem *root = explorer->dflashNode->child(1);
  ASSERT_EQ(root->text(0), QString("R1      .VLH"));
  ASSERT_TRUE(drop(root));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(RegistryFind(App().fileList, QDir(projectDir).filePath("R1      .VLH")));
  EXPECT_EQ(sim.allFromPc().count(QByteArray::fromHex("08ff")), 1);
}

TEST_F(DropTest, DirectoryAndMediumNodesCopyNothing) {
  // A directory or medium node still counts as the explorer's own drop, hence true, although
  // nothing is copied and the meter is not asked.
  ASSERT_TRUE(drop(explorer->dflashNode->child(0)));
  ASSERT_TRUE(drop(explorer->dflashNode));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(sim.log().empty());
  EXPECT_TRUE(projectFiles().isEmpty());
}

TEST_F(DropTest, OtherSourcesAreNotTaken) {
  QTreeWidget other;
  // A foreign tree or a null source gives false, which leaves the drop to others.
  EXPECT_FALSE(MeterExplorerDrop(*main, &other));
  EXPECT_FALSE(MeterExplorerDrop(*main, nullptr));
}

TEST_F(DropTest, MeasurementRefusedForItsHeaderLeavesTheFolderAsItWas) {
  // The meter now holds a file of the same size whose header names month 13.
  binfix::MeterHeader bad;
  bad.format = BinaryFormat::A;
  bad.month = 13;
  QByteArray refused = binfix::MeterFile(bad, std::vector<binfix::MeterRecord>(30));
  // The node still comes from the listing of the first image. Equal sizes make sure that the
  // refusal is due to the header and not to an unexpected length.
  ASSERT_EQ(refused.size(), measurement.size());
  fatimage::Layout internal;
  internal.directories = {"MEAS"};
  internal.files = {{"MEAS/M1.VLH", refused}, {"R1.VLH", measurement}};
  QString error;
  auto badImage = fatimage::Image::Build(internal, &error);
  ASSERT_TRUE(badImage) << error.toStdString();
  // The image is changed without listing again, so the old node now leads to the new content.
  sim.setInternalImage(badImage->path());
  ASSERT_TRUE(drop(measFile()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QString("Błąd"));
  EXPECT_TRUE(messages[0].text.contains("M1      .VLH")) << messages[0].text.toStdString();
  EXPECT_TRUE(projectFiles().isEmpty()) << projectFiles().join(',').toStdString();
  EXPECT_TRUE(App().fileList.empty());
}

TEST_F(DropTest, LinkUnderTheMeterFileNameIsRefusedAndLeftAlone) {
  QTemporaryDir elsewhere;
  const QString victim = elsewhere.filePath("cudzy.txt");
  {
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("nie ruszać");
  }
  const QString link = QDir(projectDir).filePath("M1      .VLH");
  // The name the copy would use is already taken by a link to a file outside the project; writing
  // through it would change that file.
  ASSERT_TRUE(QFile::link(victim, link));
  ASSERT_TRUE(drop(measFile()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QString("Błąd"));
  EXPECT_TRUE(messages[0].text.contains("dowiązanie symboliczne"))
      << messages[0].text.toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  QFile f(victim);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("nie ruszać"));
  // Hidden and system entries are included so that a leftover temporary file or a broken link
  // would show as well.
  QStringList entries =
      QDir(projectDir)
          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  entries.removeAll("p.prj");
  EXPECT_EQ(entries, QStringList{"M1      .VLH"});
  EXPECT_TRUE(App().fileList.empty());
}

TEST_F(DropTest, NameOfTheProgramsOwnFileIsRefused) {
  fatimage::Layout internal;
  internal.directories = {"MEAS"};
  internal.files = {{"MEAS/VEL10MON.CFG", measurement}, {"R1.VLH", measurement}};
  QString error;
  auto ownImage = fatimage::Image::Build(internal, &error);
  ASSERT_TRUE(ownImage) << error.toStdString();
  sim.setInternalImage(ownImage->path());
  // The tree still shows the first image, so the node is renamed by hand to match the file now on
  // the meter. VEL10MON fills all eight characters and needs no padding.
  measFile()->setText(0, "VEL10MON.CFG");
  ASSERT_TRUE(drop(measFile()));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].text.contains("pliku programu")) << messages[0].text.toStdString();
  EXPECT_TRUE(projectFiles().isEmpty());
}

} // namespace
