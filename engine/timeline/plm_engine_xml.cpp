// The project file: reading it into the model, writing the model, the
// portable export and the information reader.
#include <cmath>
#include <cstring>

#include "core/guid_text.h"
#include "timeline/plm_engine.h"
#include "types/text.h"

using namespace xercesc;

namespace {

const char16_t* const kTrackWords[] = {nullptr, u"MASTER_AUDIOVIDEO_TRACK", u"SUBSTITUTE_AUDIO_TRACK",
                                       u"BACKGROUND_AUDIO_TRACK", u"ZUR_TEMPLATE_TRACK"};
const char16_t* const kClipWords[] = {nullptr,
                                      u"PRIMARY_AUDIOVIDEO_CLIP",
                                      u"SUBSTITUTE_AUDIOVIDEO_CLIP",
                                      u"SUBSTITUTE_AUDIO_CLIP",
                                      u"BACKGROUND_AUDIO_CLIP",
                                      u"ZUR_PICTURE_CLIP",
                                      u"ZUR_TITLE_CLIP",
                                      u"ZUR_TEMPLATE_CLIP"};

int32_t TrackTypeOf(const std::u16string& word) {
  for (int32_t i = 1; i <= 4; ++i) {
    if (word == kTrackWords[i]) return i;
  }
  return PLM_TRACK_NONE;
}

int32_t ClipTypeOf(const std::u16string& word) {
  for (int32_t i = 1; i <= 7; ++i) {
    if (word == kClipWords[i]) return i;
  }
  return PLM_CLIP_NONE;
}

constexpr double kVolumeStep = 0.00392156862745098;  // 1/255

int32_t VolumeToInt(double gain) {
  const double scaled = gain * 255;
  if (!(scaled > INT32_MIN) || !(scaled < INT32_MAX)) return scaled > 0 ? INT32_MAX : 0;  // NaN reads as 0
  return static_cast<int32_t>(scaled);
}

// GUID text: the first character (the brace) is dropped.
GUID GuidFromValue(const std::u16string& value) {
  GUID guid = GUID_NULL;
  if (!value.empty()) GuidFromWideString(&guid, value.c_str() + 1);
  return guid;
}

std::u16string GuidToValue(const GUID& guid) { return lumi::Utf8ToUtf16(GuidToAnsiString(guid)); }

void CopyText(char16_t* field, size_t capacity, const std::u16string& text) {
  lumi::CopyToField(field, capacity, text);
}

std::u16string FieldText(const char16_t* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n]) ++n;
  return std::u16string(field, n);
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Relative: no drive letter, no leading separator (so no UNC path either).
bool IsRelativePath(const std::u16string& path) {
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

void Report(PLMExportProgress* progress, PLMExportCallback callback, const std::u16string& path) {
  lumi::CopyToField(progress->path, 256, path);
  if (callback) callback(progress);
}

// Checks what the reader needs before the engine is touched.
bool ProjectFileIsUsable(DOMDocument* document) {
  if (!document) return false;
  DOMElement* root = document->getDocumentElement();
  if (!root || !NodeNameEquals(root, u"PROJECT")) return false;
  if (!FindFirstChildElement(root, u"INFORMATION")) return false;
  DOMElement* timeline = FindFirstChildElement(root, u"TIMELINE");
  if (!timeline) return false;
  std::vector<DOMElement*> units;
  FindChildElements(timeline, u"TIMELINEUNIT", &units);
  for (DOMElement* unit : units) {
    if (GetIntAttribute(unit, u"USERDATASIZE") > kPLMMaxUserDataChars) return false;
  }
  return true;
}

void ReadClipParams(DOMElement* unit, CPLMClipInfo* clip, std::vector<GUID>* disc_guids) {
  DOMElement* extra = FindFirstChildElement(unit, u"TIMELINEUNIT_EXTRA_DATA");
  if (!extra) return;
  std::vector<DOMElement*> params;
  FindChildElements(extra, u"PARAM", &params);
  for (DOMElement* param : params) {
    const std::u16string name = GetAttribute(param, u"NAME");
    const std::u16string value = GetAttribute(param, u"VALUE");
    const int32_t number = ParseDecimalInt(value);
    const bool flag = value == u"TRUE";
    switch (clip->type) {
      case PLM_CLIP_PRIMARY_AUDIOVIDEO: {
        PLMPrimaryParams& p = clip->primary;
        if (name == u"GUID") {
          p.disc_guid = GuidFromValue(value);
          disc_guids->push_back(p.disc_guid);
        } else if (name == u"TITLE") p.title = number;
        else if (name == u"SCENESTART") p.scene_start = ParseTimecode(value);
        else if (name == u"SCENESTOP") p.scene_stop = ParseTimecode(value);
        else if (name == u"AUDIOSTREAM") clip->audio_stream = number;
        else if (name == u"AUDIOLCID") clip->audio_lcid = number;
        else if (name == u"SPSTREAM") clip->sp_stream = number;
        else if (name == u"SPLCID") clip->sp_lcid = number;
        else if (name == u"ISSPENABLE") clip->sp_enable = number;
        else if (name == u"ANGLE") clip->angle = number;
        break;
      }
      case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO: {
        PLMSubstituteAVParams& p = clip->substitute_av;
        if (name == u"SRC") CopyText(p.src, kPLMPathChars, value);
        else if (name == u"SCENESTART") p.scene_start = ParseTimecode(value);
        else if (name == u"SCENESTOP") p.scene_stop = ParseTimecode(value);
        else if (name == u"VOLUME") p.volume = number * kVolumeStep;
        else if (name == u"FADEINA") p.fade_in = flag;
        else if (name == u"FADEOUTA") p.fade_out = flag;
        break;
      }
      case PLM_CLIP_SUBSTITUTE_AUDIO: {
        PLMSubstituteAudioParams& p = clip->substitute_audio;
        if (name == u"SRC") CopyText(p.src, kPLMPathChars, value);
        else if (name == u"SCENESTART") p.scene_start = ParseTimecode(value);
        else if (name == u"SCENESTOP") p.scene_stop = ParseTimecode(value);
        else if (name == u"MAINA") p.main_audio = flag;
        else if (name == u"LOOP") p.loop = flag;
        else if (name == u"DELAYSTART") p.delay_start = number;
        else if (name == u"DELAYSTOP") p.delay_stop = number;
        else if (name == u"VOLUME") p.volume = number * kVolumeStep;
        else if (name == u"FADEINA") p.fade_in = flag;
        else if (name == u"FADEOUTA") p.fade_out = flag;
        break;
      }
      case PLM_CLIP_BACKGROUND_AUDIO: {
        PLMBackgroundAudioParams& p = clip->background_audio;
        if (name == u"SRC") CopyText(p.src, kPLMPathChars, value);
        else if (name == u"SCENESTART") p.scene_start = ParseTimecode(value);
        else if (name == u"SCENESTOP") p.scene_stop = ParseTimecode(value);
        else if (name == u"VOLUME") p.volume = number * kVolumeStep;
        else if (name == u"FADEINA") p.fade_in = flag;
        else if (name == u"FADEOUTA") p.fade_out = flag;
        break;
      }
      case PLM_CLIP_ZUR_PICTURE:
      case PLM_CLIP_ZUR_TITLE:
      case PLM_CLIP_ZUR_TEMPLATE:
        if (name == u"SCRIPT") clip->script = value;
        break;
      default: break;
    }
  }
}

}  // namespace

