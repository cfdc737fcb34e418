// The log window made and shown for a test, so that what the program writes to its log can be
// read back.
#pragma once

#include <string>
#include <vector>

#include "foundation/LogForm.h"

// A visible log window while it lives; Lines() are the texts written since, without time stamps.
class LogCapture {
 public:
  LogCapture() {
    FormLog = new TFormLog(Application);
    FormLog->Show();
  }
  ~LogCapture() { delete FormLog; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    TStrings* lines = FormLog->RichEdit1->Lines();
    for (int i = 0; i < lines->Count(); ++i) {
      const AnsiString& line = (*lines)[i];
      const size_t end = line.find('>');
      out.push_back(end == AnsiString::npos ? line : line.substr(end + 1));
    }
    return out;
  }
  void Clear() { FormLog->RichEdit1->Lines()->Clear(); }
  // Those of the names (UTF-8) that some line names in 「」, in the order given.
  std::vector<std::string> Quoted(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    const std::vector<std::string> lines = Lines();
    for (const std::string& name : names)
      for (const std::string& line : lines)
        if (SjisToUtf8(line).find("「" + name + "」") != std::string::npos) {
          out.push_back(name);
          break;
        }
    return out;
  }
};
