// Saves that meet a full disk or a read-only project directory: the project file, a
// data-file rewrite, the table export and a copy from the meter.
// Each must report the failure, leave the previous file whole and leave no stray file.

#include "core/files/projfile.h"
#include "core/files/tableexport.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/registry.h"
#include "core/levels/tablecalc.h"
#include "core/meter/metercopy.h"
#include "core/meter/usbport.h"
#include "sim/fatimage.h"
#include "sim/vel10v2sim.h"
#include "support/diskfull.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the save as an unprivileged user, since permissions do not bind root; the answer
// is the save's own truth value.
bool RunUnprivileged(const std::function<bool()> &save) {
  // An ordinary user is already bound by the directory's permissions, so the save can run in this
  // process.
  if (geteuid() != 0)
    return save();
  // The child gives up its rights for good while the test process keeps its own. Whatever the save
  // changes in memory is lost with the child; files on disk and the exit code are what come back.
  const pid_t child = fork();
  if (child < 0)
    return save();
  if (child == 0) {
    // The group goes first: once setuid has succeeded, the process may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(2);
    // Exit code 1 means the save succeeded, 0 that it reported failure, and 2 is kept for rights
    // that could not be dropped. _exit skips the exit handlers and stdio buffers inherited from
    // the parent.
    _exit(save() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A crashed child would also yield false below, so this keeps a crash from passing as a properly
  // reported failure.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 2) << "could not drop privileges";
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// With no write bit, entries in the directory cannot be created, renamed or removed; the execute
// bits still let a path pass through it.
const auto kReadExec = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                       QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
// Under root the file belongs to root and the child counts as "other", so it needs that write bit
// to be stopped by the directory alone.
const auto kAllWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                       QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;

QByteArray DataFileText() {
  return testutil::readFile(testutil::fixture(QStringLiteral("vel10v2_history_and_totals.txt")));
}

enum class Fault { DiskFull, ReadOnlyDirectory };

const char *faultName(Fault f) {
  return f == Fault::DiskFull ? "DiskFull" : "ReadOnlyDirectory";
}

// GoogleTest finds this through the argument's namespace and prints the name instead of raw bytes.
void PrintTo(Fault f, std::ostream *os) {
  *os << faultName(f);
}

// Gives a test a temporary project folder, an earlier version of the file to protect and a way to
// run one save under the fault given as parameter. The usual order is previous(), underFault(),
// then a comparison of the old bytes and of files().
class WriteFault : public ::testing::TestWithParam<Fault> {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    // The temporary folder must be passable for the unprivileged child.
    QFile::setPermissions(root.path(), kReadExec | QFileDevice::WriteOwner);
    project = root.filePath(QStringLiteral("projekt"));
    ASSERT_TRUE(QDir().mkpath(project));
    QFile::setPermissions(project, kReadExec | QFileDevice::WriteOwner);
    state.state().startDirectory = project;
  }
  // Runs before root is destroyed, so the folder is writable again when its contents are deleted,
  // even if a test left underFault early.
  void TearDown() override { QFile::setPermissions(project, kReadExec | QFileDevice::WriteOwner); }

  QString path(const QString &name) const { return project + u'/' + name; }

  // Writes the previous version of a file that the child may still write in place.
  void previous(const QString &name, const QByteArray &bytes) {
    ASSERT_TRUE(testutil::writeFile(path(name), bytes));
    QFile::setPermissions(path(name), kAllWrite);
  }

  // Runs the save under the fault; its answer.
  bool underFault(const std::function<bool()> &save) {
    if (GetParam() == Fault::DiskFull) {
      // Lives until the save's answer has been computed, so the whole save falls within its
      // lifetime.
      testutil::DiskFull full;
      return save();
    }
    QFile::setPermissions(project, kReadExec);
    const bool saved = RunUnprivileged(save);
    QFile::setPermissions(project, kReadExec | QFileDevice::WriteOwner);
    return saved;
  }

  // Hidden and system entries are listed too, so a leftover temporary file with a dotted name is
  // noticed.
  QStringList files() const {
    return QDir(project).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  QTemporaryDir root;
  QString project;
  ScopedAppState state;
};

TEST_P(WriteFault, ProjectFileStaysWhole) {
  // The explicit length 23 keeps the zero byte after the 22 characters of text; a plain C string
  // would end before it.
  const QByteArray old = QByteArray("Vel-10 Monitor Project\0", 23) + QByteArray(28, '\1') + "\0\0";
  previous(QStringLiteral("a.prj"), old);
  const QByteArray bytes =
      EncodeProject({1, -1, -1, 0, 0, 640, 480}, nullptr) + QByteArray(64, 'x');
  EXPECT_FALSE(
      underFault([&] { return WriteFileAtomically(path(QStringLiteral("a.prj")), bytes); }));
  EXPECT_EQ(testutil::readFile(path(QStringLiteral("a.prj"))), old);
  EXPECT_EQ(files(), QStringList{QStringLiteral("a.prj")});
}

TEST_P(WriteFault, DataFileRewriteStaysWhole) {
  const QByteArray old = DataFileText();
  previous(QStringLiteral("pomiar.txt"), old);
  // Imported before the fault starts, so that the rewrite alone has to cope with it.
  const TextImportResult r = ImportTextFileEx(path(QStringLiteral("pomiar.txt")), QString());
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.failure, ImportNoFailure);
  ASSERT_FALSE(r.nodes.summaries->children.empty());
  AnyStruct &item = *r.nodes.summaries->children.front()->item;
  item.notes = QStringList{QStringLiteral("Uwaga dopisana przy pełnym dysku")};
  // A result of 0 counts as saved, so it is turned into the truth value underFault passes on.
  EXPECT_FALSE(underFault([&] { return SaveDataFile(item) == 0; }));
  EXPECT_EQ(testutil::readFile(path(QStringLiteral("pomiar.txt"))), old);
  EXPECT_EQ(files(), QStringList{QStringLiteral("pomiar.txt")});
}

TEST_P(WriteFault, TableExportStaysWhole) {
  const QByteArray old = "Nazwa\tData/Czas\t\nstary eksport\t\n";
  previous(QStringLiteral("eksport.txt"), old);
  std::vector<StoredRecord> records(3);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].id = qint64(i + 1);
    records[i].fields[ColName] = QStringLiteral("Pomiar %1").arg(i + 1);
    records[i].fields[ColDateTime] = QStringLiteral("2024-05-17 08:00:00");
    records[i].fields[ColDuration] = QStringLiteral("08:00:00");
    records[i].fields[ColLeq] = QStringLiteral("85.0 (A)");
    records[i].fields[ColLex] = QStringLiteral("85.0");
  }
  const TableTotals totals = ComputeTableTotals(FieldsOf(records));
  EXPECT_FALSE(underFault(
      [&] { return WriteTableExport(path(QStringLiteral("eksport.txt")), records, totals); }));
  EXPECT_EQ(testutil::readFile(path(QStringLiteral("eksport.txt"))), old);
  EXPECT_EQ(files(), QStringList{QStringLiteral("eksport.txt")});
}

