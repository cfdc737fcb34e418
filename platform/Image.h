// The image control: a picture on a form.
#pragma once

#include "platform/Controls.h"

// Shows its picture at the top-left corner, or stretched over the control with Stretch; with
// Proportional a picture larger than the control is scaled down to fit it, keeping its aspect
// ratio; with AutoSize the control takes the picture's size. After drawing on Picture() the
// program calls Invalidate (setting a picture shows it at once).
class TImage : public TCustomControl {
 public:
  explicit TImage(TComponent* owner);
  TBitmap* Picture() { return &picture_; }
  const TBitmap* Picture() const { return &picture_; }
  void SetPicture(const TBitmap& picture);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool v);
  // Where the picture stands when the control is drawn into r (its client rectangle, or its place
  // on a page at another scale): as it stands in the control, scaled with it to r. Empty without
  // a picture.
  TRect PictureRect(const TRect& r) const;

 protected:
  void Paint() override;

 private:
  void Fit();
  TBitmap picture_;
  bool autoSize_ = false;
  bool stretch_ = false;
  bool proportional_ = false;
};
