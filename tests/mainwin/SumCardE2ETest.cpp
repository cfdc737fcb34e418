// The summary cards driven as a user does: a ledger listed, grouped in "集計表示" by branch and
// item, "カード表示" paged through card by card, the detail columns chosen, the detail grid moved
// in "配置変え", the window closed, the folder file saved, and the program started again.
#include <string>
#include <vector>

#include "folders/RuleFolder.h"
#include "tests/mainwin/SummaryColumnUser.h"
#include "tests/views/CardOverlaps.h"
#include "tests/views/DesignMouse.h"
#include "tests/views/FieldLooks.h"
#include "views/CardUnit.h"
#include "views/CvCardBox.h"
#include "views/CvCardDesignBox.h"
#include "views/CvStrGrid.h"
#include "views/PreviewUnit.h"
#include "views/DetailCapUnit.h"
#include "tests/views/SumCardFixture.h"

namespace {

// A ledger "売上" (branch, item, amount) whose summary groups by 支店 and then 商品 with the sum of
// the amounts.
class Ledger : public FolderTree {
 public:
  Ledger() {
    CRuleFolderTbl* sales = AddTable(SJ("売上"), {"branch", "item", "amount:int"});
    const struct {
      const char *branch, *item, *amount;
    } records[] = {{"東京", "りんご", "100"}, {"東京", "りんご", "50"}, {"東京", "みかん", "200"},
                   {"大阪", "りんご", "300"}, {"大阪", "みかん", "100"}, {"大阪", "ぶどう", "80"}};
    for (const auto& r : records)
      Insert(SJ("売上"), {{"branch", Utf8ToSjis(r.branch)}, {"item", Utf8ToSjis(r.item)}, {"amount", r.amount}});
    CCapInfo* branch = Column(SJ("売上.branch"), true, SJ("支店"));
    branch->GroupKey = true;
    CCapInfo* item = Column(SJ("売上.item"), true, SJ("商品"));
    item->GroupKey = true;
    CCapInfo* sum = Column(SJ("売上.amount"), true, SJ("金額"));
    sum->Aggregate = 4;
    for (CCapInfo* c : {branch, item, sum}) sales->SumCapInfoList->Add(c);
    root.WritePath = Base() + ".fld";
    EXPECT_TRUE(root.SaveFolderFile());
  }
  std::string Base() const { return dir.File("ledger"); }
};

class SumCardsOfTheMainWindow : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Start();
  }
  void TearDown() override {
    program_.reset();
    MainWindowTest::TearDown();
  }
  void Start() {
    program_.reset();
    program_ = std::make_unique<StartedProgram>(std::vector<std::string>{ledger.Base()});
    FormMain->Timer1->SetEnabled(false);
    TTreeNode* node = NodeAt("売上");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(ListAllRecords(node), 6);
    FormMain->TabControl1->UserSelect(1);
  }
  // Opens the cards; play runs while the window is shown and then it is closed.
  void Cards(const std::function<void(TSumCardDlg*)>& play) {
    bool shown = false;
    ModalHandlerScope scope([&](TForm* form) {
      if (CloseAboutBox(form)) return;
      auto* dlg = dynamic_cast<TSumCardDlg*>(form);
      ASSERT_NE(dlg, nullptr) << Show(form->Caption());
      shown = true;
      play(dlg);
      dlg->OpeClose->Execute();
    });
    ASSERT_TRUE(ChooseOperation("カード表示"));
    EXPECT_TRUE(shown);
  }
  Ledger ledger;

 private:
  std::unique_ptr<StartedProgram> program_;
};

// Whether "branch/item/amount" is a listed record.
bool Listed(const std::string& row) {
  CCapInfoList* columns = FormMain->Summary->GetSourceColumns();
  auto cell = [&](TStrings* r, const char* name) {
    const int i = columns->IndexOfName(Utf8ToSjis(name));
    const int pos = i >= 0 ? columns->GetItem(i)->Position : -1;
    return pos >= 0 && pos < r->Count() ? SjisToUtf8(r->Strings(pos)) : std::string("?");
  };
  for (int i = 0; i < FormMain->ListRows->Count(); ++i) {
    TStrings* r = FormMain->ListRows->Row(i);
    if (cell(r, "売上.branch") + "/" + cell(r, "売上.item") + "/" + cell(r, "売上.amount") == row) return true;
  }
  return false;
}

std::vector<std::string> Texts(TSumCardDlg* dlg) { return CardTexts(dlg->CardBox()); }

