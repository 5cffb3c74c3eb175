// The counting stand-ins of bench/support/file_calls.h: each counts its call
// while a FileCallCount lives, then calls the C library's own function.
#undef _FORTIFY_SOURCE  // the stand-ins replace the functions, not inline wrappers of them
#include "support/file_calls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>

namespace {

lumi::bench::FileCalls* g_calls = nullptr;   // while a count lives
std::set<std::string>* g_opened = nullptr;  // paths opened during the count

// The C library's function behind the stand-in of `name`.
template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void CountOpen(const char* path) {
  if (!g_calls) return;
  ++g_calls->opens;
  // The path is kept before the open is tried, so a failed open is remembered too. Paths match by
  // exact text: "a" and "./a" are different, and openat's folder is not part of the key.
  if (path) g_opened->insert(path);
}

void CountPath(const char* path) {
  if (!g_calls) return;
  ++g_calls->path_calls;
  // Order matters: stat, open, stat on one path gives path_calls 2 but repeated_path_calls 1, as
  // the first stat came before the open.
  if (path && g_opened->count(path)) ++g_calls->repeated_path_calls;
}

void CountOnFile() {
  if (g_calls) ++g_calls->file_calls;
}

// The mode an open passes after its flags, when the flags call for one.
mode_t ModeArgument(int flags, va_list args) {
  // O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared. Testing for any common
  // bit would make a plain folder open read a mode its caller never passed.
  const bool needed = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return needed ? va_arg(args, mode_t) : 0;
}

}  // namespace

namespace lumi::bench {

FileCallCount::FileCallCount() {
  // A second count begun before this one ends would replace both pointers, so counts must not
  // overlap.
  g_calls = new FileCalls;
  g_opened = new std::set<std::string>;
}

FileCallCount::~FileCallCount() {
  FileCalls* calls = g_calls;
  std::set<std::string>* opened = g_opened;
  g_calls = nullptr;
  g_opened = nullptr;
  delete calls;
  delete opened;
}

// The reference follows the running count and dies with the FileCallCount, so figures needed later
// must be copied out first.
const FileCalls& FileCallCount::calls() const { return *g_calls; }

}  // namespace lumi::bench

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  // Looked up once, on the first call, and kept for later ones.
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  CountOpen(path);
  // The mode is passed even when the flags need none; it is then 0 and ignored.
  return next(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  CountOpen(path);
  return next(folder, path, flags, mode);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (g_calls) ++g_calls->positioned_reads;
  return next(fd, buffer, size, offset);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  CountOnFile();
  return next(fd, buffer, size);
}

off_t lseek(int fd, off_t offset, int whence) noexcept {
  static const auto next = Next<off_t (*)(int, off_t, int)>("lseek");
  CountOnFile();
  return next(fd, offset, whence);
}

int fstat(int fd, struct stat* info) noexcept {
  static const auto next = Next<int (*)(int, struct stat*)>("fstat");
  CountOnFile();
  return next(fd, info);
}

int stat(const char* __restrict path, struct stat* __restrict info) noexcept {
  static const auto next = Next<int (*)(const char*, struct stat*)>("stat");
  CountPath(path);
  return next(path, info);
}

int lstat(const char* __restrict path, struct stat* __restrict info) noexcept {
  static const auto next = Next<int (*)(const char*, struct stat*)>("lstat");
  CountPath(path);
  return next(path, info);
}

int fstatat(int folder, const char* __restrict path, struct stat* __restrict info, int flags) noexcept {
  static const auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  CountPath(path);
  return next(folder, path, info, flags);
}

DIR* opendir(const char* path) {
  static const auto next = Next<DIR* (*)(const char*)>("opendir");
  CountPath(path);
  return next(path);
}

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  if (g_calls) ++g_calls->closes;
  return next(fd);
}

}  // extern "C"
