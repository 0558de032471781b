// The project file and the configuration file against every kind of target: the project
// window saves over a regular file or nothing, follows a link the user opened it through,
// and refuses the rest with a message naming the file and the reason; the configuration,
// whose name is the program's own, never follows a link.

#include "core/items/appstate.h"
#include "core/items/tableitem.h"
#include "gui/shell/mainform.h"
#include "gui/shell/msgbox.h"
#include "support/hostiletarget.h"
#include "support/testutil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using hostile::Kind;

class HostileProjectTarget : public ::testing::TestWithParam<Kind> {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    folder = root.filePath("projekt");
    outside = root.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(outside));
    App().startDirectory = folder;
    saved = MessagePresenterInUse();
    MessagePresenterInUse() = [this](QWidget *, const QString &caption, const QString &text) {
      messages << caption << text;
    };
  }
  void TearDown() override {
    CloseNadirDatabase();
    MessagePresenterInUse() = saved;
  }
  QTemporaryDir root;
  QString folder, outside;
  ScopedAppState state;
  MessagePresenter saved;
  QStringList messages;
};

TEST_P(HostileProjectTarget, ProjectSaveReplacesOnlyARegularFile) {
  const QString path = folder + "/hala.prj";
  TMainForm1 main;
  main.resize(1200, 800);
  main.show();
  main.OpenProject(path);
  main.AddTabItemClick();
  main.SaveProject();
  ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  const QByteArray project = testutil::readFile(path);
  ASSERT_GT(project.size(), 16);

  hostile::Target t(GetParam(), path, outside);
  std::string why;
  if (!t.make(&why)) {
    main.CloseProject();
    GTEST_SKIP() << why;
  }
  main.SaveProject();
  const bool written = messages.isEmpty();
  t.expectFollowingWriter(written, project);
  if (!written) {
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], QStringLiteral("Błąd"));
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("Nie można zapisać pliku projektu ") +
                                       QDir::toNativeSeparators(path) + ": "))
        << messages[1].toStdString();
  }
  const QStringList others = hostile::Target::Others(folder, "hala.prj");
  EXPECT_TRUE(others.filter("hala.prj").isEmpty()) << others.join(',').toStdString();
  // The window must not write anything else through what it found at the path.
  messages.clear();
  main.CloseProject();
}

TEST_P(HostileProjectTarget, ConfigurationIsNeverWrittenThroughALink) {
  const QString path = ConfigFilePath(folder);
  hostile::Target t(GetParam(), path, outside);
  std::string why;
  if (!t.make(&why))
    GTEST_SKIP() << why;
  const QString project = folder + "/hala.prj";
  WriteConfigFile(folder, project);
  const bool written =
      ReadConfigFile(folder) == std::optional<QString>(project) && hostile::TypeAt(path) == S_IFREG;
  t.expectRefusingWriter(written, QFile::encodeName(project));
  EXPECT_TRUE(hostile::Target::Others(folder, "VEL10MON.CFG").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileProjectTarget, ::testing::ValuesIn(hostile::kAll),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                           return std::string(hostile::Name(info.param));
                         });

} // namespace
