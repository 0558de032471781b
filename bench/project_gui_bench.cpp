// Project operations at growing sizes, each beside its floor taken in the same run.
//
// Opening: projects of N data files (one history and one summary each) opened through the
// main window until it is idle and painted, beside importing the same files one by one in
// a loop without any window. Per-file times must stay flat from the smallest project to the
// largest, and the total near the floor. The same for one file with many summaries, and for
// saving, closing, renaming, the default name, removing data files, dropping a "Całkowite"
// group on a table, adding to a large table, a 10 000-record table's results, and a project
// reopened with 200 history windows.
//
// A plain program: build/bench/project_gui_bench [--runs R] [--quick] [--only NAME]
// NAME: small, day, summaries, tables, windows, or open (the opening of small files alone).

#include "benchproject.h"
#include "core/files/projfile.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/icons.h"
#include "gui/shell/mainform.h"
#include "gui/shell/viewfactory.h"
#include "gui/shell/waitdlg.h"
#include "gui/windows/tabform.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

int g_runs = 5;
bool g_quick = false;
std::string g_only;
QString g_dir;

double nowMs(const QElapsedTimer &t) {
  return double(t.nsecsElapsed()) / 1e6;
}

struct Stats {
  double min = 0, median = 0;
};

Stats statsOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Stats s;
  if (v.empty())
    return s;
  s.min = v.front();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

// ---- data files ----

QByteArray historyBody(int samples) {
  QByteArray out;
  out.reserve(qsizetype(samples) * 44);
  char row[64];
  for (int i = 0; i < samples; ++i) {
    const int leq = 600 + (i * 37) % 400;
    std::snprintf(row, sizeof row,
                  "\"%05.1f\",\"%05.1f\",\"%05.1f\",\"%05.1f\",\"%05.1f\",\"000.0\"\r\n",
                  (leq + 150) / 10.0, leq / 10.0, (leq + 50) / 10.0, (leq - 50) / 10.0, leq / 10.0);
    out += row;
  }
  return out;
}

// The date of file i: one day after another, so that every title differs.
void dateOf(int i, int &yy, int &mm, int &dd) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int y = 2000, m = 0, d = 0;
  for (int k = 0; k < i; ++k) {
    const int len = kDays[m] + (m == 1 && y % 4 == 0 ? 1 : 0);
    if (++d >= len) {
      d = 0;
      if (++m == 12) {
        m = 0;
        ++y;
      }
    }
  }
  yy = y % 100;
  mm = m + 1;
  dd = d + 1;
}

QByteArray historyHeader(int yy, int mm, int dd, int interval) {
  char head[512];
  std::snprintf(head, sizeof head,
                "\"VEL-10v2\"\r\n\"%02d.%02d.%02d\"\r\n\"10-140dB \"\r\n"
                "\"RMS:A\",\"Peak:C\",\"Fast\"\r\n\"00:00:00\",\"GODZ. STARTU\"\r\n"
                "\"Lpk\",\"Leq\",\"Lmx\",\"Lmn\",\"Leqt\",\"OVR\",\"ZA CZAS %ds\"\r\n",
                yy, mm, dd, interval);
  return head;
}

QByteArray totalsBlock(int number, int yy, int mm, int dd) {
  char block[512];
  std::snprintf(block, sizeof block,
                "-->Nr:%02d\r\n%02d.%02d.%02d 00:00 10-140dB A\r\n23h59m59s\r\n08h00m00s\r\n"
                "LCpk  121.200000\r\nLAeq  79.332655\r\nLAFmx 98.200000\r\nLAFmn 51.300000\r\n"
                "LAE   128.700000\r\nLEX,T 84.120000\r\n",
                number, yy, mm, dd);
  return block;
}

// Files f<kind><i>.txt for i < n, written once and kept for all runs.
std::vector<QString> dataFiles(const QString &kind, int n, int samples) {
  static std::map<QString, QByteArray> bodies;
  if (!bodies.count(kind))
    bodies[kind] = historyBody(samples);
  std::vector<QString> paths;
  for (int i = 0; i < n; ++i) {
    const QString path = g_dir + QStringLiteral("/%1%2.txt").arg(kind).arg(i, 5, 10, QChar('0'));
    paths.push_back(path);
    if (QFile::exists(path))
      continue;
    int yy, mm, dd;
    dateOf(i, yy, mm, dd);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(historyHeader(yy, mm, dd, 1));
    f.write(bodies[kind]);
    f.write(totalsBlock(i % 100, yy, mm, dd));
  }
  return paths;
}

