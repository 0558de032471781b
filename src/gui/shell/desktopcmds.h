#pragma once
// What a desktop user expects beside the original commands: files opened from the command
// line and from the file manager, several files per dialog, the recent projects, the
// print preview, and exports of histories, graphs and tables for other programs.

#include <QSize>
#include <QString>
#include <QStringList>

class QMenu;
class QMimeData;
class QPainter;
class TMainForm1;
class TMyForm;

// How a file handed to the program from outside is opened.
enum class OpenRoad {
  Missing,       // not a readable regular file
  Project,       // a project file (told by its magic)
  Binary,        // a meter's binary file: a meter file's extension and a known first byte
  Text,          // anything else goes to the text importer
  ForeignProject // a .prj file that is not a project of this program
};
OpenRoad ClassifyOpenedFile(const QString &path);

// The local files of a drop from outside the program (empty for anything else).
QStringList DroppedLocalFiles(const QMimeData *data);

// Opens what the user handed over: a project file opens (the first, when several), data
// files go into the open project, each through its own importer (meter files through the
// background import). Every file that cannot be taken is told in one message.
void OpenHandedFiles(TMainForm1 &main, const QStringList &paths);
// "Otwórz" with several files: each through the text importer; failures told at the end.
void ImportTextFiles(TMainForm1 &main, const QStringList &paths);

// The recent projects, newest first, at most kRecentProjects.
constexpr int kRecentProjects = 8;
QStringList RecentProjects();
void RememberRecentProject(const QString &path);
// Fills the "Ostatnie projekty" menu: one entry per project, disabled when its file is gone.
void FillRecentProjectsMenu(TMainForm1 &main, QMenu &menu);

// The form the print command prints now: the distribution or table-graph dialog when one
// is active, otherwise the active data window.
TMyForm *PrintTarget(TMainForm1 &main);
void ShowPrintPreview(TMainForm1 &main);

// A history, distribution or table-graph window drawn as a picture of the given size,
// laid out as its printed page; vector is true for a device that keeps lines as lines.
void DrawPicture(TMyForm &form, QPainter &painter, const QSize &size, bool vector);
// Writes the picture as PNG or SVG (by the file's extension); false when it cannot be
// written.
bool SavePicture(TMyForm &form, const QString &path, const QSize &size);
// The commands: ask for the size and the file, then write.
void ExportPictureCommand(TMainForm1 &main, TMyForm *form);
void ExportHistoryCsvCommand(TMainForm1 &main);
void ExportTableCsvCommand(TMainForm1 &main);
