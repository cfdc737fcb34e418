// What a record table's keys must hold, in the terms both its check and its repair take it
// (store/KvRecordCheck.cpp, store/KvRecordRepair.cpp); the invariants are stated in
// store/KvRecordIndex.cpp. Only the record-table units include this header.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "store/KvRecord.h"

// The image a string-value record (current layout) keeps of its text: column number (2 bytes),
// kept length (1) and kept bytes.
inline std::string StringValueImage(const unsigned char* r) {
  std::string image(reinterpret_cast<const char*>(r), 2);
  image.append(reinterpret_cast<const char*>(r + 24), size_t(r[24]) + 1);
  return image;
}

// Hands on what the body of record id (its values, holding columns 1 to held) calls for in a
// table of the current layout:
//   number(col, entry, beyond)   each number entry: the column, and the entry's bytes
//   text(image, beyond, again)   each indexed text as the image a string value keeps of it: column
//                                number (2 bytes), kept length (1) and kept bytes
// beyond: the column lies beyond the body (a column added later), whose entries may be missing;
// again: the record met the text before (a set's elements equal in their kept bytes), which
// counts towards the string value's use count and calls for no reference of its own.
template <class Number, class Text>
void EachCalledFor(const CKvrColInfoList& cols, uint32_t id, const CKvrValueList& values, int held, Number number,
                   Text text) {
  CKvrBuffer rec(256), entry(kvrMaxKey);
  std::vector<std::string> seen;
  for (int i = 1; i < cols.Count(); ++i) {
    const CKvrColInfo& col = *cols.GetAt(i);
    const bool beyond = i > held;
    const CKvrValue& v = *values.GetAt(i);
    if (col.Type == kvrString || col.Type == kvrSet) {
      const auto texts = CKvRecord::IndexedTexts(v);
      seen.clear();
      for (int t = 0; t < texts->Count(); ++t) {
        CKvRecord::MakeStringValueRecord(rec, col, i, *texts->GetAt(t), 0, 0);
        const std::string image = StringValueImage(rec.Data());
        const bool again = std::find(seen.begin(), seen.end(), image) != seen.end();
        if (!again) seen.push_back(image);
        text(image, beyond, again);
      }
    } else if (col.Type == kvrSigned || col.Type == kvrUnsigned || col.Type == kvrReal) {
      CKvRecord::NumberEntry(entry, i, true, v, id);
      number(col, entry, beyond);
    }
  }
}

// Whether a record of the string-value key (current layout) is one a text of the table may keep:
// long enough for its text, of a string or set column.
inline bool StringValueFits(const CKvrColInfoList& cols, const unsigned char* r, int length) {
  const CKvrColInfo* col = length >= 25 ? cols.GetAt(r[0] << 8 | r[1]) : nullptr;
  return col && (col->Type == kvrString || col->Type == kvrSet) && length >= 25 + r[24];
}
