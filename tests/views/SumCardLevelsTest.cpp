#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/views/DetailFixture.h"
#include "views/SumCardLevels.h"

namespace {

struct Placed {
  std::string what;  // the text shown, or "grid"
  int top;
  bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Placed& p) { return os << p.what << "@" << p.top; }

// A list grid of summary rows under hand-made summary columns. Each column's item stands at a
// designed top (two columns to a line, 20 high), the detail grid at 60 (40 high); the walk moves
// them down by its y.
struct SummaryCards : ::testing::Test {
  CCapInfoList columns;
  CStringsList rows;
  TForm form{Application};
  TStringGrid* grid = new TStringGrid(&form);
  TSumCardLevels walk;
  std::vector<Placed> placed;

  SummaryCards() {
    walk.grid = grid;
    walk.rows = &rows;
    walk.AddField = [this](int col, CCapInfo*, const AnsiString& text, int x, int y) {
      const int top = col / 2 * 30 + y;
      placed.push_back({SjisToUtf8(text), top});
      return TRect{x + col % 2 * 50, top, x + col % 2 * 50 + 40, top + 20};
    };
    walk.AddDetailGrid = [this](int x, int y, TStrings* row) {
      placed.push_back({"grid:" + SjisToUtf8(row->Strings(0)) + SjisToUtf8(row->Strings(row->Count() - 2)), 60 + y});
      return TRect{x, 60 + y, x + 100, 100 + y};
    };
  }
  // Headings: a "*" in front makes a group key.
  void Columns(std::initializer_list<const char*> headings) {
    for (const char* h : headings) {
      auto* info = new CCapInfo;
      info->GroupKey = h[0] == '*';
      info->Caption = Utf8ToSjis(info->GroupKey ? h + 1 : h);
      info->Position = columns.Count();
      columns.Add(info);
    }
    grid->SetColCount(columns.Count());
    for (int c = 0; c < columns.Count(); ++c) grid->SetObjects(c, 0, columns.GetItem(c));
  }
  void Row(std::initializer_list<const char*> cells) {
    auto* r = new TStringList;
    for (const char* t : cells) r->Add(Utf8ToSjis(t));
    r->Add("");  // the extra cell of a summary row
    rows.Add(r);
    grid->SetRowCount(rows.Count() + 1);
  }
  std::vector<Placed> Card(int start, int n) {
    placed.clear();
    walk.currentStart = start;
    walk.FillCardLevel(0, 0, n, 0);
    return placed;
  }
};

TEST_F(SummaryCards, TwoLevelsStackTheirSubgroupsBelowEachOther) {
  Columns({"*地域", "件数", "*店舗", "金額"});
  Row({"東", "5", "本店", "100"});
  Row({"東", "5", "支店", "50"});
  Row({"西", "2", "本店", "70"});
  EXPECT_EQ(SumCardStarts(grid, &rows), (std::vector<int>{1, 3}));
  // 東 once; 本店's block (30 .. 100) and below it 支店's, moved down by what the first added.
  EXPECT_EQ(Card(1, rows.Count()), (std::vector<Placed>{{"東", 0},
                                                          {"5", 0},
                                                          {"本店", 30},
                                                          {"100", 30},
                                                          {"grid:東100", 60},
                                                          {"支店", 110},
                                                          {"50", 110},
                                                          {"grid:東50", 140}}));
  EXPECT_EQ(walk.currentStart, 2);  // the walk ends on the card's last row
  EXPECT_EQ(Card(3, rows.Count()),
            (std::vector<Placed>{{"西", 0}, {"2", 0}, {"本店", 30}, {"70", 30}, {"grid:西70", 60}}));
  // A design card shows one path: every column once and one detail grid.
  EXPECT_EQ(Card(1, 1).size(), 5u);
}

TEST_F(SummaryCards, AGrandTotalColumnMakesOneCardOfAllGroups) {
  Columns({"総件数", "*地域", "件数"});
  Row({"7", "東", "5"});
  Row({"7", "西", "2"});
  EXPECT_EQ(SumCardStarts(grid, &rows), (std::vector<int>{1}));
  EXPECT_EQ(Card(1, rows.Count()),
            (std::vector<Placed>{{"7", 0}, {"東", 0}, {"5", 30}, {"grid:75", 60}, {"西", 80}, {"2", 110},
                                 {"grid:72", 140}}));
}

TEST_F(SummaryCards, NoKeysMakeOneCardWithOneDetailGrid) {
  Columns({"件数", "合計"});
  Row({"12", "3400"});
  EXPECT_EQ(SumCardStarts(grid, &rows), (std::vector<int>{1}));
  EXPECT_EQ(Card(1, 1), (std::vector<Placed>{{"12", 0}, {"3400", 0}, {"grid:123400", 60}}));
}

TEST_F(SummaryCards, NoRowsOrRowsOutsideTheGridMakeNoCards) {
  Columns({"*地域", "件数"});
  EXPECT_TRUE(SumCardStarts(grid, &rows).empty());
  EXPECT_TRUE(Card(1, 1).empty());
  Row({"東", "5"});
  Row({"西", "2"});
  grid->SetRowCount(2);  // the grid shows fewer rows than there are
  EXPECT_EQ(SumCardStarts(grid, &rows), (std::vector<int>{1}));
  EXPECT_EQ(Card(1, 2).size(), 3u);
  EXPECT_TRUE(Card(2, 1).empty());
  // More grid rows than summary rows: the rows without one start no card.
  grid->SetRowCount(5);
  EXPECT_EQ(SumCardStarts(grid, &rows), (std::vector<int>{1, 2}));
}

TEST_F(SummaryCards, AFirstColumnWithoutPositionShowsItsLevelOnly) {
  Columns({"*地域", "件数", "*店舗"});
  columns.GetItem(0)->Position = -1;
  Row({"東", "5", "本店"});
  EXPECT_EQ(Card(1, 1), (std::vector<Placed>{{"", 0}, {"5", 0}}));
}

TEST(SumCardMacro, SummaryHeadingsGiveTheGroupRecordColumnsTheFirstMember) {
  StaffSummary staff;
  for (int i = 0; i < staff.columns.Count(); ++i) staff.columns.GetItem(i)->Position = i;
  for (int i = 0; i < staff.source.Count(); ++i) staff.source.GetItem(i)->Position = i;
  const TStrings* row = staff.Group("営業部");
  const TList* group = staff.sum.GetRecordGroup(row);
  auto value = [&](const char* name) {
    return SjisToUtf8(SumCardMacroValue(Utf8ToSjis(name), &staff.columns, row, &staff.source, group));
  };
  EXPECT_EQ(value("部署"), "営業部");
  EXPECT_EQ(value("件数"), "4");
  EXPECT_EQ(value("金額"), "300");             // 山田, the first to arrive
  EXPECT_EQ(value("社員.備考"), "申込書あり");  // a whole name reads the record column
  EXPECT_EQ(value("社員.無い"), "社員.無い");
  EXPECT_EQ(value("無い"), "無い");
  EXPECT_EQ(SjisToUtf8(SumCardMacroValue(Utf8ToSjis("金額"), &staff.columns, row, &staff.source, nullptr)), "金額");
  EXPECT_EQ(SjisToUtf8(SumCardMacroValue(Utf8ToSjis("部署"), nullptr, row, &staff.source, group)), "部署");
  staff.source.GetItem(2)->Position = 9;  // past the record's end
  EXPECT_EQ(value("金額"), "金額");
}

}  // namespace
