// A card window over a small record list: a list grid whose columns carry descriptors, rows of
// records, and a folder stand-in that keeps the card layout and print settings. Message boxes
// are noted and answered in turn (OK once the answers run out).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "foundation/StringsList.h"
#include "tests/support/TestSupport.h"
#include "views/CardUnit.h"

// Stands in for the card's data source. Table, join, edit-column and chunk queries get fixed
// answers, and HasCardSettings always says yes. The card layouts and print settings live in plain
// fields, so a test can seed what the dialog reads and check what it stores.
struct FakeCardSource : CCardSource {
  TStringList layout, sumLayout;
  AnsiString settings, sumSettings;
  int modified = 0;
  AnsiString GetEditTableName() override { return "t"; }
  AnsiString GetJoinCondition(const AnsiString&, const AnsiString&) override { return ""; }
  bool CheckEditColumns(CCapInfoList&, CCapInfo*, CCapInfoList&) override { return false; }
  bool MakeNextChunkCondition(CCapInfoList&, CCapInfo*, const AnsiString&) override { return false; }
  int FindExtendedItem(TStrings&) override { return -1; }
  TStrings* GetCardLayout() override { return &layout; }
  TStrings* GetSumCardLayout() override { return &sumLayout; }
  AnsiString GetCardPrintSettings() override { return settings; }
  void SetCardPrintSettings(const AnsiString& t) override { settings = t; }
  AnsiString GetSumCardPrintSettings() override { return sumSettings; }
  void SetSumCardPrintSettings(const AnsiString& t) override { sumSettings = t; }
  bool HasCardSettings() override { return true; }
  // Keeps a running total and returns it: calls with 1 and then 2 return 1 and then 3.
  int AddModified(int n) override { return modified += n; }
};

// Builds four described columns and n records, puts them in an 800x300 grid with one header row,
// and hands them to a card dialog whose record callbacks only note what they receive.
struct CardFixture : ::testing::Test {
  TForm main{Application};
  TStringGridEx* grid;
  CCapInfoList columns;
  // Owned by the fixture and deleted only after the dialog is reset, so the dialog never outlives
  // the list it was given.
  CStringsList* rows = new CStringsList;
  FakeCardSource source;
  std::unique_ptr<TCardDlg> dlg;
  // Each OnUpdateRecord call as its record index and values; updateResult is what the handler
  // answers, so a test can make an update fail.
  std::vector<std::pair<int, std::vector<AnsiString>>> updates;
  std::vector<std::vector<AnsiString>> adds;
  bool updateResult = true;
  // Button captions to press, one per message box in order; next points at the next unused one.
  std::vector<const char*> answers;
  std::vector<std::string> boxes;  // "caption: text", UTF-8
  size_t next = 0;
  // Plays any other modal form.
  std::function<void(TForm*)> other;
  // Every modal form comes here. A message box is recorded and answered. Any other form goes to
  // other when it is set; otherwise the test fails and the form is cancelled.
  ModalHandlerScope scope{[this](TForm* form) {
    auto* box = dynamic_cast<TCvMessageDlg*>(form);
    if (!box && other) {
      other(form);
      return;
    }
    if (!box) {
      ADD_FAILURE() << "unexpected dialog " << Show(form->Caption());
      form->SetModalResult(mrCancel);
      return;
    }
    boxes.push_back(SjisToUtf8(box->Caption()) + ": " + SjisToUtf8(box->Label1->Caption()));
    // With answers {"いいえ"}, the first box gets いいえ and every later box gets ＯＫ.
    const char* answer = next < answers.size() ? answers[next++] : "ＯＫ";
    EXPECT_TRUE(PressButton(box, Utf8ToSjis(answer))) << answer;
  }};

