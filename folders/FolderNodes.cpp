// The nodes a folder adds under a node of the folder tree: single nodes, the value nodes of an
// enumeration folder with their page nodes, and the nodes of group siblings.
#include <algorithm>

#include "folders/DbFolder.h"
#include "folders/ExtendedItems.h"
#include "foundation/CapInfo.h"
#include "foundation/Listfunc.h"
#include "query/CondText.h"
#include "query/DbHandle.h"
#include "query/TableInfo.h"
#include "store/KvRecord.h"

// Set by EnumerateChildFolders when an enumeration is cut off at FOLDER_MAX_ENUM_NODES. It is
// atomic, so another thread may read it.
std::atomic<const AnsiString*> ExpandMessage{nullptr};

namespace {

// Whether a node of folder can have no child: the folder has no sub-folders and no group sibling
// may stand under node.
bool HasNoChildNodes(CRuleFolder* folder, CDbFolder* node) {
  if (folder->Children.Count() > 0) return false;
  std::vector<CRuleFolder*> siblings;
  CollectGroupSiblings(folder, node, siblings);
  return siblings.empty();
}

// Appends every node of from to to, leaving from empty.
void MoveNodes(CDbFolderList& from, CDbFolderList& to) {
  // Each slot is emptied before Clear, so that the nodes now held by to are not disposed of with
  // from.
  for (int i = 0; i < from.Count(); ++i) {
    to.Add(from.Get(i));
    from.SetItem(i, nullptr);
  }
  from.Clear();
}

// A value node of the enumeration item: its caption and the condition that selects the value.
void SetValueNode(CDbFolder* node, const AnsiString& item, const AnsiString& value, bool cut, bool textual) {
  // Take item T.a. A value 5 that is not textual gives "T.a = 5". A textual value ab gives "T.a =
  // 'ab'". A shortened ab gives the caption "ab＊" and "T.a LIKE 'ab%'". A shortened empty value
  // matches only the empty text, not every value.
  if (!textual) {
    node->Name = value;
    node->Condition = item + " = " + value;
  } else if (!cut) {
    node->Name = CutTextBytes(value);
    node->Condition = item + " = '" + EscapeQuotes(value) + "'";
  } else if (value.empty()) {
    node->Name = value;
    node->Condition = item + " = ''";
  } else {
    // The store shortened the value: the node stands for every value that begins with it.
    node->Name = value + SJ("＊");
    node->Condition = item + " LIKE '" + EscapeQuotes(EscapeLikeText(value)) + "%'";
  }
}

}  // namespace

void CRuleFolder::AddNodes(CDbFolder* parent, CDbFolderList& out) {
  // Kinds of zero or below add one node, and an enumeration adds value nodes. Any other kind adds
  // nothing.
  if (Kind <= 0)
    AddSingleNode(this, parent, out);
  else if (Kind == FOLDER_ENUMERATION)
    EnumerateChildFolders(this, parent, out);
}

void CRuleFolder::MakeChildNodes(CDbFolder* node) {
  // Sub-folders take precedence. Group siblings are added only for a folder without sub-folders,
  // under a node not marked NoChildren.
  if (Children.Count() > 0) {
    for (int i = 0; i < Children.Count(); ++i) Children.Get(i)->AddNodes(node, node->Children);
  } else if (!node->NoChildren) {
    AddGroupSiblingNodes(this, node, node->Children);
  }
}

void AddSingleNode(CRuleFolder* folder, CDbFolder* parent, CDbFolderList& out) {
  auto* node = new CDbFolder(parent);
  out.Add(node);
  node->Name = folder->Name;
  node->Condition = folder->Condition;
  node->Folder = folder;
  node->NoChildren = HasNoChildNodes(folder, node);
}

void CollectGroupSiblings(CRuleFolder*, CDbFolder* node, std::vector<CRuleFolder*>& out) {
  CRuleFolder* grouped = nullptr;
  // Walks up from node to the nearest node whose folder has a group. The group's members are that
  // folder's parent's children with the same group name. Folders already on the node's path are
  // then removed, so a member never repeats beneath itself.
  for (CDbFolder* n = node; n && !grouped; n = n->Parent)
    if (n->Folder && !n->Folder->Group.empty()) grouped = n->Folder;
  if (!grouped || !grouped->Parent) return;
  const CRuleFolderList& siblings = grouped->Parent->Children;
  for (int i = 0; i < siblings.Count(); ++i)
    if (siblings.Get(i)->Group == grouped->Group) out.push_back(siblings.Get(i));
  for (CDbFolder* n = node; n; n = n->Parent) out.erase(std::remove(out.begin(), out.end(), n->Folder), out.end());
}

