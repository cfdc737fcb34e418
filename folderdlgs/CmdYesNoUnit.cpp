/*
 * Builds the confirm-and-run dialog in code, counts its three targets and runs the chosen
 * operation on a worker thread. SetupCmdYesNo takes a snapshot of the grid's row marks, and
 * InTarget reads that snapshot both when the targets are counted and when the worker's rows are
 * picked, so the two always agree. "はい" starts the thread; Execute swaps a list of the chosen rows
 * into the dialog's Rows for the worker's one call and puts the caller's list back afterwards.
 * ThreadDone runs on the user-interface thread at the end, turns "中止" into "閉じる" and clears
 * Thread, which lets the dialog close again.
 */
#include "folderdlgs/CmdYesNoUnit.h"

#include <algorithm>
#include <memory>

#include "foundation/StringsList.h"
#include "platform/SysUtils.h"
#include "views/StringGridEx.h"

namespace {

// The base client size; FitMessages only ever grows the dialog from here.
constexpr int kClientWidth = 360;
constexpr int kClientHeight = 294;

// Returns the control with its own type, so the caller can go on setting it up.
template <class T>
T* Place(TCmdYesNoDlg* form, T* control, int left, int top, int width, int height) {
  control->SetParent(form);
  control->SetBounds(left, top, width, height);
  return control;
}

TLabel* PlaceLabel(TCmdYesNoDlg* form, const AnsiString& caption, int left, int top) {
  auto* label = new TLabel(form);
  label->SetParent(form);
  label->SetCaption(caption);
  // The label keeps the width and height it has after its caption is set; only its position is
  // given.
  label->SetBounds(left, top, label->Width(), label->Height());
  return label;
}

// Whether list row index belongs to the target: 0 all rows; 1 rows whose grid row exists and is
// selected (none without a grid); 2 rows whose grid row exists and is not (all without a grid).
bool InTarget(const TCmdYesNoDlg* dialog, int target, int index) {
  // A list row beyond the snapshot counts as having no grid row (-1): with a grid it belongs to
  // neither 1 nor 2, so a grid of 3 rows and a list of 5 give row 4 only to target 0.
  const signed char mark = size_t(index) < dialog->GridMarks.size() ? dialog->GridMarks[size_t(index)] : -1;
  if (target == 1) return dialog->Grid && mark == 1;
  if (target == 2) return !dialog->Grid || mark == 0;
  return true;
}

}  // namespace

// ---- The dialog --------------------------------------------------------------------------------

TCmdYesNoDlg::TCmdYesNoDlg(TComponent* owner) : TForm(owner) {
  SetCaption(SJ("処理の実行"));
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  Font()->SetName(SJ("ＭＳ Ｐゴシック"));
  Font()->SetPixelSize(12);
  Font()->SetCharset(SHIFTJIS_CHARSET);
  SetClientWidth(kClientWidth);
  SetClientHeight(kClientHeight);

  Bevel1 = Place(this, new TBevel(this), 8, 8, 344, 50);
  Bevel1->SetShape(bsFrame);
  Label1 = PlaceLabel(this, SJ("処理「なんたらかんたら」を実行します。"), 0, 15);
  Label2 = PlaceLabel(this, SJ("よろしいですか？"), 0, 35);
  for (TLabel* label : {Label1, Label2}) label->SetLeft((kClientWidth - label->Width()) / 2);

  RadioGroup1 = Place(this, new TRadioGroup(this), 8, 62, 184, 86);
  RadioGroup1->SetCaption(SJ("対象"));
  RadioGroup1->Items()->Add(SJ("全部"));
  RadioGroup1->Items()->Add(SJ("選択"));
  RadioGroup1->Items()->Add(SJ("非選択"));
  // Reset to DefaultTarget in FormShow.
  RadioGroup1->SetItemIndex(0);

  Label3 = PlaceLabel(this, SJ("メッセージ"), 8, 154);
  Memo1 = Place(this, new TMemo(this), 8, 170, 344, 80);
  Memo1->SetReadOnly(true);
  Memo1->SetScrollBars(ssVertical);
  Memo1->SetText("Memo1");

  Bevel2 = Place(this, new TBevel(this), 200, 80, 152, 68);
  Bevel2->SetShape(bsFrame);
  CountLabel = PlaceLabel(this, SJ("処理した件数"), 212, 92);
  // The count stays greyed out until a run starts.
  CountLabel->SetEnabled(false);
  CountEdit = Place(this, new TEdit(this), 212, 114, 128, 21);
  CountEdit->ReadOnly = true;
  CountEdit->SetText("0");
  CountEdit->SetEnabled(false);

  OKBtn = Place(this, new TButton(this), 97, 259, 75, 25);
  OKBtn->SetCaption(SJ("はい"));
  OKBtn->Default = true;
  CancelBtn = Place(this, new TButton(this), 188, 259, 75, 25);
  CancelBtn->SetCaption(SJ("いいえ"));
  CancelBtn->Cancel = true;
  // "いいえ" and Esc close with mrCancel (2); the OK button has no modal result, so "はい" starts the
  // run and keeps the dialog open.
  CancelBtn->ModalResult = mrCancel;
  // Shares the row with the other two buttons and is shown only once they are hidden.
  AbortBtn = Place(this, new TButton(this), 142, 259, 75, 25);
  AbortBtn->SetCaption(SJ("中止"));
  AbortBtn->Hide();

  OKBtn->SetTabOrder(0);
  CancelBtn->SetTabOrder(1);
  AbortBtn->SetTabOrder(2);
  RadioGroup1->SetTabOrder(3);
  Memo1->SetTabOrder(4);
  CountEdit->SetTabOrder(5);

  OKBtn->OnClick = [this](TObject* s) { OKBtnClick(s); };
  AbortBtn->OnClick = [this](TObject* s) { AbortBtnClick(s); };
  OnShow = [this](TObject* s) { FormShow(s); };
  OnCloseQuery = [this](TObject* s, bool& can) { FormCloseQuery(s, can); };
}

