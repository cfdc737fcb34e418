/*
 * Holds one bitmap and draws it into the control. Setting the picture, or turning AutoSize on,
 * resizes the control to the picture through Fit. PictureRect works out where the picture lands in
 * any target rectangle, so Paint and drawing at another scale share one rule.
 */
#include "platform/Image.h"

#include <algorithm>

TImage::TImage(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 105, 105);
  SetParentColor(true);
}

void TImage::SetPicture(const TBitmap& picture) {
  picture_ = picture;
  Fit();
  Invalidate();
}

void TImage::SetAutoSize(bool v) {
  autoSize_ = v;
  Fit();
}

void TImage::SetStretch(bool v) {
  stretch_ = v;
  Invalidate();
}

void TImage::SetProportional(bool v) {
  proportional_ = v;
  Invalidate();
}

void TImage::Fit() {
  if (autoSize_ && !picture_.Empty()) SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
}

TRect TImage::PictureRect(const TRect& r) const {
  // Without a picture the result is a zero-size rectangle at r's top-left corner.
  if (picture_.Empty()) return TRect{r.Left, r.Top, r.Left, r.Top};
  if (stretch_) return r;
  const double pw = picture_.Width(), ph = picture_.Height();
  double s = 1.0;
  // For example, a 200x100 picture in a 100x100 control gives s = min(0.5, 1.0) = 0.5, so it is
  // drawn 100x50; a picture that fits keeps s = 1.
  if (proportional_ && (pw > Width() || ph > Height())) s = std::max(0.0, std::min(Width() / pw, Height() / ph));
  // The control's pixels in r's.
  const double fx = Width() > 0 ? double(r.Width()) / Width() : 1.0;
  const double fy = Height() > 0 ? double(r.Height()) / Height() : 1.0;
  int w = static_cast<int>(pw * s * fx), h = static_cast<int>(ph * s * fy);
  if (proportional_) {
    w = std::clamp(w, 0, std::max(0, r.Width()));
    h = std::clamp(h, 0, std::max(0, r.Height()));
  }
  return TRect{r.Left, r.Top, r.Left + w, r.Top + h};
}

void TImage::Paint() {
  if (!picture_.Empty()) Canvas()->StretchDraw(PictureRect(Rect(0, 0, Width(), Height())), picture_);
}
