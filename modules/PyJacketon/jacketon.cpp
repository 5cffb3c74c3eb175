/*
 * Identifies a video disc through the SDK and keeps its title, synopsis, credits and cover for the
 * script. InitGNSDK brings the SDK up and QueryDVDTOC stores the table of contents; QueryDiscInfo
 * needs both and walks the answer down to the feature. QueryGNSDK and QueryDVDInfo run the init
 * and the query on worker threads, which post a window message that OnMessage turns into a script
 * callback. mutex_ guards the handles and results, and SDK entries are called with it released.
 */
#include "PyJacketon/jacketon.h"

#include <algorithm>
#include <cstring>

#include "common/dump_msg.h"
#include "common/py_thread_unlock.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "PyJacketon/sdk_files.h"
#include "thintoc/bd_thin_toc.h"
#include "thintoc/dvd_thin_toc.h"
#include "thintoc/toc_runtime.h"

namespace {

constexpr char kPackageName[] = "QX Brisola DVD";
constexpr char kAppVersion[] = "2.1";
constexpr char kLanguage[] = "eng";
// Where the service credentials are kept (never logged).
constexpr char kSettingsKey[] = "Software\\Ardentis\\Media\\DVD";
constexpr char kClientIdValue[] = "GracenoteClientId";
constexpr char kClientTagValue[] = "GracenoteClientTag";

constexpr char kProductKey[] = "gnsdk_ctx_video_product!";
constexpr char kCreditKey[] = "gnsdk_ctx_video_credit!";

// One SDK list: the arguments that retrieve it and the data folder file that caches it.
struct ListSpec {
  const char* type;
  const char* region;
  const char* descriptor;
  const char* file;
  const char* name;  // in release messages
};
// The rows stand in the order of ListIndex, because LoadList uses one index for this table,
// listFiles_ and the handle array. Moving a row alone would put a list under another list's name
// and file.
constexpr ListSpec kLists[] = {
    {"list_type_genres_video", "list_region_us", "list_desc_detailed", "genre_list.txt", "genre_list"},
    {"list_type_ratings", nullptr, nullptr, "ratings_list.txt", "ratings_list"},
    {"list_type_ratingtypes", nullptr, nullptr, "ratingtype_list.txt", "ratingtype_list"},
    {"list_type_featuretypes", nullptr, nullptr, "featuretype_list.txt", "featuretype_list"},
    {"list_type_mediatypes", nullptr, nullptr, "mediatype_list.txt", "mediatype_list"},
    {"list_type_videoregions", nullptr, nullptr, "dvdregion_list.txt", "dvdregion_list"},
    {"list_type_videotypes", nullptr, nullptr, "videotype_list.txt", "videotype_list"},
    {"list_type_contributors", nullptr, nullptr, "contributors_list.txt", "contributors_list"},
};

// Passes its own address, so the folder is that of the module holding this code and not that of
// the running program.
std::string ModuleFolder() {
  return lumi::DirectoryOf(lumi::ModulePathOf(reinterpret_cast<const void*>(&ModuleFolder)));
}

// A path of the data folder, or empty when it would exceed the limit (a
// cut path would name another file).
std::string DataPath(const std::string& folder, const char* name) {
  // The limit applies to the joined path: for "user.txt" the folder may be at most kMaxPathChars
  // minus 9 characters long, 8 for the name and 1 for the slash.
  std::string path = folder + "/" + name;
  return path.size() > PyJacketon::kMaxPathChars ? std::string() : path;
}

std::string Setting(const char* name) {
  std::string value;
  // The result is not checked: when nothing is read into it, the text stays empty and the SDK
  // decides on it in gnsdk_sdkmanager_client_create.
  lumi::RegReadString(HKEY_LOCAL_MACHINE, kSettingsKey, name, value);
  return value;
}

void Failed(const char* entry) { DumpMsgA("[PyJacketon.cpp] %s() failed", entry); }

}  // namespace

// One init at a time: waits for a running one, then marks this one.
class PyJacketon::InitRun {
 public:
  // A direct init also waits for worker inits that were started but have not run yet. A worker
  // skips that test because it is itself counted: with one worker pending the count is 1, and it
  // would wait for itself for ever.
  InitRun(PyJacketon& owner, bool worker) : owner_(owner), worker_(worker) {
    std::unique_lock<std::mutex> lock(owner_.mutex_);
    owner_.initIdle_.wait(lock, [&] {
      return !owner_.initRunning_ && (worker_ || owner_.initWorkersPending_ == 0);
    });
    owner_.initRunning_ = true;
  }
  // Clears the mark and, for a worker, its pending count in one locked step, so a waiter cannot
  // see one without the other. The notification must reach all waiters, since direct inits, worker
  // inits and the query worker wait on the same condition with different tests.
  ~InitRun() {
    {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.initRunning_ = false;
      if (worker_) --owner_.initWorkersPending_;
    }
    owner_.initIdle_.notify_all();
  }
  InitRun(const InitRun&) = delete;
  InitRun& operator=(const InitRun&) = delete;

