// The card windows' side of fuzz targets: a folder that keeps the record card's and the summary
// card's layout lines and nothing else, and layout lines read from bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Classes.h"
#include "views/CardSource.h"

// The bytes as layout lines, one a control: a line ends at LF, and a CR before it is a byte of
// the line.
inline void ReadLayoutLines(const uint8_t* data, size_t size, TStringList& lines) {
  AnsiString line;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.Add(line);
      line.clear();
    } else {
      line += static_cast<char>(data[i]);
    }
  }
  if (!line.empty()) lines.Add(line);
}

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
