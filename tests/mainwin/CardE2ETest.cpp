// A user's records seen as cards through the real main window, offscreen: the table listed,
// "カード表示" opened, paged forward and back, one field edited and saved (the table holds exactly
// the new value), a card added, the layout rearranged in "配置変え" (a field moved, a free frame
// with a macro naming a column), the print settings changed in the preview, the folder file
// saved; after a second start the cards come back as they were left.
#include "foundation/CapInfo.h"
#include "platform/PrintDialogs.h"
#include "tests/mainwin/MainWindowTestSupport.h"
#include "tests/support/PdfText.h"
#include "tests/views/CardOverlaps.h"
#include "tests/views/DesignMouse.h"
#include "tests/views/FieldLooks.h"
#include "views/CardUnit.h"
#include "views/CvCardDesignBox.h"
#include "views/CvCardPr.h"
#include "views/PreviewUnit.h"

namespace {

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

// A left click on a row of the list.
void ClickRow(int row) {
  TStringGridEx* grid = FormMain->StringGridEx1;
  const TRect r = grid->CellRect(0, row);
  const int x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
  grid->PressMouse(mbLeft, ssLeft, x, y);
  grid->ReleaseMouse(mbLeft, 0, x, y);
}

// Where every field's memo stands on the card.
std::vector<TRect> FieldPlaces(TCardDlg* dlg) {
  std::vector<TRect> out;
  for (int i = 0; i < dlg->CardBox()->Columns()->Count(); ++i)
    out.push_back(BoundsOf(dlg->CardBox()->Columns()->Items(i)->Memo()));
  return out;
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

// A first start on the work folder: the customers' card opened once for each play, which the
// card window closes after; then the folder file saved and the program quit.
void FirstStart(WorkFolder& work, const std::vector<std::function<void(TCardDlg*)>>& plays) {
  work.WriteSettings("");
  StartedProgram program({work.Base()});
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 1);
  CardUser user;
  for (const auto& play : plays) {
    user.cards = [&](TCardDlg* d) {
      play(d);
      d->OpeClose->Execute();
    };
    ASSERT_TRUE(ChooseOperation("カード表示"));
  }
  UserScript save({"はい(&Y)"});
  FormMain->FileSaveFol->Execute();
  FormMain->Close();
}

// The program started again on the work folder: the customers' card opens with every field where
// it was arranged, more plays it, and looking changes nothing that asks to be saved.
void CardAfterARestart(WorkFolder& work, const std::vector<TRect>& arranged,
                       const std::function<void(TCardDlg*)>& more = nullptr) {
  StartedProgram again({work.Base()});
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 1);
  CardUser user;
  bool seen = false;
  user.cards = [&](TCardDlg* d) {
    seen = true;
    EXPECT_EQ(FieldPlaces(d), arranged);
    if (more) more(d);
    d->OpeClose->Execute();
  };
  ASSERT_TRUE(ChooseOperation("カード表示"));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(FormMain->FileSaveFol->Enabled());
}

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
    const std::vector<std::string> stored = StoredRecords(tableFile);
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

// With "全表示" checked (as the window opens), the card of the row the user clicked in the list
// shows, and printing from it starts there.
TEST_F(MainWindowTest, TheCardOfTheClickedRowShowsAndPrintsFromThere) {
  WorkFolder work;
  work.Insert(SJ("顧客"), {{"name", SJ("佐藤")}, {"unit", SJ("総務")}, {"amount", "30"}});
  work.Insert(SJ("顧客"), {{"name", SJ("鈴木")}, {"unit", SJ("営業")}, {"amount", "45"}});
  StartedProgram program({work.Base()});
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 3);
  ClickRow(3);
  ASSERT_TRUE(FormMain->StringGridEx1->GetRowSelects(3));
  const AnsiString third = FormMain->ListRows->Row(FormMain->StringGridEx1->RowCount() > 3 ? 2 : 0)->Strings(
      FormMain->ListRows->ColumnList->IndexOfName(SJ("顧客.name")));
  CardUser user;
  int previews = 0;
  user.cards = [&](TCardDlg* d) {
    EXPECT_TRUE(d->CheckBox1->Checked());
    EXPECT_EQ(d->CurrentRow(), 3);
    EXPECT_EQ(Show(Memo(d, "name")->Text()), Show(third));
    d->OpePrint->Execute();
    d->OpeClose->Execute();
  };
  user.preview = [&](TPreviewForm* p) {
    ++previews;
    auto* printer = dynamic_cast<TCvCardPr*>(p->GridPr);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->GetPageCount(), 1);  // the clicked row's card alone
    EXPECT_EQ(CardDlg->CurrentRow(), 3);
    EXPECT_EQ(Show(Memo(CardDlg, "name")->Text()), Show(third));
    p->SetModalResult(mrCancel);
  };
  ASSERT_TRUE(ChooseOperation("カード表示"));
  EXPECT_EQ(previews, 1);
}

