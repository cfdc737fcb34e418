#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define CW_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CW_HEAP_FROM_SANITIZER 1
#endif
#endif
#ifdef CW_HEAP_FROM_SANITIZER
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "foundation/StrMacro.h"
#include "platform/Graphics.h"
#include "query/CsvFile.h"
#include "tests/query/QueryTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using Record = std::vector<AnsiString>;

struct Settings {
  char separator = ',';
  AnsiString quotes = "\"\"";
  int rows = 1;
  int format = CCsvFile::kDelimited;
  int code = CCsvFile::kGuessCode;
};

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Every record of the open reader, and what it noted of each; the list is cleared before each
// call, as the callers do.
std::vector<Record> ReadAll(CCsvFile& reader, std::vector<CCsvFile::Note>* notes = nullptr) {
  std::vector<Record> records;
  TStringList fields;
  for (int guard = 0; guard < 100000; ++guard) {
    fields.Clear();
    if (!reader.ReadRecord(&fields)) break;
    Record r;
    for (int i = 0; i < fields.Count(); ++i) r.push_back(fields[i]);
    records.push_back(r);
    if (notes) notes->push_back(reader.LastNote());
  }
  return records;
}

std::vector<Record> ReadBytes(const std::string& bytes, const Settings& s = {}) {
  TempDir dir;
  const std::string path = dir.File("in.csv");
  EXPECT_TRUE(WriteFile(path, bytes));
  CCsvFile reader;
  EXPECT_TRUE(reader.Open(path, "rb"));
  reader.Separator = s.separator;
  reader.QuotePairs = s.quotes;
  reader.RowsPerRecord = s.rows;
  reader.FileFormat = s.format;
  reader.TextCode = s.code;
  return ReadAll(reader);
}

std::tm Month(int year, int month) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = 15;
  return t;
}

std::vector<Record> ReadSendmail(const std::string& path, const std::tm& opened) {
  CCsvFile reader;
  EXPECT_TRUE(reader.Open(path, "rb"));
  reader.FileFormat = CCsvFile::kSendmailLog;
  reader.OpenTime = opened;
  return ReadAll(reader);
}

// Bytes of the heap in use, large blocks included.
long long HeapInUse() {
#ifdef CW_HEAP_FROM_SANITIZER
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

std::string Shown(const std::vector<Record>& records) {
  std::string out;
  for (const Record& r : records) {
    out += "{";
    for (size_t i = 0; i < r.size(); ++i) out += (i ? "|" : "") + Show(r[i]);
    out += "}";
  }
  return out;
}

AnsiString Joined(const Record& r) {
  AnsiString out;
  for (size_t i = 0; i < r.size(); ++i) out += (i ? "|" : "") + r[i];
  return out;
}

struct CsvCase {
  const char* what;
  std::string bytes;
  std::vector<Record> expected;
  Settings settings = {};
};

}  // namespace

