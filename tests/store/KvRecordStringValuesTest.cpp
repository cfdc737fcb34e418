// String values whose texts share their first 14 bytes: one string value per distinct text, its
// use count the number of records that hold it, whichever table objects wrote them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/CondOp.h"
#include "store/KvrSortedRuns.h"
#include "tests/store/KvRecordTestSupport.h"

namespace {

// Text -> use count of every string value of column colNo, from the raw records of key 7; a text
// found twice is reported as a count of -1.
std::map<std::string, long> StringValues(CKorva& file, int colNo) {
  std::map<std::string, long> out;
  const int cap = file.DataBlockCap();
  std::vector<unsigned char> buf(size_t(cap) + 1), last;
  if (!file.SelectKey(kvrKeyString)) return out;
  for (bool ok = file.First(buf.data()); ok; ok = file.Next(last.data(), buf.data())) {
    const int n = file.LastResult();
    last.assign(buf.begin(), buf.begin() + n);
    if (n < 25 || KvrGet32(buf.data()) >> 16 != uint32_t(colNo)) continue;
    const std::string text(reinterpret_cast<const char*>(buf.data() + 25), strnlen(reinterpret_cast<const char*>(buf.data() + 25), size_t(buf[24])));
    const long count = long(KvrGet32(buf.data() + 20));
    out[text] = out.count(text) ? -1 : count;
  }
  return out;
}

// How the inserts of a held run keep their references and number entries back: in one batch, in
// small batches set aside in sorted runs beside the table and merged in when they are written, or
// in small batches that go to their trees one after another (no room to set them aside).
struct Batches {
  const char* name;
  size_t refs, entries;
  bool setAside;
};
void PrintTo(const Batches& b, std::ostream* os) { *os << b.name; }

class KeptBatches : public ::testing::TestWithParam<Batches> {
 protected:
  void SetUp() override { KvrKeptBatches(GetParam().refs, GetParam().entries, GetParam().setAside); }
  void TearDown() override { KvrKeptBatches(size_t(1) << 18, size_t(1) << 17); }
};

}  // namespace

TEST(KvRecordStringValues, CrowdedGroupsStayExactUnderTwoWriters) {
  TableFixture a({{"s", kvrString, 40, 0}});
  CKvRecord b;
  b.SetFileName(a.dir.File("t.kv"));
  ASSERT_EQ(b.Open(), 0);
  // Forty texts in one group (the same first 14 bytes), a few short ones alone in theirs.
  std::vector<AnsiString> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(Format("shared-prefix-%02d", i));
  for (const char* t : {"x", "y", "shared-prefix"}) texts.push_back(t);

  std::mt19937 random(7);
  std::map<uint32_t, AnsiString> live;  // record id -> text, the model
  TStringList names;
  names.Add("s");
  for (int step = 0; step < 1500; ++step) {
    CKvRecord& t = random() % 3 == 0 ? b : a.table;
    const int what = int(random() % 10);
    if (what < 6 || live.empty()) {
      const AnsiString& text = texts[random() % texts.size()];
      TStringList values;
      values.Add(text);
      unsigned id = 0;
      ASSERT_TRUE(t.InsertEx(names, values, &id, 0)) << step;
      live[id] = text;
    } else {
      auto it = live.begin();
      std::advance(it, random() % live.size());
      if (what < 8) {
        ASSERT_TRUE(t.DelRecById(UIntToStr(it->first))) << step;
        live.erase(it);
      } else {
        const AnsiString& text = texts[random() % texts.size()];
        ASSERT_TRUE(t.ChgRecById(UIntToStr(it->first), 1, text)) << step;
        it->second = text;
      }
    }
  }
  std::map<std::string, long> expected;
  for (const auto& [id, text] : live) ++expected[text];
  EXPECT_EQ(StringValues(*a.table.File(), 1), expected);
  b.Close();
}

