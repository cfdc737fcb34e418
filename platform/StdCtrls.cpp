/*
 * Implements the standard controls by pairing each with a Qt widget: CreateWidget makes the widget
 * and connects its signals back to the control, and SyncWidget copies the control's state
 * (caption, items, checked state, index) onto it, so the control's fields hold the truth and the
 * widget shows it. A user action reaches the control through a signal or an event filter and goes
 * through the same setters the program calls, such as SetChecked and SetItemIndex, which call
 * UpdateWidget to show the change. The syncing_ flag keeps the combo box's own signals, raised
 * while SyncWidget fills it, from counting as user input. The rich edit copies its lines to the
 * widget later from the event loop, and the radio group makes its buttons again whenever its items
 * change.
 */
#include "platform/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "platform/Forms.h"
#include "platform/QtBridge.h"

namespace {
// CR LF and lone CR become LF so that AdjustSize's split on LF counts each line once; CR LF is
// replaced first, since replacing lone CR first would turn each CR LF into two breaks.
QString DisplayLines(const AnsiString& text) {
  QString s = ToQ(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}
}  // namespace

// ---- TLabel ----

// The widget of a label that draws itself: Paint draws on the label's canvas bound to the widget.
class LabelCanvasWidget : public QWidget {
 public:
  LabelCanvasWidget(TLabel* label, QWidget* parent) : QWidget(parent), label_(label) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    TCanvas* c = label_->Canvas();
    // The canvas is bound only for the length of the paint, so Paint draws through this painter,
    // and unbinding before p is destroyed keeps the canvas from holding an ended painter.
    BindCanvas(c, &p);
    label_->Paint();
    BindCanvas(c, nullptr);
  }

 private:
  TLabel* label_;
};

TLabel::TLabel(TComponent* owner) : TControl(owner) { SetBounds(0, 0, 32, 13); }

TLabel::~TLabel() = default;

TCanvas* TLabel::Canvas() {
  // Made on first request, the canvas lives as long as the label.
  if (!canvas_) canvas_ = std::make_unique<TCanvas>();
  return canvas_.get();
}

void TLabel::Invalidate() {
  if (widget_) widget_->update();
}

QWidget* TLabel::CreateWidget(QWidget* parent) {
  // An owner-drawn label paints its own canvas; any other is a plain QLabel showing the caption as
  // text.
  if (ownerDraw_) {
    auto* w = new LabelCanvasWidget(this, parent);
    ForwardMouse(w, this);
    return w;
  }
  auto* l = new QLabel(parent);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text keeps a caption that looks like markup from being shown as rich text.
  l->setTextFormat(Qt::PlainText);
  l->setAttribute(Qt::WA_TranslucentBackground);
  ForwardMouse(l, this);
  return l;
}

void TLabel::SetAlignment(TAlignment a) {
  alignment_ = a;
  UpdateWidget();
}

void TLabel::SyncWidget() {
  TControl::SyncWidget();
  // An owner-drawn widget holds no text, so a repaint is all it needs.
  if (ownerDraw_) {
    widget_->update();
    return;
  }
  auto* l = static_cast<QLabel*>(widget_);
  // A caption of "&Save\r\nAll" shows as "Save" above "All": line breaks are made LF first, then
  // the accelerator marks are dropped.
  l->setText(StripAccelerators(DisplayLines(Caption())));
  l->setAlignment(Qt::AlignTop | (alignment_ == taCenter       ? Qt::AlignHCenter
                                  : alignment_ == taRightJustify ? Qt::AlignRight
                                                                 : Qt::AlignLeft));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, ToQColor(Font()->Color()));
  l->setPalette(pal);
}

void TLabel::SetAutoSize(bool v) {
  autoSize_ = v;
  AdjustSize();
}

void TLabel::FontChanged() {
  AdjustSize();
  TControl::FontChanged();
}

void TLabel::CaptionChanged() { AdjustSize(); }

