// The heading, condition and enumeration folder dialogs, run through their openers with the
// modal handler playing the user.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "folderdlgs/CondUnit.h"
#include "folderdlgs/FolCreateUnit1.h"
#include "folderdlgs/FolExpLogUnit.h"
#include "foundation/CvMessageUnit.h"
#include "platform/ImgList.h"
#include "tests/folders/FolderTestSupport.h"

namespace {

// A stand-in for the single-comparison dialog: answers what the test put in Answer.
class StandInCondDialog : public TFlowCondDialog {
 public:
  explicit StandInCondDialog(TComponent* owner) : TFlowCondDialog(owner) {}
  void SetConditionText(const AnsiString& text) override { Loaded = text; }
  AnsiString GetConditionText() override { return Answer; }
  void SetFieldList(const std::vector<TCondColumn>& fields, const AnsiString& field) override {
    Fields.clear();
    for (const TCondColumn& c : fields) Fields.push_back(c.Shown);
    Field = field;
  }
  AnsiString Loaded, Answer, Field;
  std::vector<std::string> Fields;
};

std::vector<std::string> Texts(TStrings* items) {
  std::vector<std::string> out;
  for (int i = 0; i < items->Count(); ++i) out.push_back((*items)[i]);
  return out;
}

std::vector<std::string> ChildNames(CRuleFolder* folder) {
  std::vector<std::string> out;
  for (int i = 0; i < folder->Children.Count(); ++i) out.push_back(folder->Children.Get(i)->Name);
  return out;
}

TPoint ItemCentre(TListBox* list, int i) {
  const TRect r = list->ItemRect(i);
  return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// Drags entry from of list onto entry to, as the mouse does.
void DragEntry(TListBox* list, int from, int to) {
  const TPoint p = ItemCentre(list, from), q = ItemCentre(list, to);
  list->PressMouse(mbLeft, ssLeft, p.x, p.y);
  list->MoveMouse(ssLeft, q.x, q.y);
  list->ReleaseMouse(mbLeft, 0, q.x, q.y);
}

void Settle() {
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
}

// The diagram given the keys, as Tab gives them.
void FocusDiagram(TFlowBox* diagram) {
  Settle();
  diagram->SetFocus();
  Settle();
  ASSERT_TRUE(HasWindowFocus(*diagram));
}

// A click on one of the diagram's boxes, which selects it.
void ClickBox(TFlowBox* diagram, const TRect& box) {
  diagram->PaintBox()->PressMouse(mbLeft, ssLeft, box.Left + 2, box.Top + 2);
  diagram->PaintBox()->ReleaseMouse(mbLeft, 0, box.Left + 2, box.Top + 2);
}

// A click on the diagram beside its boxes, below and right of the top one.
void ClickBesideTheBoxes(TFlowBox* diagram) {
  const CLgNode* top = diagram->GetRoot();
  diagram->PaintBox()->PressMouse(mbLeft, ssLeft, top->Box.Right + 8, top->Box.Bottom + 8);
  diagram->PaintBox()->ReleaseMouse(mbLeft, 0, top->Box.Right + 8, top->Box.Bottom + 8);
}

// The comparison dialog from the keys, no column chosen yet: Down takes the first column, Tab
// goes on to the value.
void ChooseFirstColumnFromTheKeys(TCondDlg* cond) {
  KeyAsUser(VK_DOWN);
  KeyAsUser(VK_TAB);
  ASSERT_TRUE(HasWindowFocus(*cond->Edit2));
}

// root ─ T (table folder "t": display columns t.a, t.b, u.c)
//          └─ P (icons 1 / parent's, a command run from the menu and on a drop, target 2)
//               ├─ x
//               ├─ y
//               └─ z
struct FolderDialogs : ::testing::Test {
  void SetUp() override {
    icons = std::make_unique<TImageList>(nullptr);
    for (int i = 0; i < 4; ++i) {
      TBitmap picture(16, 16);
      picture.Canvas()->Brush()->SetColor(i == 0 ? clRed : clBlue);
      picture.Canvas()->FillRect(Rect(2, 2, 14, 14));
      icons->AddMasked(picture, clWhite);
    }
    FolderImageList = icons.get();
    t = new CRuleFolderTbl(&root);
    t->Name = "T";
    t->TableName = "t";
    t->CapInfoList = Columns({Column("t.a"), Column("t.b"), Column("u.c")});
    root.AddChild(t);
    p = t->AddNewChild();
    p->Name = "P";
    p->ClosedImage = 1;
    p->CommandName = SJ("通知");
    p->Description = "line 1\r\nline 2";
    p->Script = "$(a)";
    p->Flags = 0x80 | 0x200 | 0x400 | 0x1000;
    p->Target = 2;
    p->Condition = "t.a = '1'";
    for (const char* name : {"x", "y", "z"}) p->AddNewChild()->Name = name;
    root.Modified = 0;
  }
  void TearDown() override {
    FolderImageList = nullptr;
    MakeFolderCondDialog = savedCondDialog;
  }

  const std::function<TFlowCondDialog*(TComponent*)> savedCondDialog = MakeFolderCondDialog;

  std::unique_ptr<TImageList> icons;
  CTopRuleFolder root;
  CRuleFolderTbl* t;
  CRuleFolder* p;
};

}  // namespace

TEST_F(FolderDialogs, CreatesASubFolderOfEachKindFromTheParentsSettings) {
  const struct {
    int request;
    int kind;
    const char* caption;
    std::string name;  // after the handler's input
    const char* enumItem;
    int strLength, maxEnum;
  } cases[] = {
      {1, FOLDER_HEADING, "見出しフォルダの作成 - /Cindervault/T/P", SJ("名前無し"), "", -1, -1},
      {2, FOLDER_CONDITION, "条件フォルダの作成 - /Cindervault/T/P", SJ("名前無し"), "", -1, -1},
      {3, FOLDER_ENUMERATION, "列挙フォルダの作成 - /Cindervault/T/P", "b", "t.b", 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    ModalHandlerScope scope([&](TForm* f) {
      auto* d = dynamic_cast<TFolForm*>(f);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Caption(), Utf8ToSjis(c.caption));
      EXPECT_EQ(d->Button1->Caption(), SJ("作成"));
      EXPECT_TRUE(d->Button1->Default);
      EXPECT_FALSE(d->Button2->Default);
      EXPECT_FALSE(d->ListBox1->Visible());
      EXPECT_EQ(d->ListBox1->Items()->Count(), 0);
      EXPECT_EQ(d->Image0CB->Items()->Count(), 5);  // "省略値" and four icons
      EXPECT_EQ(d->Image0CB->ItemIndex(), 2);       // the parent's icon 1
      EXPECT_EQ(d->Image1CB->ItemIndex(), 0);       // the parent's -1
      EXPECT_EQ(d->ComboBox1->Visible(), c.kind == FOLDER_ENUMERATION);
      EXPECT_EQ(Texts(d->ComboBox1->Items()), (std::vector<std::string>{"a", "b", "u.c"}));
      if (c.kind == FOLDER_ENUMERATION) {
        EXPECT_EQ(d->ComboBox1->Text(), "a");
        d->ComboBox1->UserSelect(1);
        d->Edit3->SetText("4");
      }
      ASSERT_TRUE(PressButton(f, SJ("作成")));
    });
    EXPECT_EQ(p->CreateChildFolder(c.request), 1);
    ASSERT_EQ(p->Children.Count(), 4);
    CRuleFolder* made = p->Children.Get(3);
    EXPECT_EQ(made->Name, c.name);
    EXPECT_EQ(made->Kind, c.kind);
    EXPECT_EQ(made->Condition, "");
    EXPECT_EQ(made->EnumItem, c.enumItem);
    EXPECT_EQ(made->StrLength, c.strLength);
    EXPECT_EQ(made->MaxEnumCount, c.maxEnum);
    EXPECT_EQ(made->MaxSearchCount, -1);
    EXPECT_EQ(made->Group, "");
    EXPECT_EQ(made->ClosedImage, 1);
    EXPECT_EQ(made->OpenImage, -1);
    EXPECT_EQ(made->CommandName, p->CommandName);
    EXPECT_EQ(made->Description, p->Description);
    EXPECT_EQ(made->Script, p->Script);
    EXPECT_EQ(made->Flags, 0x80 | 0x200 | 0x400);  // the run bits from the parent, its own others
    EXPECT_EQ(made->Target, 2);
    EXPECT_EQ(root.Modified, 2);  // the new child and the write
    p->RemoveChild(made);
    root.Modified = 0;
  }
}

TEST_F(FolderDialogs, EditReadsAndWritesEachKindAndKeepsLockedControls) {
  const struct {
    int kind;
    const char* caption;
    const char* enumItem;   // written
    int strLength, maxEnum;  // written
    const char* condition;  // written
  } cases[] = {
      {FOLDER_HEADING, "見出しフォルダ - /Cindervault/T/P", "", -1, -1, ""},
      {FOLDER_CONDITION, "条件フォルダ - /Cindervault/T/P", "", -1, -1, "t.a = '1'"},
      {FOLDER_ENUMERATION, "列挙フォルダ - /Cindervault/T/P", "u.c", 5, 20, "t.a = '1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    p->Kind = c.kind;
    p->Name = "P";
    p->EnumItem = "u.c";
    p->StrLength = 5;
    p->MaxEnumCount = 20;
    p->MaxSearchCount = 300;
    p->Group = "g";
    p->LockMask = 0x101;
    p->ClosedImage = 9;  // more than the icon list holds
    p->OpenImage = -1;
    p->Condition = "t.a = '1'";
    CRuleFolder* changed = nullptr;
    p->OnTreeChanged = [&](CRuleFolder* f) { changed = f; };
    ModalHandlerScope scope([&](TForm* f) {
      auto* d = dynamic_cast<TFolForm*>(f);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Caption(), Utf8ToSjis(c.caption));
      EXPECT_EQ(d->Button1->Caption(), SJ("更新"));
      EXPECT_TRUE(d->Button1->Default);
      EXPECT_FALSE(d->Button2->Default);
      EXPECT_EQ(d->Edit1->Text(), "P");
      EXPECT_EQ(d->ComboBox1->Text(), "u.c");
      EXPECT_EQ(d->UpDown1->Position(), 5);
      EXPECT_EQ(d->UpDown2->Position(), 20);
      EXPECT_EQ(d->UpDown3->Position(), 300);
      EXPECT_EQ(d->ComboBox2->Text(), "g");
      EXPECT_EQ(d->Image0CB->ItemIndex(), -1);
      EXPECT_EQ(d->Image1CB->ItemIndex(), 0);
      EXPECT_EQ(d->Image1CB->Text(), SJ("省略値"));
      EXPECT_EQ(Texts(d->ListBox1->Items()), (std::vector<std::string>{"x", "y", "z"}));
      // 0x101: the name and the order are locked, the rest is not.
      EXPECT_FALSE(d->Edit1->Enabled());
      EXPECT_FALSE(d->ListBox1->Enabled());
      for (TControl* open : std::initializer_list<TControl*>{d->ComboBox1, d->Edit3, d->Edit5, d->Image0CB, d->Memo2})
        EXPECT_TRUE(open->Enabled());
      DragEntry(d->ListBox1, 2, 0);  // a locked list does not move
      EXPECT_EQ(Texts(d->ListBox1->Items()), (std::vector<std::string>{"x", "y", "z"}));

      d->Edit5->SetText("40");
      d->CheckBox1->SetChecked(true);
      d->CheckBox3->SetChecked(false);
      d->RadioGroup3->SetItemIndex(1);
      d->Edit6->SetText(SJ("集計"));
      ASSERT_TRUE(PressButton(f, SJ("更新")));
    });
    EXPECT_EQ(p->EditFolder(), 1);
    EXPECT_EQ(changed, p);
    EXPECT_EQ(p->Name, "P");
    EXPECT_EQ(p->Kind, c.kind);
    EXPECT_EQ(p->EnumItem, c.enumItem);
    EXPECT_EQ(p->StrLength, c.strLength);
    EXPECT_EQ(p->MaxEnumCount, c.maxEnum);
    EXPECT_EQ(p->MaxSearchCount, 40);
    EXPECT_EQ(p->Group, "g");
    EXPECT_EQ(p->ClosedImage, 9);
    EXPECT_EQ(p->OpenImage, -1);
    EXPECT_EQ(p->Flags, 0x80 | 0x100 | 0x200 | 0x1000);
    EXPECT_EQ(p->Target, 1);
    EXPECT_EQ(p->CommandName, SJ("集計"));
    EXPECT_EQ(p->Description, "line 1\r\nline 2");
    EXPECT_EQ(p->Condition, c.condition);
    EXPECT_EQ(p->LockMask, 0x101);
    EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(root.Modified, 1);
    root.Modified = 0;
  }
}

// The order alone is a change: closing after a drag asks, and いいえ keeps the old order.
TEST_F(FolderDialogs, DraggedOrderIsWrittenOnlyByUpdate) {
  p->Kind = FOLDER_HEADING;
  const char* button = "閉じる";
  std::vector<std::string> asked;
  ModalHandlerScope scope([&](TForm* f) {
    if (auto* box = dynamic_cast<TCvMessageDlg*>(f)) {
      asked.push_back(SjisToUtf8(box->Caption()));
      ASSERT_TRUE(PressButton(box, SJ("いいえ(&N)")));
      return;
    }
    auto* d = dynamic_cast<TFolForm*>(f);
    ASSERT_NE(d, nullptr);
    DragEntry(d->ListBox1, 2, 0);
    EXPECT_EQ(Texts(d->ListBox1->Items()), (std::vector<std::string>{"z", "x", "y"}));
    EXPECT_EQ(d->ListBox1->ItemIndex(), 0);
    DragEntry(d->ListBox1, 1, 1);  // onto itself: nothing
    EXPECT_EQ(Texts(d->ListBox1->Items()), (std::vector<std::string>{"z", "x", "y"}));
    if (std::string(button) == "更新") d->Image1CB->SetItemIndex(3);
    ASSERT_TRUE(PressButton(f, Utf8ToSjis(button)));
  });
  bool changed = false;
  p->OnTreeChanged = [&](CRuleFolder*) { changed = true; };
  EXPECT_EQ(p->EditFolder(), 0);
  EXPECT_EQ(asked, std::vector<std::string>{"更新の確認"});
  EXPECT_FALSE(changed);
  EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(p->OpenImage, -1);
  EXPECT_EQ(root.Modified, 0);

  asked.clear();
  button = "更新";
  EXPECT_EQ(p->EditFolder(), 1);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(ChildNames(p), (std::vector<std::string>{"z", "x", "y"}));
  EXPECT_EQ(p->OpenImage, 2);
}

TEST_F(FolderDialogs, OrderListScrollsWhileAnEntryIsDraggedAboveOrBelowIt) {
  TForm form(Application);
  auto* list = new TListBox(&form);
  list->SetParent(&form);
  list->SetBounds(0, 0, 100, 5 * list->ItemHeight() + 4);
  for (int i = 0; i < 30; ++i) list->Items()->Add(std::to_string(i));
  list->SetTopIndex(10);
  const int h = list->Height();
  int last = 0;
  const struct {
    int y;
    int top;
    int last;
  } steps[] = {
      {h + 10, 10, h + 10},  // the first position below only sets the mark
      {h + 12, 10, h + 10},  // less than 3 pixels further: nothing
      {h + 13, 11, h + 13},  // 3 further down: one line down
      {h + 11, 11, h + 11},  // back up: only the mark follows
      {h + 20, 12, h + 20},
  };
  for (const auto& s : steps) {
    AutoScrollDraggedList(list, s.y, last);
    EXPECT_EQ(list->TopIndex(), s.top) << s.y;
    EXPECT_EQ(last, s.last) << s.y;
  }
  last = 0;
  for (int y : {-5, -8, -11, -9, -12}) AutoScrollDraggedList(list, y, last);
  EXPECT_EQ(list->TopIndex(), 9);  // -8, -11 and -12 each went 3 further up; -9 only moved the mark
}

TEST_F(FolderDialogs, AnUneditedConditionKeepsItsTextAnEditedOneIsWritten) {
  // Texts the diagram shows but would write back otherwise: the stored text must stay as it is.
  const char* const unedited[] = {
      "(A = 1 OR B = 2)",
      "A = 1  AND B = 2   ",
      "A = today() AND B = 2",
      "t.a LIKE 'x%' AND (t.b = 1 OR ((t.b = 2)))",
      "NOT (A = 1 OR B = 2)",
  };
  p->Kind = FOLDER_CONDITION;
  for (const char* text : unedited) {
    p->Condition = text;
    ModalHandlerScope scope([&](TForm* f) { ASSERT_TRUE(PressButton(f, SJ("更新"))); });
    EXPECT_EQ(p->EditFolder(), 1);
    EXPECT_EQ(p->Condition, text);
  }

  // Edited through the diagram's commands, with the comparison dialog standing in.
  StandInCondDialog* cond = nullptr;
  MakeFolderCondDialog = [&](TComponent* owner) { return cond = new StandInCondDialog(owner); };
  p->Condition = "(A = 1 OR B = 2)";
  ModalHandlerScope scope([&](TForm* f) {
    if (f == cond) {
      f->SetModalResult(mrOk);
      return;
    }
    auto* d = dynamic_cast<TFolLogiDlg*>(f);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(cond, nullptr);
    EXPECT_EQ(cond->Fields, (std::vector<std::string>{"a", "b", "u.c"}));
    ClickBox(d->FlowBox, d->FlowBox->GetRoot()->Second->Box);  // B = 2
    cond->Answer = "C = 3";
    d->MenuItem2->Click();  // "AND条件追加"
    // A double click edits the comparison under it.
    const TRect first = d->FlowBox->GetRoot()->First->Box;  // A = 1
    ClickBox(d->FlowBox, first);
    cond->Answer = "A = 5";
    d->FlowBox->PaintBox()->PressMouse(mbLeft, ssLeft, first.Left + 2, first.Top + 2, true);
    d->FlowBox->PaintBox()->ReleaseMouse(mbLeft, 0, first.Left + 2, first.Top + 2);
    EXPECT_EQ(cond->Loaded, "A = 1");
    ASSERT_TRUE(PressButton(f, SJ("更新")));
  });
  EXPECT_EQ(p->EditFolder(), 1);
  EXPECT_EQ(p->Condition, "A = 5 OR B = 2 AND C = 3");

  // A diagram the user emptied writes the empty condition.
  ModalHandlerScope emptying([&](TForm* f) {
    auto* d = dynamic_cast<TFolLogiDlg*>(f);
    ASSERT_NE(d, nullptr);
    for (CLgNode* leaf : {d->FlowBox->GetRoot()->First, d->FlowBox->GetRoot()->Second->First}) {
      const TRect r = leaf->Box;
      d->FlowBox->PaintBox()->PressMouse(mbLeft, ssLeft | ssCtrl, r.Left + 2, r.Top + 2);
      d->FlowBox->PaintBox()->ReleaseMouse(mbLeft, ssCtrl, r.Left + 2, r.Top + 2);
    }
    d->MenuItem4->Click();  // "削除": every selected comparison
    EXPECT_EQ(d->FlowBox->GetExpression(), "C = 3");
    ClickBox(d->FlowBox, d->FlowBox->GetRoot()->Box);
    d->MenuItem4->Click();
    ASSERT_TRUE(PressButton(f, SJ("更新")));
  });
  EXPECT_EQ(p->EditFolder(), 1);
  EXPECT_EQ(p->Condition, "");
}

// The folder dialog's "AND条件追加" through the real comparison dialog: it offers the folder's
// columns, and what the user builds there joins the condition.
TEST_F(FolderDialogs, TheComparisonDialogOffersTheFolderColumnsAndAddsItsComparison) {
  p->Kind = FOLDER_CONDITION;
  p->Condition = "a = '1'";
  ModalHandlerScope scope([&](TForm* f) {
    if (auto* cond = dynamic_cast<TCondDlg*>(f)) {
      std::vector<std::string> offered;
      for (int i = 0; i < cond->ComboBox1->Items()->Count(); ++i) offered.push_back((*cond->ComboBox1->Items())[i]);
      EXPECT_EQ(offered, (std::vector<std::string>{"a", "b", "u.c"}));
      cond->ComboBox1->SetText("b");
      cond->Edit2->SetText("x'y");
      cond->RadioGroup2->SetItemIndex(1);  // "等しい"
      ASSERT_TRUE(PressButton(f, "OK"));
      return;
    }
    auto* d = dynamic_cast<TFolLogiDlg*>(f);
    ASSERT_NE(d, nullptr);
    ClickBox(d->FlowBox, d->FlowBox->GetRoot()->Box);
    d->MenuItem2->Click();  // "AND条件追加"
    ASSERT_TRUE(PressButton(f, SJ("更新")));
  });
  EXPECT_EQ(p->EditFolder(), 1);
  EXPECT_EQ(p->Condition, "a = '1' AND b = 'x''y'");
}

// A right click on the second box of a diagram that has not the keys, as the window system gives
// it (the focus, then the press): the menu is for that box; the first box, which Tab would have
// chosen, is not selected in its place.
TEST_F(FolderDialogs, AClickThatGivesTheDiagramTheKeysChoosesItsOwnBox) {
  p->Kind = FOLDER_CONDITION;
  p->Condition = "a = '1' AND b = '2'";
  std::vector<std::string> selected;
  ModalHandlerScope scope([&](TForm* f) {
    auto* d = dynamic_cast<TFolLogiDlg*>(f);
    ASSERT_NE(d, nullptr);
    Settle();
    ASSERT_TRUE(HasWindowFocus(*d->Edit1));
    const TRect second = d->FlowBox->GetRoot()->Second->Box;
    d->PopupMenu1->PopupComponent = nullptr;
    RightClickAsUser(*d->FlowBox->PaintBox(), {second.Left + 3, second.Top + 3});
    EXPECT_TRUE(HasWindowFocus(*d->FlowBox));
    EXPECT_NE(d->PopupMenu1->PopupComponent, nullptr);
    for (int i = 0; i < d->FlowBox->GetSelCount(); ++i) selected.push_back(d->FlowBox->GetNodeText(d->FlowBox->GetSelNode(i)));
    ASSERT_TRUE(PressButton(f, SJ("閉じる")));
  });
  EXPECT_EQ(p->EditFolder(), 0);
  EXPECT_EQ(selected, std::vector<std::string>{"b = '2'"});
}

// The comparison dialog of a new condition folder whose table lists its record id first, as a
// table's columns come: the dialog starts on the first column the user knows, and offers the
// record id only where the list shows it, under the heading the list shows it by; a comparison on
// it reads and writes the record id's own name.
TEST_F(FolderDialogs, TheComparisonDialogShowsNoInternalName) {
  const struct {
    const char* what;
    bool idShown;
    const char* heading;
    const char* offered;
    const char* first;   // the column the dialog starts on
    const char* chosen;  // the column chosen for the new comparison
    const char* written;
  } cases[] = {
      {"hidden", false, "__REC__ID__", "a|b|u.c", "a", "b", "b = '5'"},
      {"shown under its heading", true, "番号", "番号|a|b|u.c", "番号", "番号", "__REC__ID__ = '5'"},
      {"shown under another column's name", true, "b", "a|b|u.c", "a", "b", "b = '5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    t->CapInfoList->Insert(0, Column("t.__REC__ID__", c.idShown, Utf8ToSjis(c.heading)));
    std::string offered, first, loaded;
    ModalHandlerScope scope([&](TForm* f) {
      if (auto* cond = dynamic_cast<TCondDlg*>(f)) {
        if (first.empty()) {
          first = SjisToUtf8(cond->ComboBox1->Text());
          for (int i = 0; i < cond->ComboBox1->Items()->Count(); ++i)
            offered += (i ? "|" : "") + SjisToUtf8((*cond->ComboBox1->Items())[i]);
          cond->ComboBox1->UserSelect(cond->ComboBox1->Items()->IndexOf(Utf8ToSjis(c.chosen)));
          cond->Edit2->SetText("5");
          cond->RadioGroup2->SetItemIndex(1);
        } else {
          loaded = SjisToUtf8(cond->ComboBox1->Text());
        }
        ASSERT_TRUE(PressButton(f, "OK"));
        return;
      }
      auto* d = dynamic_cast<TFolLogiDlg*>(f);
      ASSERT_NE(d, nullptr);
      d->MenuItem2->Click();  // "AND条件追加" on the empty diagram
      ClickBox(d->FlowBox, d->FlowBox->GetRoot()->Box);
      d->MenuItem1->Click();  // "編集": read back
      ASSERT_TRUE(PressButton(f, SJ("作成")));
    });
    EXPECT_EQ(p->CreateChildFolder(2), 1);
    CRuleFolder* made = p->Children.Get(p->Children.Count() - 1);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(SjisToUtf8(made->Condition), c.written);
    EXPECT_EQ(loaded, c.chosen);
    p->RemoveChild(made);
    t->CapInfoList->Delete(0);
  }
}

// A comparison on the unseen record id, in a table that has a column of its own named as the
// record id is shown ("レコード番号"): left as it was, it stays on the record id; the list's
// column of that name, chosen, is the one written.
TEST_F(FolderDialogs, AComparisonOnTheUnseenRecordIdKeepsItBesideAColumnOfItsShownName) {
  const AnsiString named = SJ("レコード番号");
  t->CapInfoList->Insert(0, Column("t.__REC__ID__", false));
  t->CapInfoList->Insert(1, Column("t." + named));
  p->Kind = FOLDER_CONDITION;
  const struct {
    const char* what;
    bool chosen;
    std::string written;
  } cases[] = {
      {"left as it was", false, "__REC__ID__ = '5'"},
      {"the list's column chosen", true, named + " = '5'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    p->Condition = "__REC__ID__ = '5'";
    std::string shown;
    ModalHandlerScope scope([&](TForm* f) {
      if (auto* cond = dynamic_cast<TCondDlg*>(f)) {
        shown = cond->ComboBox1->Text();
        if (c.chosen) cond->ComboBox1->UserSelect(cond->ComboBox1->Items()->IndexOf(named));
        ASSERT_TRUE(PressButton(f, "OK"));
        return;
      }
      auto* d = dynamic_cast<TFolLogiDlg*>(f);
      ASSERT_NE(d, nullptr);
      ClickBox(d->FlowBox, d->FlowBox->GetRoot()->Box);
      d->MenuItem1->Click();  // "編集"
      ASSERT_TRUE(PressButton(f, SJ("更新")));
    });
    p->EditFolder();
    EXPECT_EQ(shown, named);
    EXPECT_EQ(p->Condition, c.written);
  }
}

namespace {

constexpr uint16_t kCloseButton = 0, kCloseBox = 1;

// The user of a folder dialog: the first time it shows, change gives it something new (none:
// nothing); each time it shows the user leaves it the next way (a key, "閉じる" or the window's
// close box), and answers each question with the next answer.
struct LeavingUser {
  std::vector<uint16_t> leave;
  std::vector<const char*> answers;
  std::function<void(TFolForm*)> change;
  size_t shown = 0, answered = 0;
  std::vector<std::string> asked;  // "caption: question"

  void operator()(TForm* f) {
    if (auto* box = dynamic_cast<TCvMessageDlg*>(f)) {
      asked.push_back(SjisToUtf8(box->Caption()) + ": " + SjisToUtf8(box->Label1->Caption()));
      ASSERT_LT(answered, answers.size());
      ASSERT_TRUE(PressButton(box, Utf8ToSjis(answers[answered++])));
      return;
    }
    auto* d = dynamic_cast<TFolForm*>(f);
    ASSERT_NE(d, nullptr);
    ASSERT_LT(shown, leave.size());
    const uint16_t way = leave[shown++];
    Settle();
    if (shown == 1 && change) {
      ASSERT_TRUE(HasWindowFocus(*d->Edit1));
      change(d);
    }
    if (way == kCloseButton)
      ASSERT_TRUE(PressButton(f, SJ("閉じる")));
    else if (way == kCloseBox)
      f->Close();
    else
      KeyAsUser(way);
  }
  // Every way out was taken and every answer given, each to this question.
  void Check(const char* question) const {
    EXPECT_EQ(shown, leave.size());
    EXPECT_EQ(answered, answers.size());
    for (const std::string& q : asked) EXPECT_EQ(q, question);
  }
};

// A name typed over the one the dialog shows, from the keys.
void TypeName(const char* keys) {
  KeyAsUser('A', ssCtrl);
  for (const char* k = keys; *k; ++k) KeyAsUser(static_cast<uint16_t>(*k));
}

}  // namespace

// A new condition folder made from the keys: a name typed over "名前無し", a comparison added to
// the diagram, then Return in the name, which makes the folder. A dialog left another way once
// something was made asks first (キャンセル keeps it open, いいえ leaves without the folder, はい
// makes it); one left untouched just closes.
TEST_F(FolderDialogs, ANewFolderIsMadeByReturnAndNeverDroppedByAClose) {
  const struct {
    const char* what;
    bool typed;
    std::vector<uint16_t> leave;
    std::vector<const char*> answers;
    bool made;
  } cases[] = {
      {"Return in the name", true, {VK_RETURN}, {}, true},
      {"閉じる, kept open, then left", true, {kCloseButton, kCloseButton}, {"キャンセル(&C)", "いいえ(&N)"}, false},
      {"Esc, then made", true, {VK_ESCAPE}, {"はい(&Y)"}, true},
      {"nothing typed", false, {kCloseButton}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LeavingUser user{c.leave, c.answers};
    if (c.typed)
      user.change = [](TFolForm* d) {
        TypeName("NEW");
        ASSERT_TRUE(static_cast<TFolLogiDlg*>(d)->FlowBox->AddAndNode("a LIKE '7%'"));  // what "AND条件追加" adds
      };
    ModalHandlerScope scope(std::ref(user));
    EXPECT_EQ(p->CreateChildFolder(2), c.made ? 1 : 0);
    user.Check("作成の確認: フォルダはまだ作成していません。作成しますか？");
    ASSERT_EQ(p->Children.Count(), c.made ? 4 : 3);
    if (!c.made) continue;
    CRuleFolder* made = p->Children.Get(3);
    EXPECT_EQ(made->Name, "new");
    EXPECT_EQ(made->Condition, "a LIKE '7%'");
    p->RemoveChild(made);
  }
}

// An edited folder of each kind: a name typed over the old one (and, for the kinds with a diagram,
// a comparison added to it), then Return in the name, which updates the folder. A dialog left
// another way after a change asks first (キャンセル keeps it open, いいえ leaves the folder as it
// was, はい updates it); one left untouched just closes.
TEST_F(FolderDialogs, AnEditedFolderIsUpdatedByReturnAndNeverDroppedByAClose) {
  const struct {
    const char* what;
    bool typed;
    std::vector<uint16_t> leave;
    std::vector<const char*> answers;
    bool updated;
  } cases[] = {
      {"Return in the name", true, {VK_RETURN}, {}, true},
      {"閉じる, kept open, then left", true, {kCloseButton, kCloseButton}, {"キャンセル(&C)", "いいえ(&N)"}, false},
      {"Esc, then updated", true, {VK_ESCAPE}, {"はい(&Y)"}, true},
      {"the window's close box, then updated", true, {kCloseBox}, {"はい(&Y)"}, true},
      {"nothing typed", false, {kCloseButton}, {}, false},
  };
  for (const auto& [kind, kindName] : {std::pair{FOLDER_HEADING, "heading"}, std::pair{FOLDER_CONDITION, "condition"},
                                       std::pair{FOLDER_ENUMERATION, "enumeration"}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(kindName) + " folder, " + c.what);
      p->Kind = kind;
      p->Name = "P";
      p->EnumItem = kind == FOLDER_ENUMERATION ? "t.b" : "";
      p->Condition = kind == FOLDER_HEADING ? "" : "t.a = '1'";
      const bool diagram = kind != FOLDER_HEADING;
      LeavingUser user{c.leave, c.answers};
      if (c.typed)
        user.change = [](TFolForm* d) {
          if (auto* logic = dynamic_cast<TFolLogiDlg*>(d)) {
            ClickBox(logic->FlowBox, logic->FlowBox->GetRoot()->Box);
            ASSERT_TRUE(logic->FlowBox->AddAndNode("t.c = 2"));  // what "AND条件追加" adds
            d->Edit1->SetFocus();
            Settle();
          }
          TypeName("NEW");
        };
      ModalHandlerScope scope(std::ref(user));
      EXPECT_EQ(p->EditFolder(), c.updated ? 1 : 0);
      user.Check("更新の確認: フォルダの変更はまだ更新していません。更新しますか？");
      EXPECT_EQ(p->Name, c.updated ? "new" : "P");
      EXPECT_EQ(p->Condition, !diagram ? "" : c.updated ? "t.a = '1' AND t.c = 2" : "t.a = '1'");
      EXPECT_EQ(p->EnumItem, kind == FOLDER_ENUMERATION ? "t.b" : "");
      EXPECT_EQ(root.Modified, c.updated ? 1 : 0);
      root.Modified = 0;
    }
  }
}

// The add commands of the diagram, opened by the menu key, with the keys the user types: they are
// not offered while boxes stand and none is selected (what would be typed had nowhere to go),
// and the comparison dialog's OK waits for a value, so that Enter on an empty one closes nothing.
TEST_F(FolderDialogs, TheAddCommandsDropNothingTheUserTypes) {
  p->Kind = FOLDER_CONDITION;
  const struct {
    const char* condition;
    bool select;  // the first box, selected as the diagram takes the keys, stays so (else a click
                  // beside it takes the selection away)
    const char* seen;
    const char* after;
  } cases[] = {
      {"a = '1'", false, "no add|", "a = '1'"},
      {"a = '1'", true, "add|no OK|OK|", "a = '1' AND a LIKE '2%'"},
      {"", false, "add|no OK|OK|", "a LIKE '2%'"},
  };
  for (const auto& c : cases) {
    p->Condition = c.condition;
    std::string seen;
    ModalHandlerScope scope([&](TForm* f) {
      if (auto* cond = dynamic_cast<TCondDlg*>(f)) {
        // No column chosen yet: the keys start on the column, Down takes the first one.
        Settle();
        ASSERT_TRUE(HasWindowFocus(*cond->ComboBox1));
        ASSERT_NO_FATAL_FAILURE(ChooseFirstColumnFromTheKeys(cond));
        seen += cond->OKBtn->Enabled() ? "OK|" : "no OK|";
        KeyAsUser(VK_RETURN);
        if (f->ModalResult() != mrNone) return;
        KeyAsUser('2');
        seen += cond->OKBtn->Enabled() ? "OK|" : "no OK|";
        KeyAsUser(VK_RETURN);
        return;
      }
      auto* d = dynamic_cast<TFolLogiDlg*>(f);
      ASSERT_NE(d, nullptr);
      ASSERT_NO_FATAL_FAILURE(FocusDiagram(d->FlowBox));
      if (c.select)
        KeyAsUser(VK_DOWN);
      else if (d->FlowBox->GetRoot())
        ClickBesideTheBoxes(d->FlowBox);
      d->PopupMenu1->PopupComponent = nullptr;
      MenuKeyAsUser();
      EXPECT_EQ(d->PopupMenu1->PopupComponent, d->FlowBox);
      EXPECT_EQ(d->MenuItem2->Enabled, d->MenuItem3->Enabled);
      seen += d->MenuItem2->Enabled ? "add|" : "no add|";
      if (d->MenuItem2->Enabled) d->MenuItem2->Click();  // "AND条件追加", as the user can choose it
      ASSERT_TRUE(PressButton(f, SJ("更新")));
    });
    EXPECT_EQ(p->EditFolder(), 1);
    EXPECT_EQ(seen, c.seen) << c.condition << c.select;
    EXPECT_EQ(p->Condition, c.after) << c.condition << c.select;
  }
}

// The first comparison of an empty diagram, added from the keys: its box stands selected, so
// that the box's commands (edit, delete, adding beside it) are offered at once, as the frame the
// diagram draws around it suggests, without an arrow key first.
TEST_F(FolderDialogs, TheFirstBoxAddedToAnEmptyDiagramIsSelected) {
  p->Kind = FOLDER_CONDITION;
  p->Condition = "";
  std::vector<std::string> offered;
  ModalHandlerScope scope([&](TForm* f) {
    if (auto* cond = dynamic_cast<TCondDlg*>(f)) {
      Settle();
      ASSERT_NO_FATAL_FAILURE(ChooseFirstColumnFromTheKeys(cond));
      KeyAsUser('1');
      KeyAsUser(VK_RETURN);
      return;
    }
    auto* d = dynamic_cast<TFolLogiDlg*>(f);
    ASSERT_NE(d, nullptr);
    ASSERT_NO_FATAL_FAILURE(FocusDiagram(d->FlowBox));
    auto items = [&] {
      offered.push_back(std::string(d->MenuItem1->Enabled ? "edit" : "-") + (d->MenuItem2->Enabled ? "|add" : "|-") +
                        (d->MenuItem4->Enabled ? "|delete" : "|-"));
    };
    d->PopupMenu1->PopupComponent = nullptr;
    MenuKeyAsUser();
    ASSERT_EQ(d->PopupMenu1->PopupComponent, d->FlowBox);
    items();
    d->MenuItem2->Click();  // "AND条件追加"
    Settle();
    ASSERT_TRUE(HasWindowFocus(*d->FlowBox));
    d->PopupMenu1->OnPopup(d->PopupMenu1);  // the menu the keys open next, as it shows
    items();
    EXPECT_EQ(d->FlowBox->GetSelCount(), 1);
    ASSERT_TRUE(PressButton(f, SJ("更新")));
  });
  EXPECT_EQ(p->EditFolder(), 1);
  EXPECT_EQ(offered, (std::vector<std::string>{"-|add|-", "edit|add|delete"}));
  EXPECT_EQ(p->Condition, "a LIKE '1%'");
}

TEST_F(FolderDialogs, EnumerationNameFollowsTheItemUntilTheUserNamesIt) {
  const struct {
    const char* what;
    std::vector<int> choices;  // items chosen in turn; -1 types the name "mine"
    const char* typedItem;     // typed over the last choice, or null
    const char* name;
    const char* enumItem;
  } cases[] = {
      {"follows each choice", {1, 2}, nullptr, "c", "u.c"},
      {"a typed name stays", {1, -1, 0}, nullptr, "mine", "t.a"},
      {"an item of another table is kept as typed", {1}, "u.zz", "b", "u.zz"},
      {"an item without a table gets the folder's table", {1}, "q", "b", "t.q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModalHandlerScope scope([&](TForm* f) {
      auto* d = dynamic_cast<TFolExpLogDlg*>(f);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->Edit1->Text(), SJ("名前無し"));
      for (int choice : c.choices) {
        if (choice < 0) d->Edit1->SetText("mine");
        else d->ComboBox1->UserSelect(choice);
      }
      if (c.typedItem) d->ComboBox1->SetText(c.typedItem);
      ASSERT_TRUE(PressButton(f, SJ("作成")));
    });
    EXPECT_EQ(p->CreateChildFolder(3), 1);
    CRuleFolder* made = p->Children.Get(p->Children.Count() - 1);
    EXPECT_EQ(made->Name, c.name);
    EXPECT_EQ(made->EnumItem, c.enumItem);
    p->RemoveChild(made);
  }
}

// The dark pixels of the dotted frame drawn around a box of the diagram while it has the keys:
// on the line 2 pixels above the box.
int FocusFrameDots(TFlowBox* box, const TRect& r) {
  const TBitmap image = box->PaintBox()->PaintToImage();
  int dots = 0;
  for (int x = r.Left; x < r.Right; ++x) dots += (image.Pixel(x, r.Top - 2) & 0xFF) < 0x80;
  return dots;
}

// The condition folder's dialog from the keyboard: Tab reaches the diagram after the fields above
// it and before "更新" and "閉じる"; arriving, the diagram selects its first box and frames it, and
// Tab on takes the frame away; its menu offers "編集" and "削除" only while a box is selected (they
// acted on nothing).
TEST_F(FolderDialogs, TheDiagramTakesItsTabPlaceAndItsMenuActsOnASelectedBox) {
  p->Kind = FOLDER_CONDITION;
  p->Condition = "a = '1' AND b = '2'";
  std::string order;
  std::vector<std::string> offered;
  ModalHandlerScope scope([&](TForm* f) {
    auto* d = dynamic_cast<TFolLogiDlg*>(f);
    ASSERT_NE(d, nullptr);
    Settle();
    ASSERT_TRUE(HasWindowFocus(*d->Edit1));
    const std::pair<TWinControl*, const char*> stops[] = {
        {d->Edit1, "name|"}, {d->FlowBox, "diagram|"}, {d->Button1, "update|"}, {d->Button2, "close|"}};
    const TRect first = d->FlowBox->GetRoot()->First->Box;
    for (int i = 0; i < 20 && !HasWindowFocus(*d->Button2); ++i) {
      KeyAsUser(VK_TAB);
      for (const auto& [control, name] : stops)
        if (HasWindowFocus(*control)) order += name;
      if (HasWindowFocus(*d->FlowBox)) EXPECT_GT(FocusFrameDots(d->FlowBox, first), 0) << "a frame while it has the keys";
    }
    EXPECT_FALSE(d->FlowBox->Focused());
    EXPECT_EQ(FocusFrameDots(d->FlowBox, first), 0) << "and none once they went on";
    for (int i = 0; i < 20 && !HasWindowFocus(*d->FlowBox); ++i) KeyAsUser(VK_TAB);
    ASSERT_TRUE(HasWindowFocus(*d->FlowBox));
    ASSERT_EQ(d->FlowBox->GetSelCount(), 1);
    EXPECT_EQ(d->FlowBox->GetNodeText(d->FlowBox->GetSelNode(0)), "a = '1'");
    auto menu = [&] {
      MenuKeyAsUser();
      offered.push_back(std::string(d->MenuItem1->Enabled ? "edit" : "-") + (d->MenuItem4->Enabled ? "|delete" : "|-"));
    };
    menu();
    ClickBesideTheBoxes(d->FlowBox);
    ASSERT_EQ(d->FlowBox->GetSelCount(), 0);
    menu();
    ASSERT_TRUE(PressButton(f, SJ("閉じる")));
  });
  EXPECT_EQ(p->EditFolder(), 0);
  EXPECT_EQ(order, "diagram|update|close|");
  EXPECT_EQ(offered, (std::vector<std::string>{"edit|delete", "-|-"}));
}
