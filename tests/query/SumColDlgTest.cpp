/*
 * Drives the summary column dialog through CSummaryMod's EditColumn, InsertColumn and
 * AddMethodColumn: a handler installed by ModalHandlerScope receives the modal form, checks what
 * the dialog was filled with, changes controls and presses OK or Cancel, and each test then reads
 * the summary's column list back. The Shop fixture hands one list of source items and one of
 * summary columns to the summary, so the dialog's item box lists the source items and a written
 * column takes its number format and type from the chosen one. Text is set through Utf8ToSjis and
 * compared as UTF-8 through U.
 */
#include "query/SumColUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/SummaryMod.h"
#include "tests/support/TestSupport.h"

namespace {

// Converts stored text to UTF-8 so that expectations can be written as UTF-8 literals.
std::string U(const AnsiString& s) { return SjisToUtf8(s); }

// Collects every item of a control's list as UTF-8, so a whole list is checked in one comparison.
std::vector<std::string> Items(TStrings* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->Count(); ++i) out.push_back(U((*list)[i]));
  return out;
}

// A summary over records of the columns t.金額 (real) and t.店 (text), with columns 店 (key) and
// one aggregate.
struct Shop {
  Shop() {
    auto* amount = new CCapInfo;
    amount->Name = Utf8ToSjis("t.金額");
    amount->Type = 2;
    amount->NumberFormat = "0.00";
    amount->Width = 100;
    source.Add(amount);
    auto* shop = new CCapInfo;
    shop->Name = Utf8ToSjis("t.店");
    source.Add(shop);

    auto* key = new CCapInfo;
    key->Caption = Utf8ToSjis("店");
    key->Name = Utf8ToSjis("t.店");
    key->GroupKey = true;
    columns.Add(key);
    auto* sales = new CCapInfo;
    sales->Caption = Utf8ToSjis("売上");
    sales->Name = Utf8ToSjis("t.金額");
    sales->Aggregate = 4;
    sales->Alignment = 2;
    sales->Width = 77;
    sales->Flags = CI_RATIO | CI_MARKS;
    sales->CompareBase = "1";
    sales->IncreaseMark = Utf8ToSjis("＋");
    sales->DecreaseMark = Utf8ToSjis("－");
    columns.Add(sales);
    // The lists are members declared before sum, so they are built before it and destroyed after
    // it.
    sum.SetSummaryColumns(&rows, &columns, &source);
  }
  CCapInfoList source, columns;
  CStringsList rows;
  CSummaryMod sum;
};

// Records a failure and returns null when the modal form is some other dialog; each handler then
// returns without touching it.
TSumColDlg* AsDialog(TForm* f) {
  auto* d = dynamic_cast<TSumColDlg*>(f);
  EXPECT_NE(d, nullptr);
  return d;
}

}  // namespace

TEST(SumColDlg, EditFillsEveryControlAndOkWritesTheDialogBack) {
  Shop s;
  bool seen = false;
  ModalHandlerScope scope([&](TForm* f) {
    TSumColDlg* d = AsDialog(f);
    if (!d) return;
    seen = true;
    EXPECT_EQ(U(d->Caption()), "集計表示 - カラムの編集");
    EXPECT_EQ(Items(d->DbNameCBox->Items()), (std::vector<std::string>{"t.金額", "t.店"}));
    EXPECT_EQ(d->DbNameCBox->Items()->Objects(1), s.source.GetItem(1));
    EXPECT_EQ(d->DbNameCBox->ItemIndex(), 0);
    EXPECT_EQ(U(d->NameEdit->Text()), "売上");
    EXPECT_EQ(d->AlignRg->ItemIndex(), 2);
    EXPECT_EQ(d->SumKindRg->ItemIndex(), 1);
    EXPECT_EQ(Items(d->SumMethodRg->Items()), (std::vector<std::string>{"件数", "合計", "平均", "範囲", "最小", "最大"}));
    EXPECT_EQ(d->SumMethodRg->Columns(), 6);
    EXPECT_EQ(d->SumMethodRg->ItemIndex(), 1);
    EXPECT_TRUE(d->SumMethodRg->Enabled());
    EXPECT_TRUE(d->RatioCheck->Checked());
    EXPECT_FALSE(d->PercentCheck->Checked());
    EXPECT_TRUE(d->UpdownCheck->Checked());
    EXPECT_EQ(U(d->UpEdit->Text()), "＋");
    EXPECT_EQ(U(d->DownEdit->Text()), "－");
    EXPECT_EQ(U(d->RatioCombo->Text()), "先頭");

    // Choosing 平均 proposes a heading made from the item name without its table part: t.金額 gives
    // 金額の平均.
    d->SumMethodRg->SetItemIndex(2);  // a change of method proposes a heading
    EXPECT_EQ(U(d->NameEdit->Text()), "金額の平均");
    d->NameEdit->SetText(Utf8ToSjis("平均売上"));
    d->AlignRg->SetItemIndex(1);
    d->PercentCheck->SetChecked(true);
    d->RatioCombo->SetText("+1");
    PressButton(f, "OK");
  });
  // The handler runs inside this call; true follows from the OK press.
  ASSERT_TRUE(s.sum.EditColumn(1));
  ASSERT_TRUE(seen);
  const CCapInfo* c = s.sum.GetColumns()->GetItem(1);
  EXPECT_EQ(U(c->Name), "t.金額");
  EXPECT_EQ(U(c->Caption), "平均売上");
  // The column's Aggregate of 4 was shown as method index 1 (合計); choosing index 2 (平均) writes
  // back 5.
  EXPECT_EQ(c->Aggregate, 5);
  EXPECT_EQ(c->Alignment, 1);
  EXPECT_EQ(c->Flags & (CI_RATIO | CI_PERCENT | CI_MARKS), CI_RATIO | CI_PERCENT | CI_MARKS);
  EXPECT_EQ(c->CompareBase, "+1");
  EXPECT_EQ(U(c->IncreaseMark), "＋");
  // Width belongs to the edited column, while NumberFormat and Type are taken from source item 0.
  EXPECT_EQ(c->Width, 77);            // the edited column's width stays
  EXPECT_EQ(c->NumberFormat, "0.00");  // the rest comes from the chosen item
  EXPECT_EQ(c->Type, 2);
  EXPECT_TRUE(c->Shown);
  EXPECT_FALSE(c->GroupKey);
}

