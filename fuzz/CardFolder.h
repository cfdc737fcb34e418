// The folder of the card windows in fuzz targets: it keeps the record card's and the summary
// card's layout lines and nothing else.
#pragma once

#include "platform/Classes.h"
#include "views/CardSource.h"

struct CardFolder : CCardSource {
  TStringList card, sum;
  AnsiString GetEditTableName() override { return "t"; }
  AnsiString GetJoinCondition(const AnsiString&, const AnsiString&) override { return AnsiString(); }
  bool CheckEditColumns(CCapInfoList&, CCapInfo*, CCapInfoList&) override { return false; }
  bool MakeNextChunkCondition(CCapInfoList&, CCapInfo*, const AnsiString&) override { return false; }
  int FindExtendedItem(TStrings&) override { return -1; }
  TStrings* GetCardLayout() override { return &card; }
  TStrings* GetSumCardLayout() override { return &sum; }
  AnsiString GetCardPrintSettings() override { return AnsiString(); }
  void SetCardPrintSettings(const AnsiString&) override {}
  AnsiString GetSumCardPrintSettings() override { return AnsiString(); }
  void SetSumCardPrintSettings(const AnsiString&) override {}
  bool HasCardSettings() override { return true; }
  int AddModified(int n) override { return n; }
};
