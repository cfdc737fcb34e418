#include <gtest/gtest.h>

#include "foundation/CellFormat.h"
#include "views/CvcmEditUnit.h"
#include "tests/support/LogCapture.h"
#include "tests/views/CardFixture.h"
#include "tests/views/CardOverlaps.h"
#include "tests/views/DesignMouse.h"
#include "tests/views/PictureFile.h"
#include "views/CvCardDesignBox.h"

namespace {

using CardWindow = CardFixture;

TEST_F(CardWindow, OpensOnTheFirstMarkedRowAndPagesOverMarkedRows) {
  dlg->CheckBox1->SetChecked(false);
  grid->SetRowSelects(3, true);
  grid->SetRowSelects(7, true);
  Open();
  EXPECT_EQ(dlg->CurrentRow(), 3);
  EXPECT_EQ(Show(Field(0)), Show(SJ("名前2")));
  EXPECT_FALSE(dlg->OpeSave->Enabled());
  dlg->OpeNext->Execute();
  EXPECT_EQ(dlg->CurrentRow(), 7);
  dlg->OpeNext->Execute();
  EXPECT_EQ(dlg->CurrentRow(), 7);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "確認: 次はありません。");
  dlg->OpeBack->Execute();
  EXPECT_EQ(dlg->CurrentRow(), 3);
  dlg->OpeBack->Execute();
  EXPECT_EQ(boxes.back(), "確認: 前はありません。");
  // Every row with "全表示".
  dlg->CheckBox1->SetChecked(true);
  dlg->OpeNext->Execute();
  EXPECT_EQ(dlg->CurrentRow(), 4);
  EXPECT_TRUE(Close());
}

TEST_F(CardWindow, ShowsFormattedValuesAndLineBreaks) {
  Open();
  EXPECT_EQ(Field(1), "3.14");
  EXPECT_EQ(Field(2), "1,234");
  EXPECT_EQ(Show(Field(3)), Show(SJ("一行\r\n二行")));
  EXPECT_EQ(FieldMemo(3)->Lines()->Count(), 2);
}

// Cancel stays with the edit, No pages and drops it, Yes saves and pages, a failed save stays.
TEST_F(CardWindow, SaveQuestionWhenPagingWithAnEdit) {
  Open();
  FieldMemo(0)->UserEdit("新しい名前");
  ASSERT_TRUE(dlg->OpeSave->Enabled());
  answers = {"キャンセル(&C)", "いいえ(&N)"};
  dlg->OpeNext->Execute();
  EXPECT_EQ(dlg->CurrentRow(), 1);
  EXPECT_EQ(SjisToUtf8(Field(0)), "新しい名前");
  EXPECT_EQ(boxes.at(0), "保存の確認: 変更されたデータが保存されていません。保存しますか？");
  dlg->OpeNext->Execute();
  EXPECT_EQ(dlg->CurrentRow(), 2);
  EXPECT_TRUE(updates.empty());

  FieldMemo(0)->UserEdit("二番目");
  answers.push_back("はい(&Y)");
  dlg->OpeNext->Execute();
  EXPECT_EQ(dlg->CurrentRow(), 3);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].first, 1);
  EXPECT_EQ(SjisToUtf8(updates[0].second[0]), "二番目");

  updateResult = false;
  FieldMemo(0)->UserEdit("失敗");
  answers.push_back("はい(&Y)");
  dlg->OpeNext->Execute();
  EXPECT_EQ(dlg->CurrentRow(), 3);
  EXPECT_TRUE(dlg->OpeSave->Enabled());
  // Closing asks again; No drops the edit and closes.
  answers.push_back("いいえ(&N)");
  EXPECT_TRUE(Close());
}

