// The import: the worker on its own (no dialog), then through the database handle with its
// progress dialog and result box played by the modal handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "foundation/CvMessageUnit.h"
#include "platform/FileLock.h"
#include "query/CsvFile.h"
#include "query/DbHandle.h"
#include "query/ReadingDlgUnit.h"
#include "query/ReadingTh.h"
#include "query/RecInserter.h"
#include "query/RecordPipe.h"
#include "tests/query/QueryTestSupport.h"

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// A column map: entry k names the column, its object is the source field index.
std::unique_ptr<TStringList> Map(std::initializer_list<std::pair<const char*, int>> entries) {
  auto map = std::make_unique<TStringList>();
  for (const auto& e : entries) map->AddObject(e.first, reinterpret_cast<void*>(intptr_t(e.second)));
  return map;
}

struct Counts {
  int done, success, errors;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{done " << c.done << ", success " << c.success << ", errors " << c.errors << "}";
}

// The worker's notes of its last run (RunWorker).
std::vector<AnsiString> g_notes;

// Runs the worker over a file without any dialog and waits for it.
Counts RunWorker(CRecFileList& files, CCsvFile& reader, const TStrings* map, const AnsiString& table, int skip,
                 int limit) {
  TReadingTh thread(true);
  thread.FileList = &files;
  thread.Reader = &reader;
  thread.ColumnMap = const_cast<TStrings*>(map);
  thread.TableName = table;
  thread.SkipCount = skip;
  thread.RecordLimit = limit;
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(thread.Failure, "");
  g_notes = thread.Notes;
  return {thread.RecordsDone, thread.SuccessCount, thread.ErrorCount};
}

Counts RunWorker(CRecFileList& files, const std::string& path, const TStrings* map, const AnsiString& table, int skip,
                 int limit) {
  CCsvFile reader;
  EXPECT_TRUE(reader.Open(path, "rb"));
  return RunWorker(files, reader, map, table, skip, limit);
}

// The count display shows every record while the scope lives.
struct EveryRecordShown {
  EveryRecordShown() { TReadingTh::DisplayMs = 0; }
  ~EveryRecordShown() { TReadingTh::DisplayMs = saved; }
  const uint32_t saved = TReadingTh::DisplayMs;
};

// A line of the worker's notes: a refused ("エラー") or noted ("注意") cause, its count and the lines
// named ("ほか" follows when there were more).
AnsiString Note(const char* kind, const AnsiString& cause, int count, const std::string& lines) {
  const int named = 1 + int(std::count(lines.begin(), lines.end(), ','));
  return Format(SJ("%s: %s（%d 件: %s 行目%s）").c_str(), Utf8ToSjis(kind).c_str(), cause.c_str(), count, lines.c_str(),
                count > named ? SJ("ほか").c_str() : "");
}

// Column a of table t takes each value once: a repeated one is refused with a message.
void MakeUnique(CRecFileList& files) {
  TStringList names, options;
  names.Add("a");
  options.Add(ColOptToText(kvrOptUnique, "", ""));
  ASSERT_EQ(files.SetColumnInfo("t", names, options), 1);
}

// Five records "r1,x1" ... "r5,x5".
const char* const kFive = "r1,x1\nr2,x2\nr3,x3\nr4,x4\nr5,x5\n";

}  // namespace

TEST(ReadingTh, SkipAndLimit) {
  const struct {
    int skip, limit;
    std::vector<std::string> rows;
    Counts counts;
  } cases[] = {
      {3, 2, {"r4|x4", "r5|x5"}, {2, 2, 0}},
      {1, 2, {"r2|x2", "r3|x3"}, {2, 2, 0}},
      {0, 0, {}, {0, 0, 0}},
      {0, -1, {"r1|x1", "r2|x2", "r3|x3", "r4|x4", "r5|x5"}, {5, 5, 0}},
      {9, -1, {}, {0, 0, 0}},  // a file shorter than the records to skip
  };
  for (const auto& c : cases) {
    TestDb db;
    db.MakeTable("t", {{"a", "string"}, {"b", "string"}});
    WriteBytes(db.dir.File("in.csv"), kFive);
    auto map = Map({{"a", 0}, {"b", 1}});
    EXPECT_EQ(RunWorker(db.files, db.dir.File("in.csv"), map.get(), "t", c.skip, c.limit), c.counts)
        << c.skip << " " << c.limit;
    EXPECT_EQ(ListRows(db.files, "t.a, t.b", "", ""), c.rows) << c.skip << " " << c.limit;
  }
}

TEST(ReadingTh, ColumnMaps) {
  const std::string file = "f0,f1,f2,f3\nshort\n";
  const struct {
    const char* name;
    std::unique_ptr<TStringList> map;
    std::vector<std::string> rows;  // columns a|b|c
  } cases[] = {
      {"identity", Map({{"a", 0}, {"b", 1}, {"c", 2}}), {"f0|f1|f2", "short||"}},
      {"fields 0, 2, 3 to positions 0, 1, 2", Map({{"a", 0}, {"b", 2}, {"c", 3}}), {"f0|f2|f3", "short||"}},
      // A source beyond the record's fields supplies nothing (the second record has one field).
      {"beyond the fields", Map({{"a", 0}, {"b", 3}, {"c", 9}}), {"f0|f3|", "short||"}},
      // Entries out of source order still take their own field.
      {"swapped", Map({{"a", 1}, {"b", 0}, {"c", 2}}), {"f1|f0|f2", "|short|"}},
      {"a column the table lacks", Map({{"a", 0}, {"zz", 1}, {"c", 2}}), {"f0||f2", "short||"}},
  };
  for (const auto& c : cases) {
    TestDb db;
    db.MakeTable("t", {{"a", "string"}, {"b", "string"}, {"c", "string"}});
    WriteBytes(db.dir.File("in.csv"), file);
    EXPECT_EQ(RunWorker(db.files, db.dir.File("in.csv"), c.map.get(), "t", 0, -1), (Counts{2, 2, 0})) << c.name;
    EXPECT_EQ(ListRows(db.files, "t.a, t.b, t.c", "", ""), c.rows) << c.name;
  }
}

// Names the condition lexer would cut apart ("1月", "a-b", a blank inside) keep their values.
TEST(ReadingTh, ColumnNamesAreTakenWhole) {
  TestDb db;
  const AnsiString month = SJ("1月");
  db.files.AddTable(db.File("t"), "t");
  for (const AnsiString& name : {month, AnsiString("a-b"), AnsiString("two words"), AnsiString("z")})
    ASSERT_EQ(db.files.AddColumn("t", name, "string", 20), 1) << name;
  WriteBytes(db.dir.File("in.csv"), "v1,v2,v3,v4\n");
  auto map = Map({{"", 0}, {"a-b", 1}, {"two words", 2}, {"z", 3}});
  map->SetString(0, month);
  EXPECT_EQ(RunWorker(db.files, db.dir.File("in.csv"), map.get(), "t", 0, -1), (Counts{1, 1, 0}));
  for (int column = 1; column <= 4; ++column) EXPECT_EQ(db.Field("t", 1, column), Format("v%d", column));
}

