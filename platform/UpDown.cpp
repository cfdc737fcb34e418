/*
 * Works the up-down control: a two-button widget whose clicks call Step, and the reading of a
 * number typed into the associated edit. Step and TakeTyped reach the edit through Edit(), which
 * answers only while the edit stands among the parent's controls. They ask OnChangingEx, store
 * position_, and write it back to the edit with ShowPosition. SetAssociate hooks TakeTyped into
 * the edit's takeTyped_; a new association and the destructor unhook it. The program's setters
 * only clamp and never ask.
 */
#include "platform/UpDown.h"

#include <QToolButton>
#include <algorithm>

#include "platform/QtBridge.h"

namespace {

// Two arrow buttons side by side (horizontal) or one above the other (vertical).
class UpDownWidget : public QWidget {
 public:
  UpDownWidget(TUpDown* control, QWidget* parent) : QWidget(parent) {
    for (int i = 0; i < 2; ++i) {
      buttons[i] = new QToolButton(this);
      // Auto-repeat keeps stepping while a button is held. NoFocus leaves the focus in the edit.
      // Button 0 steps btPrev and button 1 steps btNext.
      buttons[i]->setAutoRepeat(true);
      buttons[i]->setFocusPolicy(Qt::NoFocus);
      QObject::connect(buttons[i], &QToolButton::clicked, [control, i] { control->Step(i == 0 ? btPrev : btNext); });
    }
  }
  void Place(bool horizontal) {
    buttons[0]->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    buttons[1]->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    const int w = width(), h = height();
    if (horizontal) {
      buttons[0]->setGeometry(0, 0, w / 2, h);
      buttons[1]->setGeometry(w / 2, 0, w - w / 2, h);
    } else {
      // Vertically, the up arrow (btNext) is on top. The odd pixel goes to the second half; with w
      // 17 and h 24, the top button spans 0 to 12 and the bottom one 12 to 24.
      buttons[1]->setGeometry(0, 0, w, h / 2);
      buttons[0]->setGeometry(0, h / 2, w, h - h / 2);
    }
  }
  QToolButton* buttons[2];
};

constexpr int kPositionLow = -32768, kPositionHigh = 32767;

// A whole number as the user typed it: with the input method on, its digits, sign and spaces come
// full-width (Shift_JIS 0x824F-0x8258, 0x817B, 0x817C, 0x8140). One too large for any range is held
// to a far end, so that it is taken as the range's end rather than thrown away.
bool TypedNumber(const AnsiString& text, long long& value) {
  std::string ascii;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // At the last byte, next is 0, so the byte is copied as it stands.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0x82 && next >= 0x4F && next <= 0x58) {
      ascii += char('0' + (next - 0x4F));
    } else if (c == 0x81 && (next == 0x7B || next == 0x7C || next == 0x40)) {
      ascii += next == 0x7B ? '+' : next == 0x7C ? '-' : ' ';
    } else {
      ascii += char(c);
      continue;
    }
    ++i;
  }
  ascii = Trim(ascii);
  if (ascii.empty()) return false;
  size_t at = ascii[0] == '-' || ascii[0] == '+' ? 1 : 0;
  if (at == ascii.size()) return false;
  // A long run of digits is held at kFar, so "99999999999999" is read as 10^12 and then clamped to
  // Max by TakeTyped, without overflowing.
  constexpr long long kFar = 1'000'000'000'000LL;
  long long n = 0;
  for (; at < ascii.size(); ++at) {
    if (ascii[at] < '0' || ascii[at] > '9') return false;
    n = std::min(kFar, n * 10 + (ascii[at] - '0'));
  }
  value = ascii[0] == '-' ? -n : n;
  return true;
}

}  // namespace

TUpDown::TUpDown(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 17, 24); }

TUpDown::~TUpDown() {
  // Removes the callback that captures this, so the edit cannot call into a freed up-down.
  if (TEdit* edit = Edit()) edit->takeTyped_ = nullptr;
}

void TUpDown::SetMin(int v) {
  min_ = std::clamp(v, kPositionLow, kPositionHigh);
  // A minimum above the maximum drags the maximum along; with 0..100, SetMin(150) gives 150..150
  // and moves the position to 150.
  if (max_ < min_) max_ = min_;
  SetPosition(position_);
}

void TUpDown::SetMax(int v) {
  max_ = std::clamp(v, kPositionLow, kPositionHigh);
  if (min_ > max_) min_ = max_;
  SetPosition(position_);
}

void TUpDown::SetPosition(int v) {
  position_ = std::clamp(v, min_, max_);
  ShowPosition();
}

void TUpDown::SetOrientation(TUDOrientation o) {
  orientation_ = o;
  UpdateWidget();
}

void TUpDown::SetAssociate(TEdit* e) {
  if (TEdit* old = Edit()) old->takeTyped_ = nullptr;
  associate_ = e;
  // The lambda captures this; it is removed again by the destructor or by the next SetAssociate.
  if (e) e->takeTyped_ = [this] { TakeTyped(); };
  ShowPosition();
}

TEdit* TUpDown::Edit() const {
  // Only compared, never followed, until it is found among the parent's controls.
  if (!associate_ || !Parent()) return nullptr;
  for (int i = 0; i < Parent()->ControlCount(); ++i)
    if (Parent()->Controls(i) == associate_) return associate_;
  return nullptr;
}

int TUpDown::Position() const {
  if (TEdit* edit = Edit()) {
    int v;
    // Typed text outside Min..Max or not a number leaves the stored position in force.
    if (TryStrToInt(Trim(edit->Text()), v) && v >= min_ && v <= max_) return v;
  }
  return position_;
}

void TUpDown::ShowPosition() {
  if (TEdit* edit = Edit()) edit->SetText(IntToStr(position_));
}

void TUpDown::Step(TUDBtnType button) {
  if (!Enabled()) return;
  position_ = Position();
  // Summing in long long keeps a large Increment from overflowing. At 99 with Max 100 and
  // Increment 5, the step gives 100; at 100 it returns before any event.
  const long long wanted = static_cast<long long>(position_) + (button == btNext ? Increment : -Increment);
  const int value = static_cast<int>(std::clamp<long long>(wanted, min_, max_));
  if (value == position_) return;
  bool allow = true;
  if (OnChangingEx) OnChangingEx(this, allow, value, button == btNext ? updUp : updDown);
  if (!allow) return;
  position_ = value;
  ShowPosition();
  if (OnButtonClick) OnButtonClick(this, button);
}

void TUpDown::TakeTyped() {
  TEdit* edit = Edit();
  if (!edit || edit->ReadOnly) return;
  long long typed;
  if (Enabled() && TypedNumber(edit->Text(), typed)) {
    const int value = static_cast<int>(std::clamp<long long>(typed, min_, max_));
    bool allow = true;
    if (value != position_ && OnChangingEx) OnChangingEx(this, allow, value, updNone);
    if (allow) position_ = value;
  }
  // The edit is rewritten whenever its text differs from the position: after a refusal, invalid
  // text or a disabled control.
  if (edit->Text() != IntToStr(position_)) ShowPosition();
}

QWidget* TUpDown::CreateWidget(QWidget* parent) { return new UpDownWidget(this, parent); }

void TUpDown::SyncWidget() {
  TWinControl::SyncWidget();
  // The cast holds because CreateWidget always makes an UpDownWidget.
  static_cast<UpDownWidget*>(widget_)->Place(orientation_ == udHorizontal);
}
