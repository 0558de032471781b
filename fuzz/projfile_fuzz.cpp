// Arbitrary bytes as a project file. The files it names are imported from one fixture
// text in memory, the tables it names are looked up in a database holding two tables.
// What loads must encode to a project file that loads back to the same bytes.

#include "core/files/projfile.h"
#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/registry.h"
#include "core/items/tableitem.h"
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

QByteArray fixtureText;
QString projectPath;

struct Loaded {
  QByteArray encoded;
  int windows = 0;
};

Loaded LoadAndEncode(const QByteArray &bytes) {
  Loaded out;
  QFile file(projectPath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    std::abort();
  file.close();

  ScopedAppState state;
  AppState &app = App();
  app.startDirectory = fuzz::ScratchDirectory();
  app.tree.AddTopNode(QStringLiteral("Zestawienia"));
  Placement project;
  std::map<const AnyStruct *, Placement> windows;
  // As in the window area, one maximised window shows every window maximised.
  bool maximised = false;
  ProjectLoadHooks hooks;
  hooks.applyProjectPlacement = [&](const Placement &p) { project = p; };
  hooks.openWindow = [&](AnyStruct &item, const QString &caption, const Placement &p) {
    if (caption.isNull())
      std::abort();
    windows[&item] = p;
    maximised = maximised || p.showCmd == 3;
    ++out.windows;
  };
  hooks.importFile = [](const QString &path, const QString &displayName) {
    const TextImportResult r = ImportTextData(fixtureText, path, displayName);
    if (r.ok)
      fuzz::CheckImport(r);
    return r.ok;
  };
  if (LoadProjectFile(projectPath, hooks) != ProjectLoaded)
    return out;
  out.encoded = EncodeProject(project, [&](const AnyStruct &item) -> std::optional<Placement> {
    const auto it = windows.find(&item);
    if (it == windows.end())
      return std::nullopt;
    Placement p = it->second;
    if (maximised)
      p.showCmd = 3;
    return p;
  });
  return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::EnsureApplication();
  QFile fixture(QStringLiteral(VEL_FIXTURES_DIR "/vel10v2_history_and_totals.txt"));
  if (!fixture.open(QIODevice::ReadOnly))
    std::abort();
  fixtureText = fixture.readAll();
  projectPath = fuzz::ScratchDirectory() + QStringLiteral("/fuzz.prj");
  // Making a table moves into the start-up directory; the fuzzer's own paths are relative.
  const QString cwd = QDir::currentPath();
  ScopedAppState state;
  App().startDirectory = fuzz::ScratchDirectory();
  for (const char *name : {"2010_05_12_10_20_30", "2011_01_01_00_00_00"}) {
    TableStruct table(QString::fromLatin1(name), true);
    if (!table.hasTable())
      std::abort();
  }
  QDir::setCurrent(cwd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  const Loaded first = LoadAndEncode(bytes);
  if (first.encoded.isEmpty())
    return 0;
  const Loaded second = LoadAndEncode(first.encoded);
  if (second.encoded != first.encoded) {
    qsizetype at = 0;
    while (at < first.encoded.size() && at < second.encoded.size() &&
           first.encoded[at] == second.encoded[at])
      ++at;
    std::fprintf(stderr, "project file does not load back to itself from byte %lld:\n%s\n%s\n",
                 static_cast<long long>(at), first.encoded.mid(at, 80).toHex(' ').constData(),
                 second.encoded.mid(at, 80).toHex(' ').constData());
    std::abort();
  }
  return 0;
}
