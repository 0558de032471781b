// Start-up: time from process start to the first painted main window, with a project of
// one 10 000 000-sample history beside an empty project, and the time until that project
// has finished loading. Each run starts the program afresh as a child process.
//
// A plain program: build/bench/startup_gui_bench [--runs R] [--samples N]
// Under a real X server (xvfb-run -a build/bench/startup_gui_bench) the first paint waits
// for the server's expose, as on a desktop; without one it runs offscreen.

#include "benchproject.h"
#include "core/files/projfile.h"
#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/icons.h"
#include "gui/shell/mainform.h"
#include "gui/shell/viewfactory.h"
#include "gui/shell/waitdlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// CLOCK_MONOTONIC counts from one origin for every process on the machine, so a reading taken in
// the child can be subtracted from one taken in the parent. Changes to the wall clock do not move
// it.
double monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// ---- the child: the program's own start-up, reporting its first paint ----

class FirstPaint : public QObject {
public:
  // Has to be installed on the application, not on the frame: paint events go to the child widgets
  // as well, and the first of them in the frame's window counts.
  explicit FirstPaint(QWidget *frame) : frame_(frame) {}
  // Runs before the widget handles its event, so the time is that of the first paint's start. A
  // paint in another top-level window, such as a dialog, fails the window() test.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Paint && paintedAt < 0) {
      auto *widget = qobject_cast<QWidget *>(watched);
      if (widget && widget->window() == frame_)
        paintedAt = monotonicMs();
    }
    // The event goes on to its receiver; returning true would swallow it and leave the widget
    // unpainted.
    return false;
  }
  // -1 until the first paint. The filter writes it only while it is negative, so later paints
  // leave the first time in place.
  double paintedAt = -1;

private:
  QWidget *frame_;
};

// Shows the main window, waits in the event loop until it is painted and the project loaded, then
// prints both clock readings on one line for runOnce to parse. expectedFiles is the number of data
// files in the project of startDirectory.
int runChild(int argc, char **argv, const QString &startDirectory, int expectedFiles) {
  App().startDirectory = startDirectory;
  QApplication app(argc, argv);
  InitShellResources();
  QApplication::setApplicationName(QStringLiteral("Vel Monitor"));
  for (const char *face : {"Arial CE", "MS Sans Serif", "System"})
    QFont::insertSubstitution(QString::fromLatin1(face), QStringLiteral("Liberation Sans"));
  App().processEvents = [] { QCoreApplication::processEvents(); };
  InstallViewFactory();
  double loadedAt = -1;
  {
    // The enclosing block destroys the timer, the probe, the dialog and the form, in that order,
    // before the view factory is cleared and the database closed below.
    TMainForm1 mainForm;
    TWaitDialog waitDialog(&mainForm);
    FirstPaint probe(&mainForm);
    app.installEventFilter(&probe);
    QTimer poll;
    // The interval limits how finely the load time is measured; the paint time comes from the
    // event filter and does not depend on it.
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Loading counts as finished when the window is painted, the project no longer reports
      // loading and the tree holds one top-level node more than there are data files: 1 for the
      // empty project, 2 for one history. The load time is therefore never earlier than the paint
      // time.
      TProjForm *project = mainForm.projectWindow();
      if (probe.paintedAt >= 0 && project && !project->loading() &&
          int(App().tree.topLevel.size()) == expectedFiles + 1) {
        loadedAt = monotonicMs();
        poll.stop();
        app.quit();
      }
    });
    poll.start();
    mainForm.resize(1280, 1000);
    mainForm.show();
    // Limits the wait to a minute, well under the two minutes that runOnce allows the process;
    // loadedAt is still -1 if the project was not seen loaded by then.
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    app.removeEventFilter(&probe);
    // These are clock readings, not durations, as the parent alone knows when it launched the
    // process. Nothing else may precede them on standard output, because sscanf reads from its
    // start.
    std::printf("%.3f %.3f\n", probe.paintedAt, loadedAt);
    std::fflush(stdout);
    // The project stays as it was for the next run.
    mainForm.CloseProject();
  }
  App().viewFactory = nullptr;
  CloseNadirDatabase();
  return 0;
}

// ---- the parent ----

QByteArray historyFile(int samples) {
  QByteArray out;
  out.reserve(qsizetype(samples) * 44 + 512);
  out += "\"VEL-10v2\"\r\n\"24.05.17\"\r\n\"10-140dB \"\r\n\"RMS:A\",\"Peak:C\",\"Fast\"\r\n"
         "\"00:00:00\",\"GODZ. STARTU\"\r\n"
         "\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS 1s\"\r\n";
  char row[64];
  for (int i = 0; i < samples; ++i) {
    // The level in tenths of a decibel, 600 to 999. 37 and 400 share no factor, so all 400 values
    // occur before the pattern repeats. Sample 0 gives 600 and the row 075.0, 060.0, 065.0, 055.0,
    // 060.0.
    const int leq = 600 + (i * 37) % 400;
    std::snprintf(row, sizeof row,
                  "\"%05.1f\",\"%05.1f\",\"%05.1f\",\"%05.1f\",\"%05.1f\",\"000.0\"\r\n",
                  (leq + 150) / 10.0, leq / 10.0, (leq + 50) / 10.0, (leq - 50) / 10.0, leq / 10.0);
    out += row;
  }
  return out;
}

