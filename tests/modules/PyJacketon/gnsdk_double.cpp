// Double of the disc identification SDK: every entry of the three
// libraries in one shared object, which the tests place beside the module
// under all three library names (one file, so one loaded copy and one
// state). It records each call with its arguments, answers as the test
// scripts it, and keeps every object it hands out to the end (the module
// never releases some of them). A test can hold the calls of one entry.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "PyJacketon/gnsdk_entries.h"

// C linkage keeps each name unmangled and default visibility keeps it exported even when the build
// hides symbols, so both the SDK entries and the GnsdkDouble_ controls can be looked up by plain
// name. Every entry follows one path: take the lock, log, perhaps wait in a hold, perhaps answer a
// scripted failure, and then fill its out parameters from the script. The controls write that same
// script under the same lock, so a test can change it between calls or while a call is held.
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

// All the handles the double gives out point to this one struct, whatever handle type the entry
// declares. The kind tells them apart: the entries compare it to decide which children and values
// an object has.
struct gnsdk_object_s {
  std::string name;  // kind#number, as logged
  std::string kind;
  // Zero-based index into g_credits for credits, elements and parents, while the SDK's ordinals
  // start at 1.
  size_t index = 0;  // a credit's or list element's number
  // For a list it holds the type. For a gdo it is overwritten by each value that is read, so a
  // pointer handed out earlier from the same object does not keep its old value.
  std::string text;  // a value handed out as gnsdk_cstr_t
};

