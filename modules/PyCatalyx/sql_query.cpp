/*
 * Builds the SQL text for queries on media tables (pictures, music, videos, playlists, thumbnails)
 * and keeps it together with a record type; nothing here runs a query. A statement comes from a
 * record id, from one field and its value, or from a numbered command whose template is filled in.
 * Each of these routes sets the record type, composes a string and hands it to SetSQL, and GetSQL
 * then returns it until the next build replaces it. Caller text enters a statement either with its
 * quotes doubled inside a quoted literal or as a re-written list of ids. A bad id list or an
 * unsupported field leaves an empty statement, so callers need to test for one.
 */
#include "sql_query.h"

#include <cstring>
#include <string_view>

#include "common/trace_log.h"
#include "types/format.h"
#include "types/text.h"

namespace {

// How the caller's first text is prepared before it replaces "%s". Upper and Given both double the
// quotes, and Upper also folds the case. IdList skips that and re-writes the raw text through
// CanonicalIdList, because its templates put it in IN (%s) without quotes. None goes with
// templates that hold no "%s", so the text is ignored.
enum class TextForm { None, Upper, Given, IdList };

// One command: its record type, which form of text 1 fills "%s", and its
// templates: the paged form, the form for count -1 (null: the same), and
// the forms on the `artist` column for artist mode -3 (null: the others).
struct QueryCommandRow {
  // Values combine as bits when a statement reads two tables: command 44 joins PictureInfo (1)
  // with MediaThumbnail (16) and so carries 17.
  int32_t record_type;
  // Covers the first text only. The second text has no form of its own and is always just
  // quote-escaped.
  TextForm text1;
  // Must not be null, since it is the last fallback. Templates without a LIMIT, such as command
  // 18, also sit here, and for them offset and count have no effect.
  const char16_t* paged;
  // Chosen only when count is exactly -1. It may return other columns and another order than the
  // paged form: command 17 paged gives ten columns, but with -1 only _id and mediaFullPath. Code
  // that reads the rows therefore has to know which count was used.
  const char16_t* all;
  // This field decides whether a row supports the artist mode at all; if it is null, the mode is
  // ignored and the two forms above apply.
  const char16_t* artist_paged;
  // When this is null but artist_paged is set, count -1 in artist mode uses artist_paged and does
  // not go back to the general form.
  const char16_t* artist_all;
};

// Equals 16384, the value MediaTableName maps to MediaPlayListInfo.
constexpr int32_t kTypePlaylist = 0x4000;

// clang-format off
const QueryCommandRow kCommands[CPySQLQueryEx::kCommandCount] = {
/* 0 */ {1, TextForm::Upper, u"SELECT _id, mediaName, title, mediaFullPath, mediaDate, mediaDate, mediaSize, ResolutionX, ResolutionY, mediaRating, mediaFormat, CameraInfo FROM PictureInfo WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 1 */ {4, TextForm::Upper, u"SELECT _id, mediaName, genre, mediaDate, mediaSize, mediaDuration, mediaRating FROM VideoInfo WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 2 */ {2, TextForm::Upper, u"SELECT _id, title, mediaName, mediaFullPath , album, artist, mediaDuration, mediaRating, mediaModifyDate, genre FROM MusicInfo WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 3 */ {2, TextForm::None, u"SELECT genre, COUNT(*) COUNT FROM MusicInfo GROUP BY genre HAVING genre IS NOT NULL ORDER BY UPPER(genre) LIMIT %d,%d", nullptr, nullptr, nullptr},
/* 4 */ {2, TextForm::None, u"SELECT byArtist, artist, COUNT(*) COUNT FROM MusicInfo GROUP BY byArtist HAVING byArtist IS NOT NULL ORDER BY UPPER(byArtist) LIMIT %d,%d", nullptr,
         u"SELECT artist, COUNT(*) COUNT FROM MusicInfo GROUP BY artist HAVING artist IS NOT NULL ORDER BY UPPER(artist) LIMIT %d,%d", nullptr},
/* 5 */ {2, TextForm::None, u"SELECT album, mediaAlbumArtist, artist, COUNT(*) COUNT FROM MusicInfo GROUP BY album, mediaAlbumArtist HAVING album IS NOT NULL ORDER BY UPPER(album) LIMIT %d,%d", nullptr, nullptr, nullptr},
/* 6 */ {kTypePlaylist, TextForm::None, u"SELECT _id, title, mediaCount, musicCount, mediaFullPath FROM MediaPlayListInfo Where musicCount IS NOT NULL and Not (musicCount = 0 and mediaCount > 0) ORDER BY UPPER(mediaName) LIMIT %d,%d", nullptr, nullptr, nullptr},
/* 7 */ {2, TextForm::Given, u"SELECT album, mediaAlbumArtist, artist, COUNT(*) COUNT FROM MusicInfo where album = '%s' and mediaAlbumArtist = '%s'", nullptr, nullptr, nullptr},
/* 8 */ {2, TextForm::Given, u"SELECT genre, COUNT(*) COUNT FROM MusicInfo where genre = '%s'", nullptr, nullptr, nullptr},
/* 9 */ {2, TextForm::Given, u"SELECT artist, byArtist, COUNT(*) COUNT FROM MusicInfo where byArtist = '%s'", nullptr, nullptr, nullptr},
/* 10 */ {kTypePlaylist, TextForm::None, u"SELECT _id, title, mediaCount, musicCount, mediaFullPath FROM MediaPlayListInfo where _id = '%d'", nullptr, nullptr, nullptr},
/* 11 */ {kTypePlaylist, TextForm::None, u"SELECT _id, title, photoCount, mediaFullPath, IsQVPlaylist FROM MediaPlayListInfo Where (IsQVPlaylist = 1) and (photoCount = mediaCount) ORDER BY UPPER(mediaName) LIMIT %d,%d", nullptr, nullptr, nullptr},
/* 12 */ {kTypePlaylist, TextForm::None, u"SELECT _id, title, photoCount, mediaFullPath, IsQVPlaylist FROM MediaPlayListInfo where _id = '%d'", nullptr, nullptr, nullptr},
/* 13 */ {kTypePlaylist, TextForm::None, u"SELECT _id, title, videoCount, mediaFullPath, IsQVPlaylist FROM MediaPlayListInfo Where (IsQVPlaylist = 1) and (videoCount = mediaCount) ORDER BY UPPER(mediaName) LIMIT %d,%d", nullptr, nullptr, nullptr},
/* 14 */ {kTypePlaylist, TextForm::None, u"SELECT _id, title, videoCount, mediaFullPath, IsQVPlaylist FROM MediaPlayListInfo where _id = '%d'", nullptr, nullptr, nullptr},
/* 15 */ {2, TextForm::Upper, u"SELECT _id, mediaFullPath FROM MusicInfo WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 16 */ {20, TextForm::Upper, u"SELECT _id, mediaFullPath FROM VideoInfo WHERE folderPath = '%s' LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM VideoInfo WHERE folderPath = '%s' ORDER BY UPPER(mediaName)", nullptr, nullptr},
/* 17 */ {2, TextForm::None, u"SELECT _id, title, mediaName, mediaFullPath , album, artist, mediaDuration, mediaRating, mediaModifyDate, genre FROM MusicInfo ORDER BY UPPER(title) LIMIT %d,%d",
          u"SELECT _id, mediaFullPath FROM MusicInfo ORDER BY UPPER(title)", nullptr, nullptr},
/* 18 */ {4, TextForm::None, u"SELECT _id, mediaFullPath FROM VideoInfo ORDER BY UPPER(title)", nullptr, nullptr, nullptr},
/* 19 */ {4, TextForm::None, u"SELECT _id, mediaFullPath FROM VideoInfo LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM VideoInfo ORDER BY mediaDate DESC", nullptr, nullptr},
/* 20 */ {2, TextForm::Upper, u"SELECT _id, title, mediaFullPath, album, artist, mediaDuration, mediaRating, mediaModifyDate, genre, folderPath  FROM MusicInfo WHERE folderPath = '%s' ORDER BY UPPER(title) LIMIT %d,%d",
          u"SELECT _id, mediaFullPath FROM MusicInfo WHERE MusicInfo.folderPath = '%s' ORDER BY UPPER(title)", nullptr, nullptr},
/* 21 */ {2, TextForm::Given, u"SELECT _id, title, mediaName, mediaFullPath, album, artist, mediaDuration, mediaRating, mediaModifyDate, genre  FROM MusicInfo WHERE genre = '%s' ORDER BY UPPER(title) LIMIT %d,%d",
          u"SELECT _id, mediaFullPath FROM MusicInfo WHERE genre = '%s' ORDER BY UPPER(title)", nullptr, nullptr},
/* 22 */ {2, TextForm::Given, u"SELECT _id, title, mediaName, mediaFullPath, album, artist, mediaDuration, mediaRating, mediaModifyDate, genre FROM MusicInfo WHERE byArtist = '%s' ORDER BY UPPER(title) LIMIT %d,%d",
          u"SELECT _id, mediaFullPath FROM MusicInfo WHERE byArtist = '%s' ORDER BY UPPER(title)",
          u"SELECT _id, title, mediaName, mediaFullPath, album, artist, mediaDuration, mediaRating, mediaModifyDate, genre FROM MusicInfo WHERE artist = '%s' ORDER BY UPPER(title) LIMIT %d,%d",
          u"SELECT _id, mediaFullPath FROM MusicInfo WHERE artist = '%s' ORDER BY UPPER(title)"},
/* 23 */ {2, TextForm::Given, u"SELECT _id, title, mediaName, mediaFullPath, album, artist, mediaDuration, mediaRating, mediaModifyDate, genre FROM MusicInfo WHERE album = '%s' ORDER BY UPPER(title) LIMIT %d,%d",
          u"SELECT _id, mediaFullPath FROM MusicInfo WHERE album = '%s' and mediaAlbumArtist = '%s' ORDER BY trackNumber,UPPER(title)", nullptr, nullptr},
/* 24 */ {4, TextForm::None, u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaDate >= %I64d LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaDate >= %I64d ORDER BY mediaDate DESC", nullptr, nullptr},
/* 25 */ {4, TextForm::None, u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaDate < %I64d and mediaDate >= %I64d LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaDate < %I64d and mediaDate >= %I64d ORDER BY mediaDate DESC", nullptr, nullptr},
/* 26 */ {4, TextForm::None, u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaYear = %d LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaYear = %d ORDER BY mediaDate DESC", nullptr, nullptr},
/* 27 */ {4, TextForm::None, u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaYear = %d and mediaMonth = %d LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaYear = %d and mediaMonth = %d ORDER BY mediaDate DESC", nullptr, nullptr},
/* 28 */ {4, TextForm::Upper, u"SELECT _id, mediaFullPath FROM VideoInfo WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 29 */ {4, TextForm::None, u"SELECT mediaYear FROM VideoInfo GROUP BY mediaYear ORDER BY mediaYear DESC", nullptr, nullptr, nullptr},
/* 30 */ {1, TextForm::None, u"SELECT _id, mediaFullPath FROM PictureInfo ORDER BY UPPER(title)", nullptr, nullptr, nullptr},
/* 31 */ {1, TextForm::None, u"SELECT _id, mediaFullPath FROM PictureInfo LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM PictureInfo ORDER BY mediaDate DESC", nullptr, nullptr},
/* 32 */ {1, TextForm::Upper, u"SELECT _id, mediaFullPath From PictureInfo WHERE folderPath = '%s' LIMIT %d,%d",
          u"SELECT _id, mediaFullPath FROM PictureInfo WHERE folderPath = '%s' ORDER BY UPPER(mediaName)", nullptr, nullptr},
/* 33 */ {1, TextForm::None, u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaDate >= %I64d LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaDate >= %I64d ORDER BY mediaDate DESC", nullptr, nullptr},
/* 34 */ {1, TextForm::None, u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaDate < %I64d and mediaDate >= %I64d LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaDate < %I64d and mediaDate >= %I64d ORDER BY mediaDate DESC", nullptr, nullptr},
/* 35 */ {1, TextForm::None, u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaYear = %d LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaYear = %d ORDER BY mediaDate DESC", nullptr, nullptr},
/* 36 */ {1, TextForm::None, u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaYear = %d and mediaMonth = %d LIMIT %d, %d",
          u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaYear = %d and mediaMonth = %d ORDER BY mediaDate DESC", nullptr, nullptr},
/* 37 */ {1, TextForm::Upper, u"SELECT _id, mediaFullPath FROM PictureInfo WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 38 */ {1, TextForm::None, u"SELECT mediaYear FROM PictureInfo GROUP BY mediaYear ORDER BY mediaYear DESC", nullptr, nullptr, nullptr},
/* 39 */ {1, TextForm::None, u"SELECT DISTINCT folderPath FROM PictureInfo", nullptr, nullptr, nullptr},
/* 40 */ {4, TextForm::None, u"SELECT DISTINCT folderPath FROM VideoInfo", nullptr, nullptr, nullptr},
/* 41 */ {2, TextForm::Upper, u"SELECT _id, mediaFullPath FROM MusicInfo WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 42 */ {1, TextForm::IdList, u"SELECT _id, mediaName, mediaDate, mediaFullPath, mediaRating FROM PictureInfo WHERE PictureInfo._id IN (%s) ORDER BY mediaName", nullptr, nullptr, nullptr},
/* 43 */ {1, TextForm::IdList, u"SELECT _id, title FROM PictureInfo WHERE _id IN (%s)", nullptr, nullptr, nullptr},
/* 44 */ {17, TextForm::IdList, u"SELECT _id, title, thumbnail FROM (SELECT PictureInfo._id _id, PictureInfo.title title, PictureInfo.mediaFullPath path FROM PictureInfo WHERE PictureInfo._id IN (%s)), (SELECT MediaThumbnail.thumbnail thumbnail, MediaThumbnail.mediaFullPath thumbPath  FROM MediaThumbnail) WHERE path = thumbPath", nullptr, nullptr, nullptr},
/* 45 */ {1, TextForm::IdList, u"SELECT _id, mediaFullPath FROM PictureInfo WHERE _id IN (%s)", nullptr, nullptr, nullptr},
/* 46 */ {4, TextForm::IdList, u"SELECT _id, mediaDuration, mediaName, mediaRating, mediaDate, mediaFullPath FROM VideoInfo WHERE VideoInfo._id IN (%s) ORDER BY mediaName", nullptr, nullptr, nullptr},
/* 47 */ {4, TextForm::IdList, u"SELECT _id, mediaName, mediaDuration, mediaDate, title FROM VideoInfo WHERE _id IN (%s)", nullptr, nullptr, nullptr},
/* 48 */ {20, TextForm::IdList, u"SELECT _id, title, mediaDuration, mediaDate, thumbnail FROM (SELECT VideoInfo._id _id, VideoInfo.title title, VideoInfo.mediaDuration mediaDuration, VideoInfo.mediaDate mediaDate, VideoInfo.mediaFullPath path FROM VideoInfo WHERE VideoInfo._id IN (%s)), (SELECT MediaThumbnail.thumbnail thumbnail, MediaThumbnail.mediaFullPath thumbPath  FROM MediaThumbnail) WHERE path = thumbPath", nullptr, nullptr, nullptr},
/* 49 */ {4, TextForm::IdList, u"SELECT _id, mediaFullPath FROM VideoInfo WHERE _id IN (%s)", nullptr, nullptr, nullptr},
/* 50 */ {2, TextForm::IdList, u"SELECT _id, title, mediaName, mediaFullPath, mediaAlbumArtist, album, artist, mediaDuration, mediaRating, mediaModifyDate, genre, folderPath  FROM MusicInfo WHERE MusicInfo._id IN (%s) ORDER BY mediaName", nullptr, nullptr, nullptr},
/* 51 */ {2, TextForm::IdList, u"SELECT _id, mediaFullPath, album, artist, genre, mediaAlbumArtist, byArtist, title FROM MusicInfo WHERE MusicInfo._id IN (%s)", nullptr, nullptr, nullptr},
/* 52 */ {kTypePlaylist, TextForm::IdList, u"SELECT _id, title, musicCount, mediaCount, mediaFullPath FROM MediaPlayListInfo WHERE MediaPlayListInfo._id IN (%s) ORDER BY mediaName", nullptr, nullptr, nullptr},
/* 53 */ {2, TextForm::Given, u"SELECT album, mediaAlbumArtist FROM MusicInfo where MusicInfo.byArtist = '%s' GROUP BY album, mediaAlbumArtist", nullptr,
          u"SELECT album, mediaAlbumArtist FROM MusicInfo where MusicInfo.artist = '%s' GROUP BY album, mediaAlbumArtist", nullptr},
/* 54 */ {2, TextForm::Given, u"SELECT album, mediaAlbumArtist FROM MusicInfo where MusicInfo.genre = '%s' GROUP BY album, mediaAlbumArtist", nullptr, nullptr, nullptr},
/* 55 */ {2, TextForm::Given, u"SELECT album, mediaAlbumArtist FROM MusicInfo where MusicInfo.mediaFullpath = '%s'", nullptr, nullptr, nullptr},
/* 56 */ {1, TextForm::None, u"SELECT COUNT(*) COUNT FROM PictureInfo", nullptr, nullptr, nullptr},
/* 57 */ {kTypePlaylist, TextForm::None, u"SELECT COUNT(*) COUNT FROM MediaPlayListInfo where (IsQVPlaylist = 1) and (mediaCount = photoCount)", nullptr, nullptr, nullptr},
/* 58 */ {1, TextForm::Upper, u"SELECT COUNT(*) COUNT FROM PictureInfo WHERE folderPath = '%s'", nullptr, nullptr, nullptr},
/* 59 */ {1, TextForm::None, u"SELECT COUNT(*) COUNT FROM PictureInfo WHERE mediaDate >= %I64d", nullptr, nullptr, nullptr},
/* 60 */ {1, TextForm::None, u"SELECT COUNT(*) COUNT FROM PictureInfo WHERE mediaDate < %I64d and mediaDate >= %I64d", nullptr, nullptr, nullptr},
/* 61 */ {1, TextForm::None, u"SELECT COUNT(*) COUNT FROM PictureInfo WHERE mediaYear = %d and mediaMonth = %d", nullptr, nullptr, nullptr},
/* 62 */ {1, TextForm::None, u"SELECT COUNT(*) COUNT FROM PictureInfo WHERE mediaYear = %d", nullptr, nullptr, nullptr},
/* 63 */ {0x20000, TextForm::None, u"SELECT COUNT(*) COUNT FROM ThumbnailSmall", nullptr, nullptr, nullptr},
/* 64 */ {4, TextForm::None, u"SELECT COUNT(*) COUNT FROM VideoInfo", nullptr, nullptr, nullptr},
/* 65 */ {kTypePlaylist, TextForm::None, u"SELECT COUNT(*) COUNT FROM MediaPlayListInfo where (IsQVPlaylist = 1) and (mediaCount = videoCount)", nullptr, nullptr, nullptr},
/* 66 */ {4, TextForm::Upper, u"SELECT COUNT(*) COUNT FROM VideoInfo WHERE folderPath = '%s'", nullptr, nullptr, nullptr},
/* 67 */ {4, TextForm::None, u"SELECT COUNT(*) COUNT FROM VideoInfo WHERE mediaDate >= %I64d", nullptr, nullptr, nullptr},
/* 68 */ {4, TextForm::None, u"SELECT COUNT(*) COUNT FROM VideoInfo WHERE mediaDate < %I64d and mediaDate >= %I64d", nullptr, nullptr, nullptr},
/* 69 */ {4, TextForm::None, u"SELECT COUNT(*) COUNT FROM VideoInfo WHERE mediaYear = %d and mediaMonth = %d", nullptr, nullptr, nullptr},
/* 70 */ {4, TextForm::None, u"SELECT COUNT(*) COUNT FROM VideoInfo WHERE mediaYear = %d", nullptr, nullptr, nullptr},
/* 71 */ {2, TextForm::None, u"SELECT COUNT(*) COUNT FROM MusicInfo", nullptr, nullptr, nullptr},
/* 72 */ {2, TextForm::None, u"SELECT COUNT(DISTINCT genre) COUNT FROM MusicInfo where genre IS NOT NULL", nullptr, nullptr, nullptr},
/* 73 */ {2, TextForm::None, u"SELECT COUNT(DISTINCT byArtist) COUNT FROM MusicInfo where byArtist IS NOT NULL", nullptr,
          u"SELECT COUNT(DISTINCT artist) COUNT FROM MusicInfo where artist IS NOT NULL", nullptr},
/* 74 */ {kTypePlaylist, TextForm::None, u"SELECT COUNT(*) COUNT FROM MediaPlayListInfo where (musicCount is not NULL) and Not (musicCount = 0 and mediaCount > 0)", nullptr, nullptr, nullptr},
/* 75 */ {2, TextForm::None, u"SELECT COUNT(*) COUNT FROM (SELECT album FROM MusicInfo GROUP By album, mediaAlbumArtist Having album IS NOT NULL)", nullptr, nullptr, nullptr},
/* 76 */ {2, TextForm::Given, u"SELECT COUNT(*) COUNT FROM (SELECT album FROM MusicInfo where MusicInfo.byArtist = '%s' GROUP BY album, mediaAlbumArtist)", nullptr,
          u"SELECT COUNT(*) COUNT FROM (SELECT album FROM MusicInfo where MusicInfo.artist = '%s' GROUP BY album, mediaAlbumArtist)", nullptr},
/* 77 */ {2, TextForm::Given, u"SELECT COUNT(*) COUNT FROM (SELECT album FROM MusicInfo where MusicInfo.genre = '%s' GROUP BY album, mediaAlbumArtist)", nullptr, nullptr, nullptr},
/* 78 */ {0x10000, TextForm::Given, u"SELECT COUNT(*) COUNT FROM ThumbnailAlbumArt WHERE albumAndArtist = '%s'", nullptr, nullptr, nullptr},
/* 79 */ {0x20000, TextForm::Upper, u"SELECT mediaFullPath, thumbnail FROM ThumbnailSmall WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 80 */ {0x40000, TextForm::Upper, u"SELECT mediaFullPath, thumbnail FROM ThumbnailMedium WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 81 */ {0x80000, TextForm::Upper, u"SELECT mediaFullPath, thumbnail FROM ThumbnailLarge WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 82 */ {0x100000, TextForm::Upper, u"SELECT mediaFullPath, thumbnail FROM ThumbnailMini WHERE mediaFullPath = '%s'", nullptr, nullptr, nullptr},
/* 83 */ {0x10000, TextForm::Given, u"SELECT albumAndArtist, thumbnail FROM ThumbnailAlbumArt WHERE albumAndArtist = '%s'", nullptr, nullptr, nullptr},
/* 84 */ {0x20000, TextForm::None, u"SELECT mediaFullPath FROM ThumbnailSmall WHERE mediaType = %d LIMIT %d, %d", nullptr, nullptr, nullptr},
};
// clang-format on

bool EndsWith(const std::u16string& text, std::u16string_view tail) {
  // The size test comes first because the subtraction is unsigned and would wrap around for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Widens the digits one by one, which works because to_string yields only ASCII digits and a
// leading minus.
void AppendDecimal(std::u16string& out, int64_t value) {
  const std::string digits = std::to_string(value);
  out.append(digits.begin(), digits.end());
}

// Everything FillTemplate may insert. BuildFromQueryCmd fills it by position, so the order of the
// members must match that initializer. Both texts must arrive already escaped or canonical, since
// they are inserted as they are.
struct Placement {
  int32_t offset, count, p1, p2, p3, p4;
  std::u16string text1, text2;
};

// Fills a template: each number goes where the words before it say (LIMIT
// takes offset then count, mediaYear p1, mediaMonth p3, _id p1, mediaType
// 1); the first %I64d is p1/p2, the second p3/p4; the first %s is text 1,
// the second text 2.
std::u16string FillTemplate(const char16_t* pattern, const Placement& values) {
  // The output doubles as parser state: the words copied so far tell which number comes next. Only
  // the template is scanned, so a percent sign inside an inserted text is never taken for a
  // placeholder.
  std::u16string out;
  // limit_numbers is 0 before a LIMIT, 1 after its offset and 2 after its count. The other two
  // count the wide numbers and the texts already placed.
  int limit_numbers = 0, wide_numbers = 0, texts = 0;
  for (const char16_t* p = pattern; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    if (p[1] == u's') {
      // Command 7 uses both texts, album and then album artist. Where a template has a single
      // "%s", as in the paged form of command 23, the second text is dropped.
      out += texts++ == 0 ? values.text1 : values.text2;
      ++p;
    } else if (p[1] == u'd') {
      int64_t number = 0;
      // Tested before the wording, because after the offset the output ends in something like
      // "LIMIT 20," and matches none of the phrases below. With offset 20 and count 50 the result
      // is "LIMIT 20,50".
      if (limit_numbers == 1) {
        number = values.count;
        ++limit_numbers;
      } else if (EndsWith(out, u"LIMIT ")) {
        // The match includes the trailing space and is case-sensitive, so a new template must
        // write "LIMIT %d" exactly like this. The same holds for the phrases below.
        number = values.offset;
        limit_numbers = 1;
      } else if (EndsWith(out, u"mediaMonth = ")) {
        // Year and month travel in p1 and p3, leaving p2 and p4 unused: p1 = 2020 and p3 = 5 give
        // "mediaYear = 2020 and mediaMonth = 5".
        number = values.p3;
      } else if (EndsWith(out, u"mediaType = ")) {
        // A fixed value; command 84 takes nothing from p1 to p4.
        number = 1;
      } else {  // mediaYear = %d, _id = '%d'
        // Catches any other wording too, so a template with a new kind of "%d" gets p1 unless it
        // is given a branch of its own.
        number = values.p1;
      }
      AppendDecimal(out, number);
      ++p;
    } else if (std::u16string_view(p + 1, 4) == u"I64d") {
      // A 64-bit value arrives as two 32-bit halves, low half first. The casts to unsigned keep a
      // negative low half from spreading its sign into the high one: p1 = -1 with p2 = 0 gives
      // 4294967295, and p1 = 0 with p2 = 1 gives 4294967296. In the range commands such as 25, the
      // first pair is the exclusive upper date and the second pair the inclusive lower one.
      const auto low = static_cast<uint32_t>(wide_numbers == 0 ? values.p1 : values.p3);
      const auto high = static_cast<uint32_t>(wide_numbers == 0 ? values.p2 : values.p4);
      AppendDecimal(out, static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low));
      ++wide_numbers;
      // Skips "I64d"; the loop's own increment steps over the percent sign.
      p += 4;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Expects a single record type. Combined values such as 17 or 20, and unknown ones, give an empty
// string rather than null, so the result can be appended to a string without a check.
const char16_t* MediaTableName(int32_t record_type) {
  switch (record_type) {
    case 1: return u"PictureInfo";
    case 2: return u"MusicInfo";
    case 4: return u"VideoInfo";
    case 8: return u"PlaylistInfo";
    case 16: return u"MediaThumbnail";
    case 32: return u"VideoScene";
    case 16384: return u"MediaPlayListInfo";
    case 65536: return u"ThumbnailAlbumArt";
    case 131072: return u"ThumbnailSmall";
    case 262144: return u"ThumbnailMedium";
    case 524288: return u"ThumbnailLarge";
    case 1048576: return u"ThumbnailMini";
    default: return u"";
  }
}

// Zeroing the buffer makes GetSQL return an empty string before anything has been built.
CSQLQueryBasic::CSQLQueryBasic() { std::memset(buffer_, 0, sizeof(buffer_)); }

// The pointer refers to storage inside this object, so it must not be used after the next SetSQL
// or build call, or after the object is gone. A caller that needs the text longer has to copy it.
const char16_t* CSQLQueryBasic::GetSQL() { return sql_.empty() ? buffer_ : sql_.c_str(); }

// Keeps the statement in exactly one of two places, the fixed buffer for short text and the string
// for long text. GetSQL tells them apart only by whether the string is empty, so both branches
// must keep that true.
void CSQLQueryBasic::SetSQL(const std::u16string& sql) {
  // Strictly less than, because the terminator needs one more character.
  if (sql.size() < kBufferChars) {
    sql.copy(buffer_, sql.size());
    buffer_[sql.size()] = 0;
    // Without this, a long statement from an earlier call would still be returned instead of the
    // new short one.
    sql_.clear();
  } else {
    buffer_[0] = 0;
    sql_ = sql;
  }
}

// Selects the whole row with the given id. For record type 4 and id 12 the text is "SELECT * FROM
// VideoInfo WHERE _id = 12"; for 131072 it is "SELECT * FROM ThumbnailSmall WHERE ThumbnailID =
// 12".
void CSQLQueryBasic::BuildByID(int32_t record_type, int32_t id) {
  SetRecordType(record_type);
  bool thumbnail = false;
  switch (record_type) {
    // These are the thumbnail tables, whose id column is ThumbnailID where the other tables use
    // _id.
    case 16: case 65536: case 131072: case 262144: case 524288: case 1048576: thumbnail = true; break;
    default: break;
  }
  const char16_t* table = (record_type == 1 || record_type == 2 || record_type == 4 || record_type == 8 ||
                           record_type == 32 || record_type == 16384 || thumbnail)
                              ? MediaTableName(record_type)
                              : u"";
  std::u16string sql = u"SELECT * FROM ";
  sql += table;
  sql += thumbnail ? u" WHERE ThumbnailID = " : u" WHERE _id = ";
  AppendDecimal(sql, id);
  SetSQL(sql);
}

// Doubles each single quote so that it stays part of a quoted SQL literal: O'Brien becomes
// O''Brien. Pass it raw text only, since a second pass would double the quotes again and the
// literal would no longer match.
std::u16string CPySQLQueryEx::EscapeQuotes(const std::u16string& text) {
  std::u16string out;
  // The extra eight only save a reallocation for texts with a few quotes; more quotes still work.
  out.reserve(text.size() + 8);
  for (char16_t c : text) {
    out.push_back(c);
    if (c == u'\'') out.push_back(u'\'');
  }
  return out;
}

// Parses a comma-separated list of 32-bit ids and writes it out again from the parsed numbers, so
// none of the caller's own characters reach the output. " +007, -3 " becomes "7,-3". An empty
// text, an empty item as in "1,,2", a trailing comma, or two numbers without a comma make it fail.
// Duplicates and order are kept.
bool CPySQLQueryEx::CanonicalIdList(const std::u16string& text, std::u16string* out) {
  std::u16string result;
  size_t i = 0;
  const size_t n = text.size();
  // Each pass reads one whole item: blanks, an optional sign, digits, blanks. The loop ends only
  // after a complete item, which is why a trailing comma fails on the next pass.
  while (true) {
    while (i < n && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    const size_t digits_start = i;
    int64_t value = 0;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
      value = value * 10 + (text[i] - u'0');
      // Checked at every digit, so a long run of digits cannot overflow the 64-bit value. The
      // bound is one above INT32_MAX because -2147483648 is a valid id whose digits must get
      // through.
      if (value > 2147483648LL) return false;
      ++i;
    }
    // No digit was read: an empty item, a lone sign or a foreign character.
    if (i == digits_start) return false;
    if (negative) value = -value;
    // Applies the exact range once the sign is known: 2147483648 passes the loop above but is
    // refused here, while -2147483648 is accepted.
    if (value > INT32_MAX || value < INT32_MIN) return false;
    // Every item adds at least one digit, so an empty result means this is the first one and needs
    // no comma.
    if (!result.empty()) result.push_back(u',');
    AppendDecimal(result, value);
    while (i < n && IsSpace(text[i])) ++i;
    if (i == n) break;
    if (text[i] != u',') return false;
    ++i;
  }
  // Written only on success, so on failure the caller's string keeps its old value. A null pointer
  // is allowed when only the check is wanted.
  if (out) *out = result;
  return true;
}

// Prepares the texts as the command's row asks, picks one of its templates by count and artist
// mode, and fills it. For command 21 with offset 0, count 50 and text Rock, the statement ends in
// "WHERE genre = 'Rock' ORDER BY UPPER(title) LIMIT 0,50"; with count -1 the shorter form without
// LIMIT is used.
void CPySQLQueryEx::BuildFromQueryCmd(int32_t command, int32_t offset, int32_t count, int32_t p1, int32_t p2,
                                      int32_t p3, int32_t p4, const char16_t* text1, const char16_t* text2,
                                      int32_t artist_mode) {
  // An unknown command changes nothing, so the statement and record type of an earlier build stay
  // in place. This differs from a bad id list, which empties the statement.
  if (command < 0 || command >= kCommandCount) return;
  // The command number is the row's position; the numbers in the table's comments are only labels.
  // A row inserted in the middle would shift every command after it.
  const QueryCommandRow& row = kCommands[command];
  SetRecordType(row.record_type);

  const std::u16string given1 = text1 ? EscapeQuotes(text1) : std::u16string();
  // A null text counts as empty. text1 stays blank here because its content depends on the row's
  // form.
  Placement values{offset, count, p1, p2, p3, p4, {}, text2 ? EscapeQuotes(text2) : std::u16string()};
  switch (row.text1) {
    case TextForm::Upper: values.text1 = lumi::AsciiUpper(given1); break;
    case TextForm::Given: values.text1 = given1; break;
    case TextForm::IdList:
      // Works on the raw text, not the escaped copy. A null or empty text is not a valid list, so
      // it also ends in an empty statement, with the record type already changed.
      if (!CanonicalIdList(text1 ? std::u16string(text1) : std::u16string(), &values.text1)) {
        SetSQL(u"");
        return;  // nothing but ids goes into an unquoted list
      }
      break;
    case TextForm::None: break;
  }

  // Both the mode and an artist template are required, so passing the artist mode to any other
  // command is harmless to the choice: it gets its usual template.
  const bool artist = artist_mode == kArtistModeByArtistColumn && row.artist_paged;
  const char16_t* paged = artist ? row.artist_paged : row.paged;
  const char16_t* all = artist ? row.artist_all : row.all;
  // If a row has no form for -1, the paged one is filled with the count as given: command 3 with
  // offset 0 then ends in "LIMIT 0,-1".
  const char16_t* pattern = (count == -1 && all) ? all : paged;
  const std::u16string sql = FillTemplate(pattern, values);
  SetSQL(sql);
  if (row.text1 == TextForm::IdList) TraceW(u"%s", sql.c_str());
}

// Selects whole rows by a single field. The field number alone decides the column and how the
// value is prepared, while the record type decides the table.
void CPySQLQueryEx::BuildByField(int32_t record_type, int32_t field, const char16_t* value) {
  SetRecordType(record_type);
  const char16_t* table = u"";
  switch (record_type) {
    case 1: case 2: case 4: case 8: case 32: table = MediaTableName(record_type); break;
    default: break;
  }
  // A null value becomes an empty text, which fails as an id list but gives an ordinary comparison
  // with '' for a path or a name.
  const std::u16string text = value ? value : u"";
  std::u16string sql = u"SELECT * FROM ";
  sql += table;
  switch (field) {
    // The value may hold several ids: "3, 8" gives "WHERE _id IN (3,8)".
    case 2: case 37: case 68: {
      std::u16string ids;
      // Because the list goes in unquoted, text that is not purely ids is refused, and SetSQL then
      // replaces any earlier statement with an empty one.
      if (!CanonicalIdList(text, &ids)) {
        SetSQL(u"");
        return;
      }
      sql += u" WHERE _id IN (" + ids + u")";
      break;
    }
    case 7: case 42: case 72:
      // Paths are compared in upper case, as in the commands that use TextForm::Upper, so
      // D:\it's.jpg is looked up as D:\IT''S.JPG.
      sql += u" WHERE mediaFullPath = '" + lumi::AsciiUpper(EscapeQuotes(text)) + u"'";
      break;
    case 120:
      // Unlike a path, a name keeps the case it was given in.
      sql += u" WHERE mediaName = '" + EscapeQuotes(text) + u"'";
      break;
    default:
      // An unsupported field drops the text composed so far and leaves an empty statement, though
      // the record type has already been set.
      SetSQL(u"");
      return;
  }
  SetSQL(sql);
}
