// The timeline player: construction, the project operations and the open,
// close and reset of a project.
#include "timeline/plm_player.h"

#include <cstring>
#include <new>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/dvd_time_code.h"
#include "debug/debug_output.h"
#include "drives/drives.h"
#include "graph/graph_builder.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_utility.h"
#include "timeline/plm_xml.h"
#include "types/bstr.h"

namespace {

// OpenProject looks for no particular disc when the clip carries this id and keeps entry 0 of the
// scanned discs.
constexpr GUID kAnyDisc = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

// The drive and folder of a path: up to its last backslash or slash,
// inclusive (empty when it has none).
std::u16string FolderOf(const std::u16string& path) {
  const size_t last = path.find_last_of(u"\\/");
  return last == std::u16string::npos ? std::u16string() : path.substr(0, last + 1);
}

}  // namespace

// Exceptions end here: a failed timeline, a failed allocation and a throw from the constructor are
// answered with null. The local pointer owns the timeline until the constructor takes it over.
CPLMPlayer* CPLMPlayer::Create(CMMAPI* engine) {
  try {
    std::unique_ptr<CPLMEngine> timeline;
    if (FAILED(CPLMEngine::Create(&timeline)) || !timeline) return nullptr;
    return new CPLMPlayer(engine, std::move(timeline));
  } catch (...) {
    return nullptr;
  }
}

// project_ is taken from the member, since the parameter is empty after the move. The timeline is
// given pointers to this object and to overlays_ here; the destructor takes them back.
CPLMPlayer::CPLMPlayer(CMMAPI* engine, std::unique_ptr<CPLMEngine> timeline)
    : engine_(engine), timeline_(std::move(timeline)), project_(&timeline_->Project()) {
  overlays_ = std::make_unique<CPLMOverlayManager>(timeline_.get());
  timeline_->SetSink(this);
  timeline_->SetOverlayHitTest(overlays_.get());
  ClearActiveClips();
  LoadTemplateLibrary();
}

CPLMPlayer::~CPLMPlayer() {
  // The project is reset and playback stopped while everything is still attached. The timeline is
  // a member and outlives this body, so its pointers to the library table, the overlays and this
  // object are cleared first, and the DLL is freed only after ClearHost.
  ResetProject();
  Stop(1);
  timeline_->SetTemplateLibrary(nullptr);
  timeline_->SetOverlayHitTest(nullptr);
  timeline_->SetSink(nullptr);
  overlays_->ClearHost();
  if (template_module_) FreeLibrary(template_module_);
  template_module_ = nullptr;
}

void CPLMPlayer::LoadTemplateLibrary() {
  template_module_ = LoadLibraryW(u"ZUR_Template.dll");
  // The player is still usable without the DLL: the failure is logged, and the timeline gets a
  // null table instead of one without functions.
  if (!template_module_) {
    OutputDebugStringA("[Playvex] CPLMPlayer: \"ZUR_Template.dll\" is missing; template overlays are off.\n");
    timeline_->SetTemplateLibrary(nullptr);
    return;
  }
  template_library_.get_template_host =
      reinterpret_cast<GetTemplateHostFn>(GetProcAddress(template_module_, "GetTemplateHost"));
  template_library_.release_template_host =
      reinterpret_cast<ReleaseTemplateHostFn>(GetProcAddress(template_module_, "ReleaseTemplateHost"));
  timeline_->SetTemplateLibrary(&template_library_);
}

// ---- Small shared steps ----

uint32_t CPLMPlayer::WorkState() {
  // Collects the work at hand as bits. Call it with the player lock held, since it walks lists
  // that are guarded by that lock. A primary of type 1 sets kPrimaryDisc and another type
  // kPrimaryOwnGraph, so the two are not set together; an active player of type 3 adds kFading.
  uint32_t state = 0;
  if (primary_) state |= primary_->type() == 1 ? CPLMWorkerWatch::kPrimaryDisc : CPLMWorkerWatch::kPrimaryOwnGraph;
  for (CPLMClipPlayer* player : active_players_) {
    if (player->type() == 3) state |= CPLMWorkerWatch::kFading;
  }
  if (!live_templates_.empty()) state |= CPLMWorkerWatch::kOverlaysLive;
  // Set and cleared under this lock only.
  if (redraw_.load(std::memory_order_relaxed) != 0) state |= CPLMWorkerWatch::kRedraw;
  return state;
}

// Each call takes a reading of its own; a caller that needs ticks and timecode to belong together
// must take both from one Read.
int64_t CPLMPlayer::anchor_ticks() { return clock_.Read().anchor_ticks; }
PLMTimecode CPLMPlayer::anchor_timecode() { return clock_.Read().anchor_timecode; }

