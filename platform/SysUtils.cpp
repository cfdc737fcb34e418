/*
 * Thin wrappers over POSIX calls for the clock, sleeping, heap trimming, file tests, paths,
 * attributes and the command line. Each call that changes a file or folder first passes a step
 * name and a path to an optional hook set by SetFileStepHook, before it acts, so the hook sees
 * attempts that then fail. FreeSpaceAt can be answered by its own hook instead of the file system.
 * The parameters live in one static vector that SetParams replaces whole.
 */
#include "platform/SysUtils.h"
#include "platform/FileSteps.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

uint32_t GetTickCount() {
  using namespace std::chrono;
  // Truncating the steady clock's milliseconds to 32 bits makes the count wrap about every 49.7
  // days.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void ReleaseFreedMemory() {
#ifdef __GLIBC__
  // Only glibc has malloc_trim; elsewhere the call does nothing.
  malloc_trim(0);
#endif
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
FileStepHook g_step_hook = nullptr;
void Step(const char* step, const std::string& path) {
  if (g_step_hook) g_step_hook(step, path);
}
}  // namespace

void SetFileStepHook(FileStepHook hook) { g_step_hook = hook; }

bool DeleteFile(const std::string& path) {
  Step("delete", path);
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  // The hook is given the destination, not the source.
  Step("rename", to);
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "a.b/c" with ".txt" gives "a.b/c.txt", while
  // "d/f.old" gives "d/f.txt".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
  return path.substr(0, dot) + extension;
}

std::string FileStateMark(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::string();
  // Nanoseconds are included so that two writes within one second still give different marks where
  // the file system records them.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

bool WriteFileDurably(const std::string& path, const void* data, size_t size) {
  Step("write", path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin forever.
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  // The descriptor is closed even after a failed write, and a failed close also fails the call.
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool LinkOrCopyFile(const std::string& from, const std::string& to) {
  Step("link", to);
  if (::link(from.c_str(), to.c_str()) == 0) return true;
  // Copying cannot help when the target already exists or the source is missing, so errno from
  // link stays for the caller.
  if (errno == EEXIST || errno == ENOENT) return false;
  // A file system without hard links: the bytes are copied.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  // The whole source is read into memory before the target is created, so a read error leaves no
  // target behind.
  while ((n = ::read(in, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    bytes.append(buffer, size_t(n));
  }
  // errno is saved before close, which may overwrite it.
  const int error = n < 0 ? errno : 0;
  ::close(in);
  if (error) {
    errno = error;
    return false;
  }
  // O_EXCL fails on an existing target, as link does.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t w = ::write(out, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += size_t(w);
  }
  if (ok && ::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  if (!ok) {
    const int saved = errno;
    ::unlink(to.c_str());
    errno = saved;
  }
  return ok;
}

bool SyncFolderOf(const std::string& path) {
  Step("sync-folder", path);
  const size_t slash = path.rfind('/');
  // "/x" gives "/", "x" gives "." and "a/b" gives "a".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // EINVAL, returned where a directory cannot be synced, counts as success.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

namespace {
FreeSpaceHook g_free_space_hook = nullptr;
}  // namespace

void SetFreeSpaceHook(FreeSpaceHook hook) { g_free_space_hook = hook; }

int64_t FreeSpaceAt(const std::string& path) {
  if (g_free_space_hook) return g_free_space_hook(path);
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return -1;
  return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // A result that fills the buffer may be cut short, so it is rejected.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(n));
  return path;
}

int FileGetAttr(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  // Any one write bit makes the file writable.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) ? 0 : faReadOnly;
}

int FileSetAttr(const std::string& path, int attr) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  mode_t mode = st.st_mode & 07777;
  // The 07777 mask drops the file-type bits; clearing read-only adds only the owner's write bit.
  mode = (attr & faReadOnly) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
  return ::chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

namespace {
std::vector<std::string>& Params() {
  static std::vector<std::string> params;
  return params;
}
}  // namespace

// An empty list gives 0 rather than -1.
int ParamCount() { return Params().empty() ? 0 : static_cast<int>(Params().size()) - 1; }

std::string ParamStr(int i) {
  return i >= 0 && i < static_cast<int>(Params().size()) ? Params()[static_cast<size_t>(i)] : std::string();
}

void SetParams(const std::vector<std::string>& args) { Params() = args; }
