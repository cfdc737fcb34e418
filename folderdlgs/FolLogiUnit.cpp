/*
 * The form for condition folders, which edits the folder's condition as a diagram. A placeholder
 * scroll box is laid out with the page, and the TFlowBox takes its place, menu and double click.
 * The popup menu sends edit, add, delete, reverse, copy and paste to the diagram, using the
 * comparison dialog made by MakeFolderCondDialog. FormShow loads the folder's condition into the
 * diagram, and Write stores the diagram's condition back into the folder.
 */
#include "folderdlgs/FolLogiUnit.h"

#include <algorithm>

#include "folderdlgs/CondUnit.h"
#include "folders/RuleFolder.h"
#include "foundation/CapInfo.h"
#include "query/CondText.h"

// Can be replaced; when it is empty no comparison dialog is made, and editing or adding from the
// menu does nothing.
std::function<TFlowCondDialog*(TComponent* owner)> MakeFolderCondDialog = [](TComponent* owner) {
  return new TCondDlg(owner);
};

TFolLogiDlg::TFolLogiDlg(TComponent* owner) : TFolForm(owner) {
  SetCaption(SJ("条件フォルダ"));
  SetBorderStyle(bsSizeable);
  RadioGroup1->SetItemIndex(FOLDER_CONDITION);
  // Hidden here; the enumeration form built on this one shows them again.
  for (TControl* c : std::initializer_list<TControl*>{Label3, ComboBox1, Label5, Edit3, UpDown1, Label6, Edit4, UpDown2})
    c->SetVisible(false);

  PopupMenu1 = new TPopupMenu(this);
  // Captions are given in UTF-8 and converted; an item without a handler, such as the "-" one,
  // gets no click handler.
  auto item = [&](const char* caption, void (TFolLogiDlg::*handler)(TObject*)) {
    auto* menuItem = new TMenuItem(this);
    menuItem->SetCaption(Utf8ToSjis(caption));
    if (handler) menuItem->OnClick = [this, handler](TObject* s) { (this->*handler)(s); };
    PopupMenu1->Items()->Add(menuItem);
    return menuItem;
  };
  MenuItem1 = item("編集", &TFolLogiDlg::MenuItem1Click);
  MenuItem2 = item("AND条件追加", &TFolLogiDlg::MenuItem2Click);
  MenuItem3 = item("OR条件追加", &TFolLogiDlg::MenuItem3Click);
  MenuItem4 = item("削除", &TFolLogiDlg::MenuItem4Click);
  N2 = item("-", nullptr);
  MenuItem5 = item("条件の反転", &TFolLogiDlg::MenuItem5Click);
  MenuItem6 = item("条件のコピー", &TFolLogiDlg::MenuItem6Click);
  MenuIte7 = item("条件の貼り付け", &TFolLogiDlg::MenuIte7Click);
  PopupMenu1->OnPopup = [this](TObject* s) { PopupMenu1Popup(s); };

  Label15 = new TLabel(this);
  Label15->SetParent(TabSheet1);
  Label15->SetCaption(SJ("検索条件図"));
  // The diagram takes the place, menu and double click of a placeholder laid out with the page.
  auto* holder = new TScrollBox(this);
  holder->Name = "ScrollBox1";
  holder->SetParent(TabSheet1);
  holder->SetColor(clWindow);
  holder->SetPopupMenu(PopupMenu1);
  holder->OnDblClick = [this](TObject* s) { ScrollBox1DblClick(s); };
  FlowBox = new TFlowBox(this);
  FlowBox->Assign(holder);
  delete holder;

  // CondDlg is owned by this form and freed explicitly in the destructor.
  if (MakeFolderCondDialog) CondDlg = MakeFolderCondDialog(this);

  ArrangeWithDiagram(543, 373);
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  ComboBox1->OnChange = [this](TObject* s) { ComboBox1Change(s); };
  // NoteShown runs only after FormShow has loaded the condition and sized the form.
  OnShow = [this](TObject* s) {
    FormShow(s);
    NoteShown();
  };
}

TFolLogiDlg::~TFolLogiDlg() {
  Destroying();
  delete CondDlg;
}

// Arrange leaves 140 pixels and returns where the label goes. The diagram sits 16 below that, with
// 8-pixel margins, and is never lower than 40. For example, a page 300 high with top 150 gives
// 300-150-24 = 126; with top 280 it gives 40.
void TFolLogiDlg::ArrangeWithDiagram(int width, int height) {
  const int top = Arrange(width, height, 140);
  const int pageWidth = PageControl1->ClientWidth();
  const int pageHeight = PageControl1->ClientHeight();
  Label15->SetBounds(8, top, Label15->Width(), Label15->Height());
  FlowBox->SetBounds(8, top + 16, pageWidth - 16, std::max(40, pageHeight - top - 16 - 8));
}

