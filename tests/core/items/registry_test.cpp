/*
 * Checks a list of entries, each with a name and an optional display name: adding, lookup by
 * position or by name, renaming, removal and clearing. RegistryAdd hands back a pointer, and the
 * tests compare pointers to tell entries apart, even those with equal names. The list and the
 * index by name describe the same entries, so a removal has to update both.
 */
#include "core/items/registry.h"

#include <gtest/gtest.h>

TEST(Registry, AddAtFind) {
  Registry r;
  EXPECT_EQ(RegistryAt(r, 0), nullptr);
  EXPECT_EQ(RegistryAt(r, -1), nullptr);
  DataStruct *a = RegistryAdd(r, "/p/a.txt", QString());
  DataStruct *b = RegistryAdd(r, "/p/b.txt", "Bee");
  DataStruct *dup = RegistryAdd(r, "/p/a.txt", QString()); // no duplicate check
  EXPECT_EQ(r.size(), 3);
  EXPECT_TRUE(a->displayName.isNull());
  EXPECT_EQ(b->displayName, "Bee");
  EXPECT_EQ(RegistryAt(r, 0), a);
  EXPECT_EQ(RegistryAt(r, 1), b);
  EXPECT_EQ(RegistryAt(r, 2), dup);
  EXPECT_EQ(RegistryAt(r, 3), nullptr);
  EXPECT_EQ(RegistryAt(r, 1000), nullptr);
  // A negative position is clamped to the first entry, while one past the end gives nullptr. With
  // three entries, -100 gives a and 3 gives nothing; in an empty registry even -1 has no entry to
  // fall back on.
  EXPECT_EQ(RegistryAt(r, -1), a);
  EXPECT_EQ(RegistryAt(r, -100), a);
  EXPECT_EQ(RegistryFind(r, "/p/a.txt"), a); // the first of equal names
  EXPECT_EQ(RegistryFind(r, "/p/A.txt"), nullptr);
  EXPECT_EQ(RegistryFind(r, "/p/b.txt"), b);
  EXPECT_EQ(RegistryFind(r, ""), nullptr);
  EXPECT_EQ(r.indexOf(b), 1);
  EXPECT_EQ(r.indexOf(nullptr), -1);
}

TEST(Registry, EmptyDisplayNameIsNone) {
  Registry r;
  EXPECT_TRUE(RegistryAdd(r, "x", "")->displayName.isNull());
}

TEST(Registry, SetDisplayName) {
  Registry r;
  DataStruct *e = RegistryAdd(r, "2024_05_17_08_30_05", "2024-05-17 08:30:05");
  EXPECT_EQ(RegistrySetDisplayName(e, "Tydzień 20"), QStringLiteral("Tydzień 20"));
  EXPECT_EQ(e->displayName, QStringLiteral("Tydzień 20"));
  // Giving an entry its own name as display name clears the field, yet the caller still gets back
  // the text to show.
  EXPECT_EQ(RegistrySetDisplayName(e, "2024_05_17_08_30_05"), "2024_05_17_08_30_05");
  EXPECT_TRUE(e->displayName.isNull());
  EXPECT_EQ(RegistrySetDisplayName(e, "2024_05_17_08_30_06"), "2024_05_17_08_30_06");
  EXPECT_EQ(RegistrySetDisplayName(nullptr, "t"), "t");
}

TEST(Registry, RemoveHeadTailMiddleAndNone) {
  Registry r;
  DataStruct *a = RegistryAdd(r, "a", {});
  DataStruct *b = RegistryAdd(r, "b", {});
  DataStruct *c = RegistryAdd(r, "c", {});
  DataStruct *d = RegistryAdd(r, "d", {});
  RegistryRemove(r, nullptr);
  EXPECT_EQ(r.size(), 4);
  RegistryRemove(r, a);
  EXPECT_EQ(RegistryAt(r, 0), b);
  RegistryRemove(r, d);
  EXPECT_EQ(RegistryAt(r, 1), c);
  EXPECT_EQ(RegistryAt(r, 2), nullptr);
  DataStruct foreign;
  // An entry that was never in the list is ignored, so the size stays at 2.
  RegistryRemove(r, &foreign);
  EXPECT_EQ(r.size(), 2);
  RegistryRemove(r, b);
  EXPECT_EQ(RegistryAt(r, 0), c);
  RegistryClear(r);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(RegistryAt(r, -1), nullptr);
}

// Names are found through the index: a long list is never stepped through, duplicates give
// the first of their name, and removals keep the index right.
TEST(Registry, FindUsesTheIndexAndKeepsTheFirstOfDuplicates) {
  Registry r;
  for (int i = 0; i < 1000; ++i)
    RegistryAdd(r, QStringLiteral("/p/%1.txt").arg(i), QString());
  DataStruct *first = RegistryAdd(r, "/p/dup.txt", "pierwszy");
  DataStruct *second = RegistryAdd(r, "/p/dup.txt", "drugi");
  // Zeroed here so that the check below counts these lookups alone, not the thousand additions.
  r.entriesScanned = 0;
  EXPECT_EQ(RegistryFind(r, "/p/999.txt"), RegistryAt(r, 999));
  EXPECT_EQ(RegistryFind(r, "/p/0.txt"), RegistryAt(r, 0));
  EXPECT_EQ(RegistryFind(r, "/p/1000.txt"), nullptr);
  EXPECT_EQ(RegistryFind(r, "/P/0.txt"), nullptr);
  EXPECT_EQ(RegistryFind(r, "/p/dup.txt"), first);
  EXPECT_EQ(r.entriesScanned, 0);
  RegistryRemove(r, first);
  EXPECT_EQ(RegistryFind(r, "/p/dup.txt"), second);
  RegistryRemove(r, second);
  EXPECT_EQ(RegistryFind(r, "/p/dup.txt"), nullptr);
  RegistryRemove(r, RegistryAt(r, 5));
  EXPECT_EQ(RegistryFind(r, "/p/5.txt"), nullptr);
  // With position 5 gone, the later entries move down by one, so /p/6.txt now stands at 5.
  EXPECT_EQ(RegistryFind(r, "/p/6.txt"), RegistryAt(r, 5));
  RegistryClear(r);
  EXPECT_EQ(RegistryFind(r, "/p/6.txt"), nullptr);
  EXPECT_TRUE(r.byName.isEmpty());
}
