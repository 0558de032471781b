#pragma once
// The project tree: "Zestawienia" with the tables, then one node per data file with its
// "Historie" and "Całkowite" groups and the items under them. Nodes own their items.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/items/items.h"

class ProjectTree;

struct TreeNode {
  QString text;
  std::unique_ptr<AnyStruct> item;
  TreeNode *parent = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children;
  bool expanded = false;
  ProjectTree *tree = nullptr; // the tree the node belongs to; null while detached
  int rowIndex = 0;            // kept by the tree; row() checks it before trusting it

  int level() const;
  int row() const; // index among its parent's children (or among the top-level nodes)
  TreeNode *child(int i) const { return children.at(size_t(i)).get(); }
  int childCount() const { return int(children.size()); }
};

// Told about every structural change so that a view model can follow the tree.
class TreeListener {
public:
  virtual ~TreeListener() = default;
  virtual void beginInsert(TreeNode *parent, int row) = 0; // parent null: top level
  virtual void endInsert() = 0;
  virtual void beginRemove(TreeNode *parent, int row) = 0;
  virtual void endRemove() = 0;
  virtual void nodeChanged(TreeNode *node) = 0;
  virtual void beginReset() {}
  virtual void endReset() {}
};

struct DataFileNodes {
  TreeNode *file = nullptr;
  TreeNode *histories = nullptr;
  TreeNode *summaries = nullptr;
};

// How much work the tree did looking things up, so that tests can hold it constant per
// added file without timing anything.
struct TreeWork {
  int64_t walks = 0;        // walks over the whole tree
  int64_t nodesVisited = 0; // nodes those walks and the sibling scans visited
  int64_t rowScans = 0;     // row lookups that had to scan the siblings
};

class ProjectTree {
public:
  ProjectTree() = default;
  ~ProjectTree();
  ProjectTree(const ProjectTree &) = delete;
  ProjectTree &operator=(const ProjectTree &) = delete;

  std::vector<std::unique_ptr<TreeNode>> topLevel;
  TreeListener *listener = nullptr;

  // Appends a top-level node with no item.
  TreeNode *AddTopNode(const QString &text);
  DataFileNodes AddDataFileNode(const QString &text);
  TreeNode *AddItemNode(TreeNode *group, const QString &text, std::unique_ptr<AnyStruct> item);
  // Tree index (pre-order over all nodes) of the first data-file node; Count() when none.
  int FirstDataFileIndex() const;
  void ExpandAll(TreeNode *node);
  // Sets the node's expansion flag; the view follows at its next TakeExpansionChanges.
  void SetExpanded(TreeNode *node, bool expanded);
  // The nodes whose expansion flag changed (or that gained children while expanded) since
  // the last call, in the order they changed; the list is emptied.
  std::vector<TreeNode *> TakeExpansionChanges();
  // Keeps the node for the next TakeExpansionChanges (a view not ready for it yet).
  void MarkExpansionChanged(TreeNode *node);
  void SetText(TreeNode *node, const QString &text);
  // Removes the node with its subtree, releasing the items.
  void Remove(TreeNode *node);
  void Clear();

  int Count() const;                 // all nodes
  TreeNode *At(int treeIndex) const; // pre-order index
  int IndexOf(const TreeNode *node) const;
  // Walks every node in pre-order; stop by returning false.
  void ForEach(const std::function<bool(TreeNode *)> &visit) const;
  TreeNode *FindItemNode(const AnyStruct *item) const;
  int topRow(const TreeNode *node) const;

  mutable TreeWork work;

private:
  void forgetSubtree(const TreeNode *node);
  std::vector<TreeNode *> expansionChanges_;
  std::unordered_set<const TreeNode *> expansionChanged_;
};
