/*
 * Tests the in-memory side of column descriptors: deep copies by Clone and Assign, including
 * assigning from a descriptor the target itself owns, lists that own or only borrow their items,
 * lookups by caption, name and field name, and the helpers that split item names, map field type
 * codes and show the program's own double-underscore names as the user reads them.
 */
#include <gtest/gtest.h>

#include "foundation/CapInfo.h"
#include "tests/support/TestSupport.h"

namespace {

// Heap-allocated so that an owning list can delete the descriptor.
CCapInfo* Make(const char* caption, const char* name) {
  CCapInfo* c = new CCapInfo;
  c->Caption = caption;
  c->Name = name;
  return c;
}

}  // namespace

TEST(CapInfo, CloneCopiesEverythingAndOwnsItsNestedCopies) {
  CCapInfo src;
  src.Caption = "total";
  src.Position = 7;
  src.PassNumber = 2;
  src.Reserved1 = 11;
  src.Flags = 0x80000041u;
  src.Nested = new CCapInfoList;
  src.Nested->Add(Make("inner", "t.a"));
  src.Nested->GetItem(0)->Nested = new CCapInfoList;
  src.Nested->GetItem(0)->Nested->Add(Make("deep", "t.b"));

  // Clone copies deeply: new lists and new items at every level, so deleting the copy leaves the
  // source's tree readable.
  CCapInfo* copy = CCapInfo::Clone(&src);
  EXPECT_EQ(copy->Caption, "total");
  EXPECT_EQ(copy->Position, 7);  // run-time fields travel with the copy
  EXPECT_EQ(copy->PassNumber, 2);
  EXPECT_EQ(copy->Reserved1, 11);
  EXPECT_EQ(copy->Flags, 0x80000041u);
  ASSERT_NE(copy->Nested, src.Nested);
  ASSERT_EQ(copy->Nested->Count(), 1);
  EXPECT_NE(copy->Nested->GetItem(0), src.Nested->GetItem(0));
  EXPECT_EQ(copy->Nested->GetItem(0)->Nested->GetItem(0)->Caption, "deep");
  delete copy;
  EXPECT_EQ(src.Nested->GetItem(0)->Nested->GetItem(0)->Caption, "deep");

  // Assigning a descriptor without nested items drops the own ones.
  CCapInfo plain;
  CCapInfo target;
  // Assign replaces every field, so assigning plain afterwards clears the caption and drops the
  // nested list taken from src.
  target.Assign(&src);
  target.Assign(&plain);
  EXPECT_EQ(target.Nested, nullptr);
  EXPECT_EQ(target.Caption, "");
}

TEST(CapInfo, AssignFromItsOwnNestedItemOrItself) {
  CCapInfo parent;
  parent.Caption = "parent";
  parent.Nested = new CCapInfoList;
  CCapInfo* child = Make("child", "t.c");
  child->Nested = new CCapInfoList;
  child->Nested->Add(Make("grandchild", "t.g"));
  parent.Nested->Add(child);

  // Assigning a descriptor to itself must leave its fields and its nested list unchanged.
  parent.Assign(&parent);
  EXPECT_EQ(parent.Caption, "parent");
  ASSERT_EQ(parent.Nested->Count(), 1);

  // The source lives inside the list being replaced: it must be read before it goes.
  parent.Assign(parent.Nested->GetItem(0));
  EXPECT_EQ(parent.Caption, "child");
  ASSERT_NE(parent.Nested, nullptr);
  ASSERT_EQ(parent.Nested->Count(), 1);
  EXPECT_EQ(parent.Nested->GetItem(0)->Caption, "grandchild");
}

TEST(CapInfoList, DeletesOnlyWhatItOwns) {
  CCapInfoList owner;
  owner.Add(Make("a", "t.a"));
  owner.Add(Make("b", "t.b"));
  owner.Add(nullptr);
  {
    CCapInfoList view;
    // With OwnsItems false the list's destruction leaves the items alive, so owner stays the only
    // list that deletes them.
    view.OwnsItems = false;
    view.Add(owner.GetItem(0));
    view.Add(owner.GetItem(1));
  }  // the view goes; the descriptors stay with their owner
  EXPECT_EQ(owner.GetItem(1)->Caption, "b");

  // Indexes out of range make Delete do nothing, while GetItem with a bad index throws EListError.
  owner.Delete(-1);
  owner.Delete(owner.Count());
  EXPECT_EQ(owner.Count(), 3);
  owner.Delete(0);
  ASSERT_EQ(owner.Count(), 2);
  EXPECT_EQ(owner.GetItem(0)->Caption, "b");
  EXPECT_THROW(owner.GetItem(2), EListError);

  // Clear deletes whatever the flag says (LeakSanitizer watches these).
  CCapInfoList borrowed;
  borrowed.OwnsItems = false;
  borrowed.Add(Make("c", "t.c"));
  borrowed.Delete(0);
  borrowed.Add(Make("d", "t.d"));
  borrowed.Clear();
  EXPECT_EQ(borrowed.Count(), 0);
}

