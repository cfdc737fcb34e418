// The reader's file, its characters, the delimited format and CSV field writing.
#include "query/CsvFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/StrMacro.h"
#include "query/TextCodeGuess.h"

namespace {

constexpr size_t kBufferBytes = 64 * 1024;

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// Whether more than a quarter of the lines of the text hold a byte that no text holds: a control
// character other than tab, the line ends, vertical tab, form feed and escape.
bool MostlyControlLines(const unsigned char* p, size_t n) {
  size_t lines = 0, controlled = 0;
  bool inLine = false, control = false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = p[i];
    if (c == '\n' || c == '\r') {
      lines += inLine;
      controlled += control;
      inLine = control = false;
      continue;
    }
    inLine = true;
    control = control || (c < 0x20 && c != '\t' && c != '\v' && c != '\f' && c != 0x1B);
  }
  lines += inLine;
  controlled += control;
  return controlled * 4 > lines;
}

// Where the text of a file of the size ends: before the Ctrl-Z (0x1A) that older programs wrote
// at its end, when nothing but line ends and more of them follow it; -1 when it ends with the file.
int64_t TextEnd(int fd, int64_t size) {
  unsigned char tail[4096];
  const int64_t n = std::min<int64_t>(size, sizeof tail);
  if (n <= 0 || ::pread(fd, tail, size_t(n), off_t(size - n)) != ssize_t(n)) return -1;
  int64_t end = -1;
  for (int64_t i = n; i-- > 0 && (tail[i] == 0x1A || tail[i] == '\r' || tail[i] == '\n');)
    if (tail[i] == 0x1A) end = size - n + i;
  return end;
}

// Where the ASCII from p[i] on ends: the first byte beyond ASCII at or after i, or n.
size_t AsciiRunEnd(const unsigned char* p, size_t i, size_t n) {
  for (uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

bool AllAscii(const unsigned char* p, size_t n) { return AsciiRunEnd(p, 0, n) == n; }

// What follows the last "/", "\" or ":" of the path; a trail byte is never a separator.
AnsiString FileNamePart(const AnsiString& path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsSjisLeadByte(c) && i + 1 < path.size() && IsSjisTrailByte(static_cast<unsigned char>(path[i + 1]))) {
      ++i;
      continue;
    }
    if (c == '/' || c == '\\' || c == ':') start = i + 1;
  }
  return path.substr(start);
}

}  // namespace

CCsvFile::CCsvFile() : evaluator_(std::make_unique<TCvStrMacro>()) {}

CCsvFile::~CCsvFile() { Close(); }

void CCsvFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  text_ = next_ = end_ = nullptr;
  block_ = {};
  pushCount_ = 0;
  messages_.reset();
  regular_ = false;
  openSize_ = offset_ = 0;
  textEnd_ = -1;
  failure_ = kNotFailed;
  failureErrno_ = 0;
  firstBlock_ = carried_ = 0;
  heldLead_ = -1;
  lines_ = 0;
  note_ = {};
  encoding_ = kUndecided;
  guessClose_ = beyondAscii_ = false;
  markSkipped_ = false;
  notText_ = false;
  convertedLines_ = 0;
  convertedCr_ = false;
  unconverted_ = stray_ = {};
}

bool CCsvFile::Open(const AnsiString& path, const char* mode) {
  Close();
  fileName_ = FileNamePart(path);
  file_ = mode ? std::fopen(path.c_str(), mode) : nullptr;
  if (!file_) return false;
  struct stat st {};
  regular_ = ::fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  openSize_ = regular_ ? int64_t(st.st_size) : 0;
  textEnd_ = regular_ ? TextEnd(fileno(file_), openSize_) : -1;
  if (!buffer_) buffer_ = std::make_unique<unsigned char[]>(kBufferBytes);
  // The first block is looked at before the caller's settings are made, and read on after them.
  firstBlock_ = ReadBlock();
  if (firstBlock_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) {
    std::memmove(buffer_.get(), buffer_.get() + 3, firstBlock_ - 3);
    firstBlock_ -= 3;
    markSkipped_ = true;
  }
  notText_ = MostlyControlLines(buffer_.get(), firstBlock_);
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &OpenTime);
  return true;
}