void TLabel::AdjustSize() {
  if (!autoSize_ || ownerDraw_ || !HaveGuiApplication()) return;  // a label that draws itself sizes itself
  QString text = StripAccelerators(DisplayLines(Caption()));
  if (text.isEmpty()) text = QStringLiteral(" ");  // an empty label keeps the height of a line
  const QFontMetrics fm(ToQFont(*Font()));
  const QStringList lines = text.split(QLatin1Char('\n'));
  int w = 0;
  for (const QString& line : lines) w = std::max(w, fm.horizontalAdvance(line));
  // The width is the widest line and the height one font line per line: two lines at a font height
  // of 13 give 26.
  SetBounds(Left(), Top(), w, static_cast<int>(lines.size()) * fm.height());
}

// ---- TButton ----

TButton::TButton(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 75, 25); }

QWidget* TButton::CreateWidget(QWidget* parent) {
  auto* b = new QPushButton(parent);
  // With auto-default off, a button that has the focus does not become the dialog's default for
  // Enter.
  b->setAutoDefault(false);
  QObject::connect(b, &QPushButton::clicked, [this] { Click(); });
  return b;
}

void TButton::SyncWidget() {
  TControl::SyncWidget();
  static_cast<QPushButton*>(widget_)->setText(ToQ(Caption()));
}

void TButton::Click() {
  // The form's modal result is set from the button before TControl::Click runs, so any handling
  // there sees it already set.
  if (TForm* form = ParentForm()) form->SetModalResult(ModalResult);
  TControl::Click();
}

// ---- TBevel ----

TBevel::TBevel(TComponent* owner) : TControl(owner) { SetBounds(0, 0, 50, 50); }

QWidget* TBevel::CreateWidget(QWidget* parent) {
  auto* f = new QFrame(parent);
  // A bevel only draws: mouse events pass through to whatever lies beneath it.
  f->setAttribute(Qt::WA_TransparentForMouseEvents);
  return f;
}

void TBevel::SyncWidget() {
  TControl::SyncWidget();
  auto* f = static_cast<QFrame*>(widget_);
  const int shadow = Style == bsLowered ? QFrame::Sunken : QFrame::Raised;
  switch (Shape) {
    case bsBox: f->setFrameStyle(QFrame::StyledPanel | shadow); break;
    case bsFrame: f->setFrameStyle(QFrame::Box | shadow); break;
    case bsTopLine:
    case bsBottomLine: f->setFrameStyle(QFrame::HLine | shadow); break;
    case bsLeftLine:
    case bsRightLine: f->setFrameStyle(QFrame::VLine | shadow); break;
    case bsSpacer: f->setFrameStyle(QFrame::NoFrame); break;
  }
}

// ---- TRichEdit ----

TRichEdit::TRichEdit(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 185, 89);
  SetColor(clWindow);
  // A change to the lines schedules a copy to the widget rather than copying at once.
  lines_.OnChange = [this] { LinesChanged(); };
}

// A flush posted by LinesChanged holds only a weak reference to alive_; setting it false here
// keeps that flush from running on a destroyed edit, and clearing OnChange stops the lines calling
// back.
TRichEdit::~TRichEdit() {
  *alive_ = false;
  lines_.OnChange = nullptr;
}

QWidget* TRichEdit::CreateWidget(QWidget* parent) {
  auto* e = new QPlainTextEdit(parent);
  ForwardContextMenu(e, this);
  // A new widget starts empty, so the next Flush must copy the lines into it.
  dirty_ = true;
  return e;
}