// "配置変え": a field moved down and another widened with the mouse; closed and opened again, and
// after a restart, every field stands as the user left it.
TEST_F(MainWindowTest, AnArrangedCardOpensAgainAsTheUserLeftIt) {
  WorkFolder work;
  std::vector<TRect> arranged;
  auto arrange = [&](TCardDlg* d) {
    const std::vector<TRect> before = FieldPlaces(d);
    d->OpeDesign->Execute();
    TCvCardDesignBox* design = d->CardBox()->DesignBox();
    ASSERT_NE(design, nullptr);
    const TRect unit = BoundsOf(Memo(d, "unit"));
    DragOn(design, unit.Left + 5, unit.Top + 5, 0, 120);
    const TRect amount = BoundsOf(Memo(d, "amount"));
    DragOn(design, amount.Left + 5, amount.Top + 5, 0, 0);  // selected
    DragOn(design, amount.Right + 3, (amount.Top + amount.Bottom) / 2, 60, 0);  // its right handle
    d->OpeDesign->Execute();
    arranged = FieldPlaces(d);
    EXPECT_GT(arranged[FieldOf(d, "unit")].Top, before[FieldOf(d, "unit")].Top + 100);
    EXPECT_EQ(arranged[FieldOf(d, "amount")].Right - arranged[FieldOf(d, "amount")].Left,
              amount.Right - amount.Left + 60);
  };
  FirstStart(work, {arrange, [&](TCardDlg* d) { EXPECT_EQ(FieldPlaces(d), arranged); }});
  CardAfterARestart(work, arranged);
}

// A card arranged in "配置変え" (the amount moved aside) and then its first field shown as a bar
// code through "色とフォントの設定": nothing covers anything, and after a restart every field
// stands where it was left; "配置変え" opened and closed with nothing moved moves nothing, and
// nothing asks to be saved.
TEST_F(MainWindowTest, ACardWithABarcodeOpensWhereItWasLeft) {
  WorkFolder work;
  std::vector<TRect> arranged;
  FirstStart(work, {[&](TCardDlg* d) {
    d->OpeDesign->Execute();
    const TRect amount = BoundsOf(Memo(d, "amount"));
    DragOn(d->CardBox()->DesignBox(), amount.Left + 5, amount.Top + 5, 200, 0);
    d->OpeDesign->Execute();
    ShowFieldAsBarcode(d, Memo(d, "name"));
    ASSERT_EQ(Memo(d, "name")->GetDisplayMode(), 1);
    EXPECT_EQ(Overlaps(DrawnOn(d->CardBox())), std::vector<std::string>{});
    arranged = FieldPlaces(d);
  }});
  CardAfterARestart(work, arranged, [&](TCardDlg* d) {
    d->OpeDesign->Execute();
    d->OpeDesign->Execute();
    EXPECT_EQ(FieldPlaces(d), arranged);
  });
}