// Through one inserter the tables hold exactly what one InsertRecord per record stores.
TEST(ReadingTh, StoresWhatSingleInsertsStore) {
  TestDb db;
  for (const char* t : {"bulk", "single"})
    db.MakeTable(t, {{"id", "unsigned"}, {"name", "string"}, {"amount", "real"}, {"tags", "keyword"}});
  const std::string csv = Utf8ToSjis(
      "1,佐藤,12.5,\"a,b\"\n2,,,c\n3,\"ソ表\"\n\n4,  blank  ,1000,\"\"\n5,鈴木,-0.25,a,extra\n");
  WriteBytes(db.dir.File("in.csv"), csv);
  auto map = Map({{"id", 0}, {"name", 1}, {"amount", 2}, {"tags", 3}});
  EXPECT_EQ(RunWorker(db.files, db.dir.File("in.csv"), map.get(), "bulk", 0, -1), (Counts{5, 5, 0}));

  CCsvFile reader;
  ASSERT_TRUE(reader.Open(db.dir.File("in.csv"), "rb"));
  TStringList fields;
  while (reader.ReadRecord(&fields)) {
    EXPECT_TRUE(db.files.InsertRecord(map->CommaText(), "single", fields));
    fields.Clear();
  }
  const AnsiString columns = "__REC__ID__, id, name, amount, tags";
  const auto bulk = ListRows(db.files, columns, "bulk", "");
  EXPECT_EQ(bulk.size(), 5u);
  EXPECT_EQ(bulk, ListRows(db.files, columns, "single", ""));
}

// Public files of other programs import as the reader reads them, every record a success.
TEST(ReadingTh, RealFilesImportWhole) {
  const struct {
    const char* file;
    int format;
    int fields, records;
  } cases[] = {
      {"statistics-cp932.csv", CCsvFile::kDelimited, 13, 49},
      {"rfc-utf8.csv", CCsvFile::kDelimited, 3, 3},
      {"access-mixed.log", CCsvFile::kAccessLog, 18, 15},
      {"sendmail-1.log", CCsvFile::kSendmailLog, 26, 8},
  };
  for (const auto& c : cases) {
    TestDb db;
    db.files.AddTable(db.File("t"), "t");
    auto map = std::make_unique<TStringList>();
    for (int k = 0; k < c.fields; ++k) {
      ASSERT_EQ(db.files.AddColumn("t", Format("f%d", k), "string", 40), 1);
      map->AddObject(Format("f%d", k), reinterpret_cast<void*>(intptr_t(k)));
    }
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(DataFile("real/") + c.file, "rb")) << c.file;
    reader.QuotePairs = CCsvFile::kImportQuotePairs;
    reader.FileFormat = c.format;
    EXPECT_EQ(RunWorker(db.files, reader, map.get(), "t", 0, -1), (Counts{c.records, c.records, 0})) << c.file;
    EXPECT_EQ(ListRows(db.files, "t.f0", "", "").size(), size_t(c.records)) << c.file;
  }
}

TEST(ReadingTh, RefusedRecordsAreCounted) {
  TestDb db;
  db.MakeTable("t", {{"a", "string"}, {"b", "string"}});
  MakeUnique(db.files);
  WriteBytes(db.dir.File("in.csv"), "k1,x\nk2,x\nk1,again\nk3,x\n");
  auto map = Map({{"a", 0}, {"b", 1}});
  // The table's message is no box of its own: the worker tells it with the line it refused.
  {
    MessageCatcher messages;
    EXPECT_EQ(RunWorker(db.files, db.dir.File("in.csv"), map.get(), "t", 0, -1), (Counts{4, 3, 1}));
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(g_notes, (std::vector<AnsiString>{
                           Note("エラー", Format(SJ("項目'%s'の内容'%s'が重複しています。").c_str(), "a", "k1"), 1, "3")}));
  }
  EXPECT_EQ(ListRows(db.files, "t.a, t.b", "", ""), (std::vector<std::string>{"k1|x", "k2|x", "k3|x"}));

  // A table name that names no table: every record fails, and the table is looked for once.
  MessageCatcher messages;
  EXPECT_EQ(RunWorker(db.files, db.dir.File("in.csv"), map.get(), "nowhere", 0, -1), (Counts{4, 0, 4}));
  EXPECT_TRUE(messages.texts.empty());
  EXPECT_EQ(g_notes, (std::vector<AnsiString>{
                         Note("エラー", Format(SJ("テーブル名 %s が不正です。").c_str(), "nowhere"), 4, "1, 2, 3, 4")}));
}

// A value for an integer column that is no whole number as written would be stored as its leading
// digits, or as 0: its record is refused and told with the column and its lines.
TEST(ReadingTh, ValuesThatAreNoWholeNumbersAreRefused) {
  TestDb db;
  db.MakeTable("t", {{"n", "int"}, {"u", "unsigned"}, {"s", "string"}});
  WriteBytes(db.dir.File("in.csv"), Utf8ToSjis("n,u,s\n1,2,a\n\"1,200\",1,b\n12.7,1,c\n１２３,1,d\nabc,1,e\n"
                                               "\" 42 \",+3,f\n-7,0,g\n,,h\n5,0x1F,i\n"));
  auto map = Map({{"n", 0}, {"u", 1}, {"s", 2}});
  EXPECT_EQ(RunWorker(db.files, db.dir.File("in.csv"), map.get(), "t", 0, -1), (Counts{10, 4, 6}));
  EXPECT_EQ(g_notes, (std::vector<AnsiString>{SJ("文字コード: Shift_JIS として読みました"),
                                               Note("エラー", SJ("項目 n の値が整数ではない行"), 5, "1, 3, 4, 5, 6"),
                                               Note("エラー", SJ("項目 u の値が整数ではない行"), 1, "10")}));
  EXPECT_EQ(ListRows(db.files, "t.n, t.u, t.s", "", ""), (std::vector<std::string>{"1|2|a", "42|3|f", "-7|0|g", "0|0|h"}));
}