void TRichEdit::SyncWidget() {
  TControl::SyncWidget();
  auto* e = static_cast<QPlainTextEdit*>(widget_);
  e->setReadOnly(ReadOnly);
  e->setVerticalScrollBarPolicy(ScrollBars == ssVertical || ScrollBars == ssBoth ? Qt::ScrollBarAsNeeded
                                                                                 : Qt::ScrollBarAlwaysOff);
  const bool across = ScrollBars == ssHorizontal || ScrollBars == ssBoth;
  e->setHorizontalScrollBarPolicy(across ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // Wrapping is off exactly when a horizontal scroll bar is allowed; with wrapping on, no line is
  // ever wider than the view.
  e->setLineWrapMode(across ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  Flush();
}

void TRichEdit::LinesChanged() {
  dirty_ = true;
  // Many changes in a row post one flush, since flushPosted_ stays set until Flush runs; without a
  // widget, dirty_ alone carries the change until SyncWidget flushes.
  if (!widget_ || flushPosted_) return;
  flushPosted_ = true;
  std::weak_ptr<bool> alive = alive_;
  // The flush runs from the event loop, after the current run of changes has finished.
  QTimer::singleShot(0, [this, alive] {
    if (auto a = alive.lock(); a && *a) Flush();
  });
}

void TRichEdit::SetSelStart(int pos) { selStart_ = std::max(0, pos); }

void TRichEdit::ScrollToCaret() {
  scrollPending_ = true;
  Flush();
}

void TRichEdit::Flush() {
  flushPosted_ = false;
  if (!widget_) return;
  auto* e = static_cast<QPlainTextEdit*>(widget_);
  if (dirty_) {
    dirty_ = false;
    QString all;
    // The whole text is rebuilt from the lines and replaced; while dirty_ is unset the widget is
    // left as it is, keeping its cursor and scroll position.
    for (int i = 0; i < lines_.Count(); ++i) {
      if (i > 0) all += QLatin1Char('\n');
      all += ToQ(lines_[i]);
    }
    e->setPlainText(all);
  }
  if (!scrollPending_) return;
  scrollPending_ = false;
  // The caret's byte offset in the CR LF text, as a line and a column.
  int line = 0, rest = selStart_;
  while (line < lines_.Count() && rest > static_cast<int>(lines_[line].size()) + 1) {
    rest -= static_cast<int>(lines_[line].size()) + 2;
    ++line;
  }
  QTextCursor cursor(e->document());
  // An offset past the last line puts the caret at the end of the text.
  if (line >= lines_.Count()) {
    cursor.movePosition(QTextCursor::End);
  } else {
    const AnsiString& text = lines_[line];
    // The column counts the converted characters of the byte prefix, since a Shift JIS byte count
    // differs from the widget's positions on multi-byte characters.
    const int column = static_cast<int>(ToQ(text.substr(0, std::min<size_t>(std::max(rest, 0), text.size()))).size());
    cursor = QTextCursor(e->document()->findBlockByNumber(line));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
  }
  e->setTextCursor(cursor);
  e->ensureCursorVisible();
  // Blocks are laid out as they come into view, and the scroll range follows: once the blocks
  // shown now are, the wrapped lines of the caret's block count.
  QTimer::singleShot(0, e, [e] { e->ensureCursorVisible(); });
}

int TRichEdit::FirstVisibleLine() {
  if (!widget_) return 0;
  // Flushing first makes the widget hold the current lines before the scroll position is read.
  Flush();
  return static_cast<QPlainTextEdit*>(widget_)->verticalScrollBar()->value();
}

// ---- TEdit ----

namespace {

// Runs a function on each focus-in of the widget it watches, and another on each focus-out.
class EditFocusFilter : public QObject {
 public:
  EditFocusFilter(QObject* parent, std::function<void(const QFocusEvent*)> entered, std::function<void()> left)
      : QObject(parent), entered_(std::move(entered)), left_(std::move(left)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::FocusIn) entered_(static_cast<QFocusEvent*>(e));
    if (e->type() == QEvent::FocusOut) left_();
    // The filter only watches: every event still goes on to the edit.
    return QObject::eventFilter(watched, e);
  }

 private:
  std::function<void(const QFocusEvent*)> entered_;
  std::function<void()> left_;
};

}  // namespace

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 121, 21);
  SetColor(clWindow);
}

