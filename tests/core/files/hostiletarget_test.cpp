// Every writer of the core against every kind of target a hostile folder can hold: a
// regular file or nothing is replaced; a read-only file, a directory, a FIFO, a device, a
// socket and a file swapped for a FIFO at the last moment are refused and left as they
// were; a link is refused when the name came from outside and followed only where the user
// named the path. No writer leaves a temporary behind or touches anything outside.

#include "core/files/binimport.h"
#include "core/files/tableexport.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/registry.h"
#include "core/levels/tablecalc.h"
#include "core/meter/metercopy.h"
#include "core/meter/usb11port.h"
#include "core/meter/usbport.h"
#include "sim/binfixtures.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"
#include "sim/vel11sim.h"
#include "support/hostiletarget.h"
#include "support/testutil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using hostile::Kind;

struct WriterRun {
  bool written = false;
  QByteArray fresh; // what a successful write leaves; empty: anything new
};

// A writer: prepare runs first (it may need a file at the path), then the target is made,
// then write runs.
struct Writer {
  const char *name;
  QString targetName;
  LinkRule rule;
  std::function<void(const QString &folder, const QString &target)> prepare;
  std::function<WriterRun(const QString &folder, const QString &target)> write;
};

std::unique_ptr<fatimage::Image> BuildImage(const fatimage::Layout &layout) {
  QString error;
  auto image = fatimage::Image::Build(layout, &error);
  EXPECT_TRUE(image) << error.toStdString();
  return image;
}

QByteArray MeasurementB(int size, uint16_t recordings) {
  QByteArray b(size, 'm');
  b[42] = char(recordings & 0xFF);
  b[43] = char(recordings >> 8);
  return b;
}

// Runs a copy from a VEL-10v2 meter of MEAS/M1.VLH into folder.
MeterCopyStatus CopyVel10v2(const QString &folder) {
  fatimage::Layout layout;
  layout.directories = {"MEAS"};
  layout.files = {{"MEAS/M1.VLH", QByteArray(900, 'v')}};
  auto image = BuildImage(layout);
  Vel10v2Sim sim;
  sim.setInternalImage(image->path());
  TUsbPort port(sim);
  port.link().setNoProgressMs(150);
  port.Poll();
  EXPECT_EQ(port.open, 1);
  UsbPortCopy adapter(port);
  Registry fileList;
  return CopyFromMeter(adapter, {"M1      .VLH", "MEAS     ", "DFLASH", folder}, fileList).status;
}

// Runs a copy from a VEL-11 meter of MEAS/P1.VLC with its recordings into folder.
MeterCopyStatus CopyVel11(const QString &folder) {
  fatimage::Layout internal;
  internal.directories = {"MEAS"};
  internal.files = {{"MEAS/P1.VLC", MeasurementB(1300, 1)}};
  auto internalImage = BuildImage(internal);
  fatimage::Layout card;
  card.fatBits = 32;
  card.directories = {"WAV_DATA"};
  card.files = {{"WAV_DATA/P1.WAV", QByteArray(2000, 'w')}, {"WAV_DATA/P1.SRT", "1\n"}};
  auto cardImage = BuildImage(card);
  Vel11Sim sim;
  EXPECT_TRUE(sim.loadMedium(Vel11Sim::Internal, internalImage->path().toStdString()));
  EXPECT_TRUE(sim.loadMedium(Vel11Sim::Card, cardImage->path().toStdString()));
  TUsb11Port port(sim.link());
  port.setNoProgressMs(150);
  sim.setMaxStallWaitMs(150);
  port.Poll();
  EXPECT_EQ(port.connectionState(), 2);
  Usb11PortCopy adapter(port);
  Registry fileList;
  return CopyFromMeter(adapter, {"P1      .VLC", "MEAS     ", "DFLASH", folder}, fileList).status;
}

std::vector<StoredRecord> Records() {
  std::vector<StoredRecord> records(2);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].id = qint64(i + 1);
    records[i].fields[ColName] = QStringLiteral("Pomiar %1").arg(i + 1);
    records[i].fields[ColDateTime] = QStringLiteral("2024-05-17 08:00:00");
    records[i].fields[ColDuration] = QStringLiteral("08:00:00");
    records[i].fields[ColLeq] = QStringLiteral("85.0 (A)");
    records[i].fields[ColLex] = QStringLiteral("85.0");
  }
  return records;
}

// The item of the data file the rewrite saves, imported by its preparation.
AnyStruct *importedItem = nullptr;