// A look-up in a crowded group goes by a hash of the text: two texts of the group with the same
// hash ("shared-prefix-1003755" and "shared-prefix-1007714") stay two string values, also after
// one of them is deleted and made again, among enough others to sort the group's directory.
TEST(KvRecordStringValues, TextsOfOneGroupWithOneHashStayApart) {
  TableFixture f({{"s", kvrString, 40, 0}});
  const AnsiString a = "shared-prefix-1003755", b = "shared-prefix-1007714";
  std::map<std::string, long> expected;
  std::vector<uint32_t> idsOfA;
  auto add = [&](const AnsiString& text) {
    const uint32_t id = f.Add({{"s", text}});
    ASSERT_NE(id, 0u) << text;
    ++expected[text];
    if (text == a) idsOfA.push_back(id);
  };
  for (int i = 0; i < 300; ++i) add(Format("shared-prefix-%03d", i));
  for (int round = 0; round < 2; ++round) {
    add(a);
    add(b);
    add(a);
    add(b);
    add(Format("shared-prefix-%03d", 7 + round));
  }
  EXPECT_EQ(StringValues(*f.table.File(), 1), expected);
  // The records of a go one by one; its string value goes with the last of them.
  for (const uint32_t id : idsOfA) {
    ASSERT_TRUE(f.table.DelRecById(UIntToStr(id)));
    if (--expected[a] == 0) break;
    unsigned count = 0;
    ASSERT_TRUE(f.table.GetIdByKey("s", a, count));
    EXPECT_EQ(long(count), expected[a]);
  }
  expected.erase(a);
  EXPECT_EQ(StringValues(*f.table.File(), 1), expected);
  add(b);
  add(a);
  add(a);
  EXPECT_EQ(StringValues(*f.table.File(), 1), expected);
  // a's new value comes after b's among the texts of their hash.
  unsigned count = 0;
  ASSERT_TRUE(f.table.GetIdByKey("s", a, count));
  EXPECT_EQ(long(count), expected[a]);
}

namespace {

// Every reference of key 8 counted by string-value id.
std::map<uint32_t, long> RefsById(CKorva& file) {
  std::map<uint32_t, long> out;
  std::vector<unsigned char> buf(size_t(file.DataBlockCap()) + 1), last;
  if (!file.SelectKey(kvrKeyRef)) return out;
  for (bool ok = file.First(buf.data()); ok; ok = file.Next(last.data(), buf.data())) {
    last.assign(buf.begin(), buf.begin() + file.LastResult());
    ++out[KvrGet32(buf.data())];
  }
  return out;
}

// Checks, outside any held run, that the string values of column colNo are the model's texts with
// its counts, and that every string value's count is the number of references to its id while no
// reference names an id that has no string value.
void ExpectCounts(CKvRecord& table, int colNo, const std::map<std::string, long>& model) {
  CKorva& file = *table.File();
  EXPECT_EQ(StringValues(file, colNo), model);
  std::map<uint32_t, long> counts;
  std::vector<unsigned char> buf(size_t(file.DataBlockCap()) + 1), last;
  ASSERT_TRUE(file.SelectKey(kvrKeyString));
  for (bool ok = file.First(buf.data()); ok; ok = file.Next(last.data(), buf.data())) {
    last.assign(buf.begin(), buf.begin() + file.LastResult());
    if (file.LastResult() >= 24) counts[KvrGet32(buf.data() + 16)] = long(KvrGet32(buf.data() + 20));
  }
  EXPECT_EQ(RefsById(file), counts);
  EXPECT_GE(CKorva::Check(table.FileName()), 0);
}

std::map<std::string, long> Tally(const std::map<uint32_t, AnsiString>& live) {
  std::map<std::string, long> out;
  for (const auto& [id, text] : live) ++out[text];
  return out;
}

}  // namespace

// Inserts inside held runs, as an import makes them: counts of texts met again are written when
// the run ends, and every other operation of the table in the run sees them written first.
TEST(KvRecordStringValues, CountsKeptBackByHeldInsertsAreExact) {
  TableFixture f({{"s", kvrString, 40, 0}});
  CKvRecord& t = f.table;
  TStringList names;
  names.Add("s");
  std::map<uint32_t, AnsiString> live;
  auto insert = [&](const AnsiString& text) {
    TStringList values;
    values.Add(text);
    unsigned id = 0;
    ASSERT_TRUE(t.InsertEx(names, values, &id, 0)) << text;
    live[id] = text;
  };
  std::mt19937 random(11);
  // Recurring texts, texts of one crowded group, and texts met once.
  auto text = [&](int i) -> AnsiString {
    switch (random() % 4) {
      case 0: return AnsiString();
      case 1: return Format("common-%d", int(random() % 3));
      case 2: return Format("shared-prefix-%02d", int(random() % 20));
      default: return Format("once-%d", i);
    }
  };
  for (int run = 0; run < 6; ++run) {
    ASSERT_TRUE(t.File()->Hold());
    for (int i = 0; i < 200; ++i) insert(text(run * 1000 + i));
    // A deletion inside the run takes texts' last records away: their string values go, and
    // the texts inserted again afterwards get new ones.
    for (auto it = live.begin(); it != live.end() && run % 2 == 1;) {
      if (it->second.rfind("common-", 0) == 0 || it->second.rfind("shared-prefix-1", 0) == 0) {
        ASSERT_TRUE(t.DelRecById(UIntToStr(it->first)));
        it = live.erase(it);
      } else {
        ++it;
      }
    }
    // A look-up inside the run answers the use count with the rises kept back written.
    unsigned count = 0;
    if (Tally(live).count("")) {
      ASSERT_TRUE(t.GetIdByKey("s", "", count));
      EXPECT_EQ(long(count), Tally(live)[""]);
    }
    for (int i = 0; i < 100; ++i) insert(text(run * 1000 + 500 + i));
    ASSERT_TRUE(t.File()->Release());
    ExpectCounts(t, 1, Tally(live));
  }
  // Another object reads the same counts from the file.
  CKvRecord other;
  other.SetFileName(t.FileName());
  ASSERT_EQ(other.Open(), 0);
  EXPECT_EQ(StringValues(*other.File(), 1), Tally(live));
}

