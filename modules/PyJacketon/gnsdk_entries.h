// The entries of the disc identification SDK that the disc cover module
// calls, by library: the SDK manager ("GNSDK_SDKMANAGER"), video-ID
// ("GNSDK_VIDEOID") and link ("GNSDK_LINK"). The SDK is an outside
// component loaded at run time; this header is all its test double needs.
//
// Every entry returns 0 for success. Handles are the SDK's own objects,
// opaque here. Texts are 8-bit (UTF-8). Two entries are exported by
// ordinal only in the SDK's Windows build; they carry the names
// gnsdk_videoid_query_resolve (video-ID 16) and gnsdk_link_shutdown (link 2).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Zero is success; other values are compared whole or by their low 16 bits. For 0x10840003 the
// mask 0xFFFF leaves 3, which equals kGnsdkNotFoundCondition, so the type has to stay unsigned and
// 32 bits wide.
typedef uint32_t gnsdk_error_t;
// Carries counts, flags and ordinals. The module passes child and value ordinals starting at 1, so
// a loop over a count runs from 1 up to and including it.
typedef uint32_t gnsdk_uint32_t;
// Needed for the log's max_size, for which the module passes 0.
typedef uint64_t gnsdk_uint64_t;
// Four bytes, not a C++ bool: gnsdk_sdkmanager_list_update writes its answer through a pointer to
// this type, and a one-byte variable there would have its neighbours overwritten.
typedef int32_t gnsdk_bool_t;
// Also the type of texts the SDK lends out, such as values and display strings. They are not given
// to gnsdk_sdkmanager_string_free; the module copies what it keeps into a std::string before it
// releases the object they came from.
typedef const char* gnsdk_cstr_t;
// Text handed over by the two serialize entries. The caller gives it back with
// gnsdk_sdkmanager_string_free, not with free or delete, once its content has been written out.
typedef char* gnsdk_str_t;
// Status callbacks are never given (always null here).
typedef void* gnsdk_callback_t;

// Declared but not defined, so a handle can be passed on and tested for null but not looked into.
// All handle types below alias the same pointer type: the compiler accepts a user where a client
// is expected, so the argument order of a call has to be checked by eye.
struct gnsdk_object_s;
// Filled by gnsdk_sdkmanager_initialize and then needed by the initialize entries of the other two
// libraries. It has no release entry; gnsdk_sdkmanager_shutdown, which takes no argument, ends it.
typedef gnsdk_object_s* gnsdk_manager_handle_t;
// Made from the client id, client tag and application version. Registering a user, retrieving or
// updating a list and creating a query need it, so it comes before all of those.
typedef gnsdk_object_s* gnsdk_client_handle_t;
// Comes from a stored text (user_deserialize) or from a new registration (user_register_new); both
// kinds go back through gnsdk_sdkmanager_user_release.
typedef gnsdk_object_s* gnsdk_user_handle_t;
// Comes from list_retrieve or list_deserialize. A deserialized list can be brought up to date with
// list_update, whose flag tells whether the saved text needs writing again.
typedef gnsdk_object_s* gnsdk_list_handle_t;
// An entry inside a list, found through a gdo or as the parent of another element. No release
// entry is declared for it, so use it while its list is still held.
typedef gnsdk_object_s* gnsdk_list_element_handle_t;
// A node of an answer. gdo_child_get steps down by key and ordinal and yields a handle of its own,
// which is released with gdo_release separately from its parent's.
typedef gnsdk_object_s* gnsdk_gdo_handle_t;
// Takes the table of contents first and then looks for products; the same query also resolves an
// answer that is not exact.
typedef gnsdk_object_s* gnsdk_videoid_query_handle_t;
// Must be given a gdo with gnsdk_link_query_set_gdo before content is retrieved through it.
typedef gnsdk_object_s* gnsdk_link_query_handle_t;

}  // extern "C"

