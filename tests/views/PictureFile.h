// Picture files for card fields shown as pictures.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/Graphics.h"

// A picture of one colour saved at path (its format by the name's extension); the path.
inline std::string WritePicture(const std::string& path, int width, int height, TColor color = clRed) {
  TBitmap b(width, height);
  b.Canvas()->Brush()->SetColor(color);
  b.Canvas()->FillRect(Rect(0, 0, width, height));
  EXPECT_TRUE(b.SaveToFile(path)) << path;
  return path;
}
