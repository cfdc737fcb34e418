// What a card shows on the window and on paper, control by control, and which of those cover
// one another.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"
#include "views/CvCardBox.h"
#include "views/CvSumCardPr.h"

using Drawn = std::vector<std::pair<std::string, TRect>>;

// A control by what it shows: a heading or bar code by its caption, a memo by its text in
// brackets, anything else as "grid".
inline std::string ShownAs(const TControl* c) {
  if (auto* label = dynamic_cast<const TLabel*>(c)) return SjisToUtf8(label->Caption());
  if (auto* memo = dynamic_cast<const TMemo*>(c)) return "[" + SjisToUtf8(memo->Text()) + "]";
  return "grid";
}

// Each visible control of the card box (headings, values, bar codes, grids, free frames) and
// where it stands.
inline Drawn DrawnOn(const TCvCardBox* box) {
  Drawn out;
  for (int i = 0; i < box->ControlCount(); ++i) {
    const TControl* c = box->Controls(i);
    if (c->Visible()) out.push_back({ShownAs(c), Rect(c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height())});
  }
  return out;
}

// The pieces of the summary card the printer laid out last, in printer dots.
inline Drawn PrintedPieces(const TCvSumCardPr& printer) {
  Drawn out;
  for (const TPrCtrl& piece : printer.Pieces())
    out.push_back({ShownAs(piece.control), TRect{piece.left, piece.top, piece.right, piece.bottom}});
  return out;
}

// Every pair that covers one another, as "a / b"; empty when nothing does.
inline std::vector<std::string> Overlaps(const Drawn& drawn) {
  std::vector<std::string> out;
  for (size_t i = 0; i < drawn.size(); ++i)
    for (size_t j = i + 1; j < drawn.size(); ++j) {
      TRect common;
      if (IntersectRect(common, drawn[i].second, drawn[j].second))
        out.push_back(drawn[i].first + " / " + drawn[j].first);
    }
  return out;
}