TEST(CCsvFile, DelimitedText) {
  const std::string longField(100000, 'x');
  const CsvCase cases[] = {
      {"no final line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"CR line ends", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
      {"CR LF line ends", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"empty lines skipped", "\r\n\na,b\n\n\r\nc\n\n", {{"a", "b"}, {"c"}}},
      {"quotes and doubled quotes", "\"x,\"\"y\"\"\",z\n", {{"x,\"y\"", "z"}}},
      {"blanks around fields", "  a  , b \n\" a \",b\n", {{"a", "b"}, {" a ", "b"}}},
      {"text after a quoted part", "\"ab\"c\"d,e\n", {{"abc\"d", "e"}}},
      {"line ends inside quotes", "\"one\r\ntwo\rthree\r\r\n\",x\n", {{"one\ntwo\rthree\r\n", "x"}}},
      // A double quote that never closes refuses its record; reading goes on at the next line.
      {"unterminated quote", "\"abc\ndef", {{}, {"def"}}},
      {"empty and trailing fields", ",\"\",\n", {{"", "", ""}}},
      {"long field read whole", longField + ",y\n", {{longField, "y"}}},
      // 表 and ソ end in 0x5C.
      {"double-byte trail bytes", "\x95\x5C,\x83\x5C\n", {{"\x95\x5C", "\x83\x5C"}}},
      {"full-width blanks trimmed outside quotes", "a\x81\x40,\"b\x81\x40\"\n\x88\x81\x40\n", {{"a", "b\x81\x40"}, {"\x88\x81\x40"}}},
      {"lead byte at the end of the file", "a,\x82", {{"a", "?"}}},
      {"single-quote pairs", "'x,y',z\na'b,c'd\n", {{"x,y", "z"}, {"a'b", "c'd"}}, {',', "\"\"''", 1}},
      {"two rows per record", "a,b\nc,d\r\ne,f\ng,h\n", {{"a", "b", "c", "d"}, {"e", "f", "g", "h"}}, {',', "\"\"", 2}},
      {"three rows per record, last one short", "1\n2\n3\n4\n", {{"1", "2", "3"}, {"4", ""}}, {',', "\"\"", 3}},
      {"tab separator", "a b\t c \n", {{"a b", "c"}}, {'\t', "\"\"", 1}},
      {"blank separator keeps empty fields", " a  b\n", {{"", "a", "", "b"}}, {' ', "\"\"", 1}},
      {"separator 0x5C beside trail bytes", "\x95\x5C\\x\\[a\\b]\n", {{"\x95\x5C", "x", "a\\b"}}, {'\\', "[]", 1}},
      {"odd quote text ignores the unpaired character", "'a,b'\n", {{"'a", "b'"}}, {',', "'", 1}},
      // A line end still ends the record when it is also the separator.
      {"LF separator", "a,b\nc\n", {{"a,b"}, {"c"}}, {'\n', "\"\"", 1}},
      {"CR separator, two rows per record", "a\rb\r\nc", {{"a", "b"}, {"c"}}, {'\r', "\"\"", 2}},
  };
  for (const CsvCase& c : cases) {
    const std::vector<Record> got = ReadBytes(c.bytes, c.settings);
    EXPECT_EQ(got, c.expected) << c.what << ": " << Shown(got);
  }
}

namespace {

// A record as the fixtures below state it: every field of a delimited record; of an access-log
// record client, identity, user, request, status and size; of a sendmail record kind and both
// addresses.
AnsiString Brief(const Record& r, int format) {
  static const std::vector<int> kAccess = {0, 5, 6, 12, 13, 14}, kMail = {0, 6, 12};
  Record picked = r;
  if (format != CCsvFile::kDelimited) {
    picked.clear();
    for (int i : format == CCsvFile::kAccessLog ? kAccess : kMail) picked.push_back(i < int(r.size()) ? r[i] : "?");
  }
  return Joined(picked);
}

std::string MailLine(const std::string& tag, const std::string& id, const std::string& item) {
  return "Jun  1 10:00:00 mx " + tag + "[9]: " + id + ": " + item + "\n";
}

// Lines of n other messages that make no record of their own.
std::string OtherMail(int n) {
  std::string lines;
  for (int i = 0; i < n; ++i)
    lines += MailLine("sendmail", "o" + std::to_string(i), i % 2 ? "from=<o@x>, size=1" : "Milter: no active filter");
  return lines;
}

}  // namespace

// Bytes as other programs write them: bytes of the lead-byte ranges before quotes, separators and
// line ends (no character: "?", the split as without them); UTF-8 text; apostrophes in names;
// busy mail servers.
TEST(CCsvFile, BytesOfOtherWriters) {
  const Settings import{',', CCsvFile::kImportQuotePairs, 1};
  const Settings access{',', "", 1, CCsvFile::kAccessLog};
  const Settings mail{',', "", 1, CCsvFile::kSendmailLog};
  const std::string sender = MailLine("sendmail", "q1", "from=<s@x>, size=1");
  const struct {
    const char* what;
    std::string bytes;
    std::vector<AnsiString> expected;  // Brief of each record
    Settings settings;
  } cases[] = {
      {"lead byte before a quote", "\"a\x82\",b\n", {"a?|b"}, import},
      {"lead byte before a separator", "\x82,\x81,\x81\"q\n", {"?|?|?\"q"}, import},
      {"lead byte before CR", "a\x82\rb\x9F\r\n", {"a?", "b?"}, import},
      {"lead byte before LF", "a\x82\nb,\xFC\n", {"a?", "b|?"}, import},
      {"UTF-8 text", "x\xE3\x80\x90,y\n\"\xE3\x80\x90\",\xE2\x80\x9C\xE2\x80\x9D\n",
       {SJ("x【|y"), SJ("【|“”")}, import},
      {"Shift_JIS pairs", "\x83\x5C\x81\x40,\x82\xA0\n", {"\x83\x5C|\x82\xA0"}, import},
      // The mark makes the file UTF-8; one further on is a character Shift_JIS lacks.
      {"byte-order mark", "\xEF\xBB\xBF\"a\",b\n\xEF\xBB\xBF" "c\n", {"a|b", "?c"}, import},
      {"double quotes inside fields", "O\"Brien,12\" disk,\"x\"\"y\"\n", {"O\"Brien|12\" disk|x\"y"}, import},
      {"apostrophes inside fields", "O'Brien, McDonald's,you've\n'it''s',\"a'b\"\n",
       {"O'Brien|McDonald's|you've", "it's|a'b"}, import},
      {"apostrophes in access-log fields",
       "192.0.2.1 - o'brien [10/Oct/2000:13:55:36 -0700] \"GET /it's HTTP/1.0\" 200 1\n"
       "192.0.2.2 'x' - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 304 -\n",
       {"192.0.2.1|-|o'brien|GET /it's HTTP/1.0|200|1", "192.0.2.2|'x'|-|GET / HTTP/1.0|304|-"}, access},
      {"recipients after 10, 100 and 10,000 lines of other messages",
       sender + OtherMail(10) + MailLine("sendmail", "q1", "to=<r1@y>, stat=Sent") + OtherMail(100) +
           MailLine("sendmail", "q1", "to=<r2@y>, stat=Sent") + OtherMail(10000) +
           MailLine("sendmail", "q1", "to=<r3@y>,<r4@y>, stat=Sent"),
       {SJ("受信") + "|s@x|r1@y", SJ("受信") + "|s@x|r2@y", SJ("受信") + "|s@x|r3@y", SJ("受信") + "|s@x|r4@y"}, mail},
      {"a reject 10,000 lines before its sender line",
       MailLine("sendmail", "q1", "ruleset=check_rcpt, arg1=<v@z>, relay=b [192.0.2.9], reject=550") +
           OtherMail(10000) + sender + MailLine("sendmail", "q1", "to=<r@y>, stat=Sent"),
       {"Access denied|s@x|v@z", SJ("受信") + "|s@x|r@y"}, mail},
      {"program tags",
       MailLine("sm-msp-queue", "q2", "from=<a@x>, size=1") + MailLine("sm-msp-queue", "q2", "to=<b@y>, stat=Sent") +
           MailLine("sm-acceptingconnections", "q3", "from=<c@x>, size=1") +
           MailLine("sm-acceptingconnections", "q3", "to=<d@y>, stat=Sent") + MailLine("smtp", "q4", "from=<e@x>,") +
           MailLine("smtp", "q4", "to=<f@y>,"),
       {SJ("受信") + "|a@x|b@y", SJ("受信") + "|c@x|d@y"}, mail},
  };
  for (const auto& c : cases) {
    const std::vector<Record> got = ReadBytes(c.bytes, c.settings);
    std::vector<AnsiString> brief;
    for (const Record& r : got) brief.push_back(Brief(r, c.settings.format));
    EXPECT_EQ(brief, c.expected) << c.what << ": " << Shown(got);
  }
}

namespace {

// A record as "fields|...", then what the reader noted of it: "" for nothing, else the problem's
// name and the line it names.
std::string WithNote(const Record& r, const CCsvFile::Note& note) {
  static const char* const kNames[] = {"", "cut", "unclosed", "nul", "too long", "not of format"};
  std::string out = Joined(r);
  if (note.problem != CCsvFile::kNoProblem) out += Format(" (%s %lld)", kNames[note.problem], static_cast<long long>(note.line));
  return out;
}

std::vector<std::string> ReadNoted(const std::string& bytes, const std::function<void(CCsvFile&)>& set) {
  TempDir dir;
  EXPECT_TRUE(WriteFile(dir.File("in.csv"), bytes));
  CCsvFile reader;
  EXPECT_TRUE(reader.Open(dir.File("in.csv"), "rb"));
  reader.QuotePairs = CCsvFile::kImportQuotePairs;
  if (set) set(reader);
  std::vector<CCsvFile::Note> notes;
  const std::vector<Record> records = ReadAll(reader, &notes);
  std::vector<std::string> out;
  for (size_t i = 0; i < records.size(); ++i) out.push_back(WithNote(records[i], notes[i]));
  return out;
}

}  // namespace

// What the import's reader refuses or keeps with a note, and where it goes on: a quote other than
// "" ends with its line; a "" that never closes refuses its record, naming the line it opened on,
// and the next line is read again; a NUL byte or too many bytes refuse the record, also bytes
// in a "" that closes lines later.
TEST(CCsvFile, RefusedAndNotedRecords) {
  const auto limit = [](size_t bytes) { return [bytes](CCsvFile& r) { r.RecordLimit = bytes; }; };
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> expected;
    std::function<void(CCsvFile&)> set;
  } cases[] = {
      {"an apostrophe that never closes ends with its line", "1,a\n5,'80s hits,x\n7,b\n",
       {"1|a", "5|80s hits,x (cut 2)", "7|b"}},
      {"an apostrophe that closes on its line", "'x,y',z\nO'Brien,'it''s'\n", {"x,y|z", "O'Brien|it's"}},
      {"a double quote that never closes", "1\n\"2,x\n3\n4", {"1", " (unclosed 2)", "3", "4"}},
      {"a double quote that closes on a later line", "\"a\nb\",c\nd\n", {"a\nb|c", "d"}},
      {"an unclosed double quote on the record's second line", "\"x\ny\",z,\"w\nq\n", {" (unclosed 2)", "q"}},
      {"a NUL byte", std::string("a\nb\0c,d\n\"e\nf\0\"\ng\n", 16), {"a", " (nul 2)", " (nul 4)", "g"}},
      {"a record past the limit, and one that is past it in a closed quote",
       "abc,def\n0123456789abc\nx,\"yyyyyyyyyyyyyyyy\nzz\"\nw\n",
       {"abc|def", " (too long 2)", " (too long 3)", "w"}, limit(10)},
      {"a double quote that closes lines after the limit", "1\n\"" + std::string(40, 'a') + "\nx,y\n\",z\n3\n",
       {"1", " (too long 2)", "3"}, limit(8)},
      {"a double quote past the limit that never closes", "1\n\"" + std::string(40, 'a') + "\nx,y\nz\n",
       {"1", " (unclosed 2)", "x|y", "z"}, limit(8)},
      {"fields beyond the limit or not wanted", "a,b,c,d\n",
       {"a||c"},
       [](CCsvFile& r) {
         r.FieldLimit = 3;
         r.FieldsWanted = {true, false, true};
       }},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadNoted(c.bytes, c.set), c.expected) << c.what;
}

