// The card window's speed.
//
//   card_show_median_ms, card_show_worst_ms   ShowCurrent of a random row of a listing of the
//       given number of rows (default 1,000,000): ten fields (text, integers with separators,
//       reals with two decimals, a three-line note) and one free frame with a macro; 2,000
//       random rows. Rows are made from a pool of 4,096 distinct records shared by the listing
//       (a million distinct records would only measure the machine's memory).
//       The window is shown (offscreen), so the fields' texts are laid out as a user sees them.
//   card_paginate_10000_ms   10,000 cards printed at 2 x 3 on a canvas that records nothing
//       (text measured without fonts): every page of the run drawn from a card box of its own
//       that is never shown, as the print command makes it.
//
//   card_open_1000_flowed_ms, card_open_1000_one_place_ms, ratio card_open_one_place_vs_flowed
//       The card window opened (shown, its fields laid out and filled) on a record of 1,000
//       fields: once flowing, once all stored at one place, so that each goes below the ones
//       before it; median of 5 openings of each, taken in turns. The ratio is one place over flowed.
//
//   sumcard_show_ms   ShowCurrent of the summary card of one group of 10,000 member records
//       (the detail grid bound, filled and sorted), median of 20.
//   sumcard_paginate_1000_ms   1,000 summary cards, each a group of 20 members, counted and
//       every page drawn through the summary-card printer on the same canvas.
//
//   card_bench [rows]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/OffscreenApp.h"
#include "foundation/CapInfo.h"
#include "foundation/StringsList.h"
#include "platform/Printers.h"
#include "platform/SysUtils.h"
#include "query/SummaryMod.h"
#include "views/CardUnit.h"
#include "views/CvCardPr.h"
#include "views/CvSumCardPr.h"
#include "views/SumCardUnit.h"

namespace {

// Draws nothing; measures text without fonts: a byte half the pixel size wide, a line the pixel
// size high.
class NullCanvas : public TCanvas {
 public:
  long ops = 0;

 protected:
  void DevicePolyline(const TPoint*, int) override { ++ops; }
  void DevicePolygon(const TPoint*, int) override { ++ops; }
  void DeviceShape(TShapeKind, const TRect&, int, int) override { ++ops; }
  void DeviceFill(const TRect&, TColor) override { ++ops; }
  void DeviceText(int, int, const AnsiString&) override { ++ops; }
  void DeviceTurnedText(int, int, int, const AnsiString&) override { ++ops; }
  TSize DeviceTextExtent(const AnsiString& text) override {
    const int px = Font()->PixelSize();
    return {static_cast<int>(text.size()) * px / 2, px};
  }
  void DeviceFocusRect(const TRect&) override {}
  void DeviceImage(const TRect&, const TBitmap&) override { ++ops; }
  void DeviceClip(const TRect*) override {}
};

struct Folder : CCardSource {
  TStringList layout;
  AnsiString GetEditTableName() override { return "t"; }
  AnsiString GetJoinCondition(const AnsiString&, const AnsiString&) override { return ""; }
  bool CheckEditColumns(CCapInfoList&, CCapInfo*, CCapInfoList&) override { return false; }
  bool MakeNextChunkCondition(CCapInfoList&, CCapInfo*, const AnsiString&) override { return false; }
  int FindExtendedItem(TStrings&) override { return -1; }
  TStrings* GetCardLayout() override { return &layout; }
  TStrings* GetSumCardLayout() override { return nullptr; }
  AnsiString GetCardPrintSettings() override { return ""; }
  void SetCardPrintSettings(const AnsiString&) override {}
  AnsiString GetSumCardPrintSettings() override { return ""; }
  void SetSumCardPrintSettings(const AnsiString&) override {}
  bool HasCardSettings() override { return true; }
  int AddModified(int) override { return 0; }
};

// A listing of n rows over the pool, its grid and a card window shown on it.
struct Listing {
  CCapInfoList columns;
  std::vector<std::unique_ptr<TStringList>> pool;
  CStringsList rows;
  TStringGridEx* grid;
  Folder folder;
  TCardDlg* dlg;