  // Columns: name (text), amount (real, two decimals), count (integer with separators), note.
  // Records r = 0..n-1: "名前r", "3.14159", "1234" + r, "一行\n二行".
  explicit CardFixture(int n = 10) {
    const char* names[] = {"t.name", "t.amount", "t.count", "t.note"};
    const char* captions[] = {"名前", "金額", "件数", "備考"};
    for (int i = 0; i < 4; ++i) {
      auto* c = new CCapInfo;
      c->Name = names[i];
      c->Caption = Utf8ToSjis(captions[i]);
      c->Position = i;
      c->Width = 120;
      columns.Add(c);
    }
    columns.GetItem(1)->Type = 2;
    columns.GetItem(1)->NumberFormat = "0.00";
    columns.GetItem(2)->Type = 1;
    columns.GetItem(2)->Flags |= CI_THOUSANDS;
    // Columns and rows point at each other, so either can reach the other.
    columns.Rows = rows;
    rows->ColumnList = &columns;
    for (int r = 0; r < n; ++r) {
      auto* row = new TStringList;
      row->Add(Utf8ToSjis("名前") + IntToStr(r));
      row->Add("3.14159");
      row->Add(IntToStr(1234 + r));
      row->Add(Utf8ToSjis("一行\n二行"));
      rows->Add(row);
    }
    main.SetBounds(0, 0, 800, 600);
    grid = new TStringGridEx(&main);
    grid->SetParent(&main);
    grid->SetBounds(0, 0, 800, 300);
    grid->SetColCount(4);
    // One more grid row than records, because row 0 is the fixed header that carries each column's
    // descriptor.
    grid->SetRowCount(n + 1);
    grid->SetFixedRows(1);
    for (int c = 0; c < 4; ++c) grid->SetObjects(c, 0, columns.GetItem(c));
    // Column 0 of each data row holds its record index as a pointer-sized integer: grid row 3
    // holds record 2.
    for (int r = 1; r <= n; ++r) grid->SetObjects(0, r, reinterpret_cast<void*>(intptr_t(r - 1)));
    dlg = std::make_unique<TCardDlg>(&main);
    // The values are copied into plain strings here, so tests can check them after the call.
    dlg->OnUpdateRecord = [this](TObject*, int index, TStrings* values) {
      std::vector<AnsiString> v;
      for (int i = 0; i < values->Count(); ++i) v.push_back((*values)[i]);
      updates.push_back({index, v});
      return updateResult;
    };
    dlg->OnAddRecord = [this](TObject*, TStrings* values) {
      std::vector<AnsiString> v;
      for (int i = 0; i < values->Count(); ++i) v.push_back((*values)[i]);
      adds.push_back(v);
      return true;
    };
    // Called last, once the grid, columns, rows and both handlers are ready.
    dlg->SetSource(&source, grid, &columns, rows);
  }
  ~CardFixture() override {
    dlg.reset();
    delete rows;
  }
  // Calls the show handler directly, without a modal loop.
  void Open() { dlg->FormShow(dlg.get()); }
  // FormCloseQuery sets can. The card columns are cleared only when closing is allowed, and the
  // answer is returned.
  bool Close() {
    bool can = false;
    dlg->FormCloseQuery(dlg.get(), can);
    if (can) dlg->ClearColumns();
    return can;
  }
  // Stores a place (and a size, unless below 0) for list column i's field on the card.
  void PlaceField(int i, int left, int top, int width = -1, int height = -1) {
    CCapInfo* c = columns.GetItem(i);
    c->CardLeft = left;
    c->CardTop = top;
    if (width >= 0) c->CardWidth = width;
    if (height >= 0) c->CardHeight = height;
  }
  // i indexes the card box's columns, which the dialog builds.
  TCvCardMemo* FieldMemo(int i) { return dlg->CardBox()->Columns()->Items(i)->Memo(); }
  AnsiString Field(int i) { return FieldMemo(i)->Text(); }
  // The user types text in place of the field's text.
  void Type(int i, const std::string& utf8) {
    FieldMemo(i)->SetFocus();
    dlg->FieldEnter(FieldMemo(i));
    FieldMemo(i)->UserEdit(utf8);
  }
};
