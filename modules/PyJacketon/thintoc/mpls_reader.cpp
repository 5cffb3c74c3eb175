/*
 * Reads a Blu-ray playlist front to back into an MplsPlaylist, then answers two questions from the
 * result: the display rate and the length of each mark. ReadMplsFile opens the file and hands a
 * cursor to ReadPlaylist, which takes the header, seeks to the play items and sub paths, and then
 * seeks to the marks. Within a section the parts have no offsets of their own, so each helper must
 * consume exactly its encoded bytes or everything after it is misread. Numbers are big-endian, and
 * the first failing step ends the parse with its code.
 */
#include <cstring>
#include <memory>
#include <new>

#include "thintoc/mpls_playlist.h"
#include "thintoc/toc_file.h"

using namespace lumi::thintoc;

namespace {

// Smallest encoded sizes, to bound each count by what the file can hold.
constexpr uint64_t kPlayItemMin = 34 + 16;  // without angles, with an empty STN table
// A 10-byte stream entry plus 6 bytes of attributes. The two secondary kinds add 2 bytes (count
// and reserved) for each reference list, even an empty one: one list makes 18, two make 20.
constexpr uint64_t kStreamMin = 16;
constexpr uint64_t kSecondaryAudioMin = 18;
constexpr uint64_t kSecondaryVideoMin = 20;
constexpr uint64_t kSubPathMin = 10;
// The fixed fields of a sub play item: 2 + 5 + 4 + 4 + 1 + 4 + 4 + 2 + 4 = 30. Further clips come
// on top.
constexpr uint64_t kSubPlayItemMin = 30;
constexpr uint64_t kClipEntry = 10;
constexpr uint64_t kMark = 14;

// Reads the playlist field by field through the Blu-ray file layer. A read
// that ends early without an error leaves the rest 0 and the parse goes on.
class MplsCursor {
 public:
  MplsCursor(TocFileLayer& files, TocFile* file, uint64_t size)
      : files_(files), file_(file), size_(size) {}

  // The buffer is cleared first and position_ moves by the requested size, whatever `got` says. A
  // stream entry cut off before its type byte therefore reads as type 0, which ReadStreamEntry
  // rejects.
  TocResult Bytes(uint8_t* out, size_t size) {
    std::memset(out, 0, size);
    size_t got = 0;
    if (TocResult code = files_.Read(file_, out, size, &got)) return code;
    position_ += size;
    return kTocOk;
  }

  // Skips by reading, so a gap at the end of the file is treated like any other short read. A skip
  // of 20 bytes takes two reads, 16 and 4.
  TocResult Skip(size_t size) {
    uint8_t scratch[16];
    while (size > 0) {
      const size_t part = size < sizeof scratch ? size : sizeof scratch;
      if (TocResult code = Bytes(scratch, part)) return code;
      size -= part;
    }
    return kTocOk;
  }

  TocResult U8(uint8_t* value) { return Bytes(value, 1); }
  TocResult U16(uint16_t* value) {
    uint8_t b[2];
    if (TocResult code = Bytes(b, 2)) return code;
    *value = static_cast<uint16_t>(b[0] << 8 | b[1]);
    return kTocOk;
  }
  TocResult U32(uint32_t* value) {
    uint8_t b[4];
    if (TocResult code = Bytes(b, 4)) return code;
    *value = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
             static_cast<uint32_t>(b[2]) << 8 | b[3];
    return kTocOk;
  }
  TocResult U64(uint64_t* value) {
    uint32_t high, low;
    if (TocResult code = U32(&high)) return code;
    if (TocResult code = U32(&low)) return code;
    *value = uint64_t{high} << 32 | low;
    return kTocOk;
  }
  // `size` must not exceed the 8-byte buffer. The text keeps exactly `size` characters, including
  // zeros left by a short read.
  TocResult Text(size_t size, std::string* text) {
    uint8_t b[8];
    if (TocResult code = Bytes(b, size)) return code;
    text->assign(reinterpret_cast<const char*>(b), size);
    return kTocOk;
  }

  // Seeks to an absolute offset; kBdSeekFailed unless it lands there.
  TocResult SeekTo(uint32_t offset) {
    uint64_t landed = 0;
    // The landing offset is compared as well, since a seek can succeed and still stop elsewhere.
    // The layer's own code is replaced by kBdSeekFailed.
    if (files_.Seek(file_, offset, 0, &landed) != kTocOk || landed != offset) {
      return kBdSeekFailed;
    }
    position_ = offset;
    return kTocOk;
  }

