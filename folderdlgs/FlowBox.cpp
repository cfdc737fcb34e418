// The condition diagram control: layout, drawing, selection and the edit commands.
//
// Layout. A leaf's cell is its sentence plus 8 + 8 pixels of outer and inner margin on each side
// horizontally and 2 + 2 vertically; its box lies inside the outer margin and the sentence inside
// both. AND places its operands in a row 10 pixels apart, OR stacks them 10 pixels apart, NOT puts
// a frame with the word "NOT" around its operand. Every cell has a connecting line (its "mid"):
// a leaf's runs through the middle of its box; a row of AND operands is aligned on one line, so a
// taller NOT frame in a row moves its neighbours down rather than bending the line. Without NOT
// every mid lies the centre line below its row's top.
//
// Sizes are measured bottom-up first (CLgNode::Extent and Mid), then the cells are placed top-down
// in one pass, so the work grows with the number of nodes only.
#include "folderdlgs/FlowBox.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "foundation/CapInfo.h"
#include "query/CondText.h"

namespace {

constexpr TColor kFixedColour = static_cast<TColor>(0xFFCCCC);  // light blue (BGR)
constexpr int kCorner = 10;
// A NOT frame: the word stands kNotIndent inside the frame's left edge and kNotGap before the
// operand's cell, which lies kNotPadY inside the frame's top and bottom and ends at its right.
constexpr int kNotIndent = 6, kNotGap = 4, kNotPadY = 3;
// A piece of a sentence longer than this is cut and ends in an ellipsis: a huge value or an
// unreadable condition of many kilobytes would otherwise make a box of millions of pixels.
constexpr size_t kShownBytes = 128;

AnsiString& CopyBuffer() {
  static AnsiString buffer;
  return buffer;
}

const AnsiString& NotWord() {
  static const AnsiString word = "NOT";
  return word;
}

// Text fit for one line of a box: line breaks and tabs shown as blanks, a long text cut.
AnsiString Shown(const AnsiString& text) {
  AnsiString out = text.size() > kShownBytes ? CutTextBytes(text) + SJ("…") : text;
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return out;
}

// Whether a LIKE pattern (its content) is one of the forms the sentence names: "v%" or "%v%"
// with no other wildcard. Any other pattern is shown as written.
bool IsSentencePattern(const AnsiString& pattern) {
  std::vector<size_t> wildcards;
  size_t last = AnsiString::npos;
  for (size_t i = 0; i < pattern.size();) {
    last = i;
    const unsigned char c = static_cast<unsigned char>(pattern[i]);
    if (IsSjisLeadByte(c) && i + 1 < pattern.size()) {
      i += 2;
      continue;
    }
    if (c == '\\') {
      i += 2;
      continue;
    }
    if (c == '%') wildcards.push_back(i);
    ++i;
  }
  if (wildcards.empty() || wildcards.back() != last || last == AnsiString::npos) return false;
  return wildcards.size() == 1 || (wildcards.size() == 2 && wildcards.front() == 0 && last > 0);
}

// Whether a leaf reads as one comparison the sentence can say: a column, an operator and a value,
// nothing more (a LIKE with one of the patterns above). valueIsName tells a value that names a
// column from one written as a string or a number.
bool IsSentence(const AnsiString& text, bool& valueIsName) {
  if (text.find('\0') != AnsiString::npos) return false;
  CLexer lexer(text.c_str());
  lexer.NextToken();
  if (lexer.Kind != LEX_NAME) return false;
  lexer.NextToken();
  if (lexer.Kind != LEX_COMPARE) return false;
  const AnsiString op = UpperCase(lexer.Token);
  lexer.NextToken();
  const int valueKind = lexer.Kind;
  const AnsiString value = lexer.Token;
  if (valueKind != LEX_STRING && valueKind != LEX_NAME && valueKind != LEX_NUMBER) return false;
  lexer.NextToken();
  if (lexer.Kind != LEX_END) return false;
  valueIsName = valueKind == LEX_NAME;
  if (op == "LIKE" || op == "UNLIKE") return IsSentencePattern(value);
  return true;
}

// A condition text as a user reads it: each name the program keeps for itself (a record's id, the
// extended items' table) by the name the user knows it by; strings, numbers and the rest as
// written.
AnsiString ShownNames(const AnsiString& text) {
  CLgLexer lexer(text);
  AnsiString out;
  size_t copied = 0;
  for (lexer.NextToken(); lexer.Kind != LEX_END; lexer.NextToken()) {
    if (lexer.Kind != LEX_NAME) continue;
    const AnsiString shown = ShownItemName(lexer.Token);
    if (shown == lexer.Token) continue;
    out.append(text, copied, lexer.Start - copied);
    out += shown;
    copied = lexer.Pos;
  }
  return out.append(text, copied, AnsiString::npos);
}

// What a sentence says around the value, by the operator code of SplitCondition: the words
// between the column and the value, and the words after the value.
const std::array<std::array<AnsiString, 2>, 10>& SentenceWords() {
  static const char* const utf8[10][2] = {
      {" が ", " で始まる"}, {" が ", " と等しい"}, {" が ", " を含む"}, {" >= ", ""}, {" > ", ""},
      {" <= ", ""},         {" < ", ""},          {" が ", " で始まらない"}, {" が ", " と等しくない"},
      {" が ", " を含まない"}};
  static const auto words = [] {
    std::array<std::array<AnsiString, 2>, 10> out;
    for (int i = 0; i < 10; ++i)
      for (int j = 0; j < 2; ++j) out[i][j] = Utf8ToSjis(utf8[i][j]);
    return out;
  }();
  return words;
}

struct TPiece {
  AnsiString text;
  TColor colour, selectedColour;
};

void CollectLeaves(CLgNode* node, std::vector<CLgNode*>& leaves) {
  if (!node) return;
  if (node->IsLeaf()) {
    leaves.push_back(node);
    return;
  }
  CollectLeaves(node->First, leaves);
  CollectLeaves(node->Second, leaves);
}

}  // namespace

