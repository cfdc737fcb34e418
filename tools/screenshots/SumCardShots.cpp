// The summary card window on a two-level grouping, and its print preview.
#include <memory>

#include "foundation/CapInfo.h"
#include "foundation/StringsList.h"
#include "platform/Forms.h"
#include "query/SummaryMod.h"
#include "tools/screenshots/Shots.h"
#include "views/CvSumCardPr.h"
#include "views/PreviewUnit.h"
#include "views/StringGridEx.h"
#include "views/SumCardUnit.h"

namespace {

// Sales grouped by 地域 and 支店, with the count and the sum of the amounts; the members show
// their item, quantity and amount.
struct SalesCards {
  // source describes the five fields of each sales record, in record order; columns holds the four
  // summary columns built by Column.
  CCapInfoList source, columns;
  CStringsList rows, records;
  CSummaryMod sum;  // last: it lets go of both row lists before they go
  TForm listForm{Application};
  // The grid is owned by listForm and is never given a parent or shown. It serves only as the list
  // that the summary card dialog reads its columns and selection from.
  TStringGridEx* list = new TStringGridEx(&listForm);

  // The order is fixed: build source, build the summary columns, register all lists with sum, feed
  // the records, then Calculate. Only after that is the grid sized from the resulting rows.
  SalesCards() {
    const struct {
      const char* caption;
      int type, width, alignment;
      bool shown;
    } cols[] = {{"地域", 0, 80, 0, false}, {"支店", 0, 80, 0, false}, {"商品", 0, 150, 0, true},
                {"数量", 1, 60, 2, true},  {"金額", 1, 90, 2, true}};
    // Position is each field's index in source, which matches the order of the texts in every
    // sales record below. Type 1 fields (数量, 金額) get the thousands flag and alignment 2 from the
    // table.
    for (const auto& c : cols) {
      auto* info = new CCapInfo;
      info->Caption = Utf8ToSjis(c.caption);
      info->Name = SJ("売上.") + info->Caption;
      info->Type = c.type;
      info->Width = c.width;
      info->Alignment = c.alignment;
      info->Shown = c.shown;
      if (c.type == 1) info->Flags |= CI_THOUSANDS;
      info->Position = source.Count();
      source.Add(info);
    }
    // The names must match the source Names built above as "売上." plus the caption. 地域 and 支店 are
    // the two group keys; the other two columns carry aggregate methods 0 and 4.
    Column("地域", "売上.地域", true, 0);
    Column("件数", "売上.商品", false, 0);
    Column("支店", "売上.支店", true, 0);
    Column("金額合計", "売上.金額", false, 4);
    // The record and summary lists are handed to sum before any record is added, because
    // AddSummaryRecord and Calculate work on them.
    sum.SetRecordRows(&records);
    sum.SetSummaryColumns(&rows, &columns, &source);
    const char* sales[][5] = {
        {"東日本", "東京本店", "ノートパソコン", "3", "389700"}, {"東日本", "東京本店", "液晶モニター", "5", "149500"},
        {"東日本", "東京本店", "キーボード", "12", "46800"},     {"東日本", "仙台支店", "ノートパソコン", "1", "129900"},
        {"東日本", "仙台支店", "プリンター", "2", "59800"},      {"西日本", "大阪支店", "液晶モニター", "2", "59800"},
    };
    for (const auto& s : sales) {
      auto* r = new TStringList;
      for (const char* t : s) r->Add(Utf8ToSjis(t));
      records.Add(r);
      sum.AddSummaryRecord(r);
    }
    sum.Calculate();
    list->SetColCount(columns.Count());
    // There is one grid row per summary row, plus row 0 for headings. Each summary column's
    // position is reset to its grid column, and its CCapInfo is attached to that column's heading
    // cell.
    list->SetRowCount(rows.Count() + 1);
    for (int c = 0; c < columns.Count(); ++c) {
      columns.GetItem(c)->Position = c;
      list->SetObjects(c, 0, columns.GetItem(c));
    }
  }
  // Every summary column is 110 wide. Non-key columns get alignment 2, like the numeric source
  // fields, while key columns keep the default.
  void Column(const char* caption, const char* name, bool key, int method) {
    auto* info = new CCapInfo;
    info->Caption = Utf8ToSjis(caption);
    info->Name = Utf8ToSjis(name);
    info->GroupKey = key;
    info->Aggregate = method;
    info->Width = 110;
    if (!key) info->Alignment = 2;
    columns.Add(info);
  }
  // The window on the card of 東日本 (two branches).
  std::unique_ptr<TSumCardDlg> Window() {
    auto dlg = std::make_unique<TSumCardDlg>(Application);
    dlg->SetSource(nullptr, list, &columns, &rows);
    dlg->SetSummaryMod(&sum);
    // Grid row rows.Count() is the last one, since the grid has rows.Count() + 1 rows. So this
    // selects the last summary row.
    list->SetRowSelects(rows.Count(), true);
    dlg->SetBounds(40, 40, 494, 560);
    dlg->Show();
    return dlg;
  }
};

}  // namespace

// The dialog is hidden and its columns cleared before it is destroyed. Because dlg is declared
// after cards, it goes before the sales data it points at.
bool ShotSumCard(const std::string& file) {
  SalesCards cards;
  auto dlg = cards.Window();
  const bool saved = SaveFormPicture(dlg.get(), file);
  dlg->Hide();
  dlg->ClearColumns();
  return saved;
}

bool ShotSumCardPreview(const std::string& file) {
  SalesCards cards;
  auto dlg = cards.Window();
  // The printer takes its content from the summary window, and the preview draws through it as its
  // GridPr. The card panel is hidden, and the size is the same as the list preview's.
  TCvSumCardPr printer(Application);
  printer.SetSummaryWindow(dlg.get());
  TPreviewForm preview(Application);
  preview.GridPr = &printer;
  preview.SetCardPanelVisible(false);
  preview.SetBounds(0, 0, 860, 700);
  const bool saved = SaveFormPicture(&preview, file);
  // Destruction runs in reverse declaration order: preview, then printer, then the dialog, and
  // finally cards. The dialog is torn down the same way as in ShotSumCard.
  preview.Hide();
  dlg->Hide();
  dlg->ClearColumns();
  return saved;
}