  // Whether `count` entries of at least `each` bytes fit in the rest of the
  // file: a count the file cannot hold is invalid data.
  TocResult Fits(uint64_t count, uint64_t each) const {
    // After a short read position_ can lie beyond size_, and the unsigned subtraction would wrap
    // to a huge remainder. Clamped to 0, only a count of zero still fits.
    const uint64_t left = size_ > position_ ? size_ - position_ : 0;
    // Counts have at most 16 bits and entry sizes are small, so the 64-bit product cannot
    // overflow. Three play items need 150 bytes: with 149 left the count is refused.
    return count * each <= left ? kTocOk : kBdInvalidData;
  }

 private:
  // The layer and the file are borrowed, so both must outlive the cursor.
  TocFileLayer& files_;
  TocFile* file_;
  uint64_t size_;
  uint64_t position_ = 0;
};

// Returns from the enclosing function on any code other than kTocOk, evaluating `expr` once. The
// do-while makes it a single statement, so it can follow an unbraced `if` or `for`.
#define TRY(expr)                              \
  do {                                         \
    if (TocResult try_code_ = (expr)) return try_code_; \
  } while (0)

bool IsVideoCoding(uint8_t coding) { return coding == 0x02 || coding == 0x1B || coding == 0xEA; }
bool IsAudioCoding(uint8_t coding) {
  return (coding >= 0x80 && coding <= 0x86) || coding == 0xA1 || coding == 0xA2;
}

// Always consumes 10 bytes, whatever the type. The type decides where the PID sits: offset 2 for
// type 1, 4 for type 2 and 3 for type 3, after the ids that come first.
TocResult ReadStreamEntry(MplsCursor& in, MplsStreamEntry* entry) {
  uint8_t b[10];
  TRY(in.Bytes(b, sizeof b));
  entry->type = b[1];
  switch (entry->type) {
    case 1:
      entry->pid = static_cast<uint16_t>(b[2] << 8 | b[3]);
      break;
    case 2:
      entry->sub_path_id = b[2];
      entry->sub_clip_id = b[3];
      entry->pid = static_cast<uint16_t>(b[4] << 8 | b[5]);
      break;
    case 3:
      entry->sub_path_id = b[2];
      entry->pid = static_cast<uint16_t>(b[3] << 8 | b[4]);
      break;
    default:
      return kBdInvalidData;
  }
  return kTocOk;
}

// Always consumes 6 bytes, and the coding type decides how they are split. For video and audio,
// byte 2 holds two nibbles: 0x61 gives format 6 and rate 1. The language starts at byte 3 where
// another value precedes it, and at byte 2 for graphics. An unknown coding type fails the whole
// playlist.
TocResult ReadStreamAttributes(MplsCursor& in, MplsStreamAttributes* attributes) {
  uint8_t b[6];
  TRY(in.Bytes(b, sizeof b));
  const uint8_t coding = b[1];
  attributes->coding_type = coding;
  if (IsVideoCoding(coding)) {
    attributes->format = b[2] >> 4;
    attributes->rate = b[2] & 0x0F;
  } else if (IsAudioCoding(coding)) {
    attributes->format = b[2] >> 4;
    attributes->rate = b[2] & 0x0F;
    attributes->language.assign(reinterpret_cast<const char*>(b + 3), 3);
  } else if (coding == 0x90 || coding == 0x91) {
    attributes->language.assign(reinterpret_cast<const char*>(b + 2), 3);
  } else if (coding == 0x92) {
    attributes->char_code = b[2];
    attributes->language.assign(reinterpret_cast<const char*>(b + 3), 3);
  } else {
    return kBdInvalidData;
  }
  return kTocOk;
}

// A count, a reserved byte, one byte per reference, and a padding byte
// after an odd number of references.
TocResult ReadRefs(MplsCursor& in, std::vector<uint8_t>* refs) {
  uint8_t count = 0;
  TRY(in.U8(&count));
  TRY(in.Skip(1));
  TRY(in.Fits(count, 1));
  refs->resize(count);
  if (count) TRY(in.Bytes(refs->data(), count));
  // Keeps the list at an even length: three references take 1 + 1 + 3 + 1 = 6 bytes.
  if (count % 2) TRY(in.Skip(1));
  return kTocOk;
}

enum class StreamKind { kPlain, kSecondaryAudio, kSecondaryVideo };

// The count is checked against the smallest size for this kind before the vector grows. Longer
// reference lists are checked again in ReadRefs.
TocResult ReadStreams(MplsCursor& in, uint8_t count, StreamKind kind,
                      std::vector<MplsStream>* streams) {
  const uint64_t each = kind == StreamKind::kSecondaryAudio   ? kSecondaryAudioMin
                        : kind == StreamKind::kSecondaryVideo ? kSecondaryVideoMin
                                                              : kStreamMin;
  TRY(in.Fits(count, each));
  streams->resize(count);
  for (MplsStream& stream : *streams) {
    TRY(ReadStreamEntry(in, &stream.entry));
    TRY(ReadStreamAttributes(in, &stream.attributes));
    if (kind == StreamKind::kSecondaryAudio) TRY(ReadRefs(in, &stream.audio_refs));
    if (kind == StreamKind::kSecondaryVideo) {
      // Audio references come before subtitle references in the file, so these two calls cannot be
      // swapped.
      TRY(ReadRefs(in, &stream.audio_refs));
      TRY(ReadRefs(in, &stream.subtitle_refs));
    }
  }
  return kTocOk;
}

// The order of the counts is not the order of the streams: the picture-in-picture count is the
// last of the seven, while its streams are read fourth. The calls below follow the stream order.
TocResult ReadStnTable(MplsCursor& in, MplsStnTable* stn) {
  uint8_t b[16];
  TRY(in.Bytes(b, sizeof b));  // length, reserved, seven counts, reserved
  const uint8_t video = b[4], audio = b[5], subtitles = b[6], graphics = b[7];
  const uint8_t secondary_audio = b[8], secondary_video = b[9], pip_subtitles = b[10];
  TRY(ReadStreams(in, video, StreamKind::kPlain, &stn->primary_video));
  TRY(ReadStreams(in, audio, StreamKind::kPlain, &stn->primary_audio));
  TRY(ReadStreams(in, subtitles, StreamKind::kPlain, &stn->subtitles));
  // Picture-in-picture subtitles follow the other subtitles.
  TRY(ReadStreams(in, pip_subtitles, StreamKind::kPlain, &stn->pip_subtitles));
  TRY(ReadStreams(in, graphics, StreamKind::kPlain, &stn->interactive_graphics));
  TRY(ReadStreams(in, secondary_audio, StreamKind::kSecondaryAudio, &stn->secondary_audio));
  TRY(ReadStreams(in, secondary_video, StreamKind::kSecondaryVideo, &stn->secondary_video));
  return kTocOk;
}

TocResult ReadClip(MplsCursor& in, MplsClip* clip) {
  TRY(in.Text(5, &clip->file_name));
  TRY(in.Text(4, &clip->codec));
  return in.U8(&clip->stc_id);
}

// `count` entries after the first clip: count - 1 of 10 bytes each.
TocResult ReadMoreClips(MplsCursor& in, uint8_t count, std::vector<MplsClip>* clips) {
  // The count includes the first clip, which the caller has already read. A count of 3 leaves two
  // entries (20 bytes), and 0 and 1 both leave none, without wrapping below zero.
  const size_t more = count > 1 ? count - 1u : 0u;
  TRY(in.Fits(more, kClipEntry));
  clips->resize(more);
  for (MplsClip& clip : *clips) TRY(ReadClip(in, &clip));
  return kTocOk;
}

// The clip is read field by field rather than with ReadClip because two flag bytes stand between
// its codec and its stc_id. The length is read only to get past it.
TocResult ReadPlayItem(MplsCursor& in, MplsPlayItem* item) {
  uint16_t length;
  uint8_t flags[2];
  TRY(in.U16(&length));
  TRY(in.Text(5, &item->clip.file_name));
  TRY(in.Text(4, &item->clip.codec));
  TRY(in.Bytes(flags, 2));
  // The low byte of the flags carries both values: 0x15 means multi-angle with connection
  // condition 5.
  item->multi_angle = (flags[1] >> 4) & 1;
  item->connection_condition = flags[1] & 0x0F;
  TRY(in.U8(&item->clip.stc_id));
  TRY(in.U32(&item->in_time));
  TRY(in.U32(&item->out_time));
  TRY(in.U64(&item->uo_mask));
  uint8_t still[4];
  TRY(in.Bytes(still, 4));
  item->random_access = still[0] >> 7;
  item->still_mode = still[1];
  // For other still modes the two time bytes are consumed but still_time stays 0.
  if (item->still_mode == 1) item->still_time = static_cast<uint16_t>(still[2] << 8 | still[3]);
  // The angle block is present only when the flag is set. Reading it without the flag would eat
  // into the STN table that follows.
  if (item->multi_angle) {
    uint8_t angles, angle_flags;
    TRY(in.U8(&angles));
    TRY(in.U8(&angle_flags));
    item->different_audios = (angle_flags >> 1) & 1;
    item->seamless_angle_change = angle_flags & 1;
    TRY(ReadMoreClips(in, angles, &item->angles));
  }
  return ReadStnTable(in, &item->stn);
}

TocResult ReadSubPath(MplsCursor& in, MplsSubPath* path) {
  uint8_t b[10];
  TRY(in.Bytes(b, sizeof b));  // length (4), reserved, type, flags (2), reserved, count
  path->type = b[5];
  path->repeat = b[7] & 1;
  const uint8_t count = b[9];
  TRY(in.Fits(count, kSubPlayItemMin));
  path->items.resize(count);
  for (MplsSubPlayItem& item : path->items) {
    uint16_t length;
    uint8_t flags[4];
    TRY(in.U16(&length));
    TRY(in.Text(5, &item.clip.file_name));
    TRY(in.Text(4, &item.clip.codec));
    TRY(in.Bytes(flags, 4));
    // The condition sits one bit higher than in a play item, with the multi-clip flag below it:
    // 0x0B gives condition 5 and multi_clip true.
    item.connection_condition = (flags[3] >> 1) & 0x0F;
    item.multi_clip = flags[3] & 1;
    TRY(in.U8(&item.clip.stc_id));
    TRY(in.U32(&item.in_time));
    TRY(in.U32(&item.out_time));
    TRY(in.U16(&item.sync_play_item_id));
    TRY(in.U32(&item.sync_start_time));
    if (item.multi_clip) {
      uint8_t clips;
      TRY(in.U8(&clips));
      TRY(in.Skip(1));
      TRY(ReadMoreClips(in, clips, &item.clips));
    }
  }
  return kTocOk;
}

// Expects a freshly reset playlist and a cursor at offset 0. Only the two versions compared below
// are accepted.
TocResult ReadPlaylist(MplsCursor& in, MplsPlaylist* playlist) {
  uint8_t header[40];
  TRY(in.Bytes(header, sizeof header));
  if (std::memcmp(header, "MPLS", 4) != 0) return kBdInvalidData;
  playlist->version.assign(reinterpret_cast<const char*>(header + 4), 4);
  if (playlist->version != "0100" && playlist->version != "0200") return kBdInvalidData;
  auto be32 = [](const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
  };
  playlist->playlist_start = be32(header + 8);
  playlist->mark_start = be32(header + 12);
  playlist->extension_start = be32(header + 16);

  // This block directly follows the 40-byte header, so it is read without a seek.
  uint8_t app[18];
  TRY(in.Bytes(app, sizeof app));
  playlist->playback_type = app[5];
  if (playlist->playback_type == 2 || playlist->playback_type == 3) {
    playlist->playback_count = static_cast<uint16_t>(app[6] << 8 | app[7]);
  }
  // Shifts in eight bytes, the first ending up highest. It relies on uo_mask starting at 0.
  for (int i = 0; i < 8; ++i) playlist->uo_mask = playlist->uo_mask << 8 | app[8 + i];
  playlist->random_access_flag = (app[16] >> 7) & 1;
  playlist->audio_mix_flag = (app[16] >> 6) & 1;
  playlist->lossless_bypass_flag = (app[16] >> 5) & 1;

  TRY(in.SeekTo(playlist->playlist_start));
  uint8_t list[10];
  TRY(in.Bytes(list, sizeof list));
  const uint16_t item_count = static_cast<uint16_t>(list[6] << 8 | list[7]);
  const uint16_t path_count = static_cast<uint16_t>(list[8] << 8 | list[9]);
  // A playlist needs at least one play item, whereas zero sub paths or zero marks are accepted.
  if (item_count == 0) return kBdInvalidData;
  TRY(in.Fits(item_count, kPlayItemMin));
  playlist->play_items.resize(item_count);
  for (MplsPlayItem& item : playlist->play_items) TRY(ReadPlayItem(in, &item));
  TRY(in.Fits(path_count, kSubPathMin));
  playlist->sub_paths.resize(path_count);
  for (MplsSubPath& path : playlist->sub_paths) TRY(ReadSubPath(in, &path));

  // The marks are found by their offset in the header, not by where the sub paths ended. The seek
  // also resets the position that Fits measures from.
  TRY(in.SeekTo(playlist->mark_start));
  uint32_t marks_length;
  uint16_t mark_count;
  TRY(in.U32(&marks_length));
  TRY(in.U16(&mark_count));
  TRY(in.Fits(mark_count, kMark));
  playlist->marks.resize(mark_count);
  for (MplsMark& mark : playlist->marks) {
    uint8_t b[kMark];
    TRY(in.Bytes(b, sizeof b));
    mark.type = b[1];
    // Stored unchecked: the reference may point past the play items, so users of the marks must
    // test it first, as the two functions at the end do.
    mark.play_item_ref = static_cast<uint16_t>(b[2] << 8 | b[3]);
    mark.time_stamp = be32(b + 4);
    mark.entry_pid = static_cast<uint16_t>(b[8] << 8 | b[9]);
    mark.duration = be32(b + 10);
  }
  return kTocOk;
}

}  // namespace

