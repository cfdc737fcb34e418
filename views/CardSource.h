// What the card windows ask of the folder whose records they show: besides the candidates, its
// card layouts and card print settings (kept in the folder file) and the folder tree's count of
// unsaved changes. The folder nodes implement it.
#pragma once

#include "views/CandUnit.h"

class TStrings;

class CCardSource : public CCandSource {
 public:
  // The layout lines of the card and of the summary card; null when the folder has no display
  // format to keep them in. The lines belong to the folder.
  virtual TStrings* GetCardLayout() = 0;
  virtual TStrings* GetSumCardLayout() = 0;
  // The print settings text ("" when none); setting it does nothing without a display format.
  virtual AnsiString GetCardPrintSettings() = 0;
  virtual void SetCardPrintSettings(const AnsiString& text) = 0;
  virtual AnsiString GetSumCardPrintSettings() = 0;
  virtual void SetSumCardPrintSettings(const AnsiString& text) = 0;
  // Whether the folder keeps card settings at all.
  virtual bool HasCardSettings() = 0;
  // Adds n to the tree's unsaved changes; the new count.
  virtual int AddModified(int n) = 0;
};
