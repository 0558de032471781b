// The project window and the configuration file on a full disk: the save is refused, the
// previous file stays whole, and for the project the user is told, with the file's path.

#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/project/projform.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "support/diskfull.h"
#include "support/testutil.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two saves run against one file: the first succeeds and gives the reference bytes, the second
// meets the full disk after another table was added. The file must equal the reference afterwards.
TEST(ProjectSaveFault, FullDiskKeepsTheOldFileAndSaysSo) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ScopedAppState state;
  App().startDirectory = dir.path();
  QStringList messages;
  const MessagePresenter saved = MessagePresenterInUse();
  // Each report adds two entries, caption then text, so a list of size 2 below means exactly one
  // report.
  MessagePresenterInUse() = [&messages](QWidget *, const QString &caption, const QString &text) {
    messages << caption << text;
  };
  {
    TMainForm1 main;
    main.resize(1200, 800);
    main.show();
    const QString path = dir.filePath(QStringLiteral("hala.prj"));
    main.OpenProject(path);
    main.AddTabItemClick();
    main.SaveProject();
    const QByteArray before = testutil::readFile(path);
    ASSERT_GT(before.size(), 16);
    main.AddTabItemClick();
    EXPECT_TRUE(messages.isEmpty());
    {
      // The fault lasts only for this block; the checks and the later save run after it has ended.
      testutil::DiskFull full;
      main.SaveProject();
    }
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("Błąd"));
    EXPECT_EQ(messages[1], QStringLiteral("Nie można zapisać pliku projektu ") +
                               QDir::toNativeSeparators(path) +
                               QStringLiteral(": brak miejsca na dysku."));
    EXPECT_EQ(testutil::readFile(path), before);
    // Hidden files are listed too, so a temporary file left beside the project under a name
    // starting with hala would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("hala*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("hala.prj")});
    // With room again the next save goes through.
    messages.clear();
    main.SaveProject();
    EXPECT_TRUE(messages.isEmpty());
    // The bytes differ because the second table is still held in memory: a refused save must not
    // drop or mark as saved what it failed to write.
    EXPECT_NE(testutil::readFile(path), before);
    main.CloseProject();
  }
  CloseNadirDatabase();
  MessagePresenterInUse() = saved;
}

} // namespace

namespace {

TEST(ConfigSaveFault, FullDiskKeepsTheRememberedProject) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString old = dir.filePath(QStringLiteral("stary projekt.prj"));
  WriteConfigFile(dir.path(), old);
  ASSERT_EQ(ReadConfigFile(dir.path()), std::optional<QString>(old));
  {
    testutil::DiskFull full;
    // The new path differs from the old one, so a write that got through, even partly, would
    // change what is read back.
    WriteConfigFile(dir.path(), dir.filePath(QStringLiteral("nowy projekt o długiej nazwie.prj")));
  }
  EXPECT_EQ(ReadConfigFile(dir.path()), std::optional<QString>(old));
  // The one file is the configuration itself; a leftover of the refused write would make it two.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

} // namespace
