// Records from text files, one at a time as a list of field texts: delimited text (CSV and the
// like), the mail transfer agent's syslog lines and the web server's access log. Also the quoting
// of fields written out as CSV text.
//
// Bytes. The code a file is read in is settled before its first record is handed out, and holds
// for the whole file. A file that begins with a UTF-8 byte-order mark is UTF-8. Any other file is
// judged where it first holds a byte beyond ASCII: from there the reader looks ahead, with a block
// of memory, until the text settles which of Shift_JIS and UTF-8 reads it as the likelier Japanese
// text (query/TextCodeGuess.h), or for 4 MB from that byte on, however far the records read so far
// went; a file that cannot be read twice (a pipe) is judged by the block in hand. So a UTF-8 file
// with a few stray bytes is UTF-8, and Shift_JIS half-width katakana that happen to be well-formed
// two-byte UTF-8 (ﾃｽ reads as "ý", ﾐｰ as "а") stay Shift_JIS. The caller may choose the code
// instead (TextCode).
// UTF-8 is converted to Shift_JIS as it is read: a character that Shift_JIS has no form for
// becomes "?" and is counted (Unconverted), and so is a byte that is no UTF-8 (StrayBytes). The
// byte-order mark itself is skipped. Shift_JIS is read as it is, but for a byte that is no
// character of it (a lead byte whose next byte cannot be its second, 0x80, 0xA0, 0xFD-0xFF),
// which becomes "?" and is counted as a stray byte too: a table holds no byte that is no
// character.
//
// Text. The file's first 64 KB are no text (NotText) when more than a quarter of their lines hold
// a control character that text does not (any below the blank but tab, line ends, vertical tab,
// form feed and escape): a picture, a compressed file, a program, UTF-16. A text file with a few
// lines holding a NUL byte has those lines refused one by one (kNulByte).
//
// Delimited text (FileFormat 0). CR LF reads as LF, a lone CR as CR. A Shift_JIS lead byte and the
// byte after it are one character, never a separator, quote or line end, when that byte can be
// the second of a pair (IsSjisTrailByte); otherwise the lead byte stands alone. A field:
//   - starts after leading blanks (none are skipped when the separator is the blank);
//   - may begin with a quoted part: a first character equal to the opening character of a quote
//     pair opens one, its pair's closing character ends it, a doubled closing character stands
//     for itself, and separators inside are kept; text after the part continues the field; a
//     quote anywhere else is an ordinary character (O'Brien, 12" disk);
//   - ends at the separator, at CR or LF (which count as the separator until RowsPerRecord line
//     ends have been met in the record, also when the separator itself is CR or LF) or at the
//     end of the file;
//   - loses blanks and full-width blanks (0x81 0x40) at its end unless they stood in quotes.
// Line ends before a record are skipped. Only a part in double quotes keeps line ends: a part of
// any other pair that has not closed by its line's end ends there (the record is kept and says
// so: kQuoteCutAtLineEnd). A part in double quotes ends at its closing quote however far off that
// stands: a record it makes longer than RecordLimit is refused as too long (kTooLong, naming the
// record's first line), nothing past the limit kept, and reading goes on after the record. One
// that reaches the end of the file was never closed: its record is refused (kUnclosedQuote, naming
// the line the quote opened on) and the file is read again from the line after that one (a file
// that cannot be read twice, a pipe, fails there: kReadFailed).
//
// Refused records. A record is answered with no fields at all, and LastNote says why, when it
// holds a NUL byte (kNulByte, naming that line), keeps more than RecordLimit bytes (kTooLong: it
// is refused as soon as it passes the limit, its rest read and dropped), opens a double quote
// that never closes, or (access log) lacks the log's fixed parts (kNotOfFormat). A record keeps
// at most FieldLimit fields, later ones read and dropped, and of those only the ones FieldsWanted
// marks hold text.
//
// A file that changes under the reader (shorter than when it was opened, or a read that fails)
// ends the reading: the record in hand is dropped and Failed() says why. The Ctrl-Z (0x1A) that
// older programs wrote as the end of a text ends a file's text when only line ends follow it.
//
// Access log (FileFormat 2): the delimited reader with the blank as separator, the quote pairs
// "" and [] (the server writes no single quotes as delimiters: an apostrophe in a user or request
// stays in its field) and one row per record; inside a quoted part a backslash escapes the closing
// character and itself (both bytes are kept). A line end always ends the record, also inside a
// quoted part: the log never holds one within a line, so an unpaired quote spoils only its own
// line. The record, in the common and the combined format:
//
//   field  0       1-4    5         6     7                      8     9        10    11
//          client  empty  identity  user  time stamp (no [])     date  weekday  time  zone
//   field  12            13      14    15        16          17         18...
//          request line  status  size  referrer  user agent  file name  fields beyond the 9th
//
// Date and weekday are the text macros' "date" and "dayweek" of the stamp's text before its first
// ':'; time and zone are the rest up to and after the next blank; all four are empty when the
// stamp has no ':', date and weekday when that text is not a day like 10/Oct/2000, time and zone
// when they are missing. A line of the common format has empty fields 15 and 16. A line without a
// host, a bracketed stamp after it and a three-digit status after that is answered as a record of
// no fields (see ReadRecord).
//
// Sendmail log (FileFormat 1): syslog lines "month day hh:mm:ss host tag queue-id item, item, ...",
// kept when the tag begins with "sendmail" or "sm-" (sm-mta, sm-msp-queue, ...). A to= line naming
// several recipients ("to=a,b,c,") counts as one line per recipient. The lines of one queue id
// form a message however far apart they stand: a message's sender (from=) line is kept, and each
// recipient line yields its record when it is read, each check_rcpt reject or "User unknown" line
// one with the sender line as its last line; lines of the message read before its sender line
// wait for it. A message not continued for kCloseAfterLines lines of the log (or the oldest ones,
// while the lines kept pass kGatherBytes) is closed, and so is every message at the end of the
// file; a message that never had a sender line then yields a record for each pairing of a reject
// or unknown user with a later line of it. The record has 26 fields:
//
//   field  0      1     2      3        4         5     6-11           12-17          18-22  23    24     25
//          kind   year  mm/dd  weekday  hh:mm:ss  host  first address  second address relay  size  msgid  file name
//
//   kind            time of    first address        second address          relay tried first
//   "送信" (sent)   recipient  from= of the sender   to= of the recipient    recipient line
//   "受信"          recipient  from= of the sender   to= of the recipient    sender line
//   "Access denied" reject     item of the last line arg1= of the reject     last line
//   "User unknown"  unknown    item of the last line address of the unknown  last line
//
// The host is that of the recipient or last line; the size and message id are the sender line's
// (a reject or unknown record takes the last line's size and has no message id). A recipient line
// whose second item is ctladdr= makes a sent record, any other a received one. An address
// is six fields (address, local part, domain, and the domain's last three labels from the right),
// a relay five (bracketed address, host name, the host's last three labels). The year is that of
// the time of opening, one less for a month after the month of opening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/Classes.h"