// ---- TFlowBox ----

TFlowBox::TFlowBox(TComponent* owner) : TScrollBox(owner) {
  paintBox_ = new TPaintBox(this);
  paintBox_->SetParent(this);
  paintBox_->SetBounds(0, 0, ClientWidth(), ClientHeight());
  paintBox_->SetPopupMenu(PopupMenu());
  paintBox_->OnPaint = [this](TObject* s) { PaintBoxPaint(s); };
  paintBox_->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
    PaintBoxMouseDown(s, b, shift, x, y);
  };
  paintBox_->OnClick = [this](TObject* s) { PaintBoxClick(s); };
  paintBox_->OnDblClick = [this](TObject* s) { PaintBoxDblClick(s); };
  HorzScrollBar()->SetTracking(true);
  VertScrollBar()->SetTracking(true);
}

TFlowBox::~TFlowBox() {
  // The joining node only borrows the roots of the two trees.
  joinNode_.First = joinNode_.Second = nullptr;
}

void TFlowBox::Assign(const TPersistent* source) {
  auto* box = dynamic_cast<TScrollBox*>(const_cast<TPersistent*>(source));
  if (!box) return;
  Name = box->Name + "FB";
  SetBorderStyle(box->BorderStyle());
  SetCursor(box->Cursor());
  SetEnabled(box->Enabled());
  for (bool horizontal : {true, false}) {
    TControlScrollBar* from = horizontal ? box->HorzScrollBar() : box->VertScrollBar();
    TControlScrollBar* to = horizontal ? HorzScrollBar() : VertScrollBar();
    to->SetVisible(from->Visible());
    to->SetTracking(from->Tracking());
    to->Increment = from->Increment;
  }
  SetPopupMenu(box->PopupMenu());
  Hint = box->Hint;
  ShowHint = box->ShowHint;
  TabStop = box->TabStop;
  SetVisible(box->Visible());
  SetAutoScroll(box->AutoScroll());
  SetBounds(box->Left(), box->Top(), box->Width(), box->Height());
  SetParent(box->Parent());
  SetAlign(box->Align());
  Font()->Assign(*box->Font());
  if (box->ParentFont()) SetParentFont(true);
  SetColor(box->Color());
  if (box->ParentColor()) SetParentColor(true);
  OnClick = box->OnClick;
  OnDblClick = box->OnDblClick;
  OnMouseDown = box->OnMouseDown;
  OnMouseMove = box->OnMouseMove;
  OnMouseUp = box->OnMouseUp;
  OnDragOver = box->OnDragOver;
  OnDragDrop = box->OnDragDrop;
  SetCanvasSize();
}