TCmdYesNoDlg::~TCmdYesNoDlg() {
  // The end handler reaches this dialog; it must have run before the dialog goes.
  if (Thread) Thread->Terminate();
  while (Thread) {
    CheckSynchronize();
    Sleep(1);
  }
}

void TCmdYesNoDlg::FormShow(TObject*) {
  Label1->SetCaption(Format(SJ("処理「%s」を実行します。").c_str(), Title.c_str()));
  // A long title widens the dialog so the first label fits with a margin.
  if (ClientWidth() < Label1->Width()) SetClientWidth(Label1->Width() + 32);
  for (TLabel* label : {Label1, Label2}) label->SetLeft((ClientWidth() - label->Width()) / 2);
  RadioGroup1->SetItemIndex(DefaultTarget);
  Memo1->SetText(Description);
  // The status suffixes added later are appended to this saved caption, so they replace one
  // another instead of piling up.
  SavedCaption = Caption();
}

void TCmdYesNoDlg::OKBtnClick(TObject*) {
  // A second press while a run is going starts nothing.
  if (Thread) return;
  OKBtn->Hide();
  CancelBtn->Hide();
  AbortBtn->Show();
  // The thread is created suspended so its end handler, self-freeing and Dialog are all set before
  // Execute can run.
  Thread = new TCmdYesNoDlgTh(true);
  Thread->OnTerminate = [this](TObject* s) { ThreadDone(s); };
  Thread->FreeOnTerminate = true;
  Thread->Dialog = this;
  CountLabel->SetEnabled(true);
  CountEdit->SetEnabled(true);
  SetCaption(SavedCaption + SJ(" - 実行中"));
  Thread->Start();
}

void TCmdYesNoDlg::AbortBtnClick(TObject*) {
  // After a run the same button closes the dialog with mrOk (1).
  if (AbortBtn->Caption() == SJ("閉じる")) {
    SetModalResult(mrOk);
    return;
  }
  if (!Thread) return;
  // Only asks the worker to stop: ReportProgress returns false from now on.
  Thread->Terminate();
  SetCaption(SavedCaption + SJ(" - 中止中・・・"));
}

void TCmdYesNoDlg::FormCloseQuery(TObject*, bool& canClose) { canClose = Thread == nullptr; }

// Runs on the user-interface thread as the thread's end handler, before the thread frees itself,
// so Thread->Count can still be read here.
void TCmdYesNoDlg::ThreadDone(TObject*) {
  AbortBtn->SetCaption(SJ("閉じる"));
  SetCaption(SavedCaption + SJ(" - 終了しました"));
  Label2->SetCaption(SJ("終了しました。"));
  Label2->SetLeft((ClientWidth() - Label2->Width()) / 2);
  if (Thread) CountEdit->SetText(IntToStr(Thread->Count));
  Thread = nullptr;
}

