/*
 * Runs the relation check on a worker thread. Execute calls Check, which scans every row of the
 * table folder's own table on a cloned handle. For each value in the key column, Check looks up
 * the related column through a second cloned handle with a condition from KensaLookupCondition.
 * Unmatched rows move into the caller's list. The counts are pushed to the dialog through
 * Synchronize at most every 250 ms and once at the end. Error texts from the reads are collected
 * from an ErrorCapture into Told.
 */
#include "folderdlgs/KensaTh.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_set>

#include "folders/RuleFolderTbl.h"
#include "foundation/CapInfo.h"
#include "foundation/LogForm.h"
#include "foundation/StringsList.h"
#include "query/CondText.h"
#include "query/DbHandle.h"
#include "store/KvRecord.h"

namespace {

using Clock = std::chrono::steady_clock;

// The count boxes are written at most about four times a second.
constexpr auto kShowInterval = std::chrono::milliseconds(250);

// The lookup's outcome: found, not found, or stopped before it knew.
enum class Lookup { Found, Missing, Stopped };

}  // namespace

// For an integer or real column, "42" gives "t.c = 42" and an empty value gives "t.c = ''". "4x"
// fails the checks and is quoted. Every other type is quoted with its quotes escaped.
AnsiString KensaLookupCondition(const AnsiString& relatedItem, const AnsiString& value, int declaredType) {
  if (declaredType == 1 || declaredType == 2) {
    if (value.empty()) return relatedItem + " = ''";
    // A stored number reads back as a number; anything else is quoted, never taken as more of
    // the condition.
    double number;
    // A value must both parse and contain only digits, signs, points, e, E and blanks. So "1e3"
    // stays bare, while a parsed word such as "inf" is quoted.
    if (TryStrToFloat(value, number) && value.find_first_not_of("0123456789+-.eE ") == AnsiString::npos)
      return relatedItem + " = " + value;
  }
  return Format("%s = '%s'", relatedItem.c_str(), EscapeQuotes(value).c_str());
}

TKensaTh::TKensaTh(bool createSuspended) : TThread(createSuspended) {}

void TKensaTh::SetTarget(CRuleFolderTbl* folder, CStringsList* rows, CCapInfoList* columns, int pairIndex) {
  folder_ = folder;
  rows_ = rows;
  columns_ = columns;
  pairIndex_ = pairIndex;
}

void TKensaTh::ShowCounts() {
  if (Edit1) Edit1->SetText(IntToStr(CheckedCount));
  if (Edit2) Edit2->SetText(IntToStr(UnmatchedCount));
}

void TKensaTh::Execute() {
  ErrorCapture capture;
  Check(capture);
  // Collects what is still captured after the scan, including the errors of the scan itself.
  Keep(capture);
}

void TKensaTh::Keep(ErrorCapture& capture) {
  // Only damage messages are kept, and each text only once.
  for (const AnsiString& text : capture.Take())
    if (KvrDamageMessage(text) && std::find(Told.begin(), Told.end(), text) == Told.end()) Told.push_back(text);
}

void TKensaTh::Check(ErrorCapture& capture) {
  // The pair needs both entries: own column at pairIndex_ and the related item at pairIndex_ + 1.
  if (!folder_ || !rows_ || !columns_ || pairIndex_ < 0 || pairIndex_ + 1 >= folder_->Relations.Count()) return;
  CDbHandle* own = folder_->GetDbHandle();
  if (!own) return;

  // The own column may be written with this table's name in front.
  const AnsiString ownColumn = UnqualifyColumnName(folder_->TableName, folder_->Relations[pairIndex_]);
  AnsiString columnText;
  int key = -1;
  for (int i = 0; i < columns_->Count(); ++i) {
    const AnsiString& name = columns_->GetItem(i)->Name;
    columnText += (i ? "," : "") + name;
    // The key is the first column whose field part equals the own column. columnText lists every
    // column, for example "t.a,t.b".
    if (key < 0 && GetFieldPart(name) == ownColumn) key = i;
  }
  if (key < 0) return;
  const int keyType = columns_->GetItem(key)->DeclaredType;

  const AnsiString relatedItem = folder_->Relations[pairIndex_ + 1];
  CRuleFolderTbl* relatedFolder = folder_->FindTableFolder(GetTablePart(relatedItem), true);
  CDbHandle* related = relatedFolder ? relatedFolder->GetDbHandle() : nullptr;
  if (!related) return;

  // The clones belong to this call and are freed when Check returns.
  const std::unique_ptr<CDbHandle> scan(own->Clone());
  const std::unique_ptr<CDbHandle> lookups(related->Clone());
  CheckedCount = UnmatchedCount = 0;
  std::unordered_set<AnsiString> found, missing;
  // A row lives on the heap because an unmatched one is handed to rows_.
  auto row = std::make_unique<TStringList>();
  TStringList lookupRow;

  const auto lookUp = [&](const AnsiString& value) {
    TStringList conditions;
    conditions.Add(KensaLookupCondition(relatedItem, value, keyType));
    lookups->ListStart(conditions, relatedItem);
    int r;
    // A result of 0 means no answer yet, so the loop polls until a row comes, the lookup ends or a
    // stop is asked.
    while ((r = lookups->ListNextNB(lookupRow)) == 0 && !Terminated()) {
    }
    lookups->ListEnd();
    Keep(capture);
    // 1 means a row was found, 0 means the stop came first, and any other result counts as
    // missing.
    return r == 1 ? Lookup::Found : r == 0 ? Lookup::Stopped : Lookup::Missing;
  };

  Clock::time_point shown = Clock::now();
  TStringList none;
  scan->ListStart(none, columnText);
  while (!Terminated()) {
    if (Clock::now() - shown > kShowInterval) {
      shown = Clock::now();
      Synchronize([this] { ShowCounts(); });
    }
    const int r = scan->ListNextNB(*row);
    // A negative result ends the scan, and 0 means no row is ready yet.
    if (r < 0) break;
    if (r == 0) continue;
    // A row shorter than the key position is checked with the empty value.
    const AnsiString value = key < row->Count() ? (*row)[key] : AnsiString();
    bool matched = found.count(value) > 0;
    if (!matched && !missing.count(value)) {
      // A record whose lookup the stop cut short is not counted: nothing is known of it.
      const Lookup answer = lookUp(value);
      if (answer == Lookup::Stopped) break;
      matched = answer == Lookup::Found;
      (matched ? found : missing).insert(value);
    }
    ++CheckedCount;
    if (matched) continue;
    ++UnmatchedCount;
    // rows_ takes the row, and a fresh list receives the next one. A matched row's list is reused.
    rows_->Add(row.release());
    row = std::make_unique<TStringList>();
  }
  scan->ListEnd();
  // The final counts are shown even after a stop.
  Synchronize([this] { ShowCounts(); });
}
