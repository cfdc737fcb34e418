// The data check and repair of one table file, run on the user-interface thread inside its modal
// dialog. Check mode examines the file, rebuilds a damaged one from its data blocks, optionally
// optimises (a new table with every record) and compresses (a record-by-record copy) it, and puts
// the result in place of the file, keeping the previous content as ".bak". Index mode rewrites the
// index entries of a table after columns were added to it.
//
// Work files beside the data file (each with the numbered extension files the store makes):
//   ".#1"  the records salvaged from a damaged file
//   ".#3"  the optimised table
//   ".#4"  the compressed copy of ".#3", which becomes the data file
//   ".bak" the data file as it was before the last replacement
// A work file is written only after an old one of its name is deleted, and a failed pass deletes
// what it wrote; work files that a run which was killed left behind are deleted as the next run of
// the table starts, unless they hold records the data file lacks. No run deletes the last copy of
// a record: an older ".bak" that holds records the new table lacks, or that cannot be read whole,
// is kept as ".bak1" (".bak2", ...), and the log says where. A rebuilt table is told with its count
// of records against the damaged one's, and the damaged file stays in ".bak". A run that the
// table's writer left unfinished is taken back before the check.
// The data file is replaced only when it did not change since it was checked (ReplaceTableFile):
// its name holds a whole table at every moment, and a result that could not be put in place
// stays in its work file. The data file's journal goes with it to ".bak".
//
// The store's passes call back (progress_hook, the table's progress) into ProgressStep, which at
// most every DataChkStepMs processes the window's messages, moves the indicator and reports a
// Stop; one thread: the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Forms.h"
#include "platform/Memo.h"
#include "platform/StdCtrls.h"
#include "store/KvRecord.h"

class CRuleFolder;
class CDbFolder;

// The data-check dialog most recently constructed: the engine's progress hook reaches it here.
class TDataChkDlg;
extern TDataChkDlg* DataChkDlg;
// The least time between two progress steps that process messages (milliseconds).
extern int DataChkStepMs;

// The name of extension file n of a table file, as the store names it ("T.kvr" -> "T#1.kvr").
AnsiString MakeExtFileName(const AnsiString& name, int n);
// Deletes the file, its extension files 1, 2, ... up to the first missing one and its journal;
// whether the file itself was deleted.
bool DeleteTableFiles(const AnsiString& name);
// Puts the table at result in place of the table at dataFile and keeps dataFile's content as bak.
// bak is made first as a second name of each of dataFile's files (the file, its extension files
// and its journal; a link, else a copy); then the result's extension files and last the result
// itself take their names by renaming, so that a table of one file (up to 2 GB) is replaced in one
// step and its name never stands empty; the folder's names are synced at the end. 0 when done; 1
// when bak could not be made (nothing else changed); 2 when the result could not be put in place
// (the data file holds its previous content again and the result stays).
int ReplaceTableFile(const AnsiString& dataFile, const AnsiString& result, const AnsiString& bak);
// Gives the file and each of its extension files the names of newName's; all or nothing: when one
// renaming fails, or a new name is taken already, those made are taken back and the answer is
// false.
bool RenameTableFiles(const AnsiString& oldName, const AnsiString& newName);

class TDataChkDlg : public TForm {
 public:
  explicit TDataChkDlg(TComponent* owner);
  ~TDataChkDlg() override;

  // Binds the dialog to the nearest table folder at or above folder; false when there is none.
  bool SetFolder(CRuleFolder* folder);
  bool SetDbFolder(CDbFolder* node);

  void FormShow(TObject* sender);
  void OKBtnClick(TObject* sender);
  void StopBtnClick(TObject* sender);
  // The step every pass of a run calls: 0 to go on, -1 when Stop was pressed.
  static int ProgressStep(void* dialog, int count);

  TLabel* Label1;
  TMemo* Memo1;
  TRichEdit* RichEdit1;
  TCheckBox* OptimizeChkBox;
  TRadioButton* RadioButton1;
  TRadioButton* RadioButton2;
  TRadioButton* RadioButton3;
  TRadioButton* RadioButton4;
  TRadioButton* RadioButton5;
  TButton* OKBtn;
  TButton* StopBtn;
  TButton* CancelBtn;

  AnsiString DataFile;
  AnsiString TableName;
  bool StopRequest = false;
  // Replacement steps done in this showing (rebuild, optimisation, compression): the opener
  // lists the folder again when it is positive.
  int StepCount = 0;
  TRadioButton* Indicators[5];
  bool IndexMode = false;

 private:
  void AddMessage(const AnsiString& text);
  void AddMessage(const char* utf8Format, const AnsiString& name);
  void AdvanceIndicator();
  void SetRunning(bool running);
  void RunCheck();
  void RunIndex();
  // Checks the data file, noting its state, and rebuilds it into ".#1" when it is damaged: the
  // file to go on with (the data file itself when it is sound), or "" after the message failure
  // when the rebuild failed. A check or rebuild that ran out of room on the disk says so instead
  // (ToldNoRoom).
  AnsiString CheckedFile(const char* failure);
  // When writes were refused for want of room since db_room_failures() answered refused: says so
  // (lead, a line of the step that failed), how much room that step needs on the table's disk
  // (need, in bytes) against how much is free there, and that the table is as it was; true then.
  // False, and nothing said, otherwise.
  bool ToldNoRoom(uint32_t refused, const char* lead, uint64_t need);
  // The room of so many sizes of the table's files.
  uint64_t Sizes(double sizes) const;
  // Puts `result` in place of the data file, which becomes ".bak"; false after its message, the
  // data file then being as it was. An older ".bak" that holds records the result lacks, or that
  // cannot be read whole, is kept under another name first.
  bool Replace(const AnsiString& result);
  // Gives the table file `file` (its extension files and journal with it) the first free name
  // ".bak1", ".bak2", ... and says so, with why: missing records the table lacks, -1 when the
  // file cannot be read whole. False after its message when it could not be renamed.
  bool KeepAside(const AnsiString& file, int missing);
  // After a rebuild: how many records the rebuilt table holds (records) against the damaged one,
  // where the damaged file is kept, and the run's last line; whether every record was recovered.
  void ReportRebuild(int records);
  // Names in the log the records a re-index took out because they could not be read whole.
  void ReportSetAside(const std::vector<uint32_t>& ids);
  // Record ids, ten to a line of the log.
  void AddIdLines(const std::vector<uint32_t>& ids);
  AnsiString WorkFile(const char* extension) const;
  // Deletes the work files (each with its extension files and journal) that a killed run left,
  // but keeps one that holds records the data file lacks (KeepAside); false when that failed.
  bool RemoveLeftWorkFiles();

  bool running_ = false;
  AnsiString checkedState_;  // FileStateMark of the data file after its check
  bool rebuilt_ = false;     // this run rebuilt the damaged data file (salvage_ says what it found)
  KvrSalvageReport salvage_;
};

// The same step for the dialog DataChkDlg names: what a run installs as the engine's progress_hook.
int DataChkProgress(int count);