void TCmdYesNoDlg::FitMessages() {
  // The box grows to its widest line up to kWidestMemo (a line longer than that wraps), and to
  // the lines wrapped so, never shrinking; the dialog keeps a margin of the work area free.
  constexpr int kWidestMemo = 640, kScreenMargin = 48, kFrame = 40, kMemoPad = 28;
  const TRect work = WorkAreaAt(ClientToScreen({ClientWidth() / 2, ClientHeight() / 2}));
  TCanvas* measure = Label3->Canvas();
  // At least 1, so an empty font metric cannot zero the height sums below.
  const int lineHeight = std::max(1, measure->TextHeight(SJ("あ")));
  // Each line is measured once, as it comes (a text set anew is measured again).
  const TStrings& lines = *Memo1->Lines();
  // Fewer lines than widths means the text was replaced, so every line is measured again;
  // otherwise only the new lines are measured.
  if (size_t(lines.Count()) < LineWidths.size()) LineWidths.clear();
  for (int i = int(LineWidths.size()); i < lines.Count(); ++i) LineWidths.push_back(measure->TextWidth(lines[i]));
  const int widest = LineWidths.empty() ? 0 : *std::max_element(LineWidths.begin(), LineWidths.end());
  // On a 1920-pixel work area this is max(360, min(656, 1824)) = 656.
  const int widestClient = std::max(ClientWidth(), std::min(kWidestMemo + 16, work.Width() - 2 * kScreenMargin));
  // A widest line of 500 gives 500 + 28 + 16 = 544, which lies within 360..656, so the client
  // becomes 544.
  const int client = std::clamp(widest + kMemoPad + 16, ClientWidth(), std::max(ClientWidth(), widestClient));
  const int memoWidth = client - 16, textWidth = std::max(1, memoWidth - kMemoPad);
  int wrapped = 0;
  // Ceiling division, with an empty line still taking one row: a width of 1000 at a textWidth of
  // 500 takes 2 rows.
  for (const int width : LineWidths) wrapped += std::max(1, (width + textWidth - 1) / textWidth);
  // Everything but the box keeps its height: the box takes what the work area leaves.
  const int others = ClientHeight() - Memo1->Height();
  const int tallest = std::max(Memo1->Height(), work.Height() - 2 * kScreenMargin - kFrame - others);
  // 10 wrapped rows of 12 pixels ask for 128; the lower bound is the current height, so the box
  // never shrinks.
  const int memoHeight = std::clamp(wrapped * lineHeight + 8, Memo1->Height(), tallest);
  if (client == ClientWidth() && memoHeight == Memo1->Height()) return;
  const int grown = memoHeight - Memo1->Height();
  SetClientWidth(client);
  SetClientHeight(ClientHeight() + grown);
  Bevel1->SetWidth(client - 16);
  for (TLabel* label : {Label1, Label2}) label->SetLeft((client - label->Width()) / 2);
  Memo1->SetBounds(Memo1->Left(), Memo1->Top(), memoWidth, memoHeight);
  Bevel2->SetLeft(client - 8 - Bevel2->Width());
  CountLabel->SetLeft(Bevel2->Left() + 12);
  CountEdit->SetLeft(Bevel2->Left() + 12);
  // 9 pixels below the box, as in the constructor (170 + 80 + 9 = 259); with a client of 360, OK
  // lands at 97 and Cancel at 188 again.
  const int buttons = Memo1->Top() + memoHeight + 9;
  OKBtn->SetBounds(client / 2 - 83, buttons, OKBtn->Width(), OKBtn->Height());
  CancelBtn->SetBounds(client / 2 + 8, buttons, CancelBtn->Width(), CancelBtn->Height());
  AbortBtn->SetBounds((client - AbortBtn->Width()) / 2, buttons, AbortBtn->Width(), AbortBtn->Height());
  // A dialog grown past the work area's edge comes back within it.
  if (Left() + client > work.Right - kScreenMargin / 2) SetLeft(std::max(work.Left, work.Right - kScreenMargin / 2 - client));
  if (Top() + ClientHeight() + kFrame > work.Bottom) SetTop(std::max(work.Top, work.Bottom - ClientHeight() - kFrame));
}

// ---- Set-up ------------------------------------------------------------------------------------

