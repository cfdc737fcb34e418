// Records of the list dropped on a folder: the plan of what the drop means (copy, move or relate
// into the target table, take the values the target node's condition names, run the target
// folder's command), the popup that asks between copy and move, and the older table-folder form.
#include <functional>

#include "folders/DbFolder.h"
#include "folders/FolderDialogs.h"
#include "folders/RecordDrop.h"
#include "folders/RuleFolder.h"
#include "foundation/CapInfo.h"
#include "foundation/Lexer.h"
#include "foundation/StrMacro.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "query/CondText.h"
#include "query/DbHandle.h"

// Hook that the drop popup calls as it opens, given the menu; while it is empty the popup opens
// without it.
std::function<void(TPopupMenu* menu)> OnDropPopup;

// Only asks whether a drop would do anything: with execute false, TransferRecords builds the plan
// and returns whether it holds a step, but never shows the popup or starts a run.
bool CRuleFolder::CanDropRecords(CDbFolder* target, CDbFolder* source, CCapInfoList* columns, CStringsList* rows,
                                 TStringGridEx* grid, bool copy) {
  return TransferRecords(target, source, columns, rows, grid, copy, false);
}

// The same plan with execute true, so the copy/move popup may be shown and a non-empty plan goes
// on to ConfirmDropRecords.
bool CRuleFolder::DoDropRecords(CDbFolder* target, CDbFolder* source, CCapInfoList* columns, CStringsList* rows,
                                TStringGridEx* grid, bool copy) {
  return TransferRecords(target, source, columns, rows, grid, copy, true);
}

// The plan is built in three steps. A source on another handle adds an insert (with a relation
// when the tables have a join, else when some listed columns can be copied). The target node's
// condition adds a change. The folder's command adds DropCommand. False when nothing was planned
// or the user cancelled. For example, a same-handle source whose node condition is "kind = 1"
// yields only DropChange.
bool CRuleFolder::TransferRecords(CDbFolder* target, CDbFolder* source, CCapInfoList* columns, CStringsList* rows,
                                  TStringGridEx* grid, bool copy, bool execute) {
  if (!GetDbHandle()) return false;
  int plan = 0;
  AnsiString join;
  TStringList names, values;
  // Null when the source or its node's folder is null, and then no insert is planned.
  CRuleFolder* sourceFolder = source ? source->Folder : nullptr;
  if (sourceFolder && sourceFolder->GetDbHandle() != GetDbHandle()) {
    const AnsiString sourceTable = sourceFolder->GetTableName();
    // The target table goes first; TransferRecordsToTable also tries the other order, but this
    // path does not.
    join = MakeJoinCondition(GetTableName(), sourceTable);
    if (!join.empty()) {
      plan |= DropInsert | DropRelate;
    } else if (columns && CountCopyColumns(columns, sourceFolder) > 0) {
      plan |= DropInsert;
      // The popup is shown only on the executing pass and only when copy is not yet decided, so a
      // preview reports DropInsert without asking. Tag 1 turns copy on, tag 2 adds DropMove, and
      // anything else (cancel, or -1 when the menu closed without a click) cancels.
      if (execute && !copy) {
        const int action = AskDropAction();
        if (action == 1) copy = true;
        else if (action == 2) plan |= DropMove;
        else plan |= DropCancel;
      }
    }
  }
  // After a cancel the condition is not parsed, so names and values stay empty.
  if (!(plan & DropCancel) && ParseConditionAssignments(target, names, values)) {
    // A column the list keeps the user from editing is not changed by a drop either.
    for (int i = names.Count() - 1; columns && i >= 0; --i) {
      const int at = columns->IndexOfName(names[i]);
      if (at >= 0 && !columns->GetItem(at)->Editable) {
        names.Delete(i);
        values.Delete(i);
      }
    }
    // When every assignment was filtered out, no change is planned.
    if (names.Count() > 0) plan |= DropChange;
  }
  // The command is asked about with false on both the preview and the executing pass.
  if (!(plan & DropCancel) && RunCommand(2, columns, rows, 0, grid, false)) plan |= DropCommand;
  // Cancel wins over any other step, even on the executing pass.
  if (plan == 0 || (plan & DropCancel)) return false;
  if (!execute) return true;
  if (copy) plan |= DropCopy;
  // names and values are locals of this call, so the pointers are valid only until it returns.
  ConfirmDropRecords(plan, target, source, columns, rows, grid, join, &names, &values);
  return true;
}

