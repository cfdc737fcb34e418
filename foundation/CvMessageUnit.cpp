/*
 * Builds and runs a modal message dialog in code. CvMessageBox creates the form (under Application
 * when no owner is given), sets the title, the label text and ButtonSet, shows it modally, deletes
 * it and answers the modal result of the button pressed. ButtonSet must be set before showing,
 * since FormShow reads it only on the first showing, when it creates the buttons and lays out the
 * form. ButtonList lives from that first showing until FormDestroy deletes it, and AddButton needs
 * it to exist.
 */
#include "foundation/CvMessageUnit.h"

#include <algorithm>
#include <vector>

TCvMessageDlg::TCvMessageDlg(TComponent* owner) : TForm(owner) {
  SetCaption(SJ("ダイアログ"));
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  Font()->SetName(SJ("ＭＳ Ｐゴシック"));
  Font()->SetPixelSize(12);
  Font()->SetCharset(SHIFTJIS_CHARSET);
  SetBounds(Left(), Top(), 313, 95);

  Bevel1 = new TBevel(this);
  Bevel1->SetParent(this);
  Bevel1->SetShape(bsFrame);
  Bevel1->SetBounds(8, 8, 297, 41);

  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetBounds(32, 24, Label1->Width(), Label1->Height());

  OnShow = [this](TObject* s) { FormShow(s); };
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
}

TCvMessageDlg::~TCvMessageDlg() { Destroying(); }

// Needs ButtonList to exist, so it works only from FormShow onwards; the form owns the button, and
// the list only points to it under its caption.
void TCvMessageDlg::AddButton(const AnsiString& caption, int modalResult) {
  auto* b = new TButton(this);
  b->SetParent(this);
  b->SetCaption(caption);
  b->ModalResult = modalResult;
  ButtonList->AddObject(caption, b);
}

void TCvMessageDlg::FormShow(TObject*) {
  if (ButtonList) return;  // laid out on the first showing
  ButtonList = new TStringList;
  struct ButtonDef {
    AnsiString caption;
    int result;
  };
  std::vector<ButtonDef> set;
  switch (ButtonSet) {
    case 0: set = {{SJ("ＯＫ"), mrOk}}; break;
    case 1: set = {{SJ("ＯＫ"), mrOk}, {SJ("キャンセル"), mrCancel}}; break;
    case 2: set = {{SJ("中止"), mrAbort}, {SJ("再試行"), mrRetry}, {SJ("無視"), mrIgnore}}; break;
    case 3: set = {{SJ("はい(&Y)"), mrYes}, {SJ("いいえ(&N)"), mrNo}, {SJ("キャンセル(&C)"), mrCancel}}; break;
    case 4: set = {{SJ("はい(&Y)"), mrYes}, {SJ("いいえ(&N)"), mrNo}}; break;
    case 5: set = {{SJ("再試行"), mrRetry}, {SJ("キャンセル"), mrCancel}}; break;
    default: break;
  }
  for (const ButtonDef& s : set) AddButton(s.caption, s.result);
  // A ButtonSet outside 0-5 adds no buttons and leaves the label and frame where the constructor
  // put them.
  if (ButtonList->Count() == 0) return;

  // Widens the form when the label comes within 40 pixels of the right edge: a label at 32 and 260
  // wide needs 332, so a narrower client becomes 340 and the frame 340 - 2 * 8 = 324.
  if (ClientWidth() < Label1->Left() + Label1->Width() + 40) {
    SetClientWidth(Label1->Left() + Label1->Width() + 48);
    Bevel1->SetWidth(ClientWidth() - 2 * Bevel1->Left());
  }
  Label1->SetLeft((ClientWidth() - Label1->Width()) / 2);
  // A text of several lines (a result with its notes) takes their height more, so that the frame
  // holds it and the buttons stand below it.
  const AnsiString& text = Label1->Caption();
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  if (lines > 1) {
    // The first line already fits the frame, so only the other lines are added: a label 45 high of
    // three lines adds 45 - 15 = 30 to both the frame and the form.
    const int more = Label1->Height() - Label1->Height() / lines;
    Bevel1->SetHeight(Bevel1->Height() + more);
    SetClientHeight(ClientHeight() + more);
  }

  int total = 0;
  for (int i = 0; i < ButtonList->Count(); ++i) total += static_cast<TButton*>(ButtonList->Objects(i))->Width();
  // Centres the row with 16 pixels between buttons: two 75-wide buttons in a client 305 wide start
  // at (305 - 150 - 16) / 2 = 69 and 160, each 10 pixels above the bottom.
  int left = (ClientWidth() - total - 16 * (ButtonList->Count() - 1)) / 2;
  for (int i = 0; i < ButtonList->Count(); ++i) {
    auto* b = static_cast<TButton*>(ButtonList->Objects(i));
    b->SetBounds(left, ClientHeight() - 10 - b->Height(), b->Width(), b->Height());
    left += b->Width() + 16;
  }
}

void TCvMessageDlg::FormDestroy(TObject*) {
  delete ButtonList;
  ButtonList = nullptr;
}

void TCvMessageDlg::FormKeyPress(TObject*, char&) {}

int CvMessageBox(const AnsiString& text, const AnsiString& caption, int buttonSet, TComponent* owner) {
  auto* dlg = new TCvMessageDlg(owner ? owner : Application);
  dlg->SetCaption(caption);
  dlg->Label1->SetCaption(text);
  dlg->ButtonSet = buttonSet;
  const int result = dlg->ShowModal();
  delete dlg;
  return result;
}
