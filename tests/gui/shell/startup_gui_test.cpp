// Starting the program with a project: the frame paints before the project loads, the load
// shows the wait dialog with its gauge and keeps the windows painting, and a close asked
// for meanwhile waits for the load.
#include "core/files/projfile.h"
#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/waitdlg.h"
#include "support/testutil.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray dataFileText(int day) {
  QByteArray t;
  const QByteArray date = QByteArray::number(day).rightJustified(2, '0');
  for (const QByteArray &l :
       {QByteArray("\"VEL-10v2\""), "\"24.05." + date + "\"", QByteArray("\"10-140dB \""),
        QByteArray("\"RMS:A\",\"Peak:C\",\"Fast\""), QByteArray("\"08:30:05\",\"GODZ. STARTU\""),
        QByteArray("\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 60s\""),
        QByteArray("\"101.2\",\"078.4\",\"085.0\",\"071.3\",\"078.4\",\"000.0\""),
        QByteArray("\"099.8\",\"080.1\",\"088.2\",\"072.0\",\"079.3\",\"000.0\"")})
    t += l + "\r\n";
  return t;
}

// Records what the frame painted and when, as a user would have seen it.
class PaintProbe : public QObject {
public:
  explicit PaintProbe(QWidget *frame) : frame_(frame) {}
  bool eventFilter(QObject *watched, QEvent *event) override {
    auto *widget = qobject_cast<QWidget *>(watched);
    if (event->type() == QEvent::Paint && widget && widget->window() == frame_) {
      auto *project = qobject_cast<TProjForm *>(App().projectWindow);
      if (paints++ == 0)
        firstPaintHadProject = project != nullptr;
      if (project && project->loading())
        ++paintsWhileLoading;
    }
    return false;
  }
  int paints = 0;
  int paintsWhileLoading = 0;
  bool firstPaintHadProject = true;

private:
  QWidget *frame_;
};

class StartupTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    state.state().startDirectory = dir.path();
    QByteArray project(kProjectMagic);
    project.append('\0');
    AppendPlacement(project, Placement{1, -1, -1, 0, 0, 300, 400});
    project.append('\0');
    for (int i = 0; i < kFiles; ++i) {
      const QString path = dir.filePath(QStringLiteral("dzien%1.txt").arg(i));
      ASSERT_TRUE(testutil::writeFile(path, dataFileText(i + 1)));
      project += QFile::encodeName(path);
      project.append('\0');
      project.append('\0');
    }
    project.append('\0');
    projectPath = dir.filePath(QStringLiteral("budowa.prj"));
    ASSERT_TRUE(testutil::writeFile(projectPath, project));
    WriteConfigFile(dir.path(), projectPath);
    // Every load counts as long here, so that the wait dialog shows for a small project.
    TProjForm::setWaitDialogDelay(0);
  }
  void TearDown() override {
    TProjForm::setWaitDialogDelay(500);
    CloseNadirDatabase();
  }

  static constexpr int kFiles = 6;
  QTemporaryDir dir;
  ScopedAppState state;
  QString projectPath;
};

TEST_F(StartupTest, FramePaintsFirstAndTheLoadShowsItsGauge) {
  TMainForm1 main;
  TWaitDialog wait(&main);
  PaintProbe probe(&main);
  qApp->installEventFilter(&probe);
  std::vector<int> gauge;
  int gaugeMaximum = 0;
  bool gaugeSeen = true;
  QString label;
  QObject::connect(wait.Gauge, &QProgressBar::valueChanged, [&](int value) {
    gauge.push_back(value);
    gaugeMaximum = wait.Gauge->maximum();
    gaugeSeen = gaugeSeen && wait.isVisible();
    label = wait.Label->text();
  });
  main.resize(1000, 700);
  main.show();
  const bool done = QTest::qWaitFor(
      [&] {
        auto *project = main.projectWindow();
        return project && !project->loading() && App().tree.topLevel.size() == kFiles + 1;
      },
      10000);
  qApp->removeEventFilter(&probe);
  ASSERT_TRUE(done);
  // The frame was on screen before the project began to load, and kept painting during it.
  EXPECT_GT(probe.paints, 0);
  EXPECT_FALSE(probe.firstPaintHadProject);
  EXPECT_GT(probe.paintsWhileLoading, 0);
  // The gauge counted the files and was seen doing so; the dialog went away at the end.
  ASSERT_FALSE(gauge.empty());
  EXPECT_EQ(gaugeMaximum, kFiles);
  EXPECT_EQ(gauge.back(), kFiles);
  EXPECT_TRUE(gaugeSeen);
  EXPECT_EQ(label, QStringLiteral("Otwieranie projektu"));
  EXPECT_FALSE(wait.isVisible());
  EXPECT_TRUE(wait.CancelBtn->isEnabled());
  // The view shows every file.
  EXPECT_EQ(main.projectWindow()->model()->rowCount(), kFiles + 1);
  main.close();
}

TEST_F(StartupTest, CloseDuringTheLoadWaitsForItAndKeepsTheProject) {
  TMainForm1 main;
  TWaitDialog wait(&main);
  // The user presses Ctrl+X while the gauge runs.
  bool pressed = false;
  QObject::connect(wait.Gauge, &QProgressBar::valueChanged, [&](int) {
    if (pressed)
      return;
    pressed = true;
    // A click on the frame activates it (the window system does that), then the keys.
    QApplication::setActiveWindow(&main);
    QTest::keyClick(&main, Qt::Key_X, Qt::ControlModifier);
  });
  main.resize(1000, 700);
  main.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !main.isVisible(); }, 10000));
  EXPECT_TRUE(pressed);
  // The project was saved whole: every file is still in it.
  const QByteArray saved = testutil::readFile(projectPath);
  for (int i = 0; i < kFiles; ++i)
    EXPECT_TRUE(
        saved.contains(QFile::encodeName(dir.filePath(QStringLiteral("dzien%1.txt").arg(i)))))
        << i;
  EXPECT_EQ(testutil::readFile(ConfigFilePath(dir.path())), QFile::encodeName(projectPath));
}

} // namespace
