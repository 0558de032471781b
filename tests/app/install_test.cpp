/*
 * Installs the build into a temporary folder with cmake and checks what arrives there: programs,
 * documentation, icons, desktop entry and MIME type. The checks all read the staged folder, so the
 * install step has to succeed first.
 */
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The build's own install rules, run into a staging folder.
TEST(InstallTest, StagesEverythingAUserNeeds) {
  const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
  VEL_SKIP_UNLESS(!cmake.isEmpty(), "cmake is not on the path");
  // The CLI program's folder is taken as the build folder, so the program must lie at the top of
  // the build tree.
  const QString buildDir = QFileInfo(QStringLiteral(VEL_CLI_PATH)).absolutePath();
  QTemporaryDir stage;
  ASSERT_TRUE(stage.isValid());
  QProcess p;
  p.start(cmake, {QStringLiteral("--install"), buildDir, QStringLiteral("--prefix"), stage.path()});
  // False after 60 seconds or a failed start, so the exit code is read only from a finished
  // process.
  ASSERT_TRUE(p.waitForFinished(60000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QDir root(stage.path());
  EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("bin/vel10mon"))).isExecutable());
  EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("bin/vel10mon-cli"))).isExecutable());
  for (const char *file :
       {"share/doc/velmonitor/manual/index.html", "share/doc/velmonitor/copyright",
        "share/doc/velmonitor/changelog.gz", "share/man/man1/vel10mon.1.gz",
        "share/man/man1/vel10mon-cli.1.gz", "share/metainfo/org.velmonitor.velmonitor.metainfo.xml",
        "share/icons/hicolor/48x48/apps/velmonitor.png",
        "share/icons/hicolor/128x128/apps/velmonitor.png",
        "share/icons/hicolor/256x256/apps/velmonitor.png",
        "share/icons/hicolor/scalable/apps/velmonitor.svg"})
    EXPECT_TRUE(QFile::exists(root.filePath(QString::fromLatin1(file)))) << file;
  QFile desktop(root.filePath(QStringLiteral("share/applications/velmonitor.desktop")));
  ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
  const QByteArray entry = desktop.readAll();
  // The newlines on both sides make the whole line match. %F passes several files at once, which
  // main hands to the form as start files.
  EXPECT_TRUE(entry.contains("\nExec=vel10mon %F\n"));
  EXPECT_TRUE(entry.contains("\nMimeType=application/x-velmonitor-project;\n"));
  QFile mime(root.filePath(QStringLiteral("share/mime/packages/velmonitor.xml")));
  ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
  const QByteArray types = mime.readAll();
  EXPECT_TRUE(types.contains("type=\"application/x-velmonitor-project\""));
  EXPECT_TRUE(types.contains("<glob pattern=\"*.prj\"/>"));
  // The file holds a backslash and a zero here, which MIME magic reads as a NUL byte.
  EXPECT_TRUE(types.contains("value=\"Vel-10 Monitor Project\\0\""));
  EXPECT_TRUE(entry.contains("\nIcon=velmonitor\n"));
  // The group header has no newline before it, hence startsWith.
  EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
}

} // namespace