 private:
  PyJacketon& owner_;
  bool worker_;
};

// Just prepares paths; the SDK is not touched before an init. A path that is too long is left
// empty here and makes RunInit refuse.
PyJacketon::PyJacketon(const char* dataFolder, int logging) : logging_(logging) {
  const std::string folder = dataFolder ? dataFolder : "";
  userFile_ = DataPath(folder, "user.txt");
  logFile_ = DataPath(folder, "GraceNote.log");
  for (size_t i = 0; i < kListCount; ++i) listFiles_[i] = DataPath(folder, kLists[i].file);
}

// Workers use this object, so they are waited for before anything is taken apart. `initialised_`
// is read after that wait, which lets an init that was still running count. A failed init has
// already undone itself and needs no second pass.
PyJacketon::~PyJacketon() {
  WithoutInterpreterLock([this] {
    WaitForWorkers();
    bool initialised = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      credits_.clear();
      initialised = initialised_;
    }
    if (initialised) RunUnInit();
    return 0;
  });
  toc_.reset();
  synopsis_.reset();
  cover_.reset();
}

// ---- SDK start and stop ----

int PyJacketon::InitGNSDK() {
  // The wait for another init can be long, so it happens with the interpreter lock given up.
  return WithoutInterpreterLock([this] {
    InitRun run(*this, false);
    return RunInit();
  });
}

// Brings the SDK up step by step and records each success in handles_ at once. RunUnInit releases
// what is recorded there, so a failure at any later step undoes just the steps that were done.
// initialised_ turns true at the very end, and QueryDiscInfo refuses to work before that.
int PyJacketon::RunInit() {
  // The log path counts even with logging off. The longest name, "contributors_list.txt", has 21
  // characters, so a folder longer than kMaxPathChars minus 22 stops the init.
  bool pathsFit = !userFile_.empty() && !logFile_.empty();
  for (const std::string& file : listFiles_) pathsFit = pathsFit && !file.empty();
  if (!pathsFit) {
    DumpMsgA("[PyJacketon.cpp] data folder paths exceed %u characters", static_cast<unsigned>(kMaxPathChars));
    return 0;
  }

  // 1. The SDK's libraries, then its manager.
  std::string error;
  bool loaded = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded = sdk_.Load(ModuleFolder(), &error);
  }
  if (!loaded) {
    DumpMsgA("[PyJacketon.cpp] %s", error.c_str());
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_initialize() failed");
    return 0;
  }
  const GnsdkEntries& sdk = Sdk();
  gnsdk_manager_handle_t manager = nullptr;
  // Nothing is recorded yet, so this failure returns without an un-init. The libraries stay loaded
  // and a later init finds them ready.
  if (sdk.gnsdk_sdkmanager_initialize(&manager) != 0) {
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_initialize() failed");
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.manager = manager;
  }
  // Call it with mutex_ released: RunUnInit locks the mutex, which is not recursive.
  auto fail = [this](const char* entry) {
    Failed(entry);
    RunUnInit();
    return 0;
  };

  // 2.-4. Logging and the two libraries.
  if (sdk.gnsdk_sdkmanager_logging_register_package(kGnsdkLoggingPackage, kPackageName) != 0)
    return fail("gnsdk_sdkmanager_logging_register_package");
  // Logging is enabled before the other two libraries are initialised.
  if (logging_ != 0 &&
      sdk.gnsdk_sdkmanager_logging_enable(lumi::ToNativePath(logFile_).c_str(), kGnsdkLoggingAllPackages,
                                          kGnsdkLoggingFilter, kGnsdkLoggingOptions, 0, 1) != 0)
    return fail("gnsdk_sdkmanager_logging_enable");
  // Both libraries take the manager handle, so they follow its initialisation. Their flags are set
  // after success, so that RunUnInit does not shut down a library that did not start.
  if (sdk.gnsdk_videoid_initialize(manager) != 0) return fail("gnsdk_videoid_initialize");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.videoIdStarted = true;
  }
  if (sdk.gnsdk_link_initialize(manager) != 0) return fail("gnsdk_link_initialize");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.linkStarted = true;
  }

  // 5. The table-of-contents generator works from here to the un-init.
  if (gninit_initialize_ecddb() != 0) return fail("gninit_initialize_ecddb");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.tocRuntimeStarted = true;
  }

  // 6. The client, with the credentials from the settings.
  gnsdk_client_handle_t client = nullptr;
  const std::string clientId = Setting(kClientIdValue);
  const std::string clientTag = Setting(kClientTagValue);
  if (sdk.gnsdk_sdkmanager_client_create(clientId.c_str(), clientTag.c_str(), kAppVersion, &client) != 0)
    return fail("gnsdk_sdkmanager_client_create");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.client = client;
  }

  // 7. The user.
  if (!LoadUser(client)) {
    // LoadUser has logged the failing entry already, so `fail` is not used here.
    RunUnInit();
    return 0;
  }

  // 8. The lists; one that fails stays unloaded.
  for (size_t i = 0; i < kListCount; ++i) LoadList(static_cast<ListIndex>(i));

  // 9. The two queries.
  gnsdk_user_handle_t user = nullptr;
  {
    // LoadUser hands the user over through handles_ and not through its result.
    std::lock_guard<std::mutex> lock(mutex_);
    user = handles_.user;
  }
  gnsdk_videoid_query_handle_t videoIdQuery = nullptr;
  if (sdk.gnsdk_videoid_query_create(client, user, nullptr, nullptr, &videoIdQuery) != 0)
    return fail("gnsdk_videoid_query_create");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.videoIdQuery = videoIdQuery;
  }
  gnsdk_link_query_handle_t linkQuery = nullptr;
  if (sdk.gnsdk_link_query_create(client, user, nullptr, nullptr, &linkQuery) != 0)
    return fail("gnsdk_link_query_create");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.linkQuery = linkQuery;
    // Set in the same locked step as the last handle, so whoever sees the flag also sees a
    // complete set of handles.
    initialised_ = true;
  }
  DumpMsgA("[PyJacketon.cpp] InitGNSDK Succeed!\n");
  return 1;
}