// A double-quoted value of megabytes of lines: one that closes is one record, refused as too long,
// and reading goes on after it; one that never closes has its lines read again from the file, as
// the records they are, UTF-8 characters converted and counted once.
TEST(CCsvFile, AQuoteThatRunsOnForMegabytes) {
  for (const bool closes : {true, false}) {
    std::string bytes = "1\n\"x\n";
    std::vector<std::string> expected = {"1", closes ? " (too long 2)" : " (unclosed 2)"};
    for (int i = 0; bytes.size() < (size_t(2) << 20); ++i) {
      // あ and a character Shift_JIS lacks
      bytes += Format("line %d of the value,\xE3\x81\x82\xF0\x9F\x98\x80\n", i);
      if (!closes) expected.push_back(Format("line %d of the value|", i) + SJ("あ") + "?");
    }
    const int64_t lines = std::count(bytes.begin(), bytes.end(), '\n');
    if (closes) bytes += "y\",z\n";
    bytes += "after,1\n";
    expected.push_back("after|1");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("in.csv"), bytes));
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(dir.File("in.csv"), "rb"));
    reader.QuotePairs = CCsvFile::kImportQuotePairs;
    std::vector<CCsvFile::Note> notes;
    const std::vector<Record> records = ReadAll(reader, &notes);
    std::vector<std::string> got;
    for (size_t i = 0; i < records.size(); ++i) got.push_back(WithNote(records[i], notes[i]));
    EXPECT_EQ(got, expected) << closes;
    EXPECT_EQ(reader.Unconverted(), lines - 2) << closes;
    EXPECT_EQ(reader.UnconvertedLines(), (std::vector<int64_t>{3, 4, 5, 6, 7})) << closes;
    EXPECT_EQ(reader.Failed(), CCsvFile::kNotFailed);
  }
}