void CPLMPlayer::ClearRange() {
  range_start_ = -1;
  range_end_ = -1;
}

std::vector<CPLMClipPlayer*> CPLMPlayer::active_clip_players() {
  CPLMWatchedHold hold(&player_lock_);
  return active_players_;
}

// The pointers are borrowed: prepared_players_ keeps the ownership, and the lock covers just the
// copying, not the use of the list afterwards.
std::vector<CPLMClipPlayer*> CPLMPlayer::prepared_clip_players() {
  CPLMWatchedHold hold(&player_lock_);
  std::vector<CPLMClipPlayer*> out;
  for (auto& p : prepared_players_) out.push_back(p.get());
  return out;
}

std::vector<CPLMTemplateClip*> CPLMPlayer::live_template_clips() {
  CPLMWatchedHold hold(&player_lock_);
  return live_templates_;
}

std::vector<CPLMTemplateClip*> CPLMPlayer::prepared_template_clips() {
  CPLMWatchedHold hold(&player_lock_);
  std::vector<CPLMTemplateClip*> out;
  for (auto& t : prepared_templates_) out.push_back(t.get());
  return out;
}

bool CPLMPlayer::HasOverlaySurface() {
  CPLMWatchedHold hold(&player_lock_);
  return surface_.Exists();
}

// ---- Control and the project forwards ----