// Where each item of the card stands: its value memo, or its detail grid.
std::vector<TRect> ItemPlaces(TCvCardBox* box) {
  std::vector<TRect> out;
  for (int i = 0; i < box->Columns()->Count(); ++i) {
    TCvCardColumn* item = box->Columns()->Items(i);
    out.push_back(BoundsOf(item->Memo() ? static_cast<TControl*>(item->Memo()) : item->GetGridControl()));
  }
  return out;
}

TEST_F(SumCardsOfTheMainWindow, PagedChangedSavedAndBackAfterARestart) {
  using Texts_ = std::vector<std::string>;
  // One card per branch, in the summary's key order; each item's sum and its members.
  const Texts_ osaka{"大阪", "ぶどう", "80", "grid:大阪/ぶどう/80", "みかん", "100", "grid:大阪/みかん/100",
                     "りんご", "300", "grid:大阪/りんご/300"};
  const Texts_ tokyo{"東京", "みかん", "200", "grid:東京/みかん/200", "りんご", "150", "grid:東京/りんご/100;東京/りんご/50"};
  std::vector<std::string> messages;
  Cards([&](TSumCardDlg* dlg) {
    EXPECT_EQ(SjisToUtf8(dlg->Caption()), "集計カード表示");
    EXPECT_EQ(Texts(dlg), osaka);
    dlg->OpeNext->Execute();
    EXPECT_EQ(Texts(dlg), tokyo);
    // Every detail row is a listed record.
    for (const std::string& t : Texts(dlg)) {
      if (t.rfind("grid:", 0) != 0) continue;
      size_t from = 5;
      while (from <= t.size()) {
        const size_t end = std::min(t.find(';', from), t.size());
        EXPECT_TRUE(Listed(t.substr(from, end - from))) << t;
        from = end + 1;
      }
    }
    {
      ModalHandlerScope answer([&](TForm* f) {
        messages.push_back(SjisToUtf8(static_cast<TCvMessageDlg*>(f)->Label1->Caption()));
        f->SetModalResult(mrOk);
      });
      dlg->OpeNext->Execute();
    }
    EXPECT_EQ(messages, Texts_{"次はありません。"});

    // The branch is not wanted in the detail grid.
    {
      ModalHandlerScope choose([](TForm* f) {
        auto* d = dynamic_cast<TDetailCapDlg*>(f);
        ASSERT_NE(d, nullptr);
        const int branch = d->CheckListBox1->Items()->IndexOf("branch");
        ASSERT_GE(branch, 0);
        d->CheckListBox1->SetChecked(branch, false);
        f->SetModalResult(mrOk);
      });
      dlg->OpeEditCap->Execute();
    }
    // The amounts now sort the members of one item.
    EXPECT_EQ(Texts(dlg).back(), "grid:りんご/50;りんご/100");

    // The detail grid moved on the design card.
    dlg->OpeDesign->Execute();
    TCvStrGrid* grid = dlg->FirstDetailGrid();
    ASSERT_NE(grid, nullptr);
    grid->SetBounds(240, 200, 300, 120);
    dlg->OpeDesign->Execute();
    EXPECT_EQ(dlg->FirstDetailGrid()->Left(), 240);
  });
  EXPECT_TRUE(FormMain->FileSaveFol->Enabled());
  {
    UserScript user({"はい(&Y)"});
    FormMain->FileSaveFol->Execute();
  }
  EXPECT_FALSE(FormMain->FileSaveFol->Enabled());

  Start();
  Cards([&](TSumCardDlg* dlg) {
    EXPECT_EQ(Texts(dlg)[3], "grid:ぶどう/80");
    TCvStrGrid* grid = dlg->FirstDetailGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->Left(), 240);
    EXPECT_EQ(grid->Top(), 200);
    EXPECT_EQ(grid->Width(), 300);
    EXPECT_EQ(grid->Height(), 120);
  });
  EXPECT_FALSE(FormMain->FileSaveFol->Enabled());  // looking changed nothing
}

// "配置変え" opened and closed with nothing moved: every item of the card stands where it stood
// (the fields flow exactly at the card's margins, off the 8-pixel grid), and nothing asks to be
// saved.
TEST_F(SumCardsOfTheMainWindow, DesignLeftWithNothingMovedMovesNothing) {
  Cards([&](TSumCardDlg* dlg) {
    const std::vector<TRect> before = ItemPlaces(dlg->CardBox());
    dlg->OpeDesign->Execute();
    dlg->OpeDesign->Execute();
    EXPECT_EQ(ItemPlaces(dlg->CardBox()), before);
  });
  EXPECT_FALSE(FormMain->FileSaveFol->Enabled());
}

