/*
 * Runs poppler's tools through the shell, with the path quoted and their error output dropped, and
 * parses what they print.
 */
#include "tests/support/PdfText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Wraps s in single quotes for the shell, and each quote inside becomes '\'', so a'b becomes
// 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Collects the command's whole standard output; the result is empty when the pipe cannot be
// opened.
std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

}  // namespace

std::string PdfText(const std::string& path) { return Run("pdftotext -enc UTF-8 " + Quote(path) + " - 2>/dev/null"); }

int PdfPageCount(const std::string& path) {
  const std::string info = Run("pdfinfo " + Quote(path) + " 2>/dev/null");
  const size_t at = info.find("Pages:");
  // atoi skips the spaces after "Pages:" and stops at the end of the number.
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

std::string PdfFonts(const std::string& path) { return Run("pdffonts " + Quote(path) + " 2>/dev/null"); }

std::vector<PdfWord> PdfWordBoxes(const std::string& path) {
  std::vector<PdfWord> words;
  std::istringstream lines(Run("pdftotext -enc UTF-8 -bbox " + Quote(path) + " - 2>/dev/null"));
  int page = 0;
  // The value of name="…" on the line as a number, or 0 when the attribute is missing: xMin="12.5"
  // gives 12.5.
  auto number = [](const std::string& line, const char* name) {
    const size_t at = line.find(std::string(" ") + name + "=\"");
    return at == std::string::npos ? 0.0 : std::atof(line.c_str() + at + std::strlen(name) + 3);
  };
  for (std::string line; std::getline(lines, line);) {
    // Pages are counted as their tags appear, so the words of the first page get page 1.
    if (line.find("<page ") != std::string::npos) ++page;
    const size_t open = line.find("<word "), close = line.find("</word>");
    if (open == std::string::npos || close == std::string::npos) continue;
    // The word's text runs from the end of the opening word tag to the closing tag.
    const size_t text = line.find('>', open) + 1;
    words.push_back({page, line.substr(text, close - text), number(line, "xMin"), number(line, "yMin"),
                     number(line, "xMax"), number(line, "yMax")});
  }
  return words;
}