TEST(SumColDlg, AddProposesHeadingsCancelKeepsTheColumnsAndAKeyKeepsTheMethodChoice) {
  Shop s;
  ModalHandlerScope cancel([&](TForm* f) {
    TSumColDlg* d = AsDialog(f);
    if (!d) return;
    EXPECT_EQ(U(d->Caption()), "集計表示 - カラムの追加");
    EXPECT_EQ(U(d->NameEdit->Text()), "件数");
    d->SumMethodRg->SetItemIndex(4);
    EXPECT_EQ(U(d->NameEdit->Text()), "金額の最小");
    d->SumKindRg->SetItemIndex(0);
    EXPECT_EQ(U(d->NameEdit->Text()), "金額");
    EXPECT_FALSE(d->SumMethodRg->Enabled());
    PressButton(f, Utf8ToSjis("キャンセル"));
  });
  // Cancel makes InsertColumn return false, and the list keeps its two columns.
  EXPECT_FALSE(s.sum.InsertColumn(1));
  EXPECT_EQ(s.sum.GetColumns()->Count(), 2);

  ModalHandlerScope add([&](TForm* f) {
    TSumColDlg* d = AsDialog(f);
    if (!d) return;
    d->SumMethodRg->SetItemIndex(5);
    // Picking the shop item after the maximum method proposes 店の最大, the heading built from the
    // newly chosen item.
    d->DbNameCBox->UserSelect(1);
    EXPECT_EQ(U(d->NameEdit->Text()), "店の最大");
    d->SumKindRg->SetItemIndex(0);
    PressButton(f, "OK");
  });
  ASSERT_TRUE(s.sum.InsertColumn(1));
  ASSERT_EQ(s.sum.GetColumns()->Count(), 3);
  const CCapInfo* c = s.sum.GetColumns()->GetItem(1);
  EXPECT_EQ(U(c->Name), "t.店");
  EXPECT_EQ(U(c->Caption), "店");
  EXPECT_TRUE(c->GroupKey);
  // With the kind set back to key, the written column is a group key headed by the item name, with
  // Aggregate 2 and the default comparison base of -1.
  EXPECT_EQ(c->Aggregate, 2);
  EXPECT_EQ(c->CompareBase, "-1");
}