// The code a file is read in: UTF-8 by its mark, or where UTF-8 reads it as the likelier Japanese
// text; else Shift_JIS, also a file of half-width katakana that reads as well-formed two-byte
// UTF-8, and one whose bytes beyond ASCII fail UTF-8 only past its first block. What Shift_JIS
// lacks and bytes that are no character of the code read in (no UTF-8; a Shift_JIS lead byte
// without its second byte) are "?", counted with their lines. A character cut by the end of a
// block of the file is whole. The caller's choice overrides.
TEST(CCsvFile, TheCodeOfAFile) {
  const std::string name = "\xE4\xBD\x90\xE8\x97\xA4,\xE5\xA4\xAA\xE9\x83\x8E\n";  // 佐藤,太郎 in UTF-8
  const std::string ascii(70000, 'a');
  // ﾐｰ ﾃｷ ﾂｰ ﾎｱ ﾃｽ in Shift_JIS, which read as UTF-8 "а", "÷", "°", "α", "ý".
  const std::string kana = "1,\xD0\xB0\n2,\xC3\xB7\n3,\xC2\xB0\n4,\xCE\xB1\xC3\xBD\n";
  std::string late;  // ASCII and ﾃｽ for 100 KB, then kanji
  while (late.size() < 100000) late += "abc,\xC3\xBD\n";
  late += Utf8ToSjis("佐藤,太郎\n");
  const struct {
    const char* what;
    std::string bytes;
    int code;
    bool utf8;  // read as UTF-8
    std::vector<AnsiString> expected;  // the records, or the last ones
    int64_t unconverted;
    std::vector<int64_t> lines;
    int64_t stray;  // bytes that are no character of the code read in
    std::vector<int64_t> strayLines;
  } cases[] = {
      {"UTF-8", name, CCsvFile::kGuessCode, true, {SJ("佐藤|太郎")}, 0, {}, 0, {}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + name, CCsvFile::kGuessCode, true, {SJ("佐藤|太郎")}, 0, {}, 0, {}},
      {"Shift_JIS", Utf8ToSjis("佐藤,太郎\n"), CCsvFile::kGuessCode, false, {SJ("佐藤|太郎")}, 0, {}, 0, {}},
      {"UTF-8 after a block of ASCII", ascii + "\n" + name, CCsvFile::kGuessCode, true, {ascii, SJ("佐藤|太郎")}, 0, {},
       0, {}},
      {"a CR LF across two blocks of ASCII, then UTF-8", std::string(65535, 'a') + "\r\n" + name + "\xC3\xA9\n",
       CCsvFile::kGuessCode, true, {std::string(65535, 'a'), SJ("佐藤|太郎"), "?"}, 1, {3}, 0, {}},
      {"a character cut by the end of a block", std::string(65535, 'b') + "\xE3\x81\x82,c\n", CCsvFile::kGuessCode, true,
       {std::string(65535, 'b') + SJ("あ") + "|c"}, 0, {}, 0, {}},
      {"half-width katakana that read as two-byte UTF-8", kana, CCsvFile::kGuessCode, false,
       {"1|\xD0\xB0", "2|\xC3\xB7", "3|\xC2\xB0", "4|\xCE\xB1\xC3\xBD"}, 0, {}, 0, {}},
      {"the same read as UTF-8 by choice", kana, CCsvFile::kUtf8Code, true,
       {SJ("1|а"), SJ("2|÷"), SJ("3|°"), SJ("4|α") + "?"}, 1, {4}, 0, {}},
      // Its last byte, 0x8E, leads a pair; before the line end it is none.
      {"UTF-8 read as Shift_JIS by choice", name, CCsvFile::kShiftJisCode, false,
       {"\xE4\xBD\x90\xE8\x97\xA4|\xE5\xA4\xAA\xE9\x83?"}, 0, {}, 1, {1}},
      {"half-width katakana, then kanji past the first block", late, CCsvFile::kGuessCode, false,
       {"abc|\xC3\xBD", SJ("佐藤|太郎")}, 0, {}, 0, {}},
      {"characters Shift_JIS lacks and a byte that is no UTF-8 in a file with its mark",
       "\xEF\xBB\xBF" + name + "\xC3\xA9,x\n\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n" + ascii + "\n\xFF\n",
       CCsvFile::kGuessCode, true, {SJ("佐藤|太郎"), "?|x", "??", ascii, "?"}, 3, {2, 3}, 1, {5}},
      // 0x81 and 0x9F lead a pair, 0x80, 0xA0 and 0xFD lead none; 0x88 0x9F is 亜.
      {"Shift_JIS lead bytes before a comma, a line end and the file's end, and bytes no character begins with",
       Utf8ToSjis("佐藤,太郎\n") + "a\x81,b\nc\x9F\r\n\x80\xA0\xFD\n" + Utf8ToSjis("ｱ亜") + "\x81", CCsvFile::kGuessCode,
       false, {SJ("佐藤|太郎"), "a?|b", "c?", "???", SJ("ｱ亜") + "?"}, 0, {}, 6, {2, 3, 4, 5}},
      {"a Shift_JIS character cut by the end of a block, and a lead byte there before a line end",
       std::string(65535, 'b') + "\x88\x9F,c\n" + std::string(65530, 'd') + "\x88\n", CCsvFile::kShiftJisCode, false,
       {std::string(65535, 'b') + SJ("亜") + "|c", std::string(65530, 'd') + "?"}, 0, {}, 1, {2}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("in.csv"), c.bytes));
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(dir.File("in.csv"), "rb"));
    reader.TextCode = c.code;
    std::vector<AnsiString> got;
    for (const Record& r : ReadAll(reader)) got.push_back(Joined(r));
    if (got.size() > c.expected.size()) got.erase(got.begin() + 1, got.end() - int(c.expected.size()) + 1);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(reader.ReadsUtf8(), c.utf8) << c.what;
    EXPECT_EQ(reader.Unconverted(), c.unconverted) << c.what;
    EXPECT_EQ(reader.UnconvertedLines(), c.lines) << c.what;
    EXPECT_EQ(reader.StrayBytes(), c.stray) << c.what;
    EXPECT_EQ(reader.StrayByteLines(), c.strayLines) << c.what;
  }
}

// A preview that reads a few records and asks for the code, and the reading of the whole file,
// look at the same bytes from the first beyond ASCII on: a Latin-1 byte that only one of them
// would reach makes no import differ from its preview. "Renée" in UTF-8 leans to UTF-8 a little;
// "Ren\xE9e" later makes it Shift_JIS within the look-ahead, not beyond it.
TEST(CCsvFile, PreviewAndReadingGuessTheSameCode) {
  constexpr size_t kWindow = 100000;
  const std::string ascii = "1,John Smith,Springfield\r\n";
  for (const int past : {-10, 10}) {  // where the Latin-1 byte lies from the end of the look-ahead
    SCOPED_TRACE(past);
    std::string text;
    while (text.size() < 100000) text += ascii;
    const size_t first = text.size() + 5;  // the é of the line below
    text += "2,Ren\xC3\xA9" "e\r\n";
    while (text.size() < first + kWindow + past - 7) text += ascii;
    text.resize(first + kWindow + past - 7, 'x');
    text += "\r\n3,Ren\xE9" "e\r\n";
    for (int i = 0; i < 100; ++i) text += ascii;
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("in.csv"), text));
    ASSERT_EQ(text.find("\xE9" "e\r\n"), first + kWindow + past);
    bool utf8[2];
    for (const int records : {20, 1 << 30}) {
      CCsvFile reader;
      ASSERT_TRUE(reader.Open(dir.File("in.csv"), "rb"));
      reader.GuessBytes = kWindow;
      TStringList fields;
      for (int i = 0; i < records && reader.ReadRecord(&fields); ++i) fields.Clear();
      utf8[records == 20] = reader.ReadsUtf8();
    }
    EXPECT_EQ(utf8[0], utf8[1]);
    EXPECT_EQ(utf8[0], past > 0);
  }
}

// A file whose first block is mostly lines holding control characters is no text, wherever its
// first NUL byte stands; one with a few lines holding a NUL byte at its top is text.
TEST(CCsvFile, TextOrNot) {
  std::mt19937 random(53);
  std::string noise;  // compressed data looks so: here without a single NUL byte
  while (noise.size() < 100000) noise.push_back(static_cast<char>(1 + random() % 255));
  std::string utf16;
  for (const char c : std::string("a,b\r\n1,2\r\n")) utf16 += std::string(1, c) + '\0';
  std::string nulLines;
  for (int i = 1; i <= 1000; ++i) nulLines += Format("%d,v", i) + (i > 500 && i <= 550 ? std::string(1, '\0') : "") + "\n";
  TempDir dir;
  TBitmap picture(200, 150);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; x += 4) {
      picture.Canvas()->Brush()->SetColor(TColor(random() & 0xFFFFFF));
      picture.Canvas()->FillRect({x, y, x + 4, y + 1});
    }
  ASSERT_TRUE(picture.SaveToFile(dir.File("photo.jpg")));
  const struct {
    const char* what;
    std::string bytes;
    bool text;
  } cases[] = {
      {"a JPEG picture", ReadFileBytes(dir.File("photo.jpg")), false},
      {"bytes without a NUL", noise, false},
      {"UTF-16", utf16, false},
      {"NUL bytes on 50 of 1,000 lines", nulLines, true},
      {"a line", "x\n", true},
      {"nothing", "", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile(dir.File("in.csv"), c.bytes));
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(dir.File("in.csv"), "rb"));
    EXPECT_EQ(reader.NotText(), !c.text) << c.what;
  }
}

