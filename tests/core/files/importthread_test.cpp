/*
 * Runs whole imports of binary measurement files through the worker thread, from a temporary
 * source directory into a temporary project directory. A test writes its files, calls request(),
 * and then finish(), which runs the event loop so that the steps the worker posts to the UI thread
 * can execute. Only after that does it look at the project directory, the file registry, the tree
 * and the calls the fake user interface has recorded. The failure tests check that a refused or
 * broken import leaves these as they were.
 */
#include "core/files/importthread.h"
#include "core/items/appstate.h"
#include "core/items/projecttree.h"
#include "sim/binfixtures.h"
#include "support/diskfull.h"
#include "support/testutil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using binfix::MeterFile;
using binfix::MeterHeader;
using binfix::MeterRecord;

namespace {

// Records what the import asks of the user interface, on the UI thread.
class FakeUi : public BinaryImportUi {
public:
  struct Message {
    QString caption, text;
  };
  std::vector<Message> messages;
  QString directory;
  int position = 0, maximum = 5;
  bool shown = false;
  int shows = 0, hides = 0, saves = 0;
  // -1 stands for a gauge that was not started or moved, which a 0 could not tell apart from a
  // real call.
  int gaugeMaximum = -1, gaugePosition = -1, gaugeHides = 0;
  // The maximum is set anew for each companion file, so the whole sequence is kept and not just
  // the last value.
  std::vector<int> maxima;
  // Taken when the fake is built, so the fixture has to be constructed on the thread that later
  // runs the event loop.
  QThread *uiThread = QThread::currentThread();
  bool offThread = false;

  // Called first in the recording methods. The flag stays set after a single call from another
  // thread, so a test can read it once the import is over.
  void check() {
    if (QThread::currentThread() != uiThread)
      offThread = true;
  }
  void showMessage(const QString &caption, const QString &text) override {
    check();
    messages.push_back({caption, text});
  }
  void progressShow() override {
    check();
    position = 0;
    shown = true;
    ++shows;
  }
  void progressSetMaximum(int m) override {
    check();
    maximum = m;
    maxima.push_back(m);
  }
  void progressSetPosition(int p) override {
    check();
    position = p;
  }
  int progressPosition() override { return position; }
  void progressHide() override {
    check();
    shown = false;
    ++hides;
  }
  void gaugeStart(int m) override {
    check();
    gaugeMaximum = m;
  }
  void gaugeSetPosition(int p) override {
    check();
    gaugePosition = p;
  }
  void gaugeHide() override {
    check();
    ++gaugeHides;
  }
  // Nothing to do here, since finish() already runs the event loop.
  void processEvents() override {}
  QString projectDirectory() override {
    check();
    return directory;
  }
  void saveProject() override {
    check();
    ++saves;
  }
};

// The order of the members matters: they are destroyed in reverse, so the thread goes first, while
// the user interface it refers to, the directories and the application state still exist.
struct ImportThreadTest : ::testing::Test {
  ScopedAppState state;
  QTemporaryDir source, project;
  FakeUi ui;
  std::unique_ptr<BinaryImportThread> thread;

  void SetUp() override {
    ui.directory = project.path() + "/";
    App().startDirectory = QDir::currentPath();
    // This node is there before any import, so after a successful one topLevel.back() is the node
    // of the imported file.
    App().tree.AddTopNode("Zestawienia");
    thread = std::make_unique<BinaryImportThread>(ui);
  }
  // Runs the UI side until the worker has handled its request.
  bool finish() {
    // The worker needs this thread to run its UI steps, so a plain wait would block both. The loop
    // handles events until busy() turns false, and gives up after ten seconds so that a hung
    // import fails the test and does not stall it.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (!thread->busy())
        return true;
    }
    return false;
  }
  QString put(const QString &name, const QByteArray &bytes) {
    return binfix::WriteMeterFile(source.path(), name, bytes);
  }
  QStringList projectFiles() { return QDir(project.path()).entryList(QDir::Files, QDir::Name); }
};

