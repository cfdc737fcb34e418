// The steps of replacing a file without a moment in which its name is empty: a second name for
// the current file, a folder's names made durable, and a seam through which tests stop a process
// between any two steps. The other steps (DeleteFile, RenameFile, WriteFileDurably) are in
// platform/SysUtils.h.
#pragma once

#include <cstdint>
#include <string>

// Gives the file at from a second name, to, which must not exist yet: a hard link where the file
// system has them, else a durable copy (a partial copy is removed). False on failure.
bool LinkOrCopyFile(const std::string& from, const std::string& to);
// Makes the names in the folder that holds path durable: renamings, links and deletions done in it
// survive a power cut once this returns true.
bool SyncFolderOf(const std::string& path);
// The hook is called before every step that changes the file system through DeleteFile,
// RenameFile, WriteFileDurably, LinkOrCopyFile and SyncFolderOf, with the step's name and the
// path it changes (the new name of a renaming). Null (the default): none.
using FileStepHook = void (*)(const char* step, const std::string& path);
void SetFileStepHook(FileStepHook hook);

// The bytes that may still be written on the file system that holds path (a file or a folder),
// as a user who is not the system's may write them; -1 when that cannot be told.
int64_t FreeSpaceAt(const std::string& path);
// For tests: answers FreeSpaceAt in the file system's place while set (null, the default: none).
using FreeSpaceHook = int64_t (*)(const std::string& path);
void SetFreeSpaceHook(FreeSpaceHook hook);
