/*
 * Keeps the project tree and reports its changes to an optional listener. Parents own their
 * children through unique_ptr, so the raw pointers handed out stay valid until the node or an
 * ancestor is removed. Structural changes are bracketed by a begin call made before the vectors
 * change and an end call made after. Lookups and tree indexes rest on one pre-order walk, which
 * costs time linear in the number of nodes.
 */
#include "data/projecttree.h"

#include <algorithm>

int TreeNode::level() const {
  int n = 0;
  for (const TreeNode *p = parent; p; p = p->parent)
    ++n;
  return n;
}

// Gives -1 for a detached node with no parent, or when the owner does not list it.
int TreeNode::row() const {
  if (parent) {
    for (size_t i = 0; i < parent->children.size(); ++i)
      if (parent->children[i].get() == this)
        return int(i);
    return -1;
  }
  return tree ? tree->topRow(this) : -1;
}

namespace {

void adopt(TreeNode *node, ProjectTree *tree) {
  node->tree = tree;
  for (auto &child : node->children)
    adopt(child.get(), tree);
}

int subtreeSize(const TreeNode *node) {
  int n = 1;
  for (const auto &child : node->children)
    n += subtreeSize(child.get());
  return n;
}

// A false from the visitor is passed up through every level, so it ends the whole walk and not
// just the current branch.
bool walk(TreeNode *node, const std::function<bool(TreeNode *)> &visit) {
  if (!visit(node))
    return false;
  for (auto &child : node->children)
    if (!walk(child.get(), visit))
      return false;
  return true;
}

std::unique_ptr<TreeNode> makeNode(const QString &text) {
  auto node = std::make_unique<TreeNode>();
  node->text = text;
  return node;
}

} // namespace

ProjectTree::~ProjectTree() {
  // A listener may already be gone when the tree dies; it is not told.
  listener = nullptr;
  topLevel.clear();
}

TreeNode *ProjectTree::AddTopNode(const QString &text) {
  auto node = makeNode(text);
  node->tree = this;
  TreeNode *raw = node.get();
  if (listener)
    listener->beginInsert(nullptr, int(topLevel.size()));
  topLevel.push_back(std::move(node));
  if (listener)
    listener->endInsert();
  return raw;
}

// The file node gets its two groups before it joins the tree, so the listener hears of one
// insertion with the subtree complete. The raw pointers are taken before the moves, which shift
// ownership but leave the nodes where they are.
DataFileNodes ProjectTree::AddDataFileNode(const QString &text) {
  auto file = makeNode(text);
  auto histories = makeNode(QStringLiteral("Historie"));
  auto summaries = makeNode(QStringLiteral("Całkowite"));
  DataFileNodes nodes{file.get(), histories.get(), summaries.get()};
  histories->parent = file.get();
  summaries->parent = file.get();
  file->children.push_back(std::move(histories));
  file->children.push_back(std::move(summaries));
  adopt(file.get(), this);
  if (listener)
    listener->beginInsert(nullptr, int(topLevel.size()));
  topLevel.push_back(std::move(file));
  if (listener)
    listener->endInsert();
  return nodes;
}

// The group must belong to this tree, since the new node takes its tree pointer from here. With a
// null group the item, already handed over, is destroyed on return.
TreeNode *ProjectTree::AddItemNode(TreeNode *group, const QString &text,
                                   std::unique_ptr<AnyStruct> item) {
  if (!group)
    return nullptr;
  auto node = makeNode(text);
  node->item = std::move(item);
  node->parent = group;
  node->tree = this;
  TreeNode *raw = node.get();
  if (listener)
    listener->beginInsert(group, group->childCount());
  group->children.push_back(std::move(node));
  if (listener)
    listener->endInsert();
  return raw;
}

// Relies on the tables node being the first top-level node. With two tables under it, its subtree
// fills indexes 0 to 2 and the first data file is at 3.
int ProjectTree::FirstDataFileIndex() const {
  if (topLevel.size() < 2)
    return Count();
  return subtreeSize(topLevel.front().get());
}

// A null node stands for the whole tree.
void ProjectTree::ExpandAll(TreeNode *node) {
  if (!node) {
    for (auto &top : topLevel)
      ExpandAll(top.get());
    return;
  }
  node->expanded = true;
  if (listener)
    listener->nodeChanged(node);
  for (auto &child : node->children)
    ExpandAll(child.get());
}

void ProjectTree::SetText(TreeNode *node, const QString &text) {
  if (!node)
    return;
  node->text = text;
  if (listener)
    listener->nodeChanged(node);
}

// Finds the node by address among its siblings and does nothing if it is not there. Afterwards
// pointers to it and to its descendants are dead.
void ProjectTree::Remove(TreeNode *node) {
  if (!node)
    return;
  auto &siblings = node->parent ? node->parent->children : topLevel;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [node](const auto &n) { return n.get() == node; });
  if (it == siblings.end())
    return;
  const int row = int(it - siblings.begin());
  // The row is announced while the node is still in place, as the listener may need to look at it.
  if (listener)
    listener->beginRemove(node->parent, row);
  // The node leaves the tree before its items are released, so that nothing reached
  // through the tree during their release finds a half-destroyed node.
  std::unique_ptr<TreeNode> doomed = std::move(*it);
  siblings.erase(it);
  if (listener)
    listener->endRemove();
  doomed.reset();
}

void ProjectTree::Clear() {
  if (listener)
    listener->beginReset();
  std::vector<std::unique_ptr<TreeNode>> doomed;
  // The swap leaves topLevel empty before the first item is released, so code run by a release
  // sees an empty tree.
  doomed.swap(topLevel);
  doomed.clear();
  if (listener)
    listener->endReset();
}

int ProjectTree::Count() const {
  int n = 0;
  for (const auto &top : topLevel)
    n += subtreeSize(top.get());
  return n;
}

// Counts nodes in pre-order from 0 and gives null for a negative index or one past the end.
TreeNode *ProjectTree::At(int treeIndex) const {
  if (treeIndex < 0)
    return nullptr;
  TreeNode *found = nullptr;
  int i = 0;
  ForEach([&](TreeNode *node) {
    if (i++ == treeIndex) {
      found = node;
      return false;
    }
    return true;
  });
  return found;
}

// The inverse of At; a null or foreign node gives -1.
int ProjectTree::IndexOf(const TreeNode *node) const {
  int i = 0;
  int found = -1;
  ForEach([&](TreeNode *n) {
    if (n == node) {
      found = i;
      return false;
    }
    ++i;
    return true;
  });
  return found;
}

// The visitor must not add or remove nodes, because the walk holds iterators into the child
// vectors.
void ProjectTree::ForEach(const std::function<bool(TreeNode *)> &visit) const {
  for (const auto &top : topLevel)
    if (!walk(top.get(), visit))
      return;
}

TreeNode *ProjectTree::FindItemNode(const AnyStruct *item) const {
  // Nodes without an item hold a null pointer, so a null search would match the first of them.
  if (!item)
    return nullptr;
  TreeNode *found = nullptr;
  ForEach([&](TreeNode *node) {
    if (node->item.get() == item) {
      found = node;
      return false;
    }
    return true;
  });
  return found;
}

int ProjectTree::topRow(const TreeNode *node) const {
  for (size_t i = 0; i < topLevel.size(); ++i)
    if (topLevel[i].get() == node)
      return int(i);
  return -1;
}
