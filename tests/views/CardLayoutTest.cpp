#include <gtest/gtest.h>

#include <memory>

#include "platform/Forms.h"
#include "platform/Memo.h"
#include "tests/support/TestSupport.h"
#include "views/CardUnit.h"
#include "views/CvCardBox.h"

namespace {

// The window font's text as a layout line holds it: charset 1, colour clWindowText, the face,
// pitch 0, 9 points, no style; its "|" escaped.
const AnsiString kWindowFont = "1%b-2147483640%b" + SJ("ＭＳ Ｐゴシック") + "%b0%b9%b0";

struct LayoutText : ::testing::Test {
  TCardDlg dlg{Application};
};

// Each line is written byte for byte from its control, and the control read back writes the
// same line again.
TEST_F(LayoutText, TableOfLinesWrittenAndReadBack) {
  struct Case {
    const char* what;
    std::function<TControl*(TCardDlg&)> make;
    AnsiString line;
  };
  const std::vector<Case> cases = {
      {"free frame with every escape, single border, centred",
       [](TCardDlg& d) {
         auto* m = new TCvCardMemo(&d);
         m->SetBounds(16, 24, 120, 40);
         m->SetMemoText("a,b|c%d\r\ne");
         m->SetBorderStyle(bsSingle);
         m->SetAlignment(taCenter);
         m->SetColor(clWhite);
         return m;
       },
       "Memo|16|24|120|40||a%cb%bc%pd%r%ne|3|16777215|-2147483643|-2147483643"},
      {"label holding a bare line feed and carriage return",
       [](TCardDlg& d) {
         auto* l = new TLabel(&d);
         l->SetAutoSize(false);
         l->SetBounds(0, 0, 40, 30);
         l->SetCaption("x\ny\rz");
         l->SetColor(clWindow);
         return l;
       },
       "Label|0|0|40|30||x%ny%rz|0|-2147483643|-2147483643|-2147483643"},
      {"barcode memo, right-justified, no border",
       [](TCardDlg& d) {
         auto* m = new TCvCardMemo(&d);
         m->SetBounds(8, 80, 100, 30);
         m->SetBorderStyle(bsNone);
         m->SetAlignment(taRightJustify);
         m->SetMemoText("12345");
         m->SetDisplayMode(1);
         m->SetColor(clWindow);
         return m;
       },
       "Memo|8|80|100|30||12345|20|-2147483643|-2147483643|-2147483643"},
      {"picture memo with a font of its own",
       [](TCardDlg& d) {
         auto* m = new TCvCardMemo(&d);
         m->SetBounds(0, 0, 64, 64);
         m->SetMemoText("/no/such.jpg");
         m->SetDisplayMode(2);
         m->Font()->SetSize(12);
         m->Font()->SetStyle(fsBold);
         m->SetColor(clWindow);
         return m;
       },
       "Memo|0|0|64|64|1%b-2147483640%b" + SJ("ＭＳ Ｐゴシック") + "%b0%b12%b1|/no/such.jpg|33|-2147483643|-2147483643|"
       "-2147483643"},
      {"label with a bar in its caption and the button face",
       [](TCardDlg& d) {
         auto* l = new TLabel(&d);
         l->SetAutoSize(false);
         l->SetBounds(5, 6, 70, 20);
         l->SetCaption("A|B");
         l->SetColor(clBtnFace);
         return l;
       },
       "Label|5|6|70|20||A%bB|0|-2147483633|-2147483643|-2147483643"},
      {"label whose face name holds a percent sign",
       [](TCardDlg& d) {
         auto* l = new TLabel(&d);
         l->SetAutoSize(false);
         l->SetBounds(1, 2, 30, 16);
         l->SetCaption(SJ("見出し"));
         l->Font()->SetName("A%B");
         l->SetColor(clWindow);
         return l;
       },
       "Label|1|2|30|16|1%b-2147483640%bA%ppB%b0%b9%b0|" + SJ("見出し") + "|0|-2147483643|-2147483643|-2147483643"},
      {"edit box",
       [](TCardDlg& d) {
         auto* e = new TEdit(&d);
         e->SetBounds(-4, 2, 50, 22);
         e->SetCaption("x,y");
         e->SetColor(static_cast<TColor>(0x00C0FFFF));
         return e;
       },
       "Edit|-4|2|50|22||x%cy|0|12648447|-2147483643|-2147483643"},
      {"string grid with its three colours",
       [](TCardDlg& d) {
         auto* g = new TStringGridEx(&d);
         g->SetBounds(0, 200, 300, 100);
         g->SetColor(clWindow);
         g->SetStripeColor(static_cast<TColor>(0xF0F0F0));
         g->SetFixedColor(clBtnFace);
         return g;
       },
       "StrGrid|0|200|300|100|||0|-2147483643|15790320|-2147483633"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TControl* control = c.make(dlg);
    EXPECT_EQ(Show(dlg.ControlToLayoutLine(control)), Show(c.line));
    std::unique_ptr<TControl> back(dlg.LayoutLineToControl(c.line));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Show(dlg.ControlToLayoutLine(back.get())), Show(c.line));
    delete control;
  }
}

TEST_F(LayoutText, WindowLineAndReadBackKinds) {
  dlg.SetBounds(3, 4, 520, 600);
  EXPECT_EQ(dlg.ControlToLayoutLine(&dlg), "Ctrl|3|4|520|600|||0|-2147483643|-2147483643|-2147483643");
  std::unique_ptr<TControl> window(dlg.LayoutLineToControl("Ctrl|3|4|520|600|||0|-2147483643|-2147483643|-2147483643"));
  ASSERT_NE(dynamic_cast<TLabel*>(window.get()), nullptr);
  EXPECT_EQ(window->Width(), 520);
  EXPECT_EQ(window->Height(), 600);

  std::unique_ptr<TControl> memo(dlg.LayoutLineToControl("Memo|1|2|3|4||t|33|255"));
  auto* m = dynamic_cast<TCvCardMemo*>(memo.get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->BorderStyle(), bsSingle);
  EXPECT_EQ(m->GetDisplayMode(), 2);
  EXPECT_EQ(m->Color(), 255);
  // The window's font: the memo keeps following its parent.
  EXPECT_TRUE(*m->Font() == *dlg.Font());
}

TEST_F(LayoutText, ShortEmptyUnknownAndDamagedLines) {
  EXPECT_EQ(dlg.LayoutLineToControl(""), nullptr);
  EXPECT_EQ(dlg.LayoutLineToControl("Memo|1|2|3|4|"), nullptr);
  EXPECT_EQ(dlg.LayoutLineToControl("Button|1|2|3|4||x|0|0|0|0"), nullptr);

  std::unique_ptr<TControl> edit(dlg.LayoutLineToControl("Edit|1|2|50|22||xyz"));
  ASSERT_NE(dynamic_cast<TEdit*>(edit.get()), nullptr);
  EXPECT_EQ(edit->Color(), clWindow);
  EXPECT_EQ(edit->Caption(), "xyz");

  // A memo of seven fields keeps a new memo's single border.
  std::unique_ptr<TControl> seven(dlg.LayoutLineToControl("Memo|1|2|50|22||t"));
  EXPECT_EQ(dynamic_cast<TMemo*>(seven.get())->BorderStyle(), bsSingle);

  // Numbers that do not read take the defaults; negative sizes too.
  std::unique_ptr<TControl> junk(dlg.LayoutLineToControl("Memo|x|y|z|w||t|q|r"));
  EXPECT_EQ(junk->Left(), 0);
  EXPECT_EQ(junk->Top(), 0);
  EXPECT_EQ(junk->Width(), 64);
  EXPECT_EQ(junk->Height(), 24);
  EXPECT_EQ(dynamic_cast<TMemo*>(junk.get())->BorderStyle(), bsNone);
  EXPECT_EQ(junk->Color(), clWindow);
  std::unique_ptr<TControl> negative(dlg.LayoutLineToControl("Label|5|6|-1|-30||x|0|0"));
  EXPECT_EQ(negative->Width(), 64);
  EXPECT_EQ(negative->Height(), 24);

  // A font size below 1 keeps the font's size, a pitch outside 0..2 the default.
  std::unique_ptr<TControl> font(dlg.LayoutLineToControl("Label|0|0|10|10|128%b255%bX%b7%b0%b2|x|0|0"));
  EXPECT_EQ(font->Font()->PixelSize(), 12);
  EXPECT_EQ(font->Font()->Pitch(), fpDefault);
  EXPECT_EQ(font->Font()->Name(), "X");
  EXPECT_EQ(font->Font()->Charset(), 128);
  EXPECT_EQ(font->Font()->Style(), fsItalic);
  // Places and sizes past a window's 16-bit coordinates are held to them, so that the card box
  // taking the control still measures its extent; a size past 1638 points keeps the font's size.
  std::unique_ptr<TControl> far(dlg.LayoutLineToControl(
      "Memo|-2147483648|2147483647|2147483647|99999|1%b0%bX%b0%b2147483647%b0|t|0|0"));
  EXPECT_EQ(far->Left(), -32768);
  EXPECT_EQ(far->Top(), 32767);
  EXPECT_EQ(far->Width(), 32767);
  EXPECT_EQ(far->Height(), 32767);
  EXPECT_EQ(far->Font()->PixelSize(), 12);
  far->SetParent(dlg.CardBox());
  far->SetLeft(0);
  EXPECT_EQ(dlg.CardBox()->VertScrollBar()->Range(), 65534);
  // Fewer than five bars is no font text: the font is left alone.
  TFont f;
  f.SetName("keep");
  EXPECT_FALSE(TCardDlg::LayoutTextToFont(&f, "1%b2%b3"));
  EXPECT_EQ(f.Name(), "keep");
}

TEST_F(LayoutText, EscapeRoundTripOverEveryByteAndShiftJis) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // "ソ" and "表" end in 0x5C, "ポ" in 0x7C.
  for (const AnsiString& text : {AnsiString(all), SJ("ソ表ポ|,%\r\n"), SJ("ポ"), AnsiString()}) {
    const AnsiString escaped = TCardDlg::EscapeLayoutText(text.c_str());
    EXPECT_EQ(escaped.find_first_of("|\r\n,"), AnsiString::npos);
    EXPECT_EQ(TCardDlg::UnescapeLayoutText(escaped.c_str()), text);
  }
  EXPECT_EQ(TCardDlg::EscapeLayoutText(SJ("ポ").c_str()), "\x83%b");
  EXPECT_EQ(TCardDlg::EscapeLayoutText(nullptr), "");
  // An unknown escape drops both bytes; a lone "%" at the end is dropped.
  EXPECT_EQ(TCardDlg::UnescapeLayoutText("a%xb%"), "ab");
}

TEST_F(LayoutText, ScrolledControlIsWrittenAtItsUnscrolledPlace) {
  dlg.SetBounds(0, 0, 494, 512);
  TCvCardBox* box = dlg.CardBox();
  box->SetBounds(0, 0, 200, 100);
  box->SetVisible(true);
  auto* far = new TCvCardMemo(box);
  far->SetParent(box);
  far->SetBounds(10, 400, 50, 20);
  far->SetColor(clWindow);
  const AnsiString unscrolled = dlg.ControlToLayoutLine(far);
  box->VertScrollBar()->SetPosition(150);
  EXPECT_EQ(dlg.ControlToLayoutLine(far), unscrolled);
  EXPECT_EQ(unscrolled, "Memo|10|400|50|20|||1|-2147483643|-2147483643|-2147483643");
  // Read back into the unscrolled box it stands where it stood.
  TControl* back = dlg.LayoutLineToControl(unscrolled);
  back->SetParent(box);
  box->VertScrollBar()->SetPosition(0);
  EXPECT_EQ(back->Top(), 400);
}

}  // namespace