class TCvStrMacro;
class TSjisFromUtf8;

// Reader of one text file. Owns the open file, its read buffers, the sendmail messages being
// gathered and the evaluator of the access log's date fields. One thread at a time.
class CCsvFile {
 public:
  static constexpr int kDelimited = 0;
  static constexpr int kSendmailLog = 1;
  static constexpr int kAccessLog = 2;
  // The quote pairs of an import from the CSV import dialog: double quotes and single quotes.
  static constexpr const char* kImportQuotePairs = "\"\"''";
  // A sendmail message is closed once this many lines of the log have passed without one of its
  // own, or earlier, oldest first, while the lines kept of open messages pass kGatherBytes; one
  // without a sender line is also closed when it holds kHeldLines lines.
  static constexpr uint64_t kCloseAfterLines = 100000;
  static constexpr size_t kGatherBytes = size_t(16) << 20;
  static constexpr size_t kHeldLines = 1000;

  // The most bytes a record keeps unless the caller says otherwise.
  static constexpr size_t kRecordLimit = size_t(1) << 20;
  static constexpr int kFieldLimit = 65536;

  // What the reader found in the record it answered last.
  enum Problem : uint8_t {
    kNoProblem,
    kQuoteCutAtLineEnd,  // kept: a quoted part other than "" ended at its line's end
    kUnclosedQuote,      // refused: a "" part that never closed; the line it opened on
    kNulByte,            // refused: the line holding a NUL byte
    kTooLong,            // refused: more than RecordLimit bytes
    kNotOfFormat,        // refused: an access-log line without the log's fixed parts
  };
  struct Note {
    int64_t line = 0;  // the line the record begins on, or the line the problem lies on
    Problem problem = kNoProblem;
  };
  // Why the reading ended before the end of the file.
  enum Failure : uint8_t { kNotFailed, kFileChanged, kReadFailed };