bool TFlowBox::SetExpression_a(const AnsiString& text, const AnsiString& fixedText) {
  selection_.clear();
  defTableName_.clear();
  const bool first = tree_.SetExpression(text);
  const bool second = fixed_.SetExpression(fixedText);
  fixed_.SetFlag(1);
  Changed();
  return first && second;
}

void TFlowBox::SetDefTableName(const AnsiString& table) {
  defTableName_ = table;
  Changed();
}

CLgNode* TFlowBox::GetSelNode(int index) const {
  return index >= 0 && index < GetSelCount() ? selection_[index] : nullptr;
}

AnsiString TFlowBox::GetNodeText(const CLgNode* node) const { return node ? node->Text : AnsiString(); }

bool TFlowBox::SetNodeText(CLgNode* node, const AnsiString& text) {
  if (!node || !node->IsLeaf() || !tree_.Contains(node) || Trim(text).empty()) return false;
  node->Text = text;
  Changed();
  return true;
}

bool TFlowBox::AddNode(int kind, const AnsiString& text) {
  const bool first = !tree_.GetRoot();
  if (Trim(text).empty() || !tree_.AddNode(selection_, kind, text)) return false;
  // The first box stands selected: the focus frame is drawn round it already, and the commands
  // on a box (edit, delete, add beside it) would otherwise wait for an arrow key or a click.
  if (first && selection_.empty() && tree_.GetRoot()) selection_.push_back(tree_.GetRoot());
  Changed();
  return true;
}

bool TFlowBox::DeleteNode(CLgNode* node) {
  if (!tree_.DeleteNode(node)) return false;
  selection_.erase(std::remove(selection_.begin(), selection_.end(), node), selection_.end());
  Changed();
  return true;
}

void TFlowBox::ReverseExpression() {
  tree_.Reverse();
  Changed();
}

void TFlowBox::CopyExpression() { CopyBuffer() = GetExpression(); }

void TFlowBox::PasteExpression() {
  if (!CopyBuffer().empty()) SetExpression(CopyBuffer());
}

void TFlowBox::ClearCopyBuffer() { CopyBuffer().clear(); }

void TFlowBox::SetOrigin(int x, int y) {
  originX_ = x;
  originY_ = y;
  Changed();
}

void TFlowBox::SetMeasureCanvas(TCanvas* canvas) {
  measureCanvas_ = canvas;
  Changed();
}

void TFlowBox::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != Width() || height != Height();
  TScrollBox::SetBounds(left, top, width, height);
  if (resized && paintBox_) SetCanvasSize();
}

void TFlowBox::FontChanged() {
  TScrollBox::FontChanged();
  if (paintBox_) Changed();
}

bool TFlowBox::Selected(const CLgNode* node) const {
  return std::find(selection_.begin(), selection_.end(), node) != selection_.end();
}

void TFlowBox::Changed() {
  SetCanvasSize();
  paintBox_->Invalidate();
}

CLgNode* TFlowBox::GetTopNode() {
  CLgNode* first = tree_.GetRoot();
  CLgNode* second = fixed_.GetRoot();
  if (!second) return first;
  if (!first) return second;
  joinNode_.First = first;
  joinNode_.Second = second;
  return &joinNode_;
}

TCanvas* TFlowBox::MeasureCanvas() {
  if (measureCanvas_) return measureCanvas_;
  TCanvas* canvas = paintBox_->Canvas();
  canvas->Font()->Assign(*paintBox_->Font());
  return canvas;
}

