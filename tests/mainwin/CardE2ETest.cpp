// A user's records seen as cards through the real main window, offscreen: the table listed,
// "カード表示" opened, paged forward and back, one field edited and saved (the table holds exactly
// the new value), a card added, the layout rearranged in "配置変え" (a field moved, a free frame
// with a macro naming a column), the print settings changed in the preview, the folder file
// saved; after a second start the cards come back as they were left.
#include "foundation/CapInfo.h"
#include "store/CondOp.h"
#include "store/KvRecord.h"
#include "tests/mainwin/MainWindowTestSupport.h"
#include "views/CardUnit.h"
#include "views/CvCardDesignBox.h"
#include "views/PreviewUnit.h"

namespace {

// Every record of the table's file as "id|name|unit|amount".
std::vector<std::string> Stored(const std::string& file) {
  CKvRecord table;
  table.SetFileName(file);
  std::vector<std::string> out;
  if (table.Open() < 0) return out;
  table.ClearCond();
  table.AddCond("__REC__ID__", COND_GRT_EQL, "0");
  table.AddCondEnd();
  CKvrValueList values;
  while (table.GetRec(values)) {
    std::string line;
    for (int i = 0; i < values.Count(); ++i) line += (i ? "|" : "") + values.GetAt(i)->GetText();
    out.push_back(line);
  }
  table.Close();
  return out;
}

// The card field of the table column of that name.
int FieldOf(TCardDlg* dlg, const char* column) {
  TStringGridEx* grid = dlg->ListGrid();
  for (int c = 0; c < grid->ColCount(); ++c)
    if (auto* info = static_cast<CCapInfo*>(grid->Objects(c, 0)); info && GetFieldPart(info->Name) == column) return c;
  ADD_FAILURE() << "no field " << column;
  return 0;
}

TCvCardMemo* Memo(TCardDlg* dlg, const char* column) {
  return dlg->CardBox()->Columns()->Items(FieldOf(dlg, column))->Memo();
}

TCvCardMemo* FreeFrame(TCardDlg* dlg) {
  for (int i = 0; i < dlg->CardBox()->ControlCount(); ++i)
    if (auto* m = dynamic_cast<TCvCardMemo*>(dlg->CardBox()->Controls(i)); m && m->Tag < 0) return m;
  return nullptr;
}

// Plays the user: the card window gets its part, the preview its own, message boxes are noted and
// answered in turn.
struct CardUser {
  std::function<void(TCardDlg*)> cards;
  std::function<void(TPreviewForm*)> preview;
  std::vector<const char*> answers;
  std::vector<std::string> boxes;
  size_t next = 0;
  ModalHandlerScope scope{[this](TForm* form) {
    if (AnswerMessages(form, boxes, answers, next) || LetListingFinish(form)) return;
    if (form == CardDlg && cards) {
      cards(CardDlg);
    } else if (auto* p = dynamic_cast<TPreviewForm*>(form); p && preview) {
      preview(p);
    } else {
      ADD_FAILURE() << "unexpected dialog \"" << Show(form->Caption()) << "\"";
      form->SetModalResult(mrCancel);
    }
  }};
};

}  // namespace