// A real column likewise: a value that is no number as written would be stored as 0 or as its
// leading digits. The empty field of a CSV file and a log's "-" are its empty value, 0.
TEST(ReadingTh, ValuesThatAreNoNumbersAreRefusedByRealColumns) {
  const struct {
    const char* what;
    int format;
    std::string bytes;
    Counts counts;
    std::vector<AnsiString> notes;
    std::vector<std::string> rows;  // r|s
  } cases[] = {
      {"CSV", CCsvFile::kDelimited,
       Utf8ToSjis("1.5,a\n-,b\nabc,c\n,d\n +2 ,e\n-0.25,f\n1E3,g\n\"1,200\",h\n.5,i\n１．５,j\n1.2.3,k\n"),
       {11, 5, 6},
       {SJ("文字コード: Shift_JIS として読みました"), Note("エラー", SJ("項目 r の値が数値ではない行"), 6, "2, 3, 7, 8, 10")},
       {"1.5|a", "0|d", "+2|e", "-0.25|f", ".5|i"}},
      {"access log", CCsvFile::kAccessLog,
       "192.0.2.1 - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 304 -\n"
       "192.0.2.1 - - [10/Oct/2000:13:55:37 -0700] \"GET /a HTTP/1.0\" 200 12.5\n"
       "192.0.2.1 - - [10/Oct/2000:13:55:38 -0700] \"GET /b HTTP/1.0\" 200 x\n",
       {3, 2, 1},
       {Note("エラー", SJ("項目 r の値が数値ではない行"), 1, "3")},
       {"0|304", "12.5|200"}},
  };
  for (const auto& c : cases) {
    TestDb db;
    db.MakeTable("t", {{"r", "real"}, {"s", "string"}});
    WriteBytes(db.dir.File("in.txt"), c.bytes);
    const int field = c.format == CCsvFile::kAccessLog ? 14 : 0;
    auto map = Map({{"r", field}, {"s", field == 0 ? 1 : 13}});
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(db.dir.File("in.txt"), "rb"));
    reader.FileFormat = c.format;
    EXPECT_EQ(RunWorker(db.files, reader, map.get(), "t", 0, -1), c.counts) << c.what;
    EXPECT_EQ(g_notes, c.notes) << c.what;
    EXPECT_EQ(ListRows(db.files, "t.r, t.s", "", ""), c.rows) << c.what;
  }
}

TEST(ReadingTh, StopRequestedBeforeStartImportsNothing) {
  TestDb db;
  db.MakeTable("t", {{"a", "string"}});
  WriteBytes(db.dir.File("in.csv"), kFive);
  CCsvFile reader;
  ASSERT_TRUE(reader.Open(db.dir.File("in.csv"), "rb"));
  auto map = Map({{"a", 0}});
  TReadingTh thread(true);
  thread.FileList = &db.files;
  thread.Reader = &reader;
  thread.ColumnMap = map.get();
  thread.TableName = "t";
  thread.Terminate();
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(thread.RecordsDone, 0);
  EXPECT_EQ(ListRows(db.files, "t.a", "", ""), std::vector<std::string>{});
}

// ---- Records read on a thread of their own, in batches ----

namespace {

// Records "r1,x1" ... "rN,xN".
std::string Numbered(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += Format("r%d,x%d\n", i, i);
  return text;
}

// The next record the reader gives, as comma text; "end" at the end of the input.
std::string NextRecord(CCsvFile& reader) {
  TStringList fields;
  return reader.ReadRecord(&fields) ? fields.CommaText() : "end";
}

}  // namespace

// Skips and limits that fall inside and across batches take exactly their records, and a limit
// leaves the reader right after the last record that could be taken.
TEST(ReadingTh, SkipAndLimitAcrossBatches) {
  constexpr int kRecords = 3 * CRecordPipe::kBatchRecords + 17;
  const struct {
    int skip, limit, done;
  } cases[] = {
      {0, CRecordPipe::kBatchRecords, CRecordPipe::kBatchRecords},
      {0, CRecordPipe::kBatchRecords + 44, CRecordPipe::kBatchRecords + 44},
      {CRecordPipe::kBatchRecords - 1, 2, 2},
      {2 * CRecordPipe::kBatchRecords + 3, -1, CRecordPipe::kBatchRecords + 14},
      {kRecords - 10, 25, 10},
      {0, -1, kRecords},
  };
  for (const auto& c : cases) {
    TestDb db;
    db.MakeTable("t", {{"a", "string"}, {"b", "string"}});
    WriteBytes(db.dir.File("in.csv"), Numbered(kRecords));
    auto map = Map({{"a", 0}, {"b", 1}});
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(db.dir.File("in.csv"), "rb"));
    EXPECT_EQ(RunWorker(db.files, reader, map.get(), "t", c.skip, c.limit), (Counts{c.done, c.done, 0}))
        << c.skip << " " << c.limit;
    std::vector<std::string> rows;
    for (int i = c.skip + 1; i <= c.skip + c.done; ++i) rows.push_back(Format("r%d|x%d", i, i));
    EXPECT_EQ(ListRows(db.files, "t.a, t.b", "", ""), rows) << c.skip << " " << c.limit;
    const int next = c.skip + c.done + 1;
    EXPECT_EQ(NextRecord(reader), next <= kRecords ? Format("r%d,x%d", next, next) : "end") << c.skip << " " << c.limit;
  }
}

TEST(ReadingTh, EmptyInput) {
  for (const char* text : {"", "\n\r\n\n"}) {
    for (const auto& [skip, limit] : {std::pair{0, -1}, std::pair{2, 5}}) {
      TestDb db;
      db.MakeTable("t", {{"a", "string"}});
      WriteBytes(db.dir.File("in.csv"), text);
      auto map = Map({{"a", 0}});
      EXPECT_EQ(RunWorker(db.files, db.dir.File("in.csv"), map.get(), "t", skip, limit), (Counts{0, 0, 0}));
      EXPECT_EQ(ListRows(db.files, "t.a", "", ""), std::vector<std::string>{});
    }
  }
}

