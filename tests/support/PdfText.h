// Reading PDF files back through poppler's command-line tools (poppler-utils), as a user's PDF
// reader would.
#pragma once

#include <string>
#include <vector>

// The text of the file's pages as UTF-8 (pdftotext), "" when it cannot be read.
std::string PdfText(const std::string& path);
// The number of pages (pdfinfo), 0 when the file cannot be read.
int PdfPageCount(const std::string& path);
// The font table (pdffonts): one line per font with its type, embedding and Unicode map.
std::string PdfFonts(const std::string& path);

// A word as pdftotext places it: its page (from 1), its text (UTF-8, XML escapes kept) and its
// box in points from the page's top-left corner, as high as its font's size.
struct PdfWord {
  int page = 0;
  std::string text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
std::vector<PdfWord> PdfWordBoxes(const std::string& path);