TEdit::~TEdit() { delete focusFilter_; }

QWidget* TEdit::CreateWidget(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  ForwardKeys(e, this);
  ForwardContextMenu(e, this);
  // textEdited comes only from the user's edits, not from setText in SyncWidget, so the control
  // follows typing without echoing its own updates.
  QObject::connect(e, &QLineEdit::textEdited, [this](const QString& t) { SetText(FromQ(t)); });
  focusFilter_ = new EditFocusFilter(
      e,
      [this, e](const QFocusEvent* f) {
        // The focus the program gave arrives when the window is shown or activated; a click
        // that came first keeps its caret.
        if (selectOnFocus_ && AutoSelect && f->reason() != Qt::MouseFocusReason) e->selectAll();
        selectOnFocus_ = false;
      },
      // The window system moves the focus (Tab, a click elsewhere, another window) without the
      // form hearing of it.
      [this] {
        if (takeTyped_) takeTyped_();
      });
  e->installEventFilter(focusFilter_);
  return e;
}

void TEdit::DoEnter() {
  TWinControl::DoEnter();
  auto* e = static_cast<QLineEdit*>(widget_);
  if (!e || !AutoSelect) return;
  // Without the focus yet, the selection waits for the focus-in, where the filter makes it unless
  // a mouse click brought the focus.
  if (e->hasFocus()) e->selectAll();
  else selectOnFocus_ = true;
}

void TEdit::DoExit() {
  if (takeTyped_) takeTyped_();
  TWinControl::DoExit();
}

void TEdit::KeyDown(uint16_t& key, TShiftState shift) {
  if (key == VK_RETURN && takeTyped_) takeTyped_();
  TWinControl::KeyDown(key, shift);
}

void TEdit::SyncWidget() {
  TControl::SyncWidget();
  auto* e = static_cast<QLineEdit*>(widget_);
  e->setReadOnly(ReadOnly);
  // A MaxLength of 0 or less gives the widget a limit of 32767.
  e->setMaxLength(MaxLength > 0 ? MaxLength : 32767);
  const QString t = ToQ(Text());
  // Setting the text only when it differs keeps the caret and selection when it already matches.
  if (e->text() != t) e->setText(t);
}

void TEdit::CaptionChanged() {
  if (OnChange) OnChange(this);
}

// ---- TComboBox ----

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 145, 21);
  SetColor(clWindow);
  items_.OnChange = [this] {
    // An index past the new end drops to -1 rather than pointing at no item.
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    UpdateWidget();
  };
}

TComboBox::~TComboBox() { items_.OnChange = nullptr; }

void TComboBox::SetItemIndex(int i) {
  if (i < -1 || i >= items_.Count()) i = -1;
  itemIndex_ = i;
  if (i >= 0) SetCaption(items_[i]);
  else if (Style != csDropDown) SetCaption("");
  UpdateWidget();
}

void TComboBox::UserSelect(int i) {
  SetItemIndex(i);
  // OnChange follows only the user's choice; SetItemIndex from code raises none.
  if (OnChange) OnChange(this);
}

QWidget* TComboBox::CreateWidget(QWidget* parent) {
  auto* c = static_cast<QComboBox*>(MakeComboWidget(this, parent));
  QObject::connect(c, QOverload<int>::of(&QComboBox::activated), [this](int i) {
    // Activations raised while SyncWidget fills the box are ignored.
    if (!syncing_) UserSelect(i);
  });
  QObject::connect(c, &QComboBox::editTextChanged, [this](const QString& t) {
    if (syncing_ || Style != csDropDown) return;
    // Typed text picks the item it matches exactly, or -1 when none does.
    itemIndex_ = items_.IndexOf(FromQ(t));
    SetCaption(FromQ(t));
    if (OnChange) OnChange(this);
  });
  return c;
}