// X(name, parameter list). Each entry returns gnsdk_error_t.
#define LUMI_GNSDK_MANAGER_ENTRIES(X)                                                                        \
  X(gnsdk_sdkmanager_initialize, (gnsdk_manager_handle_t * manager))                                         \
  X(gnsdk_sdkmanager_logging_register_package, (gnsdk_uint32_t package_id, gnsdk_cstr_t package_name))       \
  X(gnsdk_sdkmanager_logging_enable, (gnsdk_cstr_t log_path, gnsdk_uint32_t package_id,                      \
                                      gnsdk_uint32_t filter, gnsdk_uint32_t options,                          \
                                      gnsdk_uint64_t max_size, gnsdk_bool_t archive))                         \
  X(gnsdk_sdkmanager_client_create, (gnsdk_cstr_t client_id, gnsdk_cstr_t client_tag,                        \
                                     gnsdk_cstr_t app_version, gnsdk_client_handle_t * client))               \
  X(gnsdk_sdkmanager_client_release, (gnsdk_client_handle_t client))                                         \
  X(gnsdk_sdkmanager_user_deserialize, (gnsdk_cstr_t serialized, gnsdk_cstr_t reserved,                      \
                                        gnsdk_user_handle_t * user))                                          \
  X(gnsdk_sdkmanager_user_register_new, (gnsdk_client_handle_t client, gnsdk_cstr_t reserved,                \
                                         gnsdk_user_handle_t * user))                                         \
  X(gnsdk_sdkmanager_user_serialize, (gnsdk_user_handle_t user, gnsdk_str_t * serialized))                   \
  X(gnsdk_sdkmanager_user_release, (gnsdk_user_handle_t user))                                               \
  X(gnsdk_sdkmanager_string_free, (gnsdk_str_t text))                                                         \
  X(gnsdk_sdkmanager_list_retrieve, (gnsdk_cstr_t list_type, gnsdk_cstr_t language, gnsdk_cstr_t region,     \
                                     gnsdk_cstr_t descriptor, gnsdk_client_handle_t client,                   \
                                     gnsdk_user_handle_t user, gnsdk_callback_t callback,                     \
                                     void* callback_data, gnsdk_list_handle_t* list))                         \
  X(gnsdk_sdkmanager_list_deserialize, (gnsdk_cstr_t serialized, gnsdk_list_handle_t * list))                \
  X(gnsdk_sdkmanager_list_update, (gnsdk_list_handle_t list, gnsdk_client_handle_t client,                   \
                                   gnsdk_user_handle_t user, gnsdk_callback_t callback, void* callback_data,  \
                                   gnsdk_bool_t* updated))                                                    \
  X(gnsdk_sdkmanager_list_serialize, (gnsdk_list_handle_t list, gnsdk_str_t * serialized))                   \
  X(gnsdk_sdkmanager_list_release, (gnsdk_list_handle_t list))                                               \
  X(gnsdk_sdkmanager_list_get_element_by_gdo, (gnsdk_list_handle_t list, gnsdk_gdo_handle_t gdo,             \
                                               gnsdk_uint32_t ordinal, gnsdk_uint32_t level,                  \
                                               gnsdk_list_element_handle_t * element))                        \
  X(gnsdk_sdkmanager_list_element_get_display_string, (gnsdk_list_element_handle_t element,                  \
                                                       gnsdk_cstr_t * display))                               \
  X(gnsdk_sdkmanager_list_element_get_parent, (gnsdk_list_element_handle_t element,                          \
                                               gnsdk_list_element_handle_t * parent))                         \
  X(gnsdk_sdkmanager_gdo_child_count, (gnsdk_gdo_handle_t gdo, gnsdk_cstr_t child_key,                       \
                                       gnsdk_uint32_t * count))                                               \
  X(gnsdk_sdkmanager_gdo_child_get, (gnsdk_gdo_handle_t gdo, gnsdk_cstr_t child_key, gnsdk_uint32_t ordinal, \
                                     gnsdk_gdo_handle_t * child))                                             \
  X(gnsdk_sdkmanager_gdo_value_get, (gnsdk_gdo_handle_t gdo, gnsdk_cstr_t value_key, gnsdk_uint32_t ordinal, \
                                     gnsdk_cstr_t * value))                                                   \
  X(gnsdk_sdkmanager_gdo_release, (gnsdk_gdo_handle_t gdo))                                                  \
  X(gnsdk_sdkmanager_shutdown, ())