// Only the field the user changed goes back: the real shown as "3.14" keeps "3.14159", the
// count shown "1,235" keeps "1235", the note keeps its bare line feed.
TEST_F(CardWindow, SaveWritesOnlyWhatTheUserChanged) {
  Open();
  dlg->OpeNext->Execute();
  FieldMemo(0)->UserEdit("変更");
  dlg->OpeSave->Execute();
  ASSERT_EQ(updates.size(), 1u);
  const std::vector<AnsiString>& v = updates[0].second;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(SjisToUtf8(v[0]), "変更");
  EXPECT_EQ(v[1], "3.14159");
  EXPECT_EQ(v[2], "1235");
  EXPECT_EQ(Show(v[3]), Show(SJ("一行\n二行")));
  EXPECT_FALSE(dlg->OpeSave->Enabled());
  // The record shown holds what was stored, and paging back shows it.
  EXPECT_EQ(SjisToUtf8((*rows->Row(1))[0]), "変更");
  dlg->OpeNext->Execute();
  dlg->OpeBack->Execute();
  EXPECT_EQ(SjisToUtf8(Field(0)), "変更");
  // A changed number loses its separators; a changed note its carriage returns.
  FieldMemo(2)->UserEdit("9,876");
  FieldMemo(3)->UserEdit("a\nb");
  dlg->OpeSave->Execute();
  EXPECT_EQ(updates.at(1).second[2], "9876");
  EXPECT_EQ(updates.at(1).second[3], "a\nb");
}

// A note edited at its end keeps its line breaks as stored: a CR alone stays, a bare LF is shown
// as CR LF and stored as LF again, also at the very end.
TEST_F(CardWindow, AnEditedFieldKeepsItsLineBreaks) {
  const struct {
    const char *stored, *saved;
  } cases[] = {
      {"a\rb", "a\rbX"},
      {"a\nb", "a\nbX"},
      {"a\n", "a\nX"},
      {"a\r\r\nb", "a\r\nbX"},  // the CR of a CR LF pair goes, the one before it stays
  };
  for (const auto& c : cases) {
    rows->Row(0)->SetString(3, c.stored);
    updates.clear();
    Open();
    TCvCardMemo* note = FieldMemo(3);
    EXPECT_EQ(Show(note->Text()), Show(TCardDlg::LfToCrLf(c.stored)));
    note->SetSelStart(static_cast<int>(note->Text().size()));
    note->SetSelText("X");
    dlg->OpeSave->Execute();
    ASSERT_EQ(updates.size(), 1u) << Show(c.stored);
    EXPECT_EQ(Show(updates[0].second[3]), Show(c.saved));
    EXPECT_TRUE(Close());
  }
}

// An unfilled list row (object -1) stands for record row - 1, for showing, saving and macros.
TEST_F(CardWindow, UnfilledRowUsesTheSameRecordIndexEverywhere) {
  grid->SetObjects(0, 5, reinterpret_cast<void*>(intptr_t(-1)));
  Open();
  dlg->SetCurrentRow(5);
  dlg->ShowCurrent();
  EXPECT_EQ(Show(Field(0)), Show(SJ("名前4")));
  EXPECT_EQ(dlg->GetMacroValue("t.count"), "1,238");
  FieldMemo(0)->UserEdit("x");
  dlg->OpeSave->Execute();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].first, 4);
  // A row past the row list has no record: empty card, nothing saved.
  grid->SetObjects(0, 6, reinterpret_cast<void*>(intptr_t(99)));
  dlg->SetCurrentRow(6);
  dlg->ShowCurrent();
  EXPECT_EQ(Field(0), "");
  FieldMemo(0)->UserEdit("y");
  dlg->OpeSave->Execute();
  EXPECT_EQ(updates.size(), 1u);
  EXPECT_FALSE(dlg->OpeSave->Enabled());
}

TEST_F(CardWindow, PositionPastTheRecordIsNeverWritten) {
  columns.GetItem(3)->Position = 9;
  Open();
  EXPECT_EQ(Field(3), "");
  FieldMemo(0)->UserEdit("a");
  FieldMemo(3)->UserEdit("b");
  // Add pads up to the position.
  answers = {"ＯＫ"};
  dlg->OpeAdd->Execute();
  ASSERT_EQ(adds.size(), 1u);
  ASSERT_EQ(adds[0].size(), 10u);
  EXPECT_EQ(adds[0][9], "b");
  dlg->OpeSaveExecute(nullptr);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].second.size(), 4u);
}

TEST_F(CardWindow, AddRemovesThousandsSeparatorsAndAsksFirst) {
  Open();
  answers = {"キャンセル", "ＯＫ"};
  dlg->OpeAdd->Execute();
  EXPECT_TRUE(adds.empty());
  EXPECT_EQ(boxes.at(0), "追加の確認: データを追加します。よろしいですか？");
  dlg->OpeAdd->Execute();
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0][2], "1234");
  EXPECT_EQ(Show(adds[0][3]), Show(SJ("一行\n二行")));
}

