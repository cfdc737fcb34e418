// Card places as the folder file keeps them: column-descriptor records (place, size, font, kind,
// heading and the rest, as a user may edit them or a disk damage them), then, after the last
// record that reads, card layout lines (the window, a summary card's detail grid, free frames).
// The descriptors are the columns of a record card and of a summary card (whose first column
// splits the cards, whose keys nest). Each card is laid out as the windows show it, every card of
// the summary paged through, and on each:
//   - no field covers another (a bar code or picture of any size included), and each field's
//     value (memo or detail grid) lies across the card within 0 .. kCardExtent and not above
//     its top;
//   - "配置変え" opened and closed with nothing moved moves nothing;
// and after the windows close, the descriptors written to records and read back (a restart) lay
// the cards out exactly as before; shown and closed again, the windows count no change.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CapInfo.h"
#include "foundation/StringsList.h"
#include "fuzz/CardFolder.h"
#include "fuzz/MacroStubs.h"
#include "fuzz/TempFolder.h"
#include "query/SummaryMod.h"
#include "views/StringGridEx.h"
#include "views/SumCardUnit.h"

namespace {

// More columns than a card of a real folder needs, few enough to stay fast.
constexpr int kMostColumns = 24;
constexpr int kMostCards = 6;

// Records (area, shop, amount, code, photo): values a bar code can show, a long one among them,
// and picture files, one far larger than any field's box, one missing.
struct World {
  TForm owner{nullptr};
  CCapInfoList source;
  CStringsList records;
  TStringGridEx* recordGrid = new TStringGridEx(&owner);
  TStringGridEx* summaryGrid = new TStringGridEx(&owner);
  CardFolder folder;
  TCardDlg* card = new TCardDlg(&owner);
  TSumCardDlg* sumCard = new TSumCardDlg(&owner);

  World() {
    const char* names[] = {"t.area", "t.shop", "t.amount", "t.code", "t.photo"};
    for (int i = 0; i < 5; ++i) {
      auto* c = new CCapInfo;
      c->Name = names[i];
      c->Caption = names[i] + 2;
      c->Type = i == 2 ? 1 : 0;
      c->Position = i;
      source.Add(c);
    }
    records.ColumnList = &source;
    const std::string& folder = TempFolder("card_places");
    const std::string photos[] = {Picture(folder + "/large.bmp", 640, 480), folder + "/missing.png",
                                  Picture(folder + "/small.png", 12, 9)};
    int i = 0;
    for (const char* r : {"east,main,100,1234567890123456789012345", "east,branch,50,12-34", "west,main,70,A$5"}) {
      auto* row = new TStringList;
      row->SetCommaText(r);
      row->Add(photos[i++]);
      records.Add(row);
    }
  }
  static std::string Picture(const std::string& path, int width, int height) {
    TBitmap b(width, height);
    b.Canvas()->Brush()->SetColor(clNavy);
    b.Canvas()->FillRect(Rect(0, 0, width, height));
    if (!b.SaveToFile(path)) __builtin_trap();
    return path;
  }
};

// The columns of one input, the summary over them and the list grids that show both.
struct Columns {
  CCapInfoList card, summary;
  CStringsList rows;
  CSummaryMod sum;  // after the lists: it lets go of them first

