// File system calls a program makes, counted while a FileCallCount lives.
// The program links bench/support/file_calls.cpp, whose functions stand in
// front of the C library's open, openat, read, pread, lseek, stat, lstat,
// fstat, fstatat, opendir and close: every direct call of the program's own
// code (and of the static libraries in it) is counted, then passed on.
#pragma once

#include <set>
#include <string>

namespace lumi::bench {

struct FileCalls {
  long opens = 0;            // open, openat
  long positioned_reads = 0; // pread
  long closes = 0;
  long file_calls = 0;       // read, lseek, fstat: calls on an open file beyond its one read
  long path_calls = 0;       // stat, lstat, fstatat, opendir: finding files and folders
  long repeated_path_calls = 0;  // path calls on a path opened before in the count
};

// Counts the calls made while it lives (one at a time, on one thread).
class FileCallCount {
 public:
  FileCallCount();
  ~FileCallCount();
  FileCallCount(const FileCallCount&) = delete;
  FileCallCount& operator=(const FileCallCount&) = delete;
  const FileCalls& calls() const;
};

}  // namespace lumi::bench
