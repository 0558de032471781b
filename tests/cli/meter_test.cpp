// vel10mon-cli meter against the simulated VEL-11, reached through a stand-in libusb 0.1 that
// the tool loads by its usual name from LD_LIBRARY_PATH.

#include "core/meter/meterlist.h"
#include "core/meter/usb11port.h"
#include "core/meter/usbport.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"
#include "sim/vel11sim.h"
#include "support/hostiletarget.h"
#include "support/testutil.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Byte i is (i * 17 + seed) & 0xFF, so seed 1 starts 1, 18, 35. Since 17 is odd, the pattern
// repeats only after 256 bytes, and two files with different seeds below 256 differ at each shared
// position. A copy of the wrong file therefore shows in a byte comparison.
QByteArray content(int size, int seed) {
  QByteArray b(size, '\0');
  for (int i = 0; i < size; ++i)
    b[i] = char((i * 17 + seed) & 0xFF);
  return b;
}

// A format B measurement file whose header says whether it has recordings.
QByteArray measurement(int size, int seed, uint16_t recordings) {
  // The count is stored little-endian at offsets 42 and 43, so recordings = 1 writes 01 00. The
  // size has to be at least 44 bytes; the smallest file built here has 50.
  QByteArray b = content(size, seed);
  b[42] = char(recordings & 0xFF);
  b[43] = char(recordings >> 8);
  return b;
}

// An exit code of -1 stands for a run that timed out, did not start or crashed. The tests expect
// 0, 1 or 2, so such a run cannot pass for an ordinary failure of the tool.
struct CliRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

class MeterCliTest : public ::testing::Test {
protected:
  // Runs once for each suite built on this fixture, derived ones included, and writes the two
  // media images which that suite's tests then share. An ASSERT here leaves only this function, so
  // the error text of the failed build is the message to look at.
  static void SetUpTestSuite() {
    QString error;
    fatimage::Layout internal;
    internal.fatBits = 16;
    internal.directories = {"MEAS"};
    // Only M1.VLH claims recordings. Its companions lie on the card as WAV_DATA/M1.SRT and M1.WAV,
    // so copying it has to involve both media, while M2.VLC with a zero count must come alone.
    internal.files = {{"MEAS/M1.VLH", measurement(700, 1, 1)},
                      {"MEAS/M2.VLC", measurement(1500, 2, 0)},
                      {"MEAS/NOTE.TXT", content(30, 3)},
                      {"R1.VLH", measurement(90, 4, 0)}};
    internal.deleted = {};
    // release() hands the image over to the raw static pointer, which owns it until
    // TearDownTestSuite deletes it.
    internalImage_ = fatimage::Image::Build(internal, &error).release();
    ASSERT_TRUE(internalImage_) << error.toStdString();
    fatimage::Layout card;
    // The card is FAT32 while the internal memory is FAT16, so a single listing has to cope with
    // both table widths.
    card.fatBits = 32;
    card.directories = {"WAV_DATA", "DAY1"};
    card.files = {{"WAV_DATA/M1.SRT", content(64, 5)},
                  {"WAV_DATA/M1.WAV", content(3000, 6)},
                  {"DAY1/M3.VLH", measurement(520, 7, 0)},
                  {"DAY1/OLD.VLH", content(10, 8)},
                  {"TOP.VLC", measurement(50, 9, 0)}};
    // OLD.VLH is also named among the files above, so the image holds a deleted entry. Listings
    // must leave it out and a copy of it must fail.
    card.deleted = {"DAY1/OLD.VLH"};
    cardImage_ = fatimage::Image::Build(card, &error).release();
    ASSERT_TRUE(cardImage_) << error.toStdString();
  }
  static void TearDownTestSuite() {
    // Deleting null does nothing, so this also works after a failed build. The pointers are
    // cleared because the next suite on this fixture assigns them anew.
    delete internalImage_;
    delete cardImage_;
    internalImage_ = cardImage_ = nullptr;
  }