// Two objects on one file taking turns with held runs: what one object noted about string
// values does not outlive the other's writes.
TEST(KvRecordStringValues, TwoObjectsTakingTurnsGetNoStaleIds) {
  TableFixture a({{"s", kvrString, 40, 0}});
  CKvRecord b;
  b.SetFileName(a.dir.File("t.kv"));
  ASSERT_EQ(b.Open(), 0);
  TStringList names;
  names.Add("s");
  std::map<uint32_t, AnsiString> live;
  auto insert = [&](CKvRecord& t, const AnsiString& text) {
    TStringList values;
    values.Add(text);
    unsigned id = 0;
    ASSERT_TRUE(t.InsertEx(names, values, &id, 0)) << text;
    live[id] = text;
  };
  for (int turn = 0; turn < 4; ++turn) {
    ASSERT_TRUE(a.table.File()->Hold());
    for (int i = 0; i < 30; ++i) insert(a.table, i % 3 == 0 ? AnsiString("x") : Format("y%d", i % 4));
    ASSERT_TRUE(a.table.File()->Release());
    // The other object takes every "x" away, so its string value goes, and brings "x" back
    // under a new string value: the first object's next inserts of "x" must use that one.
    ASSERT_TRUE(b.File()->Hold());
    for (auto it = live.begin(); it != live.end();) {
      if (it->second == "x") {
        ASSERT_TRUE(b.DelRecById(UIntToStr(it->first)));
        it = live.erase(it);
      } else {
        ++it;
      }
    }
    insert(b, "x");
    ASSERT_TRUE(b.File()->Release());
  }
  ExpectCounts(a.table, 1, Tally(live));
  b.Close();
}

// An insert that fails inside a held run takes back its references; the counts kept back for the
// records before it stay right, and the run is written whole.
TEST(KvRecordStringValues, FailedInsertInAHeldRunLeavesExactCounts) {
  TableFixture f({{"s", kvrString, 40, 0}, {"tags", kvrSet, 40, 0}, {"k", kvrString, 40, kvrOptUnique}});
  MessageCatcher box;
  CKvRecord& t = f.table;
  std::map<uint32_t, AnsiString> s, tags;
  ASSERT_TRUE(t.File()->Hold());
  for (int i = 0; i < 40; ++i) {
    const AnsiString key = Format("k%d", i % 30);  // the last ten repeat a unique key
    const AnsiString tagText = i % 2 ? "p,q" : "q";
    const uint32_t id = f.Add({{"s", Format("v%d", i % 3)}, {"tags", tagText}, {"k", key}});
    if (i < 30) {
      ASSERT_NE(id, 0u) << i;
      s[id] = Format("v%d", i % 3);
      tags[id] = tagText;
    } else {
      EXPECT_EQ(id, 0u) << i;
    }
  }
  ASSERT_TRUE(t.File()->Release());
  EXPECT_EQ(box.texts.size(), 10u);
  ExpectCounts(t, 1, Tally(s));
  std::map<std::string, long> elements;
  for (const auto& [id, text] : tags) {
    ++elements["q"];
    if (text == "p,q") ++elements["p"];
  }
  EXPECT_EQ(StringValues(*t.File(), 2), elements);
}

