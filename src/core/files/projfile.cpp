#include "core/files/projfile.h"

#include "core/files/textimport.h"
#include "core/items/appstate.h"
#include "core/items/items.h"
#include "core/items/tableitem.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <QHash>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

const char kProjectMagic[] = "Vel-10 Monitor Project";

namespace {
void appendInt(QByteArray &out, int32_t v) {
  const auto u = uint32_t(v);
  out.append(char(u & 0xff));
  out.append(char((u >> 8) & 0xff));
  out.append(char((u >> 16) & 0xff));
  out.append(char((u >> 24) & 0xff));
}

void appendText(QByteArray &out, const QString &text) {
  QByteArray bytes = ToCp1250(text);
  // A NUL inside a name would end it early and shift every later field.
  bytes.replace('\0', ' ');
  out.append(bytes);
  out.append('\0');
}
// Paths go into the file in code page 1250 like every text; a path that code page cannot
// spell (a folder name in another script) is kept in UTF-8 so that the file is found again.
QByteArray encodePath(const QString &path) {
  QByteArray bytes = ToCp1250(path);
  if (FromCp1250(bytes) != path)
    bytes = path.toUtf8();
  bytes.replace('\0', ' ');
  return bytes;
}

QString decodePath(const QByteArray &bytes) {
  QString path = FromCp1250(bytes);
  if (!QFile::exists(path)) {
    // Stateless: a sequence cut off at the end is an error, not a shorter path (which may
    // well name the folder of the file).
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString alternative = utf8.decode(bytes);
    if (!utf8.hasError() && alternative != path && QFile::exists(alternative))
      path = alternative;
  }
  return path;
}
// Older project files may hold a path relative to a working directory long gone; it is
// looked for beside the project first, then where the current directory puts it.
QString ResolveStoredPath(const QString &stored, const QString &projectDirectory) {
  if (QDir::isAbsolutePath(stored) || stored.isEmpty())
    return AbsoluteCleanPath(stored);
  const QString besideProject = QDir(projectDirectory).filePath(stored);
  if (!projectDirectory.isEmpty() && QFile::exists(besideProject))
    return AbsoluteCleanPath(besideProject);
  return AbsoluteCleanPath(stored);
}
} // namespace

void AppendPlacement(QByteArray &out, const Placement &p) {
  appendInt(out, p.showCmd);
  appendInt(out, p.minX);
  appendInt(out, p.minY);
  appendInt(out, p.left);
  appendInt(out, p.top);
  appendInt(out, p.right);
  appendInt(out, p.bottom);
}

bool ProjectReader::readText(QByteArray &text) {
  if (pos_ >= data_.size())
    return false;
  const qsizetype nul = data_.indexOf('\0', pos_);
  if (nul < 0) {
    pos_ = data_.size();
    return false;
  }
  text = data_.mid(pos_, nul - pos_);
  pos_ = nul + 1;
  return true;
}

bool ProjectReader::readByte(uint8_t &value) {
  if (pos_ >= data_.size())
    return false;
  value = uint8_t(data_[pos_++]);
  return true;
}

bool ProjectReader::peekByte(uint8_t &value) const {
  if (pos_ >= data_.size())
    return false;
  value = uint8_t(data_[pos_]);
  return true;
}

bool ProjectReader::readPlacement(Placement &p) {
  if (data_.size() - pos_ < kPlacementSize) {
    pos_ = data_.size();
    return false;
  }
  int32_t v[7];
  for (int i = 0; i < 7; ++i) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b)
      u |= uint32_t(uint8_t(data_[pos_ + i * 4 + b])) << (8 * b);
    v[i] = int32_t(u);
  }
  pos_ += kPlacementSize;
  p = Placement{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  return true;
}

LoadProjectResult LoadProjectFile(const QString &path, const ProjectLoadHooks &hooks) {
  return LoadProjectFileEx(path, hooks).result;
}