// Page Down and Page Up page the summary cards, Ctrl+End and Ctrl+Home go to the last and the
// first, with the focus on a card's field, on its detail grid or on the card itself.
TEST_F(SumCardsOfTheMainWindow, PageKeysPageTheCards) {
  Cards([&](TSumCardDlg* dlg) {
    ASSERT_EQ(dlg->CardStarts().size(), 2u);
    FocusControl(dlg->CardBox()->Columns()->Items(0)->Memo());
    Key(dlg, Qt::Key_PageDown);
    EXPECT_EQ(dlg->CurrentCard(), 1);
    FocusControl(dlg->CardBox()->Columns()->Items(0)->Memo());
    Key(dlg, Qt::Key_PageUp);
    EXPECT_EQ(dlg->CurrentCard(), 0);
    FocusControl(dlg->FirstDetailGrid());
    Key(dlg, Qt::Key_PageDown);
    EXPECT_EQ(dlg->CurrentCard(), 1);
    FocusControl(dlg->CardBox());
    Key(dlg, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(dlg->CurrentCard(), 0);
    Key(dlg, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(dlg->CurrentCard(), 1);
  });
}

// The preview of the summary cards: every heading stands on the card's colour, as on the window;
// and a card made wider than the page by its detail columns goes on in a second strip of pages.
TEST_F(SumCardsOfTheMainWindow, ThePreviewShowsHeadingsOnTheCardsColourAndEveryColumn) {
  CCapInfoList* source = FormMain->Summary->GetSourceColumns();
  for (int i = 0; i < source->Count(); ++i) source->GetItem(i)->Width = 400;
  int previews = 0;
  Cards([&](TSumCardDlg* dlg) {
    const uint32_t card = ColorToRGB(dlg->CardBox()->Color()), face = ColorToRGB(clBtnFace);
    ASSERT_NE(card, face);
    ModalHandlerScope preview([&](TForm* form) {
      auto* p = dynamic_cast<TPreviewForm*>(form);
      ASSERT_NE(p, nullptr);
      ++previews;
      auto* printer = dynamic_cast<TCvSumCardPr*>(p->GridPr);
      ASSERT_NE(printer, nullptr);
      // Two cards, each one page down and in strips across.
      ASSERT_EQ(printer->PageCounts().size(), 2u);
      EXPECT_GE(printer->PageCounts()[0], 2);
      EXPECT_EQ(printer->PageCounts()[1], printer->PageCounts()[0]);
      const TBitmap* page = p->PageBitmap();
      ASSERT_NE(page, nullptr);
      const TRect m = printer->MarginPixels();
      int headings = 0;
      for (const TPrCtrl& piece : printer->Pieces()) {
        if (!dynamic_cast<TCvCardLabel*>(piece.control) || piece.bottom > printer->PageHeight()) continue;
        ++headings;
        const int x0 = static_cast<int>((piece.left + m.Left) * printer->pvRatioX);
        const int x1 = static_cast<int>((piece.right + m.Left) * printer->pvRatioX);
        const int y0 = static_cast<int>((piece.top + m.Top) * printer->pvRatioY);
        const int y1 = static_cast<int>((piece.bottom + m.Top) * printer->pvRatioY);
        int grey = 0, paper = 0;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) {
            const uint32_t px = page->Pixel(x, y) & 0xFFFFFF;
            grey += px == face;
            paper += px == card;
          }
        EXPECT_EQ(grey, 0) << SjisToUtf8(static_cast<TCvCardLabel*>(piece.control)->Caption());
        EXPECT_GT(paper, 0);
      }
      EXPECT_GT(headings, 2);
      // The second strip: the columns that did not fit, drawn.
      ASSERT_TRUE(printer->PreviewNextPage());
      int dark = 0;
      for (int y = 0; y < page->Height(); y += 2)
        for (int x = 0; x < page->Width(); x += 2) dark += (page->Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
      EXPECT_GT(dark, 50);
      form->SetModalResult(mrCancel);
    });
    dlg->OpePrint->Execute();
  });
  EXPECT_EQ(previews, 1);
}

// ---- A summary made after its record card was arranged ----

// The record card field of the customers' column of that name.
TCvCardMemo* RecordField(TCardDlg* dlg, const char* column) {
  TStringGridEx* grid = dlg->ListGrid();
  for (int c = 0; c < grid->ColCount(); ++c)
    if (auto* info = static_cast<CCapInfo*>(grid->Objects(c, 0)); info && GetFieldPart(info->Name) == column)
      return dlg->CardBox()->Columns()->Items(c)->Memo();
  ADD_FAILURE() << "no field " << column;
  return nullptr;
}

// Plays the user of the card windows and the preview; any other form fails the test.
struct CardsUser {
  std::function<void(TCardDlg*)> cards;
  std::function<void(TSumCardDlg*)> sumCards;
  std::function<void(TPreviewForm*)> preview;
  ModalHandlerScope scope{[this](TForm* form) {
    if (CloseAboutBox(form) || LetListingFinish(form)) return;
    if (auto* s = dynamic_cast<TSumCardDlg*>(form); s && sumCards) {
      sumCards(s);
      s->OpeClose->Execute();
    } else if (form == CardDlg && cards) {
      cards(CardDlg);
      CardDlg->OpeClose->Execute();
    } else if (auto* p = dynamic_cast<TPreviewForm*>(form); p && preview) {
      preview(p);
      p->SetModalResult(mrCancel);
    } else {
      ADD_FAILURE() << "unexpected dialog \"" << Show(form->Caption()) << "\"";
      form->SetModalResult(mrCancel);
    }
  }};
};

// The customers' record card arranged in "配置変え" (the unit moved down, the amount shown as a
// bar code), and then a summary made on the summary view: the unit as its key and the sum of the
// amounts through the column dialog, the count added on the sum. Its summary card reads from the
// top, the key, the sum, the count and the detail grid one below the other, nothing over
// anything, on the window and on paper. Arranged in its own "配置変え" and saved, it opens so
// after a restart.
TEST_F(MainWindowTest, ASummaryCardMadeAfterItsRecordCardWasArrangedReadsFromTheTop) {
  WorkFolder work;
  work.Insert(SJ("顧客"), {{"name", SJ("佐藤")}, {"unit", SJ("総務")}, {"amount", "30"}});
  work.Insert(SJ("顧客"), {{"name", SJ("鈴木")}, {"unit", SJ("営業")}, {"amount", "45"}});
  work.WriteSettings("");
  std::vector<TRect> arranged;
  {
    StartedProgram program({work.Base()});
    FormMain->Timer1->SetEnabled(false);
    ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 3);
    {
      CardsUser user;
      user.cards = [](TCardDlg* d) {
        d->OpeDesign->Execute();
        const TRect unit = BoundsOf(RecordField(d, "unit"));
        DragOn(d->CardBox()->DesignBox(), unit.Left + 5, unit.Top + 5, 0, 160);
        d->OpeDesign->Execute();
        ShowFieldAsBarcode(d, RecordField(d, "amount"));
      };
      ASSERT_TRUE(ChooseOperation("カード表示"));
    }
    // Every field of the arranged record card has its place.
    for (int c = 0; c < FormMain->StringGridEx1->ColCount(); ++c)
      ASSERT_GE(static_cast<CCapInfo*>(FormMain->StringGridEx1->Objects(c, 0))->CardTop, 0) << c;

    // The summary starts as the count of the records: the key goes before it, the sum after it,
    // a count on the sum, and the first count goes.
    FormMain->TabControl1->UserSelect(1);
    {
      ColumnUser key({"顧客.unit", true, 0});
      RightClickSummaryHeading(0);
      ASSERT_TRUE(ChooseSummaryItem("カラム挿入"));
    }
    {
      ColumnUser sum({"顧客.amount", false, 1});
      RightClickSummaryHeading(9);
      ASSERT_TRUE(ChooseSummaryItem("カラム挿入"));
    }
    RightClickSummaryHeading(2);
    ASSERT_TRUE(ChooseSummaryItem("集計追加/件数"));
    RightClickSummaryHeading(1);
    ASSERT_TRUE(ChooseSummaryItem("カラム削除"));
    std::string headings;
    for (int c = 0; c < FormMain->StringGridEx1->ColCount(); ++c)
      headings += (c ? "|" : "") + SjisToUtf8(FormMain->StringGridEx1->Cells(c, 0));
    ASSERT_EQ(headings, "unit|amountの合計|件数");

    CardsUser user;
    int previews = 0;
    user.sumCards = [&](TSumCardDlg* d) {
      EXPECT_EQ(CardTexts(d->CardBox()), (std::vector<std::string>{"営業", "165", "2", "grid:山田/営業/120;鈴木/営業/45"}));
      // The card reads from the top: each item below the one before it, the first at the top.
      TCvCardColumns* items = d->CardBox()->Columns();
      EXPECT_LE(items->Items(0)->Top(), 2 * d->CardBox()->TopMargin);
      for (int i = 1; i < items->Count(); ++i)
        EXPECT_GE(items->Items(i)->Top(), items->Items(i - 1)->Top() + items->Items(i - 1)->Height()) << i;
      EXPECT_EQ(Overlaps(DrawnOn(d->CardBox())), std::vector<std::string>{});
      // The amount's look went with its column: the sum shows as a bar code, as on the record card.
      EXPECT_EQ(items->Items(1)->Memo()->GetDisplayMode(), 1);
      d->OpePrint->Execute();

      d->OpeDesign->Execute();
      const TRect count = BoundsOf(items->Items(2)->Memo());
      DragOn(d->CardBox()->DesignBox(), count.Left + 5, count.Top + 5, 200, 0);
      d->OpeDesign->Execute();
      arranged = ItemPlaces(d->CardBox());
      EXPECT_GT(arranged[2].Left, count.Left + 150);
    };
    user.preview = [&](TPreviewForm* p) {
      ++previews;
      auto* printer = dynamic_cast<TCvSumCardPr*>(p->GridPr);
      ASSERT_NE(printer, nullptr);
      ASSERT_EQ(printer->GetPageCount(), 2);
      for (int page = 1; page <= 2; ++page) {
        if (page == 2) ASSERT_TRUE(printer->PreviewNextPage());
        EXPECT_EQ(Overlaps(PrintedPieces(*printer)), std::vector<std::string>{}) << page;
        int top = INT32_MAX;
        for (const TPrCtrl& piece : printer->Pieces()) top = std::min(top, piece.top);
        EXPECT_LE(top, static_cast<int>(2 * SumCardDlg->CardBox()->TopMargin * printer->FactorY())) << page;
      }
    };
    ASSERT_TRUE(ChooseOperation("カード表示"));
    EXPECT_EQ(previews, 1);
    ASSERT_EQ(arranged.size(), 4u);
    UserScript save({"はい(&Y)"});
    FormMain->FileSaveFol->Execute();
    FormMain->Close();
  }
  StartedProgram again({work.Base()});
  FormMain->Timer1->SetEnabled(false);
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 3);
  FormMain->TabControl1->UserSelect(1);
  CardsUser user;
  bool seen = false;
  user.sumCards = [&](TSumCardDlg* d) {
    seen = true;
    EXPECT_EQ(ItemPlaces(d->CardBox()), arranged);
    EXPECT_EQ(Overlaps(DrawnOn(d->CardBox())), std::vector<std::string>{});
  };
  ASSERT_TRUE(ChooseOperation("カード表示"));
  EXPECT_TRUE(seen);
  EXPECT_FALSE(FormMain->FileSaveFol->Enabled());  // looking changed nothing
}