// Changes inside held runs, as the bulk commands make them: the references they remove are kept
// back with the lowering of the counts, and every run leaves each string value's count exact and
// the values without references gone. A record changed twice in a run, a text taken from all its
// records and given back in the same run, a set, a unique key passed from one record to another,
// a number, inserts, a deletion and a look-up all meet in the runs.
TEST(KvRecordStringValues, ChangesInHeldRunsLeaveExactCounts) {
  TableFixture f({{"s", kvrString, 40, 0}, {"tags", kvrSet, 40, 0}, {"k", kvrString, 40, kvrOptUnique},
                  {"n", kvrSigned, 4, 0}});
  CKvRecord& t = f.table;
  std::map<uint32_t, AnsiString> s, tags, k;
  auto add = [&](int i) {
    const AnsiString text = Format("v%d", i % 4), set = i % 2 ? "p,q" : "q", key = Format("k%d", i);
    const uint32_t id = f.Add({{"s", text}, {"tags", set}, {"k", key}, {"n", IntToStr(i)}});
    ASSERT_NE(id, 0u) << i;
    s[id] = text;
    tags[id] = set;
    k[id] = key;
  };
  for (int i = 0; i < 60; ++i) add(i);
  auto change = [&](uint32_t id, int column, const AnsiString& text) {
    ASSERT_TRUE(t.ChgRecById(UIntToStr(id), column, text)) << id << " " << text;
    (column == 1 ? s : column == 2 ? tags : k)[id] = text;
  };
  auto ids = [&] {
    std::vector<uint32_t> out;
    for (const auto& [id, text] : s) out.push_back(id);
    return out;
  };
  std::mt19937 random(5);
  for (int run = 0; run < 6; ++run) {
    ASSERT_TRUE(t.File()->Hold());
    // Every record of v1 to v2, some back again: v1 stays, with its new count.
    for (uint32_t id : ids())
      if (s[id] == "v1") change(id, 1, "v2");
    for (uint32_t id : ids())
      if (id % 3 == uint32_t(run % 3)) change(id, 1, "v1");
    for (int c = 0; c < 80; ++c) {
      const std::vector<uint32_t> all = ids();
      const uint32_t id = all[random() % all.size()];
      static const char* const texts[] = {"v0", "v2", "v3", "", "w"};
      static const char* const sets[] = {"p", "q,r", "p,q,r", "", "r"};
      change(id, 1, random() % 7 ? AnsiString(texts[random() % 5]) : Format("once-%d-%d", run, c));
      change(id, 2, sets[random() % 5]);
      ASSERT_TRUE(t.ChgRecById(UIntToStr(id), 4, IntToStr(int(random() % 1000))));
    }
    // A unique key goes to another record in the run that freed it.
    const std::vector<uint32_t> all = ids();
    const uint32_t from = all[size_t(run)], to = all[all.size() - 1 - size_t(run)];
    const AnsiString key = k[from];
    change(from, 3, Format("freed-%d", run));
    change(to, 3, key);
    // A change refused by the unique key takes back the text it gave first.
    {
      MessageCatcher box;
      const AnsiString text = Format("refused-%d", run);
      EXPECT_FALSE(t.ChangeColumns(from, {{1, &text}, {3, &key}}));
      EXPECT_EQ(box.texts.size(), 1u);
    }
    add(100 + run);
    ASSERT_TRUE(t.DelRecById(UIntToStr(all[size_t(10 + run)])));
    s.erase(all[size_t(10 + run)]);
    tags.erase(all[size_t(10 + run)]);
    k.erase(all[size_t(10 + run)]);
    // A look-up inside the run answers the count with the removals made.
    unsigned count = 0;
    ASSERT_TRUE(t.GetIdByKey("s", "v2", count));
    EXPECT_EQ(long(count), Tally(s)["v2"]);
    change(all[20], 1, "v2");
    ASSERT_TRUE(t.File()->Release());

    ExpectCounts(t, 1, Tally(s));
    std::map<std::string, long> elements;
    for (const auto& [id, text] : tags) {
      std::set<std::string> distinct;
      for (size_t at = 0; at <= text.size();) {
        const size_t comma = std::min(text.find(',', at), text.size());
        distinct.insert(text.substr(at, comma - at));
        at = comma + 1;
      }
      for (const std::string& e : distinct) ++elements[e];
    }
    EXPECT_EQ(StringValues(*t.File(), 2), elements) << run;
    EXPECT_EQ(StringValues(*t.File(), 3), Tally(k)) << run;
    KvrTableCheck check;
    EXPECT_EQ(t.CheckTable(&check), int(s.size())) << run;
    EXPECT_TRUE(check.Sound()) << run;
  }
}

