/*
 * Tests for the common controls: tab and page controls, status bar panels, actions shared by menu
 * items and tool buttons, tool bars, cool bar bands and the tool bar's overflow chevron. Each test
 * builds its controls through the CommonControls fixture, which owns them through one form and
 * lays them out on it. Most tests drive the controls as a user would (UserSelect, Click,
 * SetBounds) and then check the layout numbers, the events written to a log string, or the pixels
 * of a painted image. Ink counts drawn pixels, so a test can check whether text was painted in a
 * rectangle without comparing exact images.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ActnList.h"
#include "platform/ComCtrls.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"
#include "tests/support/TestSupport.h"

namespace {

// The fixture's form is the owner of every control Make creates, so the controls are freed with
// the fixture unless a test deletes them first.
struct CommonControls : ::testing::Test {
  TForm form{Application};
  std::string log;
  // The 400-pixel width is relied on below: the status bar's last panel ends at 400, the cool bar
  // is 400 wide, and the wide tool bar sizes are multiples of a button width.
  void SetUp() override { form.SetBounds(0, 0, 400, 300); }
  template <class T>
  T* Make(TWinControl* parent = nullptr) {
    // The form owns the control while the parent only places it, so a control on a tab control or
    // tool bar is still freed with the form.
    auto* c = new T(&form);
    c->SetParent(parent ? parent : &form);
    return c;
  }
  // Pixels of the image inside r that are not white nor the face colour: drawn text or lines.
  static int Ink(const TBitmap& image, const TRect& r) {
    // Each pixel adds 1 when it differs from both background colours; for example, a rectangle
    // holding only the face colour and white returns 0.
    int n = 0;
    for (int x = r.Left; x < r.Right; ++x)
      for (int y = r.Top; y < r.Bottom; ++y) {
        const uint32_t p = image.Pixel(x, y);
        n += p != 0xFFFFFFu && p != ColorToRGB(clBtnFace);
      }
    return n;
  }
};

}  // namespace

TEST_F(CommonControls, TabControlShowsItsChildrenBelowTheTabsAndReportsTheUsersChoiceOnly) {
  auto* tabs = Make<TTabControl>();
  tabs->SetBounds(0, 0, 300, 200);
  // After the first tab is added, the index is already 0, as the next line checks.
  for (const char* t : {"検索表示", "集計表示", "比率表示", "グラフ表示"}) tabs->Tabs()->Add(Utf8ToSjis(t));
  EXPECT_EQ(tabs->TabIndex(), 0);
  auto* inside = Make<TEdit>(tabs);
  inside->SetAlign(alClient);
  EXPECT_EQ(inside->Width(), tabs->ClientWidth());
  EXPECT_EQ(inside->Height(), tabs->ClientHeight());
  // The tabs take part of the 200-pixel height, so an alClient child gets less than 185 of it.
  EXPECT_LT(tabs->ClientHeight(), 200 - 15);

  // The log shows which changes fire OnChange: SetTabIndex(3) adds nothing, the first
  // UserSelect(1) adds "change1 ", and the repeat adds nothing.
  tabs->OnChange = [&](TObject*) { log += "change" + std::to_string(tabs->TabIndex()) + " "; };
  tabs->SetTabIndex(3);
  tabs->UserSelect(1);
  tabs->UserSelect(1);  // the same tab again: nothing
  EXPECT_EQ(log, "change1 ");
  // Cutting the tabs back leaves the index on a tab that is there.
  tabs->SetTabIndex(3);
  while (tabs->Tabs()->Count() > 3) tabs->Tabs()->Delete(3);
  // Deleting tab 3 while it is selected moves the index to the last tab left, 2.
  EXPECT_EQ(tabs->TabIndex(), 2);
  tabs->UserSelect(3);
  // A user choice beyond the three tabs is ignored, and the index stays 2.
  EXPECT_EQ(tabs->TabIndex(), 2);
}

TEST_F(CommonControls, PageControlShowsTheActivePageAndTellsPagesWhenTheyComeAndGo) {
  auto* pages = Make<TPageControl>();
  pages->SetBounds(10, 10, 300, 200);
  TTabSheet* sheets[3];
  for (int i = 0; i < 3; ++i) {
    // The form owns each sheet; SetPageControl only places it in the page control, which appends
    // it as the next page.
    sheets[i] = new TTabSheet(&form);
    sheets[i]->SetPageControl(pages);
    sheets[i]->SetCaption(i == 0 ? SJ("一般") : i == 1 ? SJ("処理") : SJ("値指定"));
    sheets[i]->OnShow = [&, i](TObject*) { log += "show" + std::to_string(i) + " "; };
    sheets[i]->OnHide = [&, i](TObject*) { log += "hide" + std::to_string(i) + " "; };
  }
  EXPECT_EQ(pages->PageCount(), 3);
  // The first page added becomes the active one, and only the active page is visible.
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_TRUE(sheets[0]->Visible());
  EXPECT_FALSE(sheets[1]->Visible());
  EXPECT_EQ(sheets[1]->Width(), pages->ClientWidth());
  EXPECT_EQ(sheets[2]->PageIndex(), 2);

  pages->OnChange = [&](TObject*) { log += "change "; };
  pages->SetActivePageIndex(2);
  pages->UserSelect(1);
  // A program change (index 2) logs hide0 show2 with no change event; a user choice (page 1) logs
  // hide2 show1 and then change.
  EXPECT_EQ(log, "hide0 show2 hide2 show1 change ");
  EXPECT_TRUE(sheets[1]->Visible());
  EXPECT_FALSE(sheets[2]->Visible());

  // Freeing the active page makes the next one active.
  log.clear();
  // The page control drops the deleted sheet, leaving two pages, and makes sheets[2] active and
  // visible in its place.
  delete sheets[1];
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  EXPECT_TRUE(sheets[2]->Visible());
  delete pages;  // the pages go with it, and know it
}

TEST_F(CommonControls, StatusBarPanelsHaveTheirWidthsAndTheLastReachesTheEdge) {
  auto* bar = Make<TStatusBar>();
  // A new status bar aligns itself to the bottom, so its lower edge meets the form's client
  // bottom.
  EXPECT_EQ(bar->Align(), alBottom);
  EXPECT_EQ(bar->Top() + bar->Height(), form.ClientHeight());
  for (int w : {160, 240, 100}) bar->Panels()->Add()->SetWidth(w);
  // Panels are laid out from 0 by their widths: 0, then 160, then 160 + 240 = 400.
  EXPECT_EQ(bar->PanelRect(0).Left, 0);
  EXPECT_EQ(bar->PanelRect(1).Left, 160);
  EXPECT_EQ(bar->PanelRect(2).Left, 400);
  // The third panel asks for 100 but starts at 400, the form's right edge, so it is cut to zero
  // width.
  EXPECT_EQ(bar->PanelRect(2).Right, 400);  // the form is 400 wide: the last panel reaches its edge
  bar->Panels()->Items(1)->SetText(SJ("件数:120  検索:15(ミリ秒)"));
  const TBitmap image = bar->PaintToImage();
  // The rectangle lies inside panel 1 (160 to 400) with a few pixels of margin, so only the panel
  // text can count; more than 40 pixels of ink means the text was drawn.
  EXPECT_GT(Ink(image, Rect(163, 4, 390, bar->Height() - 2)), 40);
  // Panel 0 has no text, so its inside must hold no ink at all.
  EXPECT_EQ(Ink(image, Rect(3, 4, 150, bar->Height() - 2)), 0);
}

TEST_F(CommonControls, ActionsGiveTheirStateToMenuItemsAndToolButtonsAndRunFromThem) {
  TActionList actions(&form);
  // The form owns the action; SetActionList only adds it to the list, which the count of 1
  // confirms.
  auto* run = new TAction(&form);
  run->SetActionList(&actions);
  run->SetCaption(SJ("処理の実行"));
  run->SetShortCut(ShortCut('R', ssCtrl));
  int runs = 0;
  run->OnExecute = [&](TObject*) { ++runs; };
  EXPECT_EQ(actions.ActionCount(), 1);

  TPopupMenu menu(&form);
  auto* item = new TMenuItem(&form);
  menu.Items()->Add(item);
  // Linking the action copies its caption and shortcut into the item; the button linked below
  // takes its caption the same way.
  item->SetAction(run);
  auto* bar = Make<TToolBar>();
  bar->SetShowCaptions(true);
  auto* button = Make<TToolButton>(bar);
  button->AutoSize = true;
  button->SetAction(run);
  EXPECT_EQ(item->Caption(), run->Caption());
  EXPECT_EQ(item->ShortCut, ShortCut('R', ssCtrl));
  EXPECT_EQ(button->Caption(), run->Caption());

  item->Click();
  button->Click();
  // One click from the menu item and one from the tool button each run OnExecute once.
  EXPECT_EQ(runs, 2);
  run->SetCaption(SJ("処理「集計」の実行"));
  run->SetEnabled(false);
  // Later changes to the action's caption and enabled state reach the linked controls too.
  EXPECT_EQ(item->Caption(), SJ("処理「集計」の実行"));
  EXPECT_FALSE(item->Enabled);
  EXPECT_FALSE(button->Enabled());
  item->Click();
  // A disabled action does not run: Execute returns false, and the item's click above also left
  // runs at 2.
  EXPECT_FALSE(run->Execute());
  EXPECT_EQ(runs, 2);

  // An item's own OnClick goes before the action's.
  run->SetEnabled(true);
  item->OnClick = [&](TObject*) { runs += 10; };
  item->Click();
  // runs goes from 2 to 12, not 13: once the item has its own OnClick, its click runs that handler
  // and does not also execute the action.
  EXPECT_EQ(runs, 12);
  run->SetVisible(false);
  EXPECT_FALSE(item->Visible);
  EXPECT_FALSE(button->Visible());
  delete run;  // the item and the button let go of it
  EXPECT_EQ(item->Action(), nullptr);
  EXPECT_EQ(button->Action(), nullptr);
  // Deleting the action clears the links in both controls and takes it out of the list.
  EXPECT_EQ(actions.ActionCount(), 0);

  struct Case {
    TShortCut s;
    const char* text;
  };
  // A shortcut of 0 gives an empty text.
  for (const Case& c : {Case{ShortCut('Z', ssCtrl), "Ctrl+Z"}, Case{ShortCut(VK_DELETE, 0), "Del"},
                        Case{ShortCut(VK_F2, ssShift), "Shift+F2"}, Case{0, ""}})
    EXPECT_EQ(ShortCutToText(c.s), c.text);
}

TEST_F(CommonControls, ToolBarLaysItsButtonsOutAndAMenuButtonClicksAnItemWithoutSubmenu) {
  TMainMenu menu(&form);
  for (const char* caption : {"ファイル", "データ操作", "ヘルプ"}) {
    auto* top = new TMenuItem(&form);
    top->SetCaption(Utf8ToSjis(caption));
    menu.Items()->Add(top);
  }
  auto* sub = new TMenuItem(&form);
  sub->SetCaption(SJ("終了"));
  // Only the first top-level item gets a submenu, so its button drops down, while the third button
  // clicks its item directly.
  menu.Items()->Items(0)->Add(sub);
  int helps = 0;
  menu.Items()->Items(2)->OnClick = [&](TObject*) { ++helps; };

  auto* bar = Make<TToolBar>();
  bar->SetShowCaptions(true);
  bar->SetFlat(true);
  bar->SetButtonHeight(20);
  // With AutoSize set, the bar's height follows the button height of 20, as checked after the
  // buttons are added.
  bar->SetAutoSize(true);
  for (int i = 0; i < 3; ++i) {
    auto* b = Make<TToolButton>(bar);
    b->AutoSize = true;
    // Each button takes its caption from the menu item, and with AutoSize its width follows that
    // caption.
    b->SetMenuItem(menu.Items()->Items(i));
  }
  EXPECT_EQ(bar->Height(), 20);
  ASSERT_EQ(bar->ButtonCount(), 3);
  EXPECT_EQ(bar->Buttons(0)->Left(), 0);
  // Buttons are packed left to right with no gap: the second starts where the first ends.
  EXPECT_EQ(bar->Buttons(1)->Left(), bar->Buttons(0)->Width());
  EXPECT_GT(bar->Buttons(1)->Width(), bar->Buttons(2)->Width());  // "データ操作" is wider than "ヘルプ"
  EXPECT_EQ(bar->Buttons(2)->Caption(), SJ("ヘルプ"));
  bar->Buttons(2)->Click();
  // The third item has no submenu, so the button's click clicks the item and runs its OnClick
  // once.
  EXPECT_EQ(helps, 1);
  bar->Buttons(0)->Click();  // drops its submenu down (nothing shows under tests)
  bar->Buttons(1)->SetVisible(false);
  // A hidden button leaves the layout, so the third button moves up to where the second was.
  EXPECT_EQ(bar->Buttons(2)->Left(), bar->Buttons(0)->Width());
}

TEST_F(CommonControls, CoolBarPutsBandsInRowsAndFollowsTheirHeight) {
  auto* cool = Make<TCoolBar>();
  auto* menuBar = Make<TToolBar>(cool);
  menuBar->SetButtonHeight(20);
  menuBar->SetAutoSize(true);
  auto* tools = Make<TToolBar>(cool);
  tools->SetButtonHeight(22);
  tools->SetAutoSize(true);
  // Each band holds one tool bar; the first is fixed at 180 wide, and with SetBreak(false) the
  // second shares its row.
  TCoolBand* first = cool->Bands()->Add();
  first->SetControl(menuBar);
  first->SetWidth(180);
  TCoolBand* second = cool->Bands()->Add();
  second->SetControl(tools);
  second->SetBreak(false);
  EXPECT_EQ(cool->Align(), alTop);
  EXPECT_EQ(cool->Width(), 400);
  EXPECT_EQ(cool->BandRect(0), Rect(0, 0, 180, 26));  // a row as high as its highest band
  EXPECT_EQ(cool->BandRect(1), Rect(180, 0, 400, 26));  // the last band reaches the edge
  EXPECT_EQ(cool->Height(), 26);
  EXPECT_GT(tools->Left(), 180);
  // The 22-high tool bar sits 2 pixels down in its 26-high row, that is (26 - 22) / 2.
  EXPECT_EQ(tools->Top(), 2);

  second->SetBreak(true);  // a row of its own
  // With a break, the second band starts a new row at 24, the height of the first row alone (its
  // 20-high bar plus 4), and ends at 24 + 26 = 50.
  EXPECT_EQ(cool->BandRect(1), Rect(0, 24, 400, 24 + 26));
  EXPECT_EQ(cool->Height(), 50);
  first->SetVisible(false);
  EXPECT_FALSE(menuBar->Visible());
  EXPECT_EQ(cool->BandRect(1).Top, 0);
  // Hiding the first band also hides its control, and its row disappears: the second band moves to
  // the top and the bar shrinks back to 26.
  EXPECT_EQ(cool->Height(), 26);
  delete tools;  // the band forgets a control freed before the bar
  EXPECT_EQ(second->Control(), nullptr);
  // The band has no control left, but the bar keeps the 22 + 4 height it had.
  EXPECT_EQ(cool->Height(), 22 + 4);
}

TEST_F(CommonControls, AStatusPanelTooNarrowShortensAPathFromItsStartAndOffersItWhole) {
  auto* bar = Make<TStatusBar>();
  for (int w : {160, 240}) bar->Panels()->Add()->SetWidth(w);
  // The path is far wider than the 160-pixel panel, so it must be shortened.
  const AnsiString path = "/home/user/work/projects/cinder/accesslog-2026/folders.cvf";
  bar->Panels()->Items(0)->SetText(path);
  const AnsiString shown = bar->ShownText(0);
  // SJ("…") is two bytes, so the shown text is those two bytes followed by a tail of the path.
  EXPECT_EQ(shown.substr(0, 2), SJ("…"));
  // Whatever follows the ellipsis must match the last bytes of the path exactly, so the shortening
  // only removes characters from the front.
  EXPECT_EQ(path.substr(path.size() - (shown.size() - 2)), shown.substr(2)) << "the end of the path, whole";
  EXPECT_NE(shown.find("folders.cvf"), AnsiString::npos);
  // When the text is shortened, the panel's hint holds the full path.
  EXPECT_EQ(bar->PanelHint(0), path);
  // A text that fits is shown as it is, with no tool tip.
  bar->Panels()->Items(0)->SetText("/tmp/a.cvf");
  EXPECT_EQ(bar->ShownText(0), "/tmp/a.cvf");
  EXPECT_EQ(bar->PanelHint(0), "");
  // Double-byte characters are never split.
  bar->Panels()->Items(0)->SetText(SJ("/データ/集計用のとても長いフォルダの名前/アクセスログ.cvf"));
  const AnsiString kana = bar->ShownText(0);
  EXPECT_EQ(kana.substr(0, 2), SJ("…"));
  // If a double-byte character were cut in half, converting to UTF-8 would produce the replacement
  // character U+FFFD, whose bytes are searched for here.
  EXPECT_EQ(SjisToUtf8(kana).find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(kana.find(SJ("アクセスログ.cvf")), AnsiString::npos);
}

TEST_F(CommonControls, ButtonsThatDoNotFitTheToolBarAreOfferedByItsChevron) {
  auto* bar = Make<TToolBar>();
  bar->SetAlign(alNone);
  bar->SetShowCaptions(true);
  bar->SetButtonHeight(20);
  std::vector<int> clicks(5);
  for (int i = 0; i < 5; ++i) {
    auto* b = Make<TToolButton>(bar);
    b->AutoSize = true;
    b->SetCaption(SJ("ボタン") + IntToStr(i));
    b->OnClick = [&clicks, i](TObject*) { ++clicks[i]; };
  }
  // All five captions have the same length, so each auto-sized button has this same width.
  const int each = bar->Buttons(0)->Width();
  bar->SetBounds(0, 0, 10 * each, 20);
  EXPECT_TRUE(bar->OverflowButtons().empty());
  bar->SetBounds(0, 0, 3 * each, 20);  // two fit beside the chevron
  // Buttons 2, 3 and 4 overflow, in order, so the first overflow entry is button 2.
  ASSERT_EQ(bar->OverflowButtons().size(), 3u);
  EXPECT_EQ(bar->OverflowButtons()[0], bar->Buttons(2));
  // The buttons that still show end before the strip kept for the chevron at the bar's right.
  for (int i = 0; i < 2; ++i) EXPECT_LE(bar->Buttons(i)->Left() + bar->Buttons(i)->Width(), bar->Width() - TToolBar::kChevronWidth);
  for (int i = 2; i < 5; ++i) EXPECT_GE(bar->Buttons(i)->Left(), bar->Width()) << "out of sight, not cut in half";
  bar->ShowOverflowMenu();  // nothing shows under tests
  bar->SetBounds(0, 0, 10 * each, 20);
  EXPECT_TRUE(bar->OverflowButtons().empty());
  // Once the bar is wide enough again, the overflow is empty and the buttons return to their
  // packed positions, 4 × each for button 4.
  EXPECT_EQ(bar->Buttons(4)->Left(), 4 * each);
}