// One file with a one-day history and n summaries dated from day firstDay on.
QString summariesFile(int n, int firstDay = 0) {
  const QString path = g_dir + QStringLiteral("/summ%1_%2.txt").arg(n).arg(firstDay);
  if (QFile::exists(path))
    return path;
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(historyHeader(24, 5, 17, 1));
  f.write(historyBody(86400));
  for (int i = 0; i < n; ++i) {
    int yy, mm, dd;
    dateOf(firstDay + i, yy, mm, dd);
    f.write(totalsBlock(firstDay + i, yy, mm, dd));
  }
  return path;
}

// A project naming the files, with a record per item; windowsOpen history windows open.
QString projectFile(const QString &name, const std::vector<QString> &files, int windowsOpen) {
  const QString path = g_dir + QLatin1Char('/') + name + QStringLiteral(".prj");
  QByteArray out = BenchProjectHead(files);
  for (int i = 0; i < int(files.size()); ++i) {
    int yy, mm, dd;
    dateOf(i, yy, mm, dd);
    const QByteArray date = QByteArray::number(2000 + yy) + '-' +
                            QByteArray::number(mm).rightJustified(2, '0') + '-' +
                            QByteArray::number(dd).rightJustified(2, '0');
    out += date + " 00:00:00";
    out.append('\0');
    out.append('\2');
    out.append('\0');
    if (i < windowsOpen) {
      out.append('\1');
      AppendPlacement(out, Placement{1, -1, -1, 310 + i % 40, i % 40, 910 + i % 40, 400 + i % 40});
    } else {
      out.append('\0');
    }
    out += date + " Numer pomiaru: " + QByteArray::number(i % 100);
    out.append('\0');
    out.append('\2');
    out.append('\0');
    out.append('\0');
  }
  QFile f(path);
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(out);
  return path;
}

// ---- the program ----

TMainForm1 *g_main = nullptr;