// A file that cannot be opened reads as empty, so comparing with non-empty content also proves
// that the file exists.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Two minutes in the header and 120 records; the gauge checks rely on that count.
QByteArray FormatBHistory() {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.minutes = 2;
  std::vector<MeterRecord> recs(120);
  for (auto &r : recs)
    r = {1e6f, 1e7f, 1e5f, 10000, 0};
  return MeterFile(h, recs);
}

// The step 7 is odd, so the bytes (3, 10, 17 and so on) pass through all 256 values before
// repeating. Zeros and line ends are among them, and a copy that treats the data as text would
// show.
QByteArray Pattern(int size) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char(i * 7 + 3);
  return b;
}

} // namespace

TEST_F(ImportThreadTest, FormatBWithCompanions) {
  const QString path = put("POM01.VLH", FormatBHistory());
  // Companions whose names differ in case from the measurement file are found too.
  const QByteArray srt = Pattern(100);
  const QByteArray wav = Pattern(3 * 8192 + 17);
  put("pom01.srt", srt);
  put("POM01.wav", wav);

  ASSERT_TRUE(thread->request(path));
  ASSERT_TRUE(finish());
  EXPECT_FALSE(ui.offThread);
  EXPECT_TRUE(ui.messages.empty());
  // Companions take the base name of the measurement file and an upper-case extension: pom01.srt
  // arrives as POM01.SRT. The measurement file keeps its own name, although its content is now
  // text.
  EXPECT_EQ(projectFiles(), QStringList({"POM01.SRT", "POM01.VLH", "POM01.WAV"}));
  EXPECT_EQ(ReadAll(project.path() + "/POM01.SRT"), srt);
  EXPECT_EQ(ReadAll(project.path() + "/POM01.WAV"), wav);
  EXPECT_TRUE(ReadAll(project.path() + "/POM01.VLH").startsWith("\"VEL-11\"\r\n"));
  // The source is never changed.
  EXPECT_EQ(ReadAll(path), FormatBHistory());
  // One step for each started block of 8192 bytes: the 100 bytes of the SRT need 1, and the 3 *
  // 8192 + 17 bytes of the WAV need 4.
  EXPECT_EQ(ui.maxima, (std::vector<int>{1, 4}));
  EXPECT_EQ(ui.saves, 1);
  EXPECT_EQ(ui.shows, 1);
  EXPECT_FALSE(ui.shown);
  EXPECT_EQ(ui.gaugeMaximum, 120);
  EXPECT_EQ(ui.gaugePosition, 120);

  ASSERT_EQ(App().fileList.size(), 1);
  EXPECT_EQ(App().fileList.entries[0]->name, project.path() + "/POM01.VLH");
  TreeNode *file = App().tree.topLevel.back().get();
  EXPECT_EQ(file->child(0)->childCount(), 1);
  EXPECT_EQ(file->child(1)->childCount(), 1);
}

TEST_F(ImportThreadTest, WithoutCompanionsOnlyTheFile) {
  const QString path = put("POM02.vlh", FormatBHistory());
  ASSERT_TRUE(thread->request(path));
  ASSERT_TRUE(finish());
  EXPECT_EQ(projectFiles(), QStringList({"POM02.vlh"}));
  EXPECT_EQ(ui.maxima, std::vector<int>{});
  EXPECT_EQ(App().fileList.size(), 1);
}

TEST_F(ImportThreadTest, FormatAHasNoCompanions) {
  MeterHeader h;
  const QString path = put("POM03.vlc", MeterFile(h));
  // A companion lies ready beside the file, so its absence from the project shows that this format
  // does not look for one.
  put("POM03.SRT", "x");
  ASSERT_TRUE(thread->request(path));
  ASSERT_TRUE(finish());
  EXPECT_EQ(projectFiles(), QStringList({"POM03.vlc"}));
  EXPECT_TRUE(ReadAll(project.path() + "/POM03.vlc").startsWith("-->Nr:03\r\n"));
}