// Kept-back references sort into ascending order whatever order their records came in: record ids
// ascending as an import makes them (their values repeating or new), out of order as changes of
// older records make them, and ids that differ in every byte.
TEST(KvRecordStringValues, KeptReferencesSortAscending) {
  std::mt19937_64 random(11);
  auto ref = [](uint64_t value, uint64_t record) { return value << 32 | record; };
  const struct {
    const char* name;
    std::function<uint64_t(size_t)> make;
  } shapes[] = {
      {"import", [&](size_t i) { return ref(i % 26 < 20 ? i % 26 + 1 : 1000 + i / 26 * 6 + i % 26, 7000 + i / 26); }},
      {"one value", [&](size_t i) { return ref(5, 3 + i / 3); }},
      {"changes", [&](size_t i) { return ref(random() % 40, 90000 - i * 7 % 5000); }},
      {"any bytes", [&](size_t) { return random(); }},
      {"few", [&](size_t) { return random() % 1000; }},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const size_t n = std::string(shape.name) == "few" ? 40 : 30000;
    std::vector<uint64_t> refs(n), scratch(n);
    for (size_t i = 0; i < n; ++i) refs[i] = shape.make(i);
    std::vector<uint64_t> expected = refs;
    std::sort(expected.begin(), expected.end());
    KvrSortRefs(refs.data(), n, scratch.data());
    EXPECT_EQ(refs, expected);
  }
}

// A held run that keeps back more references than one batch holds: the full batches are set aside
// (or added at once when there is no room), and a look-up in the middle sees every one made
// before it.
TEST_P(KeptBatches, ReferencesKeptBackInALongRunAreAllAdded) {
  TableFixture f({{"a", kvrString, 40, 0}, {"b", kvrString, 40, 0}, {"c", kvrString, 40, 0},
                  {"d", kvrString, 40, 0}, {"e", kvrString, 40, 0}});
  CKvRecord& t = f.table;
  std::map<std::string, long> model[5];
  const uint64_t setAside = CKvrSortedRuns::Written();
  ASSERT_TRUE(t.File()->Hold());
  for (int i = 0; i < 14000; ++i) {
    const AnsiString texts[5] = {Format("r%d", i % 7), Format("u%d", i), Format("m%d", i % 1000),
                                 Format("shared-prefix-%03d", i % 300), i % 3 ? AnsiString() : "x"};
    ASSERT_NE(f.Add({{"a", texts[0]}, {"b", texts[1]}, {"c", texts[2]}, {"d", texts[3]}, {"e", texts[4]}}), 0u) << i;
    for (int c = 0; c < 5; ++c) ++model[c][texts[c]];
    if (i == 13500) {
      unsigned count = 0;
      ASSERT_TRUE(t.GetIdByKey("d", "shared-prefix-007", count));
      EXPECT_EQ(long(count), model[3]["shared-prefix-007"]);
    }
  }
  ASSERT_TRUE(t.File()->Release());
  EXPECT_EQ(CKvrSortedRuns::Written() > setAside, GetParam().setAside && GetParam().refs < 70000);
  ExpectCounts(t, 1, model[0]);  // and every count against the references
  for (int c = 1; c < 5; ++c) EXPECT_EQ(StringValues(*t.File(), c + 1), model[c]) << c;
}

// Number entries kept back by held inserts, more than one bunch of them: refused inserts take
// theirs back, a query and a deletion inside the run see them written, and every record has its
// entries after it.
TEST_P(KeptBatches, NumberEntriesKeptBackInAHeldRunAreAllAdded) {
  TableFixture f({{"i", kvrSigned, 4, 0}, {"u", kvrUnsigned, 4, 0}, {"r", kvrReal, 8, 0},
                  {"s", kvrString, 40, kvrOptUnique}, {"k", kvrSigned, 4, kvrOptUnique}});
  CKvRecord& t = f.table;
  MessageCatcher box;
  auto matching = [&t](const char* column, const AnsiString& text) {
    t.ClearCond();
    t.AddCond(column, COND_EQL, text);
    t.AddCondEnd();
    int n = 0;
    for (CKvrValueList values; t.GetRec(values); values.Clear()) ++n;
    return n;
  };
  std::map<uint32_t, int> threes;  // the live records whose i is 3
  int live = 0;
  ASSERT_TRUE(t.File()->Hold());
  for (int j = 0; j < 6000; ++j) {
    const uint32_t id = f.Add({{"i", IntToStr(j % 50 - 25)}, {"u", IntToStr(j * 7)}, {"r", Format("%d.25", j)},
                               {"s", Format("s%d", j)}, {"k", IntToStr(j)}});
    ASSERT_NE(id, 0u) << j;
    ++live;
    if (j % 50 == 28) threes[id] = 1;
    if (j == 5800) {
      // Refused by s with its number entries kept back, and by k.
      EXPECT_EQ(f.Add({{"i", "3"}, {"u", "1"}, {"r", "1.5"}, {"s", "s10"}, {"k", "-1"}}), 0u);
      EXPECT_EQ(f.Add({{"i", "3"}, {"s", "new"}, {"k", "4999"}}), 0u);
      ASSERT_TRUE(t.DelRecById(UIntToStr(id)));
      threes.erase(id);
      --live;
      EXPECT_EQ(matching("i", "3"), int(threes.size()));
    }
  }
  ASSERT_TRUE(t.File()->Release());
  EXPECT_EQ(box.texts.size(), 2u);
  EXPECT_EQ(f.Raw(kvrKeySigned).size(), size_t(2 * live));
  EXPECT_EQ(f.Raw(kvrKeyUnsigned).size(), size_t(live));
  EXPECT_EQ(f.Raw(kvrKeyReal).size(), size_t(live));
  EXPECT_EQ(matching("i", "3"), int(threes.size()));
  EXPECT_EQ(matching("r", "5999.25"), 1);
  EXPECT_GE(CKorva::Check(t.FileName()), 0);
}