void CCsvFile::Fail(Failure failure, int error) {
  if (failure_ != kNotFailed) return;
  failure_ = failure;
  failureErrno_ = error;
}

size_t CCsvFile::ReadBlock() {
  if (!file_ || failure_ != kNotFailed) return 0;
  size_t want = kBufferBytes - carried_;
  if (textEnd_ >= 0) want = size_t(std::clamp<int64_t>(textEnd_ - offset_, 0, int64_t(want)));
  if (want == 0) return 0;
  const size_t got = std::fread(buffer_.get() + carried_, 1, want, file_);
  const int error = errno;
  if (got == 0) {
    if (std::ferror(file_))
      Fail(kReadFailed, error);
    else if (regular_ && offset_ < openSize_)
      Fail(kFileChanged, 0);
    return 0;
  }
  offset_ += int64_t(got);
  // A file cut shorter than what has been read of it (a log truncated in place) goes on from
  // another text than the one read so far.
  struct stat st {};
  if (regular_ && ::fstat(fileno(file_), &st) == 0 && int64_t(st.st_size) < offset_) {
    Fail(kFileChanged, 0);
    return 0;
  }
  return got;
}

// Every line end of the text read up is counted in lines_ but a CR at its very end, whose partner
// GetChar is looking for: where the converter's count of lines goes on from, whatever the blocks
// before were read as.
int CCsvFile::Refill() {
  const bool crAtEnd = end_ > text_ && end_[-1] == '\r';
  convertedLines_ = lines_ + (crAtEnd ? 1 : 0);
  convertedCr_ = crAtEnd;
  for (;;) {
    // A Shift_JIS lead byte carried over waited outside the buffer while the text before it was read.
    if (heldLead_ >= 0) buffer_[0] = static_cast<unsigned char>(heldLead_);
    heldLead_ = -1;
    size_t got = firstBlock_;
    firstBlock_ = 0;
    if (got == 0) got = ReadBlock();
    if (got == 0 && carried_ == 0) return -1;
    TakeBlock(carried_ + got, got == 0);
    if (next_ < end_) return *next_++;
    if (got == 0) return -1;
  }
}

void CCsvFile::TakeBlock(size_t n, bool last) {
  const unsigned char* p = buffer_.get();
  carried_ = 0;
  block_ = {offset_ - int64_t(n), convertedLines_, convertedCr_, last, unconverted_.Here(), stray_.Here()};
  // ASCII reads the same either way: the code is settled at the first block beyond it.
  if (!beyondAscii_ && !AllAscii(p, n)) beyondAscii_ = true;
  if (encoding_ == kUndecided && (TextCode != kGuessCode || markSkipped_ || beyondAscii_)) DecideEncoding(p, n);
  if (encoding_ != kUtf8) {
    text_ = next_ = p;
    end_ = p + (encoding_ == kShiftJis ? MarkStraySjis(buffer_.get(), n, last) : n);
    return;
  }
  ConvertUtf8(p, n, last);
}

// A byte that is no character of Shift_JIS becomes "?" in place: a lead byte whose next byte
// cannot be its second (a separator, a line end, the end of the file), and the bytes no
// character begins with. A lead byte at the end of a block waits for the next one. The lines are
// counted only up to a stray byte, which is rare: the text is mostly passed over a word at a time.
size_t CCsvFile::MarkStraySjis(unsigned char* p, size_t n, bool last) {
  size_t counted = 0;  // the line ends before here are in convertedLines_
  for (size_t i = AsciiRunEnd(p, 0, n); i < n; i = AsciiRunEnd(p, i, n)) {
    const unsigned char c = p[i];
    if (IsSjisLeadByte(c)) {
      if (i + 1 == n && !last) {
        heldLead_ = c;  // its second byte comes with the next block
        carried_ = 1;
        return n - 1;
      }
      if (i + 1 < n && IsSjisTrailByte(p[i + 1])) {
        i += 2;
        continue;
      }
    } else if (c >= 0xA1 && c <= 0xDF) {  // half-width katakana
      ++i;
      continue;
    }
    for (; counted < i; ++counted) TakeLineEnd(p[counted]);
    p[i++] = '?';
    stray_.Add(convertedLines_ + 1);
  }
  return n;
}

