#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>

#include <vector>

#include "platform/ComCtrls.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Grids.h"
#include "platform/Memo.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"
#include "tests/support/TestSupport.h"

namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
}

struct ShownForm : ::testing::Test {
  TForm form{Application};
  void SetUp() override {
    form.SetBounds(100, 80, 400, 300);
    form.Show();
    Settle();
  }
  void TearDown() override { form.Hide(); }
  // A control of the form on parent (the form itself when null), at the given bounds.
  template <class T>
  T* Put(TWinControl* parent, int left, int top, int width, int height) {
    auto* c = new T(&form);
    c->SetParent(parent ? parent : &form);
    c->SetBounds(left, top, width, height);
    return c;
  }
};

}  // namespace

TEST_F(ShownForm, TheFormFollowsTheWindowAndAnUnrelatedPropertyNeverMovesIt) {
  ASSERT_EQ(WindowRect(form), Rect(100, 80, 500, 380));
  PlaceWindowAsUser(form, Rect(250, 190, 650, 490));
  EXPECT_EQ(form.Left(), 250);
  EXPECT_EQ(form.Top(), 190);

  form.SetCaption("renamed");
  form.SetColor(clBtnFace);
  form.Font()->SetPixelSize(14);
  Settle();
  EXPECT_EQ(WindowRect(form), Rect(250, 190, 650, 490));
  EXPECT_EQ(form.Left(), 250);

  // Resized by the user partly off the screen: the size follows and the place stays.
  // (The window system may keep a sliver of the frame on the screen; the form takes its word.)
  PlaceWindowAsUser(form, Rect(-40, 190, 480, 530));
  const TRect placed = WindowRect(form);
  ASSERT_LT(placed.Left, 0);
  EXPECT_EQ(form.Left(), placed.Left);
  EXPECT_EQ(form.Width(), 520);
  EXPECT_EQ(form.Height(), 340);
  form.SetCaption("renamed again");
  Settle();
  EXPECT_EQ(WindowRect(form), placed);
  EXPECT_EQ(form.Left(), placed.Left);

  // The program still places its window when it means to.
  form.SetBounds(30, 20, 300, 200);
  Settle();
  EXPECT_EQ(WindowRect(form), Rect(30, 20, 330, 220));
}

// A window placed by the outer corner of its frame has the corner there: on its first showing,
// before the frame is known, when shown again, and while shown. The form's Left and Top stay its
// client area's.
TEST(FramedWindow, PlacedByItsFrameItsCornerStandsThere) {
  TForm tool(Application);
  tool.SetBorderStyle(bsSizeToolWin);
  tool.SetBounds(0, 0, 200, 120);
  const TPoint places[] = {{150, 100}, {60, 300}, {90, 40}};
  for (const TPoint at : places) {
    tool.SetFramePos(at.x, at.y);
    tool.Show();
    Settle();
    const TRect frame = tool.FrameWidths(), client = WindowRect(tool);
    ASSERT_GT(frame.Top, 0) << "the window system frames windows";
    EXPECT_EQ((TPoint{client.Left - frame.Left, client.Top - frame.Top}), at);
    EXPECT_EQ(client, Rect(tool.Left(), tool.Top(), tool.Left() + 200, tool.Top() + 120));
    if (at == places[0]) tool.Hide();
  }
  tool.Hide();
}

TEST_F(ShownForm, APopupOpensAtThePointerWhereverTheWindowStands) {
  auto* tabs = new TTabControl(&form);
  tabs->SetParent(&form);
  tabs->Tabs()->Add("one");
  tabs->Tabs()->Add("two");
  tabs->SetBounds(10, 30, 300, 200);
  auto* box = new TPaintBox(&form);
  box->SetParent(tabs);
  box->SetBounds(5, 5, 200, 100);
  TPopupMenu menu(&form);
  menu.Items()->Add(new TMenuItem(&form));
  box->SetPopupMenu(&menu);
  Settle();

  for (TRect place : {Rect(100, 80, 500, 380), Rect(520, 260, 920, 560), Rect(-30, 10, 370, 310)}) {
    SCOPED_TRACE(place.Left);
    PlaceWindowAsUser(form, place);
    box->PressMouse(mbRight, ssRight, 40, 12);
    box->ReleaseMouse(mbRight, 0, 40, 12);
    // Where the window system itself shows the pressed pixel (the tab strip included).
    const TPoint pointer = PixelOnScreen(*box, {40, 12});
    EXPECT_EQ(menu.PopupPoint(), pointer);
    EXPECT_GT(pointer.y, place.Top + 30 + 5 + 12);  // below the strip, not on it
    EXPECT_EQ(box->ScreenToClient(menu.PopupPoint()), (TPoint{40, 12}));
    // A drop point found from the screen lands on the control under it.
    const TPoint onForm = form.ScreenToClient(menu.PopupPoint());
    EXPECT_EQ(form.ControlAtPos(onForm.x, onForm.y), box);
  }
}