// A file that grows shorter under the reader, or that cannot be read (also again, as a pipe), ends
// the reading with its failure: the record it was reading is not given.
TEST(CCsvFile, FileThatChangesOrCannotBeRead) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += Format("r%05d,value %d\n", i, i);
  ASSERT_TRUE(WriteFile(dir.File("in.csv"), bytes));
  CCsvFile reader;
  ASSERT_TRUE(reader.Open(dir.File("in.csv"), "rb"));
  TStringList fields;
  ASSERT_TRUE(reader.ReadRecord(&fields));
  // Cut in the middle of a line well past the first block.
  const size_t cut = bytes.find("r12000,") + 4;
  ASSERT_EQ(truncate(dir.File("in.csv").c_str(), off_t(cut)), 0);
  int records = 1;
  for (fields.Clear(); reader.ReadRecord(&fields); fields.Clear()) {
    ASSERT_EQ(fields.Count(), 2) << records;
    ++records;
  }
  EXPECT_EQ(records, 12000);
  EXPECT_EQ(reader.Failed(), CCsvFile::kFileChanged);
  EXPECT_EQ(reader.LastNote().line, 12001);

  CCsvFile folder;
  ASSERT_TRUE(folder.Open(dir.Path(), "rb"));
  EXPECT_FALSE(folder.ReadRecord(&fields));
  EXPECT_EQ(folder.Failed(), CCsvFile::kReadFailed);
  EXPECT_EQ(folder.FailureErrno(), EISDIR);

  // A pipe cannot be read again from the line after a double quote that never closed.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::thread writer([&] { ASSERT_TRUE(WriteFile(dir.File("pipe"), "a\n\"b\nc\n")); });
  CCsvFile pipe;
  ASSERT_TRUE(pipe.Open(dir.File("pipe"), "rb"));
  writer.join();
  EXPECT_TRUE(pipe.ReadRecord(&fields));
  fields.Clear();
  EXPECT_TRUE(pipe.ReadRecord(&fields));
  EXPECT_EQ(fields.Count(), 0);
  EXPECT_FALSE(pipe.ReadRecord(&fields));
  EXPECT_EQ(pipe.Failed(), CCsvFile::kReadFailed);
  EXPECT_EQ(pipe.FailureErrno(), ESPIPE);
}

TEST(CCsvFile, OpenAndFileName) {
  TempDir dir;
  CCsvFile reader;
  EXPECT_FALSE(reader.Open(dir.File("missing.csv"), "rb"));
  TStringList fields;
  EXPECT_FALSE(reader.ReadRecord(&fields));
  // The name keeps a 0x5C trail byte: only a whole "/", "\" or ":" separates folders.
  const std::string name = "log\x95\x5C.txt";
  ASSERT_TRUE(WriteFile(dir.File(name), "x\n"));
  ASSERT_TRUE(reader.Open(dir.File(name), "rb"));
  EXPECT_EQ(reader.FileName(), name);
  EXPECT_TRUE(reader.ReadRecord(&fields));
  EXPECT_FALSE(reader.ReadRecord(&fields));
  // A folder named in UTF-8 (あ ends in 0x82) still ends at its "/".
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("\xE3\x81\x82")));
  ASSERT_TRUE(WriteFile(dir.File("\xE3\x81\x82/x.log"), "x\n"));
  ASSERT_TRUE(reader.Open(dir.File("\xE3\x81\x82/x.log"), "rb"));
  EXPECT_EQ(reader.FileName(), "x.log");
}

TEST(CCsvFile, AccessLog) {
  CCsvFile reader;
  ASSERT_TRUE(reader.Open(DataFile("access.log"), "rb"));
  reader.FileFormat = CCsvFile::kAccessLog;
  const std::vector<Record> got = ReadAll(reader);
  const std::vector<AnsiString> expected = {
      "192.0.2.1|||||-|frank|10/Oct/2000:13:55:36 -0700|2000/10/10|Tue|13:55:36|-0700|GET /apache_pb.gif HTTP/1.0|200|"
      "2326|http://www.example.com/start.html|Mozilla/4.08 [en] (Win98; I ;Nav)|access.log",
      "127.0.0.1|||||-|-|10/Oct/2000:13:55:36 -0700|2000/10/10|Tue|13:55:36|-0700|GET / HTTP/1.0|200|2326|||access.log",
      // An apostrophe is no quote; a line cut short (here after a lead byte) has no status: it is
      // answered as a record of no fields, and spoils only its own line.
      "192.0.2.10|||||-|o'brien|10/Oct/2000:13:55:36 -0700|2000/10/10|Tue|13:55:36|-0700|GET /a HTTP/1.0|200|1|||"
      "access.log",
      "",
      // A stamp whose day does not read as a date has no date or weekday.
      "192.0.2.12|||||-|-|5:13:55:36 -0700|||13:55:36|-0700|GET /b HTTP/1.0|200|2|||access.log",
      "192.0.2.13|||||-|-|10/Foo/2000:13:55:36 -0700|||13:55:36|-0700|GET /c HTTP/1.0|200|3|||access.log",
      // A stamp without its zone or without ':' still leaves every later field in its place.
      "192.0.2.2|||||-|-|11/Oct/2000:08:00:01|2000/10/11|Wed|08:00:01||GET /nozone HTTP/1.1|304|-|||access.log",
      "192.0.2.3|||||-|-|someday|||||GET /nocolon HTTP/1.1|404|512|||access.log",
      "192.0.2.4|||||-|-|12/Oct/2000:23:59:59 +0900|2000/10/12|Thu|23:59:59|+0900|GET /q?a=\\\"b\\\" HTTP/1.1|200|10|-|"
      "Agent \\\"quoted\\\" \\\\|access.log",
      "192.0.2.5|||||-|-|12/Oct/2000:23:59:59 +0900|2000/10/12|Thu|23:59:59|+0900|GET / HTTP/1.1|200|10|-|UA|"
      "access.log|1234|extra",
  };
  ASSERT_EQ(got.size(), expected.size()) << Shown(got);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Joined(got[i]), expected[i]) << "line " << i + 1;
  EXPECT_EQ(reader.Separator, ',');
  EXPECT_EQ(reader.QuotePairs, "\"\"");
}