HRESULT CPLMPlayer::Control(int32_t code, void* data, int32_t size, void* out, uintptr_t, uintptr_t) {
  switch (code) {
    case 1: {
      PLMTimecode total = 0;
      timeline_->GetTotalTime(&total);
      DVD_HMSF_TIMECODE hmsf;
      // The timecode's bytes are read as hours, minutes, seconds and frames. A total under 1 ms is
      // refused before the lock is taken or an event processed.
      std::memcpy(&hmsf, &total, sizeof hmsf);
      if (HmsfToMs(hmsf, 2) < 1) return E_FAIL;
      CPLMWatchedHold hold(&player_lock_);
      timeline_->ProcessEvents(0);
      return 0;
    }
    case 2:
      if (!data) return E_INVALIDARG;
      timeline_->SetRepeat(*static_cast<const int32_t*>(data));
      return 0;
    case 3:
      if (!out) return E_INVALIDARG;
      *static_cast<int32_t*>(out) = timeline_->GetRepeat();
      return 0;
    case 4: {
      // A negative size, or null data with a size, would reach the copy as
      // a huge length or a null source.
      if (size > static_cast<int32_t>(sizeof(PLMStreamSelection)) || size < 0 || (!data && size > 0))
        return E_INVALIDARG;
      PLMStreamSelection selection;
      // The rest of the record stays zero when the caller passes fewer bytes; a size of 0 gives an
      // all-zero selection.
      std::memset(&selection, 0, sizeof selection);
      if (size > 0) std::memcpy(&selection, data, static_cast<size_t>(size));
      CPLMWatchedHold hold(&player_lock_);
      return ApplyStreamSelectionToTrack(selection);
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT CPLMPlayer::GetTickBase(int32_t* out) {
  if (!out) return E_INVALIDARG;
  *out = timeline_->GetTickBase();
  return 0;
}

HRESULT CPLMPlayer::GetTrackCount(int32_t* out) {
  if (!out) return E_INVALIDARG;
  *out = timeline_->GetTrackCount();
  return 0;
}

HRESULT CPLMPlayer::GetTotalTime(PLMTimecode* out) {
  if (!out) return E_INVALIDARG;
  timeline_->GetTotalTime(out);
  return 0;
}

HRESULT CPLMPlayer::AddTrack(const PLMTrackInfo* info, int32_t* out_index) {
  if (!info || !out_index) return E_INVALIDARG;
  const int32_t index = timeline_->AddTrack(*info);
  if (index < 0) return E_FAIL;
  *out_index = index;
  return 0;
}

HRESULT CPLMPlayer::RemoveTrack(int32_t) { return E_FAIL; }

HRESULT CPLMPlayer::SetTrackInfo(int32_t track, const PLMTrackInfo* info) {
  if (!info || track < 0) return E_INVALIDARG;
  return timeline_->SetTrackInfo(track, *info) ? 0 : E_FAIL;
}

HRESULT CPLMPlayer::GetTrackInfo(int32_t track, PLMTrackInfo* out) {
  if (!out || track < 0) return E_INVALIDARG;
  PLMTrackInfo info;
  if (!timeline_->GetTrackInfo(track, &info)) return E_FAIL;
  *out = info;
  return 0;
}

HRESULT CPLMPlayer::GetClipCount(int32_t track, int32_t* out) {
  if (track < 0 || !out) return E_INVALIDARG;
  *out = timeline_->GetClipCount(track);
  return 0;
}

HRESULT CPLMPlayer::SetProjectInfo(const PLMProjectInfo* info) {
  if (!info) return E_INVALIDARG;
  timeline_->SetProjectInfo(*info);
  return 0;
}

HRESULT CPLMPlayer::GetProjectInfo(PLMProjectInfo* out) {
  if (!out) return E_INVALIDARG;
  // Read into a temporary so that a refusal leaves the caller's record as it was.
  auto info = std::make_unique<PLMProjectInfo>();
  if (!timeline_->GetProjectInfo(info.get())) return E_FAIL;
  *out = *info;
  return 0;
}

// The model answers 1 for success and a failure code (non-zero too) for a
// refusal: only 1 is success.
HRESULT CPLMPlayer::SetUIData(const char16_t* text, int32_t count) {
  return timeline_->SetUIData(text, count) == 1 ? S_OK : E_INVALIDARG;
}

HRESULT CPLMPlayer::GetUIData(char16_t* buffer, int32_t* length) {
  if (!length) return E_INVALIDARG;
  return timeline_->GetUIData(buffer, length) == 1 ? S_OK : E_FAIL;
}

HRESULT CPLMPlayer::SetFilterPropertyBlock(void* a, void* b) {
  if (!a || !b) return E_INVALIDARG;
  TQVGraphBuilder* builder = engine_ ? engine_->graphBuilder.get() : nullptr;
  if (!builder || !builder->utility) return E_FAIL;
  return builder->utility->PlayerRequest34(a, b);
}

HRESULT CPLMPlayer::HitTestClips(int32_t x, int32_t y, int32_t kind_mask, int32_t* out_track, int64_t* out_id,
                                 int32_t* out_count) {
  if (!out_track || !out_id || !out_count) return E_INVALIDARG;
  PLMActiveClip hit;
  int32_t count = 0;
  if (!timeline_->HitTestClips(x, y, kind_mask, &hit, &count)) return E_FAIL;
  *out_track = hit.track;
  *out_id = hit.clip_id;
  *out_count = count;
  return 0;
}

HRESULT CPLMPlayer::GetAssociatedClip(int32_t track, int64_t clip_id, int32_t* out_track, int64_t* out_id) {
  if (!out_track || !out_id) return E_INVALIDARG;
  return timeline_->GetAssociatedClip(track, clip_id, out_track, out_id) ? 0 : E_FAIL;
}

HRESULT CPLMPlayer::FindOverlayClip(int32_t handle, int32_t* out_track, int64_t* out_id) {
  if (!out_track || !out_id) return E_INVALIDARG;
  return timeline_->FindOverlayAnchor(handle, out_track, out_id) ? 0 : E_FAIL;
}

// ---- Open, close, reset ----

int32_t CPLMPlayer::ScanDiscDrives() {
  // The list is built anew with the optical drives whose disc id could be read, in letter order.
  // An entry's index is therefore not a drive number: with D: empty and E: loaded, E: is entry 0.
  discs_.clear();
  TQVGraphBuilder* builder = engine_ ? engine_->graphBuilder.get() : nullptr;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (lumi::DriveKindOf(letter) != lumi::DriveKind::CdRom) continue;
    PLMDiscEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.root[0] = static_cast<char16_t>(letter);
    entry.root[1] = u':';
    entry.root[2] = u'\\';
    if (!builder || !builder->utility) continue;
    if (FAILED(builder->utility->PlayerRequest13B(entry.root, &entry.disc_guid, 1))) continue;
    discs_.push_back(entry);
  }
  return static_cast<int32_t>(discs_.size());
}

void CPLMPlayer::ResetPlayerState(bool reset_open_state) {
  // Held for the whole reset, so that no holder of the player lock sees the emptied model together
  // with old handles or clip players.
  CPLMWatchedHold hold(&player_lock_);
  timeline_->Reset();
  overlays_->ClearHandles();
  if (reset_open_state) {
    clock_.Set(0, -1);
    version_report_pending_ = 0;
  } else {
    // A plain close changes only the clock's position and leaves a pending version report as it
    // is; a full reset sets the anchor back too.
    clock_.SetPosition(-1);
  }
  ClearRange();
  project_folder_.clear();
  discs_.clear();
  ClearActiveClips();
  DestroyClipPlayers();
}

HRESULT CPLMPlayer::CloseProject() {
  Stop(0);
  ResetPlayerState(false);
  CPLMWatchedHold hold(&player_lock_);
  // A surface dropped by a failed lock is made again here; failing to make it does not change the
  // answer.
  if (!surface_.Exists()) CreateOverlaySurface();
  return 0;
}

HRESULT CPLMPlayer::ResetProject() {
  Stop(0);
  ResetPlayerState(true);
  return 0;
}

HRESULT CPLMPlayer::OpenProject(const char16_t* path_in) {
  if (!path_in) return E_INVALIDARG;
  const std::u16string path = path_in;
  if (!PathExists(path)) return E_INVALIDARG;
  // A file the reader refuses changes nothing: the project in play goes on.
  if (!timeline_->CheckFile(path)) return E_FAIL;
  // The new model's ids start again at 0: nothing of the old project's
  // players, hosts or handles may stay bound to them.
  ResetProject();

  project_folder_ = FolderOf(path);
  {
    CPLMWatchedHold hold(&position_lock_);
    clock_.Set(0, 0);
    ClearRange();
  }
  version_report_pending_ = 1;
  {
    CPLMWatchedHold hold(&player_lock_);
    if (!timeline_->LoadFile(path)) return E_FAIL;
  }

  int32_t master = -1;
  const int32_t tracks = timeline_->GetTrackCount();
  // The first track of type 1 is the master, and its clip 0 names the disc to look for. A project
  // without such a track is refused.
  for (int32_t t = 0; t < tracks && master < 0; ++t) {
    PLMTrackInfo info;
    if (timeline_->GetTrackInfo(t, &info) && info.type == 1) master = t;
  }
  if (master < 0) return E_FAIL;
  CPLMClipInfo first;
  timeline_->GetClip(master, 0, &first);
  const GUID wanted = first.primary.disc_guid;

  // The reset above emptied discs_, so it is filled here, and past this check entry 0 exists. With
  // no readable disc the project just loaded is dropped again.
  if (ScanDiscDrives() == 0) {
    ResetProject();
    return E_PLM_NO_DISC;
  }

  TQVGraphBuilder* builder = engine_->graphBuilder.get();
  // A nonzero stateWord takes the short way: the loaded events are processed and the engine is
  // stopped and paused, without a call to OpenSource.
  if (builder && builder->stateWord != 0) {
    {
      CPLMWatchedHold hold(&player_lock_);
      timeline_->ProcessEvents(0);
    }
    engine_->Stop();
    engine_->Pause();
    return 0;
  }

  engine_->requestedKinds = 0x1;
  engine_->kindsGiven = 1;
  ProcessGraphFlags().timelineGraph = 1;

  size_t chosen = 0;
  if (!(wanted == kAnyDisc)) {
    for (size_t i = 0; i < discs_.size(); ++i) {
      if (discs_[i].disc_guid == wanted) {
        chosen = i;
        break;
      }
    }
  }
  auto open = [this](size_t index) -> HRESULT {
    BSTR root = SysAllocString(discs_[index].root);
    if (!root) return E_OUTOFMEMORY;
    return engine_->OpenSource(root);
  };
  HRESULT hr = open(chosen);
  if (hr == E_PLM_OPEN_FAILED) hr = open(0);  // entry 0 even when it was the one that failed
  if (SUCCEEDED(hr)) {
    // A waiting window is handed over once and then forgotten, so that the next open does not set
    // it again.
    if (engine_->pendingNotifyWindow && engine_->eventFacet) {
      engine_->eventFacet->SetNotifyWindow(engine_->pendingNotifyWindow, engine_->pendingNotifyMessage, 0);
      engine_->pendingNotifyWindow = nullptr;
      engine_->pendingNotifyMessage = 0;
    }
    engine_->Pause();
    CPLMWatchedHold hold(&player_lock_);
    if (!surface_.Exists()) CreateOverlaySurface();
  }
  return hr;
}

// ---- Files ----

std::vector<CPLMClipInfo> CPLMPlayer::TrackClips(int32_t track) {
  // These are copies: a change to one reaches the model only through UpdateClip, as SaveProject
  // and UpdateDiscGuid do it. Clips the model does not give are left out, so the list can be
  // shorter than the clip count.
  std::vector<CPLMClipInfo> clips;
  const int32_t count = timeline_->GetClipCount(track);
  for (int32_t i = 0; i < count; ++i) {
    CPLMClipInfo clip;
    if (timeline_->GetClipAt(track, i, &clip)) clips.push_back(std::move(clip));
  }
  return clips;
}

HRESULT CPLMPlayer::ReadProjectInfo(const char16_t* path, PLMProjectInfo* out) {
  if (!path || !out) return E_INVALIDARG;
  return timeline_->ReadProjectInfo(path, out) ? 0 : E_FAIL;
}

HRESULT CPLMPlayer::ExportProject(const char16_t* path, void (*callback)(PLMExportProgress*), int32_t context) {
  if (!path) return E_INVALIDARG;
  // The model must hold the current disc id before it is written out, here as in SaveProject.
  UpdateDiscGuid();
  return timeline_->ExportProject(path, callback, context) ? 0 : E_FAIL;
}

HRESULT CPLMPlayer::SaveProject(const char16_t* path) {
  if (!path) return E_INVALIDARG;
  const int32_t tracks = timeline_->GetTrackCount();
  for (int32_t t = 0; t < tracks; ++t) {
    PLMTrackInfo info;
    if (!timeline_->GetTrackInfo(t, &info) || info.type != 4) continue;
    for (CPLMClipInfo& c : TrackClips(t)) {
      // Only clips of types 5 to 7 with a host have a script to fetch; the others are written with
      // the script they already hold.
      if (c.type < 5 || c.type > 7 || !c.template_host) continue;
      int32_t length = 0;
      // The null buffer asks for the length alone; the second call fills a string of that size.
      c.template_host->GetScript(nullptr, &length, 0);
      if (length <= 0) continue;
      std::u16string script(static_cast<size_t>(length), u'\0');
      c.template_host->GetScript(script.data(), &length, 0);
      // Cuts the string at its first 0, in case the reported length counts the terminator: 11
      // units with a 0 in the last become 10.
      script.resize(std::char_traits<char16_t>::length(script.c_str()));
      c.script = script;
      timeline_->UpdateClip(t, c.clip_id, c, -1);
    }
  }
  UpdateDiscGuid();
  return timeline_->WriteXml(path) ? 0 : E_FAIL;
}

void CPLMPlayer::UpdateDiscGuid() {
  std::u16string source;
  {
    CPLMWatchedHold hold(&player_lock_);
    // Without a primary player the ids in the model stay as they are.
    if (!primary_) return;
  }
  source = engine_->sourcePath;
  auto info = std::make_unique<PLMProjectInfo>();
  timeline_->GetProjectInfo(info.get());
  TQVGraphBuilder* builder = engine_->graphBuilder.get();
  // The id is read straight into info. When that fails the project record is not written back, and
  // the clips below get the id that info holds.
  if (builder && builder->utility &&
      SUCCEEDED(builder->utility->PlayerRequest13B(const_cast<char16_t*>(source.c_str()), &info->disc_guid, 1)))
    timeline_->SetProjectInfo(*info);
  const int32_t tracks = timeline_->GetTrackCount();
  for (int32_t t = 0; t < tracks; ++t) {
    PLMTrackInfo track;
    if (!timeline_->GetTrackInfo(t, &track) || track.type != 1) continue;
    for (CPLMClipInfo& c : TrackClips(t)) {
      c.primary.disc_guid = info->disc_guid;
      timeline_->UpdateClip(t, c.clip_id, c, -1);
    }
  }
}

std::u16string CPLMPlayer::ResolveClipPath(const CPLMClipInfo& clip) {
  if (clip.type == 1) return engine_ ? engine_->sourcePath : std::u16string();
  std::u16string p;
  if (clip.type == 2)
    p = clip.substitute_av.src;
  else if (clip.type == 3)
    p = clip.substitute_audio.src;
  else if (clip.type == 4)
    p = clip.background_audio.src;
  else
    return std::u16string();
  // A path that exists is used unchanged. Otherwise the file is looked for beside the project
  // file, so a project can be moved together with its media.
  if (p.empty() || PathExists(p)) return p;
  const std::u16string& project = timeline_->ProjectPath();
  const size_t last = project.find_last_of(u"\\/");
  // Without the closing backslash, unlike FolderOf, as each join below brings its own.
  const std::u16string folder = last == std::u16string::npos ? std::u16string() : project.substr(0, last);
  const size_t k = p.find(u'\\');
  if (k == 0) return folder + p;
  if (k == std::u16string::npos) return folder + u"\\" + p;
  // Tries the path without its drive, then the bare file name. With the project in E:\proj,
  // D:\a\b.mpg gives E:\proj\a\b.mpg if that exists, else E:\proj\b.mpg, which is returned without
  // a check.
  std::u16string tail = p.substr(k);
  if (!PathExists(folder + tail)) tail = p.substr(p.rfind(u'\\'));
  return folder + tail;
}
