#include "query/ReadingTh.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "foundation/LogForm.h"
#include "platform/SysUtils.h"
#include "query/CsvFile.h"
#include "query/RecFileList.h"
#include "query/RecInserter.h"
#include "query/RecordPipe.h"
#include "store/KorvaEngine.h"
#include "store/Kvrvalue.h"

namespace {

// Whether a column of a number type stores the text as it is written: white space, an optional
// sign, decimal digits (for a real column, with at most one decimal point among them), white
// space. The empty text stands for 0. Anything else would be stored as its leading number, or as
// 0: an integer column would keep 12 of "12.7", a real column 1 of "1E3" or "1,200".
bool NumberAsWritten(const AnsiString& text, bool real) {
  const auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  size_t i = 0;
  while (i < text.size() && white(text[i])) ++i;
  if (i == text.size()) return true;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  for (bool point = false; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      ++digits;
    else if (real && text[i] == '.' && !point)
      point = true;
    else
      break;
  }
  if (digits == 0) return false;
  while (i < text.size() && white(text[i])) ++i;
  return i == text.size();
}

// "2, 5, 9 行目", with "ほか" when more lines than those named had it (count: how many lines did).
AnsiString LinesText(const std::vector<int64_t>& lines, int64_t count) {
  AnsiString text;
  for (const int64_t line : lines) {
    if (!text.empty()) text += ", ";
    text += IntToStr(line);
  }
  text += SJ(" 行目");
  if (count > int64_t(lines.size())) text += SJ("ほか");
  return text;
}

AnsiString ProblemText(CCsvFile::Problem problem, size_t limit) {
  switch (problem) {
    case CCsvFile::kQuoteCutAtLineEnd: return SJ("閉じていない「'」を行末までとして読んだ行");
    case CCsvFile::kUnclosedQuote: return SJ("閉じていない「\"」で始まる行、以降は次の行から読み直し");
    case CCsvFile::kNulByte: return SJ("NUL 文字を含む行");
    case CCsvFile::kTooLong: return Format(SJ("%zu バイトを超える長すぎるレコード").c_str(), limit);
    case CCsvFile::kNotOfFormat: return SJ("ログの形式に合わない行");
    default: return SJ("読めない行");
  }
}

const AnsiString& WriteFailure() { return SJ("レコードの書き込みができません。"); }

// The first of the texts that says more than that a record could not be written (a table says so
// first, then why); empty when none does.
AnsiString NamedCause(const std::vector<AnsiString>& said) {
  for (const AnsiString& text : said)
    if (text != WriteFailure()) return text;
  return AnsiString();
}

AnsiString FailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return SJ("メモリが足りません");
  } catch (const std::exception& e) {
    return Format(SJ("処理の途中で例外が起きました（%s）").c_str(), e.what());
  } catch (...) {
  }
  return SJ("処理の途中で例外が起きました");
}

}  // namespace

// Refused and noted records by their cause, in the order the causes were first met.
struct TReadingTh::Report {
  static constexpr size_t kCauses = 8;  // later causes are told together
  struct Cause {
    AnsiString text;
    int64_t count = 0;
    std::vector<int64_t> lines;  // the first ones
  };
  std::vector<Cause> refused, noted;

  static void Add(std::vector<Cause>& causes, const AnsiString& text, int64_t count, const std::vector<int64_t>& lines) {
    auto at = std::find_if(causes.begin(), causes.end(), [&](const Cause& c) { return c.text == text; });
    if (at == causes.end()) {
      if (causes.size() == kCauses) causes.back().text = SJ("ほかの理由");
      if (causes.size() < kCauses) causes.push_back({text, 0, {}});
      at = causes.end() - 1;
    }
    at->count += count;
    for (const int64_t line : lines)
      if (at->lines.size() < CCsvFile::kNotedLines) at->lines.push_back(line);
  }
  static void Count(std::vector<Cause>& causes, const AnsiString& text, int64_t line) {
    Add(causes, text, 1, {line});
  }
  void Tell(std::vector<AnsiString>& notes) const {
    for (const Cause& c : refused)
      notes.push_back(Format(SJ("エラー: %s（%lld 件: %s）").c_str(), c.text.c_str(), static_cast<long long>(c.count),
                             LinesText(c.lines, c.count).c_str()));
    for (const Cause& c : noted)
      notes.push_back(Format(SJ("注意: %s（%lld 件: %s）").c_str(), c.text.c_str(), static_cast<long long>(c.count),
                             LinesText(c.lines, c.count).c_str()));
  }
};

void TReadingTh::UpdateCount() {
  if (CountDisplay) CountDisplay->SetText(IntToStr(RecordsDone));
}