  CCsvFile();
  ~CCsvFile();
  CCsvFile(const CCsvFile&) = delete;
  CCsvFile& operator=(const CCsvFile&) = delete;

  // Opens the file with the C runtime's mode text ("rb"); false when it does not open. Forgets
  // whatever an earlier file left behind and records the local time of opening.
  bool Open(const AnsiString& path, const char* mode);
  // Appends the next record's fields (the access-log reader clears the list first); false at the
  // end of the input, and from a failure on. A refused record is answered with no fields at all
  // (LastNote says why), so that the caller can count it as an error.
  bool ReadRecord(TStrings* fields);
  const Note& LastNote() const { return note_; }
  // Whether the file's first 64 KB are no text (see the top of this file).
  bool NotText() const { return notText_; }
  Failure Failed() const { return failure_; }
  int FailureErrno() const { return failureErrno_; }  // of a failed read
  // Whether the file is read as UTF-8. Settles the code (with a look further into the file) when
  // what was read so far was all ASCII.
  bool ReadsUtf8();
  // Whether the code was guessed and the other one read the file nearly as well.
  bool CodeGuessClose() const { return guessClose_; }
  // Whether what was read of the file holds a byte beyond ASCII (whose code matters).
  bool BeyondAscii() const { return beyondAscii_; }
  // Of a file read as UTF-8, characters without a Shift_JIS form; of any file, bytes that are no
  // character of the code it is read in (ReadsUtf8 says which): each replaced by "?", the first
  // lines holding one, and how many lines held one.
  int64_t Unconverted() const { return unconverted_.count; }
  const std::vector<int64_t>& UnconvertedLines() const { return unconverted_.lines; }
  int64_t UnconvertedLineCount() const { return unconverted_.lineCount; }
  int64_t StrayBytes() const { return stray_.count; }
  const std::vector<int64_t>& StrayByteLines() const { return stray_.lines; }
  int64_t StrayByteLineCount() const { return stray_.lineCount; }
  static constexpr size_t kNotedLines = 5;
  // Sendmail log: whether lines were read and none of them came from a sendmail or "sm-" program,
  // so the file is no mail log at all.
  bool NoMailLines() const;
  // Sendmail log: sender (from=) lines read, and recipient lines that made no record because no
  // sender line of their message came before the message was closed.
  uint64_t SenderLines() const;
  uint64_t UnpairedRecipients() const;

  // The name of the open file without its folder: what follows the last "/", "\" or ":".
  const AnsiString& FileName() const { return fileName_; }

