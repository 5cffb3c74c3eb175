// The project file: reading it into the model, writing the model, the
// portable export and the information reader.
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "core/guid_text.h"
#include "timeline/plm_engine.h"
#include "types/text.h"
#include "xml/xml_text_writer.h"

using namespace xercesc;

namespace {

// Views, so that neither a save nor a read measures a word again.
constexpr std::u16string_view kTrackWords[] = {{}, u"MASTER_AUDIOVIDEO_TRACK", u"SUBSTITUTE_AUDIO_TRACK",
                                               u"BACKGROUND_AUDIO_TRACK", u"ZUR_TEMPLATE_TRACK"};
// A word's position here is the clip's type number: ClipTypeOf turns the word into the index and
// WriteXml turns clip.type back into the word. Reordering entries would change what files already
// saved mean. Entry 0 is an empty placeholder for "no type".
constexpr std::u16string_view kClipWords[] = {{},
                                      u"PRIMARY_AUDIOVIDEO_CLIP",
                                      u"SUBSTITUTE_AUDIOVIDEO_CLIP",
                                      u"SUBSTITUTE_AUDIO_CLIP",
                                      u"BACKGROUND_AUDIO_CLIP",
                                      u"ZUR_PICTURE_CLIP",
                                      u"ZUR_TITLE_CLIP",
                                      u"ZUR_TEMPLATE_CLIP"};

// The index of the word in `words` (from 1), or 0 when it is none of them;
// the views' lengths let a lookup pass over most words on their length.
template <size_t N>
int32_t WordIndex(std::u16string_view word, const std::u16string_view (&words)[N]) {
  // Starting at 1 skips the empty placeholder, so an empty word (a missing TYPE, for instance)
  // matches nothing and ends as 0.
  for (size_t i = 1; i < N; ++i) {
    if (word == words[i]) return static_cast<int32_t>(i);
  }
  return 0;
}

int32_t TrackTypeOf(std::u16string_view word) {
  return WordIndex(word, kTrackWords);  // PLM_TRACK_NONE when none
}

int32_t ClipTypeOf(std::u16string_view word) {
  return WordIndex(word, kClipWords);  // PLM_CLIP_NONE when none
}

// The file holds volume as a whole number from 0 for silence to 255 for full gain, and the model
// holds a gain factor: 255 reads as about 1.0, 51 as about 0.2. Nothing clamps larger numbers.
constexpr double kVolumeStep = 0.00392156862745098;  // 1/255

// Turns a gain back into the file's scale. The fraction is cut, not rounded: 0.5 gives 127.5 and
// is written as 127. The range is tested first because converting a double that does not fit an
// int32_t is undefined; the negated comparisons also catch NaN, which fails every comparison. Too
// large a gain becomes INT32_MAX, one too far below zero becomes 0.
int32_t VolumeToInt(double gain) {
  const double scaled = gain * 255;
  if (!(scaled > INT32_MIN) || !(scaled < INT32_MAX)) return scaled > 0 ? INT32_MAX : 0;  // NaN reads as 0
  return static_cast<int32_t>(scaled);
}

// GUID text (ending in a NUL one place past the view): the first
// character (the brace) is dropped.
GUID GuidFromValue(std::u16string_view value) {
  GUID guid = GUID_NULL;
  // An empty value has no brace to step over, so it leaves GUID_NULL.
  if (!value.empty()) GuidFromWideString(&guid, value.data() + 1);
  return guid;
}

void CopyText(char16_t* field, size_t capacity, std::u16string_view text) { lumi::CopyToField(field, capacity, text); }

// A fixed text field up to its terminator (or its whole capacity).
std::u16string_view FieldView(const char16_t* field, size_t capacity) {
  // The length is bounded by the capacity, so a field filled to its last character, with no
  // terminator, is still read correctly. The view points into the field and must not outlive it.
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return std::u16string_view(field, n);
}

std::u16string FieldText(const char16_t* field, size_t capacity) { return std::u16string(FieldView(field, capacity)); }

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Relative: no drive letter, no leading separator (so no UNC path either).
bool IsRelativePath(std::u16string_view path) {
  // An empty path counts as not relative, so callers never complete it to a bare folder name.
  // "pics\a.png" is relative; "\a.png", "\\host\a.png", "C:\a.png" and also "C:a.png" are not.
  if (path.empty()) return false;
  if (IsSeparator(path[0])) return false;
  if (path.size() >= 2 && path[1] == u':' && lumi::AsciiToUpper(path[0]) >= u'A' &&
      lumi::AsciiToUpper(path[0]) <= u'Z')
    return false;
  return true;
}

// Drive and folder with the trailing separator, file name, extension.
struct PathParts {
  std::u16string folder;
  std::u16string name;
  std::u16string extension;
};

// Splits without losing a character: folder + name + extension is the path again.
// "C:\show\a.b.wav" gives "C:\show\", "a.b" and ".wav". A colon ends the folder only in second
// place, as in "C:a.wav". Only a dot in the file name counts, so a dot in a folder name makes no
// extension.
PathParts SplitPath(const std::u16string& path) {
  PathParts parts;
  size_t name_from = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i]) || (i == 1 && path[i] == u':')) name_from = i + 1;
  }
  parts.folder = path.substr(0, name_from);
  const std::u16string file = path.substr(name_from);
  const size_t dot = file.rfind(u'.');
  parts.name = dot == std::u16string::npos ? file : file.substr(0, dot);
  parts.extension = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
  return parts;
}

