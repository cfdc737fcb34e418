/*
 * Walks the main window's tree both ways: up through Parent links to build a path text, and down
 * through children to find the node whose run-time folder holds a given folder definition.
 * FindNodeOfFolderPath narrows that downward search one ancestor folder at a time.
 */
#include "mainwin/NodePath.h"

#include <vector>

#include "folders/DbFolder.h"
#include "folders/RuleFolder.h"
#include "platform/ComCtrls.h"

AnsiString NodePathText(TTreeNode* node) {
  std::vector<TTreeNode*> path;
  // Nodes are gathered from node up to the top, then read in reverse so the top node's text comes
  // first.
  for (TTreeNode* n = node; n; n = n->Parent()) path.push_back(n);
  AnsiString text;
  for (auto it = path.rbegin(); it != path.rend(); ++it) text += "/" + (*it)->Text();
  return text;
}

CRuleFolder* NodeRuleFolder(TTreeNode* node) {
  auto* folder = node ? static_cast<CDbFolder*>(node->Data) : nullptr;
  return folder ? folder->Folder : nullptr;
}

TTreeNode* FindNodeOfFolder(CRuleFolder* folder, TTreeNode* node) {
  if (!node) return nullptr;
  if (NodeRuleFolder(node) == folder) return node;
  for (int i = node->Count() - 1; i >= 0; --i)
    if (TTreeNode* found = FindNodeOfFolder(folder, node->Item(i))) return found;
  return nullptr;
}

TTreeNode* FindNodeOfFolderPath(CRuleFolder* folder, TTreeNode* start) {
  if (!folder) return nullptr;
  std::vector<CRuleFolder*> chain;
  for (CRuleFolder* f = folder; f; f = f->Parent) chain.push_back(f);
  TTreeNode* node = start;
  for (auto it = chain.rbegin(); it != chain.rend() && node; ++it) node = FindNodeOfFolder(*it, node);
  return node;
}