// A held run of changes that removes more references than one batch holds, over more texts than
// the string cache keeps: many records changed to few texts, and some to texts of their own.
TEST_P(KeptBatches, ReferencesRemovedByChangesInALongRunAreAllRemoved) {
  TableFixture f({{"s", kvrString, 40, 0}});
  CKvRecord& t = f.table;
  std::map<uint32_t, AnsiString> live;
  ASSERT_TRUE(t.File()->Hold());
  for (int i = 0; i < 12000; ++i) {
    const AnsiString text = i % 2 ? Format("first-%d", i) : Format("few-%d", i % 5);
    const uint32_t id = f.Add({{"s", text}});
    ASSERT_NE(id, 0u) << i;
    live[id] = text;
  }
  ASSERT_TRUE(t.File()->Release());
  ASSERT_TRUE(t.File()->Hold());
  int i = 0;
  for (auto& [id, text] : live) {
    text = i % 3 ? Format("to-%d", i % 4) : Format("own-%d", i);
    ASSERT_TRUE(t.ChgRecById(UIntToStr(id), 1, text)) << id;
    ++i;
  }
  ASSERT_TRUE(t.File()->Release());
  ExpectCounts(t, 1, Tally(live));
}

INSTANTIATE_TEST_SUITE_P(KvRecordStringValues, KeptBatches,
                         ::testing::Values(Batches{"one_batch", size_t(1) << 18, size_t(1) << 17, true},
                                           Batches{"set_aside", 700, 300, true},
                                           Batches{"no_room_aside", 700, 300, false}),
                         [](const ::testing::TestParamInfo<Batches>& info) { return std::string(info.param.name); });

// A held run of more distinct texts than the string cache keeps: entries go while the counts they
// keep back stay, and the texts that recur keep theirs.
TEST(KvRecordStringValues, CountsStayExactWhenTheCacheOverflows) {
  TableFixture f({{"s", kvrString, 40, 0}});
  CKvRecord& t = f.table;
  TStringList names;
  names.Add("s");
  std::map<uint32_t, AnsiString> live;
  ASSERT_TRUE(t.File()->Hold());
  for (int i = 0; i < 40000; ++i) {
    TStringList values;
    values.Add(i % 2 ? Format("recurring-%d", i % 50) : Format("unique-%d", i));
    unsigned id = 0;
    ASSERT_TRUE(t.InsertEx(names, values, &id, 0)) << i;
    live[id] = values[0];
  }
  ASSERT_TRUE(t.File()->Release());
  ExpectCounts(t, 1, Tally(live));
}