void TComboBox::SyncWidget() {
  TControl::SyncWidget();
  auto* c = static_cast<QComboBox*>(widget_);
  syncing_ = true;
  c->setEditable(Style == csDropDown);
  c->setMaxVisibleItems(DropDownCount);
  QStringList texts;
  for (int i = 0; i < items_.Count(); ++i) texts << ToQ(items_[i]);
  // The Qt list is rebuilt only when some item text differs, since clearing it also drops the
  // current index and the edit text.
  bool same = c->count() == texts.size();
  for (int i = 0; same && i < c->count(); ++i) same = c->itemText(i) == texts[i];
  if (!same) {
    c->clear();
    c->addItems(texts);
  }
  c->setCurrentIndex(itemIndex_);
  if (Style == csDropDown) c->setEditText(ToQ(Text()));
  syncing_ = false;
}

// ---- TCheckBox ----

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 97, 17); }

void TCheckBox::SetChecked(bool v) {
  // Click runs only on a real change, whether made by the user or by code.
  if (v == checked_) return;
  checked_ = v;
  UpdateWidget();
  Click();
}

QWidget* TCheckBox::CreateWidget(QWidget* parent) {
  auto* b = new QCheckBox(parent);
  // clicked comes only from the user, not from setChecked in SyncWidget, so no loop forms.
  QObject::connect(b, &QCheckBox::clicked, [this](bool on) { SetChecked(on); });
  return b;
}

void TCheckBox::SyncWidget() {
  TControl::SyncWidget();
  auto* b = static_cast<QCheckBox*>(widget_);
  b->setText(ToQ(Caption()));
  b->setChecked(checked_);
}

// ---- TRadioButton ----

TRadioButton::TRadioButton(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 113, 17); }

void TRadioButton::SetChecked(bool v) {
  if (v == checked_) return;
  checked_ = v;
  UpdateWidget();
  if (!v) return;
  // Checking one button unchecks every other radio button under the same parent; their
  // SetChecked(false) returns before Click, so only this button clicks.
  if (TWinControl* p = Parent())
    for (int i = 0; i < p->ControlCount(); ++i)
      if (auto* other = dynamic_cast<TRadioButton*>(p->Controls(i)); other && other != this) other->SetChecked(false);
  Click();
}

QWidget* TRadioButton::CreateWidget(QWidget* parent) {
  auto* b = new QRadioButton(parent);
  // The buttons' state is ours: Qt's own grouping would uncheck buttons behind our back.
  b->setAutoExclusive(false);
  // A click never unchecks a radio button, though a button outside Qt's grouping would toggle.
  QObject::connect(b, &QRadioButton::clicked, [this, b](bool) {
    SetChecked(true);
    // SetChecked(true) returns early when the control was already checked and then does not sync,
    // so the widget is set back to checked here.
    b->setChecked(true);
  });
  return b;
}

void TRadioButton::SyncWidget() {
  TControl::SyncWidget();
  auto* b = static_cast<QRadioButton*>(widget_);
  b->setText(ToQ(Caption()));
  b->setChecked(checked_);
}

// ---- TGroupBox ----

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 105); }

QWidget* TGroupBox::CreateWidget(QWidget* parent) { return new QGroupBox(parent); }

void TGroupBox::SyncWidget() {
  TControl::SyncWidget();
  static_cast<QGroupBox*>(widget_)->setTitle(ToQ(Caption()));
}

// ---- TRadioGroup ----

TRadioGroup::TRadioGroup(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 185, 105);
  items_.OnChange = [this] {
    // An index past the new end becomes -1, then the buttons are made again for the new items.
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    RebuildButtons();
  };
}

TRadioGroup::~TRadioGroup() { items_.OnChange = nullptr; }

void TRadioGroup::SetItemIndex(int i) {
  if (i < -1 || i >= items_.Count()) i = -1;
  // An unchanged index neither syncs nor clicks.
  if (i == itemIndex_) return;
  itemIndex_ = i;
  UpdateWidget();
  Click();
}