int TFlowBox::CentreLine(TCanvas* canvas) { return canvas->TextHeight("A") / 2 + innerMarginY_ + outerMarginY_; }

// ---- Layout ----

void TFlowBox::Measure(TCanvas* canvas, CLgNode* node) {
  switch (node->Kind) {
    case CLgNode::AndNode:
    case CLgNode::OrNode: {
      CLgNode* a = node->First;
      CLgNode* b = node->Second;
      Measure(canvas, a);
      Measure(canvas, b);
      if (node->Kind == CLgNode::AndNode) {
        node->Mid = std::max(a->Mid, b->Mid);
        node->Extent.cx = a->Extent.cx + columnGap_ + b->Extent.cx;
        node->Extent.cy = std::max(node->Mid - a->Mid + a->Extent.cy, node->Mid - b->Mid + b->Extent.cy);
      } else {
        node->Mid = a->Mid;
        node->Extent.cx = std::max(a->Extent.cx, b->Extent.cx);
        node->Extent.cy = a->Extent.cy + rowGap_ + b->Extent.cy;
      }
      break;
    }
    case CLgNode::NotNode: {
      CLgNode* a = node->First;
      Measure(canvas, a);
      node->Extent.cx = a->Extent.cx + canvas->TextWidth(NotWord()) + kNotIndent + kNotGap + 2 * outerMarginX_;
      node->Extent.cy = a->Extent.cy + 2 * (outerMarginY_ + kNotPadY);
      node->Mid = a->Mid + outerMarginY_ + kNotPadY;
      break;
    }
    default: {
      const TSize size = PrintNodeStr(canvas, node, 0, 0, false);
      node->Extent.cx = size.cx + 2 * (outerMarginX_ + innerMarginX_);
      node->Extent.cy = size.cy + 2 * (outerMarginY_ + innerMarginY_);
      node->Mid = centre_;
      break;
    }
  }
}

TFlowBox::TCell TFlowBox::DrawNode(TCanvas* canvas, CLgNode* node, int x, int y) {
  if (node->Kind == CLgNode::CompNode) return PrintNode(canvas, node, x, y);
  node->Box = Rect(-1, -1, -1, -1);
  if (node->Kind == CLgNode::NotNode) return PrintNot(canvas, node, x, y);
  CLgNode* a = node->First;
  CLgNode* b = node->Second;
  TCell first, second;
  if (node->Kind == CLgNode::AndNode) {
    first = DrawNode(canvas, a, x, y + node->Mid - a->Mid);
    second = DrawNode(canvas, b, first.rect.Right + columnGap_, y + node->Mid - b->Mid);
    ConnectAnd(canvas, first, second);
  } else {
    first = DrawNode(canvas, a, x, y);
    second = DrawNode(canvas, b, x, first.rect.Bottom + rowGap_);
    ConnectOr(canvas, first, second);
  }
  return {Rect(x, y, x + node->Extent.cx, y + node->Extent.cy), y + node->Mid};
}

TFlowBox::TCell TFlowBox::PrintNode(TCanvas* canvas, CLgNode* node, int x, int y) {
  const int outerX = outerMarginX_, outerY = outerMarginY_;
  const TCell cell{Rect(x, y, x + node->Extent.cx, y + node->Extent.cy), y + node->Mid};
  const TRect box = Rect(x + outerX, y + outerY, cell.rect.Right - outerX, cell.rect.Bottom - outerY);
  node->Box = box;
  if (!drawing_) return cell;
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(node->Flag == 1 ? kFixedColour : Selected(node) ? clHighlight : clWindow);
  canvas->Pen()->SetColor(clBlack);
  canvas->RoundRect(box.Left, box.Top, box.Right, box.Bottom, kCorner, kCorner);
  Line(canvas, cell.rect.Left, cell.mid, box.Left, cell.mid);
  Arrow(canvas, box.Left, cell.mid);
  Line(canvas, box.Right, cell.mid, cell.rect.Right, cell.mid);
  PrintNodeStr(canvas, node, box.Left + innerMarginX_, box.Top + innerMarginY_, true);
  return cell;
}