TEST_F(MainWindowTest, CardsPagedEditedAddedRearrangedAndFoundAgain) {
  WorkFolder work;
  work.Insert(SJ("顧客"), {{"name", SJ("佐藤")}, {"unit", SJ("総務")}, {"amount", "30"}});
  work.Insert(SJ("顧客"), {{"name", SJ("鈴木")}, {"unit", SJ("営業")}, {"amount", "45"}});
  work.WriteSettings("");
  const std::string tableFile = work.dir.File(SJ("顧客") + ".kvr");
  int movedLeft = 0, movedTop = 0;
  {
    StartedProgram program({work.Base()});
    ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 3);
    CardUser user;
    user.cards = [&](TCardDlg* d) {
      EXPECT_EQ(SjisToUtf8(d->Caption()), "カード表示");
      EXPECT_EQ(SjisToUtf8(Memo(d, "name")->Text()), "山田");
      d->OpeNext->Execute();
      EXPECT_EQ(SjisToUtf8(Memo(d, "name")->Text()), "佐藤");
      d->OpeNext->Execute();
      d->OpeBack->Execute();
      EXPECT_EQ(SjisToUtf8(Memo(d, "name")->Text()), "佐藤");
      Memo(d, "amount")->UserEdit("31");
      EXPECT_TRUE(d->OpeSave->Enabled());
      d->OpeSave->Execute();
      EXPECT_FALSE(d->OpeSave->Enabled());

      Memo(d, "name")->UserEdit("加藤");
      d->OpeAdd->Execute();  // "ＯＫ"

      // The layout: the name field moved, a free frame added where the right click was.
      d->OpeDesign->Execute();
      TCvCardDesignBox* design = d->CardBox()->DesignBox();
      ASSERT_NE(design, nullptr);
      TCvCardMemo* name = Memo(d, "name");
      name->SetMemoLeft(name->Left() + 40);
      name->SetMemoTop(name->Top() + 160);
      design->PressMouse(mbRight, ssRight, 40, 300);
      design->ReleaseMouse(mbRight, 0, 40, 300);
      design->PopupMenu()->Items()->Items(4)->Click();
      d->OpeDesign->Execute();
      TCvCardMemo* frame = FreeFrame(d);
      ASSERT_NE(frame, nullptr);
      d->TemplateEnter(frame);
      frame->UserEdit("金額=$(amount)");
      d->TemplateExit(frame);
      EXPECT_EQ(SjisToUtf8(frame->Text()), "金額=31");
      d->OpeNext->Execute();
      EXPECT_EQ(SjisToUtf8(frame->Text()), "金額=45");
      movedLeft = d->CardBox()->Columns()->Items(FieldOf(d, "name"))->Left();
      movedTop = d->CardBox()->Columns()->Items(FieldOf(d, "name"))->Top();

      // The print settings: two by three.
      d->OpePrint->Execute();
      d->OpeClose->Execute();
    };
    user.preview = [&](TPreviewForm* p) {
      p->SetPrintSettings("10,10,10,10,0,100,2,3,0,1");
      p->SetModalResult(mrCancel);
    };
    user.answers = {"ＯＫ", "はい(&Y)"};  // the add, the folder file's save
    ASSERT_TRUE(ChooseOperation("カード表示"));
    EXPECT_EQ(user.boxes, (std::vector<std::string>{"追加の確認: データを追加します。よろしいですか？"}));
    // Exactly the new amount, and the added card.
    const std::vector<std::string> stored = Stored(tableFile);
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0], "1|" + SJ("山田|営業|120"));
    EXPECT_EQ(stored[1], "2|" + SJ("佐藤|総務|31"));
    EXPECT_EQ(stored[2], "3|" + SJ("鈴木|営業|45"));
    EXPECT_EQ(stored[3], "4|" + SJ("加藤|総務|31"));
    EXPECT_EQ(FormMain->ListRows->Count(), 4);
    ASSERT_TRUE(FormMain->FileSaveFol->Enabled());
    FormMain->FileSaveFol->Execute();
    EXPECT_FALSE(FormMain->FileSaveFol->Enabled());
    FormMain->Close();
  }
  StartedProgram again({work.Base()});
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 4);
  CardUser user;
  bool seen = false;
  user.cards = [&](TCardDlg* d) {
    seen = true;
    EXPECT_EQ(d->CardBox()->Columns()->Items(FieldOf(d, "name"))->Left(), movedLeft);
    EXPECT_EQ(d->CardBox()->Columns()->Items(FieldOf(d, "name"))->Top(), movedTop);
    TCvCardMemo* frame = FreeFrame(d);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(SjisToUtf8(frame->Text()), "金額=120");
    d->OpeClose->Execute();
  };
  user.preview = nullptr;
  ASSERT_TRUE(ChooseOperation("カード表示"));
  EXPECT_TRUE(seen);
  CDbFolder* folder = static_cast<CDbFolder*>(FormMain->ListedNode->Data);
  EXPECT_EQ(folder->GetCardPrintSettings(), "10,10,10,10,0,100,2,3,0,1");
  EXPECT_FALSE(FormMain->FileSaveFol->Enabled());
}