void writeProject(const QString &path, const std::vector<QString> &files) {
  QByteArray out = BenchProjectHead(files);
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(out);
}

// Milliseconds from just before the process launch, not from the child's main().
struct Run {
  double paint = 0, loaded = 0;
};

// Runs this same executable in its child role and waits for it to end, so runs never overlap.
Run runOnce(const QString &self, const QString &startDirectory, int files) {
  QProcess child;
  // Errors and warnings of the child go straight to the terminal, which keeps them out of the
  // output parsed below.
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Taken before start(), so creating the process and loading its libraries count as start-up
  // time.
  const double started = monotonicMs();
  child.start(self, {QStringLiteral("--child"), startDirectory, QString::number(files)});
  child.waitForFinished(120000);
  double painted = -1, loaded = -1;
  std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf", &painted, &loaded);
  return {painted - started, loaded - started};
}

// Sorts its own copy, so the caller's vector keeps the order of the runs. An even count takes the
// mean of the two middle values: 10, 20, 30, 40 give 25. The vector must not be empty.
void report(const char *what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double median =
      v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  std::printf("%-44s min %8.1f ms  median %8.1f ms\n", what, v.front(), median);
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 4 && !std::strcmp(argv[1], "--child")) {
    // Qt picks its platform plugin when the QApplication is constructed, so the variable has to be
    // set before runChild. A platform chosen by the caller is left alone.
    if (qgetenv("DISPLAY").isEmpty() && qgetenv("QT_QPA_PLATFORM").isEmpty())
      qputenv("QT_QPA_PLATFORM", "offscreen");
    return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
  }
  int runs = 5;
  int samples = 10000000;
  for (int i = 1; i < argc; ++i) {
    // A flag without a value after it is ignored. Both numbers are raised to at least 1, since
    // report needs one measurement and the history one row.
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--samples") && i + 1 < argc)
      samples = std::max(1, std::atoi(argv[++i]));
  }
  QCoreApplication app(argc, argv);
  const QString self = QCoreApplication::applicationFilePath();
  QTemporaryDir emptyStart, fullStart;
  {
    const QString prj = emptyStart.filePath(QStringLiteral("pusty.prj"));
    writeProject(prj, {});
    // The child is told the directory alone, so this file is what leads it to the project. Its
    // destructor writes it out at the end of the block, before the first child starts.
    QFile cfg(emptyStart.filePath(QStringLiteral("VEL10MON.CFG")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write(QFile::encodeName(prj));
  }
  {
    const QString data = fullStart.filePath(QStringLiteral("doba.txt"));
    QFile f(data);
    f.open(QIODevice::WriteOnly);
    f.write(historyFile(samples));
    f.close();
    const QString prj = fullStart.filePath(QStringLiteral("duzy.prj"));
    writeProject(prj, {data});
    QFile cfg(fullStart.filePath(QStringLiteral("VEL10MON.CFG")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write(QFile::encodeName(prj));
  }
  std::printf("platform: %s; history of %d samples; %d runs each\n",
              qgetenv("DISPLAY").isEmpty() ? "offscreen" : "X server", samples, runs);
  std::vector<double> emptyPaint, fullPaint, fullLoaded, ratio;
  runOnce(self, emptyStart.path(), 0); // the first start warms the disk cache and fonts
  for (int r = 0; r < runs; ++r) {
    // The two projects take turns, so a slow change in the machine's load touches both alike, and
    // each ratio compares neighbouring runs.
    const Run e = runOnce(self, emptyStart.path(), 0);
    const Run f = runOnce(self, fullStart.path(), 1);
    emptyPaint.push_back(e.paint);
    fullPaint.push_back(f.paint);
    fullLoaded.push_back(f.loaded);
    ratio.push_back(f.paint / e.paint);
  }
  report("first paint, empty project", emptyPaint);
  report("first paint, one 10M-sample history", fullPaint);
  report("  that project loaded", fullLoaded);
  std::vector<double> sorted = ratio;
  std::sort(sorted.begin(), sorted.end());
  std::printf("ratio first paint with history / empty: min %.2f median %.2f (goal <= 1.5)\n",
              sorted.front(), sorted[sorted.size() / 2]);
  return 0;
}