TEST(SumColDlg, WithoutSourceColumnsOrWithAVanishedItem) {
  TSumColDlg d(nullptr);
  // With no source list the box stays empty, and GetCapInfo yields the defaults checked below:
  // width 64, type 1, marks ↑ and ↓, base -1.
  d.SetCapInfo(nullptr, nullptr);
  EXPECT_EQ(d.DbNameCBox->Items()->Count(), 0);
  CCapInfo made;
  d.GetCapInfo(&made);
  EXPECT_EQ(made.Name, "");
  EXPECT_EQ(made.Width, 64);
  EXPECT_EQ(made.Type, 1);
  EXPECT_EQ(made.Aggregate, 0);
  EXPECT_EQ(U(made.IncreaseMark), "↑");
  EXPECT_EQ(U(made.DecreaseMark), "↓");
  EXPECT_EQ(made.CompareBase, "-1");

  Shop s;
  CCapInfo* gone = s.sum.GetColumns()->GetItem(1);
  // A name no source item carries leaves the box with no selection and empty text; OK then writes
  // an empty name and format but keeps the column's width, base and caption.
  gone->Name = "t.gone";
  gone->NumberFormat = "0.0";
  gone->CompareBase = "2";
  ModalHandlerScope scope([&](TForm* f) {
    TSumColDlg* dlg = AsDialog(f);
    if (!dlg) return;
    EXPECT_EQ(dlg->DbNameCBox->ItemIndex(), -1);
    EXPECT_EQ(dlg->DbNameCBox->Text(), "");
    EXPECT_EQ(dlg->RatioCombo->Text(), "2");
    PressButton(f, "OK");
  });
  ASSERT_TRUE(s.sum.EditColumn(1));
  const CCapInfo* c = s.sum.GetColumns()->GetItem(1);
  EXPECT_EQ(c->Name, "");
  EXPECT_EQ(c->NumberFormat, "");
  EXPECT_EQ(c->Width, 77);
  EXPECT_EQ(c->CompareBase, "2");
  EXPECT_EQ(U(c->Caption), "売上");
}

// The amount stands on an arranged record card at a place of its own, as a bar code of its own
// size. Every summary column made from it, and the count added on such a column, keeps that look
// but flows on the summary card: at the amount's place they would all stand over one another.
TEST(SumColDlg, AColumnMadeFromAnotherKeepsItsCardLookButNotItsPlace) {
  Shop s;
  CCapInfo* amount = s.source.GetItem(0);
  amount->CardLeft = 10;
  amount->CardTop = 200;
  amount->CardWidth = 150;
  amount->CardHeight = 40;
  amount->Flags |= 0x100 | CI_CARD_BORDER;
  ModalHandlerScope ok([&](TForm* f) {
    if (TSumColDlg* d = AsDialog(f)) {
      d->DbNameCBox->SetItemIndex(0);
      PressButton(f, "OK");
    }
  });
  // The inserted column at 2, the edited column at 1 and the count column that AddMethodColumn
  // adds all come from the amount, giving four columns.
  ASSERT_TRUE(s.sum.InsertColumn(2));
  ASSERT_TRUE(s.sum.EditColumn(1));
  ASSERT_TRUE(s.sum.AddMethodColumn(2, 0));
  CCapInfoList* columns = s.sum.GetColumns();
  ASSERT_EQ(columns->Count(), 4);
  for (int i : {1, 2, 3}) {
    const CCapInfo* c = columns->GetItem(i);
    SCOPED_TRACE(U(c->Caption));
    EXPECT_EQ(U(c->Name), "t.金額");
    // The card place reads -1 in every derived column, while the card size and the card flag bits
    // are copied from the amount.
    EXPECT_EQ(c->CardLeft, -1);
    EXPECT_EQ(c->CardTop, -1);
    EXPECT_EQ(c->CardWidth, 150);
    EXPECT_EQ(c->CardHeight, 40);
    EXPECT_EQ(c->Flags & (CI_CARD_KIND | CI_CARD_BORDER), 0x100u | CI_CARD_BORDER);
    EXPECT_EQ(c->NumberFormat, "0.00");
  }
}

// The sales column arranged on the summary card, at a place and size of its own: an edit of its
// heading leaves it there, as large as it was.
TEST(SumColDlg, AnEditedColumnKeepsItsArrangementOnTheSummaryCard) {
  Shop s;
  s.source.GetItem(0)->CardWidth = 150;  // the amount's size on the record card
  s.source.GetItem(0)->CardHeight = 40;
  CCapInfo* sales = s.columns.GetItem(1);
  sales->CardLeft = 240;
  sales->CardTop = 48;
  sales->CardWidth = 90;
  sales->CardHeight = 22;
  ModalHandlerScope ok([&](TForm* f) {
    if (TSumColDlg* d = AsDialog(f)) {
      d->NameEdit->SetText(Utf8ToSjis("売上高"));
      PressButton(f, "OK");
    }
  });
  ASSERT_TRUE(s.sum.EditColumn(1));
  const CCapInfo* c = s.sum.GetColumns()->GetItem(1);
  EXPECT_EQ(U(c->Caption), "売上高");
  // These are the place and size the column already had, not the amount's 150 by 40 on the record
  // card.
  EXPECT_EQ((std::vector<int>{c->CardLeft, c->CardTop, c->CardWidth, c->CardHeight}),
            (std::vector<int>{240, 48, 90, 22}));
}