std::u16string CPLMEngine::ProjectFolder() const {
  size_t last = std::u16string::npos;
  for (size_t i = 0; i < project_path_.size(); ++i) {
    if (IsSeparator(project_path_[i])) last = i;
  }
  return last == std::u16string::npos ? std::u16string() : project_path_.substr(0, last + 1);
}

int32_t CPLMEngine::LoadFile(const std::u16string& path) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes)) return 0;
  const int32_t result = ReadXml(bytes.data(), bytes.size(), true);
  // A refused file leaves the open project and its path as they were.
  if (result) project_path_ = path;
  return result;
}

int32_t CPLMEngine::CheckFile(const std::u16string& path) {
  CPLMXmlDocument holder;
  holder.Load(path);
  return ProjectFileIsUsable(holder.GetDocument()) ? 1 : 0;
}

int32_t CPLMEngine::ReadXml(const char* buffer, size_t length, bool read_model) {
  CAutoLock hold(&lock_);
  document_ = xml_.Parse(buffer, length);
  if (!document_) return 0;
  DOMElement* root = document_->getDocumentElement();
  if (!NodeNameEquals(root, u"PROJECT")) return 0;
  if (!read_model) return 1;
  if (!ProjectFileIsUsable(document_)) return 0;

  Clear();
  run_state_ = PLM_RUN_RESET;
  PLMProjectInfo info;
  std::memset(&info, 0, sizeof info);
  info.version = XmlStringToInt(GetAttribute(root, u"VERSION"));

  DOMElement* information = FindFirstChildElement(root, u"INFORMATION");
  CopyText(info.author, 256, GetAttribute(information, u"AUTHOR"));
  CopyText(info.name, 256, GetAttribute(information, u"NAME"));
  CopyText(info.description, 1024, GetAttribute(information, u"DESCRIPTION"));
  CopyText(info.create_date, 256, GetAttribute(information, u"CREATEDATE"));
  CopyText(info.class_name, 256, GetAttribute(information, u"CLASS"));
  CopyText(info.company, 256, GetAttribute(information, u"COMPANY"));
  CopyText(info.thumbnail, 256, GetAttribute(information, u"THUMBNAIL"));
  const std::u16string ui_data = GetAttribute(information, u"UIDATA");
  project_->SetUIData(ui_data.c_str(), static_cast<int32_t>(std::min<size_t>(ui_data.size(), INT32_MAX - 1)) + 1);

  std::vector<GUID> disc_guids;
  std::vector<PLMClipRef> overlay_clips;
  DOMElement* timeline = FindFirstChildElement(root, u"TIMELINE");
  std::vector<DOMElement*> tracks;
  FindChildElements(timeline, u"TRACK", &tracks);
  project_->BeginBatch();
  for (DOMElement* track_element : tracks) {
    PLMTrackInfo track_info;
    std::memset(&track_info, 0, sizeof track_info);
    track_info.type = TrackTypeOf(GetAttribute(track_element, u"TYPE"));
    CopyText(track_info.name, kPLMTrackNameChars, GetAttribute(track_element, u"NAME"));
    const int32_t track = project_->AddTrack(track_info);

    std::vector<DOMElement*> units;
    FindChildElements(track_element, u"TIMELINEUNIT", &units);
    project_->ReserveClips(track, units.size());
    for (DOMElement* unit : units) {
      CPLMClipInfo clip;
      clip.z_index = 0;
      clip.substitute_av.volume = clip.substitute_audio.volume = clip.background_audio.volume = 0;
      const int32_t type = ClipTypeOf(GetAttribute(unit, u"TYPE"));
      if (type != PLM_CLIP_NONE) clip.Reset(type);
      clip.SetName(GetAttribute(unit, u"NAME"));
      clip.load_start = type == PLM_CLIP_ZUR_TEMPLATE ? 0 : ParseTimecode(GetAttribute(unit, u"LOADSTART"));
      clip.start = ParseTimecode(GetAttribute(unit, u"START"));
      clip.stop = ParseTimecode(GetAttribute(unit, u"STOP"));
      const int32_t user_data_size = GetIntAttribute(unit, u"USERDATASIZE");
      if (user_data_size > 0) clip.SetUserData(GetAttribute(unit, u"USERDATA").c_str(), user_data_size);
      if (type == PLM_CLIP_SUBSTITUTE_AUDIOVIDEO) clip.substitute_av.volume = 1.0;
      if (type == PLM_CLIP_SUBSTITUTE_AUDIO) clip.substitute_audio.volume = 1.0;
      if (type == PLM_CLIP_BACKGROUND_AUDIO) clip.background_audio.volume = 1.0;
      if (IsOverlayClipType(type)) clip.z_index = GetIntAttribute(unit, u"ZINDEX");
      ReadClipParams(unit, &clip, &disc_guids);
      const int64_t id = AddClip(track, clip, -1);
      if (IsOverlayClipType(type)) overlay_clips.push_back(PLMClipRef{track, id});
    }
  }
  project_->EndBatch();

  info.disc_guid = disc_guids.empty() ? GUID_NULL : disc_guids.front();
  project_->SetProjectInfo(info);
  run_state_ = PLM_RUN_RESET;
  // Overlay clips are prepared once the whole file is in, so that the
  // player sees their final, anchored times.
  if (sink_) {
    for (const PLMClipRef& ref : overlay_clips) sink_->OnClipPrepare(ref.track, ref.clip_id);
  }
  return 1;
}

