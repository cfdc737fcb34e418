// A condition folder made and then edited with the keyboard alone, through the real main window
// and its dialogs: keys reach the focused widget as the window system gives them, the menu key
// opens the popup menus (the test then chooses an item, as the arrows and Enter would in the
// shown menu), and nothing is clicked.
#include <QContextMenuEvent>

#include <functional>

#include "folderdlgs/CondUnit.h"
#include "folderdlgs/FolLogiUnit.h"
#include "folders/RuleFolder.h"
#include "platform/Menus.h"
#include "tests/mainwin/MainWindowTestSupport.h"

namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
}

// Types text (UTF-8) into the focused widget of the form's window, a key per character.
void Type(TForm* form, const std::string& utf8) {
  const QString text = QString::fromUtf8(utf8.c_str());
  for (const QChar c : text) {
    const char ascii = c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : 0;
    const int key = ascii >= 'a' && ascii <= 'z' ? Qt::Key_A + (ascii - 'a') : Qt::Key_unknown;
    Key(form, key, Qt::NoModifier, QString(c));
  }
}

// Replaces the text of the focused text box, as Ctrl+A and typing do.
void Retype(TForm* form, const std::string& utf8) {
  Key(form, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
  Type(form, utf8);
}

// Tab until the control has the keys; false when a round of the window's stops never reaches it.
bool TabTo(TForm* form, TWinControl* control) {
  for (int i = 0; i < 20 && !HasWindowFocus(*control); ++i) Key(form, Qt::Key_Tab);
  return HasWindowFocus(*control);
}

// Chooses the item at path ("新規作成/条件") of a popup menu, as the user can: false when it is
// not there, hidden or disabled.
bool Choose(TPopupMenu* menu, const std::string& path) {
  TMenuItem* items = menu->Items();
  for (size_t from = 0;;) {
    const size_t slash = path.find('/', from);
    const std::string caption = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    TMenuItem* found = nullptr;
    for (int i = 0; i < items->Count() && !found; ++i)
      if (SjisToUtf8(items->Items(i)->Caption()) == caption) found = items->Items(i);
    if (!found) return false;
    TAction* action = found->Action();
    if (!(action ? action->Visible() && action->Enabled() : found->Visible && found->Enabled)) return false;
    if (slash == std::string::npos) {
      found->Click();
      return true;
    }
    items = found;
    from = slash + 1;
  }
}

// The menu key on what has the keys in the form's window, as the window system gives it (the key,
// then a context menu event of the keyboard), which must open that popup menu.
void MenuKey(TForm* form, TPopupMenu* menu) {
  menu->PopupComponent = nullptr;
  QWidget* to = form->Widget() ? form->Widget()->focusWidget() : nullptr;
  ASSERT_NE(to, nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
  QApplication::sendEvent(to, &press);
  if ((to = form->Widget()->focusWidget())) {
    QContextMenuEvent context(QContextMenuEvent::Keyboard, QPoint(), to->mapToGlobal(QPoint()));
    QApplication::sendEvent(to, &context);
  }
  EXPECT_NE(menu->PopupComponent, nullptr) << "the menu key opened no menu";
}

// Plays the user for every dialog through the step given for its kind.
class KeyboardUser {
 public:
  std::function<void(TFolLogiDlg*)> folder;
  std::function<void(TCondDlg*)> comparison;
  int folders = 0, comparisons = 0;

 private:
  ModalHandlerScope scope_{[this](TForm* form) {
    if (CloseAboutBox(form) || LetListingFinish(form)) return;
    Settle();
    if (auto* d = dynamic_cast<TCondDlg*>(form); d && comparison) {
      ++comparisons;
      comparison(d);
    } else if (auto* f = dynamic_cast<TFolLogiDlg*>(form); f && folder) {
      ++folders;
      folder(f);
    } else {
      ADD_FAILURE() << "unexpected dialog \"" << Show(form->Caption()) << "\"";
      form->SetModalResult(mrCancel);
    }
  }};
};

}  // namespace

TEST_F(MainWindowTest, AConditionFolderMadeAndEditedWithTheKeyboardAlone) {
  WorkFolder work;
  work.Insert(SJ("顧客"), {{"name", SJ("佐藤")}, {"unit", SJ("総務")}, {"amount", "30"}});
  work.Insert(SJ("顧客"), {{"name", SJ("鈴木")}, {"unit", SJ("開発")}, {"amount", "45"}});
  StartedProgram program({work.Base()});
  FormMain->Timer1->SetEnabled(false);
  TTreeView* tree = FormMain->TreeView1;
  FocusControl(tree);

  // The table folder chosen with the arrows, a condition folder made from the tree's menu.
  {
    KeyboardUser user;
    Key(FormMain, Qt::Key_Home);
    Key(FormMain, Qt::Key_Down);
    ASSERT_EQ(FormMain->ListedNode, TopLevelNode(SJ("顧客")));
    int step = 0;
    user.folder = [&](TFolLogiDlg* d) {
      ASSERT_TRUE(HasWindowFocus(*d->Edit1)) << "the name is the first field";
      Retype(d, "営業か開発");
      ASSERT_TRUE(TabTo(d, d->FlowBox));
      // The empty diagram takes a first comparison, then the arrows choose the box to join.
      MenuKey(d, d->PopupMenu1);
      ASSERT_TRUE(Choose(d->PopupMenu1, "AND条件追加"));
      Key(d, Qt::Key_Down);
      ASSERT_EQ(d->FlowBox->GetSelCount(), 1);
      MenuKey(d, d->PopupMenu1);
      ASSERT_TRUE(Choose(d->PopupMenu1, "OR条件追加"));
      EXPECT_EQ(SjisToUtf8(d->FlowBox->GetExpression()), "unit LIKE '営業%' OR unit LIKE '開発%'");
      ASSERT_TRUE(TabTo(d, d->Button1));  // "作成"
      Key(d, Qt::Key_Return);
    };
    user.comparison = [&](TCondDlg* d) {
      // A column is given (the folder's first, then the last one used): the keys start on the
      // value.
      ASSERT_TRUE(HasWindowFocus(*d->Edit2));
      if (step++ == 0) {
        Key(d, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(HasWindowFocus(*d->ComboBox1));
        Retype(d, "unit");
        Key(d, Qt::Key_Tab);
        Type(d, "営業");
      } else {
        Retype(d, "開発");
      }
      Key(d, Qt::Key_Return);
    };
    MenuKey(FormMain, FormMain->PopupMenuTV);
    ASSERT_TRUE(Choose(FormMain->PopupMenuTV, "新規作成/条件"));
    EXPECT_EQ(user.folders, 1);
    EXPECT_EQ(user.comparisons, 2);
  }
  // The new folder, chosen with the arrows, lists its two records; its second comparison is
  // edited.
  FocusControl(tree);
  Key(FormMain, Qt::Key_Right);
  TTreeNode* made = NodeAt("顧客/営業か開発");
  ASSERT_NE(made, nullptr) << TreeText(tree);
  auto* folder = static_cast<CDbFolder*>(made->Data)->Folder;
  EXPECT_EQ(SjisToUtf8(folder->Condition), "unit LIKE '営業%' OR unit LIKE '開発%'");
  for (int i = 0; i < 5 && tree->Selected() != made; ++i) Key(FormMain, Qt::Key_Down);
  ASSERT_EQ(tree->Selected(), made);
  EXPECT_EQ(FormMain->ListRows->Count(), 2);
  {
    KeyboardUser user;
    user.folder = [&](TFolLogiDlg* d) {
      ASSERT_TRUE(HasWindowFocus(*d->Edit1));
      ASSERT_TRUE(TabTo(d, d->FlowBox));
      Key(d, Qt::Key_Down);
      Key(d, Qt::Key_Down);
      ASSERT_EQ(d->FlowBox->GetSelCount(), 1);
      EXPECT_EQ(SjisToUtf8(d->FlowBox->GetNodeText(d->FlowBox->GetSelNode(0))), "unit LIKE '開発%'");
      MenuKey(d, d->PopupMenu1);
      ASSERT_TRUE(Choose(d->PopupMenu1, "編集"));
      Key(d, Qt::Key_Return);  // "更新", the default button of a condition folder's edit
    };
    user.comparison = [&](TCondDlg* d) {
      ASSERT_TRUE(HasWindowFocus(*d->Edit2));
      Retype(d, "総務");
      Key(d, Qt::Key_Return);
    };
    MenuKey(FormMain, FormMain->PopupMenuTV);
    ASSERT_TRUE(Choose(FormMain->PopupMenuTV, "編集"));
    EXPECT_EQ(user.folders, 1);
    EXPECT_EQ(user.comparisons, 1);
  }
  EXPECT_EQ(SjisToUtf8(folder->Condition), "unit LIKE '営業%' OR unit LIKE '総務%'");
}