ProjectLoadReport LoadProjectFileEx(const QString &path, const ProjectLoadHooks &hooks) {
  ProjectLoadReport report;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return report;
  const QByteArray data = file.readAll();
  file.close();

  ProjectReader in(data);
  QByteArray magic;
  if (!in.readText(magic) || magic != QByteArray(kProjectMagic)) {
    report.result = ProjectNotProject;
    return report;
  }
  report.result = ProjectLoaded;
  // Every early return below is a file that broke off.
  report.complete = false;

  AppState &app = App();
  Placement projectPlacement;
  if (!in.readPlacement(projectPlacement))
    return report;
  if (hooks.applyProjectPlacement)
    hooks.applyProjectPlacement(projectPlacement);
  bool maximised = projectPlacement.showCmd == 3;

  // Tables section, ended by an empty name.
  TreeNode *tablesNode = app.tree.topLevel.empty() ? nullptr : app.tree.topLevel.front().get();
  for (;;) {
    QByteArray name, display;
    if (!in.readText(name))
      return report;
    if (name.isEmpty())
      break;
    if (!in.readText(display))
      return report;
    const QString tableName = FromCp1250(name);
    const QString displayName = FromCp1250(display);
    if (!tablesNode)
      continue;
    // Only names of the shape the program gives new tables ever reach SQL; any other
    // name, like a table the database lacks, is kept as a missing table.
    auto table = std::make_unique<TableStruct>(tableName, false);
    if (!table->hasTable())
      report.missingTables << displayName;
    app.tree.AddItemNode(tablesNode, displayName, std::move(table));
    RegistryAdd(app.tableList, tableName, displayName);
  }

  // Files section, ended by an empty path. It is counted first for the progress gauge.
  int fileCount = 0;
  {
    ProjectReader ahead = in;
    QByteArray filePath, display;
    while (ahead.readText(filePath) && !filePath.isEmpty() && ahead.readText(display))
      ++fileCount;
  }
  int filesDone = 0;
  if (hooks.fileRead)
    hooks.fileRead(0, fileCount);
  for (;;) {
    QByteArray filePath, display;
    if (!in.readText(filePath))
      return report;
    if (filePath.isEmpty())
      break;
    if (!in.readText(display))
      return report;
    QString local = decodePath(filePath);
    // Paths written on another system may carry either separator.
    if (QDir::separator() != u'\\')
      local.replace(u'\\', QDir::separator());
    local = ResolveStoredPath(local, ProjectDirectoryOf(AbsoluteCleanPath(path)));
    const QString displayName = FromCp1250(display);
    if (hooks.importFile)
      hooks.importFile(local, displayName);
    else
      ImportTextFile(local, displayName);
    if (hooks.fileRead)
      hooks.fileRead(std::min(++filesDone, fileCount), fileCount);
  }
  if (hooks.filesRead)
    hooks.filesRead();

  // Node records up to the end of the file. Records change only node texts, so the
  // tree's order is taken once, and each text leads to its nodes in tree order: a record
  // finds the first node with its title as a scan from the start would.
  std::vector<TreeNode *> nodes;
  app.tree.ForEach([&nodes](TreeNode *n) {
    nodes.push_back(n);
    return true;
  });
  const int first = std::min(app.tree.FirstDataFileIndex(), int(nodes.size()));
  bool brokeOff = false;
  QHash<QString, int> tablesByText;
  QHash<QString, std::set<int>> itemsByText;
  for (int i = 0; i < int(nodes.size()); ++i) {
    const TreeNode *n = nodes[size_t(i)];
    if (i < first && n->level() == 1 && !tablesByText.contains(n->text))
      tablesByText.insert(n->text, i);
    else if (i >= first && n->level() == 2)
      itemsByText[n->text].insert(i);
  }
  while (!in.atEnd()) {
    QByteArray titleBytes, renameBytes;
    uint8_t level = 0, flag = 0;
    if (!in.readText(titleBytes) || !in.readByte(level) ||
        (level == 2 && !in.readText(renameBytes)) || !in.readByte(flag)) {
      brokeOff = true;
      break;
    }
    Placement placement;
    if (flag != 0 && !in.readPlacement(placement)) {
      brokeOff = true;
      break;
    }
    const QString title = FromCp1250(titleBytes);

    TreeNode *node = nullptr;
    int nodeIndex = -1;
    if (level == 1) {
      const auto it = tablesByText.constFind(title);
      if (it != tablesByText.constEnd())
        node = nodes[size_t(*it)];
    } else {
      const auto it = itemsByText.constFind(title);
      if (it != itemsByText.constEnd() && !it->empty()) {
        nodeIndex = *it->begin();
        node = nodes[size_t(nodeIndex)];
      }
    }
    if (!node || !node->item)
      continue;

    QString caption;
    if (level == 2 && !renameBytes.isEmpty()) {
      caption = FromCp1250(renameBytes);
      if (nodeIndex >= 0 && caption != node->text) {
        auto old = itemsByText.find(node->text);
        old->erase(nodeIndex);
        if (old->empty())
          itemsByText.erase(old);
        itemsByText[caption].insert(nodeIndex);
      }
      app.tree.SetText(node, caption);
    } else {
      caption = node->item->GetTitle(false);
    }
    if (flag == 0)
      continue;
    if (maximised)
      placement.showCmd = 3;
    else if (placement.showCmd == 3)
      maximised = true;
    if (hooks.openWindow)
      hooks.openWindow(*node->item, caption, placement);
  }
  report.complete = !brokeOff;
  return report;
}

QByteArray EncodeProject(const Placement &projectPlacement, const WindowPlacementOf &windowOf) {
  AppState &app = App();
  QByteArray out;
  out.append(kProjectMagic);
  out.append('\0');
  AppendPlacement(out, projectPlacement);

  for (const auto &entry : app.tableList.entries) {
    appendText(out, entry->name);
    appendText(out, entry->displayName.isNull() ? entry->name : entry->displayName);
  }
  out.append('\0');

  for (const auto &entry : app.fileList.entries) {
    out.append(encodePath(entry->name));
    out.append('\0');
    appendText(out, entry->displayName.isNull() ? QString() : entry->displayName);
  }
  out.append('\0');

  app.tree.ForEach([&](TreeNode *node) {
    if (!node->item)
      return true;
    const int level = node->level();
    const QString title = node->item->GetTitle(true);
    appendText(out, title);
    out.append(char(level));
    if (level == 2)
      appendText(out, node->text != title ? node->text : QString());
    std::optional<Placement> window;
    if (level == 2 && windowOf)
      window = windowOf(*node->item);
    if (window) {
      out.append(char(1));
      AppendPlacement(out, *window);
    } else {
      out.append(char(0));
    }
    return true;
  });
  return out;
}

QString WithProjectExtension(const QString &path) {
  if (!path.contains(u'.'))
    return path + QStringLiteral(".prj");
  return path;
}

QString ProjectDirectoryOf(const QString &path) {
  qsizetype cut = path.lastIndexOf(QDir::separator());
  if (QDir::separator() != u'/')
    cut = std::max(cut, path.lastIndexOf(u'/'));
  if (cut < 0)
    return QString();
  return path.left(cut);
}

QString ProjectDirectory() {
  return ProjectDirectoryOf(App().projectPath);
}
