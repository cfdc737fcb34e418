#include "folderdlgs/CondUnit.h"

#include "folderdlgs/FolderDialogParts.h"
#include "folders/RuleFolder.h"
#include "foundation/CapInfo.h"
#include "query/CondText.h"

namespace {

const char* const kMethods[] = {
    "で始まる",
    "と等しい",
    "を含む",
    "と等しいか大きい ( >= )",
    "より大きい ( > )",
    "と等しいか小さい ( <= )",
    "より小さい ( < )",
    "で始まらない",
    "と等しくない",
    "含まない",
};

}  // namespace

AnsiString MakeConditionText(const AnsiString& column, int method, const AnsiString& value) {
  if (column.empty() || value.empty()) return AnsiString();
  const AnsiString quoted = EscapeQuotes(value);
  const AnsiString pattern = EscapeQuotes(EscapeLikeText(value));
  switch (method) {
    case 1: return column + " = '" + quoted + "'";
    case 2: return column + " LIKE '%" + pattern + "%'";
    case 3: return column + " >= '" + quoted + "'";
    case 4: return column + " > '" + quoted + "'";
    case 5: return column + " <= '" + quoted + "'";
    case 6: return column + " < '" + quoted + "'";
    case 7: return column + " UNLIKE '" + pattern + "%'";
    case 8: return column + " <> '" + quoted + "'";
    case 9: return column + " UNLIKE '%" + pattern + "%'";
    default: return column + " LIKE '" + pattern + "%'";
  }
}

std::vector<TCondColumn> ComparisonColumns(CRuleFolder* folder) {
  std::vector<TCondColumn> offered;
  CCapInfoList* columns = folder ? folder->GetCapInfoList() : nullptr;
  if (!columns) return offered;
  const AnsiString table = folder->GetTableName();
  auto isId = [](const CCapInfo* info) { return GetFieldPart(info->Name) == REC_ID_COLUMN; };
  TStringList names;
  for (int i = 0; i < columns->Count(); ++i)
    if (!isId(columns->GetItem(i))) names.Add(ShownItemName(UnqualifyColumnName(table, columns->GetItem(i)->Name)));
  for (int i = 0; i < columns->Count(); ++i) {
    const CCapInfo* info = columns->GetItem(i);
    const AnsiString name = UnqualifyColumnName(table, info->Name);
    const AnsiString heading = ShownCaption(info);
    if (!isId(info)) {
      offered.push_back({ShownItemName(name), name});
    } else if (info->Shown && !heading.empty() && names.IndexOf(heading) < 0) {
      offered.push_back({heading, name});
      names.Add(heading);  // a second table's record id under the same heading is not told apart
    }
  }
  return offered;
}

TCondDlg::TCondDlg(TComponent* owner) : TFlowCondDialog(owner) {
  SetCaption(SJ("検索条件"));
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(337);
  SetClientHeight(276);

  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetCaption(SJ("検索項目"));
  Label1->SetLeft(8);
  Label1->SetTop(15);
  ComboBox1 = new TComboBox(this);
  ComboBox1->SetParent(this);
  ComboBox1->DropDownCount = 16;
  ComboBox1->SetBounds(80, 10, 249, 22);

  Label2 = new TLabel(this);
  Label2->SetParent(this);
  Label2->SetCaption(SJ("比較文字列"));
  Label2->SetLeft(8);
  Label2->SetTop(45);
  Edit2 = new TEdit(this);
  Edit2->SetParent(this);
  Edit2->SetBounds(80, 40, 249, 22);

  RadioGroup2 = new TRadioGroup(this);
  RadioGroup2->SetParent(this);
  RadioGroup2->SetCaption(SJ("比較方法"));
  RadioGroup2->SetBounds(8, 72, 321, 158);
  RadioGroup2->SetColumns(2);
  for (const char* method : kMethods) RadioGroup2->Items()->Add(Utf8ToSjis(method));
  RadioGroup2->SetItemIndex(0);

  AddOkCancelButtons(this, 168, 242, OKBtn, CancelBtn);

  OnShow = [this](TObject* s) { FormShow(s); };
  ComboBox1->OnChange = [this](TObject*) { OfferOk(); };
  Edit2->OnChange = [this](TObject*) { OfferOk(); };
}

TCondDlg::~TCondDlg() { Destroying(); }

void TCondDlg::SetConditionText(const AnsiString& text) {
  AnsiString column, value;
  int method = 0;
  SplitCondition(text, column, method, value);
  // A column the list does not offer (a record id it keeps unseen) shows by its user's name, and
  // goes back into the condition as it came. No entry of the list is chosen for it: one of the
  // table's own columns may go by that name.
  unseen_ = {};
  AnsiString shown = ShownName(column);
  if (shown == column && ShownItemName(column) != column) {
    shown = ShownItemName(column);
    unseen_ = {shown, column};
  }
  if (ComboBox1->Items()->Count() == 0) ComboBox1->Items()->Add(shown);
  ComboBox1->SetItemIndex(unseen_.Name.empty() ? ComboBox1->Items()->IndexOf(shown) : -1);
  ComboBox1->SetText(shown);
  Edit2->SetText(value);
  RadioGroup2->SetItemIndex(method);
  OfferOk();
}

AnsiString TCondDlg::GetConditionText() {
  const AnsiString shown = ComboBox1->Text();
  const int chosen = ComboBox1->ItemIndex();
  AnsiString column;
  if (chosen >= 0 && chosen < static_cast<int>(columns_.size()) && columns_[chosen].Shown == shown)
    column = columns_[chosen].Name;
  else if (!unseen_.Name.empty() && shown == unseen_.Shown)
    column = unseen_.Name;
  else
    column = ConditionName(shown);
  return MakeConditionText(column, RadioGroup2->ItemIndex(), Edit2->Text());
}

AnsiString TCondDlg::ShownName(const AnsiString& column) const {
  for (const TCondColumn& c : columns_)
    if (c.Name == column) return c.Shown;
  return column;
}

AnsiString TCondDlg::ConditionName(const AnsiString& shown) const {
  for (const TCondColumn& c : columns_)
    if (c.Shown == shown) return c.Name;
  return shown;
}

void TCondDlg::FormShow(TObject*) {
  OfferOk();
  // The value field, unless no column is chosen yet: the first field that waits for the user.
  if (ComboBox1->Text().empty())
    ComboBox1->SetFocus();
  else
    Edit2->SetFocus();
}

void TCondDlg::SetFieldList(const std::vector<TCondColumn>& columns, const AnsiString& field) {
  columns_ = columns;
  ComboBox1->Items()->Clear();
  for (const TCondColumn& c : columns_) ComboBox1->Items()->Add(c.Shown);
  AnsiString shown = ShownName(field);
  // A record id the list does not offer (the first of a folder's columns, often) is no column to
  // start on: it would show the user a name they never saw.
  if (shown == field && IsInternalName(GetFieldPart(field)))
    shown = columns_.empty() ? AnsiString() : columns_.front().Shown;
  ComboBox1->SetText(shown);
  OfferOk();
}

void TCondDlg::OfferOk() { OKBtn->SetEnabled(!ComboBox1->Text().empty() && !Edit2->Text().empty()); }