TEST_P(WriteFault, CopyFromMeterLeavesNothingAndRegistersNothing) {
  fatimage::Layout layout;
  layout.directories = {"MEAS"};
  layout.files = {{"MEAS/M1.VLH", QByteArray(1500, 'h')}};
  QString error;
  auto image = fatimage::Image::Build(layout, &error);
  ASSERT_TRUE(image) << error.toStdString();
  Vel10v2Sim sim;
  sim.setInternalImage(image->path());
  TUsbPort port(sim);
  port.link().setNoProgressMs(150);
  port.Poll();
  ASSERT_EQ(port.open, 1);
  UsbPortCopy adapter(port);
  Registry fileList;
  // Starts as Copied, so the WriteFailed check below can hold only if the save really assigned a
  // status.
  MeterCopyStatus status = MeterCopyStatus::Copied;
  const bool copied = underFault([&] {
    const MeterCopyResult r =
        CopyFromMeter(adapter,
                      {QStringLiteral("M1      .VLH"), QStringLiteral("MEAS     "),
                       QStringLiteral("DFLASH"), project},
                      fileList);
    status = r.status;
    // Under root the child's registry never reaches the parent, so an unwanted entry is reported
    // through the answer as well.
    return r.status == MeterCopyStatus::Copied || fileList.size() != 0;
  });
  EXPECT_FALSE(copied);
  // The read-only case may run in a forked child, whose assignment to status is not seen here.
  if (GetParam() == Fault::DiskFull)
    EXPECT_EQ(status, MeterCopyStatus::WriteFailed);
  EXPECT_EQ(fileList.size(), 0);
  EXPECT_TRUE(files().isEmpty()) << files().join(u',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFault,
                         ::testing::Values(Fault::DiskFull, Fault::ReadOnlyDirectory),
                         [](const ::testing::TestParamInfo<Fault> &info) {
                           // The name becomes part of the test name, as in
                           // ProjectFileStaysWhole/DiskFull, so it has to stay unique and
                           // alphanumeric.
                           return std::string(faultName(info.param));
                         });

} // namespace