std::u16string CPLMEngine::ResolveTemplatePaths(const std::u16string& text, bool is_script) {
  if (!is_script) {
    // Only a relative path that names no file is completed from the
    // project's folder; absolute ones (an absent drive too) stay.
    if (PathExists(text) || !IsRelativePath(text)) return text;
    return ProjectFolder() + text;
  }
  return RewriteScriptPictures(text, false, nullptr, nullptr);
}

std::u16string CPLMEngine::RewriteScriptPictures(const std::u16string& script, bool export_names,
                                                 PLMExportProgress* progress, PLMExportCallback callback) {
  if (!template_library_.get_template_host || !template_library_.release_template_host) return script;
  IPLMTemplateHost* host = template_library_.get_template_host(0);
  if (!host) return script;
  std::u16string result = script;
  const std::u16string folder = ProjectFolder();
  if (SUCCEEDED(host->LoadScript(script.c_str(), 0))) {
    const int32_t count = host->GetItemCount();
    for (int32_t i = 0; i < count; ++i) {
      int32_t type = 0;
      void* item = nullptr;
      if (FAILED(host->GetItem(i, &type, &item)) || type != PLM_ITEM_PICTURE || !item) continue;
      auto* picture = static_cast<IPLMPictureItem*>(item);
      PLMPictureRecord record;
      std::memset(&record, 0, sizeof record);
      if (FAILED(picture->GetPicture(&record))) continue;
      const std::u16string file = FieldText(record.file_name, 260);
      std::u16string changed;
      if (export_names) {
        Report(progress, callback, file);
        const PathParts parts = SplitPath(file);
        changed = parts.name + parts.extension;
      } else if (!PathExists(file) && IsRelativePath(file)) {
        changed = folder + file;
      } else {
        continue;
      }
      lumi::CopyToField(record.file_name, 260, changed);
      picture->SetPicture(&record);
    }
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


int32_t CPLMEngine::WriteXml(const std::u16string& path) {
  CAutoLock hold(&lock_);
  static const char kSkeleton[] =
      "<PROJECT VERSION=\"0100\" PROJECT_TYPE=\"0\"><INFORMATION/><TIMELINE/></PROJECT>";
  if (!ReadXml(kSkeleton, sizeof kSkeleton - 1, false)) return 0;
  try {
    DOMElement* root = document_->getDocumentElement();
    const int32_t tick_base = project_->GetTickBase();
    PLMProjectInfo info;
    project_->GetProjectInfo(&info);
    DOMElement* information = FindFirstChildElement(root, u"INFORMATION");
    SetAttribute(information, u"NAME", FieldText(info.name, 256));
    SetAttribute(information, u"AUTHOR", FieldText(info.author, 256));
    SetAttribute(information, u"DESCRIPTION", FieldText(info.description, 1024));
    SetAttribute(information, u"CREATEDATE", FieldText(info.create_date, 256));
    SetAttribute(information, u"CLASS", FieldText(info.class_name, 256));
    SetAttribute(information, u"COMPANY", FieldText(info.company, 256));
    SetAttribute(information, u"THUMBNAIL", FieldText(info.thumbnail, 256));
    SetAttribute(information, u"TOTALTIME", FieldText(info.total_time, 256));
    int32_t ui_length = 0;
    if (project_->GetUIData(nullptr, &ui_length) == 1 && ui_length > 0) {
      std::vector<char16_t> ui(static_cast<size_t>(ui_length), u'\0');
      project_->GetUIData(ui.data(), &ui_length);
      SetAttribute(information, u"UIDATA", FieldText(ui.data(), ui.size()));
    }

    DOMElement* timeline = FindFirstChildElement(root, u"TIMELINE");
    const auto time_text = [&](PLMTimecode t) {
      return FormatTimecode(TimeToTimecode(TimecodeToTime(t, tick_base), tick_base));
    };
    const int32_t tracks = project_->GetTrackCount();
    CPLMClipInfo clip;
    for (int32_t track = 0; track < tracks; ++track) {
      PLMTrackInfo track_info;
      project_->GetTrackInfo(track, &track_info);
      DOMElement* track_element = AppendChildElement(document_, u"TRACK", timeline);
      if (!track_element) return 0;
      SetAttribute(track_element, u"NAME", FieldText(track_info.name, kPLMTrackNameChars));
      if (track_info.type >= 1 && track_info.type <= 4) SetAttribute(track_element, u"TYPE", kTrackWords[track_info.type]);

      const int32_t count = project_->GetClipCount(track);
      for (int32_t position = 0; position < count; ++position) {
        if (!project_->GetClipAt(track, position, &clip)) continue;
        int32_t anchor_track = 0;
        int64_t anchor_id = 0;
        project_->QueryClipAssociation(track, clip.clip_id, &anchor_track, &anchor_id);
        DOMElement* unit = AppendChildElement(document_, u"TIMELINEUNIT", track_element);
        if (!unit) return 0;
        SetAttribute(unit, u"NAME", FieldText(clip.name, kPLMClipNameChars));
        SetAttribute(unit, u"LOADSTART", u"00:00:00:00");
        SetTimecodeAttribute(unit, u"START", TimecodeToTime(clip.start, tick_base), tick_base);
        SetTimecodeAttribute(unit, u"STOP", TimecodeToTime(clip.stop, tick_base), tick_base);
        SetIntAttribute(unit, u"USERDATASIZE", clip.UserDataSize());
        SetIntAttribute(unit, u"ASSOCIATE", static_cast<int32_t>(static_cast<uint32_t>(anchor_id)));
        SetIntAttribute(unit, u"ZINDEX", clip.z_index);
        SetAttribute(unit, u"USERDATA", clip.UserDataText());
        DOMElement* extra = AppendChildElement(document_, u"TIMELINEUNIT_EXTRA_DATA", unit);
        if (!extra) return 0;
        if (clip.type >= 1 && clip.type <= 7) SetAttribute(unit, u"TYPE", kClipWords[clip.type]);

        bool ok = true;
        const auto param = [&](const char16_t* name, const std::u16string& value) {
          DOMElement* p = AppendChildElement(document_, u"PARAM", extra);
          if (!p) {
            ok = false;
            return;
          }
          SetAttribute(p, u"NAME", name);
          SetAttribute(p, u"VALUE", value);
        };
        const auto number = [](int32_t v) { return lumi::Utf8ToUtf16(std::to_string(v)); };
        const auto boolean = [](int32_t v) { return std::u16string(v ? u"TRUE" : u"FALSE"); };
        switch (clip.type) {
          case PLM_CLIP_PRIMARY_AUDIOVIDEO:
            param(u"GUID", GuidToValue(clip.primary.disc_guid));
            param(u"TITLE", number(clip.primary.title));
            param(u"SCENESTART", time_text(clip.primary.scene_start));
            param(u"SCENESTOP", time_text(clip.primary.scene_stop));
            param(u"AUDIOSTREAM", number(clip.audio_stream));
            param(u"AUDIOLCID", number(clip.audio_lcid));
            param(u"SPSTREAM", number(clip.sp_stream));
            param(u"SPLCID", number(clip.sp_lcid));
            param(u"ISSPENABLE", number(clip.sp_enable));
            param(u"ANGLE", number(clip.angle));
            break;
          case PLM_CLIP_SUBSTITUTE_AUDIOVIDEO: {
            const PLMSubstituteAVParams& p = clip.substitute_av;
            param(u"SRC", ResolveTemplatePaths(FieldText(p.src, kPLMPathChars), false));
            param(u"SCENESTART", time_text(p.scene_start));
            param(u"SCENESTOP", time_text(p.scene_stop));
            param(u"VOLUME", number(VolumeToInt(p.volume)));
            param(u"FADEINA", boolean(p.fade_in));
            param(u"FADEOUTA", boolean(p.fade_out));
            break;
          }
          case PLM_CLIP_SUBSTITUTE_AUDIO: {
            const PLMSubstituteAudioParams& p = clip.substitute_audio;
            param(u"SRC", ResolveTemplatePaths(FieldText(p.src, kPLMPathChars), false));
            param(u"SCENESTART", time_text(p.scene_start));
            param(u"SCENESTOP", time_text(p.scene_stop));
            param(u"MAINA", boolean(p.main_audio));
            param(u"LOOP", boolean(p.loop));
            param(u"DELAYSTART", number(p.delay_start));
            param(u"DELAYSTOP", number(p.delay_stop));
            param(u"VOLUME", number(VolumeToInt(p.volume)));
            param(u"FADEINA", boolean(p.fade_in));
            param(u"FADEOUTA", boolean(p.fade_out));
            break;
          }
          case PLM_CLIP_BACKGROUND_AUDIO: {
            const PLMBackgroundAudioParams& p = clip.background_audio;
            param(u"SRC", ResolveTemplatePaths(FieldText(p.src, kPLMPathChars), false));
            param(u"SCENESTART", time_text(p.scene_start));
            param(u"SCENESTOP", time_text(p.scene_stop));
            param(u"VOLUME", number(VolumeToInt(p.volume)));
            param(u"FADEINA", boolean(p.fade_in));
            param(u"FADEOUTA", boolean(p.fade_out));
            break;
          }
          case PLM_CLIP_ZUR_PICTURE:
          case PLM_CLIP_ZUR_TITLE:
          case PLM_CLIP_ZUR_TEMPLATE:
            param(u"SCRIPT", ResolveTemplatePaths(clip.script, true));
            break;
          default: break;
        }
        if (!ok) return 0;
      }
    }
  } catch (...) {
    // A DOM failure (bad name or text) or memory: nothing is written.
    return 0;
  }
  std::string bytes;
  if (!xml_.Serialize(document_, &bytes)) return 0;
  return ReplaceFileContents(path, bytes) ? 1 : 0;
}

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

int32_t CPLMEngine::ExportProject(const std::u16string& path, PLMExportCallback callback, int32_t context) {
  CPLMXmlDocument holder;
  holder.Load(path);
  DOMDocument* document = holder.GetDocument();
  if (!ProjectFileIsUsable(document)) return 0;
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
        const bool media = type >= PLM_CLIP_SUBSTITUTE_AUDIOVIDEO && type <= PLM_CLIP_BACKGROUND_AUDIO;
        if (!media && !IsOverlayClipType(type)) continue;
        FindChildElements(FindFirstChildElement(unit, u"TIMELINEUNIT_EXTRA_DATA"), u"PARAM", &params);
        for (DOMElement* param : params) {
          const std::u16string name = GetAttribute(param, u"NAME");
          const std::u16string value = GetAttribute(param, u"VALUE");
          if (media && name == u"SRC" && !value.empty()) {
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
    return 0;
  }
  const PathParts parts = SplitPath(path);
  const std::u16string copy = parts.folder + parts.name + u"new" + parts.extension;
  // A copy that could not be written is a failed export.
  if (!holder.Save(copy)) return 0;
  Report(&progress, callback, copy);
  return 1;
}