const std::vector<Writer> &Writers() {
  static const std::vector<Writer> writers = {
      {"DataFileRewrite", "pomiar.txt", LinkRule::Refuse,
       [](const QString &, const QString &target) {
         // The data file is read while it is a regular file; the target takes its place after.
         ASSERT_TRUE(
             testutil::writeFile(target, testutil::readFile(testutil::fixture(
                                             QStringLiteral("vel10v2_history_and_totals.txt")))));
         const TextImportResult r = ImportTextFileEx(target, QString());
         ASSERT_TRUE(r.ok);
         ASSERT_FALSE(r.nodes.summaries->children.empty());
         importedItem = r.nodes.summaries->children.front()->item.get();
       },
       [](const QString &, const QString &) {
         importedItem->notes = QStringList{QStringLiteral("Uwaga")};
         return WriterRun{SaveDataFile(*importedItem) == 0, {}};
       }},
      {"BinaryImportRewrite", "M1.VLC", LinkRule::Refuse, nullptr,
       [](const QString &folder, const QString &target) {
         const QString staged =
             binfix::WriteMeterFile(folder + "/../outside", "staged.vlc", binfix::MeterFile({}));
         const BinaryImportOutcome o =
             ImportBinaryFileFrom(BinaryFormat::A, staged, target, QString(), {});
         QFile::remove(staged);
         return WriterRun{o.imported, {}};
       }},
      {"TableExport", "eksport.txt", LinkRule::Follow, nullptr,
       [](const QString &, const QString &target) {
         const auto records = Records();
         const TableTotals totals = ComputeTableTotals(FieldsOf(records));
         return WriterRun{WriteTableExport(target, records, totals),
                          ExportTableText(FieldsOf(records), totals)};
       }},
      {"AtomicSaveFollowingLinks", "projekt.prj", LinkRule::Follow, nullptr,
       [](const QString &, const QString &target) {
         return WriterRun{WriteFileAtomically(target, "nowy", LinkRule::Follow), "nowy"};
       }},
      {"AtomicSaveOfTheProgramsOwnFile", "VEL10MON.CFG", LinkRule::Refuse, nullptr,
       [](const QString &, const QString &target) {
         return WriterRun{WriteFileAtomically(target, "/x/p.prj"), "/x/p.prj"};
       }},
      {"MeterCopyVel10v2", "M1      .VLH", LinkRule::Refuse, nullptr,
       [](const QString &folder, const QString &) {
         const MeterCopyStatus s = CopyVel10v2(folder);
         return WriterRun{s == MeterCopyStatus::Copied, QByteArray(900, 'v')};
       }},
      {"MeterCopyVel11", "P1      .VLC", LinkRule::Refuse, nullptr,
       [](const QString &folder, const QString &) {
         const MeterCopyStatus s = CopyVel11(folder);
         return WriterRun{s == MeterCopyStatus::Copied, MeasurementB(1300, 1)};
       }},
      {"MeterCopyVel11Recording", "P1      .WAV", LinkRule::Refuse, nullptr,
       [](const QString &folder, const QString &) {
         const MeterCopyStatus s = CopyVel11(folder);
         return WriterRun{s == MeterCopyStatus::Copied, QByteArray(2000, 'w')};
       }},
  };
  return writers;
}

class HostileTarget : public ::testing::TestWithParam<std::tuple<size_t, Kind>> {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    folder = root.filePath("projekt");
    outside = root.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(outside));
    state.state().startDirectory = folder;
    // The tables' node comes first in every project tree.
    App().tree.AddTopNode("Zestawienia");
  }
  QTemporaryDir root;
  QString folder, outside;
  ScopedAppState state;
};

TEST_P(HostileTarget, RegularFileOrNothingIsReplacedAndEverythingElseLeftAlone) {
  const Writer &w = Writers()[std::get<0>(GetParam())];
  const Kind kind = std::get<1>(GetParam());
  const QString target = folder + "/" + w.targetName;
  if (w.prepare) {
    w.prepare(folder, target);
    if (HasFatalFailure())
      return;
  }
  hostile::Target t(kind, target, outside);
  std::string why;
  if (!t.make(&why))
    GTEST_SKIP() << why;
  const WriterRun run = w.write(folder, target);
  t.expect(run.written, run.fresh, w.rule);
  // Copies from a meter bring all their files or none; other writers write only the target.
  const QStringList others = hostile::Target::Others(folder, w.targetName);
  if (run.written && QString(w.name).startsWith("MeterCopyVel11"))
    EXPECT_EQ(others.size(), 2) << others.join(',').toStdString();
  else
    EXPECT_TRUE(others.isEmpty()) << others.join(',').toStdString();
  QStringList outsideNow = QDir(outside).entryList(QDir::Files | QDir::Hidden | QDir::System);
  outsideNow.removeAll("victim");
  if (w.rule == LinkRule::Follow && kind == Kind::DanglingLink)
    outsideNow.removeAll("nowhere");
  EXPECT_TRUE(outsideNow.isEmpty()) << outsideNow.join(',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Writers, HostileTarget,
                         ::testing::Combine(::testing::Range<size_t>(0, 8),
                                            ::testing::ValuesIn(hostile::kAll)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Kind>> &info) {
                           return std::string(Writers()[std::get<0>(info.param)].name) + "_" +
                                  hostile::Name(std::get<1>(info.param));
                         });

TEST(HostileTargetMessages, RefusalNamesTheFileAndTheReason) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("potok");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
  const SaveResult r = SaveFileAtomically(fifo, "x");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.problem, QStringLiteral("Nie można zapisać pliku %1: pod tą nazwą jest potok FIFO, "
                                      "a nie zwykły plik.")
                           .arg(fifo));
  EXPECT_EQ(r.reason, QStringLiteral("pod tą nazwą jest potok FIFO, a nie zwykły plik"));
  const QString link = dir.filePath("dowiazanie");
  ASSERT_EQ(symlink("/etc/hostname", QFile::encodeName(link).constData()), 0);
  EXPECT_EQ(SaveFileAtomically(link, "x").reason,
            QStringLiteral("pod tą nazwą jest dowiązanie symboliczne"));
}

} // namespace