// Tries the saved user first and registers a new one when the file is missing, empty or refused by
// the SDK. False means that there is no user, or that a new one could not be serialized.
bool PyJacketon::LoadUser(gnsdk_client_handle_t client) {
  const GnsdkEntries& sdk = Sdk();
  const std::string userFile = lumi::ToNativePath(userFile_);
  gnsdk_user_handle_t user = nullptr;
  std::string line;
  if (jacketon::ReadUserFile(userFile, &line) && !line.empty()) {
    if (sdk.gnsdk_sdkmanager_user_deserialize(line.c_str(), nullptr, &user) != 0) {
      Failed("gnsdk_sdkmanager_user_deserialize");
      // Sends a refused text on to the registration below.
      user = nullptr;
    }
  }
  if (!user) {
    if (sdk.gnsdk_sdkmanager_user_register_new(client, nullptr, &user) != 0) {
      Failed("gnsdk_sdkmanager_user_register_new");
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the serialization, so that the un-init after a failure there releases the
      // new user.
      handles_.user = user;
    }
    gnsdk_str_t serialized = nullptr;
    if (sdk.gnsdk_sdkmanager_user_serialize(user, &serialized) != 0) {
      Failed("gnsdk_sdkmanager_user_serialize");
      return false;
    }
    // The user stays valid for this run when its file cannot be written.
    if (!jacketon::WriteSdkFile(userFile, serialized ? serialized : "", jacketon::kUserFileMode))
      DumpMsgA("[PyJacketon.cpp] Can't write file %s\n", userFile_.c_str());
    sdk.gnsdk_sdkmanager_string_free(serialized);
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.user = user;
  return true;
}

// Fills one list slot, from the SDK when there is no cache file, else from the file followed by an
// update. An early return leaves the slot null, which users of the list must test.
void PyJacketon::LoadList(ListIndex index) {
  const GnsdkEntries& sdk = Sdk();
  const ListSpec& spec = kLists[index];
  const std::string file = lumi::ToNativePath(listFiles_[index]);
  gnsdk_client_handle_t client = nullptr;
  gnsdk_user_handle_t user = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    client = handles_.client;
    user = handles_.user;
  }
  gnsdk_list_handle_t list = nullptr;
  gnsdk_bool_t changed = 0;
  if (!jacketon::PathExists(file)) {
    if (!jacketon::WriteSdkFile(file, "", jacketon::kListFileMode))
      DumpMsgA("[PyJacketon.cpp] Can't write file %s\n", listFiles_[index].c_str());
    if (sdk.gnsdk_sdkmanager_list_retrieve(spec.type, kLanguage, spec.region, spec.descriptor, client, user,
                                           nullptr, nullptr, &list) != 0) {
      Failed("gnsdk_sdkmanager_list_retrieve");
      return;
    }
    // A freshly retrieved list has not been saved yet, so it is written out below.
    changed = 1;
  } else {
    std::string text;
    if (!jacketon::ReadListFile(file, &text)) {
      DumpMsgA("[PyJacketon.cpp] Can't open file %s\n", listFiles_[index].c_str());
      return;
    }
    if (sdk.gnsdk_sdkmanager_list_deserialize(text.c_str(), &list) != 0) {
      Failed("gnsdk_sdkmanager_list_deserialize");
      return;
    }
    // An update that fails does not discard the list: the cached content is kept for this run, and
    // `changed` is reset so that the file is not rewritten.
    if (sdk.gnsdk_sdkmanager_list_update(list, client, user, nullptr, nullptr, &changed) != 0) {
      Failed("gnsdk_sdkmanager_list_update");
      changed = 0;
    }
  }
  // Saves a new or changed list for the next run. A failure to serialize or write is logged, and
  // the list is still used.
  if (changed) {
    gnsdk_str_t serialized = nullptr;
    if (sdk.gnsdk_sdkmanager_list_serialize(list, &serialized) == 0) {
      if (!jacketon::WriteSdkFile(file, serialized ? serialized : "", jacketon::kListFileMode))
        DumpMsgA("[PyJacketon.cpp] Can't write file %s\n", listFiles_[index].c_str());
      sdk.gnsdk_sdkmanager_string_free(serialized);
    } else {
      Failed("gnsdk_sdkmanager_list_serialize");
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.lists[index] = list;
}

// The workers are waited for first, since they could otherwise use handles that are being
// released.
int PyJacketon::UnInitGNSDK() {
  WithoutInterpreterLock([this] {
    WaitForWorkers();
    RunUnInit();
    return 0;
  });
  return 1;
}

// Also the way back from a half-done init, so each release depends on its handle or flag. A
// release that fails is logged and the rest goes on. The libraries stay loaded, ready for another
// init.
void PyJacketon::RunUnInit() {
  // Each handle is taken out under the lock and released outside it, so a
  // second un-init finds nothing left to release.
  Handles taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken = handles_;
    handles_ = Handles{};
    initialised_ = false;
  }
  // Without the libraries the entry pointers are null and must not be called.
  if (!sdk_.Loaded()) return;
  const GnsdkEntries& sdk = Sdk();
  // Objects are released before the libraries that serve them are shut down.
  if (taken.user && sdk.gnsdk_sdkmanager_user_release(taken.user) != 0)
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_user_release() failed");
  if (taken.client && sdk.gnsdk_sdkmanager_client_release(taken.client) != 0)
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_client_release() failed");
  if (taken.videoIdQuery && sdk.gnsdk_videoid_query_release(taken.videoIdQuery) != 0)
    DumpMsgA("[PyJacketon.cpp] gnsdk_videoid_query_release() failed");
  if (taken.linkQuery && sdk.gnsdk_link_query_options_clear(taken.linkQuery) != 0)
    DumpMsgA("[PyJacketon.cpp] gnsdk_link_query_options_clear() failed");
  for (ListIndex index : {kGenres, kRatings, kContributors}) {
    if (taken.lists[index] && sdk.gnsdk_sdkmanager_list_release(taken.lists[index]) != 0)
      DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_list_release() %s failed", kLists[index].name);
  }
  if (taken.videoIdStarted && sdk.gnsdk_videoid_shutdown() != 0)
    DumpMsgA("[PyJacketon.cpp] gnsdk_videoid_shutdown() failed");
  if (taken.linkStarted && sdk.gnsdk_link_shutdown() != 0) DumpMsgA("[PyJacketon.cpp] gnsdk_link_shutdown() failed");
  if (taken.tocRuntimeStarted) gninit_shutdown_ecddb();
  // Last, because everything above was built on the manager.
  if (taken.manager && sdk.gnsdk_sdkmanager_shutdown() != 0)
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_shutdown() failed");
}

// ---- Table of contents ----

int PyJacketon::QueryDVDTOC(const char* path, const char* kind) {
  // Both arguments are read before the interpreter lock is given up, so the lambda works on a copy
  // of the path and not on the caller's text.
  const std::string root = path ? path : "";
  // Needs the exact text "BD"; null or anything else means a DVD.
  const bool bluRay = kind && std::strcmp(kind, "BD") == 0;
  return WithoutInterpreterLock([&] {
    // A cut root would name another folder.
    if (root.size() > kMaxPathChars) {
      DumpMsgA("[PyJacketon.cpp] gn_dvd_gen_thin_toc() failed");
      return 0;
    }
    const std::string native = lumi::ToNativePath(root);
    char* text = nullptr;
    bool parseError = false;
    const lumi::thintoc::TocResult result = bluRay ? BuildBdThinToc(native.c_str(), &text, 0, &parseError)
                                                   : gn_dvd_gen_thin_toc(native.c_str(), &text, false, &parseError);
    if (result != 0 || text == nullptr) {
      DumpMsgA("[PyJacketon.cpp] gn_dvd_gen_thin_toc() failed");
      // Success without a text also lands here, so the pointer may be null.
      gn_dvd_smart_free_thin_toc(&text);
      return 0;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Copied, because the generator's text is freed just below.
      if (!toc_ || *toc_ != text) toc_ = std::string(text);
    }
    // The copy is already stored, so a failed free is logged and the answer stays 1.
    if (gn_dvd_smart_free_thin_toc(&text) != 0) DumpMsgA("[PyJacketon.cpp] gn_dvd_smart_free_thin_toc() failed");
    return 1;
  });
}

// ---- Disc query ----

int PyJacketon::QueryDiscInfo() {
  Handles handles;
  std::string toc;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) {
      DumpMsgA("[PyJacketon.cpp] QueryDiscInfo() without InitGNSDK");
      return 0;
    }
    if (!toc_) {
      DumpMsgA("[PyJacketon.cpp] QueryDiscInfo() without a table of contents");
      return 0;
    }
    // Handles and table of contents are copied in one locked step, so the long SDK calls below run
    // without the mutex and a new QueryDVDTOC cannot change the text halfway.
    handles = handles_;
    toc = *toc_;
  }
  const GnsdkEntries& sdk = Sdk();

  // 1. A fresh link query (the replaced one is only cleared).
  if (handles.linkQuery) sdk.gnsdk_link_query_options_clear(handles.linkQuery);
  gnsdk_link_query_handle_t linkQuery = nullptr;
  if (sdk.gnsdk_link_query_create(handles.client, handles.user, nullptr, nullptr, &linkQuery) != 0) {
    Failed("gnsdk_link_query_create");
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored in the shared handles as well as used here, so that the un-init finds the current
    // query and not the replaced one.
    handles_.linkQuery = linkQuery;
  }

  // 2.-4. The query and its products.
  if (sdk.gnsdk_videoid_query_set_toc_string(handles.videoIdQuery, toc.c_str(), 0) != 0) {
    Failed("gnsdk_videoid_query_set_toc_string");
    return 0;
  }
  // Read below as 0 for no match, 1 for an exact match and anything else for an answer that has to
  // be resolved.
  gnsdk_uint32_t match = 0;
  gnsdk_gdo_handle_t response = nullptr;
  if (sdk.gnsdk_videoid_query_find_video_products(handles.videoIdQuery, &match, &response) != 0) {
    Failed("gnsdk_videoid_query_find_video_products");
    return 0;
  }
  if (match == 0) {
    DumpMsgA("No matches for the given criteria\n");
    // From here on `response` is held, so each way out has to release it.
    sdk.gnsdk_sdkmanager_gdo_release(response);
    return 1;
  }
  gnsdk_uint32_t products = 0;
  if (sdk.gnsdk_sdkmanager_gdo_child_count(response, kProductKey, &products) != 0) {
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_gdo_child_count() failed");
    sdk.gnsdk_sdkmanager_gdo_release(response);
    return 0;
  }
  if (products == 0) {
    DumpMsgA("[PyJacketon.cpp] No Possible Matches: %d\n", static_cast<int>(products));
    sdk.gnsdk_sdkmanager_gdo_release(response);
    return 1;
  }

  // 5. A match that is not exact is resolved first.
  if (match != 1) {
    // The resolved answer replaces the first one, which is released before the pointer is
    // overwritten. When resolving fails, the walk goes on with the unresolved answer.
    gnsdk_gdo_handle_t resolved = nullptr;
    if (sdk.gnsdk_videoid_query_resolve(handles.videoIdQuery, response, 0, &resolved) == 0) {
      sdk.gnsdk_sdkmanager_gdo_release(response);
      response = resolved;
    } else {
      Failed("gnsdk_videoid_query_resolve");
    }
  }
  // The cover art is looked up through this link later, so it must be tied to the final answer,
  // after any resolving.
  if (sdk.gnsdk_link_query_set_gdo(linkQuery, response) != 0) {
    Failed("gnsdk_link_query_set_gdo");
    sdk.gnsdk_sdkmanager_gdo_release(response);
    return 0;
  }

  // 6. The first product and its title.
  gnsdk_gdo_handle_t product = nullptr;
  // Ordinals start at 1, so this takes the first product even when there are several.
  if (sdk.gnsdk_sdkmanager_gdo_child_get(response, kProductKey, 1, &product) != 0) {
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_gdo_child_get fail\n");
    sdk.gnsdk_sdkmanager_gdo_release(response);
    return 0;
  }
  gnsdk_cstr_t title = nullptr;
  // A missing title is normal and stays silent: an error ending in 0003, such as 0x10840003, gives
  // 3 under the mask. Other errors are logged, and none of them ends the query.
  const gnsdk_error_t titleError = sdk.gnsdk_sdkmanager_gdo_value_get(product, "gnsdk_val_video_title_display", 1, &title);
  if (titleError == 0 && title) {
    std::string cut(title, std::min(std::strlen(title), kMaxTitleChars));
    DumpMsgA("[PyJacketon.cpp] title: %s\n", cut.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    title_ = std::move(cut);
  } else if (titleError != 0 && (titleError & 0xFFFF) != kGnsdkNotFoundCondition) {
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_gdo_value_get() failed");
  }

  // 7. Down to the feature.
  gnsdk_gdo_handle_t disc = nullptr;
  gnsdk_gdo_handle_t side = nullptr;
  gnsdk_gdo_handle_t layer = nullptr;
  gnsdk_gdo_handle_t feature = nullptr;
  // Steps to the first child. A null parent is passed over, so when the disc is missing, one
  // message appears and side, layer and feature all stay null.
  auto child = [&](gnsdk_gdo_handle_t parent, const char* key, gnsdk_gdo_handle_t* out, bool report) {
    if (!parent) return;
    if (sdk.gnsdk_sdkmanager_gdo_child_get(parent, key, 1, out) != 0) {
      *out = nullptr;
      if (report) DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_gdo_child_get() failed");
    }
  };
  child(product, "gnsdk_ctx_video_disc!", &disc, true);
  child(disc, "gnsdk_ctx_video_side!", &side, true);
  child(side, "gnsdk_ctx_video_layer!", &layer, true);
  child(layer, "gnsdk_ctx_video_feature!", &feature, false);

  // 8.-9. Synopsis and credits.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Credits are appended one by one below, so without this a second query would add to the first
    // one's.
    credits_.clear();
  }
  if (feature) {
    gnsdk_cstr_t synopsis = nullptr;
    // An empty synopsis is not stored, so GetDVDSynopsis can tell by synopsis_ alone whether there
    // is one.
    if (sdk.gnsdk_sdkmanager_gdo_value_get(feature, "gnsdk_val_video_feature_synopsis", 1, &synopsis) == 0 &&
        synopsis && *synopsis) {
      std::lock_guard<std::mutex> lock(mutex_);
      synopsis_ = std::string(synopsis);
    }
    gnsdk_uint32_t count = 0;
    // On failure the count is set to 0, which skips the loop but keeps the title and synopsis
    // found so far.
    if (sdk.gnsdk_sdkmanager_gdo_child_count(feature, kCreditKey, &count) != 0) {
      DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_gdo_child_count() failed");
      count = 0;
    }
    // Runs from 1 to `count` inclusive, to match the SDK's ordinals. The first credit that cannot
    // be fetched ends the loop, and those gathered before it are kept.
    for (gnsdk_uint32_t i = 1; i <= count; ++i) {
      gnsdk_gdo_handle_t credit = nullptr;
      if (sdk.gnsdk_sdkmanager_gdo_child_get(feature, kCreditKey, i, &credit) != 0) {
        DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_gdo_child_get() failed");
        break;
      }
      // Built up as name, contributor type, parent type and role, with missing parts left out.
      // Name "N", display "Actor", parent "Cast" and role "Hero" give "N - Actor (Cast) - Hero";
      // without the contributors list it is "N - Hero". A credit without a name is still added, as
      // an empty text.
      std::string text;
      gnsdk_cstr_t name = nullptr;
      if (sdk.gnsdk_sdkmanager_gdo_value_get(credit, "gnsdk_val_video_credit_name", 1, &name) == 0 && name) {
        text = name;
        DumpMsgA("[PyJacketon.cpp] Get credit %s", name);
        gnsdk_list_element_handle_t element = nullptr;
        // The slot is null when LoadList failed, and the credit then goes without its types.
        if (handles.lists[kContributors] &&
            sdk.gnsdk_sdkmanager_list_get_element_by_gdo(handles.lists[kContributors], credit, 1, 0, &element) == 0 &&
            element) {
          gnsdk_cstr_t display = nullptr;
          if (sdk.gnsdk_sdkmanager_list_element_get_display_string(element, &display) == 0 && display) {
            text += std::string(" - ") + display;
            DumpMsgA(" - %s", display);
          }
          gnsdk_list_element_handle_t parent = nullptr;
          gnsdk_cstr_t parentDisplay = nullptr;
          if (sdk.gnsdk_sdkmanager_list_element_get_parent(element, &parent) == 0 && parent &&
              sdk.gnsdk_sdkmanager_list_element_get_display_string(parent, &parentDisplay) == 0 && parentDisplay) {
            text += std::string(" (") + parentDisplay + ")";
            DumpMsgA(" (%s)", parentDisplay);
          }
        }
        gnsdk_cstr_t role = nullptr;
        if (sdk.gnsdk_sdkmanager_gdo_value_get(credit, "gnsdk_val_video_credit_role", 1, &role) == 0 && role) {
          text += std::string(" - ") + role;
          DumpMsgA(" - %s", role);
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        credits_.push_back(std::move(text));
      }
      // `text` is a copy, so the credit and the names read from it can go now.
      sdk.gnsdk_sdkmanager_gdo_release(credit);
    }
  }

  // 10. Release the walk, fetch the cover art, release the answer.
  for (gnsdk_gdo_handle_t object : {disc, side, layer, feature})
    if (object) sdk.gnsdk_sdkmanager_gdo_release(object);
  // Runs while the answer is still held, since the link query was pointed at it. Its outcome does
  // not change the result of the disc query.
  RetrieveLinkContent(linkQuery);
  sdk.gnsdk_sdkmanager_gdo_release(product);
  if (sdk.gnsdk_sdkmanager_gdo_release(response) != 0) {
    DumpMsgA("[PyJacketon.cpp] gnsdk_sdkmanager_gdo_release() failed");
    return 0;
  }
  return 1;
}