// A stop request while records are read ahead: the worker stops after the record it was inserting,
// the counts agree with the table, and the reading has ended between two records (the reader goes on
// where it stopped, some records ahead, from this thread alone).
TEST(ReadingTh, StopMidImport) {
  constexpr int kRecords = 8 * CRecordPipe::kBatchRecords, kStopAt = CRecordPipe::kBatchRecords + 100;
  TestDb db;
  db.MakeTable("t", {{"a", "string"}, {"b", "string"}});
  MakeUnique(db.files);
  std::string text = Numbered(kRecords);
  // Record kStopAt repeats record 1's key; the stop comes while the worker shows its count.
  const std::string stopLine = Format("r%d,", kStopAt);
  text.replace(text.find("\n" + stopLine) + 1, stopLine.size(), "r1,");
  WriteBytes(db.dir.File("in.csv"), text);
  auto map = Map({{"a", 0}, {"b", 1}});
  CCsvFile reader;
  ASSERT_TRUE(reader.Open(db.dir.File("in.csv"), "rb"));
  TReadingTh thread(true);
  thread.FileList = &db.files;
  thread.Reader = &reader;
  thread.ColumnMap = map.get();
  thread.TableName = "t";
  EveryRecordShown shown;
  TForm form(Application);
  auto* count = new TEdit(&form);
  count->OnChange = [&](TObject*) {
    if (count->Text() == IntToStr(kStopAt)) thread.Terminate();
  };
  thread.CountDisplay = count;
  int boxes = 0;
  ModalHandlerScope scope([&](TForm* f) {
    ++boxes;
    PressButton(f, SJ("ＯＫ"));
  });
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ((Counts{thread.RecordsDone, thread.SuccessCount, thread.ErrorCount}), (Counts{kStopAt, kStopAt - 1, 1}));
  EXPECT_EQ(thread.Notes, (std::vector<AnsiString>{Note("エラー", Format(SJ("項目'%s'の内容'%s'が重複しています。").c_str(), "a", "r1"),
                                                          1, IntToStr(kStopAt))}));
  EXPECT_EQ(ListRows(db.files, "t.a", "", "").size(), size_t(kStopAt - 1));

  const std::string next = NextRecord(reader);
  ASSERT_EQ(next[0], 'r') << next;
  int at = std::stoi(next.substr(1));
  EXPECT_GT(at, kStopAt);
  EXPECT_LE(at, kStopAt + CRecordPipe::kBatches * CRecordPipe::kBatchRecords);
  while (++at <= kRecords) ASSERT_EQ(NextRecord(reader), Format("r%d,x%d", at, at));
  EXPECT_EQ(NextRecord(reader), "end");
}

// ---- Through the database handle and its dialog ----

namespace {

// Plays the user of an import: watches the progress dialog until it closes itself (letting onCount
// act on each count it shows), answers the message boxes with OK, and keeps what it saw.
struct ImportUser {
  std::function<void(const AnsiString&)> onCount;
  std::vector<AnsiString> boxes, boxCaptions;
  AnsiString caption, label, buttonAtStart, countAtStart, buttonAtEnd, countAtEnd;
  int buttonX = -1, buttonY = -1;
  ModalHandlerScope scope{[this](TForm* f) { Handle(f); }};

  void Handle(TForm* f) {
    if (auto* box = dynamic_cast<TCvMessageDlg*>(f)) {
      boxes.push_back(box->Label1->Caption());
      boxCaptions.push_back(box->Caption());
      PressButton(f, SJ("ＯＫ"));
      return;
    }
    auto* d = dynamic_cast<TReadingDlg*>(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ReadingDlg, d);
    caption = d->Caption();
    label = d->Label1->Caption();
    buttonAtStart = d->OKBtn->Caption();
    countAtStart = d->CountEdit->Text();
    buttonX = d->Left() + d->OKBtn->Left() + d->OKBtn->Width() / 2;
    buttonY = d->Top() + d->OKBtn->Top() + d->OKBtn->Height() / 2;
    // The thread's first count waits for this thread, which runs it from here on.
    if (onCount) d->CountEdit->OnChange = [this, d](TObject*) { onCount(d->CountEdit->Text()); };
    EXPECT_TRUE(PumpUntil([d] { return d->ModalResult() != mrNone; }, 60000));
    buttonAtEnd = d->OKBtn->Caption();
    countAtEnd = d->CountEdit->Text();
  }
};

struct HandleDb {
  HandleDb() {
    handle.AddTable(dir.File("t.kv"), "t");
    EXPECT_TRUE(handle.AddColumn("t", "a", "string", 20));
    EXPECT_TRUE(handle.AddColumn("t", "b", "string", 20));
  }
  std::vector<std::string> Rows() { return ListRows(*handle.GetRecFileList(), "t.a, t.b", "", ""); }
  TempDir dir;
  CDbHandle handle;
};

}  // namespace

TEST(ReadingDlg, TextsAndCountsOfAnImport) {
  HandleDb db;
  WriteBytes(db.dir.File("in.csv"), kFive);
  auto map = Map({{"a", 0}, {"b", 1}});
  SetCursorPos(300, 200);
  ImportUser user;
  CCsvFile reader;
  ASSERT_TRUE(reader.Open(db.dir.File("in.csv"), "rb"));
  EXPECT_EQ(db.handle.ImportRecords(&reader, 1, -1, "t", map.get()), 4);
  EXPECT_EQ(ReadingDlg, nullptr);

  EXPECT_EQ(user.caption, SJ("読み込み中・・・"));
  EXPECT_EQ(user.label, SJ("読み込んだレコード数"));
  EXPECT_EQ(user.buttonAtStart, SJ("中止"));
  EXPECT_EQ(user.countAtStart, "0");
  EXPECT_EQ(user.buttonAtEnd, SJ("閉じる"));
  EXPECT_EQ(user.countAtEnd, "4");
  int x = 0, y = 0;
  GetCursorPos(x, y);
  if (x == 300 && y == 200) {  // the window system moves the pointer: the button came up under it
    EXPECT_EQ(user.buttonX, 300);
    EXPECT_EQ(user.buttonY, 200);
  }
  EXPECT_EQ(user.boxes, (std::vector<AnsiString>{Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 4, 0)}));
  EXPECT_EQ(user.boxCaptions, (std::vector<AnsiString>{SJ("読込成功")}));
  EXPECT_EQ(db.Rows().size(), 4u);
}

// The stop request arrives while the dialog shows the count of record 3: that record is the last
// one handled, and the dialog then closes by itself.
TEST(ReadingDlg, StopRequestEndsTheImport) {
  const struct {
    const char* how;
    std::function<void()> stop;
  } ways[] = {
      {"中止", [] { EXPECT_TRUE(PressButton(ReadingDlg, SJ("中止"))); }},
      {"closing the window", [] { EXPECT_FALSE(ReadingDlg->CloseQuery()); }},
  };
  for (const auto& way : ways) {
    HandleDb db;
    MakeUnique(*db.handle.GetRecFileList());
    WriteBytes(db.dir.File("in.csv"), "k1,x\nk2,x\nk1,dup\nk4,x\nk5,x\n");
    auto map = Map({{"a", 0}, {"b", 1}});
    EveryRecordShown shown;
    ImportUser user;
    user.onCount = [&](const AnsiString& count) {
      if (count == "3") way.stop();
    };
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(db.dir.File("in.csv"), "rb"));
    EXPECT_EQ(db.handle.ImportRecords(&reader, 0, -1, "t", map.get()), 2) << way.how;
    EXPECT_EQ(user.boxes, (std::vector<AnsiString>{
                              Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 2, 1) + "\n" +
                              Note("エラー", Format(SJ("項目'%s'の内容'%s'が重複しています。").c_str(), "a", "k1"), 1, "3")}))
        << way.how;
    EXPECT_EQ(user.buttonAtEnd, SJ("閉じる")) << way.how;
    EXPECT_EQ(user.countAtEnd, "3") << way.how;
    EXPECT_EQ(db.Rows(), (std::vector<std::string>{"k1|x", "k2|x"})) << way.how;
  }
}