// Call order: initialize with the manager, create a query, set its table of contents, find
// products, resolve when the match value is neither 0 nor 1, then release the query and shut down.
// A name here is also the text looked up in the library, so it must match the export to the
// letter.
#define LUMI_GNSDK_VIDEOID_ENTRIES(X)                                                                        \
  X(gnsdk_videoid_initialize, (gnsdk_manager_handle_t manager))                                              \
  X(gnsdk_videoid_shutdown, ())                                                                              \
  X(gnsdk_videoid_query_create, (gnsdk_client_handle_t client, gnsdk_user_handle_t user,                     \
                                 gnsdk_callback_t callback, void* callback_data,                              \
                                 gnsdk_videoid_query_handle_t* query))                                        \
  X(gnsdk_videoid_query_release, (gnsdk_videoid_query_handle_t query))                                       \
  X(gnsdk_videoid_query_set_toc_string, (gnsdk_videoid_query_handle_t query, gnsdk_cstr_t toc,               \
                                         gnsdk_uint32_t flags))                                               \
  X(gnsdk_videoid_query_find_video_products, (gnsdk_videoid_query_handle_t query, gnsdk_uint32_t * match,    \
                                              gnsdk_gdo_handle_t * response))                                 \
  X(gnsdk_videoid_query_resolve, (gnsdk_videoid_query_handle_t query, gnsdk_gdo_handle_t response,           \
                                  gnsdk_uint32_t flags, gnsdk_gdo_handle_t * resolved))

// Call order: initialize with the manager, create a query, set its gdo and options, then retrieve
// content. A retrieved buffer belongs to the SDK's allocator and goes back through
// gnsdk_link_query_content_free.
#define LUMI_GNSDK_LINK_ENTRIES(X)                                                                           \
  X(gnsdk_link_initialize, (gnsdk_manager_handle_t manager))                                                 \
  X(gnsdk_link_shutdown, ())                                                                                 \
  X(gnsdk_link_query_create, (gnsdk_client_handle_t client, gnsdk_user_handle_t user,                        \
                              gnsdk_callback_t callback, void* callback_data, gnsdk_link_query_handle_t* query)) \
  X(gnsdk_link_query_set_gdo, (gnsdk_link_query_handle_t query, gnsdk_gdo_handle_t gdo))                     \
  X(gnsdk_link_query_option_set, (gnsdk_link_query_handle_t query, gnsdk_cstr_t key, gnsdk_cstr_t value))    \
  X(gnsdk_link_query_options_clear, (gnsdk_link_query_handle_t query))                                       \
  X(gnsdk_link_query_content_retrieve, (gnsdk_link_query_handle_t query, gnsdk_uint32_t content_type,        \
                                        gnsdk_uint32_t item, gnsdk_uint32_t * data_type, void** buffer,       \
                                        size_t* size))                                                        \
  X(gnsdk_link_query_content_free, (void* buffer))

// One function pointer type per entry: <name>_fn.
#define LUMI_GNSDK_ENTRY_TYPE(name, params) typedef gnsdk_error_t(*name##_fn) params;
extern "C" {
// The parameter list keeps its own parentheses, so its commas do not split the macro argument:
// X(gnsdk_videoid_shutdown, ()) becomes typedef gnsdk_error_t(*gnsdk_videoid_shutdown_fn)(). The
// lists are expanded again for the fields of GnsdkEntries and for the lookups in
// GnsdkLibrary::Load, so one new row adds the type, the pointer and the lookup together.
LUMI_GNSDK_MANAGER_ENTRIES(LUMI_GNSDK_ENTRY_TYPE)
LUMI_GNSDK_VIDEOID_ENTRIES(LUMI_GNSDK_ENTRY_TYPE)
LUMI_GNSDK_LINK_ENTRIES(LUMI_GNSDK_ENTRY_TYPE)
}
#undef LUMI_GNSDK_ENTRY_TYPE

// Values the module passes or checks.
constexpr gnsdk_uint32_t kGnsdkLoggingPackage = 193;
// The package_id given when logging is enabled; the module's own package, 193, is the one it
// registers.
constexpr gnsdk_uint32_t kGnsdkLoggingAllPackages = 254;
// Passed as the filter argument of gnsdk_sdkmanager_logging_enable.
constexpr gnsdk_uint32_t kGnsdkLoggingFilter = 3;
// Just the top eight bits are set. The value is above the largest signed 32-bit number, so it must
// be held unsigned.
constexpr gnsdk_uint32_t kGnsdkLoggingOptions = 0xFF000000u;
// The content_type for gnsdk_link_query_content_retrieve, used together with item 1.
constexpr gnsdk_uint32_t kGnsdkLinkCoverArt = 1;
// The link library's "not found" (no cover art for the product).
constexpr gnsdk_error_t kGnsdkLinkNotFound = 0x10840003u;
// Low 16 bits of a value read that found nothing.
constexpr gnsdk_error_t kGnsdkNotFoundCondition = 3;