void TRadioGroup::SetColumns(int c) {
  // At least one column, so the layout in SyncWidget never divides by zero.
  columns_ = std::max(1, c);
  UpdateWidget();
}

QWidget* TRadioGroup::CreateWidget(QWidget* parent) { return new QGroupBox(parent); }

namespace {

// The arrow keys on a button of a radio group check the item before or after it, round the ends,
// and take the focus there.
class RadioArrows : public QObject {
 public:
  explicit RadioArrows(TRadioGroup* group, QObject* parent) : QObject(parent), group_(group) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Down and Right step forward, Up and Left back; any other key, 0, passes on to the button.
    const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 0;
    const QList<QRadioButton*> buttons = group_->Widget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    const int n = static_cast<int>(buttons.size());
    const int at = static_cast<int>(buttons.indexOf(static_cast<QRadioButton*>(watched)));
    if (step == 0 || at < 0 || n == 0) return false;
    // The step wraps both ways: with 3 buttons, Up on the first gives ((0 - 1) % 3 + 3) % 3 = 2,
    // and Down on the last gives 0.
    const int to = ((at + step) % n + n) % n;
    group_->SetItemIndex(to);  // OnClick runs: it may have made the buttons again
    const QList<QRadioButton*> now = group_->Widget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    // The buttons are looked up again and the index checked against their count, since the earlier
    // list may hold deleted buttons.
    if (to < now.size()) now[to]->setFocus(Qt::TabFocusReason);
    return true;
  }

 private:
  TRadioGroup* group_;
};

}  // namespace

void TRadioGroup::RebuildButtons() {
  if (!widget_) return;
  for (QRadioButton* b : widget_->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) delete b;
  // The old buttons go first; the single arrow filter is kept and shared by the new ones.
  auto* arrows = widget_->findChild<RadioArrows*>(QString(), Qt::FindDirectChildrenOnly);
  if (!arrows) arrows = new RadioArrows(this, widget_);
  for (int i = 0; i < items_.Count(); ++i) {
    auto* b = new QRadioButton(widget_);
    b->setAutoExclusive(false);  // the group's index decides, not Qt
    b->installEventFilter(arrows);
    QObject::connect(b, &QRadioButton::clicked, [this, i] {
      SetItemIndex(i);
      UpdateWidget();  // a click on the checked button must not leave it unchecked
    });
    // A child added to a widget that is already shown stays hidden until shown.
    b->show();
  }
  // The counts now match, so SyncWidget lays the buttons out rather than rebuilding again.
  SyncWidget();
}

void TRadioGroup::SyncWidget() {
  TControl::SyncWidget();
  auto* g = static_cast<QGroupBox*>(widget_);
  g->setTitle(ToQ(Caption()));
  const QList<QRadioButton*> buttons = g->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  // A count that differs, as on the first sync or after items changed before the widget existed,
  // rebuilds the buttons, and the rebuild syncs again.
  if (buttons.size() != items_.Count()) {
    RebuildButtons();
    return;
  }
  const int n = items_.Count();
  // Items fill each column downwards: with 5 items in 2 columns, rows is 3 and item 4 sits in
  // column 1, row 1; the top keeps a font line plus 2 pixels for the title, and 8 pixels are left
  // at each side.
  const int rows = n == 0 ? 1 : (n + columns_ - 1) / columns_;
  const int top = QFontMetrics(ToQFont(*Font())).height() + 2;
  const int w = std::max(1, (Width() - 16) / columns_);
  const int h = std::max(1, (Height() - top - 6) / rows);
  for (int i = 0; i < n; ++i) {
    QRadioButton* b = buttons[i];
    b->setText(ToQ(items_[i]));
    b->setChecked(i == itemIndex_);
    b->setGeometry(8 + (i / rows) * w, top + (i % rows) * h, w, h);
    // The group is one stop of Tab, at its checked item (the first while none is checked); the
    // arrows go from item to item.
    const bool stop = i == std::max(itemIndex_, 0);
    b->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
  }
}
