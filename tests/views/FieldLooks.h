// "色とフォントの設定" on a card field as a user reaches it: a right click on the field's memo opens
// the card's menu for it, and the field dialog is answered.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "views/CardUnit.h"
#include "views/CvcmEditUnit.h"

// The field shown as a bar code ("バーコード") through the dialog's OK.
inline void ShowFieldAsBarcode(TCardDlg* dlg, TCvCardMemo* memo) {
  memo->PressMouse(mbRight, ssRight, 3, 3);
  memo->ReleaseMouse(mbRight, 0, 3, 3);
  ModalHandlerScope looks([](TForm* f) {
    auto* e = dynamic_cast<TCvcmEditDlg*>(f);
    ASSERT_NE(e, nullptr);
    e->RadioGroup4->SetItemIndex(1);
    e->OKBtn->Click();
  });
  dlg->OpeSetLooks->Execute();
}