TEST_F(ShownForm, AControlTurnedOffAndOnAgainGetsItsFocusBack) {
  auto* first = new TEdit(&form);
  first->SetParent(&form);
  first->SetBounds(10, 10, 100, 24);
  auto* second = new TEdit(&form);
  second->SetParent(&form);
  second->SetBounds(10, 40, 100, 24);
  Settle();
  first->SetFocus();
  ASSERT_TRUE(HasWindowFocus(*first));
  // What a long piece of work does to the control the user was typing into.
  first->SetEnabled(false);
  Settle();
  first->SetEnabled(true);
  Settle();
  EXPECT_EQ(form.ActiveControl(), first);
  EXPECT_TRUE(HasWindowFocus(*first));
  EXPECT_FALSE(HasWindowFocus(*second));
  // Focus asked for again goes to the window even when the form thinks the control has it.
  second->SetFocus();
  first->SetFocus();
  EXPECT_TRUE(HasWindowFocus(*first));
}

namespace {

// A key as the window system delivers it: to the window's focused widget.
void SendKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, QEvent::Type type = QEvent::KeyPress) {
  QWidget* to = QApplication::activePopupWidget();
  if (!to) to = QApplication::focusWidget();
  ASSERT_NE(to, nullptr);
  QKeyEvent e(type, key, mods);
  QApplication::sendEvent(to, &e);
}

void Tap(int key) {
  SendKey(key);
  SendKey(key, Qt::NoModifier, QEvent::KeyRelease);
}

}  // namespace