  Listing(TForm* form, long n) {
    for (int c = 0; c < 10; ++c) {
      auto* info = new CCapInfo;
      info->Name = Format("t.f%d", c);
      info->Caption = Format("f%d", c);
      info->Position = c;
      info->Width = 100;
      if (c % 3 == 1) info->Type = 1, info->Flags |= CI_THOUSANDS;
      if (c % 3 == 2) info->Type = 2, info->NumberFormat = "0.00";
      columns.Add(info);
    }
    for (int p = 0; p < 4096; ++p) {
      auto row = std::make_unique<TStringList>();
      for (int c = 0; c < 10; ++c) {
        const uint64_t v = Mix(p * 10 + c);
        if (c == 9)
          row->Add(SJ("一行目\n二行目\n三行目"));
        else if (c % 3 == 1)
          row->Add(IntToStr(static_cast<int>(v % 10000000)));
        else if (c % 3 == 2)
          row->Add(Format("%d.%05d", static_cast<int>(v % 100000), static_cast<int>(v / 7 % 100000)));
        else
          row->Add(SJ("名前") + IntToStr(static_cast<int>(v % 100000)));
      }
      pool.push_back(std::move(row));
    }
    for (long r = 0; r < n; ++r) rows.Add(pool[Mix(r) % pool.size()].get());
    columns.Rows = &rows;
    grid = new TStringGridEx(form);
    grid->SetParent(form);
    grid->SetBounds(0, 0, 900, 300);
    grid->SetColCount(10);
    grid->SetRowCount(static_cast<int>(n) + 1);
    grid->SetFixedRows(1);
    for (int c = 0; c < 10; ++c) grid->SetObjects(c, 0, columns.GetItem(c));
    grid->SetDataRowObjects(0, reinterpret_cast<void*>(intptr_t(-1)));
    folder.layout.Add("Ctrl|0|0|494|512|||0|-2147483643|-2147483643|-2147483643");
    folder.layout.Add("Memo|300|20|160|40||" + SJ("合計:$(f1) 件") + "|1|-2147483643|-2147483643|-2147483643");
    dlg = new TCardDlg(form);
    dlg->SetSource(&folder, grid, &columns, &rows);
    dlg->Show();  // on the offscreen screen: the fields' texts are laid out as for a user
  }
  ~Listing() {
    bool can = false;
    dlg->FormCloseQuery(dlg, can);
    dlg->Hide();
    dlg->ClearColumns();
    rows.Clear();  // the pool owns the records
  }
};

// One record of n fields shown in a card window, which opens with the fields flowing or all stored
// at one place.
struct WideRecord {
  CCapInfoList columns;
  CStringsList rows;
  TStringGridEx* grid;
  Folder folder;
  TCardDlg* dlg;

