/*
 * Runs one listing worker per showing. FormShow starts the worker in Thread and records it in
 * started_. StopWorker asks it to stop through Terminate and walk_stop. ThreadDone, the worker's
 * OnTerminate handler, clears both pointers, lowers walk_stop and closes the dialog. While Thread
 * is set, a close request is refused and becomes a stop request, so the dialog only ends through
 * ThreadDone.
 */
#include "mainwin/GetListUnit.h"

#include "platform/SysUtils.h"
#include "query/ReadingDlgUnit.h"
#include "store/KorvaEngine.h"

TGetListDlg* GetListDlg = nullptr;

TGetListDlg::TGetListDlg(TComponent* owner) : TForm(owner) {
  Name = "GetListDlg";
  SetCaption(SJ("検索中・・・"));
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  Font()->SetName(SJ("ＭＳ Ｐゴシック"));
  Font()->SetPixelSize(12);
  Font()->SetCharset(SHIFTJIS_CHARSET);
  SetClientWidth(257);
  SetClientHeight(97);

  Bevel1 = new TBevel(this);
  Bevel1->SetParent(this);
  Bevel1->SetShape(bsFrame);
  Bevel1->SetBounds(8, 8, 241, 41);
  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetCaption(SJ("検索した件数は"));
  // Centres the label in the bevel: with a height of 15, its top is 8 + 13 = 21.
  Label1->SetBounds(18, 8 + (41 - Label1->Height()) / 2, Label1->Width(), Label1->Height());
  Edit1 = new TEdit(this);
  Edit1->SetParent(this);
  Edit1->ReadOnly = true;
  Edit1->SetBounds(144, 18, 97, 21);
  OKBtn = new TButton(this);
  OKBtn->SetParent(this);
  OKBtn->SetCaption(SJ("中止"));
  OKBtn->Default = true;
  OKBtn->SetBounds(91, 62, 75, 25);

  OKBtn->OnClick = [this](TObject* s) { OKBtnClick(s); };
  OnShow = [this](TObject* s) { FormShow(s); };
  OnPaint = [this](TObject* s) { FormPaint(s); };
  OnCloseQuery = [this](TObject* s, bool& can) { FormCloseQuery(s, can); };
}

TGetListDlg::~TGetListDlg() {
  // A worker never started is the dialog's to free; a started one reaches this dialog from its
  // end handler, which must have run before the dialog goes.
  if (Thread && Thread != started_) {
    // A worker set but never shown was never started, so no end handler will clear it.
    delete Thread;
    Thread = nullptr;
  }
  if (Thread) StopWorker();
  // Keeps running queued calls until the end handler has cleared Thread.
  while (Thread) {
    CheckSynchronize();
    Sleep(1);
  }
}

void TGetListDlg::FormShow(TObject*) {
  OKBtn->SetCaption(SJ("中止"));
  Aborted = false;
  if (!Thread) {
    // Showing without a worker closes at once.
    Close();
    return;
  }
  // The button comes up under the pointer; placed here, the dialog is not centred again.
  SetPosition(poDesigned);
  int x = 0, y = 0;
  GetCursorPos(x, y);
  // Puts the button's centre about under the pointer: a pointer at (500, 400) gives (372, 326).
  SetBounds(x - OKBtn->Left() - OKBtn->Width() / 2, y - OKBtn->Top() - OKBtn->Height() / 2, Width(), Height());
  Edit1->SetText(IntToStr(Thread->Count));
  OKBtn->SetEnabled(true);
  // The handler is set before Start, so the worker's end is never missed.
  Thread->OnTerminate = [this](TObject* s) { ThreadDone(s); };
  // Marks the worker as started, so the destructor waits for it instead of freeing it.
  started_ = Thread;
  Thread->Start();
}

void TGetListDlg::FormPaint(TObject*) {
  if (!Thread) Close();
}

void TGetListDlg::OKBtnClick(TObject*) {
  if (Thread) {
    StopWorker();
    // Only the button sets Aborted; a stop through closing the window leaves it false.
    Aborted = true;
  } else {
    Close();
  }
  // A second stop request cannot be made; FormShow enables the button again.
  OKBtn->SetEnabled(false);
}

void TGetListDlg::FormCloseQuery(TObject*, bool& canClose) {
  if (!Thread) return;
  canClose = false;
  StopWorker();
}

void TGetListDlg::StopWorker() {
  Thread->Terminate();
  walk_stop = 1;
}

void TGetListDlg::ThreadDone(TObject*) {
  // With Thread cleared, the Close below passes FormCloseQuery and the destructor's wait ends.
  Thread = started_ = nullptr;
  walk_stop = 0;
  OKBtn->SetCaption(SJ("閉じる"));
  Close();
  NudgeMouse(5);
}