void TReadingTh::Execute() {
  const uint32_t started = GetTickCount();
  // The messages of refused records are told once, at the end, instead of a box each.
  ErrorCapture capture;
  Report report;
  if (FileList && Reader) {
    try {
      Import(capture, report);
    } catch (...) {  // before a record was read: the lists, the tables' opening
      if (Failure.empty()) Failure = FailureText(std::current_exception());
    }
  }
  // The code the file was read in, where it mattered; a guess that was close says the other can be
  // chosen, since nothing else would tell a file stored as other characters.
  if (Reader && Reader->BeyondAscii()) {
    const bool utf8 = Reader->ReadsUtf8();
    AnsiString note = utf8 ? SJ("文字コード: UTF-8 として読みました") : SJ("文字コード: Shift_JIS として読みました");
    if (Reader->CodeGuessClose())
      note += utf8 ? SJ("（Shift_JIS とも読めます。違えば「文字コード」で選べます）")
                   : SJ("（UTF-8 とも読めます。違えば「文字コード」で選べます）");
    Notes.push_back(note);
  }
  report.Tell(Notes);
  if (Reader && Reader->Unconverted() > 0)
    Notes.push_back(Format(SJ("注意: Shift_JIS にない文字 %lld 文字を「?」にしました（%s）").c_str(),
                           static_cast<long long>(Reader->Unconverted()),
                           LinesText(Reader->UnconvertedLines(), Reader->UnconvertedLineCount()).c_str()));
  if (Reader && Reader->StrayBytes() > 0)
    Notes.push_back(Format(SJ("注意: %s として正しくないバイト %lld 個を「?」にしました（%s）").c_str(),
                           Reader->ReadsUtf8() ? "UTF-8" : "Shift_JIS", static_cast<long long>(Reader->StrayBytes()),
                           LinesText(Reader->StrayByteLines(), Reader->StrayByteLineCount()).c_str()));
  if (Reader && Reader->FileFormat == CCsvFile::kSendmailLog && Reader->UnpairedRecipients() > 0) {
    const auto unpaired = static_cast<unsigned long long>(Reader->UnpairedRecipients());
    Notes.push_back(Reader->SenderLines() == 0
                        ? Format(SJ("注意: 送信者の行（from=）が一つもないため、受信者の行 %llu 行はレコードになりませんでした")
                                     .c_str(),
                                 unpaired)
                        : Format(SJ("注意: 送信者の行（from=）が見つからない受信者の行 %llu 行はレコードになりませんでした")
                                     .c_str(),
                                 unpaired));
  }
  // What a long import's reading and runs held (read-ahead, a log's messages, kept index entries)
  // was freed in the heaps of this thread and the reader's: it goes back to the system rather
  // than stay beside what the program does next. (Giving it back walks the heaps: a short import
  // has little to give and would pay for the walk.)
  if (GetTickCount() - started >= kReleaseAfterMs) ReleaseFreedMemory();
  try {
    Synchronize([this] { UpdateCount(); });
  } catch (...) {
    if (Failure.empty()) Failure = FailureText(std::current_exception());
  }
}