  WideRecord(TForm* form, int n) {
    auto* row = new TStringList;
    for (int c = 0; c < n; ++c) {
      auto* info = new CCapInfo;
      info->Name = Format("t.f%d", c);
      info->Caption = Format("f%d", c);
      info->Position = c;
      info->Width = 100;
      columns.Add(info);
      row->Add(SJ("値") + IntToStr(c));
    }
    rows.Add(row);
    columns.Rows = &rows;
    grid = new TStringGridEx(form);
    grid->SetParent(form);
    grid->SetColCount(n);
    grid->SetRowCount(2);
    grid->SetFixedRows(1);
    for (int c = 0; c < n; ++c) grid->SetObjects(c, 0, columns.GetItem(c));
    grid->SetObjects(0, 1, nullptr);
    dlg = new TCardDlg(form);
    dlg->SetSource(&folder, grid, &columns, &rows);
  }
  // Milliseconds to open the window on the record.
  double Open(bool onePlace) {
    for (int c = 0; c < columns.Count(); ++c) {
      columns.GetItem(c)->CardLeft = onePlace ? 16 : -1;
      columns.GetItem(c)->CardTop = onePlace ? 40 : -1;
    }
    const auto start = std::chrono::steady_clock::now();
    dlg->Show();
    const double ms = Seconds(start) * 1000;
    bool can = false;
    dlg->FormCloseQuery(dlg, can);
    dlg->Hide();
    dlg->ClearColumns();
    return ms;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Groups of members (key, item, amount) summarised by key with a count and a sum, the list grid
// of the summary rows, and a summary card window shown on it.
struct SumListing {
  CCapInfoList source, columns;
  CStringsList rows, records;
  CSummaryMod sum;  // after the lists: it lets go of them first
  TStringGridEx* grid;
  TSumCardDlg* dlg;

  SumListing(TForm* form, int groups, int members) {
    const char* names[] = {"t.key", "t.item", "t.amount"};
    for (int c = 0; c < 3; ++c) {
      auto* info = new CCapInfo;
      info->Name = names[c];
      info->Caption = names[c] + 2;
      info->Type = c == 2 ? 1 : 0;
      info->Shown = true;
      info->Position = c;
      source.Add(info);
    }
    const struct {
      const char* name;
      bool key;
      int method;
    } sums[] = {{"t.key", true, 0}, {"t.item", false, 0}, {"t.amount", false, 4}};
    for (const auto& c : sums) {
      auto* info = new CCapInfo;
      info->Name = c.name;
      info->Caption = c.name + 2;
      info->GroupKey = c.key;
      info->Aggregate = c.method;
      columns.Add(info);
    }
    sum.SetRecordRows(&records);
    sum.SetSummaryColumns(&rows, &columns, &source);
    for (int g = 0; g < groups; ++g)
      for (int m = 0; m < members; ++m) {
        auto* r = new TStringList;
        r->Add(Format("G%06d", g));
        r->Add(SJ("商品") + IntToStr(static_cast<int>(Mix(g * members + m) % 100000)));
        r->Add(IntToStr(static_cast<int>(Mix(m) % 10000)));
        records.Add(r);
        sum.AddSummaryRecord(r);
      }
    sum.Calculate();
    grid = new TStringGridEx(form);
    grid->SetParent(form);
    grid->SetColCount(columns.Count());
    grid->SetRowCount(rows.Count() + 1);
    for (int c = 0; c < columns.Count(); ++c) {
      columns.GetItem(c)->Position = c;
      grid->SetObjects(c, 0, columns.GetItem(c));
    }
    dlg = new TSumCardDlg(form);
    dlg->SetSource(nullptr, grid, &columns, &rows);
    dlg->SetSummaryMod(&sum);
    dlg->FormShow(dlg);
  }
  ~SumListing() {
    bool can = false;
    dlg->FormCloseQuery(dlg, can);
    dlg->ClearColumns();
    delete dlg;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::max(2L, std::atol(argv[1])) : 1000000L;
  InitOffscreenApplication(argc, argv);
  auto* form = new TForm(Application);
  form->SetBounds(0, 0, 1000, 720);
  {
    Listing list(form, n);
    std::mt19937 random(7);
    std::vector<double> ms;
    for (int i = 0; i < 2000; ++i) {
      const int row = 1 + static_cast<int>(random() % n);
      const auto start = std::chrono::steady_clock::now();
      list.dlg->SetCurrentRow(row);
      list.dlg->ShowCurrent();
      ms.push_back(Seconds(start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("figure card_show_median_ms %.3f ms\n", ms[ms.size() / 2]);
    std::printf("figure card_show_worst_ms %.3f ms\n", ms.back());
  }
  {
    Listing cards(form, 10000);
    NullCanvas canvas;
    TPrinter printer(&canvas);
    TCvCardPr pr(form);
    pr.SetPrinter(&printer);
    pr.CardWindow = cards.dlg;
    pr.SplitX = 2;
    pr.SplitY = 3;
    cards.dlg->SetFirstPrintRow(1);
    // The print command's own card box, hidden, in place of the one shown.
    TCvCardBox* shown = cards.dlg->CardBox();
    shown->SetVisible(false);
    const auto start = std::chrono::steady_clock::now();
    pr.BeginPrintRun();
    for (int page = 1; page <= pr.CardPageCount(); ++page) pr.PrintCardPage(page);
    const double total = Seconds(start) * 1000;
    std::printf("figure card_paginate_pages %d pages\n", pr.CardPageCount());
    std::printf("figure card_paginate_10000_ms %.1f ms\n", total);
    std::printf("figure card_paginate_drawn_ops %ld\n", canvas.ops);
  }
  {
    WideRecord wide(form, 1000);
    std::vector<double> flowed, onePlace;
    for (int i = 0; i < 5; ++i) {
      flowed.push_back(wide.Open(false));
      onePlace.push_back(wide.Open(true));
    }
    std::printf("figure card_open_1000_flowed_ms %.1f ms\n", Median(flowed));
    std::printf("figure card_open_1000_one_place_ms %.1f ms\n", Median(onePlace));
    std::printf("ratio card_open_one_place_vs_flowed %.2f\n", Median(onePlace) / Median(flowed));
  }
  {
    SumListing one(form, 1, 10000);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
      const auto start = std::chrono::steady_clock::now();
      one.dlg->ShowCurrent();
      ms.push_back(Seconds(start) * 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("figure sumcard_show_ms %.3f ms\n", ms[ms.size() / 2]);
  }
  {
    SumListing cards(form, 1000, 20);
    NullCanvas canvas;
    TPrinter printer(&canvas);
    TCvSumCardPr pr(form);
    pr.SetPrinter(&printer);
    pr.SetSummaryWindow(cards.dlg);
    const auto start = std::chrono::steady_clock::now();
    printer.BeginDoc();
    pr.GoPrint();
    printer.EndDoc();
    const double total = Seconds(start) * 1000;
    std::printf("figure sumcard_paginate_pages %d pages\n", pr.GetPageCount());
    std::printf("figure sumcard_paginate_1000_ms %.1f ms\n", total);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb %.1f\n", usage.ru_maxrss / 1024.0);
  delete form;
  DoneApplication();
  return 0;
}