bool CCsvFile::ReadsUtf8() {
  if (encoding_ == kUndecided && file_ && failure_ == kNotFailed) {
    if (firstBlock_ > 0)
      DecideEncoding(buffer_.get(), firstBlock_);
    else
      DecideEncoding(next_, size_t(end_ - next_));  // ASCII, as everything before it
  }
  return encoding_ == kUtf8;
}

// The guess reads on beside the reading, which goes on from offset_ unaware of it, until the text
// has settled it or GuessBytes from its first byte beyond ASCII have been looked at: the same bytes
// whether the reading or a look ahead of it came to that byte first, and what it reads is then in
// the system's cache when the reading comes to it, so a file is read once from its disk. An ASCII
// head is looked through for GuessBytes at most: past that the code is no matter to a preview.
void CCsvFile::DecideEncoding(const unsigned char* p, size_t n) {
  if (TextCode == kShiftJisCode || TextCode == kUtf8Code) {
    encoding_ = TextCode == kUtf8Code ? kUtf8 : kShiftJis;
    return;
  }
  if (markSkipped_) {
    encoding_ = kUtf8;
    return;
  }
  CTextCodeGuess guess(GuessBytes);
  guess.Take(p, n);
  if (file_ && !guess.Done()) {
    const auto piece = std::make_unique<unsigned char[]>(kBufferBytes);
    const int64_t end = textEnd_ >= 0 ? textEnd_ : INT64_MAX;
    for (int64_t at = offset_; !guess.Done() && (guess.BeyondAscii() || at - offset_ < int64_t(GuessBytes));) {
      const size_t want = size_t(std::min<int64_t>(int64_t(kBufferBytes), end - at));
      const ssize_t got = want == 0 ? 0 : ::pread(fileno(file_), piece.get(), want, off_t(at));
      if (got < 0 && errno == EINTR) continue;
      if (got == 0) guess.End();
      if (got <= 0) break;  // the end, or a file that cannot be read twice: judged on its first block
      guess.Take(piece.get(), size_t(got));
      at += got;
    }
  }
  encoding_ = guess.Utf8() ? kUtf8 : kShiftJis;
  guessClose_ = guess.Close();
}

void CCsvFile::Replaced::Add(int64_t line) {
  ++count;
  if (line == lastLine) return;
  lastLine = line;
  ++lineCount;
  if (lines.size() < kNotedLines) lines.push_back(line);
}

void CCsvFile::Replaced::Back(const Mark& mark) {
  count = mark.count;
  lineCount = mark.lineCount;
  lastLine = mark.lastLine;
  lines.resize(mark.named);
}

// The converted text is never longer than the UTF-8: a character of two, three or four bytes
// becomes one or two.
void CCsvFile::ConvertUtf8(const unsigned char* p, size_t n, bool last) {
  if (!converter_) converter_ = std::make_unique<TSjisFromUtf8>();
  if (!converted_) converted_ = std::make_unique<unsigned char[]>(kBufferBytes);
  unsigned char* out = converted_.get();
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      TakeLineEnd(c);
      out[o++] = c;
      ++i;
      continue;
    }
    convertedCr_ = false;
    const int length = TSjisFromUtf8::CharLength(c);
    const size_t have = std::min<size_t>(size_t(length), n - i);
    if (length >= 2 && have < size_t(length) && !last && TSjisFromUtf8::WellFormed(p + i, int(have))) {
      std::memmove(buffer_.get(), p + i, have);  // the rest comes with the next block
      carried_ = have;
      break;
    }
    const bool whole = length >= 2 && have == size_t(length) && TSjisFromUtf8::WellFormed(p + i, length);
    int written = whole ? converter_->Convert(p + i, reinterpret_cast<char*>(out + o)) : 0;
    if (written == 0) {
      out[o] = '?';
      written = 1;
      // A bad byte is one character; a character without a Shift_JIS form goes whole.
      if (!whole) {
        stray_.Add(convertedLines_ + 1);
        o += 1;
        i += 1;
        continue;
      }
      unconverted_.Add(convertedLines_ + 1);
    }
    o += size_t(written);
    i += size_t(length);
  }
  text_ = next_ = converted_.get();
  end_ = next_ + o;
}

