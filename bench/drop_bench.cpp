// Moving listed records into another table by dropping them on its folder, against the same
// inserts and deletes made through the database handle alone.
//
//   drop_move   tables a and b of the same five columns (a code, a category, a quantity, a
//               Japanese name, a memo); N records of a listed with every column but the memo
//               and moved into b by the drop's worker, under its confirm-and-run dialog (the
//               memo, not listed, is read from the stored record, as a move keeps every value).
//               Against it the same N records inserted into b and deleted from a through
//               CDbHandle::InsertRecord and CDbHandle::DeleteRecords, from values in memory.
//               Each side works on tables of its own, made alike. The rows go in ten turns that
//               alternate between the sides, so that a disk shared with other work weighs on
//               both alike; each side's time is the sum of its turns.
//
//   drop_bench [records]   (default 100000)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/OffscreenApp.h"
#include "folders/CmdYesNoUnit.h"
#include "folders/DbFolder.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CapInfo.h"
#include "foundation/StringsList.h"
#include "query/DbHandle.h"
#include "store/KorvaCore.h"
#include "store/Kvobj.h"
#include "store/KvRecord.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "drop_bench: %s failed\n", what);
  std::exit(1);
}

const char* const kColumns[] = {"code", "cat", "qty", "name", "memo"};

void MakeTable(const std::string& path, uint64_t rows) {
  CKvRecord table;
  table.SetFileName(path);
  const char types[] = {kvrString, kvrString, kvrSigned, kvrString, kvrString};
  for (int c = 0; c < 5; ++c)
    if (!table.AddColumn(kColumns[c], types[c], 20)) Die("table column");
  TStringList names, texts;
  for (const char* c : kColumns) {
    names.Add(c);
    texts.Add(AnsiString());
  }
  const AnsiString family[] = {Utf8ToSjis("佐藤"), Utf8ToSjis("鈴木"), Utf8ToSjis("高橋"), Utf8ToSjis("田中")};
  CKorvaHold run(*table.File());
  for (uint64_t i = 0; i < rows; ++i) {
    const uint64_t h = Mix(i + 1);
    texts.SetString(0, Format("C%05d", int(h % 10000)));
    texts.SetString(1, Format("cat%02d", int((h >> 16) % 20)));
    texts.SetString(2, Format("%d", int((h >> 24) % 1000)));
    texts.SetString(3, family[(h >> 40) % 4]);
    texts.SetString(4, Format("memo %llu", (unsigned long long)i));
    if (!table.InsertEx(names, texts, nullptr, 0)) Die("table row");
  }
  table.Close();
}

CRuleFolderTbl* AddTableFolder(CTopRuleFolder& root, const std::string& dir, const char* name) {
  auto* folder = new CRuleFolderTbl(&root);
  root.Children.Add(folder);
  folder->Name = name;
  folder->TableName = name;
  folder->DataFile = dir + "/" + name + ".kvr";
  if (!folder->ResetTables()) Die("binding");
  return folder;
}

// The listed rows of a: the id, then every column but the memo.
void ListRows(CDbHandle* handle, CStringsList& rows) {
  TStringList none;
  if (!handle->ListStart(none, "a.__REC__ID__,a.code,a.cat,a.qty,a.name")) Die("listing");
  auto* row = new TStringList;
  while (handle->ListNext(*row)) {
    rows.Add(row);
    row = new TStringList;
  }
  delete row;
}

