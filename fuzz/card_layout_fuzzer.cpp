// Card layouts as the folder file keeps them, one control a line (kind, bounds, font text, escaped
// text, flags, colours; a user may edit them, a disk may damage them). Each line is read on its
// own: unescaped, read as a font text and as a control, and what is read is written and read
// again unchanged. Then the lines are the layout of a record card and of a summary card, read as
// the windows show and written back as they close; shown and closed again, the windows count no
// change. Text macros of the free frames see a fixed world (MacroStubs.h).
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/CapInfo.h"
#include "foundation/StringsList.h"
#include "fuzz/CardFolder.h"
#include "fuzz/MacroStubs.h"
#include "query/SummaryMod.h"
#include "views/StringGridEx.h"
#include "views/SumCardUnit.h"

namespace {

CCapInfo* Column(CCapInfoList& list, const char* name, bool key) {
  auto* c = new CCapInfo;
  c->Name = name;
  c->Caption = name + 2;
  c->GroupKey = key;
  c->Width = 80;
  c->Position = list.Count();
  list.Add(c);
  return c;
}

// Records (area, amount) summed by area, and the list grids that show the records and the
// summary rows; the windows read the layouts over them.
struct Setup {
  TForm owner{nullptr};
  CCapInfoList source, summary;
  CStringsList records, rows;
  CSummaryMod sum;  // after both row lists: it lets go of them first
  TStringGridEx* recordGrid = new TStringGridEx(&owner);
  TStringGridEx* summaryGrid = new TStringGridEx(&owner);
  CardFolder folder;
  TCardDlg* card = new TCardDlg(&owner);
  TSumCardDlg* sumCard = new TSumCardDlg(&owner);

  Setup() {
    Column(source, "t.area", false);
    Column(source, "t.amount", false)->Type = 1;
    records.ColumnList = &source;
    for (const char* r : {"east,100", "east,50", "west,70"}) {
      auto* row = new TStringList;
      row->SetCommaText(r);
      records.Add(row);
    }
    Fill(recordGrid, source, records);
    Column(summary, "t.area", true);
    Column(summary, "t.amount", false)->Aggregate = 4;
    sum.SetRecordRows(&records);
    sum.SetSummaryColumns(&rows, &summary, &source);
    for (int i = 0; i < records.Count(); ++i) sum.AddSummaryRecord(records.Row(i));
    sum.Calculate();
    for (int i = 0; i < summary.Count(); ++i) summary.GetItem(i)->Position = i;
    Fill(summaryGrid, summary, rows);
  }
  static void Fill(TStringGridEx* grid, CCapInfoList& columns, CStringsList& list) {
    grid->SetColCount(columns.Count());
    grid->SetRowCount(list.Count() + 1);
    grid->SetFixedRows(1);
    for (int c = 0; c < columns.Count(); ++c) {
      grid->SetObjects(c, 0, columns.GetItem(c));
      for (int r = 0; r < list.Count(); ++r) {
        grid->SetCells(c, r + 1, list.Row(r)->Strings(c));
        grid->SetObjects(0, r + 1, reinterpret_cast<void*>(intptr_t(r)));
      }
    }
  }
  // The fields' places as a folder never arranged keeps them.
  void Unplace() {
    for (CCapInfoList* list : {&source, &summary})
      for (int i = 0; i < list->Count(); ++i) {
        CCapInfo* c = list->GetItem(i);
        c->CardLeft = c->CardTop = c->CardWidth = c->CardHeight = -1;
      }
  }
};

// Shows the window over the layout and closes it, twice: the changes counted the second time.
int ShowTwice(TCardDlg* window) {
  int changes = 0;
  for (int round = 0; round < 2; ++round) {
    window->SetBounds(0, 0, 494, 512);
    window->FormShow(window);
    bool closed = false;
    window->FormCloseQuery(window, closed);
    if (!closed) __builtin_trap();
    window->ClearColumns();
    changes = window->ChangeCount();
  }
  return changes;
}

void CheckLine(TCardDlg* window, const AnsiString& line) {
  const AnsiString plain = TCardDlg::UnescapeLayoutText(line.c_str());
  if (plain.size() > line.size()) __builtin_trap();
  if (TCardDlg::UnescapeLayoutText(TCardDlg::EscapeLayoutText(plain.c_str()).c_str()) != plain) __builtin_trap();

  TFont font;
  const AnsiString before = TCardDlg::FontToLayoutText(&font);
  if (!TCardDlg::LayoutTextToFont(&font, line)) {
    if (TCardDlg::FontToLayoutText(&font) != before) __builtin_trap();  // a refused text leaves the font
  } else {
    if (font.Size() < 1 || font.Charset() < 0 || font.Charset() > 255) __builtin_trap();
    const AnsiString written = TCardDlg::FontToLayoutText(&font);
    TFont again;
    if (!TCardDlg::LayoutTextToFont(&again, written) || TCardDlg::FontToLayoutText(&again) != written) __builtin_trap();
  }

  TControl* control = window->LayoutLineToControl(line);
  if (!control) return;
  if (control->Width() < 0 || control->Height() < 0) __builtin_trap();
  const AnsiString written = window->ControlToLayoutLine(control);
  delete control;
  TControl* again = window->LayoutLineToControl(written);
  if (!again) __builtin_trap();
  const AnsiString rewritten = window->ControlToLayoutLine(again);
  delete again;
  // A kind read as another (a window line becomes a label) settles after one round.
  TControl* third = window->LayoutLineToControl(rewritten);
  if (!third || window->ControlToLayoutLine(third) != rewritten) __builtin_trap();
  delete third;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallMacroStubs();
  static Setup s;
  TStringList lines;
  ReadLayoutLines(data, size, lines);

  for (int i = 0; i < lines.Count(); ++i) CheckLine(s.card, lines[i]);

  s.Unplace();
  s.folder.card.Assign(lines);
  s.card->SetSource(&s.folder, s.recordGrid, &s.source, &s.records);
  if (ShowTwice(s.card) != 0) __builtin_trap();

  s.Unplace();
  s.folder.sum.Assign(lines);
  s.sumCard->SetSource(&s.folder, s.summaryGrid, &s.summary, &s.rows);
  s.sumCard->SetSummaryMod(&s.sum);
  if (ShowTwice(s.sumCard) != 0) __builtin_trap();
  return 0;
}