TEST(ReadingDlg, NothingToImportInto) {
  TempDir dir;
  CDbHandle handle;
  WriteBytes(dir.File("in.csv"), kFive);
  CCsvFile reader;
  ASSERT_TRUE(reader.Open(dir.File("in.csv"), "rb"));
  MessageCatcher messages;
  EXPECT_EQ(handle.ImportRecords(&reader, 0, -1, "t", nullptr), 0);
  EXPECT_EQ(messages.texts, (std::vector<AnsiString>{SJ("データファイルが設定されていません。")}));

  handle.AddTable(dir.File("t.kv"), "t");
  EXPECT_FALSE(handle.ImportFile(dir.File("missing.csv"), 0, -1, "t", nullptr));
  EXPECT_EQ(messages.texts.size(), 1u);
}

// Files that are not of the kind chosen: the result box counts every line the format cannot read
// as an error, a file with a NUL byte is refused before anything is written, a "mail log" with no
// line of the mail programs is refused, and one of recipient lines without sender lines says why
// it gave nothing; the table stays as it was.
TEST(ReadingDlg, FilesOfAnotherKind) {
  std::string program = "\x7F" "ELF\x02\x01\x01";
  program += std::string(9, '\0') + "x,y\n1,2\n";
  const struct {
    const char* what;
    std::string bytes;  // none: the real file of that name
    const char* real;
    int format;
    std::vector<AnsiString> boxes;
    size_t rows;
  } cases[] = {
      {"statistics CSV as an access log", "", "statistics-cp932.csv", CCsvFile::kAccessLog,
       {Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 0, 49) + "\n" + SJ("文字コード: Shift_JIS として読みました") + "\n" +
        Note("エラー", SJ("ログの形式に合わない行"), 49, "1, 2, 3, 4, 5")},
       0},
      {"a program as CSV", program, nullptr, CCsvFile::kDelimited,
       {Format(SJ("ファイル %s はテキストファイルではありません。読み込みを中止しました。").c_str(), "in.txt")}, 0},
      {"an access log as a mail log", "", "access-short.log", CCsvFile::kSendmailLog,
       {Format(SJ("ファイル %s にはsendmailのログがありません。").c_str(), "access-short.log")}, 0},
      // Lines of the log keep their records; a line without the log's fixed parts is an error.
      {"an access log with a stray line",
       "192.0.2.1 - - [10/Oct/2000:13:55:36 -0700] \"GET / HTTP/1.0\" 200 5\nhello world\nname,[x],200\n"
       "192.0.2.2 [10/Oct/2000:13:55:37 -0700] \"GET /a HTTP/1.0\" 404 7\n",
       nullptr, CCsvFile::kAccessLog,
       {Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 2, 2) + "\n" + Note("エラー", SJ("ログの形式に合わない行"), 2, "2, 3")},
       2},
      {"a mail log of recipient lines only",
       "Jun  1 10:00:01 mx sendmail[9]: q1: to=<a@y>, stat=Sent\n"
       "Jun  1 10:00:02 mx sendmail[9]: q2: to=<b@y>,<c@y>, stat=Sent\n",
       nullptr, CCsvFile::kSendmailLog,
       {Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 0, 0) + "\n" +
        SJ("注意: 送信者の行（from=）が一つもないため、受信者の行 3 行はレコードになりませんでした")},
       0},
  };
  for (const auto& c : cases) {
    HandleDb db;
    const std::string path = c.real ? DataFile("real/") + c.real : db.dir.File("in.txt");
    if (!c.real) WriteBytes(path, c.bytes);
    auto map = Map({{"a", 0}, {"b", 13}});
    ImportUser user;
    CCsvFile reader;
    ASSERT_TRUE(reader.Open(path, "rb")) << c.what;
    reader.QuotePairs = CCsvFile::kImportQuotePairs;
    reader.FileFormat = c.format;
    EXPECT_EQ(db.handle.ImportRecords(&reader, 0, -1, "t", map.get()), int(c.rows)) << c.what;
    EXPECT_EQ(user.boxes, c.boxes) << c.what;
    EXPECT_EQ(db.Rows().size(), c.rows) << c.what;
    if (c.format == CCsvFile::kDelimited) EXPECT_TRUE(user.caption.empty()) << "the import never started";
  }
}

namespace {

struct Box {
  AnsiString caption, text;
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Box& b) { return os << Show(b.caption) << ": " << Show(b.text); }

// A reader set up as the import dialog sets it: a comma, the quote pairs "" and '', a line a record.
std::unique_ptr<CCsvFile> ReaderOfTheDialog(const std::string& path) {
  auto reader = std::make_unique<CCsvFile>();
  EXPECT_TRUE(reader->Open(path, "rb"));
  reader->Separator = ',';
  reader->QuotePairs = CCsvFile::kImportQuotePairs;
  reader->RowsPerRecord = 1;
  return reader;
}

// Lines "1,v1" ... "n,vn", with line k replaced by lines[k].
std::string NumberedLines(int n, const std::map<int, std::string>& lines = {}) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    const auto at = lines.find(i);
    text += (at != lines.end() ? at->second : Format("%d,v%d", i, i)) + "\n";
  }
  return text;
}

}  // namespace

