#include <gtest/gtest.h>

#include "platform/Memo.h"

namespace {

// Typing sets the flag before OnChange runs; text the program sets clears it.
TEST(MemoModified, SetByTheUserClearedByTheProgram) {
  TForm form(Application);
  auto* memo = new TMemo(&form);
  memo->SetParent(&form);
  bool seen = false;  // the flag as the last OnChange saw it
  memo->OnChange = [&](TObject*) { seen = memo->Modified(); };
  memo->SetText("1,234");
  EXPECT_FALSE(memo->Modified());
  EXPECT_FALSE(seen);
  memo->UserEdit("1,2345");
  EXPECT_TRUE(memo->Modified());
  EXPECT_TRUE(seen);
  memo->SetText("1234");
  EXPECT_FALSE(memo->Modified());
  EXPECT_FALSE(seen);
  memo->SetSelStart(4);
  memo->SetSelText("5");
  EXPECT_TRUE(memo->Modified());
  EXPECT_TRUE(seen);
}

}  // namespace