namespace {

// The double matches the module's header entry for entry.
#define CHECK_ENTRY_TYPE(name, params) \
  static_assert(std::is_same<decltype(&::name), name##_fn>::value, #name " differs from the header");

// kFailed answers list text that does not deserialize; kNotFound answers a child, value, element
// or parent that the script does not hold.
constexpr gnsdk_error_t kFailed = 0x90000001u;
constexpr gnsdk_error_t kNotFound = 0x10000003u;

// An absent part makes the call that asks for it answer kNotFound, while an empty string is a
// value that is present. Name and role are read from the credit itself, display through a list
// element, and parent through that element's parent.
struct Credit {
  std::optional<std::string> name, display, parent, role;
};

// Guards all the state below. An entry keeps it from its first line to its return, except while it
// waits in a hold.
std::mutex g_mu;
// Signals both ways: to the test that a call has reached the hold, and to held calls that the hold
// is over. Waiters of both kinds share it, hence notify_all and a predicate on each wait.
std::condition_variable g_cv;
// Owned through pointers so that a handle's address stays the same when the vector grows. A reset
// does not clear it, so handles made before a reset still point to live objects.
std::vector<std::unique_ptr<gnsdk_object_s>> g_objects;
// Last number given out for each kind. A reset leaves it alone, so numbering goes on: if client#1
// was made before a reset, the next client is client#2.
std::map<std::string, int> g_counts;
std::string g_log;
// Keyed by the entry's full function name, as __func__ spells it.
std::map<std::string, gnsdk_error_t> g_fail;
std::string g_user_text;
int g_list_updated = 0;
gnsdk_uint32_t g_match = 1;
gnsdk_uint32_t g_products = 1;
std::optional<std::string> g_title, g_synopsis;
std::vector<Credit> g_credits;
std::string g_cover;
gnsdk_error_t g_cover_error = 0;
std::string g_last_toc;
// One name, so one entry can be held at a time; empty means no hold.
std::string g_hold_entry;
int g_held = 0;
int g_max_held = 0;

// Puts the script back to its defaults: one match, one product, no title, no synopsis and no
// credits. The caller must hold g_mu, except at load. It leaves g_objects and g_counts as they
// are.
void ResetScript() {
  g_log.clear();
  g_fail.clear();
  g_user_text = "user-text";
  g_list_updated = 0;
  g_match = 1;
  g_products = 1;
  g_title.reset();
  g_synopsis.reset();
  g_credits.clear();
  g_cover.clear();
  // Until a test calls GnsdkDouble_SetCover, retrieving a cover answers this code.
  g_cover_error = kGnsdkLinkNotFound;
  g_last_toc.clear();
  g_hold_entry.clear();
  g_held = 0;
  g_max_held = 0;
}

// Sets the defaults when the library is loaded, before any test calls Reset. It must stay below
// the globals it writes, because objects in one source file are constructed in the order of their
// definition.
struct Init {
  Init() { ResetScript(); }
} g_init;

// Creates an object that g_objects owns and returns a plain pointer to use as a handle. The count
// is raised before use, so the first of a kind is number 1, as in "client#1". The caller must hold
// g_mu, since both the counts and the list change.
gnsdk_object_s* Make(const std::string& kind, size_t index = 0, const std::string& text = "") {
  auto object = std::make_unique<gnsdk_object_s>();
  object->name = kind + "#" + std::to_string(++g_counts[kind]);
  object->kind = kind;
  object->index = index;
  object->text = text;
  g_objects.push_back(std::move(object));
  return g_objects.back().get();
}

// Null handles and null strings are logged as the word "null", so a test can check that an
// argument was passed as null.
std::string N(const gnsdk_object_s* object) { return object ? object->name : "null"; }
std::string S(const char* text) { return text ? text : "null"; }
std::string U(uint64_t value) { return std::to_string(value); }

// Logs the call; holds it while the test holds its entry; answers the
// failure the test set for it, else 0.
gnsdk_error_t Enter(std::unique_lock<std::mutex>& lock, const char* entry, const std::string& args) {
  // Gives "first();second()" with no separator at either end, also after TakeLog has emptied the
  // log.
  if (!g_log.empty()) g_log += ";";
  // Logged before the hold and the failure lookup, so calls that are held or that fail appear in
  // the log too.
  g_log += std::string(entry) + "(" + args + ")";
  if (g_hold_entry == entry) {
    ++g_held;
    if (g_held > g_max_held) g_max_held = g_held;
    // Wakes GnsdkDouble_WaitHeld, which waits for g_held to rise above zero.
    g_cv.notify_all();
    // The wait gives up g_mu, so other entries and the test's controls can run meanwhile, and a
    // second call of this entry can join the hold. The predicate looks for this entry's own name,
    // so moving the hold to another entry also satisfies it.
    g_cv.wait(lock, [&] { return g_hold_entry != entry; });
    --g_held;
  }
  // Looked up after the wait, so a failure that the test sets while the call is held applies to
  // that call.
  auto it = g_fail.find(entry);
  return it == g_fail.end() ? 0 : it->second;
}

// Must be the first statement of an entry and stand there once, since it declares lock and failure
// in the entry's own scope. The lock therefore lasts until the entry returns, and the argument
// text is built under it. A scripted failure returns before any out parameter is written. __func__
// expands inside the entry, so the log shows the entry's name.
#define ENTER(args)                          \
  std::unique_lock<std::mutex> lock(g_mu);   \
  const gnsdk_error_t failure = Enter(lock, __func__, args); \
  if (failure) return failure

// Copies the text with malloc, because gnsdk_sdkmanager_string_free hands it to free. The extra
// byte takes the terminating NUL: "list:abc" has 8 characters and needs 9 bytes.
char* Duplicate(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

// ---- SDK manager ----

DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_initialize(gnsdk_manager_handle_t* manager) {
  ENTER("");
  *manager = Make("manager");
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_logging_register_package(gnsdk_uint32_t id, gnsdk_cstr_t name) {
  ENTER(U(id) + "," + S(name));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_logging_enable(gnsdk_cstr_t path, gnsdk_uint32_t package,
                                                            gnsdk_uint32_t filter, gnsdk_uint32_t options,
                                                            gnsdk_uint64_t max_size, gnsdk_bool_t archive) {
  ENTER(S(path) + "," + U(package) + "," + U(filter) + "," + U(options) + "," + U(max_size) + "," + U(archive));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_client_create(gnsdk_cstr_t id, gnsdk_cstr_t tag, gnsdk_cstr_t version,
                                                           gnsdk_client_handle_t* client) {
  ENTER(S(id) + "," + S(tag) + "," + S(version));
  *client = Make("client");
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_client_release(gnsdk_client_handle_t client) {
  // Like the other release entries this one just logs. The object stays in g_objects, so its name
  // can still be read if the handle turns up in a later call.
  ENTER(N(client));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_user_deserialize(gnsdk_cstr_t serialized, gnsdk_cstr_t reserved,
                                                              gnsdk_user_handle_t* user) {
  ENTER(S(serialized) + "," + S(reserved));
  *user = Make("user");
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_user_register_new(gnsdk_client_handle_t client, gnsdk_cstr_t reserved,
                                                               gnsdk_user_handle_t* user) {
  ENTER(N(client) + "," + S(reserved));
  *user = Make("user");
  return 0;
}
// The string belongs to the caller, who gives it back through gnsdk_sdkmanager_string_free.
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_user_serialize(gnsdk_user_handle_t user, gnsdk_str_t* serialized) {
  ENTER(N(user));
  *serialized = Duplicate(g_user_text);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_user_release(gnsdk_user_handle_t user) {
  ENTER(N(user));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_string_free(gnsdk_str_t text) {
  // The log line is built from the text, so it must come before the free. A scripted failure
  // returns here and leaves the string allocated.
  ENTER(S(text));
  std::free(text);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_list_retrieve(gnsdk_cstr_t type, gnsdk_cstr_t language,
                                                           gnsdk_cstr_t region, gnsdk_cstr_t descriptor,
                                                           gnsdk_client_handle_t client, gnsdk_user_handle_t user,
                                                           gnsdk_callback_t callback, void* data,
                                                           gnsdk_list_handle_t* list) {
  // The callback and its data share one word in the log: "null" means that both were null,
  // "callback" that at least one was set.
  ENTER(S(type) + "," + S(language) + "," + S(region) + "," + S(descriptor) + "," + N(client) + "," + N(user) +
        "," + (callback || data ? "callback" : "null"));
  *list = Make("list", 0, S(type));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_list_deserialize(gnsdk_cstr_t serialized, gnsdk_list_handle_t* list) {
  // After the prefix check the text behind the five characters of "list:" becomes the list's type,
  // so "list:abc" gives a list whose text is "abc". Serializing that list gives "list:abc" again.
  ENTER(S(serialized));
  // Lists serialize as "list:<type>"; anything else does not deserialize.
  if (std::strncmp(serialized, "list:", 5) != 0) return kFailed;
  *list = Make("list", 0, serialized + 5);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_list_update(gnsdk_list_handle_t list, gnsdk_client_handle_t client,
                                                         gnsdk_user_handle_t user, gnsdk_callback_t callback,
                                                         void* data, gnsdk_bool_t* updated) {
  ENTER(N(list) + "," + N(client) + "," + N(user) + "," + (callback || data ? "callback" : "null"));
  *updated = g_list_updated;
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_list_serialize(gnsdk_list_handle_t list, gnsdk_str_t* serialized) {
  ENTER(N(list));
  *serialized = Duplicate("list:" + list->text);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_list_release(gnsdk_list_handle_t list) {
  // Logs the type beside the name, as in "list#2:abc", so a test can tell which list was released
  // without following the numbers.
  ENTER(N(list) + ":" + list->text);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_list_get_element_by_gdo(gnsdk_list_handle_t list, gnsdk_gdo_handle_t gdo,
                                                                     gnsdk_uint32_t ordinal, gnsdk_uint32_t level,
                                                                     gnsdk_list_element_handle_t* element) {
  ENTER(N(list) + ":" + list->text + "," + N(gdo) + "," + U(ordinal) + "," + U(level));
  // The kind is tested first, so the index is used for credits alone. It is looked up in the
  // current g_credits, so a credit handle must not be used after SetAnswer or Reset has emptied
  // them. Ordinal and level are logged and do not affect the answer.
  if (gdo->kind != "credit" || !g_credits[gdo->index].display) return kNotFound;
  *element = Make("element", gdo->index, *g_credits[gdo->index].display);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_list_element_get_display_string(gnsdk_list_element_handle_t element,
                                                                             gnsdk_cstr_t* display) {
  ENTER(N(element));
  *display = element->text.c_str();
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_list_element_get_parent(gnsdk_list_element_handle_t element,
                                                                     gnsdk_list_element_handle_t* parent) {
  ENTER(N(element));
  const Credit& credit = g_credits[element->index];
  // A parent carries its credit's index but has its own kind, so asking for a parent's parent
  // answers kNotFound and the chain ends after one step.
  if (element->kind != "element" || !credit.parent) return kNotFound;
  *parent = Make("parent", element->index, *credit.parent);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_gdo_child_count(gnsdk_gdo_handle_t gdo, gnsdk_cstr_t key,
                                                             gnsdk_uint32_t* count) {
  ENTER(N(gdo) + "," + S(key));
  const std::string k = key;
  // The product count is whatever the script says, but gdo_child_get hands out product 1 alone, so
  // a count of 3 imitates several matches without more objects behind them. Any other pair of kind
  // and key counts 0 and still succeeds.
  if (gdo->kind == "response" && k == "gnsdk_ctx_video_product!") *count = g_products;
  else if (gdo->kind == "feature" && k == "gnsdk_ctx_video_credit!") *count = static_cast<gnsdk_uint32_t>(g_credits.size());
  else *count = 0;
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_gdo_child_get(gnsdk_gdo_handle_t gdo, gnsdk_cstr_t key,
                                                           gnsdk_uint32_t ordinal, gnsdk_gdo_handle_t* child) {
  ENTER(N(gdo) + "," + S(key) + "," + U(ordinal));
  // The kind of the parent together with the key gives the kind of the child, which allows one way
  // down: response, product, disc, side, layer, feature, credit. A key used on the wrong level
  // finds nothing.
  static const std::map<std::pair<std::string, std::string>, std::string> kChildren = {
      {{"response", "gnsdk_ctx_video_product!"}, "product"}, {{"product", "gnsdk_ctx_video_disc!"}, "disc"},
      {{"disc", "gnsdk_ctx_video_side!"}, "side"},           {{"side", "gnsdk_ctx_video_layer!"}, "layer"},
      {{"layer", "gnsdk_ctx_video_feature!"}, "feature"},    {{"feature", "gnsdk_ctx_video_credit!"}, "credit"},
  };
  auto it = kChildren.find({gdo->kind, key});
  // Ordinals start at 1. Zero is refused here, before ordinal - 1 could wrap round to a huge
  // index.
  if (it == kChildren.end() || ordinal == 0) return kNotFound;
  // Credits go as far as the script has them: with three, ordinal 3 becomes index 2 and ordinal 4
  // is not found. The other kinds have a single child. Each successful get makes a new object, so
  // fetching the same child twice gives two numbers in the log.
  if (it->second == "credit") {
    if (ordinal > g_credits.size()) return kNotFound;
  } else if (ordinal != 1) {
    return kNotFound;
  }
  *child = Make(it->second, ordinal - 1);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_gdo_value_get(gnsdk_gdo_handle_t gdo, gnsdk_cstr_t key,
                                                           gnsdk_uint32_t ordinal, gnsdk_cstr_t* value) {
  ENTER(N(gdo) + "," + S(key) + "," + U(ordinal));
  const std::string k = key;
  // Points to the scripted value once kind and key fit together, and stays null for a pair the
  // double does not know.
  const std::optional<std::string>* found = nullptr;
  if (gdo->kind == "product" && k == "gnsdk_val_video_title_display") found = &g_title;
  if (gdo->kind == "feature" && k == "gnsdk_val_video_feature_synopsis") found = &g_synopsis;
  if (gdo->kind == "credit" && k == "gnsdk_val_video_credit_name") found = &g_credits[gdo->index].name;
  if (gdo->kind == "credit" && k == "gnsdk_val_video_credit_role") found = &g_credits[gdo->index].role;
  // An unknown pair and a known value that the script leaves absent give the same answer.
  if (!found || !*found) return kNotFound;
  // Copied into the object, so the pointer handed out does not depend on the script, which the
  // test may change later. The next value read from this object replaces it.
  gdo->text = **found;
  *value = gdo->text.c_str();
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_gdo_release(gnsdk_gdo_handle_t gdo) {
  ENTER(N(gdo));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_sdkmanager_shutdown() {
  ENTER("");
  return 0;
}

// ---- Video-ID ----

DOUBLE_EXPORT gnsdk_error_t gnsdk_videoid_initialize(gnsdk_manager_handle_t manager) {
  ENTER(N(manager));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_videoid_shutdown() {
  ENTER("");
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_videoid_query_create(gnsdk_client_handle_t client, gnsdk_user_handle_t user,
                                                       gnsdk_callback_t callback, void* data,
                                                       gnsdk_videoid_query_handle_t* query) {
  ENTER(N(client) + "," + N(user) + "," + (callback || data ? "callback" : "null"));
  *query = Make("videoid_query");
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_videoid_query_release(gnsdk_videoid_query_handle_t query) {
  ENTER(N(query));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_videoid_query_set_toc_string(gnsdk_videoid_query_handle_t query, gnsdk_cstr_t toc,
                                                               gnsdk_uint32_t flags) {
  // The table of contents is left out of the log line; tests read it through GnsdkDouble_LastToc.
  ENTER(N(query) + "," + U(flags));
  g_last_toc = S(toc);
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_videoid_query_find_video_products(gnsdk_videoid_query_handle_t query,
                                                                    gnsdk_uint32_t* match,
                                                                    gnsdk_gdo_handle_t* response) {
  // A response is made even when the scripted match or product count is 0, so the caller has an
  // object to release in that case too.
  ENTER(N(query));
  *match = g_match;
  *response = Make("response");
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_videoid_query_resolve(gnsdk_videoid_query_handle_t query,
                                                        gnsdk_gdo_handle_t response, gnsdk_uint32_t flags,
                                                        gnsdk_gdo_handle_t* resolved) {
  // The resolved object is again of kind "response", so the same child keys work on it. Its number
  // tells it from the one passed in, for example response#2 after response#1.
  ENTER(N(query) + "," + N(response) + "," + U(flags));
  *resolved = Make("response");
  return 0;
}

// ---- Link ----

DOUBLE_EXPORT gnsdk_error_t gnsdk_link_initialize(gnsdk_manager_handle_t manager) {
  ENTER(N(manager));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_link_shutdown() {
  ENTER("");
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_link_query_create(gnsdk_client_handle_t client, gnsdk_user_handle_t user,
                                                    gnsdk_callback_t callback, void* data,
                                                    gnsdk_link_query_handle_t* query) {
  ENTER(N(client) + "," + N(user) + "," + (callback || data ? "callback" : "null"));
  *query = Make("link_query");
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_link_query_set_gdo(gnsdk_link_query_handle_t query, gnsdk_gdo_handle_t gdo) {
  ENTER(N(query) + "," + N(gdo));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_link_query_option_set(gnsdk_link_query_handle_t query, gnsdk_cstr_t key,
                                                        gnsdk_cstr_t value) {
  ENTER(N(query) + "," + S(key) + "," + S(value));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_link_query_options_clear(gnsdk_link_query_handle_t query) {
  ENTER(N(query));
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_link_query_content_retrieve(gnsdk_link_query_handle_t query,
                                                              gnsdk_uint32_t content_type, gnsdk_uint32_t item,
                                                              gnsdk_uint32_t* data_type, void** buffer,
                                                              size_t* size) {
  ENTER(N(query) + "," + U(content_type) + "," + U(item));
  // Comes after the failures set through GnsdkDouble_Fail, which therefore win over the cover's
  // own code. No out parameter is written on this path.
  if (g_cover_error) return g_cover_error;
  *data_type = 1;
  *buffer = std::malloc(g_cover.size() + 1);
  // Copies exactly the cover's bytes, which may include NULs, so the caller must go by the size.
  // The one spare byte in the allocation keeps malloc from being asked for zero bytes when the
  // cover is empty; it is not set.
  std::memcpy(*buffer, g_cover.data(), g_cover.size());
  *size = g_cover.size();
  return 0;
}
DOUBLE_EXPORT gnsdk_error_t gnsdk_link_query_content_free(void* buffer) {
  // Logs a fixed word instead of the address, so the log is the same from run to run.
  ENTER(buffer ? "buffer" : "null");
  std::free(buffer);
  return 0;
}

// Expands to one static_assert for each entry in the header's lists, so a signature that differs
// from the header's stops the build. It stands below the definitions because decltype needs the
// names declared.
LUMI_GNSDK_MANAGER_ENTRIES(CHECK_ENTRY_TYPE)
LUMI_GNSDK_VIDEOID_ENTRIES(CHECK_ENTRY_TYPE)
LUMI_GNSDK_LINK_ENTRIES(CHECK_ENTRY_TYPE)

// ---- Test control ----

DOUBLE_EXPORT void GnsdkDouble_Reset() {
  std::lock_guard<std::mutex> lock(g_mu);
  ResetScript();
  // ResetScript has cleared the held entry's name, so calls still waiting in a hold must be woken
  // to see it.
  g_cv.notify_all();
}

// A failure code for every later call of `entry` (0 answers success again).
DOUBLE_EXPORT void GnsdkDouble_Fail(const char* entry, gnsdk_error_t code) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Code 0 removes the entry instead of storing a zero, so the map holds real failures alone.
  if (code) g_fail[entry] = code;
  else g_fail.erase(entry);
}

DOUBLE_EXPORT void GnsdkDouble_SetUser(const char* text) {
  std::lock_guard<std::mutex> lock(g_mu);
  // The text must not be null, unlike the title and synopsis of SetAnswer.
  g_user_text = text;
}

DOUBLE_EXPORT void GnsdkDouble_SetListUpdated(int updated) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_list_updated = updated;
}

// The answer to the next queries; a null title or synopsis is absent.
DOUBLE_EXPORT void GnsdkDouble_SetAnswer(gnsdk_uint32_t match, gnsdk_uint32_t products, const char* title,
                                         const char* synopsis) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_match = match;
  g_products = products;
  // Null becomes absent and answers kNotFound; "" stays a present, empty title.
  g_title = title ? std::optional<std::string>(title) : std::nullopt;
  g_synopsis = synopsis ? std::optional<std::string>(synopsis) : std::nullopt;
  // Each new answer starts without credits, so a test must call AddCredit after SetAnswer, not
  // before.
  g_credits.clear();
}

// A credit of the feature; null parts are absent (display: not in the
// contributors list).
DOUBLE_EXPORT void GnsdkDouble_AddCredit(const char* name, const char* display, const char* parent, const char* role) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto part = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
  // The order of the calls is the order of the ordinals: the first credit added is ordinal 1.
  g_credits.push_back(Credit{part(name), part(display), part(parent), part(role)});
}

// The cover art's bytes, or the retrieve's failure code when not 0.
DOUBLE_EXPORT void GnsdkDouble_SetCover(const char* bytes, size_t size, gnsdk_error_t error) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Null bytes give an empty cover whatever size is passed. The explicit size keeps NUL bytes
  // inside the image.
  g_cover.assign(bytes ? bytes : "", bytes ? size : 0);
  g_cover_error = error;
}

// Holds every call of `entry` until released.
DOUBLE_EXPORT void GnsdkDouble_Hold(const char* entry) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Takes the place of any earlier hold. Calls of this entry that are already past the check in
  // Enter are not stopped.
  g_hold_entry = entry;
}

// Blocks with no time limit until a call is inside the hold, and returns at once if one is there.
// Set the hold first, then start the call on another thread, or nothing will end the wait.
DOUBLE_EXPORT void GnsdkDouble_WaitHeld() {
  std::unique_lock<std::mutex> lock(g_mu);
  g_cv.wait(lock, [] { return g_held > 0; });
}

DOUBLE_EXPORT void GnsdkDouble_Release() {
  std::lock_guard<std::mutex> lock(g_mu);
  // Clears the name, which is what the held calls test for. Each then lowers g_held as it wakes,
  // while g_max_held keeps its peak for MaxHeld.
  g_hold_entry.clear();
  g_cv.notify_all();
}

// The most calls of the held entry that were inside it at once.
DOUBLE_EXPORT int GnsdkDouble_MaxHeld() {
  std::lock_guard<std::mutex> lock(g_mu);
  // Counted since the last reset. Two calls waiting together give 2; two calls held one after the
  // other give 1.
  return g_max_held;
}

// Copies what fits, always ends it with a NUL, and returns the full length so the caller can see a
// cut: "abcdef" into 4 bytes stores "abc" and returns 6. The size must be at least 1, since size -
// 1 is computed when the text does not fit.
static size_t CopyOut(const std::string& text, char* buffer, size_t size) {
  const size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return text.size();
}

// The calls since the last take, ";"-separated; returns the full length.
DOUBLE_EXPORT size_t GnsdkDouble_TakeLog(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  const size_t n = CopyOut(g_log, buffer, size);
  // Emptied even if the buffer was too small, so a part that did not fit cannot be fetched by a
  // second call.
  g_log.clear();
  return n;
}

// The last table of contents the module handed to the video-ID query.
DOUBLE_EXPORT size_t GnsdkDouble_LastToc(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Reading does not clear it, so it can be read again until the next query or a reset.
  return CopyOut(g_last_toc, buffer, size);
}