// One progress record serves a whole export: its path is overwritten by each report while the
// context stays. A callback that needs the path later must copy it before it returns.
void Report(PLMExportProgress* progress, PLMExportCallback callback, const std::u16string& path) {
  lumi::CopyToField(progress->path, 256, path);
  if (callback) callback(progress);
}

// Checks what the reader needs before the engine is touched.
bool ProjectFileIsUsable(const CPLMProjectReader& xml) {
  // Every reason to refuse a file belongs in here: ReadProject clears the open model right after
  // this check and has no way back.
  if (xml.RootName() != u"PROJECT") return false;
  const size_t all = xml.ElementCount();
  if (xml.Find(PLMXmlTag::kInformation, 0, all) == CPLMProjectReader::kNone) return false;
  const size_t timeline = xml.Find(PLMXmlTag::kTimeline, 0, all);
  if (timeline == CPLMProjectReader::kNone) return false;
  bool usable = true;
  // An element's descendants are the index range from the one after it up to End, so this visits
  // the units of every track. ForEach is not left early, hence the flag. One unit that declares
  // too much user data refuses the whole file.
  xml.ForEach(PLMXmlTag::kUnit, timeline + 1, xml.End(timeline), [&](size_t unit) {
    if (ParseDecimalInt(xml.Attribute(unit, PLMXmlAttribute::kUserDataSize)) > kPLMMaxUserDataChars) usable = false;
  });
  return usable;
}

// Exact and case-sensitive: "true" or "1" reads as false. WriteXml writes "TRUE" and "FALSE".
bool IsTrue(std::u16string_view value) { return value == u"TRUE"; }

// The parameters every media block has; false when the name is none of them.
template <typename Block>
bool ReadMediaParam(Block* p, PLMXmlParam name, std::u16string_view value) {
  // The blocks are separate types that share these field names, hence the template. The result
  // tells a caller with further parameters of its own, such as the substitute audio case, whether
  // the name has been dealt with.
  switch (name) {
    case PLMXmlParam::kSrc: CopyText(p->src, kPLMPathChars, value); return true;
    case PLMXmlParam::kSceneStart: p->scene_start = ParseTimecode(value); return true;
    case PLMXmlParam::kSceneStop: p->scene_stop = ParseTimecode(value); return true;
    case PLMXmlParam::kVolume: p->volume = ParseDecimalInt(value) * kVolumeStep; return true;
    case PLMXmlParam::kFadeIn: p->fade_in = IsTrue(value); return true;
    case PLMXmlParam::kFadeOut: p->fade_out = IsTrue(value); return true;
    default: return false;
  }
}