  // googletest builds a new fixture object for each test, so a test may change env or fill the
  // output folder without affecting the next one. Such changes have to come before run(), which
  // passes env on as it stands.
  void SetUp() override {
    ASSERT_TRUE(out.isValid());
    env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", QStringLiteral(VEL_FAKE_LIB_DIR));
    // The simulated meter lives in the tool's process, not in the test's, so it learns the image
    // paths through the environment.
    env.insert("VEL11SIM_INTERNAL", internalImage_->path());
    env.insert("VEL11SIM_CARD", cardImage_->path());
  }

  // Starts the tool, waits for it to end and returns its exit code with the two output streams
  // kept apart, since the tests expect results on one and errors on the other.
  CliRun run(const QStringList &args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VEL_CLI_PATH), args);
    CliRun r;
    // Also false when the tool could not be started. After kill() the second wait lets the process
    // really end before QProcess is destroyed; the result keeps its -1 and empty output.
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      return r;
    }
    // After a crash the value of exitCode() means nothing, so it is replaced by -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
  }

  // Builds the arguments of a copy into the output folder. A null dir leaves out --dir and so
  // names the root of the medium; an empty string that is not null would still pass the option.
  // getFtdi() replaces the link by its position, so the order of the first four arguments matters.
  QStringList get(const QString &medium, const QString &dir, const QString &file) {
    QStringList args{"meter", "get", "--link", "libusb", "--medium", medium};
    if (!dir.isNull())
      args << "--dir" << dir;
    args << file << out.path();
    return args;
  }

  // Sorted by name, so the result can be compared with a fixed list whatever the order of copying.
  // Directories are left out, which is why tests that demand an empty folder list AllEntries
  // instead.
  QStringList outFiles() const { return QDir(out.path()).entryList(QDir::Files, QDir::Name); }

  // Owned by the suite, not by a test. The tests only read the images or pass their paths on.
  static fatimage::Image *internalImage_;
  static fatimage::Image *cardImage_;
  QProcessEnvironment env;
  QTemporaryDir out;
};
fatimage::Image *MeterCliTest::internalImage_ = nullptr;
fatimage::Image *MeterCliTest::cardImage_ = nullptr;

// Keeps the order of the nodes and drops directories, so anything nested deeper than one level
// does not reach the expected view.
QJsonArray nodeTexts(const std::vector<FatNode> &nodes) {
  QJsonArray a;
  for (const FatNode &n : nodes)
    if (n.kind == FatNode::File)
      a.append(n.text);
  return a;
}

// What the explorer shows for the same meter, in the tool's layout.
QJsonObject explorerView(Vel11Sim &sim) {
  // Runs the listing code in the test's own process on a simulated meter and arranges the nodes as
  // the tool prints them: root files under "files", root directories with their files under
  // "directories".
  TUsb11Port port(sim.link());
  port.Poll();
  const MeterListing listing = ListMeterMedia(port, FatDialect::Vel11);
  QJsonArray media;
  for (const MeterMediumNodes &m : listing.media) {
    QJsonArray dirs;
    for (const FatNode &n : m.nodes)
      if (n.kind == FatNode::Directory)
        dirs.append(QJsonObject{{"name", n.text}, {"files", nodeTexts(n.children)}});
    media.append(
        QJsonObject{{"name", m.name}, {"files", nodeTexts(m.nodes)}, {"directories", dirs}});
  }
  return QJsonObject{{"media", media}};
}

