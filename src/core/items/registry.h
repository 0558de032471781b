#pragma once
// The two registries of an open project: the file list and the table list.

#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct DataStruct {
  QString name;
  QString displayName; // null when absent
  // False when the import of this data file stopped before its end.
  bool readToEnd = true;
  // True while the data file holds less than its items: a rewrite failed and waits for
  // the next chance.
  bool writePending = false;
  // The canonical path of a file-list entry, worked out on first comparison.
  QString canonicalName;
};

// Entries in insertion order; an entry's address stays valid until it is removed. Change
// the entries only through the Registry functions, which keep the name index.
class Registry {
public:
  std::vector<std::unique_ptr<DataStruct>> entries;
  bool empty() const { return entries.empty(); }
  int size() const { return int(entries.size()); }
  int indexOf(const DataStruct *entry) const;
  // The entries of each name in list order, so that finding a name costs the same however
  // long the list is.
  QHash<QString, std::vector<DataStruct *>> byName;
  // Entries compared by the lookups that had to step through the list (tests).
  mutable int64_t entriesScanned = 0;
};

DataStruct *RegistryAdd(Registry &registry, const QString &name, const QString &displayName);
DataStruct *RegistryAt(Registry &registry, int index);
DataStruct *RegistryFind(Registry &registry, const QString &name);
// The file-list entry of the same file as path (canonical paths compared: a relative or
// unclean spelling, or a link, finds the entry of the file it names), null when none.
DataStruct *RegistryFindFile(Registry &registry, const QString &path);
void RegistryRemove(Registry &registry, DataStruct *entry);
QString RegistrySetDisplayName(DataStruct *entry, const QString &text);
void RegistryClear(Registry &registry);
