/*
 * Describes the database as fixed data: which column and kind a field number stands for, which
 * table and key column a record type stands for, and the SQL that creates it all. The parts are
 * written out separately and have to be changed together. Apart from COUNT, a column named in
 * kFields must exist in the table of each record type in its mask, and the names returned by
 * TableOfType and KeyColumnOfType must be those of the schema. The only thing built at run time is
 * the index inside FindField, made on its first call.
 */
#include "media_fields.h"

#include <array>
#include <iterator>

namespace medialib {
namespace {

// One bit per record type, so that a field can belong to several: kPicture | kThumb is 17. The
// values are the same numbers TableOfType switches on, written there as literals, so a new type
// needs an entry in both places. kAny has all bits set.
constexpr uint32_t kPicture = 1, kMusic = 2, kVideo = 4, kPlaylistInfo = 8, kThumb = 16, kScene = 32,
                   kMediaPlaylist = 0x4000, kAlbumArt = 0x10000, kSmall = 0x20000, kMedium = 0x40000,
                   kLarge = 0x80000, kMini = 0x100000, kAny = 0xFFFFFFFFu;

// Each row holds the field's id, the mask of record types it belongs to, the column and the kind
// of value. The same column has a different id in each table: title is 5 for pictures, 39 for
// music, 70 for videos and 116 for kMediaPlaylist. Ids must be unique, because a later row would
// silently replace an earlier one in FindField's index. COUNT is not a column of the schema. kInt
// and kInt64 columns are both INTEGER there, so the difference between them is made only in this
// table.
const FieldInfo kFields[] = {
    {1, kAny, "COUNT", FieldKind::kInt},
    {2, kPicture | kThumb, "_id", FieldKind::kInt},
    {4, kPicture, "mediaName", FieldKind::kText},
    {5, kPicture, "title", FieldKind::kText},
    {6, kPicture, "folderPath", FieldKind::kText},
    {7, kPicture, "mediaFullPath", FieldKind::kText},
    {8, kPicture, "mediaSize", FieldKind::kInt64},
    {9, kPicture, "mediaFormat", FieldKind::kText},
    {10, kPicture, "mediaRating", FieldKind::kInt},
    {11, kPicture, "mediaDate", FieldKind::kInt64},
    {12, kPicture, "mediaAccessDate", FieldKind::kInt64},
    {13, kPicture, "mediaModifyDate", FieldKind::kInt64},
    {16, kPicture, "actor", FieldKind::kText},
    {17, kPicture, "mediaTag", FieldKind::kText},
    {18, kPicture, "mediaYear", FieldKind::kInt},
    {19, kPicture, "mediaMonth", FieldKind::kInt},
    {20, kPicture, "mediaCategory", FieldKind::kText},
    {21, kPicture, "isShare", FieldKind::kInt},
    {27, kPicture, "ResolutionX", FieldKind::kText},
    {28, kPicture, "ResolutionY", FieldKind::kText},
    {36, kPicture, "CameraInfo", FieldKind::kText},
    {37, kMusic, "_id", FieldKind::kInt},
    {38, kMusic, "mediaName", FieldKind::kText},
    {39, kMusic, "title", FieldKind::kText},
    {41, kMusic, "folderPath", FieldKind::kText},
    {42, kMusic, "mediaFullPath", FieldKind::kText},
    {43, kMusic, "mediaSize", FieldKind::kInt64},
    {45, kMusic, "mediaDuration", FieldKind::kInt64},
    {46, kMusic, "mediaRating", FieldKind::kInt},
    {49, kMusic, "mediaDate", FieldKind::kInt64},
    {50, kMusic, "mediaModifyDate", FieldKind::kInt64},
    {52, kMusic, "genre", FieldKind::kText},
    {54, kMusic, "artist", FieldKind::kText},
    {55, kMusic, "byArtist", FieldKind::kText},
    {58, kMusic, "album", FieldKind::kText},
    {59, kMusic, "trackNumber", FieldKind::kInt},
    {60, kMusic, "mediaAlbumArtist", FieldKind::kText},
    {68, kVideo, "_id", FieldKind::kInt},
    {69, kVideo, "mediaName", FieldKind::kText},
    {70, kVideo, "title", FieldKind::kText},
    {71, kVideo, "folderPath", FieldKind::kText},
    {72, kVideo, "mediaFullPath", FieldKind::kText},
    {73, kVideo, "mediaSize", FieldKind::kInt64},
    {74, kVideo, "genre", FieldKind::kText},
    {75, kVideo, "mediaDuration", FieldKind::kInt64},
    {76, kVideo, "mediaRating", FieldKind::kInt},
    {77, kVideo, "mediaDate", FieldKind::kInt64},
    {78, kVideo, "mediaModifyDate", FieldKind::kInt64},
    {88, kVideo, "mediaYear", FieldKind::kInt},
    {89, kVideo, "mediaMonth", FieldKind::kInt},
    {105, kMediaPlaylist, "_id", FieldKind::kInt},
    {106, kMediaPlaylist, "mediaName", FieldKind::kText},
    {108, kMediaPlaylist, "mediaFullPath", FieldKind::kText},
    {109, kMediaPlaylist, "mediaCount", FieldKind::kInt},
    {111, kMediaPlaylist, "photoCount", FieldKind::kInt},
    {112, kMediaPlaylist, "musicCount", FieldKind::kInt},
    {113, kMediaPlaylist, "videoCount", FieldKind::kInt},
    {115, kMediaPlaylist, "IsQVPlaylist", FieldKind::kInt},
    {116, kMediaPlaylist, "title", FieldKind::kText},
    {118, kPlaylistInfo, "_id", FieldKind::kInt},
    {119, kPlaylistInfo, "Type", FieldKind::kInt},
    {120, kPlaylistInfo, "mediaName", FieldKind::kText},
    {121, kPlaylistInfo, "mediaCount", FieldKind::kInt},
    {122, kPlaylistInfo, "mediaEntry", FieldKind::kText},
    {129, kThumb, "mediaFullPath", FieldKind::kText},
    {130, kThumb, "resolution", FieldKind::kInt},
    {131, kThumb, "thumbnail", FieldKind::kBlob},
    {132, kScene, "_id", FieldKind::kInt},
    {133, kScene, "mediaFullPath", FieldKind::kText},
    {134, kScene, "position", FieldKind::kInt64},
    {135, kScene, "thumbnail", FieldKind::kBlob},
    {262, kAlbumArt, "albumAndArtist", FieldKind::kText},
    {263, kAlbumArt, "thumbnail", FieldKind::kBlob},
    {268, kSmall, "mediaFullPath", FieldKind::kText},
    {269, kSmall, "mediaType", FieldKind::kInt},
    {271, kSmall, "thumbnail", FieldKind::kBlob},
    {276, kMedium, "mediaFullPath", FieldKind::kText},
    {279, kMedium, "thumbnail", FieldKind::kBlob},
    {283, kLarge, "mediaFullPath", FieldKind::kText},
    {286, kLarge, "thumbnail", FieldKind::kBlob},
    {290, kMini, "mediaFullPath", FieldKind::kText},
    {293, kMini, "thumbnail", FieldKind::kBlob},
};

// The highest id that FindField can hold. The last one in use is 293; a field above 300 needs this
// raised first, as the index has exactly 301 slots.
constexpr int32_t kMaxFieldId = 300;

}  // namespace

// The index is a local static, so the first call builds it and the language makes other threads
// wait until it is ready. The result points into kFields, stays valid for the life of the module
// and must not be freed.
const FieldInfo* FindField(int32_t id) {
  // Ids are small: one slot each, filled once.
  static const std::array<const FieldInfo*, kMaxFieldId + 1> table = [] {
    // The braces set every slot to null, which is what an id without a row, such as 3 or 14, then
    // returns.
    std::array<const FieldInfo*, kMaxFieldId + 1> slots{};
    // The id is used as an index without a check, so each row must keep to the range 0 to
    // kMaxFieldId.
    for (const FieldInfo& field : kFields) slots[static_cast<size_t>(field.id)] = &field;
    return slots;
  }();
  // Both bounds are tested before the cast, since a negative id would turn into a huge index. 300
  // is still looked up; 301 and -1 give null.
  return id >= 0 && id <= kMaxFieldId ? table[static_cast<size_t>(id)] : nullptr;
}

// Takes exactly one record type, not a mask: 1 gives PictureInfo, but 3, pictures and music
// together, gives null. The names are string literals, so callers may keep the pointer.
const char* TableOfType(int32_t record_type) {
  switch (record_type) {
    case 1: return "PictureInfo";
    case 2: return "MusicInfo";
    case 4: return "VideoInfo";
    case 8: return "PlaylistInfo";
    case 16: return "MediaThumbnail";
    case 32: return "VideoScene";
    // Not to be confused with type 8: PlaylistInfo holds mediaEntry texts, while this table has a
    // path and separate photo, music and video counts.
    case 0x4000: return "MediaPlayListInfo";
    case 0x10000: return "ThumbnailAlbumArt";
    case 0x20000: return "ThumbnailSmall";
    case 0x40000: return "ThumbnailMedium";
    case 0x80000: return "ThumbnailLarge";
    case 0x100000: return "ThumbnailMini";
    // Zero, combined types and unknown numbers end here, so callers need a null check before they
    // put the name into SQL.
    default: return nullptr;
  }
}

const char* KeyColumnOfType(int32_t record_type) {
  // Tested first, because the comparison below would give an unknown large number such as 0x200000
  // a key column although it has no table.
  if (!TableOfType(record_type)) return nullptr;
  // The thumbnail tables are type 16 and those from 0x10000 up. Type 32, VideoScene, and 0x4000,
  // which is below 0x10000, use _id like the rest. MediaThumbnail also has an _id column, but
  // there it is an ordinary number that may repeat, so an edit keyed on it could reach several
  // rows.
  return record_type == 16 || record_type >= 0x10000 ? "ThumbnailID" : "_id";
}

// Path columns compare ASCII-case-insensitively (NOCASE), so the upper-cased
// paths of the queries find rows that keep the real spelling.
const char* SchemaSql() {
  // Runs at each Open, so every statement has IF NOT EXISTS. For the same reason a column added to
  // a CREATE TABLE here does not reach a file that already has the table. An INTEGER PRIMARY KEY
  // is SQLite's row id, which lets Apply read a new row's key from the last insert. The path
  // indexes are not unique: the schema accepts two rows with one path. An index on mediaYear,
  // mediaMonth serves a search by year or by both, but not one by month alone. Columns without a
  // DEFAULT stay NULL when an insert leaves them out.
  return R"SQL(
CREATE TABLE IF NOT EXISTS PictureInfo(_id INTEGER PRIMARY KEY, mediaName TEXT, title TEXT,
  folderPath TEXT COLLATE NOCASE, mediaFullPath TEXT COLLATE NOCASE, mediaSize INTEGER, mediaFormat TEXT,
  mediaRating INTEGER DEFAULT 0, mediaDate INTEGER, mediaAccessDate INTEGER, mediaModifyDate INTEGER, actor TEXT,
  mediaTag TEXT, mediaYear INTEGER, mediaMonth INTEGER, mediaCategory TEXT, isShare INTEGER DEFAULT 0,
  ResolutionX TEXT, ResolutionY TEXT, CameraInfo TEXT);
CREATE INDEX IF NOT EXISTS PictureInfo_path ON PictureInfo(mediaFullPath);
CREATE INDEX IF NOT EXISTS PictureInfo_folder ON PictureInfo(folderPath);
CREATE INDEX IF NOT EXISTS PictureInfo_date ON PictureInfo(mediaDate);
CREATE INDEX IF NOT EXISTS PictureInfo_year ON PictureInfo(mediaYear, mediaMonth);
CREATE TABLE IF NOT EXISTS MusicInfo(_id INTEGER PRIMARY KEY, mediaName TEXT, title TEXT,
  folderPath TEXT COLLATE NOCASE, mediaFullPath TEXT COLLATE NOCASE, mediaSize INTEGER, mediaDuration INTEGER,
  mediaRating INTEGER DEFAULT 0, mediaDate INTEGER, mediaModifyDate INTEGER, mediaYear INTEGER, mediaMonth INTEGER,
  genre TEXT, artist TEXT, byArtist TEXT, album TEXT, mediaAlbumArtist TEXT, trackNumber INTEGER);
CREATE INDEX IF NOT EXISTS MusicInfo_path ON MusicInfo(mediaFullPath);
CREATE INDEX IF NOT EXISTS MusicInfo_folder ON MusicInfo(folderPath);
CREATE INDEX IF NOT EXISTS MusicInfo_genre ON MusicInfo(genre);
CREATE INDEX IF NOT EXISTS MusicInfo_artist ON MusicInfo(artist);
CREATE INDEX IF NOT EXISTS MusicInfo_byArtist ON MusicInfo(byArtist);
CREATE INDEX IF NOT EXISTS MusicInfo_album ON MusicInfo(album, mediaAlbumArtist);
CREATE TABLE IF NOT EXISTS VideoInfo(_id INTEGER PRIMARY KEY, mediaName TEXT, title TEXT,
  folderPath TEXT COLLATE NOCASE, mediaFullPath TEXT COLLATE NOCASE, mediaSize INTEGER, genre TEXT,
  mediaDuration INTEGER, mediaRating INTEGER DEFAULT 0, mediaDate INTEGER, mediaModifyDate INTEGER,
  mediaYear INTEGER, mediaMonth INTEGER);
CREATE INDEX IF NOT EXISTS VideoInfo_path ON VideoInfo(mediaFullPath);
CREATE INDEX IF NOT EXISTS VideoInfo_folder ON VideoInfo(folderPath);
CREATE INDEX IF NOT EXISTS VideoInfo_date ON VideoInfo(mediaDate);
CREATE INDEX IF NOT EXISTS VideoInfo_year ON VideoInfo(mediaYear, mediaMonth);
CREATE TABLE IF NOT EXISTS MediaPlayListInfo(_id INTEGER PRIMARY KEY, mediaName TEXT, title TEXT,
  mediaFullPath TEXT COLLATE NOCASE, mediaCount INTEGER, photoCount INTEGER, musicCount INTEGER,
  videoCount INTEGER, IsQVPlaylist INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS PlaylistInfo(_id INTEGER PRIMARY KEY, Type INTEGER, mediaName TEXT,
  mediaCount INTEGER, mediaEntry TEXT);
CREATE INDEX IF NOT EXISTS PlaylistInfo_name ON PlaylistInfo(mediaName);
CREATE TABLE IF NOT EXISTS MediaThumbnail(ThumbnailID INTEGER PRIMARY KEY, _id INTEGER,
  mediaFullPath TEXT COLLATE NOCASE, resolution INTEGER, thumbnail BLOB);
CREATE INDEX IF NOT EXISTS MediaThumbnail_path ON MediaThumbnail(mediaFullPath);
CREATE TABLE IF NOT EXISTS VideoScene(_id INTEGER PRIMARY KEY, mediaFullPath TEXT COLLATE NOCASE,
  position INTEGER, thumbnail BLOB);
CREATE TABLE IF NOT EXISTS ThumbnailSmall(ThumbnailID INTEGER PRIMARY KEY, mediaFullPath TEXT COLLATE NOCASE,
  mediaType INTEGER, thumbnail BLOB);
CREATE INDEX IF NOT EXISTS ThumbnailSmall_path ON ThumbnailSmall(mediaFullPath);
CREATE INDEX IF NOT EXISTS ThumbnailSmall_type ON ThumbnailSmall(mediaType);
CREATE TABLE IF NOT EXISTS ThumbnailMedium(ThumbnailID INTEGER PRIMARY KEY, mediaFullPath TEXT COLLATE NOCASE,
  mediaType INTEGER, thumbnail BLOB);
CREATE INDEX IF NOT EXISTS ThumbnailMedium_path ON ThumbnailMedium(mediaFullPath);
CREATE TABLE IF NOT EXISTS ThumbnailLarge(ThumbnailID INTEGER PRIMARY KEY, mediaFullPath TEXT COLLATE NOCASE,
  mediaType INTEGER, thumbnail BLOB);
CREATE INDEX IF NOT EXISTS ThumbnailLarge_path ON ThumbnailLarge(mediaFullPath);
CREATE TABLE IF NOT EXISTS ThumbnailMini(ThumbnailID INTEGER PRIMARY KEY, mediaFullPath TEXT COLLATE NOCASE,
  mediaType INTEGER, thumbnail BLOB);
CREATE INDEX IF NOT EXISTS ThumbnailMini_path ON ThumbnailMini(mediaFullPath);
CREATE TABLE IF NOT EXISTS ThumbnailAlbumArt(ThumbnailID INTEGER PRIMARY KEY, albumAndArtist TEXT, thumbnail BLOB);
CREATE INDEX IF NOT EXISTS ThumbnailAlbumArt_key ON ThumbnailAlbumArt(albumAndArtist);
)SQL";
}

}  // namespace medialib
