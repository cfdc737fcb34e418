#include "views/CvCardMemo.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "views/CvcmEditUnit.h"

// ---- TCvCardMemo ----

TCvCardMemo::TCvCardMemo(TComponent* owner) : TMemo(owner), wantVisible_(Visible()) {}

// The substitutes are owned, so they go with the memo.
TCvCardMemo::~TCvCardMemo() = default;

// A substitute may have been freed by its parent (a card box clearing its controls); it then no
// longer counts among the memo's components.
bool TCvCardMemo::Owns(const TComponent* c) const {
  if (!c) return false;
  for (int i = 0; i < ComponentCount(); ++i)
    if (Components(i) == c) return true;
  return false;
}

TCvBcCardLabel* TCvCardMemo::BcLabel() const { return Owns(bcLabel_) ? bcLabel_ : nullptr; }

TImage* TCvCardMemo::Picture() const { return Owns(picture_) ? picture_ : nullptr; }

std::array<TControl*, 2> TCvCardMemo::Substitutes() const { return {BcLabel(), Picture()}; }

void TCvCardMemo::FreeBcLabel() {
  delete BcLabel();
  bcLabel_ = nullptr;
}

void TCvCardMemo::FreePicture() {
  delete Picture();
  picture_ = nullptr;
}

void TCvCardMemo::HideSubstitutes() {
  for (TControl* s : Substitutes())
    if (s) s->Hide();
}

void TCvCardMemo::SetDisplayMode(uint8_t mode) {
  if (mode == 1) {
    Hide();
    FreePicture();
    if (Parent()) {
      TCvBcCardLabel* bc = BcLabel();
      if (!bc) {
        bc = bcLabel_ = new TCvBcCardLabel(this);
        bc->SetAutoSize(true);
        bc->OnClick = [this](TObject* sender) { SubstituteClick(sender); };
        bc->SetColumn(column_);
        bc->SetPartnerLabel(captionLabel_);
      }
      bc->Hide();
      bc->SetParent(Parent());
      bc->SetBounds(Left(), Top(), Width(), Height());
      bc->SetCaption(Text());
      if (wantVisible_) bc->Show();
    }
  } else if (mode == 2) {
    Hide();
    FreeBcLabel();
    if (Parent()) {
      TImage* pic = Picture();
      if (!pic) {
        pic = picture_ = new TImage(this);
        // In the memo's box, as a bar code is: what the record's file holds moves nothing.
        pic->SetProportional(true);
        pic->OnClick = [this](TObject* sender) { SubstituteClick(sender); };
      }
      pic->Hide();
      pic->SetParent(Parent());
      pic->SetBounds(Left(), Top(), Width(), Height());
      // A file that is missing, or that the picture loader cannot read, shows the memo instead.
      std::error_code ec;
      const AnsiString path = Text();
      TBitmap image;
      const bool loaded = !path.empty() && std::filesystem::is_regular_file(path, ec) && image.LoadFromFile(path);
      pic->SetPicture(loaded ? image : TBitmap());
      if (loaded) {
        if (wantVisible_) pic->Show();
      } else {
        SetVisible(wantVisible_);
      }
    }
  } else {
    FreeBcLabel();
    FreePicture();
    SetVisible(wantVisible_);
  }
  mode_ = mode;
}

void TCvCardMemo::SetMemoText(const AnsiString& text) {
  SetText(text);
  if (mode_ != 0) SetDisplayMode(mode_);
}

void TCvCardMemo::SetWantVisible(bool v) {
  wantVisible_ = v;
  SetDisplayMode(mode_);
}

void TCvCardMemo::SetMemoLeft(int v) {
  SetLeft(v);
  for (TControl* s : Substitutes())
    if (s) s->SetLeft(v);
}

void TCvCardMemo::SetMemoTop(int v) {
  SetTop(v);
  for (TControl* s : Substitutes())
    if (s) s->SetTop(v);
}

void TCvCardMemo::SetMemoWidth(int v) {
  SetWidth(v);
  for (TControl* s : Substitutes())
    if (s) s->SetWidth(v);
}

void TCvCardMemo::SetMemoHeight(int v) {
  SetHeight(v);
  for (TControl* s : Substitutes())
    if (s) s->SetHeight(v);
}

void TCvCardMemo::SetParent(TWinControl* parent) {
  TMemo::SetParent(parent);
  if (parent && mode_ != 0) SetDisplayMode(mode_);
}

int TCvCardMemo::OpenFieldDialog() {
  auto dlg = std::make_unique<TCvcmEditDlg>(this);
  dlg->AttachCardMemo(this);
  return dlg->ShowModal();
}

void TCvCardMemo::ReleaseFocus() {
  if (Focused() && Parent()) Parent()->SetFocus();
}

void TCvCardMemo::RestoreAfterDesign() {
  if (Visible() && !wantVisible_) wantVisible_ = true;
  // The control that stood in the memo's place while designing: a picture only when its file
  // loaded (else the memo itself was shown and designed).
  TControl* shown = mode_ == 1 ? static_cast<TControl*>(BcLabel()) : nullptr;
  if (TImage* pic = Picture(); mode_ == 2 && pic && !pic->Picture()->Empty()) shown = pic;
  if (shown) {
    SetBounds(shown->Left(), shown->Top(), shown->Width(), shown->Height());
  } else {
    for (TControl* s : Substitutes())
      if (s) s->SetBounds(Left(), Top(), Width(), Height());
  }
}

void TCvCardMemo::DoEnter() {
  HideSubstitutes();
  TMemo::DoEnter();
}

void TCvCardMemo::DoExit() {
  TMemo::DoExit();
  if (mode_ != 0) SetDisplayMode(mode_);
}

void TCvCardMemo::SubstituteClick(TObject*) {
  const uint8_t mode = mode_;
  mode_ = 0;
  Show();
  SetFocus();
  mode_ = mode;
}

// ---- TWinCanvas ----

int TWinCanvas::GetMemoHeight(TMemo* memo) {
  TCanvas canvas;
  canvas.Font()->Assign(*memo->Font());
  const int h = canvas.TextHeight("A");
  const int lines = std::max(1, memo->Lines()->Count());
  return h * lines + (2 * h) / 4;
}
