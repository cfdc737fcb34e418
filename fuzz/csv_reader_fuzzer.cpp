// Delimited text under any separator, quote pairs, rows per record, limit and code choice (UTF-8
// or Shift_JIS as guessed, or either as chosen): every record is read, each consumes input, a
// refused one says why, and what JoinCsvFields writes of any record that was not refused reads
// back as the same fields (a stored CR LF as LF) when read as the Shift_JIS this program writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/MemoryFile.h"
#include "query/CsvFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile input, written;
  static const char* const kQuotes[] = {"", "\"\"", "\"\"''", "[]", "\"\"[]''", "''"};
  if (size < 5) return 0;
  const char separator = static_cast<char>(data[0]);
  const int rows = data[1] % 4;
  const char* quotes = kQuotes[data[2] % (sizeof kQuotes / sizeof kQuotes[0])];
  // Small limits, so that records are refused for their length, also in quotes that close later.
  const size_t recordLimit = data[3] < 128 ? CCsvFile::kRecordLimit : size_t(data[3] - 120);
  const int code = data[4] % 3;
  data += 5;
  size -= 5;

  CCsvFile reader;
  if (!reader.Open(input.Write(data, size), "rb")) __builtin_trap();
  reader.Separator = separator;
  reader.QuotePairs = quotes;
  reader.RowsPerRecord = rows;
  reader.RecordLimit = recordLimit;
  reader.TextCode = code;
  std::vector<std::vector<AnsiString>> records;
  std::string text;
  TStringList fields;
  for (size_t read = 0;; ++read) {
    fields.Clear();
    if (!reader.ReadRecord(&fields)) break;
    if (read >= size) __builtin_trap();  // a record consumes input
    const CCsvFile::Note note = reader.LastNote();
    if (note.line < 1 || note.line > int64_t(size) + 1) __builtin_trap();
    if (fields.Count() == 0) {
      if (note.problem == CCsvFile::kNoProblem || note.problem == CCsvFile::kQuoteCutAtLineEnd) __builtin_trap();
      continue;
    }
    records.emplace_back();
    for (int i = 0; i < fields.Count(); ++i) records.back().push_back(fields[i]);
    text += JoinCsvFields(&fields, ',') + "\n";
  }

  if (reader.Failed() != CCsvFile::kNotFailed) __builtin_trap();
  CCsvFile again;
  if (!again.Open(written.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "rb")) __builtin_trap();
  again.TextCode = CCsvFile::kShiftJisCode;
  for (const std::vector<AnsiString>& record : records) {
    fields.Clear();
    if (!again.ReadRecord(&fields) || fields.Count() != static_cast<int>(record.size())) __builtin_trap();
    for (size_t i = 0; i < record.size(); ++i) {
      // A CR LF is written as stored and reads back as LF: the one change a round trip makes.
      AnsiString expected = record[i];
      for (size_t at = 0; (at = expected.find("\r\n", at)) != AnsiString::npos; ++at) expected.erase(at, 1);
      if (fields[static_cast<int>(i)] != expected) __builtin_trap();
    }
  }
  fields.Clear();
  if (again.ReadRecord(&fields)) __builtin_trap();
  return 0;
}