// Entering a field with separators shows the plain number without counting as an edit;
// leaving it shows the separators again.
TEST_F(CardWindow, EnteringAFieldIsNotAnEdit) {
  Open();
  dlg->FieldEnter(FieldMemo(2));
  EXPECT_EQ(Field(2), "1234");
  EXPECT_FALSE(dlg->OpeSave->Enabled());
  dlg->FieldExit(FieldMemo(2));
  EXPECT_EQ(Field(2), "1,234");
  EXPECT_FALSE(dlg->OpeSave->Enabled());
  dlg->FieldEnter(FieldMemo(2));
  FieldMemo(2)->UserEdit("12345");
  EXPECT_TRUE(dlg->OpeSave->Enabled());
  dlg->FieldExit(FieldMemo(2));
  EXPECT_EQ(Field(2), "12,345");
}

TEST_F(CardWindow, MacroNeverReadsPastARecord) {
  Open();
  EXPECT_EQ(Show(dlg->GetMacroValue(SJ("名前"))), Show(SJ("名前0")));
  EXPECT_EQ(dlg->GetMacroValue("amount"), "3.14");
  EXPECT_EQ(dlg->GetMacroValue("nothing"), "nothing");
  columns.GetItem(1)->Position = 7;
  EXPECT_EQ(dlg->GetMacroValue("amount"), "amount");
  columns.GetItem(1)->Position = -1;
  EXPECT_EQ(dlg->GetMacroValue("amount"), "amount");
}

TEST_F(CardWindow, LookingCountsNoChangeOnAFolderNeverPlaced) {
  Open();
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 0);
  EXPECT_EQ(source.layout.Count(), 0);
  EXPECT_EQ(columns.GetItem(0)->CardTop, -1);
  // Once resized, line 0 is written and counted; then opening and closing again counts nothing.
  Open();
  dlg->SetBounds(0, 0, 600, 520);
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 1);
  ASSERT_EQ(source.layout.Count(), 1);
  Open();
  EXPECT_EQ(dlg->Width(), 600);
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 0);
}

TEST_F(CardWindow, DamagedWindowLineIsHeldToTheFormAndTheScreen) {
  source.layout.Add("Ctrl|0|0|10|-3|||0|0|0|0");
  Open();
  EXPECT_EQ(dlg->Width(), 400);
  EXPECT_EQ(dlg->Height(), 450);
  Close();
  source.layout.SetString(0, "Ctrl|0|0|99999|99999|||0|0|0|0");
  Open();
  EXPECT_LE(dlg->Width(), ScreenWidth());
  EXPECT_LE(dlg->Height(), ScreenHeight());
}

TEST_F(CardWindow, FreeFrameMacroFollowsPagingAndIsStored) {
  source.layout.Add("Ctrl|0|0|494|512|||0|-2147483643|-2147483643|-2147483643");
  source.layout.Add("Memo|200|300|120|40||" + SJ("値:$(件数)") + "|1|-2147483643|-2147483643|-2147483643");
  Open();
  TCvCardMemo* frame = nullptr;
  for (int i = 0; i < dlg->CardBox()->ControlCount(); ++i)
    if (auto* m = dynamic_cast<TCvCardMemo*>(dlg->CardBox()->Controls(i)); m && m->Tag < 0) frame = m;
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Tag, -2);
  EXPECT_EQ(SjisToUtf8(frame->Text()), "値:1,234");
  dlg->OpeNext->Execute();
  EXPECT_EQ(SjisToUtf8(frame->Text()), "値:1,235");
  dlg->TemplateEnter(frame);
  EXPECT_EQ(SjisToUtf8(frame->Text()), "値:$(件数)");
  dlg->TemplateExit(frame);
  EXPECT_EQ(SjisToUtf8(frame->Text()), "値:1,235");
  // Its line keeps the macro; nothing moved, nothing counted.
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 0);
  EXPECT_EQ(SjisToUtf8(source.layout[1]), "Memo|200|300|120|40||値:$(件数)|1|-2147483643|-2147483643|-2147483643");
}

