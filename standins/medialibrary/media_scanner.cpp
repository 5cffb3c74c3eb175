/*
 * Turns one media file into a database row: the extension fixes the kind, stat gives size and
 * times, and libavformat gives duration, picture size and tags. ProbeFile drives the work and
 * checks KindOfPath first, so an unlisted extension costs no disk access. The stored path supplies
 * the names and folder in the row, while the native path is used to reach the file. The kind then
 * decides which columns are added and how the media date is found.
 */
#include "media_scanner.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include "localtime/local_time.h"
#include "types/text.h"

namespace medialib {
namespace {

const char* const kPictures[] = {"jpg", "jpeg", "png", "bmp", "gif", "tif", "tiff"};
const char* const kMusic[] = {"mp3", "wma", "wav", "m4a", "aac", "flac", "ogg", "mka"};
const char* const kVideo[] = {"mpg", "mpeg", "mp4", "avi", "wmv", "mov", "mkv", "m4v", "ts",
                              "m2ts", "vob", "3gp", "divx", "flv", "webm"};

// The comparison is exact, so the lists hold lower-case names without a dot and the caller lowers
// the extension first.
template <size_t N>
bool Listed(const std::string& extension, const char* const (&list)[N]) {
  for (const char* item : list)
    if (extension == item) return true;
  return false;
}

// Both separators count, because a stored path keeps its caller's form; npos when there is none.
size_t LastSeparator(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash;
}

// The container's own tag wins; otherwise the first stream with the key supplies it, as in Ogg
// files. With flags 0 the whole key must match, ignoring case.
std::string Tag(AVFormatContext* context, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(context->metadata, key, nullptr, 0);
  for (unsigned i = 0; !entry && i < context->nb_streams; ++i)
    entry = av_dict_get(context->streams[i]->metadata, key, nullptr, 0);
  return entry && entry->value ? entry->value : "";
}

// "2026-12-31T08:00:00.000000Z" (UTC) as a FILETIME; 0 when it is not one.
int64_t IsoTimeToFileTime(const std::string& text) {
  SYSTEMTIME fields{};
  unsigned year, month, day, hour = 0, minute = 0, second = 0;
  // Three matched numbers are enough: "2026-12-31" alone gives midnight, since the time fields
  // start at 0. The fraction and the Z are not read.
  if (std::sscanf(text.c_str(), "%4u-%2u-%2u%*[T ]%2u:%2u:%2u", &year, &month, &day, &hour, &minute, &second) < 3)
    return 0;
  fields.wYear = static_cast<WORD>(year);
  fields.wMonth = static_cast<WORD>(month);
  fields.wDay = static_cast<WORD>(day);
  fields.wHour = static_cast<WORD>(hour);
  fields.wMinute = static_cast<WORD>(minute);
  fields.wSecond = static_cast<WORD>(second);
  int64_t value = 0;
  return lumi::FieldsToFileTime(fields, &value) ? value : 0;
}

void Put(Columns& columns, const char* name, Value value) { columns.emplace_back(name, std::move(value)); }
// An empty tag adds no column at all, rather than an empty text.
void PutText(Columns& columns, const char* name, const std::string& utf8) {
  if (!utf8.empty()) Put(columns, name, Value::Text(lumi::Utf8ToUtf16(utf8)));
}

}  // namespace

int32_t KindOfPath(const std::u16string& path) {
  const size_t dot = path.find_last_of(u'.');
  const size_t slash = LastSeparator(path);
  // A dot before the last separator belongs to a folder: in "/a.b/song" the dot is at 2 and the
  // separator at 4, so the kind is 0.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return 0;
  const std::string extension = lumi::AsciiLower(lumi::Utf16ToUtf8(path.substr(dot + 1)));
  if (Listed(extension, kPictures)) return 1;
  if (Listed(extension, kMusic)) return 2;
  if (Listed(extension, kVideo)) return 4;
  return 0;
}

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = LastSeparator(path);
  if (slash == std::u16string::npos) return u"";
  // A file directly under the root keeps the separator as its folder: "/a.jpg" gives "/",
  // "/x/a.jpg" gives "/x".
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::u16string NameOf(const std::u16string& path) {
  const size_t slash = LastSeparator(path);
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Resets *out and fills it as it goes, so after a false return it can hold a kind, size and date,
// but no columns yet.
bool ProbeFile(const std::u16string& stored_path, const std::string& native_path, ProbedFile* out) {
  *out = ProbedFile{};
  out->kind = KindOfPath(stored_path);
  if (!out->kind) return false;
  struct stat info {};
  if (stat(native_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  out->size = static_cast<int64_t>(info.st_size);
  // FILETIME counts 100 ns ticks, hence the division: 500,000,000 ns add 5,000,000 ticks.
  out->modified = lumi::kFileTimeUnixEpoch + static_cast<int64_t>(info.st_mtim.tv_sec) * lumi::kFileTimeTicksPerSecond +
                  info.st_mtim.tv_nsec / 100;
  const int64_t accessed = lumi::kFileTimeUnixEpoch +
                           static_cast<int64_t>(info.st_atim.tv_sec) * lumi::kFileTimeTicksPerSecond +
                           info.st_atim.tv_nsec / 100;

  // The log level is global to the process, so it is set once even when several threads probe.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  AVFormatContext* context = nullptr;
  int64_t duration = 0;
  int width = 0, height = 0;
  std::string title, artist, album, album_artist, genre, track, created;
  // On failure libavformat frees the context itself and leaves the pointer null, so only the
  // success branch closes it.
  if (avformat_open_input(&context, native_path.c_str(), nullptr, nullptr) == 0) {
    if (avformat_find_stream_info(context, nullptr) >= 0) {
      // An unknown duration is negative in libavformat and stays 0 here; 2.5 s arrives as
      // 2,500,000 and becomes 25,000,000.
      if (context->duration > 0) duration = context->duration * 10;  // microseconds -> 100 ns
      for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codec = context->streams[i]->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !width) {
          width = codec->width;
          height = codec->height;
        }
      }
    }
    // Tags are read even when the stream details could not be found, and copied before closing
    // because the entries belong to the context.
    title = Tag(context, "title");
    artist = Tag(context, "artist");
    album = Tag(context, "album");
    album_artist = Tag(context, "album_artist");
    genre = Tag(context, "genre");
    track = Tag(context, "track");
    created = Tag(context, "creation_time");
    avformat_close_input(&context);
  } else if (out->kind != 1) {
    // A picture that libavformat cannot open still gets its row, only without a resolution.
    return false;  // music and video must be readable media
  }

  Columns& c = out->columns;
  const std::u16string name = NameOf(stored_path);
  Put(c, "mediaName", Value::Text(name));
  const size_t dot = name.find_last_of(u'.');
  // The kind check has proved that the name has a dot; "a.b.mp3" without a title tag becomes
  // "a.b".
  Put(c, "title", title.empty() ? Value::Text(name.substr(0, dot)) : Value::Text(lumi::Utf8ToUtf16(title)));
  Put(c, "folderPath", Value::Text(FolderOf(stored_path)));
  Put(c, "mediaFullPath", Value::Text(stored_path));
  Put(c, "mediaSize", Value::Int(out->size));
  Put(c, "mediaModifyDate", Value::Int(out->modified));

  SYSTEMTIME fields{};
  if (out->kind == 1) {
    // Pictures keep the wall-clock time they were taken at.
    int64_t local = 0;
    out->media_date = lumi::UtcToLocalFileTime(out->modified, &local) ? local : out->modified;
    lumi::FileTimeToFields(out->media_date, &fields);
    Put(c, "mediaAccessDate", Value::Int(accessed));
    const size_t ext = name.find_last_of(u'.');
    Put(c, "mediaFormat", Value::Text(lumi::AsciiUpper(name.substr(ext + 1))));
    if (width > 0) {
      Put(c, "ResolutionX", Value::Text(lumi::Utf8ToUtf16(std::to_string(width))));
      Put(c, "ResolutionY", Value::Text(lumi::Utf8ToUtf16(std::to_string(height))));
    }
  } else {
    // Only video uses the creation tag; one that is missing or does not parse gives 0 and falls
    // back to the last write.
    const int64_t tagged = out->kind == 4 ? IsoTimeToFileTime(created) : 0;
    out->media_date = tagged > 0 ? tagged : out->modified;
    lumi::LocalFieldsOfFileTime(out->media_date, &fields);
    Put(c, "mediaDuration", Value::Int(duration));
    PutText(c, "genre", genre);
  }
  Put(c, "mediaDate", Value::Int(out->media_date));
  // The fields start zeroed, so a year of 0 means none was filled in and both columns are left
  // out.
  if (fields.wYear) {
    Put(c, "mediaYear", Value::Int(fields.wYear));
    Put(c, "mediaMonth", Value::Int(fields.wMonth));
  }
  if (out->kind == 2) {
    PutText(c, "artist", artist);
    PutText(c, "album", album);
    const std::string by = album_artist.empty() ? artist : album_artist;
    PutText(c, "byArtist", by);
    PutText(c, "mediaAlbumArtist", by);
    // atoi stops at the first character that is no digit, so "3/12" gives track 3.
    if (!track.empty()) Put(c, "trackNumber", Value::Int(std::atoi(track.c_str())));
  }
  return true;
}

}  // namespace medialib