void TReadingTh::Import(ErrorCapture& capture, Report& report) {
  TStringList columns, tables;
  std::vector<intptr_t> sources;
  for (int k = 0; ColumnMap && k < ColumnMap->Count(); ++k) {
    columns.Add(ColumnMap->Strings(k));
    sources.push_back(reinterpret_cast<intptr_t>(ColumnMap->Objects(k)));
  }
  tables.Add(TableName);
  // The values are taken from the fields by index, never by exchanging fields in place: an
  // exchange would move a field that a later entry still has to find where it was read.
  std::vector<const AnsiString*> values(sources.size());
  CRecInserter inserter(*FileList, columns, tables);
  // Why the tables cannot take records, as they said it as they were opened or when a write
  // failed, is the cause of a refusal that says no more than that a record could not be written
  // (a table need not tell its damage again for each record).
  AnsiString tablesCause = NamedCause(capture.Take());
  const auto causeOf = [&](const std::vector<AnsiString>& said) {
    AnsiString named = NamedCause(said);
    if (named.empty()) return !tablesCause.empty() ? tablesCause : WriteFailure();
    if (std::find(said.begin(), said.end(), WriteFailure()) != said.end()) tablesCause = named;
    return named;
  };
  // The reader keeps the fields the map takes and no record longer than the tables store.
  std::vector<bool> wanted;
  for (const intptr_t source : sources) {
    if (source < 0 || source >= CCsvFile::kFieldLimit) continue;
    if (size_t(source) >= wanted.size()) wanted.resize(size_t(source) + 1);
    wanted[size_t(source)] = true;
  }
  if (wanted.empty()) wanted.push_back(false);  // a record of no fields would be a refused one
  Reader->FieldLimit = int(wanted.size());
  Reader->FieldsWanted = wanted;
  if (const size_t longest = inserter.LongestText()) Reader->RecordLimit = longest;
  // The columns of a number type, by the kind of number they take.
  enum Number : uint8_t { kText, kWhole, kReal };
  std::vector<Number> number(sources.size());
  for (size_t k = 0; k < sources.size(); ++k) {
    const char type = inserter.ColumnType(k);
    number[k] = type == kvrSigned || type == kvrUnsigned ? kWhole : type == kvrReal ? kReal : kText;
  }
  // A log writes "-" for a value it does not have (the size of a response without a body): a
  // number column takes it as the empty value, as it takes an empty field of a CSV file.
  const bool dashIsEmpty = Reader->FileFormat != CCsvFile::kDelimited;
  const AnsiString empty;
  inserter.Hold();

  // A run that cannot be written loses the records it took; their first lines are kept.
  std::vector<int64_t> runLines;
  auto lost = [&](int n) {
    const std::vector<AnsiString> said = capture.Take();
    if (n > 0) {
      SuccessCount -= n;
      ErrorCount += n;
      AnsiString cause = causeOf(said);
      if (db_errclass == 0x1000 && db_errdetail != 0) cause += Format(SJ("（%s）").c_str(), std::strerror(db_errdetail));
      Report::Add(report.refused, cause, n, runLines);
    }
    if (inserter.RunInserts() == 0) runLines.clear();
  };
  // The records are read on a thread of their own while this one inserts; with a limit, no
  // further than the last record that can be inserted.
  const int64_t readable = RecordLimit < 0 ? -1 : int64_t(std::max(SkipCount, 0)) + RecordLimit;
  CRecordPipe records(*Reader, readable);
  uint32_t shown = GetTickCount();
  std::exception_ptr error;
  bool reading = false;
  int64_t line = 0;  // of the record in hand
  try {
    while (!Terminated()) {
      if (RecordLimit >= 0 && RecordsDone >= RecordLimit) break;
      reading = true;
      const TStrings* read = records.Next();
      reading = false;
      if (!read) break;
      const TStrings& fields = *read;
      const CCsvFile::Note& note = records.Note();
      line = note.line;
      if (SkipCount > 0) {
        --SkipCount;
        continue;
      }
      for (size_t k = 0; k < sources.size(); ++k) {
        values[k] = sources[k] >= 0 && sources[k] < fields.Count() ? &fields[int(sources[k])] : nullptr;
        if (dashIsEmpty && number[k] != kText && values[k] && *values[k] == "-") values[k] = &empty;
      }
      size_t notNumber = sources.size();
      for (size_t k = 0; k < sources.size() && notNumber == sources.size(); ++k)
        if (number[k] != kText && values[k] && !NumberAsWritten(*values[k], number[k] == kReal)) notNumber = k;
      if (fields.Count() == 0) {
        ++ErrorCount;
        Report::Count(report.refused, ProblemText(note.problem, Reader->RecordLimit), note.line);
      } else if (notNumber < sources.size()) {
        ++ErrorCount;
        const AnsiString& cause = number[notNumber] == kReal ? SJ("項目 %s の値が数値ではない行") : SJ("項目 %s の値が整数ではない行");
        Report::Count(report.refused, Format(cause.c_str(), columns[int(notNumber)].c_str()), note.line);
      } else if (inserter.Insert(values)) {
        ++SuccessCount;
        if (runLines.size() < CCsvFile::kNotedLines) runLines.push_back(note.line);
        if (note.problem != CCsvFile::kNoProblem)
          Report::Count(report.noted, ProblemText(note.problem, Reader->RecordLimit), note.line);
        for (const AnsiString& text : capture.Take()) Report::Count(report.noted, text, note.line);
      } else {
        ++ErrorCount;
        const AnsiString cause = causeOf(capture.Take());
        Report::Count(report.refused, cause, note.line);
      }
      ++RecordsDone;
      lost(inserter.Breathe());
      if (const uint32_t every = DisplayMs; every == 0 || GetTickCount() - shown > every) {
        shown = GetTickCount();
        Synchronize([this] { UpdateCount(); });
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  records.Stop();
  lost(inserter.EndRun());
  if (error) {
    Failure = FailureText(error);
    FailedAtLine = reading ? Reader->LastNote().line : line;
  } else if (Reader->Failed() == CCsvFile::kFileChanged) {
    Failure = Format(SJ("ファイル %s が読み込みの途中で短くなりました").c_str(), Reader->FileName().c_str());
    FailedAtLine = Reader->LastNote().line;
  } else if (Reader->Failed() == CCsvFile::kReadFailed) {
    Failure = Format(SJ("ファイル %s が読めません（%s）").c_str(), Reader->FileName().c_str(),
                     std::strerror(Reader->FailureErrno()));
    FailedAtLine = Reader->LastNote().line;
  }
}