// Returns the tag of the clicked item (1 copy, 2 move, 0 cancel), or -1 when the menu closes
// without a click. DropAction is reset first so that the choice made at an earlier popup is not
// returned again.
int CRuleFolder::AskDropAction() {
  DropAction = -1;
  TPopupMenu menu(nullptr);
  const struct {
    const char* caption;
    int tag;
  } items[] = {{"コピー", 1}, {"移動", 2}, {"キャンセル", 0}};
  for (const auto& entry : items) {
    auto* item = new TMenuItem(&menu);
    // The captions are written as UTF-8 and converted to Shift JIS for the menu.
    item->SetCaption(Utf8ToSjis(entry.caption));
    item->Tag = entry.tag;
    // Every item writes its tag into this folder's DropAction through DropMenuClick.
    item->OnClick = [this](TObject* sender) { DropMenuClick(sender); };
    menu.Items()->Add(item);
  }
  // OnDropPopup is read when the menu opens, not when it is built.
  menu.OnPopup = [](TObject* sender) {
    if (OnDropPopup) OnDropPopup(static_cast<TPopupMenu*>(sender));
  };
  int x = 0, y = 0;
  GetCursorPos(x, y);
  menu.Popup(x, y);
  // Messages still pending after the popup closes are handled here, so that the item's click has
  // reached DropMenuClick before DropAction is read.
  Application->ProcessMessages();
  return DropAction;
}

void CRuleFolder::DropMenuClick(TObject* sender) {
  auto* item = dynamic_cast<TMenuItem*>(sender);
  // A sender that is not a menu item counts as no choice.
  DropAction = item ? int(item->Tag) : -1;
}

// Reads the target node's condition as a chain of the form name = literal AND name = literal. Any
// other shape empties both lists and returns false: OR, another comparison, a name on the right,
// or extra tokens. An empty condition also returns false. For example, kind = 'A' AND rank = 3 on
// table T gives the names T.kind and T.rank.
bool CRuleFolder::ParseConditionAssignments(CDbFolder* target, TStrings& names, TStrings& values) {
  names.Clear();
  values.Clear();
  if (!target) return false;
  const AnsiString condition = target->Condition;
  // A node without a folder is read against this folder's table.
  CRuleFolder* folder = target->Folder ? target->Folder : this;
  const AnsiString table = folder->GetTableName();
  CLexer lexer(condition.c_str());
  lexer.NextToken();
  // An empty condition never enters the loop and falls through to false.
  bool ok = lexer.Kind != LEX_END;
  while (ok) {
    if (lexer.Kind != LEX_NAME) break;
    AnsiString name = lexer.Token;
    lexer.NextToken();
    if (lexer.Kind != LEX_COMPARE || lexer.Token != "=") break;
    lexer.NextToken();
    if (lexer.Kind != LEX_STRING && lexer.Kind != LEX_NUMBER) break;
    AnsiString value = lexer.Token;
    // Macros in the literal are expanded before it is stored.
    ExpandMacroText(value);
    // A bare column is the node's table's: the confirmation and the run must mean the same one.
    if (GetTablePart(name).empty() && !table.empty()) name = table + "." + name;
    names.Add(name);
    values.Add(value);
    lexer.NextToken();
    // The only success is a chain that ends right after a literal.
    if (lexer.Kind == LEX_END) return true;
    if (lexer.Kind != LEX_AND) break;
    lexer.NextToken();
  }
  // A chain that was parsed only in part is never kept.
  names.Clear();
  values.Clear();
  return false;
}