CCsvFile::Place CCsvFile::Here() const {
  Place place;
  place.block = block_;
  place.at = size_t(next_ - text_);
  std::copy(pushed_, pushed_ + pushCount_, place.pushed);
  place.pushCount = pushCount_;
  place.lines = lines_;
  return place;
}

// The block is read and converted again from its first byte, with the counts it began with, so
// that every character is counted once.
bool CCsvFile::ReadFrom(const Place& place) {
  if (!file_ || failure_ != kNotFailed) return false;
  if (fseeko(file_, off_t(place.block.offset), SEEK_SET) != 0) {
    Fail(kReadFailed, errno);
    return false;
  }
  offset_ = place.block.offset;
  firstBlock_ = carried_ = 0;
  heldLead_ = -1;
  convertedLines_ = place.block.convertedLines;
  convertedCr_ = place.block.convertedCr;
  unconverted_.Back(place.block.unconverted);
  stray_.Back(place.block.stray);
  const size_t got = ReadBlock();
  if (failure_ != kNotFailed) return false;
  TakeBlock(got, place.block.last);
  if (size_t(end_ - text_) < place.at) {
    Fail(kFileChanged, 0);
    return false;
  }
  next_ = text_ + place.at;
  std::copy(place.pushed, place.pushed + place.pushCount, pushed_);
  pushCount_ = place.pushCount;
  lines_ = place.lines;
  return true;
}

bool CCsvFile::ReadRecord(TStrings* fields) {
  if (!fields || failure_ != kNotFailed) return false;
  switch (FileFormat) {
    case kSendmailLog:
      return ReadSendmailRecord(fields);
    case kAccessLog:
      return ReadApacheRecord(fields);
    default:
      return ReadCsvRecord(fields, FieldLimit, FieldsWanted.empty() ? nullptr : &FieldsWanted);
  }
}

void CCsvFile::MakeOrdinaryBytes() {
  if (ordinaryMade_ && ordinaryFor_ == QuotePairs && ordinarySeparator_ == Separator && ordinaryLog_ == logLine_) return;
  for (int b = 0; b < 256; ++b) ordinary_[0][b] = ordinary_[1][b] = b != 0 && b != '\r' && b != '\n' && b < 0x80;
  const auto unquoted = static_cast<unsigned char>(Separator);
  ordinary_[0][unquoted] = ordinary_[0][' '] = false;
  for (size_t k = 1; k < QuotePairs.size(); k += 2) ordinary_[1][static_cast<unsigned char>(QuotePairs[k])] = false;
  if (logLine_) ordinary_[1]['\\'] = false;
  ordinaryFor_ = QuotePairs;
  ordinarySeparator_ = Separator;
  ordinaryLog_ = logLine_;
  ordinaryMade_ = true;
}