TEST_F(ShownForm, TheKeyboardGoesThroughTheMenusOfAMenuBar) {
  TMainMenu menu(&form);
  std::vector<std::string> chosen;
  auto item = [&](TMenuItem* parent, const char* caption) {
    auto* i = new TMenuItem(&form);
    i->SetCaption(caption);
    i->OnClick = [&chosen, caption](TObject*) { chosen.push_back(caption); };
    parent->Add(i);
    return i;
  };
  TMenuItem* file = item(menu.Items(), "file");
  item(file, "open");
  item(file, "close");
  item(menu.Items(), "data")->Enabled = false;
  item(item(menu.Items(), "help"), "about");
  auto* bar = new TToolBar(&form);
  bar->SetParent(&form);
  bar->SetShowCaptions(true);
  std::vector<TToolButton*> buttons;
  for (int i = 0; i < 3; ++i) {
    auto* b = new TToolButton(&form);
    b->AutoSize = true;
    b->SetParent(bar);
    b->SetMenuItem(menu.Items()->Items(i));
    buttons.push_back(b);
  }
  buttons[1]->SetEnabled(false);
  auto* edit = Put<TEdit>(nullptr, 10, 60, 100, 24);
  Settle();
  edit->SetFocus();
  ASSERT_TRUE(HasWindowFocus(*edit));

  // F10 and Alt alone make the first menu hot; the arrows skip a disabled one and go round.
  Tap(Qt::Key_F10);
  EXPECT_EQ(TToolBar::HotMenuButton(), buttons[0]);
  Tap(Qt::Key_Right);
  EXPECT_EQ(TToolBar::HotMenuButton(), buttons[2]);
  Tap(Qt::Key_Right);
  EXPECT_EQ(TToolBar::HotMenuButton(), buttons[0]);
  Tap(Qt::Key_Left);
  EXPECT_EQ(TToolBar::HotMenuButton(), buttons[2]);
  Tap(Qt::Key_Escape);
  EXPECT_EQ(TToolBar::HotMenuButton(), nullptr);
  SendKey(Qt::Key_Alt, Qt::AltModifier);
  SendKey(Qt::Key_Alt, Qt::NoModifier, QEvent::KeyRelease);
  EXPECT_EQ(TToolBar::HotMenuButton(), buttons[0]);
  Tap(Qt::Key_X);  // a key the bar has no use for ends it, and types nothing
  EXPECT_EQ(TToolBar::HotMenuButton(), nullptr);
  EXPECT_EQ(edit->Text(), "");
  // Alt held for another key, or a press of the mouse, is not the way in.
  SendKey(Qt::Key_Alt, Qt::AltModifier);
  SendKey(Qt::Key_X, Qt::AltModifier);
  SendKey(Qt::Key_Alt, Qt::NoModifier, QEvent::KeyRelease);
  EXPECT_EQ(TToolBar::HotMenuButton(), nullptr);
  Tap(Qt::Key_F10);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(edit->Widget(), &press);
  EXPECT_EQ(TToolBar::HotMenuButton(), nullptr);
  EXPECT_TRUE(chosen.empty());

  // The menus themselves, as shown: Down drops the file menu; -> goes on to help's, <- back, and
  // Enter there chooses its first item (a menu dropped from the keyboard starts on it), which runs
  // once the keyboard has left the bar.
  struct RealMenus {
    RealMenus() { Application->TestMode = false; }
    ~RealMenus() { Application->TestMode = true; }
  } realMenus;
  std::vector<std::string> shown;
  std::vector<std::function<void()>> script = {
      [] { SendKey(Qt::Key_Right); }, [] { SendKey(Qt::Key_Left); },
      [] { SendKey(Qt::Key_Return); },
      // Esc in a menu steps back to its button.
      [] { SendKey(Qt::Key_Escape); },
      // A popup menu leaves <- and -> to itself: they do not close it.
      [] { SendKey(Qt::Key_Down); SendKey(Qt::Key_Right); SendKey(Qt::Key_Return); }};
  size_t step = 0;
  int waited = 0;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    if (popup->property("driven").toBool() || step >= script.size()) {
      if (++waited > 100) popup->close();  // a menu that did not do its part fails, not hangs
      return;
    }
    waited = 0;
    popup->setProperty("driven", true);
    // Keys a user types into a menu reach it after what the window system and the menu queued as
    // it came up (the window system's activation of it, its first item made current). Sent
    // straight to the menu, they would overtake that: the late activation would then land on the
    // closed menu and leave the form inactive, as no real window system does.
    QApplication::processEvents();
    shown.push_back(popup->actions().value(0) ? popup->actions()[0]->text().toStdString() : "");
    script[step++]();
  });
  driver.start(20);
  Tap(Qt::Key_F10);
  Tap(Qt::Key_Down);
  EXPECT_EQ(shown, (std::vector<std::string>{"open", "about", "open"}));
  EXPECT_EQ(chosen, (std::vector<std::string>{"open"}));
  EXPECT_EQ(TToolBar::HotMenuButton(), nullptr);
  Tap(Qt::Key_F10);
  Tap(Qt::Key_Down);
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_EQ(TToolBar::HotMenuButton(), buttons[0]);
  Tap(Qt::Key_Escape);
  EXPECT_EQ(TToolBar::HotMenuButton(), nullptr);
  TPopupMenu popup(&form);
  item(popup.Items(), "context");
  popup.Popup(50, 50);
  driver.stop();
  EXPECT_EQ(shown.size(), 5u);
  EXPECT_EQ(chosen, (std::vector<std::string>{"open", "context"}));
}