TFlowBox::TCell TFlowBox::PrintNot(TCanvas* canvas, CLgNode* node, int x, int y) {
  const int word = canvas->TextWidth(NotWord());
  const TRect frame = Rect(x + outerMarginX_, y + outerMarginY_, x + node->Extent.cx - outerMarginX_,
                           y + node->Extent.cy - outerMarginY_);
  const TCell cell{Rect(x, y, x + node->Extent.cx, y + node->Extent.cy), y + node->Mid};
  if (drawing_) {
    canvas->Brush()->SetStyle(bsClear);
    canvas->Pen()->SetColor(clGray);
    canvas->RoundRect(frame.Left, frame.Top, frame.Right, frame.Bottom, kCorner, kCorner);
    canvas->Pen()->SetColor(clBlack);
    Line(canvas, cell.rect.Left, cell.mid, frame.Left, cell.mid);
    Arrow(canvas, frame.Left, cell.mid);
    Line(canvas, frame.Right, cell.mid, cell.rect.Right, cell.mid);
    canvas->Font()->SetColor(clWindowText);
    canvas->TextOut(frame.Left + kNotIndent, cell.mid - canvas->TextHeight(NotWord()) / 2, NotWord());
  }
  DrawNode(canvas, node->First, frame.Left + kNotIndent + word + kNotGap, frame.Top + kNotPadY);
  return cell;
}

TSize TFlowBox::PrintNodeStr(TCanvas* canvas, CLgNode* node, int x, int y, bool draw) {
  std::vector<TPiece> pieces;
  // The condition keeps the names the program gives its own columns; the boxes show the user's.
  bool valueIsName = false;
  if (IsSentence(node->Text, valueIsName)) {
    AnsiString column, value;
    int code = 0;
    SplitCondition(node->Text, column, code, value);
    AnsiString table = GetTablePart(column);
    if (!table.empty() && table != defTableName_) table = UserName(table) + ".";
    else table.clear();
    const auto& words = SentenceWords();
    const int op = code >= 0 && code <= 9 ? code : 0;
    pieces = {{Shown(table), clGreen, clYellow},
              {Shown(UserName(GetFieldPart(column))), clWindowText, clHighlightText},
              {words[op][0], clWindowText, clHighlightText},
              {Shown(valueIsName ? ShownItemName(value) : value), clBlue, clAqua},
              {words[op][1], clWindowText, clHighlightText}};
  } else {
    pieces = {{Shown(ShownNames(node->Text)), clWindowText, clHighlightText}};
  }
  AnsiString all;
  for (const TPiece& piece : pieces) all += piece.text;
  const TSize size = canvas->TextExtent(all);
  if (draw) {
    const bool selected = node->Flag != 1 && Selected(node);
    canvas->Brush()->SetStyle(bsClear);
    for (const TPiece& piece : pieces) {
      if (piece.text.empty()) continue;
      canvas->Font()->SetColor(selected ? piece.selectedColour : piece.colour);
      canvas->TextOut(x, y, piece.text);
      x += canvas->TextWidth(piece.text);
    }
    canvas->Brush()->SetStyle(bsSolid);
  }
  return size;
}

void TFlowBox::Line(TCanvas* canvas, int x1, int y1, int x2, int y2) {
  canvas->MoveTo(x1, y1);
  canvas->LineTo(x2, y2);
}

void TFlowBox::Arrow(TCanvas* canvas, int x, int y) {
  canvas->MoveTo(x - 4, y - 4);
  canvas->LineTo(x, y);
  canvas->LineTo(x - 5, y + 5);
}

void TFlowBox::ConnectAnd(TCanvas* canvas, const TCell& a, const TCell& b) {
  if (drawing_) Line(canvas, a.rect.Right, a.mid, b.rect.Left, a.mid);
}