  // Set by the caller after Open. The access-log reader leaves "," and one double-quote pair.
  char Separator = ',';
  AnsiString QuotePairs = "\"\"";  // opening and closing character of each pair, in turn
  int RowsPerRecord = 1;
  int FileFormat = kDelimited;
  // Fields kept per record; of those, when FieldsWanted is not empty, field i holds its text only
  // when i < FieldsWanted.size() and FieldsWanted[i] (the others are empty).
  int FieldLimit = kFieldLimit;
  std::vector<bool> FieldsWanted;
  // Bytes a record may keep: its fields' texts and one byte for each.
  size_t RecordLimit = kRecordLimit;
  // The code the file is read in: as the top of this file tells, or as chosen (Shift_JIS is what
  // this program writes itself). The values are the import dialog's choices.
  static constexpr int kGuessCode = 0;
  static constexpr int kShiftJisCode = 1;
  static constexpr int kUtf8Code = 2;
  int TextCode = kGuessCode;
  // Bytes from the first beyond ASCII on that a guess of the code looks at.
  static constexpr size_t kGuessBytes = size_t(4) << 20;
  size_t GuessBytes = kGuessBytes;
  // Local time of Open; it decides the year of every sendmail time stamp.
  std::tm OpenTime{};

 private:
  static constexpr int kPushBack = 8;

  // CR LF reads as LF, also when the CR was pushed back. Every line end taken counts a line;
  // one pushed back is taken off again.
  [[gnu::always_inline]] int GetChar() {
    int c = TakeChar();
    if (c == '\r') {
      const int next = TakeChar();
      if (next == '\n')
        c = '\n';
      else
        Push(next);
    }
    if (c == '\n' || c == '\r') ++lines_;
    return c;
  }
  int TakeChar() { return pushCount_ > 0 ? pushed_[--pushCount_] : NextByte(); }
  int NextByte() { return next_ < end_ ? *next_++ : Refill(); }
  int Refill();
  void Push(int c) {
    if (pushCount_ < kPushBack) pushed_[pushCount_++] = c;
  }
  void UngetChar(int c) {
    if (c == '\n' || c == '\r') --lines_;
    Push(c);
  }
  void Close();

  // The raw bytes of the next block of the file into buffer_, after the bytes carried over; 0 at
  // the end of the file or on a failure (failure_ set).
  size_t ReadBlock();
  // Makes the n bytes at the head of buffer_ the text read next: as they are, or converted from
  // UTF-8 (a character cut at the end of the block is carried over to the next; at the end of the
  // file, `last`, it is a bad one).
  void TakeBlock(size_t n, bool last);
  // The code of the file, from the n bytes at p (what is left of the block in hand) and what
  // follows the block.
  void DecideEncoding(const unsigned char* p, size_t n);
  void ConvertUtf8(const unsigned char* p, size_t n, bool last);
  // Counts a line end of the text being taken as GetChar will count it (CR LF once); c is the
  // text's next byte.
  void TakeLineEnd(unsigned char c) {
    if (c == '\n') {
      if (!convertedCr_) ++convertedLines_;
    } else if (c == '\r') {
      ++convertedLines_;
    }
    convertedCr_ = c == '\r';
  }
  // The n bytes of Shift_JIS at p with their stray bytes made "?"; how many of them are the text
  // read next (a lead byte cut by the end of the block, not `last`, is carried over).
  size_t MarkStraySjis(unsigned char* p, size_t n, bool last);
  void Fail(Failure failure, int error);

