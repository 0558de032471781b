#pragma once

#include "core/items/savefile.h"
// The project file: magic, the project window's placement, the table and file lists and
// one record per item node with the placement of its open window. No widgets here: the
// project window supplies the window operations as hooks.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class AnyStruct;

extern const char kProjectMagic[]; // "Vel-10 Monitor Project"

// A window placement as stored: show state (1 normal, 2 minimised, 3 maximised), the
// minimised position and the restored rectangle (right and bottom exclusive).
struct Placement {
  int32_t showCmd = 1;
  int32_t minX = -1;
  int32_t minY = -1;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const Placement &o) const {
    return showCmd == o.showCmd && minX == o.minX && minY == o.minY && left == o.left &&
           top == o.top && right == o.right && bottom == o.bottom;
  }
};
constexpr int kPlacementSize = 28;

void AppendPlacement(QByteArray &out, const Placement &placement);

// Bounds-checked reading of the project file image: every read fails instead of going
// past the end.
class ProjectReader {
public:
  explicit ProjectReader(const QByteArray &data) : data_(data) {}
  bool atEnd() const { return pos_ >= data_.size(); }
  qsizetype pos() const { return pos_; }
  // A NUL-terminated text; false when the end comes before the NUL.
  bool readText(QByteArray &text);
  bool readByte(uint8_t &value);
  bool peekByte(uint8_t &value) const;
  bool readPlacement(Placement &placement);

private:
  const QByteArray &data_;
  qsizetype pos_ = 0;
};

enum LoadProjectResult { ProjectLoaded = 0, ProjectNew = 1, ProjectNotProject = 2 };

struct ProjectLoadHooks {
  // Applies the project window's own placement.
  std::function<void(const Placement &)> applyProjectPlacement;
  // Opens the item's window with the caption and places it.
  std::function<void(AnyStruct &item, const QString &caption, const Placement &)> openWindow;
  // Imports a data file; the text importer when not set.
  std::function<bool(const QString &path, const QString &displayName)> importFile;
  // Told before the first data file and after each: files read so far of those listed.
  std::function<void(int done, int total)> fileRead;
  // Told when the data files are all read, before the node records are applied.
  std::function<void()> filesRead;
};

// Reads the project file at path into App(): the tables under the first top-level node
// (which the caller has added), the data files, the renames and the windows. A file cut
// short or damaged loads what parses before the damage.
LoadProjectResult LoadProjectFile(const QString &path, const ProjectLoadHooks &hooks);

struct ProjectLoadReport {
  LoadProjectResult result = ProjectNew;
  // False when the file ended or broke off before its last record: a save over it would
  // lose what could not be read.
  bool complete = true;
  // Display names of the tables whose database table was not found. They stay in the
  // project (tree, table list, file) so that nothing is lost when the database returns.
  QStringList missingTables;
};
ProjectLoadReport LoadProjectFileEx(const QString &path, const ProjectLoadHooks &hooks);

// The placement of the open history or summary window of an item, none when there is none.
using WindowPlacementOf = std::function<std::optional<Placement>(const AnyStruct &item)>;

// The bytes of the project file of App()'s project.
QByteArray EncodeProject(const Placement &projectPlacement, const WindowPlacementOf &windowOf);


// Project file path rule: a path without any '.' gets ".prj".
QString WithProjectExtension(const QString &path);
// The directory of a project file path, without the trailing separator.
QString ProjectDirectoryOf(const QString &path);
// The directory of the open project (where imports and copies from meter memory go).
QString ProjectDirectory();