// Once the user arranged the card, every field's place and size is stored (the flow would put
// the fields after the moved one elsewhere), and the card opens again exactly as it was left.
TEST_F(CardWindow, AnArrangedCardIsStoredWholeWithItsNewFrame) {
  Open();
  dlg->OpeDesign->Execute();
  ASSERT_TRUE(dlg->CardBox()->GetEditting());
  EXPECT_FALSE(dlg->OpeNext->Enabled());
  TCvCardMemo* memo = FieldMemo(1);
  memo->SetMemoLeft(memo->Left() + 80);
  memo->SetMemoTop(memo->Top() + 160);
  auto* frame = new TCvCardMemo(dlg.get());
  frame->SetParent(dlg->CardBox());
  frame->Tag = -1;
  frame->SetBounds(16, 400, 100, 30);
  frame->SetMemoText("$(t.name)");
  dlg->OpeDesign->Execute();
  EXPECT_TRUE(dlg->OpeNext->Enabled());
  EXPECT_EQ(Show(frame->Text()), Show(SJ("名前0")));
  std::vector<TRect> places;
  for (int i = 0; i < 4; ++i) places.push_back(BoundsOf(dlg->CardBox()->Columns()->Items(i)->Memo()));
  EXPECT_TRUE(Close());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(columns.GetItem(i)->CardTop, places[i].Top) << i;
    EXPECT_EQ(columns.GetItem(i)->CardWidth, places[i].Right - places[i].Left) << i;
  }
  ASSERT_EQ(source.layout.Count(), 2);
  EXPECT_EQ(source.layout[1], "Memo|16|400|100|30||$(t.name)|1|-2147483643|-2147483643|-2147483643");
  EXPECT_EQ(dlg->ChangeCount(), 1 + 4 * 4 + 1);  // line 0, each field's place and size, the frame
  // Opened again: every field stands where it was left, and nothing more is counted.
  Open();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(BoundsOf(dlg->CardBox()->Columns()->Items(i)->Memo()), places[i]) << i;
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 0);
}

// Two fields stored at one place (the second as a bar code) and a flowing one after them: the
// card opens with each clear of the ones before it, the flowing one after the field it follows;
// looking changes none of what is stored.
TEST_F(CardWindow, FieldsStoredAtOnePlaceOpenApart) {
  for (int i : {1, 2}) {
    columns.GetItem(i)->CardLeft = 24;
    columns.GetItem(i)->CardTop = 40;
  }
  columns.GetItem(2)->Flags |= 0x100;
  Open();
  EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});
  TCvCardColumns* fields = dlg->CardBox()->Columns();
  EXPECT_EQ(fields->Items(1)->Top(), 40);
  EXPECT_GT(fields->Items(2)->Top(), 40);
  EXPECT_GT(fields->Items(3)->Top(), fields->Items(2)->Top());
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 0);
  EXPECT_EQ(columns.GetItem(2)->CardTop, 40);
  EXPECT_EQ(columns.GetItem(3)->CardTop, -1);
}

// Fields stored off the 8-pixel grid, one of them shown as a bar code: "配置変え" opened and
// closed with nothing moved leaves every field exactly where it stood, and nothing is stored.
TEST_F(CardWindow, DesignLeftWithNothingMovedMovesNothing) {
  const int places[][2] = {{13, 45}, {13, 77}, {213, 45}};
  for (int i = 0; i < 3; ++i) {
    columns.GetItem(i)->CardLeft = places[i][0];
    columns.GetItem(i)->CardTop = places[i][1];
    columns.GetItem(i)->CardWidth = 150;
    columns.GetItem(i)->CardHeight = 27;
  }
  columns.GetItem(1)->Flags = 0x100;
  Open();
  auto placesNow = [&] {
    std::vector<TRect> out;
    for (int i = 0; i < 4; ++i) {
      TCvCardColumn* f = dlg->CardBox()->Columns()->Items(i);
      out.push_back(Rect(f->Left(), f->Top(), f->Memo()->Left(), f->Memo()->Top()));
    }
    return out;
  };
  const std::vector<TRect> before = placesNow();
  EXPECT_EQ(before[1].Left, 13);
  EXPECT_EQ(before[1].Top, 77);
  dlg->OpeDesign->Execute();
  dlg->OpeDesign->Execute();
  EXPECT_EQ(placesNow(), before);
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(columns.GetItem(i)->CardTop, places[i][1]) << i;
  EXPECT_EQ(columns.GetItem(3)->CardTop, -1);
}

