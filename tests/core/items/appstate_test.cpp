/*
 * Checks how the program picks its start directory and the folder for file dialogs, and how it
 * recognises one file under several paths. These answers depend on environment variables, the
 * current directory and the shared application state, so the tests change them through scoped
 * objects that put the old values back. Such an object is declared after the temporary folder it
 * points into, so it is destroyed first and the process has left the folder before it is deleted.
 */
#include "core/items/appstate.h"
#include "core/items/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Sets an environment variable (or removes it) for the lifetime of the object.
class ScopedEnv {
public:
  ScopedEnv(const char *name, const std::optional<QString> &value) : name_(name) {
    // Being unset and being set to nothing are kept apart: saved_ stays empty only for an unset
    // variable, which the destructor then removes again.
    if (qEnvironmentVariableIsSet(name))
      saved_ = qEnvironmentVariable(name);
    if (value)
      qputenv(name, value->toLocal8Bit());
    else
      qunsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      qputenv(name_, saved_->toLocal8Bit());
    else
      qunsetenv(name_);
  }

private:
  // Just the pointer is kept, so the name has to outlive the object; string literals do.
  const char *name_;
  std::optional<QString> saved_;
};

// Runs with another current directory and comes back.
class ScopedCurrent {
public:
  explicit ScopedCurrent(const QString &path) : saved_(QDir::currentPath()) {
    QDir::setCurrent(path);
  }
  ~ScopedCurrent() { QDir::setCurrent(saved_); }

private:
  QString saved_;
};

} // namespace

TEST(StartDirectory, OptionBeforeVariableBeforeDataLocationWhateverTheWorkingDirectory) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString option = dir.filePath("opcja");
  const QString variable = dir.filePath("zmienna");
  ScopedEnv data("XDG_DATA_HOME", dir.filePath("dane"));
  const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // Makes sure the data location really follows the redirected variable, so the test does not
  // create folders in the user's own data directory.
  ASSERT_TRUE(dataLocation.startsWith(dir.filePath("dane")));
  QDir(dir.path()).mkpath("a");
  QDir(dir.path()).mkpath("b");

  struct Case {
    QStringList args;
    std::optional<QString> env;
    QString expected;
  };
  // The option wins over the variable in both spellings, and a variable that is set but empty
  // counts as unset, so the fourth case ends at the data location.
  const Case cases[] = {
      {{"vel10mon", "--start-directory", option}, variable, option},
      {{"vel10mon", "--start-directory=" + option}, std::nullopt, option},
      {{"vel10mon"}, variable, variable},
      {{"vel10mon"}, QString(), dataLocation},
      {{"vel10mon"}, std::nullopt, dataLocation},
      // A value left out is no choice.
      {{"vel10mon", "--start-directory"}, variable, variable},
  };
  for (const Case &c : cases) {
    ScopedEnv env("VELMONITOR_HOME", c.env);
    // Two working directories must give the same answer, which shows that these results do not
    // depend on where the program starts.
    for (const char *cwd : {"a", "b"}) {
      ScopedCurrent current(dir.filePath(cwd));
      const QString got = ResolveStartDirectory(c.args);
      EXPECT_EQ(got, c.expected) << c.args.join(' ').toStdString() << " in " << cwd;
      EXPECT_TRUE(QFileInfo(got).isDir()) << "made on first start";
    }
  }
  // A relative name is taken from where the program starts, and kept absolute.
  ScopedCurrent current(dir.filePath("a"));
  EXPECT_EQ(ResolveStartDirectory({"vel10mon", "--start-directory", "../wzgl"}),
            dir.filePath("wzgl"));
  // A folder that cannot be made gives nothing rather than a wrong place.
  ASSERT_TRUE(QFile(dir.filePath("plik")).open(QIODevice::WriteOnly));
  // plik is an ordinary file, so no folder x can be created beneath it.
  EXPECT_TRUE(
      ResolveStartDirectory({"vel10mon", "--start-directory", dir.filePath("plik/x")}).isEmpty());
}

TEST(FileDialogDirectory, ProjectFolderThenLastFolderThenHome) {
  ScopedAppState state;
  QTemporaryDir dir;
  QDir(dir.path()).mkpath("projekt");
  QDir(dir.path()).mkpath("ostatni");
  EXPECT_EQ(FileDialogDirectory(), QDir::homePath());
  // The file itself does not exist; its folder does, and that is what gets remembered.
  RememberDialogFile(dir.filePath("ostatni/pomiar.txt"));
  EXPECT_EQ(FileDialogDirectory(), dir.filePath("ostatni"));
  App().projectPath = dir.filePath("projekt/budowa.prj");
  EXPECT_EQ(FileDialogDirectory(), dir.filePath("projekt"));
  // A folder that has gone is passed over.
  App().projectPath = dir.filePath("zniknal/budowa.prj");
  // zniknal was never created, so the choice falls back to the remembered ostatni, not straight to
  // the home folder.
  EXPECT_EQ(FileDialogDirectory(), dir.filePath("ostatni"));
}

TEST(Paths, AbsoluteCleanAndTheSameFileBySeveralNames) {
  QTemporaryDir dir;
  ASSERT_TRUE(QFile(dir.filePath("a.txt")).open(QIODevice::WriteOnly));
  ASSERT_TRUE(QFile::link(dir.filePath("a.txt"), dir.filePath("link.txt")));
  QDir(dir.path()).mkpath("sub");
  ScopedCurrent current(dir.filePath("sub"));
  EXPECT_EQ(AbsoluteCleanPath("./../a.txt"), dir.filePath("a.txt"));
  // x does not exist, yet "x/.." is dropped, so the result is sub/b.txt.
  EXPECT_EQ(AbsoluteCleanPath(dir.path() + "//sub/./x/../b.txt"), dir.filePath("sub/b.txt"));
  // An empty path stays empty instead of turning into the current directory.
  EXPECT_EQ(AbsoluteCleanPath(QString()), QString());

  ScopedAppState state;
  RegistryAdd(App().fileList, dir.filePath("a.txt"), QString());
  RegistryAdd(App().fileList, dir.filePath("nowy.txt"), QString()); // not on disk yet
  for (const QString &name :
       {QStringLiteral("../a.txt"), dir.filePath("sub/../a.txt"), dir.filePath("link.txt")})
    EXPECT_EQ(RegistryFindFile(App().fileList, name), App().fileList.entries[0].get())
        << name.toStdString();
  // With no file on disk to compare, the match has to come from the path: from sub, "../nowy.txt"
  // becomes the registered name.
  EXPECT_EQ(RegistryFindFile(App().fileList, "../nowy.txt"), App().fileList.entries[1].get());
  EXPECT_EQ(RegistryFindFile(App().fileList, "a.txt"), nullptr) << "sub/a.txt is another file";
  EXPECT_TRUE(SameFilePath(dir.filePath("link.txt"), "../a.txt"));
  EXPECT_FALSE(SameFilePath(dir.filePath("a.txt"), dir.filePath("b.txt")));
}
