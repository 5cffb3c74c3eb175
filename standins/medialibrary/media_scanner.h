// What the stand-in learns from a media file: its kind by extension, and
// the row it gets (names, folder, size, dates, year and month; durations
// and tags of music and video through libavformat).
//
// Dates: a picture's is local wall-clock time, every other kind's UTC, both
// as FILETIME values.
#pragma once

#include <cstdint>
#include <string>

#include "media_database.h"

namespace medialib {

// 1 picture, 2 music, 4 video, 0 anything else.
int32_t KindOfPath(const std::u16string& path);

struct ProbedFile {
  int32_t kind = 0;
  int64_t size = 0;
  int64_t modified = 0;  // UTC FILETIME of the last write
  int64_t media_date = 0;
  Columns columns;
};

// `stored_path` is the path as the library keeps it (the caller's form),
// `native_path` where the file is. False when the file cannot be read or
// is no media.
bool ProbeFile(const std::u16string& stored_path, const std::string& native_path, ProbedFile* out);

// The folder part of a stored path (no trailing separator) and its name.
std::u16string FolderOf(const std::u16string& path);
std::u16string NameOf(const std::u16string& path);

}  // namespace medialib