// `disc_guid` takes the first primary clip's disc GUID.
void ReadClipParams(const CPLMProjectReader& xml, size_t unit, CPLMStoredClip* clip, std::optional<GUID>* disc_guid) {
  // The clip's type must be set before this runs, because it decides which block the parameters go
  // into; ReadProject calls Reset first for that reason. A parameter that does not belong to the
  // type is passed over, and a unit without extra data keeps the values it had.
  const size_t extra = xml.Find(PLMXmlTag::kUnitExtraData, unit + 1, xml.End(unit));
  if (extra == CPLMProjectReader::kNone) return;
  xml.ForEach(PLMXmlTag::kParam, extra + 1, xml.End(extra), [&](size_t param) {
    const PLMXmlParam name = xml.Param(param);
    if (name == PLMXmlParam::kOther) return;
    const std::u16string_view value = xml.Attribute(param, PLMXmlAttribute::kValue);
    // Worked out only for the parameters that hold them.
    const auto number = [value] { return ParseDecimalInt(value); };
    const auto flag = [value] { return IsTrue(value); };
    switch (clip->type) {
      case PLM_CLIP_PRIMARY_AUDIOVIDEO: {
        PLMPrimaryParams& p = clip->primary;
        switch (name) {
          case PLMXmlParam::kGuid:
            p.disc_guid = GuidFromValue(value);
            // The test is on has_value, not on the GUID itself, so a first GUID that is null still
            // wins over later ones.
            if (!disc_guid->has_value()) *disc_guid = p.disc_guid;
            break;
          case PLMXmlParam::kTitle: p.title = number(); break;
          case PLMXmlParam::kSceneStart: p.scene_start = ParseTimecode(value); break;
          case PLMXmlParam::kSceneStop: p.scene_stop = ParseTimecode(value); break;
          case PLMXmlParam::kAudioStream: clip->audio_stream = number(); break;
          case PLMXmlParam::kAudioLcid: clip->audio_lcid = number(); break;
          case PLMXmlParam::kSpStream: clip->sp_stream = number(); break;
          case PLMXmlParam::kSpLcid: clip->sp_lcid = number(); break;
          case PLMXmlParam::kIsSpEnable: clip->sp_enable = number(); break;
          case PLMXmlParam::kAngle: clip->angle = number(); break;
          default: break;
        }
        break;
      }
      case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO: ReadMediaParam(&clip->substitute_av, name, value); break;
      case PLM_CLIP_SUBSTITUTE_AUDIO: {
        PLMSubstituteAudioParams& p = clip->substitute_audio;
        if (ReadMediaParam(&p, name, value)) break;
        switch (name) {
          case PLMXmlParam::kMainAudio: p.main_audio = flag(); break;
          case PLMXmlParam::kLoop: p.loop = flag(); break;
          case PLMXmlParam::kDelayStart: p.delay_start = number(); break;
          case PLMXmlParam::kDelayStop: p.delay_stop = number(); break;
          default: break;
        }
        break;
      }
      case PLM_CLIP_BACKGROUND_AUDIO: ReadMediaParam(&clip->background_audio, name, value); break;
      case PLM_CLIP_ZUR_PICTURE:
      case PLM_CLIP_ZUR_TITLE:
      case PLM_CLIP_ZUR_TEMPLATE:
        // The script is kept as the file has it. Relative picture paths inside it are completed
        // only when ResolveTemplatePaths is asked to, as WriteXml does.
        if (name == PLMXmlParam::kScript) clip->script.assign(value);
        break;
      default: break;
    }
  });
}

}  // namespace

// Folder of project_path_ with its trailing separator, so that a relative path can simply be
// appended: "D:\show\a.xml" gives "D:\show\". With no separator in the path the result is empty,
// and appending leaves the relative path as it was.
std::u16string CPLMEngine::ProjectFolder() const {
  size_t last = std::u16string::npos;
  for (size_t i = 0; i < project_path_.size(); ++i) {
    if (IsSeparator(project_path_[i])) last = i;
  }
  return last == std::u16string::npos ? std::u16string() : project_path_.substr(0, last + 1);
}

// Reads the whole file before the engine lock is taken; ReadXml takes the lock for parsing and
// filling the model. Returns 0 when the file cannot be read or is refused.
int32_t CPLMEngine::LoadFile(const std::u16string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return 0;
  const int32_t result = ReadXml(bytes.data(), bytes.size(), true);
  // A refused file leaves the open project and its path as they were.
  if (result) project_path_ = path;
  return result;
}

int32_t CPLMEngine::CheckFile(const std::u16string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return 0;
  return IsUsableProject(bytes) ? 1 : 0;
}

// The model is not touched, but the lock is still needed: xml_ is the one reader that loads use as
// well. It applies the same test that ReadProject starts with, which is what lets CheckFile
// foretell the result of a load.
bool CPLMEngine::IsUsableProject(const std::string& bytes) {
  Hold hold(this);
  const bool usable = xml_.Read(bytes.data(), bytes.size()) && ProjectFileIsUsable(xml_);
  xml_.Drop();  // the model is read from its own copy only on a load
  return usable;
}

int32_t CPLMEngine::ReadXml(const char* buffer, size_t length, bool read_model) {
  Hold hold(this);
  if (!xml_.Read(buffer, length)) return 0;
  // Three outcomes: a root other than PROJECT gives 0; without read_model the right root is enough
  // for 1 and the model stays as it is; otherwise ReadProject decides. The reader is dropped only
  // afterwards, because ReadProject takes its texts from it throughout.
  const int32_t result = xml_.RootName() != u"PROJECT" ? 0 : !read_model || ReadProject() ? 1 : 0;
  xml_.Drop();
  return result;
}