TEST(CCsvFile, SendmailRecordsAcrossNewYear) {
  const std::vector<Record> got = ReadSendmail(DataFile("sendmail_newyear.log"), Month(2024, 1));
  const std::vector<AnsiString> expected = {
      SJ("受信") + "|2023|12/31|Sun|23:59:59|mx|alice@example.com|alice|example.com|com|example||bob@mx.example.jp|bob|"
                  "mx.example.jp|jp|example|mx|192.0.2.10|mail.example.com|com|example|mail|1532|20231231.1@example.com|"
                  "sendmail_newyear.log",
      SJ("送信") + "|2024|01/01|Mon|00:00:04|mx|carol@example.com|carol|example.com|com|example||dave@remote.example.org|"
                  "dave|remote.example.org|org|example|remote|198.51.100.7|mx.remote.example.org|org|example|remote|88|"
                  "c1@example.com|sendmail_newyear.log",
  };
  ASSERT_EQ(got.size(), expected.size()) << Shown(got);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Joined(got[i]), expected[i]) << Show(Joined(got[i]));
}

TEST(CCsvFile, SendmailYearAndCalendar) {
  struct Case {
    std::tm opened;
    const char* stamp;
    const char* date;  // fields 1 to 4
  } cases[] = {
      {Month(2024, 2), "Mar  3 09:00:00", "2023|03/03|Fri|09:00:00"},  // after the month of opening
      {Month(2024, 2), "FEB 29 23:59:60", "2024|03/01|Fri|00:00:00"},  // carried as a calendar does
      {Month(2024, 3), "mar 3 9:0:0", "2024|03/03|Sun|09:00:00"},
      {Month(2024, 3), "Xyz 5 10:00:00", "2024|01/05|Fri|10:00:00"},   // an unknown month is January
      {Month(2024, 3), "Mar 3 10:00", "|||"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string log = std::string(c.stamp) + " mx sendmail[1]: q1: from=<a@b>, size=1\n" + c.stamp +
                            " mx sendmail[1]: q1: to=<c@d>, stat=Sent\n";
    ASSERT_TRUE(WriteFile(dir.File("m.log"), log));
    const std::vector<Record> got = ReadSendmail(dir.File("m.log"), c.opened);
    ASSERT_EQ(got.size(), 1u) << c.stamp;
    ASSERT_EQ(got[0].size(), 26u);
    EXPECT_EQ(got[0][1] + "|" + got[0][2] + "|" + got[0][3] + "|" + got[0][4], c.date) << c.stamp;
  }
}

TEST(CCsvFile, SendmailMessages) {
  const std::vector<Record> got = ReadSendmail(DataFile("sendmail_messages.log"), Month(2024, 3));
  // kind, time, first address, second address, relay address, relay host, size, message id
  std::vector<AnsiString> brief;
  for (const Record& r : got) {
    ASSERT_EQ(r.size(), 26u);
    EXPECT_EQ(r[25], "sendmail_messages.log");
    brief.push_back(r[0] + "|" + r[4] + "|" + r[6] + "|" + r[12] + "|" + r[18] + "|" + r[19] + "|" + r[23] + "|" + r[24]);
  }
  // Records come in the order of the lines that complete them.
  const std::vector<AnsiString> expected = {
      // Interleaved A1 B1 B2 A2: both messages give their record.
      SJ("受信") + "|09:00:02|b@two.example|rb@here.example|192.0.2.2|two.example|200|b1@two.example",
      SJ("受信") + "|09:00:03|a@one.example|ra@here.example|192.0.2.1|one.example|100|a1@one.example",
      // A TLS line first, a three-recipient line and a delivery-status line last: every recipient.
      SJ("受信") + "|09:01:02|c@three.example|x@here.example|192.0.2.3|three.example|300|c1@three.example",
      SJ("受信") + "|09:01:02|c@three.example|y@here.example|192.0.2.3|three.example|300|c1@three.example",
      SJ("受信") + "|09:01:02|c@three.example|z@here.example|192.0.2.3|three.example|300|c1@three.example",
      SJ("受信") + "|09:01:03|c@three.example|w@far.example|192.0.2.3|three.example|300|c1@three.example",
      "Access denied|09:02:00|spam@bad.example|victim@elsewhere.example|203.0.113.5|bad.example|0|",
      "User unknown|09:03:00|someone@else.example|nobody@here.example|192.0.2.77|else.example|0|",
      // A reject or unknown user before the sender line pairs with it, and every recipient counts.
      "Access denied|09:05:00|d@four.example|out@elsewhere.example|192.0.2.4|four.example|400|",
      SJ("受信") + "|09:05:02|d@four.example|r1@here.example|192.0.2.4|four.example|400|d1@four.example",
      SJ("受信") + "|09:05:03|d@four.example|r2@here.example|192.0.2.4|four.example|400|d1@four.example",
      "User unknown|09:06:00|e@five.example|gone@here.example|192.0.2.5|five.example|500|",
      SJ("受信") + "|09:06:02|e@five.example|r3@here.example|192.0.2.5|five.example|500|e1@five.example",
      SJ("受信") + "|09:06:03|e@five.example|r4@here.example|192.0.2.5|five.example|500|e1@five.example",
  };
  EXPECT_EQ(brief, expected) << Shown(got);
}

// Messages logged the way a busy server logs them: the lines of three messages at a time merged
// at random, each message in its own order, with status lines among the recipients. Every
// recipient yields its record, also in a long message with other messages' lines among its own.
TEST(CCsvFile, SendmailInterleavedAndLongMessages) {
  std::string log;
  const auto line = [](int id, const std::string& item) {
    return "Jun  1 10:00:00 mx sendmail[9]: q" + std::to_string(id) + ": " + item + "\n";
  };
  std::set<std::string> expected;
  std::mt19937 random(7);
  for (int block = 0; block < 40; ++block) {
    std::vector<std::vector<std::string>> messages(3);
    for (int k = 0; k < 3; ++k) {
      const int id = block * 3 + k;
      const std::string sender = "s" + std::to_string(id) + "@x";
      std::vector<std::string>& lines = messages[k];
      if (random() % 4 == 0) lines.push_back(line(id, "STARTTLS=server, relay=x, version=TLSv1.3"));
      lines.push_back(line(id, "from=<" + sender + ">, size=" + std::to_string(id) + ", class=0"));
      for (int r = 0, n = 1 + random() % 2; r < n; ++r) {
        lines.push_back(line(id, "to=<r" + std::to_string(r) + "@y>, delay=00:00:01, stat=Sent"));
        expected.insert(sender + ">r" + std::to_string(r) + "@y");
      }
      if (random() % 3 == 0) lines.push_back(line(id, "q" + std::to_string(id) + "b: DSN: Service unavailable"));
    }
    for (size_t next[3] = {0, 0, 0}; next[0] + next[1] + next[2] <
                                     messages[0].size() + messages[1].size() + messages[2].size();) {
      const int k = random() % 3;
      if (next[k] < messages[k].size()) log += messages[k][next[k]++];
    }
  }
  // One message longer than the read-ahead window, with other messages' lines among its own.
  log += line(500, "from=<big@x>, size=1");
  for (int r = 0; r < 150; ++r) {
    log += line(500, "to=<big" + std::to_string(r) + "@y>, stat=Sent");
    expected.insert("big@x>big" + std::to_string(r) + "@y");
    if (r % 40 == 0) log += line(600 + r, "from=<lonely@x>, size=1");
  }
  // And one recipient line of some kilobytes.
  std::string recipients;
  for (int r = 0; r < 120; ++r) {
    recipients += "<wide" + std::to_string(r) + "@y>,";
    expected.insert("wide@x>wide" + std::to_string(r) + "@y");
  }
  log += line(700, "from=<wide@x>, size=1") + line(700, "to=" + recipients + " delay=00:00:01, stat=Sent");
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("busy.log"), log));
  const std::vector<Record> got = ReadSendmail(dir.File("busy.log"), Month(2024, 6));
  std::multiset<std::string> pairs;
  for (const Record& r : got) pairs.insert(r[6] + ">" + r[12]);
  EXPECT_EQ(std::set<std::string>(pairs.begin(), pairs.end()), expected);
  EXPECT_EQ(pairs.size(), expected.size());
}