// Fetches the medium cover, decodes it and puts it into cover_. Each way out before the last line
// leaves cover_ as it was.
void PyJacketon::RetrieveLinkContent(gnsdk_link_query_handle_t linkQuery) {
  const GnsdkEntries& sdk = Sdk();
  if (sdk.gnsdk_link_query_option_set(linkQuery, "gnsdk_link_imagesize", "medium") != 0) {
    Failed("gnsdk_link_query_option_set");
    return;
  }
  gnsdk_uint32_t dataType = 0;
  void* buffer = nullptr;
  size_t size = 0;
  const gnsdk_error_t error =
      sdk.gnsdk_link_query_content_retrieve(linkQuery, kGnsdkLinkCoverArt, 1, &dataType, &buffer, &size);
  if (error != 0) {
    DumpMsgA("[PyJacketon.cpp] Cover-Art not found\n");
    // "Not found" is an ordinary answer, so just the other errors get this second message.
    if (error != kGnsdkLinkNotFound) DumpMsgA("[PyJacketon.cpp] gnsdk_link_query_content_retrieve() failed");
    return;
  }
  DumpMsgA("[PyJacketon.cpp] RETRIEVED: Medium cover art: %d byte JPEG\n", static_cast<int>(size));
  std::unique_ptr<Gdiplus::Bitmap> cover;
  if (buffer && size > 0) {
    cover = Gdiplus::Bitmap::FromMemory(buffer, size);
    // Only a picture that decodes becomes the cover.
    if (cover && (cover->Pixels() == nullptr || cover->GetLastStatus() != Gdiplus::Ok)) cover.reset();
  }
  // Freed after the picture has been decoded and tested, because FromMemory reads from this
  // buffer. It is freed for an undecodable picture too.
  if (sdk.gnsdk_link_query_content_free(buffer) != 0) Failed("gnsdk_link_query_content_free");
  if (!cover) return;
  // Marked before the picture is published through cover_, so no getter can hand it out unmarked.
  cover->SetHeldByOwner(true);
  std::lock_guard<std::mutex> lock(mutex_);
  // Replacing the pointer destroys the previous picture.
  cover_ = std::move(cover);
}

