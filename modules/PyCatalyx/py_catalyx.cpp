/*
 * Connects the media library component to a Python script. Init loads the component from its DLL,
 * opens it, starts its event threads and registers this object as the callback for both the
 * library and its service. Events then arrive through ScanFolderCallback or ServiceCallback, a
 * Dispatch method turns the record into texts and numbers, and CallWithGIL hands them to the
 * script's callable. The FromBytes methods feed the same dispatchers from a bytes object. Paths
 * and album art of a scan event are kept in two maps guarded by lock_, under a context number the
 * script uses to fetch and later drop them.
 */
#include "py_catalyx.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "common/dump_msg.h"
#include "common/py_thread_unlock.h"
#include "localtime/local_time.h"
#include "sync/clock.h"
#include "types/format.h"

namespace {

// The same six kinds as kDestroyKinds. kThreadKinds leaves out 0 (kEventScanFolder), so
// BeginThread and EndThread do not touch the folder scan's thread.
constexpr int32_t kInitKinds[] = {0, 1, 2, 4, 6, 3};
constexpr int32_t kThreadKinds[] = {1, 2, 4, 6, 3};
constexpr int32_t kDestroyKinds[] = {4, 2, 1, 0, 6, 3};

// Releases the interpreter lock for one scope when this thread holds it.
class UnlockIfHeld {
 public:
  // The destructor of PyCatalyx may run on a thread without the interpreter lock, or when the
  // interpreter is not initialised. In both cases unlock_ stays empty and the scope does nothing.
  // Py_IsInitialized is asked first, so the lock state is queried only of a live interpreter.
  UnlockIfHeld() {
    if (Py_IsInitialized() && PyGILState_Check()) unlock_.emplace();
  }