uint64_t Count(CDbHandle* handle, const char* table) {
  TStringList none, row;
  if (!handle->ListStartCond("", Format("%s.__REC__ID__", table))) Die("count");
  uint64_t n = 0;
  while (handle->ListNext(row)) {
    ++n;
    row.Clear();
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  InitOffscreenApplication(argc, argv);
  Application->TestMode = true;
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::string root = std::filesystem::temp_directory_path() / ("drop-bench-" + std::to_string(getpid()));
  db_cache_limit(size_t(36) << 20);
  const std::string ours = root + "/drop", theirs = root + "/handle";
  for (const std::string& dir : {ours, theirs}) {
    std::filesystem::create_directories(dir);
    MakeTable(dir + "/a.kvr", n);
    MakeTable(dir + "/b.kvr", 0);
  }

  // The drop's side: the tree, the listed columns and the rows in ten turns.
  constexpr int kTurns = 10;
  CTopRuleFolder tree;
  CRuleFolderTbl* a = AddTableFolder(tree, ours, "a");
  CRuleFolderTbl* b = AddTableFolder(tree, ours, "b");
  CCapInfoList columns;
  for (const char* name : {"a.__REC__ID__", "a.code", "a.cat", "a.qty", "a.name"}) {
    auto* info = new CCapInfo;
    info->Name = name;
    columns.Add(info);
  }
  CStringsList dropRows[kTurns];
  {
    CStringsList all;
    ListRows(a->GetDbHandle(), all);
    for (int i = 0; i < all.Count(); ++i) {
      auto* copy = new TStringList;
      copy->Assign(*all.Row(i));
      dropRows[uint64_t(i) * kTurns / n].Add(copy);
    }
  }
  CDbFolder source(tree.RootNode), target(tree.RootNode);
  source.Folder = a;
  target.Folder = b;
  Application->ModalHandler = [](TForm* form) {
    auto* d = dynamic_cast<TCmdYesNoDlg*>(form);
    if (!d) Die("dialog");
    d->RadioGroup1->SetItemIndex(0);
    d->OKBtn->Click();
    while (d->Thread) {
      Application->ProcessMessages();
      usleep(1000);
    }
    d->AbortBtn->Click();
  };

  // The handle's side: every column read into memory, in the same turns.
  CDbHandle handleA, handleB;
  if (!handleA.AddTable(theirs + "/a.kvr", "a") || !handleB.AddTable(theirs + "/b.kvr", "b")) Die("handles");
  CStringsList handleRows[kTurns];
  {
    TStringList none;
    if (!handleA.ListStart(none, "a.__REC__ID__,a.code,a.cat,a.qty,a.name,a.memo")) Die("listing");
    uint64_t i = 0;
    for (auto* row = new TStringList;; row = new TStringList, ++i) {
      if (!handleA.ListNext(*row)) {
        delete row;
        break;
      }
      handleRows[i * kTurns / n].Add(row);
    }
  }
  const AnsiString insertColumns = "code,cat,qty,name,memo";
  TStringList values, ids;
  ids.Add(AnsiString());

  double dropSeconds = 0, handleSeconds = 0;
  for (int turn = 0; turn < kTurns; ++turn) {
    auto start = std::chrono::steady_clock::now();
    b->ConfirmDropRecords(DropInsert | DropMove, &target, &source, &columns, &dropRows[turn], nullptr, "", nullptr,
                          nullptr);
    dropSeconds += Seconds(start);

    start = std::chrono::steady_clock::now();
    handleA.Lock();
    handleB.Lock();
    for (int i = 0; i < handleRows[turn].Count(); ++i) {
      TStrings* row = handleRows[turn].Row(i);
      values.Clear();
      for (int c = 1; c < row->Count(); ++c) values.Add((*row)[c]);
      if (!handleB.InsertRecord(insertColumns, "b", values)) Die("insert");
      ids.SetString(0, (*row)[0]);
      if (!handleA.DeleteRecords("a", ids)) Die("delete");
    }
    handleB.Unlock();
    handleA.Unlock();
    handleSeconds += Seconds(start);
  }
  Application->ModalHandler = nullptr;
  const uint64_t moved = Count(b->GetDbHandle(), "b");
  if (moved != n || Count(a->GetDbHandle(), "a") != 0) Die("the drop's move");
  if (Count(&handleB, "b") != n || Count(&handleA, "a") != 0) Die("the handle's move");
  std::filesystem::remove_all(root);

  std::printf("figure records %llu count\n", (unsigned long long)n);
  std::printf("figure drop_move_rows_per_s %.0f rows/s\n", double(moved) / dropSeconds);
  std::printf("figure handle_move_rows_per_s %.0f rows/s\n", double(n) / handleSeconds);
  std::printf("figure drop_move_s %.2f s\n", dropSeconds);
  std::printf("figure handle_move_s %.2f s\n", handleSeconds);
  std::printf("ratio drop_vs_handle %.3f\n", dropSeconds / handleSeconds);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb %.1f\n", double(usage.ru_maxrss) / 1024.0);
  return 0;
}