int CCsvFile::ReadField(AnsiString& field, bool keep) {
  field.clear();
  const int separator = static_cast<unsigned char>(Separator);
  int c = GetChar();
  if (separator != ' ')
    while (c == ' ') c = GetChar();
  int closing = -1;     // closing character of the quoted part being read, -1 outside one
  bool spans = false;   // the part may go on over line ends: a double-quoted one
  openedWith_ = -1;
  for (size_t k = 0; k + 1 < QuotePairs.size(); k += 2) {
    if (c == static_cast<unsigned char>(QuotePairs[k])) {
      closing = static_cast<unsigned char>(QuotePairs[k + 1]);
      openedWith_ = c;
      spans = c == '"' && closing == '"' && !logLine_;
      quoteLine_ = lines_ + 1;
      c = GetChar();
      break;
    }
  }
  // What the field may still keep before the record passes its limit.
  const size_t room = RecordLimit > recordBytes_ + 1 ? RecordLimit - recordBytes_ - 1 : 0;
  bool keeping = keep && !tooLong_;
  // A field that has grown past the room left marks the record too long and keeps nothing more.
  const auto checkRoom = [&] {
    if (field.size() <= room) return;
    tooLong_ = true;
    keeping = false;
    field.clear();
  };
  const auto put = [&](int ch) {
    if (!keeping) return;
    field.push_back(static_cast<char>(ch));
    checkRoom();
  };
  // Whether afterQuoteLine_ holds where reading goes on should this double-quoted part never close.
  bool marked = false;
  // `kept` is the length the field keeps: trailing blanks outside quoted parts are not counted.
  size_t kept = 0;
  // Takes the bytes after an ordinary character that are ordinary too (of the quoted or the
  // unquoted kind) straight from the text being read, as the character-by-character loop would.
  const auto run = [&](bool quoted) {
    if (pushCount_ > 0) return;
    const bool* ordinary = ordinary_[quoted ? 1 : 0];
    const unsigned char* p = next_;
    while (p < end_ && ordinary[*p]) ++p;
    const size_t n = size_t(p - next_);
    if (n == 0) return;
    if (keeping) {
      field.append(reinterpret_cast<const char*>(next_), n);
      checkRoom();
      kept = field.size();
    }
    next_ = p;
  };
  for (;; c = GetChar()) {
    if (c < 0) {
      if (closing >= 0 && spans && failure_ == kNotFailed) {
        if (marked) ReadFrom(afterQuoteLine_);
        return kRanAway;
      }
      break;
    }
    if (closing >= 0 && spans && IsLineEnd(c) && !marked) {
      afterQuoteLine_ = Here();
      marked = true;
    }
    if (c == 0) {  // a value would end at it wherever it is stored
      if (nulLine_ == 0) nulLine_ = lines_ + 1;
      continue;
    }
    if (IsSjisLeadByte(static_cast<unsigned char>(c))) {
      const int trail = GetChar();
      put(c);
      if (IsSjisTrailByte(trail)) {
        put(trail);
        if (closing >= 0 || c != 0x81 || trail != 0x40) kept = field.size();
      } else {
        UngetChar(trail);
        kept = field.size();
      }
      continue;
    }
    if (closing >= 0 && IsLineEnd(c) && !spans && !logLine_) {
      // Only a double-quoted part goes on over a line end: another one that is still open ends
      // with its line, which ends the field as any line end does.
      if (cutQuoteLine_ == 0) cutQuoteLine_ = quoteLine_;
      closing = -1;
    }
    if (closing >= 0 && !(logLine_ && IsLineEnd(c))) {
      put(c);
      if (c == closing) {
        const int next = GetChar();
        if (next != closing) {  // the end of the quoted part, not a doubled quote
          if (keeping) field.pop_back();
          closing = -1;
          UngetChar(next);
          continue;
        }
      } else if (logLine_ && c == '\\') {
        const int next = GetChar();
        if (next == closing || next == '\\')
          put(next);
        else
          UngetChar(next);
      }
      kept = field.size();
      run(true);
      continue;
    }
    // Line ends come first so that a separator of CR or LF still ends the record.
    if (IsLineEnd(c)) {
      if (++lineEnds_ < RowsPerRecord) c = separator;
      break;
    }
    if (c == separator) break;
    put(c);
    if (c != ' ') {
      kept = field.size();
      run(false);
    }
  }
  if (keeping)
    field.resize(kept);
  else
    field.clear();
  return c;
}