  // Characters made "?": how many, on how many lines, and the first of those.
  struct Replaced {
    int64_t count = 0;
    int64_t lineCount = 0;
    int64_t lastLine = 0;
    std::vector<int64_t> lines;
    // The counts at a place in the text, to go back to when it is read again from there.
    struct Mark {
      int64_t count = 0, lineCount = 0, lastLine = 0;
      size_t named = 0;
    };
    Mark Here() const { return {count, lineCount, lastLine, lines.size()}; }
    void Back(const Mark& mark);
    void Add(int64_t line);
  };
  // What reading a block begins with: the file offset of its first byte, whether it was the end of
  // the file, and the counts of what was converted before it. Reading from there again gives the
  // same text and the same counts.
  struct BlockStart {
    int64_t offset = 0;
    int64_t convertedLines = 0;
    bool convertedCr = false;
    bool last = false;
    Replaced::Mark unconverted, stray;
  };
  // A place in the text to read again from: within the block that began as `block`, with what
  // was pushed back and the line count there.
  struct Place {
    BlockStart block;
    size_t at = 0;
    int pushed[kPushBack] = {};
    int pushCount = 0;
    int64_t lines = 0;
  };
  Place Here() const;
  // Reads on from the place; false when the file cannot be read there again (Failed() says why).
  bool ReadFrom(const Place& place);

  // The bytes that need no look of their own outside a quoted part (ordinary_[0]) and inside one
  // (ordinary_[1]), for the settings of the record about to be read.
  void MakeOrdinaryBytes();
  // What ended a field besides a character: a double-quoted part that never closed (reading then
  // goes on after the line it opened on).
  static constexpr int kRanAway = -2;
  // One field into `field` (kept only when keep; a field that takes the record past RecordLimit
  // marks it too long); answers what ended it: the separator, LF or CR, -1 at the end, kRanAway.
  int ReadField(AnsiString& field, bool keep);
  // A delimited record: at most `limit` fields, field i holding text when wanted (null: every one).
  bool ReadCsvRecord(TStrings* fields, int limit, const std::vector<bool>* wanted);
  // Cuts the record that begins at `first` down to FieldLimit and FieldsWanted.
  void KeepWantedFields(TStrings* fields, int first) const;
  bool ReadApacheRecord(TStrings* fields);
  bool ReadSendmailRecord(TStrings* fields);

  // One line without its line end; false at the end of the file when nothing was read.
  bool ReadLine(AnsiString& line);
  // Appends the 26 fields of the record that first line f and member l make; false for none.
  bool ParseSendmailMessage(TStrings* fields, const AnsiString& f, const AnsiString& l);
  void AddDateTime(TStrings* fields, std::string_view line) const;
  void AddAccessLogDate(const AnsiString& dateText, AnsiString& date, AnsiString& weekday);

  // 0-11 for a month's three-letter English name in any case; -1 for any other text.
  static int MonthOfName(std::string_view name);
  // Token n of a log line (blank-separated, blanks before a token skipped, double-byte pairs
  // never split). The token just past the last one is the empty text; beyond it, false.
  static bool GetToken(std::string_view line, int n, std::string_view& token);
  struct LineTokens;  // the first tokens of a line, found in one pass
  // -1 no token 6, 1 from=, 2 to=, 3 ruleset=check_rcpt, 4 "User" as token 7, 0 any other.
  static int GetLineKind(const LineTokens& tokens);
  static int GetLineKind(std::string_view line);
  // Commas in the value of " to=" up to the next blank.
  static int CountRecipients(std::string_view line);
  // The copy of the line for the first recipient of its " to=" list (from start to end) at or
  // after `from`, moving `from` past it; false when no recipient follows.
  static bool NextRecipient(std::string_view line, size_t start, size_t end, size_t& from, AnsiString& copy);
  // The field groups of a record; a null token is a missing one.
  static void AddToken(TStrings* fields, const std::string_view* token);
  static void AddAddress(TStrings* fields, const std::string_view* token);
  static void AddDomainLabels(TStrings* fields, std::string_view domain);
  static void AddRelay(TStrings* fields, std::string_view first, std::string_view other);
  static void AddSize(TStrings* fields, const std::string_view* token);
  static void AddMessageId(TStrings* fields, const std::string_view* token);

  // A field or line buffer grown past this by one long text is given back rather than kept.
  static constexpr size_t kKeptCapacity = 1 << 20;