// Bad input as a user meets it, read as the import dialog reads it and imported by the worker
// under its progress dialog: no line is lost without a word, and a failure is never a success.
TEST(ReadingDlg, BadInputIsToldAndLosesNothing) {
  const std::string utf8 = "1,\xE4\xBD\x90\xE8\x97\xA4\xE5\xA4\xAA\xE9\x83\x8E\n2,\xE9\x88\xB4\xE6\x9C\xA8\n";  // 佐藤太郎, 鈴木
  std::map<int, std::string> overLong, nulLines;
  for (int i = 1; i <= 50; ++i) overLong[i] = Format("%d,", i) + std::string(130 * 1024, 'x');
  for (int i = 501; i <= 550; ++i) nulLines[i] = Format("%d,v%d", i, i) + std::string(1, '\0');
  std::string quoted = "2,\"";  // a value of 2 MB of lines
  while (quoted.size() < (size_t(2) << 20)) quoted += "a,b\n";
  quoted += "\",v2";
  const AnsiString ok1000 = Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 1000, 0);
  const AnsiString utf8Read = SJ("文字コード: UTF-8 として読みました");
  const struct {
    const char* what;
    std::string bytes;
    std::function<void(const AnsiString& count, const std::string& path)> during;  // at each count shown
    Box box;                          // the one box at the end
    size_t rows;                      // records in the table
    std::vector<std::string> picked;  // rows "a|b" that must be there
  } cases[] = {
      {"an apostrophe that never closes, on line 6 of 1,000", NumberedLines(1000, {{6, "6,'80s hits,x"}}), nullptr,
       {SJ("読込成功"), ok1000 + "\n" + Note("注意", SJ("閉じていない「'」を行末までとして読んだ行"), 1, "6")},
       1000,
       {"5|v5", "6|80s hits,x", "7|v7", "1000|v1000"}},
      {"an unclosed double quote on line 2", NumberedLines(1000, {{2, "2,\"unclosed"}}), nullptr,
       {SJ("読込完了（エラーあり）"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 999, 1) + "\n" +
                            Note("エラー", SJ("閉じていない「\"」で始まる行、以降は次の行から読み直し"), 1, "2")},
       999,
       {"1|v1", "3|v3", "1000|v1000"}},
      // Line 7000 begins some 74 KB into the file.
      {"a NUL byte past the first 64 KB", NumberedLines(8000, {{7000, std::string("7000,7000\0v7000", 15)}}), nullptr,
       {SJ("読込完了（エラーあり）"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 7999, 1) + "\n" +
                            Note("エラー", SJ("NUL 文字を含む行"), 1, "7000")},
       7999,
       {"6999|v6999", "7001|v7001"}},
      {"NUL bytes on lines 501 to 550 of 1,000", NumberedLines(1000, nulLines), nullptr,
       {SJ("読込完了（エラーあり）"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 950, 50) + "\n" +
                            Note("エラー", SJ("NUL 文字を含む行"), 50, "501, 502, 503, 504, 505")},
       950,
       {"500|v500", "551|v551"}},
      {"a double quote closing 2 MB of lines later", NumberedLines(1000, {{2, quoted}}), nullptr,
       {SJ("読込完了（エラーあり）"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 999, 1) + "\n" +
                            Note("エラー", Format(SJ("%zu バイトを超える長すぎるレコード").c_str(), size_t(0)), 1, "2")},
       999,
       {"1|v1", "3|v3", "1000|v1000"}},
      {"UTF-8 with a byte-order mark and a byte that is no UTF-8 on line 700",
       "\xEF\xBB\xBF" + NumberedLines(1000, {{700, "700,v\xFF" "700"}}), nullptr,
       {SJ("読込成功"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 1000, 0) + "\n" + utf8Read + "\n" +
                            SJ("注意: UTF-8 として正しくないバイト 1 個を「?」にしました（700 行目）")},
       1000,
       {"699|v699", "700|v?700"}},
      {"characters Shift_JIS lacks and bytes that are no UTF-8, several to a line",
       "\xEF\xBB\xBF" "1,\xC3\xA9\xC3\xA9\xC3\xA9\n2,\xC3\xA9\xC3\xA9\n3,x\xC3\xA9\xC3\xA9\n4,\xFF\xFF\n5,\xFE\xFE\n6,v6\n",
       nullptr,
       {SJ("読込成功"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 6, 0) + "\n" + utf8Read + "\n" +
                            SJ("注意: Shift_JIS にない文字 7 文字を「?」にしました（1, 2, 3 行目）") + "\n" +
                            SJ("注意: UTF-8 として正しくないバイト 4 個を「?」にしました（4, 5 行目）")},
       6,
       {"1|???", "3|x??", "5|??"}},
      {"two lines and the Ctrl-Z that ends a text", "1,v1\r\n2,v2\r\n\x1A", nullptr,
       {SJ("読込成功"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 2, 0)}, 2, {"1|v1", "2|v2"}},
      {"a line ended by Ctrl-Z", "1,v1\x1A", nullptr, {SJ("読込成功"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 1, 0)},
       1, {"1|v1"}},
      {"UTF-8 Japanese", utf8, nullptr, {SJ("読込成功"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 2, 0) + "\n" + utf8Read}, 2,
       {"1|" + SJ("佐藤太郎"), "2|" + SJ("鈴木")}},
      {"UTF-8 Japanese with a byte-order mark", "\xEF\xBB\xBF" + utf8, nullptr,
       {SJ("読込成功"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 2, 0) + "\n" + utf8Read}, 2,
       {"1|" + SJ("佐藤太郎"), "2|" + SJ("鈴木")}},
      {"50 records too long for the table", NumberedLines(52, overLong), nullptr,
       {SJ("読込完了（エラーあり）"), Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 2, 50) + "\n" +
                            Note("エラー", Format(SJ("%zu バイトを超える長すぎるレコード").c_str(), size_t(0)), 50,
                                 "1, 2, 3, 4, 5")},
       2,
       {"51|v51", "52|v52"}},
      {"a failure thrown inside the worker", NumberedLines(20),
       [](const AnsiString& count, const std::string&) {
         if (count == "5") throw std::bad_alloc();
       },
       {SJ("エラー"), SJ("読み込みを中止しました: メモリが足りません。\n5 行目で止まりました。書き込んだレコード 5 件、エラー 0 件")},
       5,
       {"5|v5"}},
      {"a file cut short during its import", NumberedLines(20000),
       [](const AnsiString& count, const std::string& path) {
         if (count != "10") return;
         const std::string bytes = ReadFileBytes(path);
         ASSERT_EQ(truncate(path.c_str(), off_t(bytes.find("\n12000,") + 4)), 0);
         TReadingTh::DisplayMs = 250;  // the rest at the pace of an import
       },
       {SJ("エラー"), SJ("読み込みを中止しました: ファイル in.csv が読み込みの途中で短くなりました。\n12000 行目で止まりました。"
                         "書き込んだレコード 11999 件、エラー 0 件")},
       11999,
       {"11999|v11999"}},
  };
  for (const auto& c : cases) {
    HandleDb db;
    const std::string path = db.dir.File("in.csv");
    WriteBytes(path, c.bytes);
    auto map = Map({{"a", 0}, {"b", 1}});
    std::optional<EveryRecordShown> shown;
    ImportUser user;
    if (c.during) {
      shown.emplace();
      user.onCount = [&](const AnsiString& count) { c.during(count, path); };
    }
    std::unique_ptr<CCsvFile> reader = ReaderOfTheDialog(path);
    EXPECT_EQ(db.handle.ImportRecords(reader.get(), 0, -1, "t", map.get()), int(c.rows)) << c.what;
    ASSERT_EQ(user.boxes.size(), 1u) << c.what;
    AnsiString text = user.boxes[0];
    // The limit of the table's records is the store's to say.
    const size_t limit = text.find(SJ(" バイトを超える"));
    if (limit != AnsiString::npos) {
      const size_t digits = text.rfind(' ', limit - 1) + 1;
      text.replace(digits, limit - digits, "0");
    }
    EXPECT_EQ((Box{user.boxCaptions[0], text}), c.box) << c.what;
    const std::vector<std::string> rows = db.Rows();
    EXPECT_EQ(rows.size(), c.rows) << c.what;
    for (const std::string& row : c.picked)
      EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << c.what << ": " << Show(row);
  }
}

