#pragma once
// The project tree: "Zestawienia" with the tables, then one node per data file with its
// "Historie" and "Całkowite" groups and the items under them. Nodes own their items.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "data/items.h"

class ProjectTree;

struct TreeNode {
  QString text;
  std::unique_ptr<AnyStruct> item;
  TreeNode *parent = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children;
  bool expanded = false;
  ProjectTree *tree = nullptr; // the tree the node belongs to; null while detached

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
};
