// Makes the project of the smoke run: a folder with a recording meter's data file (its
// history, totals, events and sound) and the fixture data file, a project file naming
// them, and the start-up folder's configuration naming the project.
//   vel-smoke-project PROJECT_DIR START_DIR

#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/viewfactory.h"
#include "support/scenefixture.h"
#include "support/testutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>

#include <cstdio>

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: vel-smoke-project PROJECT_DIR START_DIR\n");
    return 2;
  }
  const QString projectDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const QString startDir = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
  QDir().mkpath(projectDir);
  QDir().mkpath(startDir);
  App().startDirectory = startDir;
  InstallViewFactory();

  const QString data = scene::WriteDataFile(projectDir, QStringLiteral("P0001.txt"));
  scene::WriteCompanions(projectDir, QStringLiteral("P0001"));
  const QString fixture = QDir(projectDir).filePath(QStringLiteral("vel10v2.txt"));
  QFile::copy(testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt")), fixture);
  const QString projectPath = QDir(projectDir).filePath(QStringLiteral("smoke.prj"));
  {
    TMainForm1 main;
    main.resize(1280, 1000);
    main.OpenProject(projectPath);
    main.OpenDataFile(data);
    main.OpenDataFile(fixture);
    // The project window stands at the top left, its tree open.
    if (TProjForm *project = main.projectWindow())
      if (QMdiSubWindow *sub = project->subWindow())
        sub->setGeometry(0, 0, 320, 420);
    main.CloseProject();
  }
  WriteConfigFile(startDir, projectPath);
  App().viewFactory = nullptr;
  CloseNadirDatabase();
  std::printf("%s\n", qPrintable(projectPath));
  return QFile::exists(projectPath) ? 0 : 1;
}