TEST_F(ImportThreadTest, UnknownFormatChangesNothing) {
  // An unknown beginning, a data file that is already text, and an empty file. All three must be
  // refused before the progress window is shown.
  for (const QByteArray &bytes :
       {QByteArray("KD-61 rest of it"), QByteArray("\"VEL-10\"\r\n"), QByteArray()}) {
    ui.messages.clear();
    const QString path = put("ODD01.kdh", bytes);
    const int nodes = App().tree.Count();
    ASSERT_TRUE(thread->request(path));
    ASSERT_TRUE(finish());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Błąd");
    EXPECT_EQ(ui.messages[0].text, "Niedopuszczalny binarny format pliku z danymi!");
    EXPECT_TRUE(projectFiles().isEmpty());
    EXPECT_EQ(App().tree.Count(), nodes);
    EXPECT_EQ(ui.shows, 0);
  }
  // A file that has vanished is treated the same way.
  ui.messages.clear();
  ASSERT_TRUE(thread->request(source.path() + "/GONE1.vlh"));
  ASSERT_TRUE(finish());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Niedopuszczalny binarny format pliku z danymi!");
}

TEST_F(ImportThreadTest, AlreadyRegisteredNameChangesNothing) {
  const QString registered = project.path() + "/POM04.vlh";
  binfix::WriteMeterFile(project.path(), "POM04.vlh", "data file\r\n");
  RegistryAdd(App().fileList, registered, QString());
  const QString path = put("POM04.vlh", FormatBHistory());
  // With a companion present, the test also shows that the name is checked before any companion is
  // copied.
  put("POM04.SRT", "events");
  const int nodes = App().tree.Count();
  ASSERT_TRUE(thread->request(path));
  ASSERT_TRUE(finish());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Bląd Ogolny");
  EXPECT_EQ(ui.messages[0].text, "W projekcie instnieje plik o tej nazwie.");
  EXPECT_EQ(ReadAll(registered), "data file\r\n");
  EXPECT_EQ(projectFiles(), QStringList({"POM04.vlh"}));
  EXPECT_EQ(App().tree.Count(), nodes);
  EXPECT_EQ(ui.saves, 0);
}

TEST_F(ImportThreadTest, RefusedHeaderShowsTheFile) {
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.month = 13;
  const QString path = put("BAD05.vlc", MeterFile(h));
  ASSERT_TRUE(thread->request(path));
  ASSERT_TRUE(finish());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Błąd");
  EXPECT_TRUE(ui.messages[0].text.contains("BAD05.vlc"));
  EXPECT_TRUE(App().fileList.empty());
  EXPECT_FALSE(ui.shown);
}

TEST_F(ImportThreadTest, RequestWhileBusyIsDropped) {
  const QString first = put("POM06.vlh", FormatBHistory());
  const QString second = put("POM07.vlh", FormatBHistory());
  ASSERT_TRUE(thread->request(first));
  // The worker waits for the UI thread, which has not run yet.
  EXPECT_FALSE(thread->request(second));
  ASSERT_TRUE(finish());
  // The second request was dropped and not queued, or POM07.vlh would be here too.
  EXPECT_EQ(projectFiles(), QStringList({"POM06.vlh"}));
  // Once done it takes the next one.
  ASSERT_TRUE(thread->request(second));
  ASSERT_TRUE(finish());
  EXPECT_EQ(App().fileList.size(), 2);
}

TEST_F(ImportThreadTest, DestroyingWhileWaitingReturnsAtOnce) {
  QElapsedTimer t;
  t.start();
  thread.reset();
  EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(ImportThreadTest, DestroyingWhileWorkerWaitsOnUiReturnsAtOnce) {
  const QString path = put("POM08.vlh", FormatBHistory());
  ASSERT_TRUE(thread->request(path));
  // Give the worker time to post its first UI step; the UI never runs it.
  QThread::msleep(20);
  QElapsedTimer t;
  t.start();
  thread.reset();
  EXPECT_LT(t.elapsed(), 2000);
  // Delivers whatever the worker had posted before it was destroyed. A step left in the queue must
  // not register the file now that the thread object is gone.
  QCoreApplication::processEvents();
  EXPECT_TRUE(App().fileList.empty());
}

TEST_F(ImportThreadTest, FileAlreadyInTheProjectDirectory) {
  // Chosen from the project directory itself and not yet registered: converted in place,
  // with its companion left as it is.
  const QString path = binfix::WriteMeterFile(project.path(), "POM09.vlh", FormatBHistory());
  binfix::WriteMeterFile(project.path(), "POM09.SRT", "events");
  ASSERT_TRUE(thread->request(path));
  ASSERT_TRUE(finish());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ReadAll(path).startsWith("\"VEL-11\"\r\n"));
  EXPECT_EQ(ReadAll(project.path() + "/POM09.SRT"), "events");
  ASSERT_EQ(App().fileList.size(), 1);
  EXPECT_EQ(App().tree.topLevel.back()->child(0)->childCount(), 1);
}

