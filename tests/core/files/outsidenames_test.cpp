// Names that come from outside and reach the file system: meter file names of every byte
// value, names a project file stores, table names proposed for an export. None may lead a
// write out of the folder it is meant for, nor past a NUL onto another file.

#include "core/items/savefile.h"
#include "core/levels/tablecalc.h"
#include "core/meter/metercopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringList Entries(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

class OutsideNames : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    folder = root.filePath("projekt");
    ASSERT_TRUE(QDir().mkpath(folder));
  }
  // Copies a meter name the way the copy does when it is accepted; the entries it made.
  QStringList CopyName(const QString &text) {
    const QStringList before = Entries(folder);
    if (!IsSafeMeterName(text) || IsReservedMeterName(text, folder + "/budowa.prj"))
      return {};
    AtomicFile out(MeterDestination(folder, text));
    if (out.open() && out.write("x", 1))
      out.commit();
    QStringList made = Entries(folder);
    for (const QString &e : before)
      made.removeAll(e);
    return made;
  }
  QTemporaryDir root;
  QString folder;
};

TEST_F(OutsideNames, EveryByteOfAMeterNameStaysInTheFolder) {
  // Node texts as the explorers make them: 8 characters, a dot, 3 characters, any byte
  // value the meter's FAT listing may hold, Latin-1 as the ports read it.
  for (int position : {0, 3, 7, 9, 11}) {
    for (int byte = 0; byte < 256; ++byte) {
      QString text = QStringLiteral("AB      .VLH");
      text[position] = QChar(byte);
      const QStringList made = CopyName(text);
      const std::string shown = "byte " + std::to_string(byte) + " at " + std::to_string(position);
      // Whatever the name, at most the one file appears, right in the folder.
      ASSERT_LE(made.size(), 1) << shown;
      if (!made.isEmpty()) {
        EXPECT_EQ(QFileInfo(folder + "/" + made.front()).absolutePath(), folder) << shown;
        EXPECT_EQ(made.front(), text) << shown;
        QFile::remove(folder + "/" + made.front());
      }
      EXPECT_EQ(Entries(root.path()), QStringList{"projekt"}) << shown;
    }
  }
}

TEST_F(OutsideNames, NamesThatMustNeverBeCopied) {
  struct Case {
    const char *text;
    const char *why;
  };
  const Case cases[] = {
      {"..      .   ", "the parent folder"},
      {".       .   ", "the folder itself"},
      {"../ETC  .PWD", "a path upwards"},
      {"/ETC/PAS.SWD", "an absolute path"},
      {"A\\B     .VLH", "a separator of another system"},
      {"VEL10MON.CFG", "the configuration"},
      {"vel10mon.cfg", "the configuration in small letters"},
      {"BUDOWA  .PRJ", "the project file"},
      {"INNY    .PRJ", "another project file"},
      {"            ", "nothing at all"},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(CopyName(QString::fromLatin1(c.text)).isEmpty()) << c.why;
    EXPECT_EQ(Entries(root.path()), QStringList{"projekt"}) << c.why;
  }
  QString withNul = QStringLiteral("AB      .VLH");
  withNul[2] = QChar(0);
  EXPECT_FALSE(IsSafeMeterName(withNul));
}

TEST_F(OutsideNames, NamesAProjectFileStoresWriteOnlyWhereTheyName) {
  const QByteArray bytes = "dane\r\n";
  QDir(root.path()).mkpath("inny");
  struct Case {
    QString path;
    bool written;
    QString lands; // where the file appears; empty when nowhere
  };
  QString nul = folder + "/a.txt";
  nul.insert(nul.size() - 4, QChar(0));
  nul += "/../../inny/b.txt";
  const Case cases[] = {
      {folder + "/zwykly.txt", true, folder + "/zwykly.txt"},
      {folder + "/../inny/wyzej.txt", true, root.filePath("inny/wyzej.txt")},
      {folder + "/dwie\nlinie\r.txt", true, folder + "/dwie\nlinie\r.txt"},
      {folder + "/" + QString(300, u'd') + ".txt", false, {}},
      {nul, false, {}},
      {QString(), false, {}},
      {folder + "/brak/katalogu.txt", false, {}},
      {folder + "/katalog/", false, {}},
  };
  for (const Case &c : cases) {
    const QStringList before = Entries(folder) + Entries(root.filePath("inny"));
    const SaveResult r = SaveFileAtomically(c.path, bytes);
    EXPECT_EQ(r.ok, c.written) << c.path.toStdString();
    EXPECT_EQ(r.problem.isEmpty(), c.written) << c.path.toStdString();
    if (!c.lands.isEmpty()) {
      QFile f(c.lands);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.lands.toStdString();
      EXPECT_EQ(f.readAll(), bytes);
      f.close();
      QFile::remove(c.lands);
    }
    EXPECT_EQ(Entries(folder) + Entries(root.filePath("inny")), before) << c.path.toStdString();
    EXPECT_EQ(Entries(root.path()), QStringList({"inny", "projekt"}));
  }
}

TEST(OutsideNamesTable, ProposedExportNameIsOneNameInTheChosenFolder) {
  const QString names[] = {QStringLiteral("../../etc/passwd"),
                           QStringLiteral("/abs/olutna"),
                           QStringLiteral("C:\\windows\\x"),
                           QStringLiteral(".."),
                           QStringLiteral("a\nb"),
                           QString(200, u'z'),
                           QStringLiteral("Zestaw 1")};
  for (const QString &name : names) {
    const QString proposed = ProposedExportName(name);
    EXPECT_FALSE(proposed.contains(u'/')) << name.toStdString();
    EXPECT_FALSE(proposed.contains(u'\\')) << name.toStdString();
    EXPECT_TRUE(proposed.endsWith(".txt"));
    EXPECT_EQ(QFileInfo(QDir("/tmp/x").filePath(proposed)).absolutePath(), "/tmp/x");
  }
}

} // namespace