// Clears the caller's playlist before opening the file. If a later step fails, the playlist may be
// left partly filled, so its contents count only with kTocOk.
TocResult ReadMplsFile(const char* path, MplsPlaylist* playlist) {
  if (!path || !playlist) return kBdInvalidArg;
  try {
    *playlist = MplsPlaylist();
    TocFileLayer& files = BdFileLayer();
    std::unique_ptr<TocFile> file;
    TRY(files.Open(path, &file));
    uint64_t size = 0;
    TRY(files.Size(file.get(), &size));
    MplsCursor cursor(files, file.get(), size);
    TRY(cursor.SeekTo(0));
    TRY(ReadPlaylist(cursor, playlist));
    // Closing explicitly lets a failed close reach the caller. On the earlier returns the
    // unique_ptr disposes of the file.
    return files.Close(std::move(file));
  } catch (const std::bad_alloc&) {
    // Growing the vectors and strings can throw. The exception is turned into a code here, so
    // callers deal with result codes for running out of memory too.
    return kBdOutOfMemory;
  }
}

namespace lumi::thintoc {

// Follows the first mark to its play item and that item's first primary video stream. A missing
// link or a rate code not listed is invalid data, and `*text` is then left untouched.
TocResult MplsFrameRateText(const MplsPlaylist& playlist, std::string* text) {
  if (playlist.marks.empty()) return kBdInvalidData;
  const size_t item = playlist.marks.front().play_item_ref;
  if (item >= playlist.play_items.size()) return kBdInvalidData;
  const auto& video = playlist.play_items[item].stn.primary_video;
  if (video.empty()) return kBdInvalidData;
  switch (video.front().attributes.rate) {
    case 1: *text = "23.97"; return kTocOk;
    case 2: *text = "24"; return kTocOk;
    case 3: *text = "25"; return kTocOk;
    case 4: *text = "29.97"; return kTocOk;
    case 6: *text = "50"; return kTocOk;
    case 7: *text = "59.94"; return kTocOk;
    default: return kBdInvalidData;
  }
}

// Marks are compared with their neighbour in list order. Marks at 1000 and 46000 in one item whose
// OUT time is 91000 give 45000 each, one second at 45 kHz.
TocResult MplsMarkLengths(const MplsPlaylist& playlist, std::vector<uint32_t>* lengths) {
  lengths->clear();
  const auto& marks = playlist.marks;
  bool backwards = false;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].play_item_ref >= playlist.play_items.size()) return kBdInvalidData;
    // Testing for the last mark first keeps marks[i + 1] within the list.
    const bool to_item_end =
        i + 1 == marks.size() || marks[i + 1].play_item_ref != marks[i].play_item_ref;
    const uint32_t end =
        to_item_end ? playlist.play_items[marks[i].play_item_ref].out_time : marks[i + 1].time_stamp;
    // An end before the start is remembered but does not stop the loop. The unsigned difference
    // wraps, so the list still gets one entry per mark although the call returns kBdInvalidData. A
    // bad play item reference, in contrast, returns at once with a shorter list.
    if (end < marks[i].time_stamp) backwards = true;
    lengths->push_back(end - marks[i].time_stamp);
  }
  return backwards ? kBdInvalidData : kTocOk;
}

}  // namespace lumi::thintoc