// Columns of a few shapes that crowd their groups (an address, then a number ascending; one
// site's URLs in a random order; codes with a long common head, descending), past the 2^19 values
// a directory of crowded groups once noted before it forgot them all: every insert of a held run,
// as an import makes it, still costs a few reads.
TEST(KvRecordStringValues, CrowdedColumnsCostTheSameAnInsertAtAnySize) {
  TableFixture f({{"address", kvrString, 40, 0}, {"url", kvrString, 40, 0}, {"code", kvrString, 40, 0}});
  CKvRecord& t = f.table;
  TStringList names;
  for (const char* c : {"address", "url", "code"}) names.Add(c);
  constexpr int kRecords = 180000;
  const AnsiString address = Utf8ToSjis("東京都千代田区");
  ASSERT_TRUE(t.File()->Hold());
  const uint64_t first = t.File()->Reads();
  for (int i = 0; i < kRecords; ++i) {
    TStringList values;
    values.Add(address + IntToStr(i));
    values.Add("https://www.example.com/items/" + IntToStr(int(uint64_t(i) * 7919 % kRecords)));
    values.Add(Format("ORDER-2024-0000-%08d", kRecords - i));
    unsigned id = 0;
    ASSERT_TRUE(t.InsertEx(names, values, &id, 0)) << i;
    ASSERT_LE(t.File()->Reads() - first, uint64_t(8 * i + 200)) << i;
  }
  ASSERT_TRUE(t.File()->Release());
  // One string value a text, each held by its record.
  for (int i : {0, kRecords / 3, kRecords - 1}) {
    unsigned count = 0;
    EXPECT_TRUE(t.GetIdByKey("address", address + IntToStr(i), count) && count == 1) << i;
    EXPECT_TRUE(t.GetIdByKey("code", Format("ORDER-2024-0000-%08d", kRecords - i), count) && count == 1) << i;
  }
  unsigned count = 0;
  EXPECT_FALSE(t.GetIdByKey("url", "https://www.example.com/items/" + IntToStr(kRecords), count));
}

namespace {

// The directories' budget lowered for one test.
struct LowBudget {
  explicit LowBudget(size_t bytes) { KvrStringDirectoryBudget(bytes); }
  ~LowBudget() { KvrStringDirectoryBudget(0); }
};

}  // namespace

// A group that the directories' budget cannot hold whole: its look-ups walk past what it could
// note, and every text keeps one string value with the right count, through inserts that meet
// their texts again and deletes that take texts' last records away.
TEST(KvRecordStringValues, GroupPastTheBudgetStaysExact) {
  const LowBudget budget(size_t(8) << 10);
  TableFixture f({{"s", kvrString, 40, 0}});
  CKvRecord& t = f.table;
  std::map<uint32_t, AnsiString> live;
  std::mt19937 random(5);
  auto insert = [&] {
    const AnsiString text = Format("one-common-part-%d", int(random() % 2500));
    const uint32_t id = f.Add({{"s", text}});
    ASSERT_NE(id, 0u) << text;
    live[id] = text;
  };
  ASSERT_TRUE(t.File()->Hold());
  for (int i = 0; i < 3000; ++i) insert();
  ASSERT_TRUE(t.File()->Release());
  std::vector<uint32_t> ids;
  for (const auto& [id, text] : live) ids.push_back(id);
  std::shuffle(ids.begin(), ids.end(), random);
  ASSERT_TRUE(t.File()->Hold());
  for (size_t k = 0; k < ids.size(); k += 3) {
    ASSERT_TRUE(t.DelRecById(UIntToStr(ids[k])));
    live.erase(ids[k]);
    if (k % 9 == 0) insert();
  }
  ASSERT_TRUE(t.File()->Release());
  ExpectCounts(t, 1, Tally(live));
}

// Crowded groups filled one after another (addresses of one town, then the next) in a held run,
// with a budget that holds about three of them: the directory lets the older groups go as it
// needs room, so an insert into the group it fills keeps costing a few reads, and the directory
// stays within its budget. The texts of groups let go are still found once, each.
TEST(KvRecordStringValues, DirectoryPastItsBudgetKeepsTheGroupsInUse) {
  const LowBudget budget(size_t(96) << 10);
  TableFixture f({{"s", kvrString, 40, 0}});
  CKvRecord& t = f.table;
  constexpr int kGroups = 6, kEach = 3000;
  auto text = [](int group, int i) { return Format("town-%02d-street-%d", group, i * 7919 % kEach); };
  ASSERT_TRUE(t.File()->Hold());
  size_t most = 0;
  uint64_t dearest = 0;
  for (int g = 0, n = 0; g < kGroups; ++g) {
    for (int i = 0; i < kEach; ++i, ++n) {
      const uint64_t before = t.File()->Reads();
      ASSERT_NE(f.Add({{"s", text(g, i)}}), 0u) << text(g, i);
      dearest = std::max(dearest, t.File()->Reads() - before);
      if (n >= 100) most = std::max(most, KvrStringDirectoryBytes());  // past what earlier tables left idle
    }
  }
  ASSERT_TRUE(t.File()->Release());
  EXPECT_LE(dearest, 40u);
  EXPECT_LE(most, size_t(96) << 10);
  for (int g : {0, kGroups / 2, kGroups - 1})
    for (int i : {0, kEach / 2, kEach - 1}) {
      unsigned count = 0;
      EXPECT_TRUE(t.GetIdByKey("s", text(g, i), count) && count == 1) << text(g, i);
    }
}