  Columns(const std::vector<std::string>& descriptors, World& w) {
    for (const std::string& bytes : descriptors) {
      for (CCapInfoList* list : {&card, &summary}) {
        TMemoryStream in(bytes);
        auto* c = new CCapInfo;
        if (!CapInfoListFromText(c, &in)) __builtin_trap();
        list->Add(c);
      }
    }
    for (int i = 0; i < card.Count(); ++i) card.GetItem(i)->Position = i % w.source.Count();
    for (int i = 0; i < summary.Count(); ++i) {
      CCapInfo* c = summary.GetItem(i);
      c->Aggregate = std::clamp(c->Aggregate, 0, 5);  // frozen columns belong to several searches
    }
    sum.SetRecordRows(&w.records);
    sum.SetSummaryColumns(&rows, &summary, &w.source);
    for (int i = 0; i < w.records.Count(); ++i) sum.AddSummaryRecord(w.records.Row(i));
    sum.Calculate();
    for (int i = 0; i < summary.Count(); ++i) summary.GetItem(i)->Position = i;
    Show(w.recordGrid, card, w.records);
    Show(w.summaryGrid, summary, rows);
  }
  static void Show(TStringGridEx* grid, CCapInfoList& columns, CStringsList& list) {
    grid->SetColCount(columns.Count());
    grid->SetRowCount(list.Count() + 1);
    grid->SetFixedRows(1);
    for (int c = 0; c < columns.Count(); ++c) grid->SetObjects(c, 0, columns.GetItem(c));
    for (int r = 0; r < list.Count(); ++r) grid->SetObjects(0, r + 1, reinterpret_cast<void*>(intptr_t(r)));
  }
};

// The value's box of a card item: its memo, or the control standing in for it.
TRect ValueBox(const TCvCardColumn* item) {
  const TControl* c = item->Memo() ? static_cast<const TControl*>(item->Memo()) : item->GetGridControl();
  return TRect{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()};
}

// Where every item of the card stands, checked: nothing over anything, each value on the card.
std::vector<TRect> CheckedPlaces(TCvCardBox* box) {
  TCvCardColumns* items = box->Columns();
  std::vector<TRect> extents, places;
  for (int i = 0; i < items->Count(); ++i) {
    const TCvCardColumn* item = items->Items(i);
    const TRect value = ValueBox(item);
    if (value.Left < 0 || value.Right > kCardExtent || value.Top < 0) __builtin_trap();
    const TRect extent = item->Extent();
    for (const TRect& other : extents) {
      TRect common;
      if (IntersectRect(common, extent, other)) __builtin_trap();
    }
    extents.push_back(extent);
    places.push_back(TRect{item->Left(), item->Top(), value.Left, value.Top});
  }
  return places;
}

// The places of each card the window shows, in turn (a record card, or every summary card).
std::vector<std::vector<TRect>> ShownCards(TCardDlg* window, TSumCardDlg* summary) {
  std::vector<std::vector<TRect>> cards;
  for (int i = 0; i < kMostCards; ++i) {
    if (summary) {
      if (i > 0 && summary->StepCards(1) != 1) break;
    } else {
      if (i >= window->ListGrid()->RowCount() - 1) break;
      window->SetCurrentRow(i + 1);
      window->ShowCurrent();
    }
    cards.push_back(CheckedPlaces(window->CardBox()));
  }
  return cards;
}

// Shows the window, pages its cards, designs with nothing moved, and closes it; the cards' places
// and the changes the close counted.
std::pair<std::vector<std::vector<TRect>>, int> ShowAndClose(TCardDlg* window, TSumCardDlg* summary) {
  window->SetBounds(0, 0, 494, 512);
  window->FormShow(window);
  const std::vector<TRect> first = CheckedPlaces(window->CardBox());
  window->OpeDesign->Execute();
  window->OpeDesign->Execute();
  if (CheckedPlaces(window->CardBox()) != first) __builtin_trap();
  auto cards = ShownCards(window, summary);
  bool closed = false;
  window->FormCloseQuery(window, closed);
  if (!closed) __builtin_trap();
  window->ClearColumns();
  return {cards, window->ChangeCount()};
}

// The descriptors as a saved folder file brings them back.
std::vector<std::string> Restarted(CCapInfoList& columns) {
  std::vector<std::string> out;
  for (int i = 0; i < columns.Count(); ++i) {
    TMemoryStream m;
    if (!CapInfoListToText(columns.GetItem(i), &m)) __builtin_trap();
    out.push_back(m.Bytes());
  }
  return out;
}

void LayOut(World& w, const std::vector<std::string>& descriptors, const TStringList& lines, bool summary) {
  auto columns = std::make_unique<Columns>(descriptors, w);
  TCardDlg* window = summary ? w.sumCard : w.card;
  TStringList& layout = summary ? w.folder.sum : w.folder.card;
  layout.Assign(lines);
  auto bind = [&](Columns& c) {
    if (summary) {
      w.sumCard->SetSource(&w.folder, w.summaryGrid, &c.summary, &c.rows);
      w.sumCard->SetSummaryMod(&c.sum);
    } else {
      w.card->SetSource(&w.folder, w.recordGrid, &c.card, &w.records);
    }
  };
  bind(*columns);
  const auto [cards, changes] = ShowAndClose(window, summary ? w.sumCard : nullptr);
  (void)changes;
  // Started again from what the close wrote: the same cards, and nothing more to store.
  const std::vector<std::string> saved = Restarted(summary ? columns->summary : columns->card);
  columns.reset();
  columns = std::make_unique<Columns>(saved, w);
  bind(*columns);
  const auto [again, more] = ShowAndClose(window, summary ? w.sumCard : nullptr);
  if (again != cards || more != 0) __builtin_trap();
  columns.reset();
}

}  // namespace

// The system's font library keeps what it read of the fonts for the life of the process and
// frees none of it at exit; the leak check at the end of a run would report that library's own
// allocations every time. Only stacks inside it are passed over: a leak of this program's still
// fails the run, whoever starts it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Headings and values are measured in real fonts, as a user's window measures them.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitApplication(*argc, *argv);
  Application->TestMode = true;
  // After the windows (made with the first input) have gone, so that the fonts are let go too.
  std::atexit(DoneApplication);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallMacroStubs();
  static World w;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  TMemoryStream in(bytes);
  std::vector<std::string> descriptors;
  while (static_cast<int>(descriptors.size()) < kMostColumns) {
    const int64_t at = in.Position();
    CCapInfo info;
    if (!CapInfoListFromText(&info, &in)) {
      in.SetPosition(at);
      break;
    }
    // Only the descriptor's own record: the nested ones read with it are no columns.
    delete info.Nested;
    info.Nested = nullptr;
    TMemoryStream own;
    if (!CapInfoListToText(&info, &own)) __builtin_trap();
    descriptors.push_back(own.Bytes());
  }
  if (descriptors.empty()) return 0;
  // The rest: layout lines.
  TStringList lines;
  const auto at = static_cast<size_t>(in.Position());
  ReadLayoutLines(data + at, size - at, lines);
  LayOut(w, descriptors, lines, false);
  LayOut(w, descriptors, lines, true);
  return 0;
}