int CRuleFolder::CountCopyColumns(CCapInfoList* columns, CRuleFolder* source) {
  CDbHandle* handle = GetDbHandle();
  if (!handle || !columns || !source) return 0;
  TStringList names;
  handle->GetColumnTypes(GetTableName(), names, nullptr);
  const AnsiString prefix = source->GetTableName() + ".";
  int count = 0;
  for (int i = 0; i < names.Count(); ++i)
    if (names[i] != REC_ID_COLUMN && columns->IndexOfName(prefix + names[i]) >= 0) ++count;
  return count;
}

// The table-folder form of a drop. A same-handle source whose command accepts the rows ends there.
// A folder of type "table" either relates the records through a join or offers copy/move. Any
// other folder needs a join when the source is on another handle, then at least one condition
// assignment. The records are then related with those values, or the source folder changes (or
// copies) its records.
bool CRuleFolder::TransferRecordsToTable(CDbFolder* target, CDbFolder* source, CCapInfoList* columns,
                                         CStringsList* rows, TStringGridEx* grid, bool copy, bool execute) {
  if (!GetDbHandle()) return false;
  // Without a source node folder, this folder stands in as the source.
  CRuleFolder* sourceFolder = source && source->Folder ? source->Folder : this;
  // Here execute is passed through, so on the executing pass the command itself runs.
  if (sourceFolder->GetDbHandle() == GetDbHandle() && RunCommand(2, columns, rows, 0, grid, execute)) return true;
  const AnsiString sourceTable = sourceFolder->GetTableName();
  const AnsiString targetTable = GetTableName();
  AnsiString join;
  // In the base class GetTypeName is empty, so only folders that override it take this branch.
  if (GetTypeName() == "table") {
    join = MakeJoinCondition(targetTable, sourceTable);
    // A preview of this branch always returns true, join or not.
    if (execute && !join.empty()) {
      CreateRelatedRecords(sourceFolder, columns, rows, grid, join);
    } else if (execute) {
      const int action = AskDropAction();
      // A cancel, or a popup closed without a choice, does nothing, yet true is still returned.
      if (action == 1 || action == 2) MoveCopyRecords(sourceFolder, columns, rows, grid, action == 2);
    }
    return true;
  }
  if (sourceFolder->GetDbHandle() != GetDbHandle()) {
    // The join is tried source-first, then target-first.
    join = MakeJoinCondition(sourceTable, targetTable);
    if (join.empty()) join = MakeJoinCondition(targetTable, sourceTable);
    if (join.empty()) return false;
  }
  TStringList names, values;
  if (!ParseConditionAssignments(target, names, values)) return false;
  // A preview is true only when at least one assignment was parsed.
  if (!execute) return names.Count() > 0;
  if (!join.empty()) CreateRelatedRecords_a(sourceFolder, columns, rows, grid, join, &names, &values);
  else sourceFolder->ChangeRecords(columns, rows, grid, &names, &values, copy);
  return true;
}

// Opens the confirm-and-run dialog for copying or moving the listed records of source into this
// folder's table, with MoveCopyWorker as the worker and the selected rows as the default target.
// Always returns 0.
int CRuleFolder::MoveCopyRecords(CRuleFolder* source, CCapInfoList* columns, CStringsList* rows, TStringGridEx* grid,
                                 bool move) {
  CRunRequest run = RunRequestOn(this, columns, rows, 0, grid);
  run.SourceFolder = source;
  run.MoveFlag = move;
  // The same word fills the title and the end of the description.
  const AnsiString how = move ? SJ("移動") : SJ("複写");
  run.Title = Format(SJ("レコードの%s").c_str(), how.c_str());
  run.Description = Format(SJ("表「%s」のレコードを\r\n表「%s」に%sします。").c_str(),
                               source ? source->GetTableName().c_str() : "", GetTableName().c_str(), how.c_str());
  run.DefaultTarget = 1;
  FolderDialogs().ConfirmRun(run, [this](CRecordThread* thread) { MoveCopyWorker(thread); });
  return 0;
}
