/*
 * Keeps a list that owns the entries and a hash from name to raw pointers into it; adding,
 * removing and clearing update both. An entry's name must stay unchanged while it is registered,
 * because removal finds its index slot by that name. Exact names are found through the hash, and
 * file paths fall back to stepping through the list.
 */
#include "core/items/registry.h"

#include "core/items/appstate.h"

#include <algorithm>

int Registry::indexOf(const DataStruct *entry) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    ++entriesScanned;
    if (entries[i].get() == entry)
      return int(i);
  }
  return -1;
}

DataStruct *RegistryAdd(Registry &registry, const QString &name, const QString &displayName) {
  auto entry = std::make_unique<DataStruct>();
  entry->name = name;
  // An empty display name is no display name: the node then shows the name itself.
  entry->displayName = displayName.isEmpty() ? QString() : displayName;
  // The index takes the raw pointer first, because the move on the next line leaves the local one
  // empty.
  registry.byName[name].push_back(entry.get());
  registry.entries.push_back(std::move(entry));
  return registry.entries.back().get();
}

DataStruct *RegistryAt(Registry &registry, int index) {
  if (registry.entries.empty())
    return nullptr;
  // A negative index takes no step and so stays at the head.
  if (index < 0)
    index = 0;
  if (size_t(index) >= registry.entries.size())
    return nullptr;
  return registry.entries[size_t(index)].get();
}

DataStruct *RegistryFind(Registry &registry, const QString &name) {
  const auto it = registry.byName.constFind(name);
  // Among entries with the same name, the one added first wins.
  return it == registry.byName.constEnd() || it->empty() ? nullptr : it->front();
}

DataStruct *RegistryFindFile(Registry &registry, const QString &path) {
  if (DataStruct *exact = RegistryFind(registry, path))
    return exact;
  const QString wanted = CanonicalFilePath(path);
  for (auto &entry : registry.entries) {
    // Worked out once per entry and then kept, so later searches only compare strings.
    if (entry->canonicalName.isEmpty())
      entry->canonicalName = CanonicalFilePath(entry->name);
    if (entry->canonicalName == wanted)
      return entry.get();
  }
  return nullptr;
}

void RegistryRemove(Registry &registry, DataStruct *entry) {
  if (!entry)
    return;
  auto it = std::find_if(registry.entries.begin(), registry.entries.end(),
                         [entry](const auto &e) { return e.get() == entry; });
  if (it == registry.entries.end())
    return;
  // The index is cleaned first, since it needs the entry's name and erasing from the list destroys
  // the entry.
  const auto named = registry.byName.find(entry->name);
  if (named != registry.byName.end()) {
    std::vector<DataStruct *> &same = *named;
    same.erase(std::remove(same.begin(), same.end(), entry), same.end());
    if (same.empty())
      registry.byName.erase(named);
  }
  registry.entries.erase(it);
}

QString RegistrySetDisplayName(DataStruct *entry, const QString &text) {
  if (!entry)
    return text;
  // Typing the entry's own name drops the separate display name instead of storing a copy.
  if (text == entry->name) {
    entry->displayName = QString();
    return entry->name;
  }
  entry->displayName = text;
  return entry->displayName;
}

void RegistryClear(Registry &registry) {
  registry.byName.clear();
  registry.entries.clear();
}
