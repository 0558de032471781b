/*
 * Builds and edits a forest of nodes that own their children and items, bracketing each structural
 * change between a begin and an end call to the listener when there is one. Stored row numbers
 * make row lookups cheap, while lookups by tree index or by item walk the nodes in pre-order
 * through ForEach. Changed expansion flags gather in a vector, which keeps their order, and a set,
 * which bars duplicates, until TakeExpansionChanges empties both. Those hold raw pointers, so
 * removal has to drop a node from them before it is destroyed.
 */
#include "core/items/projecttree.h"

#include <algorithm>

// Counts the parents above the node: 0 for a top-level node, 2 for an item under a data file's
// group.
int TreeNode::level() const {
  int n = 0;
  for (const TreeNode *p = parent; p; p = p->parent)
    ++n;
  return n;
}

int TreeNode::row() const {
  if (parent) {
    const auto &siblings = parent->children;
    // The stored row counts only if that slot really holds this node. Otherwise the siblings are
    // scanned, which is slower but still right, and the stored row is left as it was.
    if (rowIndex >= 0 && size_t(rowIndex) < siblings.size() &&
        siblings[size_t(rowIndex)].get() == this)
      return rowIndex;
    if (tree)
      ++tree->work.rowScans;
    for (size_t i = 0; i < siblings.size(); ++i)
      if (siblings[i].get() == this)
        return int(i);
    return -1;
  }
  // A top-level node has no parent to ask, so it needs its tree pointer; a detached node gets -1.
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

// A false from the visitor passes up through every level of the recursion, so it ends the whole
// walk and not just the current branch.
bool walk(TreeNode *node, const std::function<bool(TreeNode *)> &visit, TreeWork &work) {
  ++work.nodesVisited;
  if (!visit(node))
    return false;
  for (auto &child : node->children)
    if (!walk(child.get(), visit, work))
      return false;
  return true;
}

// Row numbers of the siblings from the given one on, after an insertion or removal.
void renumber(std::vector<std::unique_ptr<TreeNode>> &siblings, size_t from) {
  for (size_t i = from; i < siblings.size(); ++i)
    siblings[i]->rowIndex = int(i);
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
  // Set before endInsert, so that a listener asking for the row there gets it without a scan.
  node->rowIndex = int(topLevel.size());
  TreeNode *raw = node.get();
  if (listener)
    listener->beginInsert(nullptr, int(topLevel.size()));
  topLevel.push_back(std::move(node));
  if (listener)
    listener->endInsert();
  return raw;
}

// The file node and its two groups are joined before the tree gets them, so the listener hears of
// one inserted row whose children are already in place. The raw pointers returned stay valid
// because moving a unique_ptr does not move the node.
DataFileNodes ProjectTree::AddDataFileNode(const QString &text) {
  auto file = makeNode(text);
  auto histories = makeNode(QStringLiteral("Historie"));
  auto summaries = makeNode(QStringLiteral("Całkowite"));
  DataFileNodes nodes{file.get(), histories.get(), summaries.get()};
  histories->parent = file.get();
  summaries->parent = file.get();
  histories->rowIndex = 0;
  summaries->rowIndex = 1;
  file->rowIndex = int(topLevel.size());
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

TreeNode *ProjectTree::AddItemNode(TreeNode *group, const QString &text,
                                   std::unique_ptr<AnyStruct> item) {
  // The item was passed by value, so without a group it is destroyed on return.
  if (!group)
    return nullptr;
  auto node = makeNode(text);
  node->item = std::move(item);
  node->parent = group;
  node->tree = this;
  node->rowIndex = group->childCount();
  TreeNode *raw = node.get();
  if (listener)
    listener->beginInsert(group, group->childCount());
  group->children.push_back(std::move(node));
  if (listener)
    listener->endInsert();
  // A view shows the children of an expanded node only once it is told again.
  if (group->expanded && group->childCount() == 1)
    MarkExpansionChanged(group);
  return raw;
}

// The first top-level node is taken to be the one with the tables, so the second one's pre-order
// index equals the size of the first subtree: with three tables, 1 + 3 = 4.
int ProjectTree::FirstDataFileIndex() const {
  if (topLevel.size() < 2)
    return Count();
  return subtreeSize(topLevel.front().get());
}

void ProjectTree::ExpandAll(TreeNode *node) {
  if (!node) {
    for (auto &top : topLevel)
      ExpandAll(top.get());
    return;
  }
  // Nodes already expanded are not marked again, but their children are still visited. A parent is
  // marked before its children, so the view gets them in that order.
  if (!node->expanded) {
    node->expanded = true;
    MarkExpansionChanged(node);
    if (listener)
      listener->nodeChanged(node);
  }
  for (auto &child : node->children)
    ExpandAll(child.get());
}

void ProjectTree::SetExpanded(TreeNode *node, bool expanded) {
  if (!node || node->expanded == expanded)
    return;
  node->expanded = expanded;
  MarkExpansionChanged(node);
  if (listener)
    listener->nodeChanged(node);
}

void ProjectTree::MarkExpansionChanged(TreeNode *node) {
  // Without a listener there is no view to follow the flags.
  if (!listener || !node)
    return;
  // A node switched twice is listed once, at the place of its first change, so the taker has to
  // read the current flag from the node.
  if (expansionChanged_.insert(node).second)
    expansionChanges_.push_back(node);
}

std::vector<TreeNode *> ProjectTree::TakeExpansionChanges() {
  std::vector<TreeNode *> changes;
  changes.swap(expansionChanges_);
  expansionChanged_.clear();
  return changes;
}

// Has to run while the subtree is still alive; otherwise TakeExpansionChanges would hand out
// pointers to destroyed nodes.
void ProjectTree::forgetSubtree(const TreeNode *node) {
  if (expansionChanged_.empty())
    return;
  if (expansionChanged_.erase(node))
    expansionChanges_.erase(std::find(expansionChanges_.begin(), expansionChanges_.end(), node));
  for (const auto &child : node->children)
    forgetSubtree(child.get());
}

void ProjectTree::SetText(TreeNode *node, const QString &text) {
  if (!node)
    return;
  node->text = text;
  if (listener)
    listener->nodeChanged(node);
}

void ProjectTree::Remove(TreeNode *node) {
  if (!node)
    return;
  auto &siblings = node->parent ? node->parent->children : topLevel;
  // Searches by address instead of using the stored row; a node not found among its siblings is
  // left alone and the listener hears nothing.
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [node](const auto &n) { return n.get() == node; });
  if (it == siblings.end())
    return;
  const int row = int(it - siblings.begin());
  if (listener)
    listener->beginRemove(node->parent, row);
  forgetSubtree(node);
  // The node leaves the tree before its items are released, so that nothing reached
  // through the tree during their release finds a half-destroyed node.
  std::unique_ptr<TreeNode> doomed = std::move(*it);
  siblings.erase(it);
  // Only later siblings shift: removing row 1 of four turns rows 2 and 3 into 1 and 2. This comes
  // before endRemove so that the listener sees the final rows.
  renumber(siblings, size_t(row));
  if (listener)
    listener->endRemove();
  doomed.reset();
}

void ProjectTree::Clear() {
  if (listener)
    listener->beginReset();
  std::vector<std::unique_ptr<TreeNode>> doomed;
  // As in Remove, the tree is already empty when the items are destroyed.
  doomed.swap(topLevel);
  expansionChanges_.clear();
  expansionChanged_.clear();
  doomed.clear();
  if (listener)
    listener->endReset();
}

int ProjectTree::Count() const {
  ++work.walks;
  int n = 0;
  for (const auto &top : topLevel)
    n += subtreeSize(top.get());
  return n;
}

TreeNode *ProjectTree::At(int treeIndex) const {
  if (treeIndex < 0)
    return nullptr;
  TreeNode *found = nullptr;
  int i = 0;
  ForEach([&](TreeNode *node) {
    // Compares before counting on, so index 0 is the first top-level node; an index past the end
    // leaves the result null.
    if (i++ == treeIndex) {
      found = node;
      return false;
    }
    return true;
  });
  return found;
}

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

// The visitor must not add or remove nodes, as that could invalidate the iterators of the loops in
// progress.
void ProjectTree::ForEach(const std::function<bool(TreeNode *)> &visit) const {
  ++work.walks;
  for (const auto &top : topLevel)
    if (!walk(top.get(), visit, work))
      return;
}

TreeNode *ProjectTree::FindItemNode(const AnyStruct *item) const {
  // Nodes without an item hold null, so a null argument would otherwise match the first of them.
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
  if (node && node->rowIndex >= 0 && size_t(node->rowIndex) < topLevel.size() &&
      topLevel[size_t(node->rowIndex)].get() == node)
    return node->rowIndex;
  ++work.rowScans;
  for (size_t i = 0; i < topLevel.size(); ++i)
    if (topLevel[i].get() == node)
      return int(i);
  return -1;
}
