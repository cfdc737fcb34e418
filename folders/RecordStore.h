// Reading one stored record for the record workers.
#pragma once

#include "platform/Classes.h"

class CDbHandle;

// The record of table whose id is id, its columns (comma text) into row, through a query of its
// own; false when there is none, or when id is no record id.
bool ReadStoredRecord(CDbHandle* handle, const AnsiString& table, const AnsiString& id, const AnsiString& columns,
                      TStrings& row);