// A field shown as a picture, stored off the grid beside another: "配置変え" opened and closed
// with nothing moved moves nothing and stores nothing. Dragged there by its picture and sized by
// the picture's handle, the field takes its heading along, is stored with its new place and
// size, and opens so again. On a record whose file is missing the memo with the file's name is
// what the user moves, and it stays where it was put.
TEST_F(CardWindow, APictureFieldIsArrangedThroughItsPictureAndKeepsItsPlace) {
  TempDir dir;
  rows->Row(0)->SetString(3, WritePicture(dir.File("photo.bmp"), 400, 300));
  rows->Row(1)->SetString(3, dir.File("missing.bmp"));
  CCapInfo* photo = columns.GetItem(3);
  photo->Flags = 0x200;
  PlaceField(3, 13, 45, 120, 60);
  for (int i = 0; i < 3; ++i) PlaceField(i, 240, 45 + 40 * i);
  Open();
  TCvCardColumn* field = dlg->CardBox()->Columns()->Items(3);
  TCvCardMemo* memo = field->Memo();
  TImage* pic = memo->Picture();
  ASSERT_NE(pic, nullptr);
  ASSERT_TRUE(pic->Visible());
  const TRect box = BoundsOf(memo);
  EXPECT_EQ(box.Top, 45);
  EXPECT_EQ(BoundsOf(pic), box);
  dlg->OpeDesign->Execute();
  dlg->OpeDesign->Execute();
  EXPECT_EQ(field->Left(), 13);
  EXPECT_EQ(BoundsOf(memo), box);
  EXPECT_EQ(BoundsOf(pic), box);

  dlg->OpeDesign->Execute();
  TCvCardDesignBox* design = dlg->CardBox()->DesignBox();
  ASSERT_NE(design, nullptr);
  DragOn(design, box.Left + 10, box.Top + 10, 32, 16);
  const TRect moved = SnapToGrid(MovedRect(box, 32, 16), 8);
  const int dx = moved.Left - box.Left;
  DragOn(design, moved.Right + 3, moved.Bottom + 3, 40, 20);  // the bottom-right handle
  const TRect sized = Rect(moved.Left, moved.Top, moved.Right + 40, moved.Bottom + 20);
  EXPECT_EQ(field->Label()->Left(), 13 + dx) << "the heading along";
  dlg->OpeDesign->Execute();
  EXPECT_EQ(BoundsOf(memo), sized);
  EXPECT_EQ(BoundsOf(pic), sized);
  EXPECT_EQ(field->Left(), 13 + dx);
  EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});

  dlg->OpeNext->Execute();  // the file is missing: the memo shows its name
  ASSERT_TRUE(memo->Visible());
  EXPECT_FALSE(pic->Visible());
  dlg->OpeDesign->Execute();
  DragOn(design = dlg->CardBox()->DesignBox(), sized.Left + 10, sized.Top + 10, 0, 64);
  dlg->OpeDesign->Execute();
  const TRect lower = MovedRect(sized, 0, 64);
  EXPECT_EQ(BoundsOf(memo), lower);
  EXPECT_TRUE(Close());
  EXPECT_EQ(photo->CardLeft, 13 + dx);
  EXPECT_EQ(photo->CardTop, lower.Top);
  EXPECT_EQ(photo->CardWidth, 160);
  EXPECT_EQ(photo->CardHeight, 80);

  Open();
  EXPECT_EQ(BoundsOf(FieldMemo(3)), lower);
  EXPECT_EQ(BoundsOf(FieldMemo(3)->Picture()), lower);
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 0);
}