// The branch moved in "配置変え" of the summary cards, then its column's heading changed through
// "カラム編集": the branch stays where the user put it, under its new heading.
TEST_F(SumCardsOfTheMainWindow, AnEditedColumnKeepsItsPlaceOnTheCard) {
  std::vector<TRect> arranged;
  Cards([&](TSumCardDlg* dlg) {
    dlg->OpeDesign->Execute();
    const TRect branch = BoundsOf(dlg->CardBox()->Columns()->Items(0)->Memo());
    DragOn(dlg->CardBox()->DesignBox(), branch.Left + 5, branch.Top + 5, 200, 40);
    dlg->OpeDesign->Execute();
    arranged = ItemPlaces(dlg->CardBox());
    EXPECT_GT(arranged[0].Left, branch.Left + 150);
  });
  {
    ColumnUser edit({"売上.branch", true, 0, "拠点"});
    RightClickSummaryHeading(0);
    ASSERT_TRUE(ChooseSummaryItem("カラム編集"));
    EXPECT_EQ(edit.shown, 1);
  }
  EXPECT_EQ(SjisToUtf8(FormMain->StringGridEx1->Cells(0, 0)), "拠点");
  Cards([&](TSumCardDlg* dlg) {
    ASSERT_FALSE(arranged.empty());
    EXPECT_EQ(ItemPlaces(dlg->CardBox())[0], arranged[0]);
  });
}

}  // namespace