// The output is checked twice: against the listing code run in this process, and against a
// literal. The first alone would accept a mistake made alike on both sides.
TEST_F(MeterCliTest, ListingPrintsWhatTheExplorerShows) {
  const CliRun r = run({"meter", "ls", "--link", "libusb"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonDocument doc = QJsonDocument::fromJson(r.out);
  // Output that is not JSON parses to a null document, which fails here with the raw text shown.
  ASSERT_TRUE(doc.isObject()) << r.out.toStdString();

  Vel11Sim sim;
  sim.loadMedium(Vel11Sim::Internal, internalImage_->path().toStdString());
  sim.loadMedium(Vel11Sim::Card, cardImage_->path().toStdString());
  EXPECT_EQ(doc.object(), explorerView(sim)) << r.out.toStdString();

  // And spelled out: node texts with their blanks, both media, one directory level.
  const QJsonObject want{
      {"media",
       QJsonArray{
           QJsonObject{{"name", "DFLASH"},
                       {"files", QJsonArray{"R1      .VLH"}},
                       {"directories",
                        QJsonArray{QJsonObject{{"name", "MEAS     "},
                                               {"files", QJsonArray{"M1      .VLH", "M2      .VLC",
                                                                    "NOTE    .TXT"}}}}}},
           QJsonObject{
               {"name", "MMC/SD"},
               {"files", QJsonArray{"TOP     .VLC"}},
               {"directories",
                QJsonArray{
                    QJsonObject{{"name", "WAV_DATA "},
                                {"files", QJsonArray{"M1      .SRT", "M1      .WAV"}}},
                    QJsonObject{{"name", "DAY1     "}, {"files", QJsonArray{"M3      .VLH"}}}}}}}}};
  // JSON objects compare without regard to key order, but arrays do not. WAV_DATA before DAY1 thus
  // pins the order in which the image was given its directories, not the alphabet. File names are
  // padded to eight characters before the dot, directory names to nine in all.
  EXPECT_EQ(doc.object(), want) << r.out.toStdString();
}

// Without an image path for the card the simulated meter has none. The tool must then still
// succeed and leave the card out, not print it as an empty medium.
TEST_F(MeterCliTest, ListingWithoutACardShowsOnlyTheInternalMemory) {
  env.remove("VEL11SIM_CARD");
  const CliRun r = run({"meter", "ls", "--link", "libusb"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonArray media = QJsonDocument::fromJson(r.out).object()["media"].toArray();
  ASSERT_EQ(media.size(), 1);
  EXPECT_EQ(media[0].toObject()["name"].toString(), "DFLASH");
}

TEST_F(MeterCliTest, NoMeterOnTheLinkFails) {
  env.insert("VEL11SIM_ABSENT", "1");
  const CliRun r = run({"meter", "ls", "--link", "libusb"});
  EXPECT_EQ(r.exitCode, 1);
  // Nothing may be printed on standard output when the listing fails, so a reader of the JSON
  // never gets half a result.
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("nie znaleziono miernika")) << r.err.toStdString();
}

TEST_F(MeterCliTest, LibraryThatDoesNotLoadIsReported) {
  // Whatever the search finds under the name is what the tool loads, even a broken file.
  QTemporaryDir libs;
  ASSERT_TRUE(testutil::writeFile(libs.filePath("libusb-0.1.so.4"), "not a library"));
  env.insert("LD_LIBRARY_PATH", libs.path());
  const CliRun r = run({"meter", "ls", "--link", "libusb"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("libusb-0.1.so.4")) << r.err.toStdString();
}

TEST_F(MeterCliTest, SystemLibraryWithoutAMeterFailsQuickly) {
  // Debian's own libusb 0.1 on a machine without the meter.
  env.remove("LD_LIBRARY_PATH");
  // The steady clock does not jump when the system time is set. The limit of 30 seconds is
  // stricter than the 60 that run() allows, so a slow failure is caught as well as a hang.
  const auto start = std::chrono::steady_clock::now();
  const CliRun r = run({"meter", "ls", "--link", "libusb"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("nie znaleziono miernika")) << r.err.toStdString();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The measurement comes from DFLASH/MEAS, yet its recordings are fetched from WAV_DATA on the
// card, because the count in the header is 1.
TEST_F(MeterCliTest, MeasurementWithRecordingsBringsItsCompanions) {
  const CliRun r = run(get("DFLASH", "MEAS", "M1      .VLH"));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QDir dir(out.path());
  // One path is printed for each file, the measurement first, then SRT, then WAV. The newline at
  // the end would give an empty last part, which SkipEmptyParts removes.
  const QStringList printed = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(printed, (QStringList{dir.filePath("M1      .VLH"), dir.filePath("M1      .SRT"),
                                  dir.filePath("M1      .WAV")}));
  // The expected bytes are read back from the images, so the copy is compared with what the medium
  // really holds. find() is dereferenced unchecked, so these names have to exist in the layouts
  // above.
  fatimage::Volume internal(internalImage_->path());
  fatimage::Volume card(cardImage_->path());
  EXPECT_EQ(testutil::readFile(dir.filePath("M1      .VLH")),
            internal.readFile(*internal.find("MEAS/M1.VLH")));
  EXPECT_EQ(testutil::readFile(dir.filePath("M1      .SRT")),
            card.readFile(*card.find("WAV_DATA/M1.SRT")));
  EXPECT_EQ(testutil::readFile(dir.filePath("M1      .WAV")),
            card.readFile(*card.find("WAV_DATA/M1.WAV")));
  EXPECT_EQ(outFiles().size(), 3);
}

TEST_F(MeterCliTest, MeasurementWithoutRecordingsComesAlone) {
  // Trailing blanks of the directory name may be left out; so may the whole padding.
  const CliRun r = run(get("DFLASH", "MEAS     ", "M2      .VLC"));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(outFiles(), QStringList{"M2      .VLC"});
  EXPECT_EQ(testutil::readFile(QDir(out.path()).filePath("M2      .VLC")), measurement(1500, 2, 0));
}

TEST_F(MeterCliTest, FilesOfTheRootAndOfTheCardAreCopied) {
  CliRun r = run(get("DFLASH", QString(), "R1      .VLH"));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  r = run(get("MMC/SD", "DAY1", "M3      .VLH"));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  r = run(get("MMC/SD", QString(), "TOP     .VLC"));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  // The three copies go to the same folder one after another, so a later run must not disturb the
  // files of the earlier ones. The list is in name order, not in copy order.
  EXPECT_EQ(outFiles(), (QStringList{"M3      .VLH", "R1      .VLH", "TOP     .VLC"}));
  EXPECT_EQ(testutil::readFile(QDir(out.path()).filePath("M3      .VLH")), measurement(520, 7, 0));
}

TEST_F(MeterCliTest, FileTheMeterCannotOpenFails) {
  for (const QStringList &args : {get("DFLASH", "MEAS", "GONE    .VLH"),
                                  // A deleted file is not there for the meter either.
                                  get("MMC/SD", "DAY1", "OLD     .VLH"),
                                  // The root of the card holds no M1.
                                  get("MMC/SD", QString(), "M1      .VLH")}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
    EXPECT_TRUE(QString::fromUtf8(r.err).contains(
        "Blad podczas otwierania pliku w mierniku sprobuj wylaczyc i wlaczyc miernik"))
        << r.err.toStdString();
  }
  EXPECT_TRUE(outFiles().isEmpty());
}

// A missing card is told apart from a missing file: the message has to speak of the card.
TEST_F(MeterCliTest, CardFileWithoutACardFails) {
  env.remove("VEL11SIM_CARD");
  const CliRun r = run(get("MMC/SD", "DAY1", "M3      .VLH"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("karty")) << r.err.toStdString();
  EXPECT_TRUE(outFiles().isEmpty());
}

// The first three names have the proper width of twelve characters, for instance "..", six blanks,
// a dot and three blanks, so they must be refused for what they contain. "M1.VLH" is harmless but
// lacks its padding. All end with 1, not with the 2 of a bad command line.
TEST_F(MeterCliTest, UnsafeOrMalformedNamesAreNeverCopied) {
  for (const QString &name : {QStringLiteral("../x    .VLH"), QStringLiteral("a\\b     .VLH"),
                              QStringLiteral("..      .   "), QStringLiteral("M1.VLH")}) {
    const CliRun r = run(get("DFLASH", "MEAS", name));
    EXPECT_EQ(r.exitCode, 1) << name.toStdString();
    EXPECT_FALSE(r.err.isEmpty());
  }
  EXPECT_TRUE(outFiles().isEmpty());
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(MeterCliTest, MeterUnpluggedMidCopyLeavesNoPartialFile) {
  // The meter vanishes after this many reads, with the tool already at work. Neither a path on
  // standard output nor an entry in the folder may remain from the broken copy.
  env.insert("VEL11SIM_UNPLUG_AFTER_READS", "16");
  const CliRun r = run(get("DFLASH", "MEAS", "M2      .VLC"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("Miernik przestał odpowiadać"))
      << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty());
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The wording of the error is left open here; the test pins only the exit code and the empty
// folder.
TEST_F(MeterCliTest, OverlongBlockFailsTheCopy) {
  env.insert("VEL11SIM_CLAIM_BLOCK", "600");
  const CliRun r = run(get("DFLASH", "MEAS", "M2      .VLC"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(MeterCliTest, SilentMeterEndsWithinTheBound) {
  // The meter answers the medium selection and the directory changes, then says nothing.
  env.insert("VEL11SIM_STALL_AFTER_READS", "16");
  env.insert("VEL11SIM_MAX_STALL_MS", "1000");
  const auto start = std::chrono::steady_clock::now();
  const CliRun r = run(get("DFLASH", "MEAS", "M2      .VLC"));
  const auto took = std::chrono::steady_clock::now() - start;
  // A tool that hung would be killed by run() and give -1, so 1 proves that it gave up by itself.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("Miernik przestał odpowiadać"))
      << r.err.toStdString();
  // The lower bound shows that the tool really waited for the silent meter and did not fail for
  // some quicker reason; the upper bound shows that the waiting ends.
  EXPECT_GE(took, std::chrono::milliseconds(4500));
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Exit code 2 is for a command line that cannot be understood: a missing or unknown subcommand,
// link or medium, no target folder, or an argument too many. A meter is never needed to tell.
TEST_F(MeterCliTest, BadUsageExitsWithTwo) {
  for (const QStringList &args :
       {QStringList{"meter"}, QStringList{"meter", "ls"},
        QStringList{"meter", "ls", "--link", "usb"},
        QStringList{"meter", "copy", "--link", "libusb"},
        QStringList{"meter", "get", "--link", "libusb", "--medium", "CARD", "X.VLH", "/tmp"},
        QStringList{"meter", "get", "--link", "libusb", "--medium", "DFLASH", "X.VLH"},
        QStringList{"meter", "ls", "--link", "libusb", "extra"}}) {
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
  }
  const CliRun missingDir = run({"meter", "get", "--link", "libusb", "--medium", "DFLASH",
                                 "R1      .VLH", out.filePath("nowhere")});
  // These arguments are well formed and only the folder does not exist, so this is a failure of
  // the run, with 1 and not 2.
  EXPECT_EQ(missingDir.exitCode, 1);
}

TEST_F(MeterCliTest, HelpNamesTheCommand) {
  const CliRun r = run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.contains("meter")) << r.out.toStdString();
}

// --- the FTDI link, with the simulated VEL-10v2 behind a stand-in libftdi1 -----------

class MeterCliFtdiTest : public MeterCliTest {
protected:
  // The base version has to run first because it fills env. The meter variables are then swapped,
  // with the same internal image but a FAT16 card in place of the FAT32 one.
  void SetUp() override {
    MeterCliTest::SetUp();
    env.remove("VEL11SIM_INTERNAL");
    env.remove("VEL11SIM_CARD");
    env.insert("VEL10SIM_INTERNAL", internalImage_->path());
    env.insert("VEL10SIM_CARD", cardImage16_->path());
  }
  // This static function hides the one of the base class, so it has to call it for the internal
  // image to exist. TearDownTestSuite undoes the two steps in reverse order.
  static void SetUpTestSuite() {
    MeterCliTest::SetUpTestSuite();
    fatimage::Layout card;
    card.fatBits = 16;
    card.directories = {"DAY2"};
    // M5.VLH claims a recording on purpose: copied over this link it must still come alone.
    card.files = {{"DAY2/M5.VLH", measurement(2000, 11, 1)}, {"ROOT.VLC", measurement(70, 12, 0)}};
    QString error;
    cardImage16_ = fatimage::Image::Build(card, &error).release();
    ASSERT_TRUE(cardImage16_) << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete cardImage16_;
    cardImage16_ = nullptr;
    MeterCliTest::TearDownTestSuite();
  }
  QStringList getFtdi(const QString &medium, const QString &dir, const QString &file) {
    QStringList args = get(medium, dir, file);
    // Index 3 is the value after "meter", "get" and "--link" in the list that get() builds.
    args[3] = "ftdi";
    return args;
  }
  static fatimage::Image *cardImage16_;
};
fatimage::Image *MeterCliFtdiTest::cardImage16_ = nullptr;

TEST_F(MeterCliFtdiTest, ListingPrintsWhatTheExplorerShows) {
  const CliRun r = run({"meter", "ls", "--link", "ftdi"});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QJsonDocument doc = QJsonDocument::fromJson(r.out);
  ASSERT_TRUE(doc.isObject()) << r.out.toStdString();

  Vel10v2Sim sim;
  sim.setInternalImage(internalImage_->path());
  sim.setCardImage(cardImage16_->path());
  TUsbPort port(sim);
  port.Poll();
  const MeterListing listing = ListMeterMedia(port, FatDialect::Vel10v2);
  QJsonArray media;
  for (const MeterMediumNodes &m : listing.media) {
    QJsonArray dirs;
    for (const FatNode &n : m.nodes)
      if (n.kind == FatNode::Directory)
        dirs.append(QJsonObject{{"name", n.text}, {"files", nodeTexts(n.children)}});
    media.append(
        QJsonObject{{"name", m.name}, {"files", nodeTexts(m.nodes)}, {"directories", dirs}});
  }
  EXPECT_EQ(doc.object(), (QJsonObject{{"media", media}})) << r.out.toStdString();
  // Guards the index below. Together with the literal ROOT.VLC it also rules out that the two
  // views agree merely because both are empty.
  ASSERT_EQ(media.size(), 2);
  EXPECT_EQ(media[1].toObject()["files"].toArray(), (QJsonArray{"ROOT    .VLC"}));
}

TEST_F(MeterCliFtdiTest, CopyBringsTheMeasurementAlone) {
  // The VEL-10v2 keeps no recordings: the flag is not looked at.
  const CliRun r = run(getFtdi("MMC/SD", "DAY2", "M5      .VLH"));
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(outFiles(), QStringList{"M5      .VLH"});
  EXPECT_EQ(testutil::readFile(QDir(out.path()).filePath("M5      .VLH")),
            measurement(2000, 11, 1));
  // Trimming removes only the line end, so this also shows that exactly one path was printed.
  EXPECT_EQ(QString::fromUtf8(r.out).trimmed(), QDir(out.path()).filePath("M5      .VLH"));
  const CliRun root = run(getFtdi("DFLASH", QString(), "R1      .VLH"));
  ASSERT_EQ(root.exitCode, 0) << root.err.toStdString();
  EXPECT_EQ(testutil::readFile(QDir(out.path()).filePath("R1      .VLH")), measurement(90, 4, 0));
}

TEST_F(MeterCliFtdiTest, NoChipOnTheBusFails) {
  env.insert("VEL10SIM_ABSENT", "1");
  const CliRun r = run({"meter", "ls", "--link", "ftdi"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("nie znaleziono miernika")) << r.err.toStdString();
}

TEST_F(MeterCliFtdiTest, UnpluggedMidCopyLeavesNoPartialFile) {
  env.insert("VEL10SIM_UNPLUG_AFTER", "1000");
  const CliRun r = run(getFtdi("MMC/SD", "DAY2", "M5      .VLH"));
  EXPECT_EQ(r.exitCode, 1);
  // Only the presence of a message is pinned, not its wording.
  EXPECT_FALSE(r.err.isEmpty());
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(MeterCliFtdiTest, MissingFileFails) {
  // MEAS does exist on the internal memory, so it is the file, not the directory, that cannot be
  // found.
  const CliRun r = run(getFtdi("DFLASH", "MEAS", "NONE    .VLH"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(QString::fromUtf8(r.err).contains("Blad podczas otwierania pliku w mierniku"))
      << r.err.toStdString();
  EXPECT_TRUE(outFiles().isEmpty());
}

} // namespace

namespace {

// The names come from the meter: whatever stands in the folder under the measurement's or a
// recording's name, only a regular file or nothing is replaced, a link is never followed, and
// a refused copy leaves the folder as it was.
class MeterCliTarget
    : public MeterCliTest,
      public ::testing::WithParamInterface<std::tuple<std::string, hostile::Kind>> {};

TEST_P(MeterCliTarget, CopyNeverLeavesTheFolder) {
  const QString name = QString::fromStdString(std::get<0>(GetParam()));
  const hostile::Kind kind = std::get<1>(GetParam());
  // A second folder beside the target, for the kinds of obstacle that point outside it.
  QTemporaryDir outsideDir;
  hostile::Target t(kind, out.filePath(name), outsideDir.path());
  std::string why;
  // Not each kind can be set up on each system; where that fails the case is skipped with the
  // reason.
  if (!t.make(&why))
    GTEST_SKIP() << why;
  const CliRun r = run(get("DFLASH", "MEAS", "M1      .VLH"));
  // Here -1 would mean that the tool crashed or got stuck on what stands in its way.
  ASSERT_NE(r.exitCode, -1) << "the tool did not end";
  fatimage::Volume internal(internalImage_->path());
  fatimage::Volume card(cardImage_->path());
  // The obstacle stands under one of two names, and the expected bytes come from the medium that
  // holds that file: the VLH from the internal memory, the WAV from the card.
  const QByteArray fresh = name.endsWith("VLH") ? internal.readFile(*internal.find("MEAS/M1.VLH"))
                                                : card.readFile(*card.find("WAV_DATA/M1.WAV"));
  t.expectRefusingWriter(r.exitCode == 0, fresh);
  // M1.VLH brings three files, so a successful copy leaves two besides the one under test. A
  // refused copy leaves none, even when the refusal concerns the WAV, which is printed last: the
  // VLH and SRT must not stay behind.
  const QStringList others = hostile::Target::Others(out.path(), name);
  if (r.exitCode == 0) {
    EXPECT_EQ(others.size(), 2) << others.join(',').toStdString();
  } else {
    EXPECT_TRUE(others.isEmpty()) << others.join(',').toStdString();
    EXPECT_TRUE(r.err.contains(QDir::toNativeSeparators(out.filePath(name)).toUtf8()))
        << r.err.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MeterCliTarget,
    ::testing::Combine(::testing::Values(std::string("M1      .VLH"), std::string("M1      .WAV")),
                       ::testing::ValuesIn(hostile::kBeforeTheRun)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, hostile::Kind>> &info) {
      // googletest allows only letters, digits and underscores in these names, so the blanks and
      // the dot have to go. "M1      .VLH" contributes its last three characters, giving VLH_
      // followed by the kind.
      return std::get<0>(info.param).substr(std::get<0>(info.param).size() - 3) + "_" +
             hostile::Name(std::get<1>(info.param));
    });

} // namespace