TEST_F(ImportThreadTest, LargeFileRefusedForItsHeaderLeavesNoCopy) {
  // The copy waits under a temporary name until it is converted, so a refused header
  // leaves the project directory as it was.
  MeterHeader h;
  h.format = BinaryFormat::B;
  h.month = 13;
  QByteArray bytes = MeterFile(h);
  // More than 3 MiB behind a header with month 13, so the file is large but refused for its first
  // part alone.
  bytes.append(Pattern(3 * (1 << 20) + 123));
  const QString path = put("POM10.vlc", bytes);
  ASSERT_TRUE(thread->request(path));
  ASSERT_TRUE(finish());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages.front().text.contains("POM10.vlc"));
  EXPECT_EQ(ReadAll(path), bytes);
  // Hidden files are listed too, unlike in projectFiles(), so a temporary left under a dotted name
  // would be noticed.
  EXPECT_EQ(QDir(project.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  EXPECT_TRUE(App().fileList.empty());
}

namespace {

// A disk that fills up during the recording: the import stops, says which file failed, and
// the project directory holds what it held before.
TEST_F(ImportThreadTest, DiskFullDuringARecordingLeavesTheDirectoryAsItWas) {
  const QString path = put("POM11.VLH", FormatBHistory());
  put("POM11.SRT", Pattern(100));
  put("POM11.WAV", Pattern(480044));
  // The limit has to lie above the measurement file and below the 480044 bytes of the recording.
  // Otherwise the import could fail on another file than the WAV which the message is expected to
  // name.
  ASSERT_LT(FormatBHistory().size(), 98304);
  {
    // Lives only for the import, so the block must close before the checks below.
    testutil::DiskFull full(98304);
    ASSERT_TRUE(thread->request(path));
    ASSERT_TRUE(finish());
  }
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Błąd");
  EXPECT_TRUE(ui.messages[0].text.contains("POM11.WAV")) << ui.messages[0].text.toStdString();
  EXPECT_TRUE(ui.messages[0].text.contains("brak miejsca")) << ui.messages[0].text.toStdString();
  EXPECT_EQ(QDir(project.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
  EXPECT_TRUE(App().fileList.empty());
}

// A link in the project directory under the recording's name is refused, and the whole import
// with it: nothing is written where the link points.
TEST_F(ImportThreadTest, LinkUnderARecordingsNameStopsTheImport) {
  const QString path = put("POM12.VLH", FormatBHistory());
  put("POM12.WAV", Pattern(1000));
  QTemporaryDir elsewhere;
  const QString victim = elsewhere.filePath("cudzy.wav");
  ASSERT_TRUE(testutil::writeFile(victim, "nie ruszać"));
  ASSERT_TRUE(QFile::link(victim, project.path() + "/POM12.WAV"));
  ASSERT_TRUE(thread->request(path));
  ASSERT_TRUE(finish());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_TRUE(ui.messages[0].text.contains("dowiązanie symboliczne"));
  EXPECT_EQ(ReadAll(victim), "nie ruszać");
  // QDir::System lists links whose target is missing as well. The link must be the only entry:
  // POM12.VLH may not stay behind when its recording is refused.
  EXPECT_EQ(QDir(project.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList{"POM12.WAV"});
  EXPECT_TRUE(App().fileList.empty());
}

} // namespace