 private:
  std::optional<PyThreadUnlock> unlock_;
};

// Adds a number to a comma-separated list: 5 and then 12 give "5,12". The digits are plain ASCII,
// so widening them one by one to UTF-16 is enough.
void AppendNumber(std::u16string& list, int64_t value) {
  if (!list.empty()) list.push_back(u',');
  const std::string digits = std::to_string(value);
  list.append(digits.begin(), digits.end());
}

const char16_t* MonitorKindText(int32_t kind) {
  switch (kind) {
    case kKindPicture: return u"Picture";
    case kKindMusic: return u"Music";
    case kKindVideo: return u"Video";
    case kKindPlaylist: return u"Playlist";
    default: return u"";
  }
}

const char16_t* BackgroundKindText(int32_t kind) {
  switch (kind) {
    case 1: return u"Picture";
    case 2: return u"Music";
    case 4: return u"Video";
    case 0x4000: return u"Playlist";
    case 0x10000: return u"AlbumArt";
    case 0x20000: return u"ThumbnailSmall";
    case 0x40000: return u"ThumbnailMedium";
    case 0x80000: return u"ThumbnailLarge";
    case 0x100000: return u"ThumbnailMini";
    default: return u"";
  }
}

// Names the tables of a mask for the monitor log line. The lower bits add up, while each of the
// four thumbnail bits replaces the text so far: 0x5 gives "PictureInfo VideoInfo ", 0x20001 gives
// only "ThumbnailSmall ".
std::u16string TablesText(uint32_t mask) {
  std::u16string text;
  if (mask & 1) text += u"PictureInfo ";
  if (mask & 4) text += u"VideoInfo ";
  if (mask & 2) text += u"MusicInfo ";
  if (mask & 0x10) text += u"MediaThumbnail ";
  if (mask & 0x20) text += u"VideoScene";
  if (mask & 0x4000) text += u"MediaPlayListInfo";
  if (mask & 0x20000) text = u"ThumbnailSmall ";
  if (mask & 0x40000) text = u"ThumbnailMedium ";
  if (mask & 0x80000) text = u"ThumbnailLarge ";
  if (mask & 0x10000) text = u"ThumbnailAlbumArt ";
  return text;
}

// On true the caller owns the view and must call PyBuffer_Release. On false there is nothing to
// release and the Python error is cleared, so the callers report failure by returning 0 and not by
// an exception.
bool BytesOf(PyObject* object, Py_buffer* view) {
  if (!object || PyObject_GetBuffer(object, view, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    return false;
  }
  return true;
}

}  // namespace

PyCatalyx::PyCatalyx() : CUnknown("PyCatalyx", nullptr), dll_(std::make_unique<CDllCom>()) {}

PyCatalyx::~PyCatalyx() {
  // The interfaces must go before the DLL is unloaded, because their code lives in it. The event
  // threads end here too, so the maps are cleared only after the callbacks that fill them have
  // stopped.
  ReleaseLibrary(kDestroyKinds, std::size(kDestroyKinds));
  {
    UnlockIfHeld unlock;
    if (dll_) dll_->Unload();
  }
  dll_.reset();
  CAutoLock guard(&lock_);
  path_lists_.clear();
  album_art_lists_.clear();
}

void PyCatalyx::ReleaseLibrary(const int32_t* kinds, size_t kind_count) {
  // The pointers move into locals before any waiting starts, and the locals hold the last use of
  // the interfaces here. The service is stopped and released first, then the library's event
  // threads are ended, then the library is released.
  lumi::ComPtr<IMediaLibraryService> service = std::move(service_);
  lumi::ComPtr<IMediaLibrary> library = std::move(library_);
  if (!service && !library) return;
  // The library's threads may be waiting for the interpreter lock to deliver
  // an event; they must be able to finish while we wait for them.
  UnlockIfHeld unlock;
  if (service) {
    service->Stop();
    service.Reset();
  }
  if (library) {
    for (size_t i = 0; i < kind_count; ++i) library->EndEventThread(-1, kinds[i]);
    library.Reset();
  }
}

int PyCatalyx::Init(PyObject* callable, int unused) {
  // A repeated Init tears the earlier library down completely before it creates a new one.
  if (library_ || service_) ReleaseLibrary(kDestroyKinds, std::size(kDestroyKinds));
  // Only the address of this variable matters: it lies inside this module, which lets
  // ModuleHandleOf find the module.
  static const int module_marker = 0;
  lumi::ComPtr<IMediaLibrary> library;
  {
    // The interpreter lock is given up only while the DLL loads and creates its object. The scope
    // ends before SetCallback, which handles a Python object.
    UnlockIfHeld unlock;
    dll_->CreateInstance(ModuleHandleOf(&module_marker), "QVMediaLibrary.dll", CLSID_QVMediaLibrary,
                         IID_IMediaLibrary, library.OutVoid());
  }
  if (!library) return 0;
  library_ = library;
  library_->Open(0, 50);
  // The callback is registered before the event threads begin, so their first event already has a
  // receiver. A null callable does not stop Init.
  SetCallback(callable);
  for (int32_t kind : kInitKinds) library_->BeginEventThread(-1, kind);
  lumi::ComPtr<IMediaLibraryService> service;
  // The service is a second interface of the same library object. Returning 0 here leaves library_
  // set, opened and with its event threads running; a later Init or the destructor ends them.
  if (library_.As(service) < 0 || !service) return 0;
  service_ = service;
  service_->Start(0);
  service_->SetCallback(static_cast<IQV_CALLBACK*>(this));
  return 1;
}

int PyCatalyx::SetCallback(PyObject* callable) {
  if (!library_ || !callable) return 0;
  library_->SetCallback(static_cast<IQV_CALLBACK*>(this));
  callable_seen_ = callable;
  SetCallable(callable);
  return 1;
}

int PyCatalyx::BeginThread() {
  if (library_)
    for (int32_t kind : kThreadKinds) library_->BeginEventThread(-1, kind);
  return 1;
}

int PyCatalyx::EndThread() {
  if (library_) {
    // Ending a thread may mean waiting for an event it is delivering, and that delivery needs the
    // interpreter lock.
    UnlockIfHeld unlock;
    for (int32_t kind : kThreadKinds) library_->EndEventThread(-1, kind);
  }
  return 1;
}

// Copies the wanted texts under lock_ and builds the Python list after letting it go, so no Python
// call runs while a library thread waits for lock_. Index -1 picks the whole list, other values
// one entry. With three paths kept, index 2 gives a list with the third, while index 3 or an
// unknown context gives an empty list, not an error.
PyObject* PyCatalyx::ContextList(const ContextMap& map, int context, int index) {
  std::vector<std::u16string> picked;
  {
    CAutoLock guard(&lock_);
    const auto it = map.find(context);
    if (it != map.end()) {
      if (index == -1) {
        picked = it->second;
      } else if (index >= 0 && static_cast<size_t>(index) < it->second.size()) {
        picked.push_back(it->second[static_cast<size_t>(index)]);
      }
    }
  }
  PyObject* list = PyList_New(0);
  if (!list) return nullptr;
  for (const std::u16string& text : picked) {
    // Byte order -1 fixes little-endian, so a leading U+FEFF stays part of the text and is not
    // eaten as a mark. "surrogatepass" lets unpaired surrogates through, which Windows file names
    // may contain.
    int byte_order = -1;
    PyObject* item = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                           static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass", &byte_order);
    // PyList_Append takes its own reference, so ours is dropped on success and on failure alike.
    // The item may be null here, hence Py_XDECREF.
    if (!item || PyList_Append(list, item) != 0) {
      Py_XDECREF(item);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(item);
  }
  return list;
}

PyObject* PyCatalyx::GetPathListByContext(int context, int index) { return ContextList(path_lists_, context, index); }

PyObject* PyCatalyx::GetAlbumArtListByContext(int context, int index) {
  return ContextList(album_art_lists_, context, index);
}

int PyCatalyx::CleanUpContext(int context) {
  CAutoLock guard(&lock_);
  // Erasing an unknown context does nothing, so repeated calls are harmless. Once gone from both
  // maps, the number may be handed out again by DispatchScanBlock.
  path_lists_.erase(context);
  album_art_lists_.erase(context);
  return 1;
}

int PyCatalyx::ScanInterestItems(PyObject* paths, int count, int value, int option1, int option2, int option3,
                                 int option4, int option5, int option6, int option7, int option8) {
  // Only the first count entries are read, so count may be smaller than the list but not larger.
  // These checks return 0 without a Python exception; a non-string entry returns 0 with TypeError
  // set.
  if (count > kMaxScanPaths || count < 0) return 0;
  if (!paths || !PyList_Check(paths) || count > PyList_GET_SIZE(paths)) return 0;
  std::vector<std::u16string> texts(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    PyObject* item = PyList_GET_ITEM(paths, i);
    if (!PyUnicode_Check(item)) {
      PyErr_SetString(PyExc_TypeError, "Unicode string expected");
      return 0;
    }
    // The "utf-16-le" codec writes no byte order mark, so halving the byte count gives the exact
    // number of UTF-16 units: "ab" is 4 bytes, 2 units.
    PyObject* bytes = PyUnicode_AsEncodedString(item, "utf-16-le", "surrogatepass");
    if (!bytes) return 0;
    texts[static_cast<size_t>(i)].assign(reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(bytes)),
                                         static_cast<size_t>(PyBytes_GET_SIZE(bytes)) / 2);
    Py_DECREF(bytes);
  }
  if (!library_) return 0;
  int32_t flags = option1 ? 0x2488 : 0x2408;
  if (option2) flags += 0x10;
  if (option3) flags += 0x4020;
  if (option4) flags += 0x8040;
  if (option5) flags += 0x400;
  if (option6) flags += 0x2202;
  // The mode applies to the whole batch, while flags and value are repeated in each item. With
  // option7 and option8 both on it is 0x10300000.
  int32_t mode = option7 ? 0x10100000 : 0x10000000;
  if (option8) mode += 0x200000;
  std::vector<MediaScanRequest> items(static_cast<size_t>(count));
  for (size_t i = 0; i < items.size(); ++i) {
    items[i] = MediaScanRequest{};
    items[i].flags = flags;
    items[i].value = value;
    // The item only borrows the text's buffer. texts must not be resized or changed from here
    // until ScanItems returns, since moving a string can move its characters.
    items[i].path = reinterpret_cast<uintptr_t>(texts[i].c_str());
  }
  return ResultOf(library_->ScanItems(items.data(), count, mode, 0));
}

int PyCatalyx::CancelInterestItems() {
  if (!library_) return 0;
  static const char16_t kEmpty[] = u"";
  // A cancel is itself a ScanItems call: one item with flags 0 and value -1, in the same base mode
  // ScanInterestItems starts from. The path text is static, so its pointer outlives this method.
  MediaScanRequest item{};
  item.flags = 0;
  item.value = -1;
  item.path = reinterpret_cast<uintptr_t>(kEmpty);
  return ResultOf(library_->ScanItems(&item, 1, 0x10000000, 0));
}

int PyCatalyx::PauseScanInterestItems() { return library_ ? ResultOf(library_->PauseScan(0)) : 0; }
int PyCatalyx::ResumeScanInterestItems() { return library_ ? ResultOf(library_->ResumeScan(0)) : 0; }

int PyCatalyx::ScanFolderEx(const char16_t* folder, int value1, int value2, int value3) {
  if (!folder || !library_) return 0;
  return ResultOf(library_->ScanFolder(folder, value1, value2, value3));
}

int PyCatalyx::AbortThreadScanFolderEx(int value1, int value2) {
  return library_ ? ResultOf(library_->AbortScanFolder(value1, value2)) : 0;
}

int PyCatalyx::MonitorFolder(const char16_t* folder, int value1, int value2) {
  return library_ && folder ? ResultOf(library_->MonitorFolder(folder, value1, value2)) : 0;
}

int PyCatalyx::DiscardFolder(const char16_t* folder) {
  return library_ && folder ? ResultOf(library_->DiscardFolder(folder)) : 0;
}

// Splits a FILETIME into year, month and age in days, counted back from the last local midnight.
// Without a usable date the default parts come back. Picture dates are local wall-clock time,
// others UTC, so the caller must say which one it passes.
PyCatalyx::DateParts PyCatalyx::PartsOfDate(int64_t date, bool picture) {
  DateParts parts;
  if (date <= 0) return parts;  // 0, or negative high bits
  SYSTEMTIME fields{};
  // A picture's date is local wall-clock time already.
  const bool ok = picture ? lumi::FileTimeToFields(date, &fields) : lumi::LocalFieldsOfFileTime(date, &fields);
  if (!ok) return parts;
  parts.year = fields.wYear;
  parts.month = fields.wMonth;
  int64_t reference = lumi::TodayLocalMidnight();
  if (!picture) {
    // Moves local midnight to UTC, to match a UTC date. At UTC+2 the bias is -120 minutes, so the
    // reference becomes 22:00 UTC of the day before.
    reference += static_cast<int64_t>(lumi::TimeZoneBiasAt(lumi::NowFileTime())) * 60 * lumi::kFileTimeTicksPerSecond;
  }
  int64_t difference = reference - date;
  // A date later than today's midnight counts as 0 days.
  if (difference < 0) difference = 0;
  // The factor is one over the 864,000,000,000 ticks of 100 ns in a day, and part days round up.
  // Yesterday at 18:00 is 0.25 days before midnight and gives 1; 18:00 the day before gives 1.25,
  // so 2.
  parts.days = static_cast<int32_t>(std::ceil(static_cast<double>(difference) * 1.1574074074074074e-12));
  return parts;
}

int32_t PyCatalyx::ScanFolderCallback(int32_t callback_type, void* block, int32_t value, void* pointer) {
  DumpMsgW(u"[PyCatalyx][ScanFolderCallback] Enter");
  if (callback_type != kScanCallbackFolder || !block) return 1;
  const auto* scan = static_cast<const MediaScanBlock*>(block);
  // Here the block's own item pointer is followed, unlike in the bytes form. A null pointer is
  // passed on with a count of 0. The items are read in place, so the dispatcher copies what it
  // keeps.
  DispatchScanBlock(callback_type, scan->subEvent, value, reinterpret_cast<const MediaScanItem*>(scan->items),
                    scan->items ? scan->itemCount : 0);
  return 1;
}

int PyCatalyx::ScanFolderCallbackFromBytes(int callback_type, PyObject* block, int value, PyObject* pointer) {
  Py_buffer view{};
  if (!BytesOf(block, &view)) return 0;
  int result = 0;
  const auto size = static_cast<size_t>(view.len);
  if (size >= sizeof(MediaScanBlock)) {
    MediaScanBlock header;
    std::memcpy(&header, view.buf, sizeof(header));
    const int32_t count = header.itemCount > 0 ? header.itemCount : 0;
    // Dividing the remaining size avoids the overflow that multiplying a huge count could cause.
    // Two items need 1056 + 2 * 2064 = 5184 bytes; with 5183 the division gives 1 and the block is
    // refused with 0. Extra bytes at the end are ignored.
    if ((size - sizeof(MediaScanBlock)) / sizeof(MediaScanItem) >= static_cast<size_t>(count)) {
      // The items follow the block; its own item pointer is never used.
      std::vector<MediaScanItem> items(static_cast<size_t>(count));
      if (count) std::memcpy(items.data(), static_cast<const char*>(view.buf) + sizeof(MediaScanBlock),
                             items.size() * sizeof(MediaScanItem));
      DumpMsgW(u"[PyCatalyx][ScanFolderCallback] Enter");
      if (callback_type == kScanCallbackFolder) DispatchScanBlock(callback_type, header.subEvent, value, items.data(), count);
      result = 1;
    }
  }
  PyBuffer_Release(&view);
  return result;
}

void PyCatalyx::DispatchScanBlock(int32_t callback_type, int32_t sub_event, int32_t value, const MediaScanItem* items,
                                  int32_t count) {
  // text goes to the script, announce only to the log.
  const char16_t* text = nullptr;
  const char16_t* announce = nullptr;
  // lists means the event carries per-item numbers; keep means its paths are also stored under a
  // context. An updated large thumbnail has lists but keeps no paths, so its context stays -1.
  bool lists = false, keep = false;
  switch (sub_event) {
    case kScanCommitted: text = u"Committed"; announce = u"Committed"; lists = keep = true; break;
    case kScanVideoScene: text = announce = u"VideoScene"; break;
    case kScanUpdated: text = announce = u"Updated"; lists = keep = true; break;
    case kScanDeleted: text = announce = u"Deleted"; lists = keep = true; break;
    case kScanFileListReady: text = u"FileListReady"; announce = u"FileList is ready"; break;
    case kScanFileListNotReady: text = u"FileListNotReady"; announce = u"FileList is not ready"; break;
    case kScanUpdatedLargeThumb: text = u"Updated LargeThumb"; announce = u"Updated_LargeThumb"; lists = true; break;
    default: return;
  }
  DumpMsgW(u"[PyCatalyx][ScanFolderCallback] Enter sub-event = %s", announce);
  if (sub_event == kScanVideoScene) {
    CallWithGIL("uui", u"Scan Folder", text, value);
    return;
  }
  if (!lists) {
    CallWithGIL("uu", u"Scan Folder", text);
    return;
  }
  if (count < 0 || !items) count = 0;
  std::u16string types, ids, years, months, days;
  std::vector<std::u16string> paths, album_arts;
  for (int32_t i = 0; i < count; ++i) {
    const MediaScanItem& item = items[i];
    AppendNumber(types, item.recordType);
    AppendNumber(ids, item.recordId);
    // Each item adds one entry to every list, even without a usable date, so position i means the
    // same item in all of them.
    const DateParts parts = PartsOfDate(item.mediaDate, item.recordType == PyCatalyx_RT_PictureInfo);
    AppendNumber(years, parts.year);
    AppendNumber(months, parts.month);
    AppendNumber(days, parts.days);
    if (keep) {
      paths.push_back(lumi::FixedText(item.fullPath));
      album_arts.push_back(lumi::FixedText(item.albumArtPath));
    }
  }
  if (count == 0) DumpMsgW(u"[PyCatalyx][CBList2String] Failed: Callback Error!!");

  int32_t context = -1;
  if (keep) {
    CAutoLock guard(&lock_);
    // A context still kept is never handed out again: a second block in the
    // same millisecond gets the next free number.
    auto tick = static_cast<int32_t>(GetTickCount());
    while (path_lists_.count(tick) || album_art_lists_.count(tick)) ++tick;
    // Both lists are stored before the script is called, so it can fetch them from inside its
    // callback. lock_ is released before that call, since the getters take it too. The entries
    // stay until CleanUpContext or the destructor removes them.
    context = tick;
    path_lists_[context] = std::move(paths);
    album_art_lists_[context] = std::move(album_arts);
  }
  if (sub_event == kScanCommitted) {
    DumpMsgW(u"[PyCatalyx][ScanFolderCallback] Type list = %s", types.c_str());
    DumpMsgW(u"[PyCatalyx][ScanFolderCallback] id list = %s", ids.c_str());
  } else if (sub_event == kScanDeleted) {
    DumpMsgW(u"[PyCatalyx][ScanFolderCallback] Delete: id list = %s", ids.c_str());
  } else {
    DumpMsgW(u"[PyCatalyx][ScanFolderCallback] Updated: id list = %s", ids.c_str());
  }
  // Pictures and videos with ids 7 and 9 arrive as count 2, types "1,4" and ids "7,9", then the
  // context and the three date lists.
  CallWithGIL("uuiuuiuuu", u"Scan Folder", text, count, types.c_str(), ids.c_str(), context, years.c_str(),
              months.c_str(), days.c_str());
}

int32_t PyCatalyx::ServiceCallback(int32_t service_type, int32_t sub_event, int32_t reserved, void* record) {
  DumpMsgW(u"[PyCatalyx][ServiceCallback] Enter");
  if (!record) return 1;
  // The service type alone decides how the untyped record is read, so it must match the structure
  // behind the pointer.
  switch (service_type) {
    case kServiceMonitor: DispatchMonitor(sub_event, *static_cast<const MediaMonitorRecord*>(record)); break;
    case kServiceBackgroundScan:
      DispatchBackgroundScan(sub_event, *static_cast<const MediaBackgroundScanRecord*>(record));
      break;
    case kServiceITunes: DispatchITunes(sub_event, *static_cast<const MediaITunesSyncRecord*>(record)); break;
    default: break;
  }
  return 1;
}

int PyCatalyx::ServiceCallbackFromBytes(int service_type, int sub_event, int reserved, PyObject* record) {
  Py_buffer view{};
  if (!BytesOf(record, &view)) return 0;
  size_t needed = 0;
  switch (service_type) {
    case kServiceMonitor: needed = sizeof(MediaMonitorRecord); break;
    case kServiceBackgroundScan: needed = sizeof(MediaBackgroundScanRecord); break;
    case kServiceITunes: needed = sizeof(MediaITunesSyncRecord); break;
    // An unknown type needs 0 bytes: any readable buffer is then accepted, only the entry is
    // logged, and the result is 1.
    default: break;
  }
  int result = 0;
  if (static_cast<size_t>(view.len) >= needed) {
    // An aligned copy: the bytes object's buffer promises no alignment.
    std::vector<int64_t> copy((needed + 7) / 8 + 1);
    // Copies just the record and ignores what follows it. The 64-bit words give mediaDate its
    // alignment: 1588 bytes take 200 words, 1600 bytes.
    std::memcpy(copy.data(), view.buf, needed);
    if (needed) {
      ServiceCallback(service_type, sub_event, reserved, copy.data());
    } else {
      DumpMsgW(u"[PyCatalyx][ServiceCallback] Enter");
    }
    result = 1;
  }
  PyBuffer_Release(&view);
  return result;
}

void PyCatalyx::DispatchMonitor(int32_t sub_event, const MediaMonitorRecord& record) {
  static const char16_t* const kTexts[] = {u"Modified",
                                           u"Added",
                                           u"Deleted",
                                           u"Renamed",
                                           u"Folder Renamed Begin",
                                           u"Folder Renamed End",
                                           u"Folder Added",
                                           u"Folder Remove Begin",
                                           u"Folder Remove End",
                                           u"Folder Monitor Fail",
                                           u"Folder Monitor Overflow"};
  // Keeps the table index within 0 to 10; the texts stand in the order of MonitorSubEvent, which
  // starts at 1.
  if (sub_event < 1 || sub_event > 11) return;
  const char16_t* text = kTexts[sub_event - 1];
  // Every sub-event from 5 up concerns a folder, so the record's media kind is not shown for it.
  const bool folder = sub_event >= kMonitorFolderRenamedBegin;
  const char16_t* kind = folder ? u"Folder" : MonitorKindText(record.mediaKind);
  int32_t value3 = record.value3, value4 = record.value4, days = -1;
  // Without a date, value3, value4 and the day count all reach the script as -1, whatever the
  // record holds.
  if (record.mediaDate <= 0) {
    value3 = value4 = -1;
  } else {
    days = PartsOfDate(record.mediaDate, record.mediaKind == kKindPicture).days;
  }
  const std::u16string path = lumi::FixedText(record.path);
  const std::u16string second = lumi::FixedText(record.secondPath);
  // The "File " prefix is for the log only; the script receives the bare text, such as "Renamed".
  const std::u16string action = folder ? std::u16string(text) : u"File " + std::u16string(text);
  DumpMsgW(u"[MONITOR CALLBACK] Type: %s, %s: tables = %s, %s = %s\r\n", kind, action.c_str(),
           TablesText(record.tableMask).c_str(), folder ? u"folder" : u"file", path.c_str());
  // The order differs from the record's: value2 comes after value3 and value4, just before the
  // days.
  CallWithGIL("uuuiuiiiiu", u"Monitor", text, kind, record.value1, path.c_str(), value3, value4, record.value2, days,
              second.c_str());
}

void PyCatalyx::DispatchBackgroundScan(int32_t sub_event, const MediaBackgroundScanRecord& record) {
  const char16_t* text = sub_event == 1 ? u"Commit" : sub_event == 2 ? u"Update" : nullptr;
  // Sub-events other than 1 and 2 are dropped without a call.
  if (!text) return;
  const DateParts parts = PartsOfDate(record.mediaDate, record.kind == kKindPicture);
  const std::u16string path = lumi::FixedText(record.path);
  const std::u16string second = lumi::FixedText(record.secondText);
  // Year and month are worked out from mediaDate here, whereas DispatchMonitor passes on numbers
  // from its record.
  CallWithGIL("uuuiuiiiiu", u"BackgroundScan", text, BackgroundKindText(record.kind), record.value1, path.c_str(),
              record.value2, parts.year, parts.month, parts.days, second.c_str());
}

void PyCatalyx::DispatchITunes(int32_t sub_event, const MediaITunesSyncRecord& record) {
  static const char16_t* const kTexts[] = {u"Track Commit",    u"Track Update",    u"Track Delete",
                                           u"Playlist Update", u"Playlist Delete", u"Connection Fail"};
  if (sub_event < 1 || sub_event > 6) return;
  const char16_t* text = kTexts[sub_event - 1];
  DumpMsgW(u"[iTunes Sync Callback] Enter sub-event = %s", text);
  // The number of arguments depends on the event: track events (1 to 3) send both values and the
  // track text, playlist events (4 and 5) only value2 and the playlist text, and a failed
  // connection (6) just its name.
  if (sub_event <= 3) {
    const std::u16string track = lumi::FixedText(record.trackText);
    CallWithGIL("uuiiu", u"iTunesSync", text, record.value1, record.value2, track.c_str());
  } else if (sub_event <= 5) {
    const std::u16string playlist = lumi::FixedText(record.playlistText);
    CallWithGIL("uuiu", u"iTunesSync", text, record.value2, playlist.c_str());
  } else {
    CallWithGIL("uu", u"iTunesSync", text);
  }
}