void AddGroupSiblingNodes(CRuleFolder* folder, CDbFolder* node, CDbFolderList& out) {
  std::vector<CRuleFolder*> siblings;
  CollectGroupSiblings(folder, node, siblings);
  for (CRuleFolder* sibling : siblings) sibling->AddNodes(node, out);
}

void EnumerateChildFolders(CRuleFolder* folder, CDbFolder* parent, CDbFolderList& out) {
  CDbHandle* handle = folder->GetDbHandle();
  if (!handle) return;
  // The folder's own condition narrows which values come; the value nodes do not carry it.
  AnsiString condition = parent ? parent->GetNodeCondition() : AnsiString();
  if (!folder->Condition.empty())
    condition = condition.empty() ? folder->Condition : condition + " AND (" + folder->Condition + ")";
  AnsiString item = folder->EnumItem;
  // A bare item is qualified with the folder's table name.
  if (GetTablePart(item).empty()) item = folder->GetTableName() + "." + folder->EnumItem;
  // Items of the extended-items table are not enumerated; they get a single node.
  if (GetTablePart(item) == ExtendedItemsTableName()) {
    AddSingleNode(folder, parent, out);
    return;
  }
  {
    CCapInfoList columns;
    auto* column = new CCapInfo;
    column->Caption = item;
    column->Name = item;
    columns.Add(column);
    // Any join text that the extended items need is ANDed onto the condition.
    const AnsiString extra = folder->ResolveExtendedItems(condition, columns);
    if (!extra.empty()) condition = condition.empty() ? extra : "(" + condition + ") AND " + extra;
  }
  TStringList conditions;
  conditions.Add(condition);
  folder->AddReferencedTables(conditions, item);

  handle->EnumStartCond(condition, item, folder->StrLength);
  {
    std::vector<AnsiString> registered;
    TCvStrMacro_b registrar;
    registrar.Registered = &registered;
    registrar.Evaluate(condition, folder, handle);
  }
  TStringList values;
  int count = 0;
  // Polls EnumNextNB until it returns a negative result, until ExpandAbort turns nonzero, or until
  // FOLDER_MAX_ENUM_NODES values have arrived.
  while (ExpandAbort.load() == 0) {
    const int r = handle->EnumNextNB(values);
    if (r < 0) break;
    if (r == 1 && ++count >= FOLDER_MAX_ENUM_NODES) break;
  }
  handle->EnumEnd();
  // The message is set only for the cap, not for an abort.
  if (count >= FOLDER_MAX_ENUM_NODES && ExpandAbort.load() == 0) ExpandMessage = &SJ("フォルダの列挙を１万で中止しました。");
  // With no values, the folder still shows as one plain node.
  if (values.Count() == 0) {
    AddSingleNode(folder, parent, out);
    return;
  }

  QuickSortStrings(&values);
  const AnsiString type = handle->GetColumnType(item);
  const bool textual = type == "string" || type == "keyword";
  CDbFolderList made;
  for (int i = 0; i < values.Count(); ++i) {
    auto* node = new CDbFolder(parent);
    made.Add(node);
    node->Folder = folder;
    // A non-null object on a value marks it as shortened by the store.
    SetValueNode(node, folder->EnumItem, values[i], values.Objects(i) != nullptr, textual);
    // All value nodes share the same folder and parent, so the answer computed for the first node
    // holds for the rest.
    node->NoChildren = i == 0 ? HasNoChildNodes(folder, node) : made.Get(0)->NoChildren;
  }
  MakePageNodes(folder, parent, made);
  MoveNodes(made, out);
}

void MakePageNodes(CRuleFolder* folder, CDbFolder* parent, CDbFolderList& nodes) {
  const int m = folder->MaxEnumCount;
  // Pages are made only for m of at least 2. With m of 1, a page level would never shrink the
  // list. For example, with m = 10, 250 nodes become 25 pages, then 3 pages of pages.
  if (m <= 1) return;
  AnsiString suffix = SJ("～");
  while (nodes.Count() > m) {
    CDbFolderList pages;
    for (int i = 0; i < nodes.Count(); i += m) {
      auto* page = new CDbFolder(parent);
      pages.Add(page);
      page->PageNode = true;
      page->Fixed = true;
      page->Folder = folder;
      // A page is named after its first child. The "～" suffix is added only on the first level,
      // because upper levels inherit it from their first page.
      page->Name = nodes.Get(i)->Name + suffix;
      for (int k = i; k < std::min(i + m, nodes.Count()); ++k) {
        CDbFolder* node = nodes.Get(k);
        nodes.SetItem(k, nullptr);
        node->Parent = page;
        page->Children.Add(node);
        // A page's condition is the OR of its children's conditions, so selecting the page covers
        // every value in it.
        if (k > i) page->Condition += " OR ";
        page->Condition += node->Condition;
      }
    }
    nodes.Clear();
    MoveNodes(pages, nodes);
    suffix.clear();
  }
}