// Runs the event loop until it has nothing left to do, then paints the frame.
void settle() {
  for (int i = 0; i < 4; ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  (void)g_main->grab();
}

TProjForm *project() {
  return qobject_cast<TProjForm *>(App().projectWindow);
}

double floorImport(const std::vector<QString> &files) {
  ScopedAppState fresh;
  QElapsedTimer t;
  t.start();
  for (const QString &f : files)
    ImportTextFile(f, QString());
  const double ms = nowMs(t);
  fresh.state().tree.Clear();
  return ms;
}

double openProject(const QString &prj) {
  QElapsedTimer t;
  t.start();
  g_main->OpenProject(prj);
  settle();
  return nowMs(t);
}

double timed(const std::function<void()> &f) {
  QElapsedTimer t;
  t.start();
  f();
  return nowMs(t);
}

void closeProject() {
  g_main->CloseProject();
  settle();
}

bool wanted(const char *name) {
  return g_only.empty() || g_only == name;
}

void printRow(const char *what, int n, const char *unit, Stats per, Stats floorPer) {
  std::printf("%-30s %6d  per %-7s min %9.4f ms  median %9.4f ms", what, n, unit, per.min,
              per.median);
  if (floorPer.min > 0)
    std::printf("   floor min %9.4f median %9.4f  ratio %5.2f / %5.2f", floorPer.min,
                floorPer.median, per.min / floorPer.min, per.median / floorPer.median);
  std::printf("\n");
  std::fflush(stdout);
}

// The per-unit medians from the smallest size to the largest, and the cost of each unit
// added between two sizes, which leaves out what a run costs whatever its size.
void flatness(const char *what, const std::vector<double> &medians, const std::vector<int> &sizes) {
  if (medians.size() < 2)
    return;
  const double lo = *std::min_element(medians.begin(), medians.end());
  const double hi = *std::max_element(medians.begin(), medians.end());
  std::printf(
      "%-30s per-unit median largest / smallest %.2f, largest size / smallest %.2f (goal <= 1.30)",
      what, hi / lo, medians.back() / medians.front());
  for (size_t i = 1; i < medians.size() && i < sizes.size(); ++i) {
    const double added =
        (medians[i] * sizes[i] - medians[i - 1] * sizes[i - 1]) / double(sizes[i] - sizes[i - 1]);
    std::printf("; added %d..%d: %.4f ms", sizes[i - 1], sizes[i], added);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Opening, saving and closing projects of n files; renames, default names and removals in
// them.
void benchProjects(const QString &kind, int samples, const std::vector<int> &sizes) {
  std::vector<double> openMed, saveMed, closeMed, renameMed, defaultMed, removeMed;
  const QString label = kind == u"day" ? QStringLiteral("one-day") : QStringLiteral("small");
  for (int n : sizes) {
    const std::vector<QString> files = dataFiles(kind, n, samples);
    const QString prj = projectFile(QStringLiteral("%1%2").arg(kind).arg(n), files, 0);
    const QByteArray original = [&] {
      QFile f(prj);
      f.open(QIODevice::ReadOnly);
      return f.readAll();
    }();
    std::vector<double> open, floorT, save, close, rename, deflt, remove;
    for (int r = 0; r < g_runs; ++r) {
      floorT.push_back(floorImport(files) / n);
      open.push_back(openProject(prj) / n);
      TProjForm *p = project();
      if (g_only == "open") {
        closeProject();
        continue;
      }
      save.push_back(timed([&] { p->SaveProject(); }) / n);
      // Renames and default names of data-file nodes spread over the tree.
      const int ops = std::min(n, 100);
      ProjectTreeModel *model = p->model();
      rename.push_back(timed([&] {
                         for (int k = 0; k < ops; ++k) {
                           const QModelIndex i = model->index(1 + k * (n / ops), 0);
                           model->setData(i, QStringLiteral("Plik %1").arg(k), Qt::EditRole);
                         }
                         settle();
                       }) /
                       ops);
      deflt.push_back(timed([&] {
                        for (int k = 0; k < ops; ++k) {
                          p->selectNode(
                              ProjectTreeModel::nodeOf(model->index(1 + k * (n / ops), 0)));
                          g_main->DefaultItemClick();
                        }
                        settle();
                      }) /
                      ops);
      remove.push_back(timed([&] {
                         for (int k = 0; k < ops; ++k) {
                           const int row = std::max(1, n - k * (n / ops) - 1);
                           if (row >= model->rowCount())
                             continue;
                           p->selectNode(ProjectTreeModel::nodeOf(model->index(row, 0)));
                           g_main->RemoveItemClick();
                         }
                         settle();
                       }) /
                       ops);
      close.push_back(timed([&] { closeProject(); }) / (n - ops));
      // The benchmark's own changes must not reach the next run.
      QFile f(prj);
      f.open(QIODevice::WriteOnly | QIODevice::Truncate);
      f.write(original);
    }
    const Stats fl = statsOf(floorT);
    const Stats op = statsOf(open);
    printRow(qPrintable(QStringLiteral("open %1 files").arg(label)), n, "file", op, fl);
    printRow("  save", n, "file", statsOf(save), {});
    printRow("  close", n, "file", statsOf(close), {});
    printRow("  rename data-file node", n, "op", statsOf(rename), {});
    printRow("  default name", n, "op", statsOf(deflt), {});
    printRow("  remove data file", n, "op", statsOf(remove), {});
    openMed.push_back(op.median);
    saveMed.push_back(statsOf(save).median);
    closeMed.push_back(statsOf(close).median);
    renameMed.push_back(statsOf(rename).median);
    defaultMed.push_back(statsOf(deflt).median);
    removeMed.push_back(statsOf(remove).median);
  }
  flatness(qPrintable(QStringLiteral("open %1").arg(label)), openMed, sizes);
  flatness("save", saveMed, sizes);
  flatness("close", closeMed, sizes);
  flatness("rename", renameMed, {});
  flatness("default name", defaultMed, {});
  flatness("remove", removeMed, {});
}

// One data file with n summaries: opened, and its "Całkowite" group dropped on a table.
void benchSummaries(const std::vector<int> &sizes) {
  std::vector<double> openMed, dropMed;
  for (int n : sizes) {
    const QString file = summariesFile(n);
    const QString prj = projectFile(QStringLiteral("summ%1").arg(n), {file}, 0);
    std::vector<double> open, floorT, drop;
    for (int r = 0; r < g_runs; ++r) {
      floorT.push_back(floorImport({file}) / n);
      QFile::remove(prj);
      projectFile(QStringLiteral("summ%1").arg(n), {file}, 0);
      open.push_back(openProject(prj) / n);
      g_main->AddTabItemClick();
      settle();
      TTableForm *table = nullptr;
      for (QMdiSubWindow *sub : g_main->mdiArea()->subWindowList())
        if (auto *t = qobject_cast<TTableForm *>(sub->widget()))
          table = t;
      TreeNode *group = App().tree.topLevel.at(1)->child(1);
      drop.push_back(timed([&] {
                       table->DropNode(group);
                       settle();
                     }) /
                     n);
      auto *item = static_cast<TableStruct *>(table->GetItem());
      closeProject();
      item = nullptr;
      // The tables of the benchmark stay out of the next run.
      QFile::remove(prj);
    }
    printRow("open one file, summaries", n, "summary", statsOf(open), statsOf(floorT));
    printRow("  drop \"Całkowite\" on a table", n, "record", statsOf(drop), {});
    openMed.push_back(statsOf(open).median);
    dropMed.push_back(statsOf(drop).median);
  }
  flatness("open summaries", openMed, sizes);
  flatness("drop group", dropMed, sizes);
}

// Adding single records to a table that already holds n; the results of a 10 000-record
// table.
void benchTables(const std::vector<int> &sizes) {
  std::vector<double> addMed;
  const int extra = 50;
  for (int n : sizes) {
    const QString file = summariesFile(n);
    const QString more = summariesFile(extra, n);
    std::vector<double> add, totals;
    for (int r = 0; r < g_runs; ++r) {
      const QString prj = projectFile(QStringLiteral("tab%1").arg(n), {file, more}, 0);
      openProject(prj);
      g_main->AddTabItemClick();
      settle();
      TTableForm *table = nullptr;
      for (QMdiSubWindow *sub : g_main->mdiArea()->subWindowList())
        if (auto *t = qobject_cast<TTableForm *>(sub->widget()))
          table = t;
      // The first n go in as one drop of their group.
      table->DropNode(App().tree.topLevel.at(1)->child(1));
      TreeNode *group = App().tree.topLevel.at(2)->child(1);
      settle();
      add.push_back(timed([&] {
                      for (int i = 0; i < extra; ++i)
                        table->DropNode(group->child(i));
                      settle();
                    }) /
                    extra);
      totals.push_back(timed([&] { table->UpdateTotals(); }));
      closeProject();
      QFile::remove(prj);
    }
    printRow("add one record to a table of", n, "record", statsOf(add), {});
    printRow("  table results recomputed", n, "table", statsOf(totals), {});
    addMed.push_back(statsOf(add).median);
  }
  flatness("add to a table", addMed, {});
}

// A project reopened with its history windows open, tiled and painted.
void benchWindows(int windows) {
  const std::vector<QString> files = dataFiles(QStringLiteral("win"), windows, 3600);
  const QString prj = projectFile(QStringLiteral("win%1").arg(windows), files, windows);
  QByteArray original;
  {
    QFile f(prj);
    f.open(QIODevice::ReadOnly);
    original = f.readAll();
  }
  std::vector<double> open, floorT, tile, paint, pause;
  for (int r = 0; r < g_runs; ++r) {
    floorT.push_back(floorImport(files));
    // The longest time the event loop did not run while the project opened.
    QElapsedTimer clock;
    double last = 0, longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const double now = nowMs(clock);
      longest = std::max(longest, now - last);
      last = now;
    });
    clock.start();
    probe.start();
    open.push_back(openProject(prj));
    probe.stop();
    pause.push_back(std::max(longest, nowMs(clock) - last));
    tile.push_back(timed([&] {
      g_main->WindowTileItemClick();
      settle();
    }));
    paint.push_back(timed([&] { (void)g_main->grab(); }));
    closeProject();
    QFile f(prj);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(original);
  }
  printRow("open with history windows", windows, "project", statsOf(open), statsOf(floorT));
  printRow("  longest pause while opening", windows, "project", statsOf(pause), statsOf(floorT));
  printRow("  tile the windows", windows, "project", statsOf(tile), {});
  printRow("  paint the frame", windows, "project", statsOf(paint), {});
  std::printf("\n");
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                  : qgetenv("QT_QPA_PLATFORM"));
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      g_runs = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--quick"))
      g_quick = true;
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      g_only = argv[++i];
  }
  QApplication app(argc, argv);
  InitShellResources();
  QTemporaryDir dir;
  g_dir = dir.path();
  App().startDirectory = g_dir;
  InstallViewFactory();
  {
    TMainForm1 mainForm;
    TWaitDialog waitDialog(&mainForm);
    g_main = &mainForm;
    mainForm.resize(1280, 1000);
    mainForm.show();
    settle();
    // A first opening loads fonts, icons and the database driver: not part of any size.
    {
      const std::vector<QString> warm = dataFiles(QStringLiteral("warm"), 20, 60);
      openProject(projectFile(QStringLiteral("warm"), warm, 2));
      closeProject();
    }
    std::printf("runs per size: %d\n\n", g_runs);
    if (wanted("small") || g_only == "open")
      benchProjects(QStringLiteral("small"), 60,
                    g_quick ? std::vector<int>{250, 1000} : std::vector<int>{250, 1000, 4000});
    if (wanted("day"))
      benchProjects(QStringLiteral("day"), 86400,
                    g_quick ? std::vector<int>{50, 250} : std::vector<int>{250, 1000});
    if (wanted("summaries"))
      benchSummaries(g_quick ? std::vector<int>{500, 2000} : std::vector<int>{500, 2000, 5000});
    if (wanted("tables"))
      benchTables(g_quick ? std::vector<int>{250, 1000} : std::vector<int>{250, 1000, 4000, 10000});
    if (wanted("windows"))
      benchWindows(200);
    g_main = nullptr;
  }
  App().viewFactory = nullptr;
  CloseNadirDatabase();
  return 0;
}