// The code a file is read in when the import guesses it, as the import dialog leaves it: the one
// whose reading is the likelier Japanese text, a stray byte or two told as "?" at their lines. The
// result box says which code it was, and where the other read the file nearly as well, that it
// can be chosen.
TEST(ReadingDlg, TheCodeAFileIsReadIn) {
  const AnsiString utf8Read = SJ("文字コード: UTF-8 として読みました");
  const AnsiString sjisRead = SJ("文字コード: Shift_JIS として読みました");
  const AnsiString sjisClose =
      SJ("文字コード: Shift_JIS として読みました（UTF-8 とも読めます。違えば「文字コード」で選べます）");
  const AnsiString utf8Close =
      SJ("文字コード: UTF-8 として読みました（Shift_JIS とも読めます。違えば「文字コード」で選べます）");
  std::string stray;  // 東京 in UTF-8 on each line; a Latin-1 é on line 150,001
  for (int i = 1; i <= 200000; ++i) stray += Format("%d,\xE6\x9D\xB1\xE4\xBA\xAC%s\n", i, i == 150001 ? "\xE9" : "");
  std::string late;  // ASCII and ﾃｽ for 100 KB, then kanji, in Shift_JIS
  while (late.size() < 100000) late += "abc,\xC3\xBD\n";
  late += Utf8ToSjis("佐藤,太郎\n");
  const struct {
    const char* what;
    std::string bytes;
    std::vector<AnsiString> notes;  // of the box, after its count
    size_t rows;
    std::vector<std::string> picked;  // rows "a|b" that must be there
  } cases[] = {
      {"200,000 lines of UTF-8 without a mark, a Latin-1 byte on line 150,001", stray,
       {utf8Read, SJ("注意: UTF-8 として正しくないバイト 1 個を「?」にしました（150001 行目）")},
       200000,
       {"1|" + SJ("東京"), "150001|" + SJ("東京") + "?", "200000|" + SJ("東京")}},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" "1,\xE4\xBD\x90\xE8\x97\xA4\n", {utf8Read}, 1, {"1|" + SJ("佐藤")}},
      {"UTF-8 without a mark", "1,\xE4\xBD\x90\xE8\x97\xA4\n2,\xE9\x88\xB4\xE6\x9C\xA8\n", {utf8Read}, 2,
       {"1|" + SJ("佐藤"), "2|" + SJ("鈴木")}},
      {"a Shift_JIS name that is UTF-8 从q", Utf8ToSjis("1,莉子\n"), {sjisClose}, 1, {"1|" + SJ("莉子")}},
      {"a Shift_JIS name that is UTF-8 ぱ", Utf8ToSjis("1,縺ｱ\n"), {sjisClose}, 1, {"1|" + SJ("縺ｱ")}},
      // Names in UTF-8 whose Shift_JIS reading is kanji and half-width punctuation or small kana
      // (翔太 as 鄙泌､ｪ), or kanji beyond level 1 (濵, 澪).
      {"a UTF-8 name that is Shift_JIS 鄙泌､ｪ", "1,\xE7\xBF\x94\xE5\xA4\xAA\n", {utf8Close}, 1, {"1|" + SJ("翔太")}},
      {"a UTF-8 name of a kanji beyond level 1", "1,\xE6\xBF\xB5\n2,\xE6\xBE\xAA\n", {utf8Close}, 2,
       {"1|" + SJ("濵"), "2|" + SJ("澪")}},
      {"a UTF-8 heading and name", "\xE5\x90\x8D\xE5\x89\x8D\n\xE7\xBF\x94\xE5\xA4\xAA\n", {utf8Close}, 2,
       {SJ("名前|"), SJ("翔太|")}},
      {"Shift_JIS half-width katakana that are UTF-8 а ÷ ° αý", Utf8ToSjis("1,ﾐｰ\n2,ﾃｷ\n3,ﾂｰ\n4,ﾎｱﾃｽ\n"), {sjisRead}, 4,
       {"1|" + SJ("ﾐｰ"), "4|" + SJ("ﾎｱﾃｽ")}},
      {"Shift_JIS half-width katakana, then kanji past the first block", late, {sjisRead}, late.size() / 7,
       {"abc|" + SJ("ﾃｽ"), SJ("佐藤|太郎")}},
      {"UTF-8 Latin", "1,M\xC3\xBCller\n2,caf\xC3\xA9\n3,\xC3\x85ngstr\xC3\xB6m\n",
       {utf8Read, SJ("注意: Shift_JIS にない文字 4 文字を「?」にしました（1, 2, 3 行目）")}, 3,
       {"1|M?ller", "2|caf?", "3|?ngstr?m"}},
      {"UTF-8 Cyrillic", "1,\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\n", {utf8Read}, 1,
       {"1|" + SJ("Москва")}},
      // The field split was right, but the table held bytes that are no character.
      {"Shift_JIS lead bytes before a comma, a line end and the file's end", Utf8ToSjis("1,佐藤\n") + "2\x81,v2\n3,v3\x9F\n4,\x81",
       {sjisRead, SJ("注意: Shift_JIS として正しくないバイト 3 個を「?」にしました（2, 3, 4 行目）")}, 4,
       {"1|" + SJ("佐藤"), "2?|v2", "3|v3?", "4|?"}},
  };
  for (const auto& c : cases) {
    HandleDb db;
    const std::string path = db.dir.File("in.csv");
    WriteBytes(path, c.bytes);
    auto map = Map({{"a", 0}, {"b", 1}});
    ImportUser user;
    std::unique_ptr<CCsvFile> reader = ReaderOfTheDialog(path);
    EXPECT_EQ(db.handle.ImportRecords(reader.get(), 0, -1, "t", map.get()), int(c.rows)) << c.what;
    AnsiString box = Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), int(c.rows), 0);
    for (const AnsiString& note : c.notes) box += "\n" + note;
    EXPECT_EQ(user.boxes, std::vector<AnsiString>{box}) << c.what;
    const std::vector<std::string> rows = db.Rows();
    EXPECT_EQ(rows.size(), c.rows) << c.what;
    for (const std::string& row : c.picked)
      EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << c.what << ": " << Show(row);
  }
}