// Places and sizes a damaged folder file may hold: every field opens on the card, its value's box
// inside 0 .. 32767 (the second of two at one place below the first), nothing over anything,
// and the log names each field whose place or size was out of range; looking stores nothing.
TEST_F(CardWindow, StoredPlacesOutOfRangeAreKeptOnTheCardAndNoted) {
  const struct {
    int left, top, width, height;
  } stored[] = {{16, 2147483626, 120, 20},
                {16, 2147483626, 120, 20},
                {INT32_MIN, 40, INT32_MAX, INT32_MAX},
                {40, 80, 120, 20}};
  for (int i = 0; i < 4; ++i) {
    CCapInfo* c = columns.GetItem(i);
    c->CardLeft = stored[i].left;
    c->CardTop = stored[i].top;
    c->CardWidth = stored[i].width;
    c->CardHeight = stored[i].height;
  }
  LogCapture log;
  Open();
  TCvCardColumns* fields = dlg->CardBox()->Columns();
  for (int i = 0; i < 4; ++i) {
    const TRect value = BoundsOf(fields->Items(i)->Memo());
    EXPECT_GE(value.Left, 0) << i;
    EXPECT_LE(value.Right, 32767) << i;
  }
  const int gap = dlg->CardBox()->VertGap;
  EXPECT_EQ(fields->Items(0)->Top(), 32767 - 20);
  EXPECT_EQ(fields->Items(1)->Top(), 32767 + gap);
  // As wide and as high as the card, from its top: below every field before it.
  const int below = 32767 + gap + 20 + gap;
  EXPECT_EQ(BoundsOf(fields->Items(2)->Memo()), Rect(0, below, 32767, below + 32767));
  EXPECT_EQ(BoundsOf(fields->Items(3)->Memo()).Top, 80);
  EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});
  EXPECT_EQ(log.Quoted({"名前", "金額", "件数", "備考"}), (std::vector<std::string>{"名前", "金額", "件数"}));
  EXPECT_TRUE(Close());
  EXPECT_EQ(dlg->ChangeCount(), 0);
  EXPECT_EQ(columns.GetItem(1)->CardTop, 2147483626);
}

// Fields with no stored place flow; one as wide as the card (a list width a damaged file holds,
// or a card width at the limit), after its heading or right of another field, still has its value
// inside 0 .. 32767, on the grid or not, and looking stores nothing.
TEST_F(CardWindow, FlowedFieldsAsWideAsTheCardStayOnIt) {
  for (bool snap : {false, true}) {
    SCOPED_TRACE(snap);
    for (int i = 0; i < 4; ++i) columns.GetItem(i)->CardTop = -1;
    columns.GetItem(0)->CardWidth = -1;
    columns.GetItem(0)->Width = INT32_MAX;
    columns.GetItem(2)->CardWidth = 32767;
    columns.GetItem(2)->CardNewLine = false;
    columns.GetItem(3)->CardNewLine = false;
    Open();
    dlg->CardBox()->SnapToGrid = snap;
    dlg->SetupFields();
    TCvCardColumns* fields = dlg->CardBox()->Columns();
    for (int i = 0; i < 4; ++i) {
      const TRect value = BoundsOf(fields->Items(i)->Memo());
      EXPECT_GE(value.Left, 0) << i;
      EXPECT_LE(value.Right, 32767) << i;
    }
    EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});
    EXPECT_TRUE(Close());
    EXPECT_EQ(dlg->ChangeCount(), 0);
  }
}

// With "全表示" off and the card shown on an unmarked row, the run is that card and the marked
// rows after it.
TEST_F(CardWindow, PrintRunIsTheShownCardAndTheMarkedRowsAfterIt) {
  dlg->CheckBox1->SetChecked(false);
  grid->SetRowSelects(3, true);
  grid->SetRowSelects(7, true);
  Open();
  dlg->SetCurrentRow(2);
  dlg->ShowCurrent();
  dlg->SetFirstPrintRow(2);  // as the print command does
  EXPECT_EQ(dlg->CountCards(), 3);
  dlg->RewindCards();
  EXPECT_EQ(dlg->CurrentRow(), 2);
  EXPECT_EQ(dlg->StepCards(1), 1);
  EXPECT_EQ(dlg->CurrentRow(), 3);
  EXPECT_EQ(dlg->StepCards(5), 1);
  EXPECT_EQ(dlg->CurrentRow(), 7);
  EXPECT_EQ(dlg->StepCards(-1), -1);
  EXPECT_EQ(dlg->CurrentRow(), 3);
}