void TFlowBox::ConnectOr(TCanvas* canvas, const TCell& a, const TCell& b) {
  if (!drawing_) return;
  Line(canvas, a.rect.Left, a.mid, a.rect.Left, b.mid + 1);
  const int right = std::max(a.rect.Right, b.rect.Right);
  if (b.rect.Right < right) Line(canvas, b.rect.Right, b.mid, right, b.mid);
  if (a.rect.Right < right) Line(canvas, a.rect.Right, a.mid, right, a.mid);
  Line(canvas, right - 1, a.mid, right - 1, b.mid + 1);
}

void TFlowBox::PaintNodes(TCanvas* canvas) {
  CLgNode* top = GetTopNode();
  if (!top) {
    if (Focused()) canvas->DrawFocusRect(Rect(2, 2, paintBox_->Width() - 2, paintBox_->Height() - 2));
    return;
  }
  canvas->Pen()->SetColor(clBlack);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Pen()->SetMode(pmCopy);
  centre_ = CentreLine(canvas);
  Measure(canvas, top);
  drawing_ = true;
  const TCell cell = DrawNode(canvas, top, originX_, originY_);
  Line(canvas, 10, cell.mid, cell.rect.Left, cell.mid);
  Line(canvas, cell.rect.Right, cell.mid, cell.rect.Right + 10, cell.mid);
  Arrow(canvas, cell.rect.Right + 10, cell.mid);
  // The keys' frame: around the box the arrows go on from, or the whole diagram.
  if (Focused()) {
    TRect frame = selection_.empty() ? cell.rect : selection_.back()->Box;
    InflateRect(frame, 2, 2);
    canvas->DrawFocusRect(frame);
  }
}

void TFlowBox::SetCanvasSize() {
  int width = 0, height = 0;
  if (CLgNode* top = GetTopNode()) {
    TCanvas* canvas = MeasureCanvas();
    centre_ = CentreLine(canvas);
    Measure(canvas, top);
    drawing_ = false;
    const TCell cell = DrawNode(canvas, top, originX_, originY_);
    drawing_ = true;
    width = cell.rect.Right + 20;
    height = cell.rect.Bottom + 10;
  }
  // The diagram's own size first, so that the client size below counts only the scroll bars the
  // diagram needs.
  paintBox_->SetBounds(0, 0, width, height);
  paintBox_->SetBounds(0, 0, std::max(width, ClientWidth()), std::max(height, ClientHeight()));
}

// ---- Mouse ----

void TFlowBox::PaintBoxPaint(TObject*) { PaintNodes(measureCanvas_ ? measureCanvas_ : paintBox_->Canvas()); }

void TFlowBox::PaintBoxClick(TObject*) {
  if (OnClick) OnClick(this);
}

void TFlowBox::PaintBoxDblClick(TObject*) {
  if (OnDblClick) OnDblClick(this);
}

void TFlowBox::PaintBoxMouseDown(TObject*, TMouseButton button, TShiftState shift, int x, int y) {
  if (TabStop && CanFocus() && !Focused()) {
    clicking_ = true;
    SetFocus();
    clicking_ = false;
  }
  if (button == mbRight && !selection_.empty()) return;  // the popup menu works on the selection
  CLgNode* hit = tree_.GetRoot() ? tree_.GetRoot()->HitTest(x, y) : nullptr;
  if (!hit || !hit->IsLeaf() || hit->Flag == 1) {
    selection_.clear();
  } else {
    if (!(shift & ssCtrl)) selection_.clear();
    auto it = std::find(selection_.begin(), selection_.end(), hit);
    if (it != selection_.end()) selection_.erase(it);
    else selection_.push_back(hit);
  }
  paintBox_->Invalidate();
}

// ---- Keys ----

void TFlowBox::KeyDown(uint16_t& key, TShiftState shift) {
  TScrollBox::KeyDown(key, shift);
  const bool arrow = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
  if (!arrow || (shift & (ssCtrl | ssAlt)) || !tree_.GetRoot()) return;
  CLgNode* to = Neighbour(selection_.empty() ? nullptr : selection_.back(), key);
  key = 0;  // at the last box that way the view stays as it is
  if (!to) return;
  if (shift & ssShift)
    selection_.erase(std::remove(selection_.begin(), selection_.end(), to), selection_.end());
  else
    selection_.clear();
  selection_.push_back(to);
  ScrollToBox(to);
  paintBox_->Invalidate();
}