  AnsiString fileName_;
  std::FILE* file_ = nullptr;
  bool regular_ = false;    // a regular file, whose size says whether it changed
  int64_t openSize_ = 0;    // its size when opened
  int64_t textEnd_ = -1;    // where its text ends before a closing Ctrl-Z; -1: at its end
  int64_t offset_ = 0;      // bytes read from it
  Failure failure_ = kNotFailed;
  int failureErrno_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;  // raw bytes of the file
  size_t firstBlock_ = 0;   // bytes of buffer_ read by Open and not yet taken
  size_t carried_ = 0;      // bytes of a cut character at the head of buffer_
  int heldLead_ = -1;       // a cut Shift_JIS character's lead byte, put there by the next Refill
  // The text read next: in buffer_ or converted_, from text_ (the block's first character) on.
  const unsigned char* text_ = nullptr;
  const unsigned char* next_ = nullptr;
  const unsigned char* end_ = nullptr;
  BlockStart block_;  // of the block being read
  int pushed_[kPushBack] = {};
  int pushCount_ = 0;
  int64_t lines_ = 0;  // line ends read
  Note note_;

  enum Encoding : uint8_t { kUndecided, kShiftJis, kUtf8 };
  Encoding encoding_ = kUndecided;
  bool markSkipped_ = false;  // the file began with a UTF-8 byte-order mark
  bool guessClose_ = false;
  bool beyondAscii_ = false;
  std::unique_ptr<TSjisFromUtf8> converter_;
  std::unique_ptr<unsigned char[]> converted_;
  int64_t convertedLines_ = 0;  // line ends converted
  bool convertedCr_ = false;    // the last byte converted was a CR
  Replaced unconverted_, stray_;

  // The record being read: bytes kept, and what is wrong with it (0: no line).
  size_t recordBytes_ = 0;
  bool tooLong_ = false;
  int64_t nulLine_ = 0;
  int64_t cutQuoteLine_ = 0;
  int64_t quoteLine_ = 0;  // the line the last quoted part opened on
  // Where reading goes on should the double-quoted part being read never close: after the line it
  // opened on. Nothing of what the part passes over is kept for that; the file is read there again.
  Place afterQuoteLine_;
  std::unique_ptr<TCvStrMacro> evaluator_;
  struct Messages;  // the sendmail messages being gathered
  struct MessagesDeleter {
    void operator()(Messages* messages) const;
  };
  std::unique_ptr<Messages, MessagesDeleter> messages_;
  bool notText_ = false;
  int stampField_ = -1;  // access log: the record's first field read as a bracketed part
  int openedWith_ = -1;  // the character that opened the last field's quoted part, -1 for none
  int lineEnds_ = 0;     // line ends met in the current delimited record
  bool logLine_ = false;  // access log: backslash escapes in quoted parts; every line end ends the record
  bool ordinary_[2][256] = {};  // MakeOrdinaryBytes, for these settings:
  bool ordinaryMade_ = false, ordinaryLog_ = false;
  AnsiString ordinaryFor_;
  char ordinarySeparator_ = 0;
  AnsiString field_;     // reused field buffer
  AnsiString line_;      // reused line buffer
  AnsiString lastDateText_, lastDate_, lastWeekday_;  // access-log date of the previous line
};

// The field as CSV, written so that the reader gives it back unchanged: enclosed in double quotes,
// its double quotes doubled, when it holds a blank, a comma, a double quote, an apostrophe, LF,
// CR or tab, begins or ends with a full-width blank, begins with a UTF-8 byte-order mark or ends
// with a Ctrl-Z; otherwise unchanged. Characters are found with the reader's lead-byte rule. Line
// breaks are written inside the quotes as they are, so a CR LF is read back as LF (the reader's
// rule for values).
AnsiString QuoteCsvField(const AnsiString& text);
// Every field through QuoteCsvField, joined by the separator; a record of one empty field is
// written as "" so that it is not read as an empty line.
AnsiString JoinCsvFields(const TStrings* fields, char separator);
