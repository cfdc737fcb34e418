// A summary grouped by two keys, the list grid that shows it and a folder that keeps the summary
// card's layout and print settings, for the summary card window and its printer.
#pragma once

#include <string>
#include <vector>

#include "foundation/CapInfo.h"
#include "foundation/StringsList.h"
#include "platform/Forms.h"
#include "query/SummaryMod.h"
#include "tests/support/TestSupport.h"
#include "views/CardSource.h"
#include "views/CvStrGrid.h"
#include "views/StringGridEx.h"
#include "views/SumCardUnit.h"

struct SumCardFolder : CCardSource {
  TStringList cardLayout, sumLayout;
  AnsiString cardSettings, sumSettings;
  int modified = 0;
  AnsiString GetEditTableName() override { return Utf8ToSjis("売上"); }
  AnsiString GetJoinCondition(const AnsiString&, const AnsiString&) override { return AnsiString(); }
  bool CheckEditColumns(CCapInfoList&, CCapInfo*, CCapInfoList&) override { return false; }
  bool MakeNextChunkCondition(CCapInfoList&, CCapInfo*, const AnsiString&) override { return false; }
  int FindExtendedItem(TStrings&) override { return -1; }
  TStrings* GetCardLayout() override { return &cardLayout; }
  TStrings* GetSumCardLayout() override { return &sumLayout; }
  AnsiString GetCardPrintSettings() override { return cardSettings; }
  void SetCardPrintSettings(const AnsiString& text) override { cardSettings = text; }
  AnsiString GetSumCardPrintSettings() override { return sumSettings; }
  void SetSumCardPrintSettings(const AnsiString& text) override { sumSettings = text; }
  bool HasCardSettings() override { return true; }
  int AddModified(int n) override { return modified += n; }
};

// Sales by 地域 and 店舗: source columns 地域, 店舗 (hidden in the detail grid), 商品, 金額; summary
// columns *地域, 件数, *店舗, 合計. Summary rows in key order: (西, 本店), (東, 支店), (東, 本店).
struct SalesSummary {
  CCapInfoList source;
  CCapInfoList columns;
  CStringsList rows;
  CStringsList records;
  CSummaryMod sum;  // last: it lets go of both row lists before they go

  SalesSummary() {
    const char* names[] = {"地域", "店舗", "商品", "金額"};
    for (int i = 0; i < 4; ++i) {
      auto* info = new CCapInfo;
      info->Caption = Utf8ToSjis(names[i]);
      info->Name = Utf8ToSjis(std::string("売上.") + names[i]);
      info->Type = i == 3 ? 1 : 0;
      info->Shown = i >= 2;
      info->Width = 90;
      info->Position = i;
      source.Add(info);
    }
    Column("地域", "売上.地域", true, 0);
    Column("件数", "売上.商品", false, 0);
    Column("店舗", "売上.店舗", true, 0);
    Column("合計", "売上.金額", false, 4);
    sum.SetRecordRows(&records);
    sum.SetSummaryColumns(&rows, &columns, &source);
    Add("東", "本店", "りんご", "100");
    Add("東", "支店", "みかん", "50");
    Add("西", "本店", "ぶどう", "70");
    Add("東", "本店", "バナナ", "30");
    sum.Calculate();
    for (int i = 0; i < columns.Count(); ++i) columns.GetItem(i)->Position = i;
  }
  void Column(const char* caption, const char* name, bool key, int method) {
    auto* info = new CCapInfo;
    info->Caption = Utf8ToSjis(caption);
    info->Name = Utf8ToSjis(name);
    info->GroupKey = key;
    info->Aggregate = method;
    info->Width = 80;
    columns.Add(info);
  }
  void Add(const char* area, const char* shop, const char* item, const char* amount) {
    auto* r = new TStringList;
    for (const char* t : {area, shop, item, amount}) r->Add(Utf8ToSjis(t));
    records.Add(r);
    sum.AddSummaryRecord(r);
  }
  // Adds records after the summary was calculated and calculates it again.
  void Recalculate() {
    sum.ResetSummary(&rows, &columns);
    for (int i = 0; i < records.Count(); ++i) sum.AddSummaryRecord(records.Row(i));
    sum.Calculate();
    for (int i = 0; i < columns.Count(); ++i) columns.GetItem(i)->Position = i;
  }
  // The list grid as the main window shows the summary rows.
  void Show(TStringGridEx* grid) {
    grid->SetColCount(columns.Count());
    grid->SetRowCount(rows.Count() + 1);
    for (int c = 0; c < columns.Count(); ++c) {
      grid->SetObjects(c, 0, columns.GetItem(c));
      grid->SetCells(c, 0, columns.GetItem(c)->Caption);
      for (int r = 0; r < rows.Count(); ++r) grid->SetCells(c, r + 1, rows.Row(r)->Strings(c));
    }
  }
};

// What a card shows, item by item: a field's text, or "grid:" and the detail rows' cells joined
// by "/" (rows by ";").
inline std::vector<std::string> CardTexts(TCvCardBox* box) {
  std::vector<std::string> out;
  TCvCardColumns* items = box->Columns();
  for (int i = 0; i < items->Count(); ++i) {
    TCvCardColumn* item = items->Items(i);
    if (auto* grid = dynamic_cast<TCvStrGrid*>(item->GetGridControl())) {
      std::string text = "grid:";
      for (int r = 1; r < grid->RowCount(); ++r) {
        grid->CheckCellsData(r);
        if (r > 1) text += ";";
        for (int c = 0; c < grid->ColCount(); ++c) text += (c ? "/" : "") + SjisToUtf8(grid->Cells(c, r));
      }
      out.push_back(text);
    } else {
      out.push_back(SjisToUtf8(item->Text()));
    }
  }
  return out;
}
