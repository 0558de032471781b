#pragma once
// The head of a project file as the benchmarks write it: the magic, the project window's
// placement, no tables, and the data files by name. Node records may follow.

#include "core/files/projfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <vector>

inline QByteArray BenchProjectHead(const std::vector<QString> &files) {
  QByteArray out(kProjectMagic);
  out.append('\0');
  AppendPlacement(out, Placement{1, -1, -1, 0, 0, 300, 400});
  out.append('\0');
  for (const QString &f : files) {
    out += QFile::encodeName(f);
    out.append('\0');
    out.append('\0');
  }
  out.append('\0');
  return out;
}