// An import into a table whose file was cut short: every record is refused for the table's damage,
// which the box names with the data check that mends it, not for a bare failure to write (cut
// after its first blocks, the first record was refused as an index that could not be written);
// the title says nothing was stored, and nothing was written to the table.
TEST(ReadingDlg, AnImportIntoADamagedTableNamesTheDamage) {
  HandleDb db;
  const std::string path = db.dir.File("in.csv");
  WriteBytes(path, NumberedLines(3000));
  auto map = Map({{"a", 0}, {"b", 1}});
  {
    ImportUser user;
    std::unique_ptr<CCsvFile> reader = ReaderOfTheDialog(path);
    ASSERT_EQ(db.handle.ImportRecords(reader.get(), 0, -1, "t", map.get()), 3000);
  }
  const std::string table = ReadFileBytes(db.dir.File("t.kv"));
  // Cut in its middle, and after its header and first two blocks.
  for (const size_t size : {table.size() / 2, size_t(8192)}) {
    SCOPED_TRACE(size);
    const std::string cut = table.substr(0, size);
    WriteBytes(db.dir.File("t.kv"), cut);
    CDbHandle handle;
    handle.AddTable(db.dir.File("t.kv"), "t");
    WriteBytes(path, NumberedLines(2));
    ImportUser user;
    std::unique_ptr<CCsvFile> reader = ReaderOfTheDialog(path);
    EXPECT_EQ(handle.ImportRecords(reader.get(), 0, -1, "t", map.get()), 0);
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxCaptions[0], SJ("読込失敗"));
    EXPECT_TRUE(ReadFileBytes(db.dir.File("t.kv")) == cut);
    const AnsiString& text = user.boxes[0];
    const AnsiString head = Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), 0, 2) + "\n" + SJ("エラー: ");
    const AnsiString tail = SJ("（2 件: 1, 2 行目）");
    ASSERT_GT(text.size(), head.size() + tail.size()) << Show(text);
    EXPECT_EQ(text.substr(0, head.size()), head) << Show(text);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << Show(text);
    EXPECT_NE(text.find(db.dir.File("t.kv")), AnsiString::npos) << Show(text);
    EXPECT_NE(text.find(SJ("「データ検査」で修復")), AnsiString::npos) << Show(text);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << Show(text);
  }
}

// A held run of records that go to two tables, of which the second was cut short after its first
// blocks: the sound one keeps the parts it took, the damaged one, which took none, has nothing
// written to it.
TEST(ReadingDlg, AHeldRunWritesNothingToATableThatTookNothing) {
  HandleDb db;
  db.handle.AddTable(db.dir.File("u.kv"), "u");
  ASSERT_TRUE(db.handle.AddColumn("u", "c", "string", 20));
  {
    TStringList columns, tables, values;
    columns.Add("u.c");
    tables.Add("u");
    CRecInserter filler(*db.handle.GetRecFileList(), columns, tables);
    filler.Hold();
    for (int i = 0; i < 3000; ++i) {
      values.Clear();
      values.Add(Format("v%d", i));
      ASSERT_TRUE(filler.Insert(values));
    }
    ASSERT_EQ(filler.EndRun(), 0);
  }
  CDbHandle handle;
  handle.AddTable(db.dir.File("t.kv"), "t");
  const std::string cut = ReadFileBytes(db.dir.File("u.kv")).substr(0, 8192);
  WriteBytes(db.dir.File("u.kv"), cut);
  handle.AddTable(db.dir.File("u.kv"), "u");
  ImportUser user;  // answers the boxes that name the damage
  {
    TStringList columns, tables, values;
    for (const char* column : {"t.a", "t.b", "u.c"}) columns.Add(column);
    tables.Add("t");
    tables.Add("u");
    CRecInserter inserter(*handle.GetRecFileList(), columns, tables);
    inserter.Hold();
    for (const char* value : {"x", "y", "z"}) values.Add(value);
    EXPECT_FALSE(inserter.Insert(values));
    inserter.EndRun();
  }
  EXPECT_TRUE(ReadFileBytes(db.dir.File("u.kv")) == cut);
  EXPECT_EQ(ListRows(*handle.GetRecFileList(), "t.a, t.b", "", ""), std::vector<std::string>{"x|y"});
}

// An import takes the table's update lock like every writer of the window: held elsewhere, the
// import is refused with the lock message before a record is read; held by the import, it keeps
// every other writer out until the import ends.
TEST(ReadingDlg, ImportTakesTheUpdateLock) {
  HandleDb db;
  WriteBytes(db.dir.File("in.csv"), kFive);
  auto map = Map({{"a", 0}, {"b", 1}});
  CCsvFile reader;
  ASSERT_TRUE(reader.Open(db.dir.File("in.csv"), "rb"));
  {
    TFileByteLock elsewhere;
    ASSERT_EQ(elsewhere.TryAcquire(db.dir.File("t.kv"), DB_UPDATE_LOCK_BYTE), 1);
    ImportUser user;
    EXPECT_EQ(db.handle.ImportRecords(&reader, 1, -1, "t", map.get()), 0);
    EXPECT_EQ(user.boxes, (std::vector<AnsiString>{SJ("他で処理中なので、更新ができません。")}));
    EXPECT_TRUE(user.caption.empty());  // no progress dialog
    EXPECT_TRUE(db.Rows().empty());
  }
  ImportUser user;
  bool lockedOut = false;
  ModalHandlerScope watch([&](TForm* f) {
    if (dynamic_cast<TReadingDlg*>(f)) {
      TFileByteLock other;
      lockedOut = other.TryAcquire(db.dir.File("t.kv"), DB_UPDATE_LOCK_BYTE) == 0;
    }
    user.Handle(f);
  });
  EXPECT_EQ(db.handle.ImportRecords(&reader, 1, -1, "t", map.get()), 4);  // the same reader: nothing was read
  EXPECT_TRUE(lockedOut);
  EXPECT_EQ(db.Rows().size(), 4u);
  TFileByteLock after;
  EXPECT_EQ(after.TryAcquire(db.dir.File("t.kv"), DB_UPDATE_LOCK_BYTE), 1);
}