TEST_F(ShownForm, TheMenuKeyOpensAControlsPopupAtItsCurrentItem) {
  auto* tree = Put<TTreeView>(nullptr, 10, 10, 180, 200);
  TTreeNode* root = tree->Items()->Add(nullptr, "root");
  tree->Items()->AddChild(root, "first");
  TTreeNode* second = tree->Items()->AddChild(root, "second");
  root->Expand(false);
  auto* grid = Put<TStringGrid>(nullptr, 200, 10, 180, 200);
  grid->SetColCount(3);
  grid->SetRowCount(6);
  TPopupMenu treeMenu(&form), gridMenu(&form);
  treeMenu.Items()->Add(new TMenuItem(&form));
  gridMenu.Items()->Add(new TMenuItem(&form));
  tree->SetPopupMenu(&treeMenu);
  grid->SetPopupMenu(&gridMenu);
  TPoint asked{-1, -1};
  grid->OnContextPopup = [&asked](TObject*, TPoint p, bool&) { asked = p; };
  Settle();

  tree->SetFocus();
  second->SetSelected(true);
  SendKey(Qt::Key_Menu);
  EXPECT_EQ(treeMenu.PopupComponent, tree);
  const TRect label = second->DisplayRect(true);
  const TPoint onLabel = tree->ScreenToClient(treeMenu.PopupPoint());
  EXPECT_TRUE(onLabel.x >= label.Left && onLabel.x < label.Right && onLabel.y >= label.Top && onLabel.y < label.Bottom)
      << onLabel.x << "," << onLabel.y;

  grid->SetFocus();
  grid->SetCol(2);
  grid->SetRow(4);
  SendKey(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(gridMenu.PopupComponent, grid);
  const TRect cell = grid->CellRect(2, 4);
  // OnContextPopup sees the point as it would a right click there.
  EXPECT_EQ(grid->ScreenToClient(gridMenu.PopupPoint()), asked);
  EXPECT_TRUE(asked.x >= cell.Left && asked.x < cell.Right && asked.y >= cell.Top && asked.y < cell.Bottom)
      << asked.x << "," << asked.y;
  EXPECT_EQ(TToolBar::HotMenuButton(), nullptr);  // Shift+F10 is not the way into a menu bar
}

TEST_F(ShownForm, CtrlTabGoesThroughTheTabsAroundTheFocus) {
  auto* pages = Put<TPageControl>(nullptr, 10, 10, 250, 150);
  std::vector<TEdit*> edits;
  std::vector<TTabSheet*> sheets;
  for (int i = 0; i < 3; ++i) {
    auto* sheet = new TTabSheet(&form);
    sheet->SetPageControl(pages);
    sheet->SetCaption("page" + IntToStr(i));
    sheets.push_back(sheet);
    auto* edit = Put<TEdit>(sheet, 10, 10, 100, 24);
    edits.push_back(edit);
  }
  // A page that gives the focus to a control of its own when it shows keeps it there.
  auto* own = Put<TEdit>(sheets[1], 10, 40, 100, 24);
  sheets[1]->OnShow = [own](TObject*) { own->SetFocus(); };
  auto* tabs = Put<TTabControl>(nullptr, 10, 170, 250, 100);
  tabs->Tabs()->Add("one");
  tabs->Tabs()->Add("two");
  int changes = 0;
  tabs->OnChange = [&changes](TObject*) { ++changes; };
  auto* inTabs = Put<TEdit>(tabs, 5, 5, 100, 24);
  auto* outside = Put<TEdit>(nullptr, 280, 10, 100, 24);
  pages->SetActivePageIndex(0);
  Settle();

  edits[0]->SetFocus();
  SendKey(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  EXPECT_TRUE(HasWindowFocus(*own));
  SendKey(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(pages->ActivePageIndex(), 0);
  EXPECT_TRUE(HasWindowFocus(*edits[0])) << "the focus goes to the new page";
  SendKey(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(pages->ActivePageIndex(), 2);
  EXPECT_TRUE(HasWindowFocus(*edits[2]));
  EXPECT_EQ(edits[2]->Text(), "");

  inTabs->SetFocus();
  SendKey(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(HasWindowFocus(*inTabs));
  EXPECT_EQ(pages->ActivePageIndex(), 2);

  outside->SetFocus();
  SendKey(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->TabIndex(), 1);
  EXPECT_EQ(pages->ActivePageIndex(), 2);
}

TEST_F(ShownForm, ARadioGroupIsOneTabStopWhoseItemsTheArrowsChoose) {
  auto* before = Put<TEdit>(nullptr, 10, 10, 100, 24);
  auto* group = Put<TRadioGroup>(nullptr, 10, 40, 200, 80);
  group->SetColumns(2);
  for (const char* item : {"a", "b", "c", "d"}) group->Items()->Add(item);
  group->SetItemIndex(1);
  int clicks = 0;
  group->OnClick = [&clicks](TObject*) { ++clicks; };
  auto* after = Put<TEdit>(nullptr, 10, 130, 100, 24);
  auto* ok = Put<TButton>(nullptr, 10, 160, 75, 25);
  ok->Default = true;
  int pressed = 0;
  ok->OnClick = [&pressed](TObject*) { ++pressed; };
  Settle();
  const QList<QRadioButton*> buttons = group->Widget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(buttons.size(), 4);

  before->SetFocus();
  SendKey(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), buttons[1]) << "Tab comes to the checked item";
  SendKey(Qt::Key_Down);
  SendKey(Qt::Key_Right);
  EXPECT_EQ(group->ItemIndex(), 3);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(QApplication::focusWidget(), buttons[3]);
  SendKey(Qt::Key_Down);  // round the end
  EXPECT_EQ(group->ItemIndex(), 0);
  SendKey(Qt::Key_Up);
  EXPECT_EQ(group->ItemIndex(), 3);
  SendKey(Qt::Key_Tab);
  EXPECT_TRUE(HasWindowFocus(*after)) << "Tab leaves the group";
  SendKey(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), buttons[3]);
  // Enter on a radio button is the default button's; it checks nothing.
  SendKey(Qt::Key_Return);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(group->ItemIndex(), 3);
  EXPECT_EQ(clicks, 4);
}

// Keys as the window system sends them: the first opens the cell's editor, which takes the focus
// and the keys after it, even when the program gives the grid the focus again meanwhile (as a
// popup of candidates does after each key).
TEST_F(ShownForm, TypingIntoAGridCellKeepsEveryKey) {
  auto* grid = Put<TStringGrid>(nullptr, 10, 10, 300, 200);
  grid->SetColCount(3);
  grid->SetRowCount(5);
  grid->SetOptions(grid->Options() | goEditing);
  grid->TabStop = true;
  Settle();
  grid->SetFocus();
  Settle();
  grid->SetCol(1);
  grid->SetRow(2);
  for (int key : {Qt::Key_X, Qt::Key_Y, Qt::Key_Z}) {
    QWidget* to = QApplication::focusWidget();
    ASSERT_NE(to, nullptr);
    const QString text = QString(QChar(key)).toLower();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(QApplication::focusWidget(), &release);
    grid->SetFocus();
    Settle();
  }
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(QApplication::focusWidget(), &enter);
  Settle();
  EXPECT_EQ(grid->Cells(1, 2), "xyz");
}

TEST_F(ShownForm, EnterAndEscThatAGridLeavesAloneAreTheDialogsButtons) {
  auto* grid = Put<TStringGrid>(nullptr, 10, 10, 300, 150);
  grid->SetColCount(3);
  grid->SetRowCount(5);
  grid->TabStop = true;
  int oks = 0, cancels = 0;
  auto button = [&](bool cancel, int& count) {
    auto* b = Put<TButton>(nullptr, cancel ? 100 : 10, 200, 75, 25);
    (cancel ? b->Cancel : b->Default) = true;
    b->OnClick = [&count](TObject*) { ++count; };
  };
  button(false, oks);
  button(true, cancels);
  Settle();
  grid->SetFocus();
  auto key = [](int k, const char* text) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, QString::fromLatin1(text));
    QApplication::sendEvent(QApplication::focusWidget(), &e);
    Settle();
  };
  key(Qt::Key_Return, "\r");
  key(Qt::Key_Escape, "\x1b");
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(cancels, 1);

  // A grid that edits its cells keeps Enter (it opens and closes the editor) and the first Esc
  // (it puts the text back); the Esc after that is the dialog's.
  grid->SetOptions(grid->Options() | goEditing);
  grid->SetCells(1, 1, "old");
  grid->SetCol(1);
  grid->SetRow(1);
  key(Qt::Key_Return, "\r");
  EXPECT_TRUE(grid->EditorMode());
  key(Qt::Key_N, "n");
  key(Qt::Key_Escape, "\x1b");
  EXPECT_EQ(grid->Cells(1, 1), "old");
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(oks, 1);
  EXPECT_EQ(cancels, 1);
  key(Qt::Key_Escape, "\x1b");
  EXPECT_EQ(cancels, 2);
}

namespace {

// Whether a menu of the window system's own is open; it is closed.
bool ForeignMenuClosed() {
  QWidget* menu = QApplication::activePopupWidget();
  if (menu) menu->close();
  return menu != nullptr;
}

}  // namespace

// Text boxes with a menu of their own open it on a right click and on the menu key, where every
// other control would; one without keeps the window system's edit menu.
TEST_F(ShownForm, ATextBoxWithAMenuOfItsOwnOpensItAsEveryControlDoes) {
  auto* memo = Put<TMemo>(nullptr, 10, 10, 180, 80);
  memo->SetText("one\r\ntwo\r\nthree");
  auto* edit = Put<TEdit>(nullptr, 10, 100, 180, 24);
  auto* handled = Put<TMemo>(nullptr, 200, 10, 180, 80);
  auto* plain = Put<TMemo>(nullptr, 200, 100, 180, 80);
  TPopupMenu menu(&form);
  menu.Items()->Add(new TMenuItem(&form));
  memo->SetPopupMenu(&menu);
  edit->SetPopupMenu(&menu);
  TPoint asked{-1, -1};
  handled->OnContextPopup = [&asked](TObject*, TPoint p, bool& h) {
    asked = p;
    h = true;
  };
  Settle();

  for (TWinControl* box : std::initializer_list<TWinControl*>{memo, edit}) {
    menu.PopupComponent = nullptr;
    RightClickAsUser(*box, {30, 12});
    Settle();
    EXPECT_FALSE(ForeignMenuClosed()) << box->ClassName();
    EXPECT_EQ(menu.PopupComponent, box) << box->ClassName();
    const TPoint at = box->ScreenToClient(menu.PopupPoint());
    EXPECT_LE(std::abs(at.x - 30), 4) << box->ClassName();  // the viewport sits inside the frame
    EXPECT_LE(std::abs(at.y - 12), 4) << box->ClassName();
  }
  RightClickAsUser(*handled, {20, 20});
  Settle();
  EXPECT_FALSE(ForeignMenuClosed());
  EXPECT_GE(asked.x, 20);
  EXPECT_LE(asked.x, 24);

  // The menu key: at the caret, on the second line.
  memo->SetFocus();
  memo->SetSelStart(7);
  Settle();
  menu.PopupComponent = nullptr;
  MenuKeyAsUser();
  Settle();
  EXPECT_EQ(menu.PopupComponent, memo);
  const TPoint caret = memo->ScreenToClient(menu.PopupPoint());
  const int line = QFontMetrics(memo->Widget()->font()).lineSpacing();
  EXPECT_GT(caret.y, line);
  EXPECT_LT(caret.y, 2 * line + 8);
  EXPECT_FALSE(ForeignMenuClosed());
  edit->SetFocus();
  menu.PopupComponent = nullptr;
  SendKey(Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(menu.PopupComponent, edit);

  // Nothing of its own: the edit menu of the text box.
  RightClickAsUser(*plain, {20, 20});
  Settle();
  EXPECT_TRUE(ForeignMenuClosed());
}

// A cell longer than its column: the editor shows the text over the whole cell, without a scroll
// bar over it, and follows the caret along the text.
TEST_F(ShownForm, ACellsEditorIsNotCoveredByItsOwnScrollBar) {
  auto* grid = Put<TStringGrid>(nullptr, 10, 10, 300, 150);
  grid->SetColCount(3);
  grid->SetRowCount(4);
  grid->SetColWidths(1, 90);
  grid->SetOptions(grid->Options() | goEditing);
  grid->TabStop = true;
  grid->SetCells(1, 1, "05/Jan/2026:12:34:56 +0900 GET /index.html");
  grid->SetCol(1);
  grid->SetRow(1);
  Settle();
  grid->SetFocus();
  KeyAsUser(VK_F2);
  Settle();
  ASSERT_TRUE(grid->EditorMode());
  grid->InplaceEditor()->SetSelStart(static_cast<int>(grid->Cells(1, 1).size()));  // clicked at the end
  Settle();
  auto* editor = qobject_cast<QAbstractScrollArea*>(grid->InplaceEditor()->Widget());
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(editor->verticalScrollBar()->isVisible());
  EXPECT_EQ(editor->viewport()->height(), editor->height());
  EXPECT_GT(editor->horizontalScrollBar()->value(), 0);  // the end of the text is in view
}

// A button's accelerator letter works without Alt while the focus is on a button, a check box or
// a radio button; in a text box the letter is typed, and "&&" marks no letter.
TEST_F(ShownForm, AcceleratorLettersWorkWithoutAltWhereNoTextIsTyped) {
  auto* edit = Put<TEdit>(nullptr, 10, 10, 120, 24);
  auto* yes = Put<TButton>(nullptr, 10, 40, 90, 25);
  yes->SetCaption(SJ("はい(&Y)"));
  auto* plain = Put<TButton>(nullptr, 110, 40, 90, 25);
  plain->SetCaption("&&Y");
  auto* keep = Put<TCheckBox>(nullptr, 10, 80, 120, 20);
  keep->SetCaption("&Keep");
  auto* alpha = Put<TRadioButton>(nullptr, 10, 110, 120, 20);
  alpha->SetCaption("&Alpha");
  auto* beta = Put<TRadioButton>(nullptr, 10, 140, 120, 20);
  beta->SetCaption("&Beta");
  int yeses = 0, plains = 0;
  yes->OnClick = [&yeses](TObject*) { ++yeses; };
  plain->OnClick = [&plains](TObject*) { ++plains; };
  Settle();

  edit->SetFocus();
  KeyAsUser('Y');
  EXPECT_EQ(edit->Text(), "y");
  EXPECT_EQ(yeses, 0);

  plain->SetFocus();
  KeyAsUser('K');
  EXPECT_TRUE(keep->Checked());
  EXPECT_TRUE(HasWindowFocus(*keep));
  KeyAsUser('A');
  EXPECT_TRUE(alpha->Checked());
  EXPECT_TRUE(HasWindowFocus(*alpha));
  KeyAsUser('Y', ssShift);
  EXPECT_EQ(yeses, 1);
  EXPECT_EQ(plains, 0);
  KeyAsUser('B');
  EXPECT_TRUE(beta->Checked());
  EXPECT_FALSE(alpha->Checked());
  KeyAsUser('K');
  EXPECT_FALSE(keep->Checked());
  KeyAsUser('Y', ssCtrl);  // not a letter typed
  KeyAsUser('Z');
  EXPECT_EQ(yeses, 1);
}

// A right click on a text box is the box's alone: the box takes the focus, and the control behind
// it (a scroll box holding it, a grid under its cell editor) sees no press and opens no menu.
TEST_F(ShownForm, ARightClickOnATextBoxIsTheBoxsAlone) {
  auto* box = Put<TScrollBox>(nullptr, 10, 10, 200, 120);
  auto* memo = Put<TMemo>(box, 10, 10, 150, 60);
  auto* edit = Put<TEdit>(box, 10, 80, 150, 24);
  int boxPresses = 0;
  box->OnMouseDown = [&boxPresses](TObject*, TMouseButton, TShiftState, int, int) { ++boxPresses; };
  TPopupMenu menu(&form);
  menu.Items()->Add(new TMenuItem(&form));
  memo->SetPopupMenu(&menu);
  edit->SetPopupMenu(&menu);
  auto* grid = Put<TStringGrid>(nullptr, 220, 10, 170, 120);
  grid->SetOptions(grid->Options() | goEditing);
  grid->TabStop = true;
  TPopupMenu gridMenu(&form);
  gridMenu.Items()->Add(new TMenuItem(&form));
  int gridMenus = 0, gridPresses = 0;
  gridMenu.OnPopup = [&gridMenus](TObject*) { ++gridMenus; };
  grid->OnMouseDown = [&gridPresses](TObject*, TMouseButton, TShiftState, int, int) { ++gridPresses; };
  grid->SetPopupMenu(&gridMenu);
  Settle();

  for (TWinControl* text : std::initializer_list<TWinControl*>{memo, edit}) {
    grid->SetFocus();
    RightClickAsUser(*text, {20, 8});
    Settle();
    EXPECT_TRUE(HasWindowFocus(*text)) << text->ClassName();
    EXPECT_EQ(menu.PopupComponent, text) << text->ClassName();
  }
  EXPECT_EQ(boxPresses, 0);

  grid->SetFocus();
  grid->SetCol(1);
  grid->SetRow(1);
  grid->SetEditorMode(true);
  Settle();
  RightClickAsUser(*grid->InplaceEditor(), {5, 5});
  Settle();
  EXPECT_TRUE(ForeignMenuClosed());  // the editor's own edit menu, as any text box without one
  EXPECT_EQ(gridMenus, 0);
  EXPECT_EQ(gridPresses, 0);
  EXPECT_TRUE(grid->EditorMode());
}