// "追加" on a card whose fields are all empty, confirmed: the record is added, a record of empty
// fields.
TEST_F(MainWindowTest, AnEmptyCardConfirmedIsAdded) {
  WorkFolder work;
  const std::string tableFile = work.dir.File(SJ("顧客") + ".kvr");
  StartedProgram program({work.Base()});
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 1);
  CardUser user;
  user.cards = [&](TCardDlg* d) {
    for (const char* field : {"name", "unit", "amount"}) Memo(d, field)->UserEdit("");
    d->OpeAdd->Execute();  // "ＯＫ"
    EXPECT_FALSE(d->OpeSave->Enabled());
    d->OpeClose->Execute();
  };
  user.answers = {"ＯＫ", "いいえ(&N)"};
  ASSERT_TRUE(ChooseOperation("カード表示"));
  EXPECT_EQ(user.boxes, (std::vector<std::string>{"追加の確認: データを追加します。よろしいですか？"}));
  const std::vector<std::string> stored = StoredRecords(tableFile);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].substr(0, 2), "2|");
  EXPECT_EQ(FormMain->ListRows->Count(), 2);
}

// Page Down and Page Up page the cards as "次 =>" and "<= 前" do, Ctrl+End and Ctrl+Home go to the
// last and first card, wherever the focus is: a field, the check box, the card itself; a field of
// several lines that the user edits keeps them.
TEST_F(MainWindowTest, PageKeysPageTheCardsWhereverTheFocusIs) {
  WorkFolder work;
  work.Insert(SJ("顧客"), {{"name", SJ("佐藤")}, {"unit", SJ("総務")}, {"amount", "30"}});
  work.Insert(SJ("顧客"), {{"name", SJ("鈴木")}, {"unit", SJ("営業")}, {"amount", "45"}});
  StartedProgram program({work.Base()});
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 3);
  CardUser user;
  user.cards = [&](TCardDlg* d) {
    ASSERT_EQ(d->CurrentRow(), 1);
    FocusControl(Memo(d, "name"));
    Key(d, Qt::Key_PageDown);
    EXPECT_EQ(d->CurrentRow(), 2);
    Key(d, Qt::Key_PageUp);
    EXPECT_EQ(d->CurrentRow(), 1);
    FocusControl(d->CheckBox1);
    Key(d, Qt::Key_PageDown);
    EXPECT_EQ(d->CurrentRow(), 2);
    FocusControl(d->CardBox());
    Key(d, Qt::Key_PageDown);
    EXPECT_EQ(d->CurrentRow(), 3);
    Key(d, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(d->CurrentRow(), 1);
    Key(d, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(d->CurrentRow(), 3);
    Key(d, Qt::Key_PageDown);  // past the last card, as "次 =>"
    EXPECT_EQ(d->CurrentRow(), 3);
    // A field two lines high: its own keys.
    TCvCardMemo* unit = Memo(d, "unit");
    unit->SetMemoHeight(3 * unit->Height());
    FocusControl(unit);
    Key(d, Qt::Key_PageUp);
    Key(d, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(d->CurrentRow(), 3);
    d->OpeClose->Execute();
  };
  ASSERT_TRUE(ChooseOperation("カード表示"));
  EXPECT_EQ(user.boxes, (std::vector<std::string>{"確認: 次はありません。"}));
}

// In a listing of the orders with their customers' unit, the unit (another table's column) cannot
// be edited on the card: typing changes nothing and nothing asks to be saved; an order's own
// field is saved, and the card shows what the tables hold.
TEST_F(MainWindowTest, AFieldOfAnotherTableCannotBeEditedOnTheCard) {
  FolderTree work;
  work.AddTable(SJ("顧客"), {"name", "unit"});
  CRuleFolderTbl* orders = work.AddTable(SJ("注文"), {"item", "who"}, {"who", SJ("顧客.name").c_str()});
  work.Insert(SJ("顧客"), {{"name", SJ("山田")}, {"unit", SJ("営業")}});
  work.Insert(SJ("注文"), {{"item", SJ("ペン")}, {"who", SJ("山田")}});
  orders->CapInfoList->Add(Column(SJ("顧客.unit"), true, SJ("部署")));
  work.root.WritePath = work.dir.File("work.fld");
  ASSERT_TRUE(work.root.SaveFolderFile());
  StartedProgram program({work.dir.File("work")});
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("注文"))), 1);
  CardUser user;
  user.cards = [&](TCardDlg* d) {
    TCvCardMemo* unit = nullptr;
    for (int c = 0; c < d->ListGrid()->ColCount(); ++c)
      if (static_cast<CCapInfo*>(d->ListGrid()->Objects(c, 0))->Name == SJ("顧客.unit"))
        unit = d->CardBox()->Columns()->Items(c)->Memo();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(SjisToUtf8(unit->Text()), "営業");
    FocusControl(unit);
    Key(d, Qt::Key_End);
    Key(d, Qt::Key_X, Qt::NoModifier, "X");
    EXPECT_EQ(SjisToUtf8(unit->Text()), "営業");
    EXPECT_FALSE(d->OpeSave->Enabled());
    Memo(d, "item")->UserEdit("鉛筆");
    d->OpeSave->Execute();
    EXPECT_FALSE(d->OpeSave->Enabled());
    EXPECT_EQ(SjisToUtf8(Memo(d, "item")->Text()), "鉛筆");
    EXPECT_EQ(SjisToUtf8(unit->Text()), "営業");
    d->OpeClose->Execute();
  };
  ASSERT_TRUE(ChooseOperation("カード表示"));
  EXPECT_EQ(StoredRecords(work.dir.File(SJ("注文") + ".kvr")), (std::vector<std::string>{"1|" + SJ("鉛筆|山田")}));
  EXPECT_EQ(StoredRecords(work.dir.File(SJ("顧客") + ".kvr")), (std::vector<std::string>{"1|" + SJ("山田|営業")}));
}