// ---- Workers ----

int PyJacketon::StartWorker(std::mutex& starter, HANDLE& worker, LPTHREAD_START_ROUTINE proc, bool init) {
  return WithoutInterpreterLock([&] {
    std::lock_guard<std::mutex> starting(starter);
    if (worker) {
      WaitForSingleObject(worker, INFINITE);
      CloseHandle(worker);
      worker = nullptr;
    }
    if (init) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before the thread exists. A query started right after QueryGNSDK then waits for
      // the init, even if the init thread has not had its turn yet.
      ++initWorkersPending_;
    }
    worker = CreateThread(nullptr, 0, proc, this, 0, nullptr);
    if (!worker && init) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // No thread means no InitRun to lower the count, and waiters would otherwise hang. They
        // are notified because their test depends on this count.
        --initWorkersPending_;
      }
      initIdle_.notify_all();
    }
    return worker ? 1 : 0;
  });
}

// Holds `starter` during the wait, so no new worker of this kind can start meanwhile. Clearing the
// handle makes a second call return at once.
void PyJacketon::WaitForWorker(std::mutex& starter, HANDLE& worker) {
  std::lock_guard<std::mutex> starting(starter);
  if (!worker) return;
  WaitForSingleObject(worker, INFINITE);
  CloseHandle(worker);
  worker = nullptr;
}

