/*
 * Writes and reads text records made of eight hex digits giving the byte count, followed by the
 * bytes. The reader accepts either letter case and refuses a count larger than the bytes left. The
 * line reader also requires a final line feed, which it strips. The peek and boundary checks read
 * a record and then restore the position, so a caller can test what comes next without consuming
 * it.
 */
#include "foundation/LengthPrefixedText.h"

#include <cstdio>

bool WriteLengthPrefixedString(TStream* stream, const AnsiString& text) {
  char digits[16];
  // Lowercase and zero padded: a text of 26 bytes gets 0000001a, and an empty text writes only
  // 00000000.
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(text.size()));
  if (!stream->WriteBuffer(digits, 8)) return false;
  if (text.empty()) return true;
  return stream->WriteBuffer(text.data(), static_cast<long>(text.size()));
}

bool ReadLengthPrefixedString(TStream* stream, AnsiString& text) {
  char digits[8];
  if (!stream->ReadBuffer(digits, 8)) return false;
  uint64_t n = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    n = n * 16 + d;
  }
  if (n == 0) {
    text.clear();
    return true;
  }
  const int64_t here = stream->Position();
  const int64_t size = stream->Size();
  // The count is checked before the buffer is made, so a damaged count such as ffffffff fails
  // instead of allocating about 4 GB.
  if (here < 0 || size < here || static_cast<uint64_t>(size - here) < n) return false;
  AnsiString bytes(static_cast<size_t>(n), '\0');
  if (!stream->ReadBuffer(bytes.data(), static_cast<long>(n))) return false;
  text = std::move(bytes);
  return true;
}

bool ReadLengthPrefixedLine(TStream* stream, AnsiString& line) {
  AnsiString text;
  if (!ReadLengthPrefixedString(stream, text)) return false;
  // An empty record, or one without its line feed, counts as damaged and leaves line unchanged.
  if (text.empty() || text.back() != '\n') return false;
  text.pop_back();
  line = std::move(text);
  return true;
}

bool PeekLengthPrefixedString(TStream* stream, AnsiString& text) {
  const int64_t at = stream->Position();
  const bool read = ReadLengthPrefixedString(stream, text);
  stream->SetPosition(at);
  return read;
}

bool AtRecordBoundary(TStream* stream) {
  AnsiString text;
  return stream->Position() >= stream->Size() || PeekLengthPrefixedString(stream, text);
}