TEST_F(CardWindow, HoldingAPagingButtonRepeatsOnlyWithoutEdits) {
  Open();
  dlg->ToolButton2->PressMouse(mbLeft, ssLeft, 2, 2);
  ASSERT_NE(dlg->RepeatTimer(), nullptr);
  EXPECT_EQ(dlg->RepeatTimer()->Interval(), 1000);
  dlg->RepeatTimerTick(nullptr);
  EXPECT_EQ(dlg->CurrentRow(), 2);
  EXPECT_EQ(dlg->RepeatTimer()->Interval(), 200);
  dlg->ToolButton2->ReleaseMouse(mbLeft, 0, 2, 2);
  EXPECT_EQ(dlg->RepeatTimer(), nullptr);
  FieldMemo(0)->UserEdit("x");
  dlg->ToolButton2->PressMouse(mbLeft, ssLeft, 2, 2);
  EXPECT_EQ(dlg->RepeatTimer(), nullptr);
  answers = {"キャンセル(&C)"};  // the click that follows asks about the edit
  dlg->ToolButton2->ReleaseMouse(mbLeft, 0, 2, 2);
}

// A right click on a field offers "色とフォントの設定" for it; the dialog's move keeps the field's
// place, and the card so arranged is stored whole; Cancel counts nothing.
TEST_F(CardWindow, FieldDialogFromTheContextMenuMovesTheField) {
  Open();
  TCvCardMemo* memo = FieldMemo(1);
  memo->PressMouse(mbRight, ssRight, 3, 3);
  memo->ReleaseMouse(mbRight, 0, 3, 3);
  EXPECT_EQ(dlg->ContextMemo, memo);
  EXPECT_TRUE(dlg->OpeSetLooks->Enabled());
  TCvCardColumn* field = dlg->CardBox()->Columns()->Items(1);
  const int left = field->Left(), top = field->Top();
  other = [&](TForm* f) {
    auto* d = dynamic_cast<TCvcmEditDlg*>(f);
    ASSERT_NE(d, nullptr);
    d->UpDown2->Step(btNext);  // right 1
    d->UpDown2->Step(btNext);
    d->OKBtn->Click();
  };
  dlg->OpeSetLooks->Execute();
  EXPECT_EQ(dlg->ChangeCount(), 1);
  EXPECT_EQ(field->Left(), left + 2);
  EXPECT_EQ(field->Top(), top);
  EXPECT_EQ(memo->Left(), field->Left() + field->Label()->Width() + field->Gap());
  other = [&](TForm* f) { f->SetModalResult(mrCancel); };
  dlg->OpeSetLooks->Execute();
  EXPECT_EQ(dlg->ChangeCount(), 1);
  EXPECT_TRUE(Close());
  EXPECT_EQ(columns.GetItem(1)->CardLeft, left + 2);
  EXPECT_EQ(dlg->ChangeCount(), 1 + 4 * 4);  // the dialog, each field's place and size
}

// On the shown window, as the window system delivers them: a right click on a field, and the menu
// key in it and in a free frame, open the card's menu for that memo (not the text box's edit
// menu).
TEST_F(CardWindow, TheCardsMenuOpensOnItsMemosUnderTheWindowSystem) {
  source.layout.Add("Ctrl|0|0|494|512|||0|-2147483643|-2147483643|-2147483643");
  source.layout.Add("Memo|200|300|120|40||" + SJ("枠") + "|1|-2147483643|-2147483643|-2147483643");
  dlg->Show();
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
  TCvCardMemo* field = FieldMemo(1);
  RightClickAsUser(*field, {6, 5});
  EXPECT_EQ(dlg->ContextMemo, field);
  EXPECT_TRUE(dlg->OpeSetLooks->Enabled());
  EXPECT_EQ(dlg->PopupMenu1->PopupPoint(), PixelOnScreen(*field, {6, 5}));
  // The click gave the field the focus: the menu key there opens the same menu.
  EXPECT_TRUE(HasWindowFocus(*field));
  dlg->ContextMemo = nullptr;
  MenuKeyAsUser();
  EXPECT_EQ(dlg->ContextMemo, field);

  TCvCardMemo* frame = nullptr;
  for (int i = 0; i < dlg->CardBox()->ControlCount(); ++i)
    if (auto* m = dynamic_cast<TCvCardMemo*>(dlg->CardBox()->Controls(i)); m && m->Tag < 0) frame = m;
  ASSERT_NE(frame, nullptr);
  frame->SetFocus();
  MenuKeyAsUser();
  EXPECT_EQ(dlg->ContextMemo, frame);
  dlg->Hide();
  EXPECT_TRUE(Close());
}

}  // namespace