// Lookups skip null entries; IndexOfCaption is exact, case-sensitive and untrimmed, IndexOfName
// matches the whole item name, and IndexOfFieldName matches the part after the first dot.
TEST(CapInfoList, FindsByCaptionNameAndFieldName) {
  CCapInfoList l;
  l.Add(nullptr);
  l.Add(Make("Host", "log.host"));
  l.Add(Make(SJ("表示").c_str(), "log.t.x"));
  l.Add(Make("host", "other.host"));
  struct Case {
    int (CCapInfoList::*find)(const AnsiString&) const;
    AnsiString text;
    int index;
  } cases[] = {
      {&CCapInfoList::IndexOfCaption, "Host", 1},      {&CCapInfoList::IndexOfCaption, "host", 3},
      {&CCapInfoList::IndexOfCaption, SJ("表示"), 2},  {&CCapInfoList::IndexOfCaption, "HOST ", -1},
      {&CCapInfoList::IndexOfName, "other.host", 3},   {&CCapInfoList::IndexOfName, "host", -1},
      {&CCapInfoList::IndexOfFieldName, "host", 1},    {&CCapInfoList::IndexOfFieldName, "t.x", 2},
      {&CCapInfoList::IndexOfFieldName, "x", -1},
  };
  for (const Case& c : cases) EXPECT_EQ((l.*c.find)(c.text), c.index) << c.text;
}

TEST(CapInfo, ItemNamesAndTypeNames) {
  struct Case {
    const char* name;
    const char* table;
    const char* field;
  } names[] = {
      {"t.c.d", "t", "c.d"}, {"c", "", "c"}, {".c", "", "c"}, {"t.", "t", ""}, {"", "", ""},
  };
  // The split is at the first dot, so a name without a dot is all field part and a leading dot
  // leaves an empty table.
  for (const Case& c : names) {
    EXPECT_EQ(GetTablePart(c.name), c.table) << c.name;
    EXPECT_EQ(GetFieldPart(c.name), c.field) << c.name;
  }
  const char* types[] = {"string", "int", "real", "keyword"};
  for (int code = 0; code < 4; ++code) {
    EXPECT_EQ(FieldTypeName(code), types[code]);
    EXPECT_EQ(FieldTypeFromName(types[code]), code);
  }
  // Codes outside 0 to 3 are named as string, and names match case-sensitively, so "INT" and the
  // empty name both give code 0.
  EXPECT_EQ(FieldTypeName(7), "string");
  EXPECT_EQ(FieldTypeName(-1), "string");
  EXPECT_EQ(FieldTypeFromName("INT"), 0);
  EXPECT_EQ(FieldTypeFromName(""), 0);
}

// A name between "__" and "__" is the program's own, shown by the user's name of it, each part of
// an item name on its own; a double-byte character whose second byte is that of "_" closes no
// such name.
TEST(CapInfo, TheProgramsOwnNamesAsTheUserReadsThem) {
  const struct {
    AnsiString name;
    const char* shown;
  } cases[] = {
      {"__REC__ID__", "レコード番号"},
      {SJ("顧客.__REC__ID__"), "顧客.レコード番号"},
      {SJ("__拡張項目__.税込"), "拡張項目.税込"},
      {"__other__", "other"},
      {"name", "name"},
      {"____", "____"},
      {"__a", "__a"},
      {SJ("__ダ") + "_", "__ダ_"},  // ダ is 83 5F
  };
  // Results are converted to UTF-8 because the expected texts are written in UTF-8.
  for (const auto& c : cases) EXPECT_EQ(SjisToUtf8(ShownItemName(c.name)), c.shown) << Show(c.name);
  CCapInfo id;
  id.Name = "t.__REC__ID__";
  // ShownCaption maps a caption that is one of the program's own names the same way.
  id.Caption = "__REC__ID__";
  EXPECT_EQ(SjisToUtf8(ShownCaption(&id)), "レコード番号");
}