// Pages 2 to 3 chosen in the print dialog of the card preview print the second and the third card
// page and no other, whether the card window's list is printed in one strip or, with eighteen
// columns, in two.
TEST_F(MainWindowTest, TheCardPreviewPrintsThePagesChosenInItsPrintDialog) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "two strips" : "one strip");
    FolderTree work;
    if (wide)
      work.AddTable(SJ("ログ"), {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12", "c13",
                                 "c14", "c15", "c16", "c17", "c18"});
    else
      work.AddTable(SJ("ログ"), {"c1", "c2"});
    for (int r = 1; r <= 5; ++r) work.Insert(SJ("ログ"), {{"c1", Format("card%d", r)}, {"c2", "x"}});
    work.root.WritePath = work.dir.File("work.fld");
    ASSERT_TRUE(work.root.SaveFolderFile());
    StartedProgram program({work.dir.File("work")});
    ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("ログ"))), 5);
    const std::string pdf = work.dir.File("cards.pdf");
    int strips = 0, dialogs = 0;
    ModalHandlerScope user([&](TForm* form) {
      if (LetListingFinish(form) || CloseAboutBox(form)) return;
      if (form == CardDlg) {
        CardDlg->OpePrint->Execute();
        CardDlg->OpeClose->Execute();
      } else if (auto* preview = dynamic_cast<TPreviewForm*>(form)) {
        EXPECT_EQ(preview->PagenumEdit->Text(), "1/5");
        strips = preview->GridPr->PageCountX();
        preview->PrintBtn->Click();
        PressButton(preview, SJ("閉じる"));
      } else if (auto* dialog = dynamic_cast<TPrintDialogForm*>(form)) {
        ++dialogs;
        dialog->ChooseFile(pdf);
        dialog->RangeGroup->SetItemIndex(1);
        dialog->FromEdit->SetText("2");
        dialog->ToEdit->SetText("3");
        PressButton(dialog, "OK");
      } else {
        ADD_FAILURE() << "unexpected dialog \"" << Show(form->Caption()) << "\"";
        form->SetModalResult(mrCancel);
      }
    });
    ASSERT_TRUE(ChooseOperation("カード表示"));
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(strips, wide ? 2 : 1);
    EXPECT_EQ(PdfPageCount(pdf), 2);
    const std::string text = PdfText(pdf);
    for (int r = 1; r <= 5; ++r)
      EXPECT_EQ(text.find("card" + std::to_string(r)) != std::string::npos, r == 2 || r == 3) << r << " in\n" << text;
  }
}