// Equalities on texts of one crowded group, each a query of its own on one table object (as the
// alternatives of an enumeration folder's page, or the rows of a join, ask them): the group is
// walked for the first two, and the rest find their texts without a walk. Each finds exactly the
// records whose whole text it names, also among texts longer than a string value keeps.
TEST(KvRecordStringValues, EqualitiesOnACrowdedGroupWalkItOnce) {
  TableFixture f({{"s", kvrString, 40, 0}});
  constexpr int kTexts = 3000;
  std::multimap<std::string, uint32_t> model;
  auto add = [&](const AnsiString& text) {
    const uint32_t id = f.Add({{"s", text}});
    ASSERT_NE(id, 0u) << text;
    model.emplace(text, id);
  };
  ASSERT_TRUE(f.table.File()->Hold());
  for (int i = 0; i < kTexts; ++i) {
    add(Format("shared-prefix-%d", i));
    if (i % 5 == 0) add(Format("shared-prefix-%d", i));
  }
  const AnsiString kept(200, 'k');
  for (const char* tail : {"", "a", "b"}) add(kept + tail);
  ASSERT_TRUE(f.table.File()->Release());

  CKvRecord other;
  other.SetFileName(f.table.FileName());
  ASSERT_EQ(other.Open(), 0);
  std::vector<AnsiString> sought = {"shared-prefix-99999", kept, kept + "a", "shared-prefix-"};
  for (int k = 0; k < 40; ++k) sought.push_back(Format("shared-prefix-%d", k * 73 % kTexts));
  const uint64_t first = other.File()->Reads();
  for (const AnsiString& text : sought) {
    other.ClearCond();
    other.AddCond("s", COND_EQL, text);
    other.AddCondEnd();
    std::set<uint32_t> found, expected;
    CKvrValueList values;
    while (other.GetRec(values)) found.insert(values.GetAt(0)->GetUnsigned());
    for (auto [at, end] = model.equal_range(text); at != end; ++at) expected.insert(at->second);
    EXPECT_EQ(found, expected) << text;
  }
  EXPECT_LE(other.File()->Reads() - first, uint64_t(3 * kTexts + 20 * sought.size()));
}

// Most queries open a table object of their own: what one object noted of a crowded group serves
// the next object of the file, as long as the file is the one it was noted from.
TEST(KvRecordStringValues, NextObjectOfTheFileFindsACrowdedGroupsTexts) {
  TempDir dir;
  auto make = [&](const AnsiString& path, const char* head) {
    CKvRecord t;
    t.SetFileName(path);
    ASSERT_TRUE(t.AddColumn("s", kvrString, 40));
    TStringList names;
    names.Add("s");
    ASSERT_TRUE(t.File()->Hold());
    for (int i = 0; i < 3000; ++i) {
      TStringList values;
      values.Add(Format("%s%04d", head, i));
      unsigned id = 0;
      ASSERT_TRUE(t.InsertEx(names, values, &id, 0)) << i;
    }
    ASSERT_TRUE(t.File()->Release());
  };
  auto finds = [](CKvRecord& t, const AnsiString& text) {
    t.ClearCond();
    t.AddCond("s", COND_EQL, text);
    t.AddCondEnd();
    CKvrValueList values;
    return t.GetRec(values) && values.GetAt(1)->GetText() == text;
  };
  const AnsiString path = dir.File("t.kv");
  make(path, "shared-prefix-a");
  {
    CKvRecord next;
    next.SetFileName(path);
    ASSERT_EQ(next.Open(), 0);
    const uint64_t first = next.File()->Reads();
    for (int k = 0; k < 40; ++k) EXPECT_TRUE(finds(next, Format("shared-prefix-a%04d", k * 73))) << k;
    EXPECT_LE(next.File()->Reads() - first, 40u * 20);
  }
  // Another table of as many texts of one length takes the file's place, as another program
  // would put it there.
  make(dir.File("u.kv"), "shared-prefix-b");
  std::filesystem::rename(std::string(dir.File("u.kv")), std::string(path));
  CKvRecord replaced;
  replaced.SetFileName(path);
  ASSERT_EQ(replaced.Open(), 0);
  EXPECT_TRUE(finds(replaced, "shared-prefix-b0146"));
  EXPECT_FALSE(finds(replaced, "shared-prefix-a0146"));
}