// What the reader holds between records stays near what it keeps: a line's copy for one recipient
// is as long as that recipient's line, and the buffer of an oversized line is given back.
TEST(CCsvFile, SendmailMemoryBetweenRecords) {
  const std::string from = "Jun  1 10:00:00 mx sendmail[9]: q1: from=<s@x>, size=1\n";
  std::string recipients;
  for (int r = 0; r < 4000; ++r) recipients += "<r" + std::to_string(r) + "@y>,";
  const struct {
    const char* what;
    std::string log;
  } cases[] = {
      {"4000 recipients on one line", from + "Jun  1 10:00:01 mx sendmail[9]: q1: to=" + recipients + " stat=Sent\n"},
      {"an 8 MB line", std::string(8 << 20, 'x') + "\n" + from + "Jun  1 10:00:01 mx sendmail[9]: q1: to=<r@y>,\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFile(dir.File("m.log"), c.log));
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(dir.File("m.log"), "rb"));
    reader.FileFormat = CCsvFile::kSendmailLog;
    TStringList fields;
    const long long before = HeapInUse();
    ASSERT_TRUE(reader.ReadRecord(&fields)) << c.what;
    EXPECT_LT(HeapInUse() - before, 4LL << 20) << c.what;
  }
}

TEST(CsvWriting, QuoteAndJoin) {
  const struct {
    AnsiString in, out;
  } cases[] = {
      {"abc", "abc"},
      {"", ""},
      {"a\"b", "\"a\"\"b\""},
      {"a b", "\"a b\""},
      {"a,b", "\"a,b\""},
      {"a\tb", "\"a\tb\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"\x95\x5C", "\x95\x5C"},  // a trail byte is never looked at
      {"x\x82", "x\x82"},          // a lead byte at the end stays alone
      {"\x81\x22", "\"\x81\"\"\""},  // nor does one before a quote
      {"x\xE3\x80\x90,y", "\"x\xE3\x80\x90,y\""},
      {"it's", "\"it's\""},
      {"\x81\x40x", "\"\x81\x40x\""},  // full-width blanks at either end
      {"x\x81\x40", "\"x\x81\x40\""},
      {"x\x81\x40y", "x\x81\x40y"},
      {"\xEF\xBB\xBFx", "\"\xEF\xBB\xBFx\""},  // a byte-order mark first
      {"a\r\nb", "\"a\r\nb\""},                 // line breaks as they are stored
      {"a\x1A", "\"a\x1A\""},                     // a Ctrl-Z last, which could end the file
      {"\x1A" "a", "\x1A" "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteCsvField(c.in), c.out) << Show(c.in);

  TStringList fields;
  fields.Add("a");
  fields.Add("b c");
  fields.Add("");
  EXPECT_EQ(JoinCsvFields(&fields, ','), "a,\"b c\",");
  EXPECT_EQ(JoinCsvFields(&fields, '\t'), "a\t\"b c\"\t");
  // What is written reads back as the same fields, also as the last of a file.
  const std::vector<Record> back = ReadBytes(JoinCsvFields(&fields, ',') + "\n");
  EXPECT_EQ(back, (std::vector<Record>{{"a", "b c", ""}}));
  fields.Add("z\x1A");
  EXPECT_EQ(ReadBytes(JoinCsvFields(&fields, ',') + "\r\n"), (std::vector<Record>{{"a", "b c", "", "z\x1A"}}));
  // A record of one empty field is no empty line.
  TStringList empty;
  empty.Add("");
  EXPECT_EQ(JoinCsvFields(&empty, ','), "\"\"");
}

namespace {

// Writes the records with JoinCsvFields and reads them back with the import's settings, as the
// Shift_JIS the program writes.
std::vector<Record> RoundTrip(const std::vector<Record>& records, char separator, const char* lineEnd) {
  std::string bytes;
  TStringList fields;
  for (const Record& r : records) {
    fields.Clear();
    for (const AnsiString& f : r) fields.Add(f);
    bytes += JoinCsvFields(&fields, separator) + lineEnd;
  }
  return ReadBytes(bytes, {separator, CCsvFile::kImportQuotePairs, 1, CCsvFile::kDelimited, CCsvFile::kShiftJisCode});
}

}  // namespace

// Public files written by other programs: each reads with the counts found by other tools
// (data/real/SOURCES.md), and what the export writes of its records imports as the same records.
TEST(CsvWriting, RealFilesRoundTrip) {
  const struct {
    const char* file;
    int format;
    size_t records;
    std::set<size_t> fields;  // the field counts its records have
  } cases[] = {
      {"postal-codes-cp932.csv", CCsvFile::kDelimited, 4165, {15}},
      {"hydrants-cp932.csv", CCsvFile::kDelimited, 2569, {16}},
      {"statistics-cp932.csv", CCsvFile::kDelimited, 49, {13}},
      {"sample-sjis-no-final-lf.csv", CCsvFile::kDelimited, 4, {4}},
      {"rfc-comma_in_quotes.csv", CCsvFile::kDelimited, 2, {5}},
      {"rfc-escaped_quotes.csv", CCsvFile::kDelimited, 3, {2}},
      {"rfc-json.csv", CCsvFile::kDelimited, 2, {2}},
      {"rfc-newlines.csv", CCsvFile::kDelimited, 4, {3}},
      {"rfc-quotes_and_newlines.csv", CCsvFile::kDelimited, 3, {2}},
      {"rfc-utf8.csv", CCsvFile::kDelimited, 3, {3}},
      {"access-combined-10000.log", CCsvFile::kAccessLog, 10000, {18}},
      {"access-mixed.log", CCsvFile::kAccessLog, 15, {18, 19}},  // vhost lines have a field more
      {"access-short.log", CCsvFile::kAccessLog, 3, {18}},
      {"access-damaged.log", CCsvFile::kAccessLog, 3, {18}},
      {"sendmail-1.log", CCsvFile::kSendmailLog, 8, {26}},
      {"sendmail-2.log", CCsvFile::kSendmailLog, 8, {26}},
  };
  for (const auto& c : cases) {
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(DataFile("real/") + c.file, "rb")) << c.file;
    reader.QuotePairs = CCsvFile::kImportQuotePairs;
    reader.FileFormat = c.format;
    const std::vector<Record> records = ReadAll(reader);
    EXPECT_EQ(records.size(), c.records) << c.file;
    std::set<size_t> counts;
    for (const Record& r : records) counts.insert(r.size());
    EXPECT_EQ(counts, c.fields) << c.file;
    EXPECT_EQ(RoundTrip(records, ',', "\r\n"), records) << c.file;
  }
}

// Fields of any bytes, made mostly of what quoting is about, written and read back under both
// separators of the export.
TEST(CsvWriting, GeneratedFieldsRoundTrip) {
  static const char* const kPieces[] = {"\"", "'", ",", "\t", " ", "\r", "\n", "\r\n", "\x81\x40", "\xEF\xBB\xBF",
                                        "\x82", "\x81\x22", "\x95\x5C", "\xE3\x80\x90", "a", "\x00"};
  std::mt19937 random(22);
  std::vector<Record> records;
  for (int r = 0; r < 3000; ++r) {
    Record record(1 + random() % 4);
    for (AnsiString& field : record) {
      for (int k = random() % 7; k > 0; --k) {
        if (random() % 3 == 0)
          field.push_back(static_cast<char>(random() % 256));
        else
          field += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
      }
    }
    records.push_back(record);
  }
  for (int b = 0; b < 256; ++b) records.push_back({AnsiString(1, static_cast<char>(b)), "x"});
  records.push_back({""});
  // The changes a round trip makes: a byte that is no character of Shift_JIS (a lead byte whose
  // next byte in the field cannot be its second: what follows the field in the file, a quote, a
  // separator or a line end, cannot be either) reads back as "?"; a stored CR LF is written as it
  // is and reads back as LF; and a record holding a NUL byte is refused when it is read back (no
  // fields).
  const auto character = [](const AnsiString& field) {
    AnsiString out = field;
    for (size_t i = 0; i < out.size();) {
      const auto c = static_cast<unsigned char>(out[i]);
      if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
        ++i;
      } else if (IsSjisLeadByte(c) && i + 1 < out.size() && IsSjisTrailByte(static_cast<unsigned char>(out[i + 1]))) {
        i += 2;
      } else {
        out[i++] = '?';
      }
    }
    return out;
  };
  std::vector<Record> expected = records;
  for (Record& record : expected) {
    for (AnsiString& field : record) {
      field = character(field);
      for (size_t at = 0; (at = field.find("\r\n", at)) != AnsiString::npos; ++at) field.erase(at, 1);
    }
    if (std::any_of(record.begin(), record.end(), [](const AnsiString& f) { return f.find('\0') != AnsiString::npos; }))
      record.clear();
  }
  for (const char separator : {',', '\t'}) {
    const std::vector<Record> back = RoundTrip(records, separator, "\n");
    ASSERT_EQ(back.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
      EXPECT_EQ(back[i], expected[i]) << "record " << i << ": " << Shown({records[i]}) << " read " << Shown({back[i]});
  }
}

// Open messages are kept for kCloseAfterLines lines of the log and no longer, so that a long log
// of messages is read in the memory of that many lines.
TEST(CCsvFile, SendmailOpenMessagesStayBounded) {
  const auto line = [](const std::string& id, const char* item) {
    return "Jun  1 10:00:00 m sm-mta[1]: " + id + ": " + item + "\n";
  };
  const int messages = 120000;
  const int within = static_cast<int>(CCsvFile::kCloseAfterLines) - 1000;  // lines before "near" continues
  std::string log = line("near", "from=<n@x>,") + line("far", "from=<f@x>,");
  for (int i = 0; i < messages; ++i) {
    const std::string id = "q" + std::to_string(i);
    log += line(id, "from=<s@x>,") + line(id, "to=<r@y>,");
    if (2 * i + 2 == within) log += line("near", "to=<n@y>,");
  }
  log += line("far", "to=<f@y>,");
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("m.log"), log));
  CCsvFile reader;
  ASSERT_TRUE(reader.Open(dir.File("m.log"), "rb"));
  reader.FileFormat = CCsvFile::kSendmailLog;
  TStringList fields;
  long long heapAtHalf = 0, heapAtEnd = 0;
  std::set<std::string> recipients;
  for (int records = 1;; ++records) {
    fields.Clear();
    if (!reader.ReadRecord(&fields)) break;
    if (fields[12] != "r@y") recipients.insert(fields[12]);
    if (records == messages / 2) heapAtHalf = HeapInUse();
    if (records == messages) heapAtEnd = HeapInUse();
  }
  // "near" continued in time; "far" had been closed when its recipient came.
  EXPECT_EQ(recipients, std::set<std::string>{"n@y"});
  // Another 60,000 messages kept open would take several megabytes.
  EXPECT_LT(heapAtEnd - heapAtHalf, 1LL << 20);
}