void SetupCmdYesNo(TCmdYesNoDlg* dialog, CRuleFolder* folder, CCapInfoList* columns, CStringsList* rows, int start,
                   TStringGridEx* grid) {
  dialog->CmdFolder = folder;
  dialog->Columns = columns;
  dialog->Rows = rows;
  dialog->StartIndex = start;
  dialog->Grid = grid;
  // Grid row i + 1 holds list row i, since grid row 0 is not a list row. The loop stops at the
  // grid's end, leaving -1 for the list rows the grid lacks.
  dialog->GridMarks.assign(size_t(rows ? rows->Count() : 0), -1);
  for (int i = 0; grid && rows && i < rows->Count() && i + 1 < grid->RowCount(); ++i)
    dialog->GridMarks[size_t(i)] = grid->GetRowSelects(i + 1) ? 1 : 0;
  // Each count is of the rows that choice hands to the worker.
  int counts[3] = {0, 0, 0};
  // Rows before the start index are counted under none of the targets, as Execute skips them too.
  for (int i = std::max(0, start); rows && i < rows->Count(); ++i)
    for (int target = 0; target < 3; ++target) counts[target] += InTarget(dialog, target, i);
  ShowTargetCounts(dialog, counts[0], counts[1], counts[2]);
}

void ShowTargetCounts(TCmdYesNoDlg* dialog, int all, int selected, int unselected) {
  TStrings* items = dialog->RadioGroup1->Items();
  items->SetString(0, Format(SJ("全部　　%4d件").c_str(), all));
  items->SetString(1, Format(SJ("選択　　%4d件").c_str(), selected));
  items->SetString(2, Format(SJ("非選択　%4d件").c_str(), unselected));
}

// ---- The worker thread -------------------------------------------------------------------------

void TCmdYesNoDlgTh::Execute() {
  TCmdYesNoDlg* dialog = Dialog;
  if (!dialog) return;
  const int start = std::max(0, dialog->StartIndex);
  CStringsList* rows = dialog->Rows;
  // The target is read once, when the run starts.
  const int target = dialog->RadioGroup1->ItemIndex();
  Count = 0;
  LastTick = GetTickCount();

  // The worker's rows are borrowed from the dialog's list, which keeps owning them.
  auto chosen = std::make_unique<CStringsList>();
  if (rows) {
    chosen->ColumnList = rows->ColumnList;
    for (int i = start; i < rows->Count(); ++i)
      if (InTarget(dialog, target, i)) chosen->Add(rows->Row(i));
  }
  // Declared after chosen, so it is destroyed first: Rows gets the caller's list back and chosen
  // is emptied before it is deleted, also when the worker throws.
  struct GiveBack {
    TCmdYesNoDlg* dialog;
    CStringsList* rows;
    CStringsList* chosen;
    ~GiveBack() {
      dialog->Rows = rows;
      chosen->Clear();
    }
  } giveBack{dialog, rows, chosen.get()};
  dialog->Rows = chosen.get();
  // Without a worker nothing is handled and the count stays 0.
  if (dialog->Worker) dialog->Worker(this);
  const int count = Count;
  TEdit* edit = dialog->CountEdit;
  // The final count reaches the box even when the last report came within kDisplayMs.
  Synchronize([edit, count] { edit->SetText(IntToStr(count)); });
}

const CRunRequest& TCmdYesNoDlgTh::Request() const { return *Dialog; }

// Unsigned subtraction keeps working across tick wrap-around; with LastTick at 1000 and NowTick at
// 1300 the difference is 300 > 250, so the count is shown.
bool TCmdYesNoDlgTh::ReportProgress(int count) {
  Count = count;
  NowTick = GetTickCount();
  if (NowTick - LastTick > kDisplayMs) ShowProgress(count);
  return !Terminated();
}

void TCmdYesNoDlgTh::ShowProgress(int count) {
  Count = count;
  // Restarts the interval that ReportProgress measures from.
  LastTick = GetTickCount();
  TEdit* edit = Dialog->CountEdit;
  TThread::Synchronize([edit, count] { edit->SetText(IntToStr(count)); });
}

void TCmdYesNoDlgTh::AddLogLine(const AnsiString& text) {
  // Kept in a member because the closure reaches the text through this; Synchronize waits for the
  // user-interface thread, so the next line cannot overwrite it before it is added.
  LogLine = text;
  TThread::Synchronize([this] {
    Dialog->Memo1->Lines()->Add(LogLine);
    Dialog->FitMessages();
  });
}

int RunCmdDialog(TCmdYesNoDlg* made) {
  std::unique_ptr<TCmdYesNoDlg> dialog(made);
  dialog->ShowModal();
  // CountEdit holds the last count shown, and "0" when no run took place; text that is not a
  // number also gives 0.
  return StrToIntDef(dialog->CountEdit->Text(), 0);
}