bool CPLMEngine::ReadProject() {
  if (!ProjectFileIsUsable(xml_)) return false;

  Clear();
  run_state_ = PLM_RUN_RESET;
  PLMProjectInfo info;
  // Zeroed so that fields not filled below are defined. The file's TOTALTIME is not among the
  // attributes read here, so total_time goes to the model empty; ReadProjectInfo does report it.
  std::memset(&info, 0, sizeof info);
  info.version = XmlStringToInt(xml_.RootVersion());

  const size_t information = xml_.Find(PLMXmlTag::kInformation, 0, xml_.ElementCount());
  const auto information_text = [&](PLMXmlAttribute attribute) { return xml_.Attribute(information, attribute); };
  CopyText(info.author, 256, information_text(PLMXmlAttribute::kAuthor));
  CopyText(info.name, 256, information_text(PLMXmlAttribute::kName));
  CopyText(info.description, 1024, information_text(PLMXmlAttribute::kDescription));
  CopyText(info.create_date, 256, information_text(PLMXmlAttribute::kCreateDate));
  CopyText(info.class_name, 256, information_text(PLMXmlAttribute::kClass));
  CopyText(info.company, 256, information_text(PLMXmlAttribute::kCompany));
  CopyText(info.thumbnail, 256, information_text(PLMXmlAttribute::kThumbnail));
  const std::u16string_view ui_data = information_text(PLMXmlAttribute::kUIData);
  // The count includes the terminator: a text of 10 characters is passed as 11. Limiting the size
  // to INT32_MAX - 1 first keeps the added one from overflowing.
  project_->SetUIData(ui_data.data(), static_cast<int32_t>(std::min<size_t>(ui_data.size(), INT32_MAX - 1)) + 1);

  std::optional<GUID> disc_guid;
  std::vector<PLMClipRef> overlay_clips;
  const size_t timeline = xml_.Find(PLMXmlTag::kTimeline, 0, xml_.ElementCount());
  project_->BeginBatch();
  xml_.ForEach(PLMXmlTag::kTrack, timeline + 1, xml_.End(timeline), [&](size_t track_element) {
    PLMTrackInfo track_info;
    std::memset(&track_info, 0, sizeof track_info);
    // An unknown or missing TYPE gives type 0; the track is added all the same, with its units.
    track_info.type = TrackTypeOf(xml_.Attribute(track_element, PLMXmlAttribute::kType));
    CopyText(track_info.name, kPLMTrackNameChars, xml_.Attribute(track_element, PLMXmlAttribute::kName));
    const int32_t track = project_->AddTrack(track_info);

    // The units are gathered first so that their number is known and room can be reserved before
    // the first clip is added.
    std::vector<size_t> units;
    xml_.ForEach(PLMXmlTag::kUnit, track_element + 1, xml_.End(track_element),
                 [&](size_t unit) { units.push_back(unit); });
    project_->ReserveClips(track, units.size());
    CPLMProjectReader::AttributeTexts texts;
    for (size_t unit : units) {
      // Fetches all attributes of the unit in one go into an array indexed by the attribute's enum
      // value; the array is reused from unit to unit.
      xml_.Attributes(unit, texts);
      const auto text = [&texts](PLMXmlAttribute attribute) { return texts[static_cast<size_t>(attribute)]; };
      const int32_t type = ClipTypeOf(text(PLMXmlAttribute::kType));
      // The record is filled where the model keeps it; Reset gives it the
      // block of its type, as a fresh record holds it.
      const int64_t id = project_->AddClipInPlace(track, [&](CPLMStoredClip& clip) {
        clip.z_index = 0;
        // A unit with an unknown TYPE is not dropped: it still gets its name, times and user data,
        // while the type stays as the new record had it. Reset has to come before the fields below
        // are filled and before ReadClipParams, which chooses the block by clip.type.
        if (type != PLM_CLIP_NONE) clip.Reset(type);
        clip.SetName(text(PLMXmlAttribute::kName));
        // A template clip's load start is forced to zero, whatever the file says.
        clip.load_start = type == PLM_CLIP_ZUR_TEMPLATE ? 0 : ParseTimecode(text(PLMXmlAttribute::kLoadStart));
        clip.start = ParseTimecode(text(PLMXmlAttribute::kStart));
        clip.stop = ParseTimecode(text(PLMXmlAttribute::kStop));
        const int32_t user_data_size = ParseDecimalInt(text(PLMXmlAttribute::kUserDataSize));
        if (user_data_size > 0) clip.SetUserData(text(PLMXmlAttribute::kUserData).data(), user_data_size);
        if (IsOverlayClipType(type)) clip.z_index = ParseDecimalInt(text(PLMXmlAttribute::kZIndex));
        ReadClipParams(xml_, unit, &clip, &disc_guid);
      });
      // Only the track and id are noted here; the sink is told about these clips after the batch
      // has ended.
      if (IsOverlayClipType(type)) overlay_clips.push_back(PLMClipRef{track, id});
    }
  });
  project_->EndBatch();

  // The project's disc comes from its clips, which is why the information is stored after the
  // timeline has been read. With no GUID in any primary clip it is GUID_NULL.
  info.disc_guid = disc_guid.value_or(GUID_NULL);
  project_->SetProjectInfo(info);
  run_state_ = PLM_RUN_RESET;
  // Overlay clips are prepared once the whole file is in, so that the
  // player sees their final, anchored times.
  if (sink_) {
    // Runs with the engine lock held, taken by ReadXml, so the sink must not wait here for a
    // thread that needs the engine.
    for (const PLMClipRef& ref : overlay_clips) sink_->OnClipPrepare(ref.track, ref.clip_id);
  }
  return true;
}