// Must be called without mutex_, which the workers need in order to finish.
void PyJacketon::WaitForWorkers() {
  WaitForWorker(initStarter_, initWorker_);
  WaitForWorker(queryStarter_, queryWorker_);
}

// Answers 1 when the thread was started; whether the init succeeded is not told by this result.
int PyJacketon::QueryGNSDK() {
  return StartWorker(initStarter_, initWorker_, &PyJacketon::InitGNSDKThreadProc, true);
}

int PyJacketon::QueryDVDInfo() {
  return StartWorker(queryStarter_, queryWorker_, &PyJacketon::QueryThreadProc, false);
}

// Posts the message whether or not the init succeeded, so a script that waits for the callback is
// not left hanging.
DWORD PyJacketon::InitGNSDKThreadProc(void* parameter) {
  auto* self = static_cast<PyJacketon*>(parameter);
  {
    // The block ends the run before the message is posted, so whoever reacts to it does not find
    // this init still marked as running.
    InitRun run(*self, true);
    self->RunInit();
  }
  // This object's own window, whatever other objects exist.
  PostMessageW(self->Window(), WM_COVER_INITDONE, 0, 0);
  return 0;
}

DWORD PyJacketon::QueryThreadProc(void* parameter) {
  auto* self = static_cast<PyJacketon*>(parameter);
  {
    std::unique_lock<std::mutex> lock(self->mutex_);
    // Waits for pending inits as well as a running one, so QueryGNSDK followed directly by
    // QueryDVDInfo works. With no init under way it passes at once, and QueryDiscInfo then checks
    // initialised_ itself.
    self->initIdle_.wait(lock, [self] { return !self->initRunning_ && self->initWorkersPending_ == 0; });
  }
  self->QueryDiscInfo();
  // Posted after the results are stored, and also after a failed query; the message carries no
  // result.
  PostMessageW(self->Window(), WM_COVER_QUERYDONE, 0, 0);
  return 0;
}