void TFolLogiDlg::FormShow(TObject* sender) {
  TFolForm::FormShow(sender);
  // Without a folder, the diagram stays empty and no field list is set.
  if (!Folder) return;
  // The comparison starts on the enumeration item; a new condition folder's, on the folder's
  // first column (the comparison dialog tells which it offers).
  AnsiString field = ComboBox1->Text();
  if (EditMode == 0 && RadioGroup1->ItemIndex() != FOLDER_ENUMERATION) {
    CCapInfoList* columns = Folder->GetCapInfoList();
    // No columns gives an empty starting field.
    field = columns && columns->Count() > 0 ? UnqualifyColumnName(Folder->GetTableName(), columns->GetItem(0)->Name)
                                            : AnsiString();
  }
  if (CondDlg) CondDlg->SetFieldList(ComparisonColumns(Folder), field);
  // Keeps both the stored text and the diagram's rebuilt text, so an unedited diagram can give
  // back the text exactly as stored.
  if (EditMode == 1) {
    FlowBox->SetExpression(Folder->Condition);
    readCondition_ = Folder->Condition;
    readDiagram_ = FlowBox->GetExpression();
    loaded_ = true;
  }
  // ComboBox1Change compares the name against this value.
  LastItemName = GetFieldPart(ComboBox1->Text());

  // The diagram grows with the form.
  SetClientWidth(PageControl1->Width());
  // Ends 4 pixels below the buttons.
  SetClientHeight(Button1->Top() + Button1->Height() + 4);
  PageControl1->SetAnchors(akLeft | akTop | akRight | akBottom);
  FlowBox->SetAnchors(akLeft | akTop | akRight | akBottom);
  Button1->SetAnchors(akLeft | akBottom);
  Button2->SetAnchors(akLeft | akBottom);
  Constraints.MinWidth = 500;
  Constraints.MinHeight = 300;
}

// Returns the stored text as long as the diagram reads back as it did after loading. For example,
// stored "a=1 and b=2" is returned even though the diagram shows "a=1 AND b=2"; after any edit,
// the diagram's text is returned.
AnsiString TFolLogiDlg::DiagramCondition() const {
  const AnsiString shown = FlowBox->GetExpression();
  return loaded_ && shown == readDiagram_ ? readCondition_ : shown;
}

CRuleFolder* TFolLogiDlg::Write() {
  // When StoreFolder returns null, no condition is written.
  CRuleFolder* target = StoreFolder();
  if (target) target->Condition = DiagramCondition();
  return target;
}

AnsiString TFolLogiDlg::Content() const { return TFolForm::Content() + "\n" + FlowBox->GetExpression(); }

void TFolLogiDlg::Button1Click(TObject*) {
  // Ignores a click once a modal result is set, so the folder is not written twice.
  if (ModalResult() != mrNone) return;
  Write();
  SetModalResult(mrOk);
}

void TFolLogiDlg::ScrollBox1DblClick(TObject* sender) { MenuItem1Click(sender); }

void TFolLogiDlg::ComboBox1Change(TObject*) {
  // The name follows the item until the user types a name of their own; a locked name stays.
  const AnsiString name = Edit1->Text();
  const bool follows = Edit1->Enabled() && (name == SJ("名前無し") || name == LastItemName);
  // Updated in every case, so the next change compares against the item chosen now.
  LastItemName = GetFieldPart(ComboBox1->Text());
  if (follows) Edit1->SetText(LastItemName);
}

void TFolLogiDlg::PopupMenu1Popup(TObject*) {
  // Adding depends on the diagram; editing and deleting need a selection.
  MenuItem2->Enabled = MenuItem3->Enabled = FlowBox->CanAdd();
  // Editing and deleting act on the selected boxes.
  MenuItem1->Enabled = MenuItem4->Enabled = FlowBox->GetSelCount() > 0;
}

void TFolLogiDlg::MenuItem1Click(TObject*) {
  if (CondDlg) EditFlowNode(FlowBox, CondDlg);
}

void TFolLogiDlg::MenuItem2Click(TObject*) {
  if (CondDlg) AddFlowNode(FlowBox, CondDlg, CLgNode::AndNode);
}

void TFolLogiDlg::MenuItem3Click(TObject*) {
  if (CondDlg) AddFlowNode(FlowBox, CondDlg, CLgNode::OrNode);
}

void TFolLogiDlg::MenuItem4Click(TObject*) {
  // Always deletes the first selected box; a failed deletion ends the loop, so it cannot spin on a
  // box that stays selected.
  while (FlowBox->GetSelCount() > 0)
    if (!FlowBox->DeleteNode(FlowBox->GetSelNode(0))) break;
}

// Reversing, copying and pasting act on the whole diagram, not on the selection.
void TFolLogiDlg::MenuItem5Click(TObject*) { FlowBox->ReverseExpression(); }
void TFolLogiDlg::MenuItem6Click(TObject*) { FlowBox->CopyExpression(); }
void TFolLogiDlg::MenuIte7Click(TObject*) { FlowBox->PasteExpression(); }