// Works on a single path or, with is_script, on every picture path within a script. For a project
// in "D:\show\", a missing "pics\a.png" becomes "D:\show\pics\a.png"; whether that file exists is
// not checked.
std::u16string CPLMEngine::ResolveTemplatePaths(std::u16string text, bool is_script) {
  if (!is_script) {
    // Only a relative path that names no file is completed from the
    // project's folder; absolute ones (an absent drive too) stay.
    if (!IsRelativePath(text) || PathExists(text)) return text;
    return ProjectFolder() + text;
  }
  return RewriteScriptPictures(std::move(text), false, nullptr, nullptr);
}

std::u16string CPLMEngine::RewriteScriptPictures(std::u16string script, bool export_names,
                                                 PLMExportProgress* progress, PLMExportCallback callback) {
  // Both entry points are required before a host is taken, since one that could not be released
  // must not be obtained. Without the library the script comes back unchanged.
  if (!template_library_.get_template_host || !template_library_.release_template_host) return script;
  IPLMTemplateHost* host = template_library_.get_template_host(0);
  if (!host) return script;
  // Starts as the input, so that any failure below returns the script as it came rather than an
  // empty or partial one.
  std::u16string result = script;
  const std::u16string folder = ProjectFolder();
  if (SUCCEEDED(host->LoadScript(script.c_str(), 0))) {
    const int32_t count = host->GetItemCount();
    for (int32_t i = 0; i < count; ++i) {
      int32_t type = 0;
      void* item = nullptr;
      // An item that cannot be read or is no picture is passed over; the others are still handled.
      // The type must be checked before the cast below, because the item arrives as a bare void
      // pointer.
      if (FAILED(host->GetItem(i, &type, &item)) || type != PLM_ITEM_PICTURE || !item) continue;
      auto* picture = static_cast<IPLMPictureItem*>(item);
      PLMPictureRecord record;
      std::memset(&record, 0, sizeof record);
      if (FAILED(picture->GetPicture(&record))) continue;
      const std::u16string file = FieldText(record.file_name, 260);
      std::u16string changed;
      // An export cuts each path to its file name and reports the full path first, while it is
      // still known: "D:\pics\a.png" is reported and "a.png" stored. Otherwise only a relative
      // path that names no file is completed, and the rest are left alone.
      if (export_names) {
        Report(progress, callback, file);
        const PathParts parts = SplitPath(file);
        changed = parts.name + parts.extension;
      } else if (!PathExists(file) && IsRelativePath(file)) {
        changed = folder + file;
      } else {
        continue;
      }
      // Only the file name of the record read above is changed; SetPicture then takes the whole
      // record, so the picture's other settings go back as they were.
      lumi::CopyToField(record.file_name, 260, changed);
      picture->SetPicture(&record);
    }
    // The host is asked for the script twice: with no buffer to learn the length, then for the
    // text. The buffer has one zeroed place more than that length, so the text ends properly in
    // FieldText. This happens even when no picture changed, so the result is the host's form of
    // the script.
    if (count > 0) {
      int32_t length = 0;
      if (SUCCEEDED(host->GetScript(nullptr, &length, 0)) && length > 0) {
        std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, u'\0');
        if (SUCCEEDED(host->GetScript(buffer.data(), &length, 0))) result = FieldText(buffer.data(), buffer.size());
      }
    }
  }
  template_library_.release_template_host(host);
  return result;
}