// Posting moves the event from the worker to the window's own thread, where the script's callable
// is called with the event name and two zeros. Both messages are still passed on to the base
// class.
LRESULT PyJacketon::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COVER_INITDONE) CallWithGIL("sii", "DVDCOVER_INITGNSDK_COMPLETE", 0, 0);
  if (message == WM_COVER_QUERYDONE) CallWithGIL("sii", "DVD_COVER_QUERY_COMPLETE", 0, 0);
  return PyCallbackWnd::OnMessage(message, wparam, lparam);
}

// ---- Script getters ----

int PyJacketon::SetCallback(PyObject* callable) {
  SetCallable(callable);
  return 1;
}

std::string PyJacketon::GetDVDTitle() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The script gets this text until a query has stored a title.
  return title_.empty() ? "UnKnown" : title_;
}

std::string PyJacketon::GetDVDSynopsis() {
  std::lock_guard<std::mutex> lock(mutex_);
  return synopsis_ ? *synopsis_ : "UnKnown";
}

// Lends the picture out; cover_ keeps the ownership. The pointer ends with FreeDVDCoverBitmap or
// when a later query stores a new cover.
Gdiplus::Bitmap* PyJacketon::GetDVDCoverBitmap() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cover_.get();
}

// Gives (0, 0) when there is no cover. The Python tuple is built after mutex_ is released.
PyObject* PyJacketon::GetDVDCoverSize() {
  int width = 0;
  int height = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cover_) {
      width = static_cast<int>(cover_->GetWidth());
      height = static_cast<int>(cover_->GetHeight());
    }
  }
  return Py_BuildValue("(ii)", width, height);
}

// Returns the text "empty" and not an empty list when there are no credits, so the caller has to
// expect both types.
PyObject* PyJacketon::GetCreditStrings() {
  std::vector<std::string> credits;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied so that no Python object is created while mutex_ is held, which keeps workers from
    // being blocked by the interpreter.
    credits = credits_;
  }
  if (credits.empty()) return PyUnicode_FromString("empty");
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(credits.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < credits.size(); ++i) {
    // With "replace", bytes that are not valid UTF-8 become replacement characters and do not make
    // the whole list fail.
    PyObject* text =
        PyUnicode_DecodeUTF8(credits[i].data(), static_cast<Py_ssize_t>(credits[i].size()), "replace");
    if (!text) {
      // Dropping the list also drops the texts already in it; slots not yet filled are null, which
      // the list tolerates.
      Py_DECREF(list);
      return nullptr;
    }
    // Takes over the reference to `text`, so it is not released here.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), text);
  }
  return list;
}

int PyJacketon::FreeDVDCoverBitmap() {
  // Takes the picture out under the lock but destroys it on return, when the lock is free again.
  // Without a cover this does nothing and still answers 1.
  std::unique_ptr<Gdiplus::Bitmap> cover;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cover = std::move(cover_);
  }
  return 1;
}
