/*
 * Tests how a rule-folder tree is written to and read from its folder file. The golden fixture is
 * compared byte for byte with a hand-built tree, and re-saved after loading. Files cut at every
 * byte, or with damaged, oversized or too-deep records, must load what they can and count what
 * they skip in LoadSkipped. Each bad count in a file produces one user message. The save is
 * checked for backup rotation, for undoing moves, for a write refused by a file-size limit, and
 * for being killed at each file-system step. Later loads must then find the newest whole version.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/LengthPrefixedText.h"
#include "platform/SysUtils.h"
#include "tests/folders/FolderTestSupport.h"
#include "tests/support/ForkAlone.h"

namespace {

// A file that cannot be opened yields an empty string; the golden test rejects that explicitly, so
// a missing fixture fails there rather than in a byte comparison.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next line loads them.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads data/<name> below the directory named by the CW_TEST_DATA environment variable.
std::string Fixture(const char* name) { return ReadBytes(std::string(getenv("CW_TEST_DATA")) + "/data/" + name); }

// A failed save is only a non-fatal expectation; whatever bytes reached the stream are returned
// anyway, so the caller's comparison still runs.
std::string Saved(CRuleFolder& folder) {
  TMemoryStream out;
  EXPECT_TRUE(folder.Save(&out));
  return out.Bytes();
}

// A descriptor whose marks and comparison base read back as written.
CCapInfo* Stable(CCapInfo* info) {
  info->IncreaseMark = "+";
  info->DecreaseMark = "-";
  info->CompareBase = "-1";
  // Returns the same pointer, so the call can wrap Column(...) inline.
  return info;
}

// The tree of the golden file, built through the folders' own fields.
void BuildGoldenTree(CTopRuleFolder& root) {
  // Each folder is given its parent at construction and is also added to that parent's Children.
  // The Add order is the saved order: Orders then Misc under the root, Big then ByCust under
  // Orders, Notes under Big. The golden test relies on this when it takes Children.Get(0) as
  // Orders and Get(0)->Get(0) below it as Notes.
  auto* orders = new CRuleFolderTbl(&root);
  root.Children.Add(orders);
  orders->Name = "Orders";
  orders->TableName = "orders";
  orders->DataFile = "orders.kvr";
  orders->Relations.Add("cust");
  orders->Relations.Add("customers.id");
  orders->ClosedImage = 3;
  orders->OpenImage = 4;
  orders->CardPrintSettings = "cp";
  orders->SumCardPrintSettings = "sp";
  orders->CsvFilterIndex = 1;
  orders->CsvDir = "/data";
  CCapInfo* cust = Stable(Column("orders.cust", true, "Cust"));
  cust->Nested = Columns({Stable(Column("orders.sub", false, "Sub"))});
  orders->CapInfoList = Columns({cust, Stable(Column("orders.__REC__ID__", false, "__REC__ID__"))});
  CCapInfo* qty = Stable(Column("orders.qty", true, "Qty"));
  qty->Type = 1;
  qty->Aggregate = 4;
  orders->SumCapInfoList = Columns({qty});
  // The layout lists are created here and handed to the folder; each line is one pipe-separated
  // control description that is saved as given.
  orders->CardLayout = new TStringList;
  orders->CardLayout->Add("1|8|8|120|20||Cust|0|0|0|0");
  orders->CardLayout->Add("1|8|32|120|20||Sub|0|0|0|0");
  orders->SumCardLayout = new TStringList;
  orders->SumCardLayout->Add("1|8|8|200|20||Qty|0|0|0|0");

  auto* big = new CRuleFolder(orders);
  orders->Children.Add(big);
  big->Name = "Big";
  big->Condition = "orders.qty > 10";
  big->MaxSearchCount = 50;
  auto* notes = new CRuleFolder(big);
  big->Children.Add(notes);
  notes->Name = "Notes";
  notes->Kind = FOLDER_HEADING;
  CCapInfo* total = Stable(ExtendedItem("total", "orders.qty * 2"));
  total->Caption = "Total";
  total->Type = 1;
  notes->CapInfoList = Columns({total});
  notes->LockMask = 4;
  notes->CommandName = "cmd";
  notes->Description = "desc";
  notes->Script = "setvalue(x)";
  notes->Target = 1;
  auto* byCust = new CRuleFolder(orders);
  orders->Children.Add(byCust);
  byCust->Name = "ByCust";
  byCust->Kind = FOLDER_ENUMERATION;
  byCust->EnumItem = "orders.cust";
  byCust->StrLength = 4;
  byCust->MaxEnumCount = 10;
  byCust->Group = "g";
  byCust->LockMask = 511;
  byCust->Flags = 896;
  byCust->ClosedImage = 2;

  auto* misc = new CRuleFolder(&root);
  root.Children.Add(misc);
  misc->Name = "Misc";
  misc->Kind = FOLDER_HEADING;
  // Held without own display columns: not written.
  misc->CardPrintSettings = "not written";
  misc->CardLayout = new TStringList;
  misc->CardLayout->Add("not written");
  misc->CsvFilterIndex = 3;
  misc->CsvDir = "/not/written";
}

// name -> "kind|condition|enumeration item|display columns" of every folder below and at f.
void Describe(CRuleFolder* f, std::map<std::string, std::string>& out) {
  // Keyed by name, so two folders with the same name would collapse to one entry. A null column
  // list gives -1, which keeps "no list" apart from an empty list (0).
  out[f->Name] = Format("%d|%s|%s|%d", f->Kind, f->Condition.c_str(), f->EnumItem.c_str(),
                        f->CapInfoList ? f->CapInfoList->Count() : -1);
  for (int i = 0; i < f->Children.Count(); ++i) Describe(f->Children.Get(i), out);
}

// The root keeps whatever was read even when Load returns false; the truncation test checks that
// such a root has no children.
bool Load(CTopRuleFolder& root, const std::string& bytes) {
  TMemoryStream in(bytes);
  return root.Load(&in);
}

// Returns the bytes WriteLengthPrefixedString produces for text. The truncation test reads that
// prefix as eight hex digits of length, so the damage cases can assemble files record by record.
AnsiString Record(const AnsiString& text) {
  TMemoryStream s;
  WriteLengthPrefixedString(&s, text);
  return s.Bytes();
}

}  // namespace

// The same bytes are checked three ways: the built tree saves to them, they load with nothing
// skipped, and the loaded tree saves back to them. Then state that exists only after loading is
// checked: flags, each table folder's own handle, and the root's empty handle.
TEST(FolderFile, GoldenBytesWrittenReadAndWrittenAgain) {
  const std::string golden = Fixture("golden.fld");
  ASSERT_FALSE(golden.empty());
  CTopRuleFolder built;
  BuildGoldenTree(built);
  EXPECT_EQ(Saved(built), golden);

  CTopRuleFolder loaded;
  ASSERT_TRUE(Load(loaded, golden));
  EXPECT_EQ(loaded.LoadSkipped, 0);
  EXPECT_EQ(Saved(loaded), golden);
  std::map<std::string, std::string> a, b;
  Describe(&built, a);
  Describe(&loaded, b);
  EXPECT_EQ(a, b);

  auto* orders = dynamic_cast<CRuleFolderTbl*>(loaded.Children.Get(0));
  ASSERT_NE(orders, nullptr);
  // The built Orders never sets Flags, yet 0x68 comes back. The table-folder damage case shows the
  // same bits ORed into saved flags: 768 (0x300) loads as 0x368.
  EXPECT_EQ(orders->Flags, 0x68);
  EXPECT_EQ(orders->Relations.CommaText(), "cust,customers.id");
  ASSERT_NE(orders->DbHandle, nullptr);
  EXPECT_EQ(orders->DbHandle->TableNames().CommaText(), "orders");
  EXPECT_EQ(loaded.DbHandle->TableNames().Count(), 0);
  ASSERT_NE(orders->CapInfoList->GetItem(0)->Nested, nullptr);
  EXPECT_EQ(orders->CapInfoList->GetItem(0)->Nested->GetItem(0)->Name, "orders.sub");
  EXPECT_EQ(orders->SumCardLayout->CommaText(), "1|8|8|200|20||Qty|0|0|0|0");
  CRuleFolder* notes = orders->Children.Get(0)->Children.Get(0);
  EXPECT_EQ(notes->CapInfoList->GetItem(0)->Expression, "orders.qty * 2");
  EXPECT_EQ(notes->Script, "setvalue(x)");
}

TEST(FolderFile, TruncatedAtAnyByteLoadsAPrefixOfTheTree) {
  const std::string golden = Fixture("golden.fld");
  CTopRuleFolder full;
  ASSERT_TRUE(Load(full, golden));
  std::map<std::string, std::string> whole;
  Describe(&full, whole);
  // End of the root record: the eight hex digits of its length prefix plus that length. For
  // example, a prefix of 0000002a gives 8 + 42 = 50, so every cut shorter than 50 bytes must fail
  // to load.
  const size_t rootRecord = 8 + std::stoul(golden.substr(0, 8), nullptr, 16);
  // n stays below the file size, so every prefix is incomplete; that is why each successful load
  // must report at least one skipped item.
  for (size_t n = 0; n < golden.size(); ++n) {
    CTopRuleFolder root;
    const bool loaded = Load(root, golden.substr(0, n));
    ASSERT_EQ(loaded, n >= rootRecord) << n;
    if (!loaded) {
      EXPECT_EQ(root.Children.Count(), 0);
      continue;
    }
    EXPECT_GT(root.LoadSkipped, 0) << n;
    std::map<std::string, std::string> part;
    Describe(&root, part);
    // Each folder read from a prefix must exist in the full file, and its description must match
    // there, except the two folders that own display columns, whose lists can be cut partway.
    for (const auto& [name, description] : part) {
      ASSERT_EQ(whole.count(name), 1u) << n << ": a folder that is not in the file, " << Show(name);
      // A folder cut inside its columns has fewer of them; everything else is as in the file.
      if (name != "Orders" && name != "Notes") {
        EXPECT_EQ(description, whole[name]) << n;
      }
    }
  }
}

TEST(FolderFile, DamagedItemsAreSkippedAndCounted) {
  // An empty record stands before each plain sub-folder's record as its type key; "table" marks a
  // table folder, and an unknown key such as "chart" creates nothing. folder() appends the newline
  // that ends a field record.
  const AnsiString plain = Record("");
  auto folder = [](const char* fields) { return Record(AnsiString(fields) + "\n"); };
  struct Case {
    const char* what;
    AnsiString bytes;
    int skipped;
    std::function<void(CTopRuleFolder&)> check;
  } cases[] = {
      {"a short record reads the missing fields as their defaults", folder("R,0,,,5"), 0,
       [](CTopRuleFolder& r) {
         EXPECT_EQ(r.StrLength, 5);
         EXPECT_EQ(r.MaxSearchCount, -1);
         EXPECT_EQ(r.ClosedImage, -1);
         EXPECT_EQ(r.OpenImage, -1);
         EXPECT_EQ(r.MaxEnumCount, 0);
         EXPECT_EQ(r.Flags, 0);
       }},
      {"an integer field that is no whole decimal number reads as its default", folder("R,0x1,,,$5,+3,,,,,12a"), 0,
       [](CTopRuleFolder& r) {
         EXPECT_EQ(r.Kind, 0);
         EXPECT_EQ(r.StrLength, 0);
         EXPECT_EQ(r.MaxEnumCount, 0);
         EXPECT_EQ(r.MaxSearchCount, -1);
       }},
      {"a layout line whose length cannot be is skipped; a line count of 0 leaves no line list",
       folder("R,0,,,0,0,,0,1,0,-1,0,0,0,-1,-1,,2,0") +
           Record("c,t.c,0,64,1,,0,-1,1,1,1,1,0,0,0,0,0\n") + "ffffffff" + Record("x"),
       1,
       [](CTopRuleFolder& r) {
         ASSERT_NE(r.CardLayout, nullptr);
         EXPECT_EQ(r.CardLayout->CommaText(), "x");
         EXPECT_EQ(r.SumCardLayout, nullptr);
       }},
      {"a sub-folder whose record does not read is left out, and its sibling loads",
       folder("R,0,,,0,0,,2") + plain + Record("Broken,0") + plain + folder("Good,-1"), 1,
       [](CTopRuleFolder& r) {
         ASSERT_EQ(r.Children.Count(), 1);
         EXPECT_EQ(r.Children.Get(0)->Name, "Good");
       }},
      {"an unknown type key makes nothing", folder("R,0,,,0,0,,2") + Record("chart") + plain + folder("Good,-1"), 1,
       [](CTopRuleFolder& r) {
         ASSERT_EQ(r.Children.Count(), 1);
         EXPECT_EQ(r.Children.Get(0)->Name, "Good");
       }},
      {"a table folder keeps a handle of its own and the flags it was saved with (its command's "
       "occasions), the table's commands that are off staying off",
       folder("R,0,,,0,0,,1") + Record("table") + folder("t,t.kvr") + folder("T,-1,,,0,0,,0,0,0,-1,0,768"), 0,
       [](CTopRuleFolder& r) {
         auto* t = dynamic_cast<CRuleFolderTbl*>(r.Children.Get(0));
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->Flags, 0x368);
         ASSERT_NE(t->DbHandle, nullptr);
         EXPECT_EQ(t->DbHandle->TableNames().CommaText(), "t");
         EXPECT_EQ(r.DbHandle->TableNames().Count(), 0);
         ASSERT_NE(t->CapInfoList, nullptr);
         EXPECT_EQ(t->CapInfoList->Count(), 0);
       }},
      {"a layout-line count beyond the file's bytes is damage: the lines that follow are read, and the "
       "sub-folders behind them load",
       folder("R,0,,,0,0,,3,0,0,-1,0,0,0,-1,-1,,999999999,0") + Record("Ctrl|0|0|300|200||x%p|0|0|0|0") +
           plain + folder("A,0") + plain + folder("B,0") + plain + folder("C,0"),
       1,
       [](CTopRuleFolder& r) {
         ASSERT_NE(r.CardLayout, nullptr);
         EXPECT_EQ(r.CardLayout->Count(), 1);
         ASSERT_EQ(r.Children.Count(), 3);
         EXPECT_EQ(r.Children.Get(2)->Name, "C");
       }},
      {"counts far beyond the bytes end at the end of the file, each of them told",
       folder("R,0,,,0,0,,2147483647,2147483647,0,-1,0,0,2147483647,-1,-1,,2147483647,2147483647"), 5,
       [](CTopRuleFolder& r) {
         EXPECT_EQ(r.Children.Count(), 0);
         EXPECT_EQ(r.CapInfoList->Count(), 0);
       }},
  };
  // Each case loads into a fresh root; SCOPED_TRACE attaches the case text to any failure inside
  // check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTopRuleFolder root;
    ASSERT_TRUE(Load(root, c.bytes));
    EXPECT_EQ(root.LoadSkipped, c.skipped);
    c.check(root);
  }
}

namespace {

// Every length-prefixed text of a folder file, in order.
std::vector<AnsiString> Texts(const AnsiString& bytes) {
  TMemoryStream in(bytes);
  std::vector<AnsiString> texts;
  for (AnsiString text; ReadLengthPrefixedString(&in, text);) texts.push_back(text);
  // Reaching the stream's end with no stray bytes confirms the file consists of whole records
  // only.
  EXPECT_EQ(in.Position(), in.Size());
  return texts;
}

// The file with field index of the record whose first field is first set to value.
AnsiString WithField(const AnsiString& bytes, const AnsiString& first, int index, const AnsiString& value) {
  AnsiString out;
  int patched = 0;
  for (AnsiString text : Texts(bytes)) {
    TStringList fields;
    if (!text.empty() && text.back() == '\n') fields.SetCommaText(text.substr(0, text.size() - 1));
    if (fields.Count() > 0 && fields[0] == first) {
      while (fields.Count() <= index) fields.Add("");
      fields.SetString(index, value);
      text = fields.CommaText() + "\n";
      ++patched;
    }
    out += Record(text);
  }
  EXPECT_EQ(patched, 1) << first;
  return out;
}

// Nested captions appear in parentheses; for folder A's display columns this gives "D1(N1 ) D2 ".
// A null list gives "".
AnsiString Captions(const CCapInfoList* list) {
  AnsiString out;
  for (int i = 0; list && i < list->Count(); ++i) {
    const CCapInfo* c = list->GetItem(i);
    out += c->Caption + (c->Nested ? "(" + Captions(c->Nested) + ")" : AnsiString()) + " ";
  }
  return out;
}

// The tree with each folder's own handle, columns, layout line counts and sub-folders.
std::string Shape(const CRuleFolder& f) {
  std::string out = f.Name + (f.DbHandle ? "+handle" : "") + "[" + Captions(f.CapInfoList) + "|" + Captions(f.SumCapInfoList) + "|" +
                    std::to_string(f.CardLayout ? f.CardLayout->Count() : 0) + "|" +
                    std::to_string(f.SumCardLayout ? f.SumCardLayout->Count() : 0) + "]{";
  for (int i = 0; i < f.Children.Count(); ++i) out += Shape(*f.Children.Get(i)) + " ";
  return out + "}";
}

}  // namespace

TEST(FolderFile, ACountTheRestOfTheFileCannotHoldLosesNoFolderBehindIt) {
  CTopRuleFolder built;
  built.Name = "R";
  auto* a = new CRuleFolder(&built);
  built.Children.Add(a);
  a->Name = "A";
  CCapInfo* d1 = Column("t.d1", true, "D1");
  d1->Nested = Columns({Column("t.n1", true, "N1")});
  a->CapInfoList = Columns({d1, Column("t.d2", true, "D2")});
  a->SumCapInfoList = Columns({Column("t.s1", true, "S1")});
  a->CardLayout = new TStringList;
  a->CardLayout->Add("1|8|8|120|20||D1|0|0|0|0");
  a->SumCardLayout = new TStringList;
  a->SumCardLayout->Add("1|8|8|200|20||S1|0|0|0|0");
  for (const char* name : {"A1", "A2"}) {
    a->Children.Add(new CRuleFolder(a));
    a->Children.Get(a->Children.Count() - 1)->Name = name;
  }
  auto* b = new CRuleFolderTbl(&built);
  built.Children.Add(b);
  b->Name = "B";
  b->TableName = "t";
  b->DataFile = "t.kvr";
  built.Children.Add(new CRuleFolder(&built));
  built.Children.Get(2)->Name = "C";
  // The unpatched file must first round-trip with nothing skipped, so any change in shape below
  // comes from the patched count alone.
  const std::string sound = Saved(built);
  {
    CTopRuleFolder loaded;
    ASSERT_TRUE(Load(loaded, sound));
    ASSERT_EQ(loaded.LoadSkipped, 0);
    ASSERT_EQ(Shape(loaded), Shape(built));
  }

  // field is the index within that record's comma-separated fields; column records begin with
  // their caption, so "D1" and "N1" address the column records.
  const struct {
    const char* count;
    const char* record;  // its first field
    int field;
  } cases[] = {
      {"display columns", "A", 8},
      {"summary columns", "A", 13},
      {"card layout lines", "A", 17},
      {"summary-card layout lines", "A", 18},
      {"sub-folders", "A", 7},
      {"sub-folders of a folder that has none", "A1", 7},
      {"the handle's records (a flag, not 0)", "A", 9},
      {"nested columns of a display column", "D1", 16},
      {"nested columns of a nested column", "N1", 16},
      {"nested columns of the last display column", "D2", 16},
  };
  TempDir dir;
  MessageCatcher messages;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    CTopRuleFolder root;
    root.ReadPath = root.WritePath = dir.File("cw.fld");
    // 999999999 is far more than the rest of the file can hold; the whole tree must still come
    // back, with one item reported.
    WriteBytes(root.ReadPath, WithField(sound, c.record, c.field, "999999999"));
    // Cleared for each case, so the single expected message belongs to this load.
    messages.texts.clear();
    ASSERT_TRUE(root.LoadFolderFile());
    EXPECT_EQ(Shape(root), Shape(built));
    ASSERT_EQ(messages.texts.size(), 1u);
    const std::string text = SjisToUtf8(messages.texts[0]);
    EXPECT_NE(text.find(" 1 個の項目"), std::string::npos) << text;
  }
}

TEST(FolderFile, NestingDeeperThanTheLimitIsLeftOut) {
  std::string bytes = Record("R,0,,,0,0,,1\n");
  // Each level is an empty type key followed by a folder with one sub-folder, 50 levels beyond the
  // limit.
  for (int i = 0; i < FOLDER_MAX_DEPTH + 50; ++i) bytes += Record("") + Record(Format("F%d,0,,,0,0,,1\n", i));
  CTopRuleFolder root;
  ASSERT_TRUE(Load(root, bytes));
  int depth = 0;
  // Counts edges from the root down the first-child chain, so a root with one child gives depth 1.
  for (CRuleFolder* f = &root; f->Children.Count() > 0; f = f->Children.Get(0)) ++depth;
  EXPECT_EQ(depth, FOLDER_MAX_DEPTH);
  EXPECT_GT(root.LoadSkipped, 0);
}

// The same root is loaded four times, and messages accumulate across all of them. A missing file
// and a whole file say nothing; a cut file gives one message; garbage gives a second.
TEST(FolderFile, LoadingTellsOnceWhatWasLeftOut) {
  TempDir dir;
  const std::string golden = Fixture("golden.fld");
  CTopRuleFolder root;
  root.ReadPath = dir.File("cw.fld");
  root.WritePath = root.ReadPath;
  MessageCatcher messages;

  EXPECT_FALSE(root.LoadFolderFile());  // no file: the first start
  EXPECT_TRUE(messages.texts.empty());

  WriteBytes(root.ReadPath, golden);
  EXPECT_TRUE(root.LoadFolderFile());
  EXPECT_TRUE(messages.texts.empty());

  // Cutting the last 20 bytes removes Misc, the last record, so one item is reported. The message
  // must say that no earlier version remains, because no backup files exist yet.
  WriteBytes(root.ReadPath, golden.substr(0, golden.size() - 20));
  EXPECT_TRUE(root.LoadFolderFile());
  ASSERT_EQ(messages.texts.size(), 1u);
  std::string text = SjisToUtf8(messages.texts[0]);
  EXPECT_NE(text.find(root.ReadPath), std::string::npos) << text;
  EXPECT_NE(text.find(" 1 個"), std::string::npos) << text;
  // Only backups that exist are offered.
  EXPECT_EQ(text.find("_1.fld"), std::string::npos) << text;
  EXPECT_NE(text.find("以前の版は残っていません。"), std::string::npos) << text;
  EXPECT_EQ(root.Children.Count(), 1);  // "Misc" was cut off
  EXPECT_EQ(root.RootNode->Name, "Cindervault");

  WriteBytes(root.ReadPath, "0000");
  WriteBytes(dir.File("cw_2.fld"), golden);
  WriteBytes(dir.File("cw_4.fld"), golden);
  CDbHandle* handle = root.DbHandle;
  // Failing on garbage must leave the previous tree in place: the same handle pointer and the one
  // child from the cut load. The message lists backups 2 and 4, which exist, in ascending order.
  EXPECT_FALSE(root.LoadFolderFile());
  ASSERT_EQ(messages.texts.size(), 2u);
  text = SjisToUtf8(messages.texts[1]);
  EXPECT_NE(text.find("以前の版は " + dir.File("cw_2.fld") + "、" + dir.File("cw_4.fld") + " にあります。"), std::string::npos)
      << text;
  EXPECT_EQ(root.DbHandle, handle);
  EXPECT_EQ(root.Children.Count(), 1);
}

TEST(FolderFile, SavesRotateFourBackups) {
  TempDir dir;
  CTopRuleFolder root;
  // The .fld paths come from the two .ini paths: the first is the read location and the second the
  // write location.
  root.SetFolderFilePaths(dir.File("settings/app.ini"), dir.File("app.ini"));
  EXPECT_EQ(root.ReadPath, dir.File("settings/app.fld"));
  EXPECT_EQ(root.WritePath, dir.File("app.fld"));
  root.ReadPath = root.WritePath;
  // After six saves, the current file holds v6 and backup k holds v(6-k). v1 has been rotated out,
  // and no fifth backup appears.
  for (int v = 1; v <= 6; ++v) {
    root.Name = Format("v%d", v);
    ASSERT_TRUE(root.SaveFolderFile()) << v;
  }
  auto nameIn = [](const std::string& path) {
    CTopRuleFolder r;
    // "?" marks a file that does not load.
    return Load(r, ReadBytes(path)) ? r.Name : AnsiString("?");
  };
  EXPECT_EQ(nameIn(dir.File("app.fld")), "v6");
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(nameIn(dir.File(Format("app_%d.fld", k))), Format("v%d", 6 - k)) << k;
  EXPECT_FALSE(FileExists(dir.File("app_5.fld")));
  // Exactly the current file and four backups: no temporary files are left behind, and no settings
  // subdirectory was created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 5);
}

namespace {

// The current file and its four backups, each with its own bytes.
struct Generations {
  // Writes "generation k" to the current file and to backups 1, 3 and 4. Slot 2 is left empty, so
  // each test decides what stands there.
  explicit Generations(const TempDir& dir) : base(dir.File("cw")) {
    for (int k = 0; k <= 4; ++k) {
      const std::string path = Path(k);
      if (k == 2) continue;
      bytes[k] = Format("generation %d", k);
      WriteBytes(path, bytes[k]);
    }
  }
  std::string Path(int k) const { return k == 0 ? base + ".fld" : Format("%s_%d.fld", base.c_str(), k); }
  void ExpectUnchanged() const {
    for (const auto& [k, b] : bytes) EXPECT_EQ(ReadBytes(Path(k)), b) << k;
    // Also checks that no temporary file beside the current one survived the failed save.
    EXPECT_FALSE(FileExists(base + ".fld.tmp"));
  }
  std::string base;
  std::map<int, std::string> bytes;
};

}  // namespace

TEST(FolderFile, AShortWriteLeavesTheFileAndItsBackupsAsTheyWere) {
  TempDir dir;
  Generations gen(dir);
  // Fills slot 2, so the file and all four backups exist before the save.
  WriteBytes(gen.Path(2), "generation 2");
  gen.bytes[2] = "generation 2";
  // The save runs in a child whose files may not grow beyond 200 bytes: the tree needs more.
  const pid_t child = ForkAlone();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child, so the save itself must notice it.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{200, 200};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    CTopRuleFolder root;
    root.ReadPath = root.WritePath = gen.Path(0);
    BuildGoldenTree(root);
    // Exit 0 means the save reported failure, 1 means it claimed success, and 2 means the limit
    // could not be set. _exit skips the child's test-framework teardown.
    _exit(root.SaveFolderFile() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save claimed success";
  gen.ExpectUnchanged();
}

TEST(FolderFile, ARotationStepThatFailsPutsBackWhatMoved) {
  TempDir dir;
  Generations gen(dir);
  // Backup 2 is a directory: moving backup 1 onto it fails after backup 3 has moved to 4.
  ASSERT_EQ(mkdir(gen.Path(2).c_str(), 0700), 0);
  WriteBytes(gen.Path(2) + "/inside", "x");
  // Removing backup 4 empties the slot that backup 3 moves into, so its absence afterwards shows
  // the move was undone.
  gen.bytes.erase(4);
  std::filesystem::remove(gen.Path(4));
  CTopRuleFolder root;
  root.ReadPath = root.WritePath = gen.Path(0);
  EXPECT_FALSE(root.SaveFolderFile());
  gen.ExpectUnchanged();
  EXPECT_FALSE(std::filesystem::exists(gen.Path(4)));
  EXPECT_TRUE(std::filesystem::is_directory(gen.Path(2)));
}

namespace {

// The root name of the folder file at path when it reads whole (every record, nothing skipped, no
// bytes after), else "".
std::string WholeVersion(const std::string& path) {
  if (!FileExists(path)) return "";
  const std::string bytes = ReadBytes(path);
  TMemoryStream in(bytes);
  CTopRuleFolder r;
  // Counts as whole only if loading succeeds, nothing is skipped, every byte is consumed and at
  // least one folder exists. A root record alone does not count.
  if (!r.Load(&in) || r.LoadSkipped > 0 || in.Position() != in.Size() || r.Children.Count() == 0) return "";
  return r.Name;
}

// A root over the golden tree under the given name, reading and writing path.
struct NamedTree {
  NamedTree(const std::string& path, const char* name) {
    root.ReadPath = root.WritePath = path;
    // The golden tree under a distinct root name, so each version on disk can be told apart by
    // Name.
    BuildGoldenTree(root);
    root.Name = name;
  }
  CTopRuleFolder root;
};

}  // namespace

// A save killed before any one of its file-system steps leaves a whole version under the folder
// file's name, the one before or the new one; the next start reads it without a word, and the
// next save succeeds.
TEST(FolderFile, ASaveKilledAtAnyStepLeavesAWholeVersionUnderTheName) {
  // stop grows from 1 until a run completes without being killed, and each run starts in a new
  // directory.
  int stop = 1;
  for (;; ++stop) {
    TempDir dir;
    const std::string path = dir.File("cw.fld");
    // Five earlier saves, so the current file and all four backups exist before the save that is
    // killed.
    for (const char* v : {"v1", "v2", "v3", "v4", "v5"}) ASSERT_TRUE(NamedTree(path, v).root.SaveFolderFile());
    const bool killed = KilledAtStep(stop, [&] { return NamedTree(path, "new").root.SaveFolderFile(); });
    const std::string now = WholeVersion(path);
    EXPECT_TRUE(now == "v5" || now == "new") << "step " << stop << ": " << now;
    if (!killed) EXPECT_EQ(now, "new");
    {
      MessageCatcher messages;
      CTopRuleFolder started;
      started.ReadPath = started.WritePath = path;
      EXPECT_TRUE(started.LoadFolderFile()) << stop;
      EXPECT_EQ(started.Name, now) << stop;
      EXPECT_TRUE(messages.texts.empty()) << stop;
    }
    NamedTree next(path, "after");
    ASSERT_TRUE(next.root.SaveFolderFile()) << stop << ": " << SjisToUtf8(next.root.SaveError);
    EXPECT_EQ(WholeVersion(path), "after") << stop;
    // Whichever version survived must have been rotated into backup 1 by the next save.
    EXPECT_EQ(WholeVersion(dir.File("cw_1.fld")), now) << stop;
    EXPECT_FALSE(FileExists(path + ".tmp")) << stop;
    EXPECT_FALSE(FileExists(dir.File("cw_4.fld.old"))) << stop;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      // Only the current file and names like cw_1.fld (eight characters starting with cw_) may
      // remain.
      EXPECT_TRUE(name == "cw.fld" || (name.size() == 8 && name.compare(0, 3, "cw_") == 0)) << stop << ": " << name;
    }
    if (!killed) break;
  }
  // The run that was not killed is the last one, so stop counts its steps plus one.
  EXPECT_GE(stop, 8);  // the write, five renamings, the link and the folder's sync at least
}

// A start that finds no folder file but versions left beside its name says so and reads the
// newest whole one; the next save puts it back under the name.
TEST(FolderFile, MissingFileIsReadFromTheNewestWholeVersionLeft) {
  TempDir dir;
  const std::string path = dir.File("cw.fld");
  // After three saves, the current file holds v3, backup 1 holds v2 and backup 2 holds v1.
  for (const char* v : {"v1", "v2", "v3"}) ASSERT_TRUE(NamedTree(path, v).root.SaveFolderFile());
  ASSERT_TRUE(RenameFile(path, path + ".tmp"));  // as an older program's stopped save leaves it
  // Backup 1 is made five seconds older than the temporary file, so the temporary file is the
  // newest whole version.
  std::filesystem::last_write_time(dir.File("cw_1.fld"),
                                   std::filesystem::last_write_time(path + ".tmp") - std::chrono::seconds(5));
  {
    MessageCatcher messages;
    CTopRuleFolder root;
    root.ReadPath = root.WritePath = path;
    ASSERT_TRUE(root.LoadFolderFile());
    EXPECT_EQ(root.Name, "v3");
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(SjisToUtf8(messages.texts[0]),
              "フォルダファイル " + path + " がないので、残っていた一番新しい版 " + path + ".tmp を読みこみました。");
    // The recovered tree is marked modified, so the save that follows writes it back under the
    // folder file's name.
    EXPECT_GT(root.GetModified(), 0);
    ASSERT_TRUE(root.SaveFolderFile());
    EXPECT_EQ(WholeVersion(path), "v3");
  }
  // A temporary file cut short is passed over for the newest whole backup (v2 in backup 2, the
  // save having had no current file to give backup 1).
  const std::string whole = ReadBytes(path);
  ASSERT_TRUE(DeleteFile(path));
  // Half a file never loads whole, so the newest whole candidate is backup 2 (one second older),
  // ahead of backup 3 (two seconds older).
  WriteBytes(path + ".tmp", whole.substr(0, whole.size() / 2));
  const auto now = std::filesystem::last_write_time(path + ".tmp");
  std::filesystem::last_write_time(dir.File("cw_2.fld"), now - std::chrono::seconds(1));
  std::filesystem::last_write_time(dir.File("cw_3.fld"), now - std::chrono::seconds(2));
  MessageCatcher messages;
  CTopRuleFolder root;
  root.ReadPath = root.WritePath = path;
  ASSERT_TRUE(root.LoadFolderFile());
  EXPECT_EQ(root.Name, "v2");
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_NE(SjisToUtf8(messages.texts[0]).find(dir.File("cw_2.fld")), std::string::npos);
  // Nothing left at all: the first start, an empty tree without a word.
  TempDir empty;
  CTopRuleFolder first;
  first.ReadPath = first.WritePath = empty.File("cw.fld");
  EXPECT_FALSE(first.LoadFolderFile());
  // The catcher from above is still in scope, so a message from this load would raise the count
  // beyond 1.
  EXPECT_EQ(messages.texts.size(), 1u);
}