CLgNode* TFlowBox::Neighbour(const CLgNode* from, uint16_t key) const {
  std::vector<CLgNode*> leaves;
  CollectLeaves(tree_.GetRoot(), leaves);
  if (!from) return leaves.empty() ? nullptr : leaves.front();
  const TRect& f = from->Box;
  CLgNode* best = nullptr;
  long bestCost = 0;
  for (CLgNode* leaf : leaves) {
    const TRect& b = leaf->Box;
    // The gap to the leaf that way, and how far it stands aside across that way.
    int gap, aside;
    switch (key) {
      case VK_RIGHT: gap = b.Left - f.Right, aside = (b.Top + b.Bottom) - (f.Top + f.Bottom); break;
      case VK_LEFT: gap = f.Left - b.Right, aside = (b.Top + b.Bottom) - (f.Top + f.Bottom); break;
      case VK_DOWN: gap = b.Top - f.Bottom, aside = (b.Left + b.Right) - (f.Left + f.Right); break;
      default: gap = f.Top - b.Bottom, aside = (b.Left + b.Right) - (f.Left + f.Right); break;
    }
    if (leaf == from || gap < 0) continue;
    const long cost = gap + std::labs(aside);  // aside is twice the centres' distance: it weighs double
    if (!best || cost < bestCost) {
      best = leaf;
      bestCost = cost;
    }
  }
  return best;
}

void TFlowBox::ScrollToBox(const CLgNode* node) {
  constexpr int kClear = 4;
  const TRect& box = node->Box;
  for (const bool horizontal : {true, false}) {
    TControlScrollBar* bar = horizontal ? HorzScrollBar() : VertScrollBar();
    const int view = horizontal ? ClientWidth() : ClientHeight();
    const int low = (horizontal ? box.Left : box.Top) - kClear;
    const int high = (horizontal ? box.Right : box.Bottom) + kClear;
    int position = bar->Position();
    if (high > position + view) position = high - view;
    if (low < position) position = low;
    bar->SetPosition(position);
  }
}

TPoint TFlowBox::PopupPointFromKeys() {
  // In the paint box's coordinates, which are the scrolled content's; kept inside the view.
  const int left = HorzScrollBar()->Position(), top = VertScrollBar()->Position();
  if (selection_.empty()) return {left, top};
  const TRect& box = selection_.back()->Box;
  return {std::clamp(box.Left + 2, left, left + std::max(0, ClientWidth() - 1)),
          std::clamp((box.Top + box.Bottom) / 2, top, top + std::max(0, ClientHeight() - 1))};
}

void TFlowBox::DoEnter() {
  TScrollBox::DoEnter();
  if (selection_.empty() && !clicking_ && !FocusGivenByMouse()) {
    if (CLgNode* first = Neighbour(nullptr, VK_DOWN)) {
      selection_.push_back(first);
      if (first->Box.Left >= 0) ScrollToBox(first);
    }
  }
  paintBox_->Invalidate();
}

void TFlowBox::DoExit() {
  TScrollBox::DoExit();
  paintBox_->Invalidate();
}

// ---- Edit commands through the single-comparison dialog ----

bool EditFlowNode(TFlowBox* box, TFlowCondDialog* dialog) {
  if (box->GetSelCount() == 0) return false;
  CLgNode* node = box->GetSelNode(0);
  dialog->SetConditionText(box->GetNodeText(node));
  if (dialog->ShowModal() != mrOk) return false;
  const AnsiString text = dialog->GetConditionText();
  return !text.empty() && box->SetNodeText(node, text);
}

bool AddFlowNode(TFlowBox* box, TFlowCondDialog* dialog, int kind) {
  if (!box->CanAdd()) return false;  // the comparison the user would type had nowhere to go
  if (dialog->ShowModal() != mrOk) return false;
  const AnsiString text = dialog->GetConditionText();
  if (text.empty()) return false;
  return kind == CLgNode::OrNode ? box->AddOrNode(text) : box->AddAndNode(text);
}