bool CCsvFile::ReadCsvRecord(TStrings* fields, int limit, const std::vector<bool>* wanted) {
  int c = GetChar();
  while (IsLineEnd(c)) c = GetChar();
  if (c < 0) return false;
  UngetChar(c);
  const int first = fields->Count();
  note_ = {lines_ + 1, kNoProblem};
  MakeOrdinaryBytes();
  lineEnds_ = 0;
  recordBytes_ = 0;
  tooLong_ = false;
  nulLine_ = cutQuoteLine_ = 0;
  const int separator = static_cast<unsigned char>(Separator);
  // With CR or LF as the separator, the line end of the record's last row still ends it.
  int end;
  stampField_ = -1;
  int index = 0;
  do {
    const bool kept = index < limit;
    const bool keep = kept && (!wanted || (size_t(index) < wanted->size() && (*wanted)[size_t(index)]));
    end = ReadField(field_, keep);
    if (end == kRanAway) {
      while (fields->Count() > first) fields->Delete(fields->Count() - 1);
      note_ = {quoteLine_, kUnclosedQuote};
      return true;
    }
    if (kept) {
      if (logLine_ && openedWith_ == '[' && stampField_ < 0) stampField_ = fields->Count() - first;
      recordBytes_ += field_.size() + 1;
      if (recordBytes_ > RecordLimit) tooLong_ = true;
      if (!tooLong_) fields->Add(field_);
    }
    ++index;
  } while (end == separator && !(IsLineEnd(end) && lineEnds_ >= RowsPerRecord));
  if (field_.capacity() > kKeptCapacity) AnsiString().swap(field_);
  if (failure_ != kNotFailed) {  // the record goes on in a file that is no longer what it was
    while (fields->Count() > first) fields->Delete(fields->Count() - 1);
    return false;
  }
  if (nulLine_ || tooLong_) {
    while (fields->Count() > first) fields->Delete(fields->Count() - 1);
    note_ = nulLine_ ? Note{nulLine_, kNulByte} : Note{note_.line, kTooLong};
  } else if (cutQuoteLine_) {
    note_ = {cutQuoteLine_, kQuoteCutAtLineEnd};
  }
  return true;
}

void CCsvFile::KeepWantedFields(TStrings* fields, int first) const {
  while (fields->Count() - first > FieldLimit) fields->Delete(fields->Count() - 1);
  if (FieldsWanted.empty()) return;
  for (int i = first; i < fields->Count(); ++i) {
    const size_t k = size_t(i - first);
    if (!(k < FieldsWanted.size() && FieldsWanted[k]) && !(*fields)[i].empty()) fields->SetString(i, AnsiString());
  }
}

// The quoting mirrors the reader: a blank or full-width blank at either end would be trimmed, an
// apostrophe or double quote at the start would open a quoted part, a byte-order mark at the start
// of a file would be skipped, and a Ctrl-Z at the end of one would end it.
AnsiString QuoteCsvField(const AnsiString& text) {
  const size_t n = text.size();
  AnsiString out;
  out.reserve(n + 2);
  bool quote = (n >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) || (n > 0 && text.back() == '\x1A');
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (IsSjisLeadByte(static_cast<unsigned char>(c)) && i + 1 < n &&
        IsSjisTrailByte(static_cast<unsigned char>(text[i + 1]))) {
      if (c == '\x81' && text[i + 1] == '\x40' && (i == 0 || i + 2 == n)) quote = true;
      out.append(text, i++, 2);
      continue;
    }
    switch (c) {
      case '"':
        out.push_back('"');
        quote = true;
        break;
      case ' ':
      case '\r':
      case ',':
      case '\'':
      case '\n':
      case '\t':
        quote = true;
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return quote ? "\"" + out + "\"" : out;
}

AnsiString JoinCsvFields(const TStrings* fields, char separator) {
  AnsiString line;
  if (!fields) return line;
  if (fields->Count() == 1 && (*fields)[0].empty()) return "\"\"";
  for (int i = 0; i < fields->Count(); ++i) {
    if (i > 0) line.push_back(separator);
    line += QuoteCsvField((*fields)[i]);
  }
  return line;
}