// Builds the whole text in memory under the engine lock, which guards both the model and
// save_text_, and touches the file only in the last step. Running out of memory or meeting a text
// XML cannot hold therefore leaves the file on disk as it was. Returns 1 only when the file has
// been replaced.
int32_t CPLMEngine::WriteXml(const std::u16string& path) {
  Hold hold(this);
  // The text of the last save is room for this one (nothing to clear).
  std::string& bytes = save_text_;
  lumi::XmlTextWriter xml(&bytes, lumi::XmlTextWriter::Mode::kOverwrite);
  // Attributes go in name order, as the library's serializer wrote them.
  try {
    xml.Declaration();
    xml.Start("PROJECT");
    xml.AsciiAttribute("PROJECT_TYPE", "0");
    xml.AsciiAttribute("VERSION", "0100");
    const int32_t tick_base = project_->GetTickBase();
    PLMProjectInfo info;
    project_->GetProjectInfo(&info);
    xml.Start("INFORMATION");
    xml.Attribute("AUTHOR", FieldText(info.author, 256));
    xml.Attribute("CLASS", FieldText(info.class_name, 256));
    xml.Attribute("COMPANY", FieldText(info.company, 256));
    xml.Attribute("CREATEDATE", FieldText(info.create_date, 256));
    xml.Attribute("DESCRIPTION", FieldText(info.description, 1024));
    xml.Attribute("NAME", FieldText(info.name, 256));
    xml.Attribute("THUMBNAIL", FieldText(info.thumbnail, 256));
    xml.Attribute("TOTALTIME", FieldText(info.total_time, 256));
    int32_t ui_length = 0;
    // The first call, without a buffer, only asks for the length; UIDATA is left out when there is
    // none.
    if (project_->GetUIData(nullptr, &ui_length) == 1 && ui_length > 0) {
      std::vector<char16_t> ui(static_cast<size_t>(ui_length), u'\0');
      project_->GetUIData(ui.data(), &ui_length);
      xml.Attribute("UIDATA", FieldText(ui.data(), ui.size()));
    }
    xml.End();

    xml.Start("TIMELINE");
    const auto time_text = [&](PLMTimecode t) {
      return FormatTimecodeChars(NormalizeTimecode(t, tick_base));
    };
    // Decimal text of a number, held in place.
    struct DecimalChars {
      // Room for the longest value: "-2147483648" has 11 characters. to_chars writes no
      // terminator, so the length is kept beside the text.
      char text[12];
      size_t length;
      // The view points into this object. It may be passed on in the same expression, as
      // decimal(v).view() is below, but stored in a variable it would outlive the temporary and
      // dangle.
      std::string_view view() const { return std::string_view(text, length); }
    };
    const auto decimal = [](int32_t v) {
      DecimalChars chars;
      chars.length = static_cast<size_t>(std::to_chars(chars.text, chars.text + sizeof chars.text, v).ptr - chars.text);
      return chars;
    };
    const int32_t tracks = project_->GetTrackCount();
    // A unit with its parameters takes under a kilobyte: one allocation for most files.
    size_t clips = 0;
    for (int32_t track = 0; track < tracks; ++track) clips += static_cast<size_t>(project_->GetClipCount(track));
    // An estimate to save reallocations, not a limit: 200 clips reserve 204800 bytes.
    xml.Reserve(1024 * clips);
    for (int32_t track = 0; track < tracks; ++track) {
      PLMTrackInfo track_info;
      project_->GetTrackInfo(track, &track_info);
      xml.Start("TRACK");
      xml.Attribute("NAME", FieldView(track_info.name, kPLMTrackNameChars));
      // The bounds are those of kTrackWords and must follow the table. A type outside them gets no
      // TYPE attribute, and the track reads back as type 0.
      if (track_info.type >= 1 && track_info.type <= 4) xml.Attribute("TYPE", kTrackWords[track_info.type]);

      // Each record is read where it lies, not copied out.
      project_->VisitClips(track, [&](const CPLMStoredClip& clip, const PLMClipRef& association) {
        const int64_t anchor_id = association.clip_id;
        xml.Start("TIMELINEUNIT");
        // The attribute holds the low 32 bits of the anchor's id as a signed number. Going through
        // uint32_t makes the cut explicit: an id of 4294967301 is written as 5.
        xml.AsciiAttribute("ASSOCIATE", decimal(static_cast<int32_t>(static_cast<uint32_t>(anchor_id))).view());
        xml.AsciiAttribute("LOADSTART", "00:00:00:00");
        xml.Attribute("NAME", FieldView(clip.name, kPLMClipNameChars));
        xml.AsciiAttribute("START", time_text(clip.start).view());
        xml.AsciiAttribute("STOP", time_text(clip.stop).view());
        // Like the track type: the bounds must follow kClipWords, and a clip without a known type
        // is written without TYPE.
        if (clip.type >= 1 && clip.type <= 7) xml.Attribute("TYPE", kClipWords[clip.type]);
        // The user data whole: the value ends at its first NUL.
        xml.Attribute("USERDATA", std::u16string_view(clip.UserDataBuffer(), static_cast<size_t>(clip.UserDataSize())));
        xml.AsciiAttribute("USERDATASIZE", decimal(clip.UserDataSize()).view());
        xml.AsciiAttribute("ZINDEX", decimal(clip.z_index).view());
        xml.Start("TIMELINEUNIT_EXTRA_DATA");

        // For text from the model, such as paths and scripts. The variant below is for values this
        // function forms itself (digits, timecodes, TRUE and FALSE, GUIDs), which are plain ASCII.
        const auto param = [&](std::string_view name, std::u16string_view value) {
          xml.Start("PARAM");
          xml.AsciiAttribute("NAME", name);
          xml.Attribute("VALUE", value);
          xml.End();
        };
        const auto ascii_param = [&](std::string_view name, std::string_view value) {
          xml.AsciiElement("PARAM", {{"NAME", name}, {"VALUE", value}});
        };
        const auto number = [&](std::string_view name, int32_t v) { ascii_param(name, decimal(v).view()); };
        const auto boolean = [&](std::string_view name, int32_t v) { ascii_param(name, v ? "TRUE" : "FALSE"); };
        const auto time = [&](std::string_view name, PLMTimecode t) { ascii_param(name, time_text(t).view()); };
        // Only a relative path can be completed; any other is written as it stands.
        const auto source = [&](const char16_t* src) {
          const std::u16string_view path = FieldView(src, kPLMPathChars);
          // A relative path that names no file is therefore saved complete with the project's
          // folder, and the saved file no longer depends on where it lies for that path. The
          // model's own path is not changed.
          if (IsRelativePath(path)) param("SRC", ResolveTemplatePaths(std::u16string(path), false));
          else param("SRC", path);
        };
        // A substitute video's and a background sound's parameters.
        const auto media_params = [&](const auto& p) {
          source(p.src);
          time("SCENESTART", p.scene_start);
          time("SCENESTOP", p.scene_stop);
          number("VOLUME", VolumeToInt(p.volume));
          boolean("FADEINA", p.fade_in);
          boolean("FADEOUTA", p.fade_out);
        };
        switch (clip.type) {
          case PLM_CLIP_PRIMARY_AUDIOVIDEO: {
            // Exactly the braces, 32 hex digits and 4 hyphens, with no place for a terminator; the
            // length comes from the end pointer instead. The opening brace is the character
            // GuidFromValue drops on reading.
            char guid[38];
            const char* const guid_end = lumi::PutGuidString(guid, clip.primary.disc_guid);
            ascii_param("GUID", std::string_view(guid, static_cast<size_t>(guid_end - guid)));
            number("TITLE", clip.primary.title);
            time("SCENESTART", clip.primary.scene_start);
            time("SCENESTOP", clip.primary.scene_stop);
            number("AUDIOSTREAM", clip.audio_stream);
            number("AUDIOLCID", clip.audio_lcid);
            number("SPSTREAM", clip.sp_stream);
            number("SPLCID", clip.sp_lcid);
            number("ISSPENABLE", clip.sp_enable);
            number("ANGLE", clip.angle);
            break;
          }
          case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO:
            media_params(clip.substitute_av);
            break;
          case PLM_CLIP_SUBSTITUTE_AUDIO: {
            const PLMSubstituteAudioParams& p = clip.substitute_audio;
            source(p.src);
            time("SCENESTART", p.scene_start);
            time("SCENESTOP", p.scene_stop);
            boolean("MAINA", p.main_audio);
            boolean("LOOP", p.loop);
            number("DELAYSTART", p.delay_start);
            number("DELAYSTOP", p.delay_stop);
            number("VOLUME", VolumeToInt(p.volume));
            boolean("FADEINA", p.fade_in);
            boolean("FADEOUTA", p.fade_out);
            break;
          }
          case PLM_CLIP_BACKGROUND_AUDIO:
            media_params(clip.background_audio);
            break;
          case PLM_CLIP_ZUR_PICTURE:
          case PLM_CLIP_ZUR_TITLE:
          case PLM_CLIP_ZUR_TEMPLATE:
            // Picture paths inside the script are completed on the way out through the template
            // host; without a template library the script is written as it is stored.
            param("SCRIPT", ResolveTemplatePaths(clip.script, true));
            break;
          default: break;
        }
        xml.End();  // TIMELINEUNIT_EXTRA_DATA
        xml.End();  // TIMELINEUNIT
      });
      xml.End();  // TRACK
    }
    xml.End();  // TIMELINE
    xml.End();  // PROJECT
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // A text XML cannot carry: nothing is written.
  if (!xml.ok()) return 0;
  // Must come before bytes is used as the file's content, since the writer works over the text of
  // the previous save.
  xml.Settle();
  return ReplaceFileContents(path, bytes) ? 1 : 0;
}

// Reads a file's description without opening it as the project: it parses into a document of its
// own and touches neither the model nor the engine's reader. On failure *out is left as it was; a
// document without a GUID still gives 1, with disc_guid zero.
int32_t CPLMEngine::ReadProjectInfo(const std::u16string& path, PLMProjectInfo* out) {
  if (!out) return 0;
  CPLMXmlDocument holder;
  holder.Load(path);
  DOMDocument* document = holder.GetDocument();
  // Any document will do: the information and the disc are read from below
  // whatever root it has, and what is missing stays empty.
  DOMElement* root = document ? document->getDocumentElement() : nullptr;
  if (!root) return 0;
  std::memset(out, 0, sizeof *out);
  DOMElement* information = FindFirstChildElement(root, u"INFORMATION");
  CopyText(out->author, 256, GetAttribute(information, u"AUTHOR"));
  CopyText(out->name, 256, GetAttribute(information, u"NAME"));
  CopyText(out->description, 1024, GetAttribute(information, u"DESCRIPTION"));
  CopyText(out->create_date, 256, GetAttribute(information, u"CREATEDATE"));
  CopyText(out->class_name, 256, GetAttribute(information, u"CLASS"));
  CopyText(out->company, 256, GetAttribute(information, u"COMPANY"));
  CopyText(out->thumbnail, 256, GetAttribute(information, u"THUMBNAIL"));
  CopyText(out->total_time, 256, GetAttribute(information, u"TOTALTIME"));

  std::vector<DOMElement*> tracks, units, params;
  FindChildElements(FindFirstChildElement(root, u"TIMELINE"), u"TRACK", &tracks);
  for (DOMElement* track : tracks) {
    // Only primary clips on master tracks are searched for the disc. A clip without a GUID
    // parameter does not end the search; the next one is tried.
    if (GetAttribute(track, u"TYPE") != u"MASTER_AUDIOVIDEO_TRACK") continue;
    FindChildElements(track, u"TIMELINEUNIT", &units);
    for (DOMElement* unit : units) {
      if (GetAttribute(unit, u"TYPE") != u"PRIMARY_AUDIOVIDEO_CLIP") continue;
      FindChildElements(FindFirstChildElement(unit, u"TIMELINEUNIT_EXTRA_DATA"), u"PARAM", &params);
      for (DOMElement* param : params) {
        if (GetAttribute(param, u"NAME") != u"GUID") continue;
        out->disc_guid = GuidFromValue(GetAttribute(param, u"VALUE"));
        return 1;  // the first GUID of the list is the one kept
      }
    }
  }
  return 1;
}

// Works from the file on disk, not from the open model, so unsaved edits are not in the export. It
// reduces media and picture paths to bare file names, hands each original path to the callback,
// and saves the result beside the source. The media files themselves are not copied here.
int32_t CPLMEngine::ExportProject(const std::u16string& path, PLMExportCallback callback, int32_t context) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return 0;
  // The export demands what a load would, so a copy is made only of a file the engine could open.
  // The document is then parsed a second time, as a tree that can be changed.
  if (!IsUsableProject(bytes)) return 0;
  CPLMXmlDocument holder;
  holder.Parse(bytes);
  DOMDocument* document = holder.GetDocument();
  if (!document) return 0;
  PLMExportProgress progress;
  std::memset(&progress, 0, sizeof progress);
  progress.context = context;

  std::vector<DOMElement*> tracks, units, params;
  FindChildElements(FindFirstChildElement(document->getDocumentElement(), u"TIMELINE"), u"TRACK", &tracks);
  try {
    for (DOMElement* track : tracks) {
      FindChildElements(track, u"TIMELINEUNIT", &units);
      for (DOMElement* unit : units) {
        const int32_t type = ClipTypeOf(GetAttribute(unit, u"TYPE"));
        // Relies on the type numbers being consecutive: substitute video, substitute audio and
        // background audio are 2 to 4 in kClipWords. Primary clips fall outside and are skipped,
        // so their disc parameters go into the copy unchanged.
        const bool media = type >= PLM_CLIP_SUBSTITUTE_AUDIOVIDEO && type <= PLM_CLIP_BACKGROUND_AUDIO;
        if (!media && !IsOverlayClipType(type)) continue;
        FindChildElements(FindFirstChildElement(unit, u"TIMELINEUNIT_EXTRA_DATA"), u"PARAM", &params);
        for (DOMElement* param : params) {
          const std::u16string name = GetAttribute(param, u"NAME");
          const std::u16string value = GetAttribute(param, u"VALUE");
          if (media && name == u"SRC" && !value.empty()) {
            // The report must precede the change, since the folder is gone from the document
            // afterwards: "D:\snd\a.wav" is reported, and "a.wav" remains. Empty sources are not
            // reported.
            Report(&progress, callback, value);
            const PathParts parts = SplitPath(value);
            SetAttribute(param, u"VALUE", parts.name + parts.extension);
          } else if (!media && name == u"SCRIPT") {
            SetAttribute(param, u"VALUE", RewriteScriptPictures(value, true, &progress, callback));
          }
        }
      }
    }
  } catch (...) {
    // Nothing has been saved at this point, but the callback may already have been given some
    // paths; the caller must go by the return value, not by the reports.
    return 0;
  }
  const PathParts parts = SplitPath(path);
  // The copy gets its own name in the same folder, "D:\show\a.xml" giving "D:\show\anew.xml", so
  // the source file is not overwritten.
  const std::u16string copy = parts.folder + parts.name + u"new" + parts.extension;
  // A copy that could not be written is a failed export.
  if (!holder.Save(copy)) return 0;
  // The copy is reported last and only once it has been saved, after all the media paths.
  Report(&progress, callback, copy);
  return 1;
}
