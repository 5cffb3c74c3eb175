// The registry: HKLM, HKCU and HKCR stored in SQLite databases under the
// state root (HKLM and HKCR in MachineRoot()/registry/{hklm,hkcr}.db, HKCU in
// Root()/registry/hkcu.db), WAL journal.
//
// Promises:
// - Key and value names compare case-insensitively (ASCII) and keep the case
//   they were created with. Key paths use '\' and ignore a leading one (and
//   empty parts).
// - Value types REG_DWORD, REG_SZ, REG_BINARY; any other type is stored and
//   enumerated as the raw bytes given. The empty value name is the default
//   value. REG_SZ is stored as UTF-8 text plus one NUL whichever call wrote
//   it (text after an embedded NUL is dropped); the "A" calls read it as
//   stored, the "W" calls as UTF-16 plus NUL.
// - Results are Win32 error codes: ERROR_FILE_NOT_FOUND for a missing key or
//   value, ERROR_MORE_DATA when a buffer is short (the needed size is
//   returned, for enumerated names in characters with the NUL),
//   ERROR_NO_MORE_ITEMS past the end of an enumeration, ERROR_INVALID_HANDLE
//   for a closed or unknown key, ERROR_KEY_DELETED for an open key that was
//   deleted, ERROR_ACCESS_DENIED for a call the key was not opened for (as
//   on Windows: KEY_QUERY_VALUE, KEY_SET_VALUE, KEY_CREATE_SUB_KEY,
//   KEY_ENUMERATE_SUB_KEYS) or a database file that cannot be written,
//   ERROR_REGISTRY_CORRUPT when a database file is not a readable registry
//   database (it is never overwritten), ERROR_LOCK_VIOLATION when another
//   process holds the database longer than the busy time-out.
// - Each write is one transaction: several threads and processes can write
//   at once and lose nothing; a crash never leaves a half-written value.
// - Reads are served from an in-memory cache. Writers bump a change counter
//   (a small mapped file beside the database, "<hive>.gen") after each
//   commit; a read compares it with one atomic load, so a cached read costs
//   far less than a microsecond and still sees every committed write of any
//   process. A change of $LUMIDISC_ROOT is noticed too (open handles keep
//   the hive they were opened in).
// - Subkeys enumerate in case-insensitive name order, values in creation
//   order.
// - KEY_WOW64_64KEY / KEY_WOW64_32KEY are accepted; there is one view.
//   REG_OPTION_VOLATILE is accepted; such keys persist like any other.
#pragma once

#include <string>

#include "types/hresult.h"
#include "types/wintypes.h"

struct RegKeyHandle;
using HKEY = RegKeyHandle*;
using REGSAM = DWORD;

// Predefined roots, as on Windows.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Returned as LONG, as on Windows (an ERROR_* code).
LUMI_PLATFORM_API LONG RegOpenKeyExW(HKEY root, const char16_t* sub_key, DWORD options, REGSAM sam, HKEY* result);
LUMI_PLATFORM_API LONG RegOpenKeyExA(HKEY root, const char* sub_key, DWORD options, REGSAM sam, HKEY* result);
LUMI_PLATFORM_API LONG RegCreateKeyExW(HKEY root, const char16_t* sub_key, DWORD reserved, char16_t* klass,
                                       DWORD options, REGSAM sam, void* security, HKEY* result,
                                       DWORD* disposition);
LUMI_PLATFORM_API LONG RegCreateKeyExA(HKEY root, const char* sub_key, DWORD reserved, char* klass, DWORD options,
                                       REGSAM sam, void* security, HKEY* result, DWORD* disposition);
LUMI_PLATFORM_API LONG RegCloseKey(HKEY key);

// `data` may be null to ask for type and size; `size` is in bytes.
LUMI_PLATFORM_API LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, BYTE* data,
                                        DWORD* size);
LUMI_PLATFORM_API LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                                        DWORD* size);
LUMI_PLATFORM_API LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD reserved, DWORD type,
                                      const BYTE* data, DWORD size);
LUMI_PLATFORM_API LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                                      DWORD size);
LUMI_PLATFORM_API LONG RegDeleteValueW(HKEY key, const char16_t* name);
LUMI_PLATFORM_API LONG RegDeleteValueA(HKEY key, const char* name);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some, as on Windows).
LUMI_PLATFORM_API LONG RegDeleteKeyW(HKEY root, const char16_t* sub_key);
LUMI_PLATFORM_API LONG RegDeleteKeyA(HKEY root, const char* sub_key);
// Deletes a key and everything below it.
LUMI_PLATFORM_API LONG RegDeleteTreeW(HKEY root, const char16_t* sub_key);
LUMI_PLATFORM_API LONG RegDeleteTreeA(HKEY root, const char* sub_key);

// `name_length` is in characters, in: buffer size including the NUL, out:
// characters written without the NUL.
LUMI_PLATFORM_API LONG RegEnumKeyExW(HKEY key, DWORD index, char16_t* name, DWORD* name_length, DWORD* reserved,
                                     char16_t* klass, DWORD* class_length, FILETIME* last_write);
LUMI_PLATFORM_API LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD* reserved,
                                     char* klass, DWORD* class_length, FILETIME* last_write);
LUMI_PLATFORM_API LONG RegEnumValueW(HKEY key, DWORD index, char16_t* name, DWORD* name_length, DWORD* reserved,
                                     DWORD* type, BYTE* data, DWORD* size);
LUMI_PLATFORM_API LONG RegEnumValueA(HKEY key, DWORD index, char* name, DWORD* name_length, DWORD* reserved,
                                     DWORD* type, BYTE* data, DWORD* size);
LUMI_PLATFORM_API LONG RegQueryInfoKeyW(HKEY key, char16_t* klass, DWORD* class_length, DWORD* reserved,
                                        DWORD* sub_keys, DWORD* max_sub_key_length, DWORD* max_class_length,
                                        DWORD* values, DWORD* max_value_name_length, DWORD* max_value_length,
                                        DWORD* security_descriptor, FILETIME* last_write);

// One read of a value under a sub-key, as RegOpenKeyExA (KEY_READ),
// RegQueryValueExA and RegCloseKey give it together (the same answers and
// codes), without making a handle: for reads on a hot path.
LUMI_PLATFORM_API LONG RegQueryKeyValueA(HKEY root, const char* sub_key, const char* name, DWORD* type, BYTE* data,
                                         DWORD* size);

namespace lumi {

// Convenience reads for code that only wants a value.
LUMI_PLATFORM_API bool RegReadDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD& out);
LUMI_PLATFORM_API bool RegReadString(HKEY root, const std::string& sub_key, const std::string& name,
                                     std::string& out);
LUMI_PLATFORM_API bool RegWriteDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD value);
LUMI_PLATFORM_API bool RegWriteString(HKEY root, const std::string& sub_key, const std::string& name,
                                      const std::string& value);

// .reg text ("Windows Registry Editor Version 5.00", or "REGEDIT4"):
// export a key and its subtree (sorted by name, UTF-8, LF line ends), import
// a whole file (UTF-8 with or without BOM, or UTF-16LE with BOM; LF or
// CRLF). The file is parsed completely before anything is written and
// applied in one transaction per hive: a malformed file imports nothing and
// `error` names the line ("line 7: ...").
LUMI_PLATFORM_API bool RegExportText(HKEY root, const std::string& sub_key, std::string& text, std::string& error);
LUMI_PLATFORM_API bool RegImportText(const std::string& text, std::string& error);
// Exports into a file, replacing it whole: a failed export leaves an old
// file as it was.
LUMI_PLATFORM_API bool RegExportFile(HKEY root, const std::string& sub_key, const std::string& path,
                                     std::string& error);

// Splits "HKEY_LOCAL_MACHINE\Software\X" (or "HKLM\...", "HKCU", "HKCR")
// into its predefined root and the path below it.
LUMI_PLATFORM_API bool RegParseKeyName(const std::string& full_name, HKEY& root, std::string& sub_key);

// A readable text for a registry result, for messages.
LUMI_PLATFORM_API std::string RegErrorText(LONG error);

// How long a write waits for another process's write lock before it fails
// with ERROR_LOCK_VIOLATION (default 10 s; real time, since a lock held by
// another process does not move with a virtual clock).
LUMI_PLATFORM_API void RegSetBusyTimeout(DWORD ms);

// Drops every cached read and reopens the hives on next use (the cache also
// notices a changed root or another process's write by itself).
LUMI_PLATFORM_API void RegFlushCache();

// A count for callers that keep what they read from a predefined root
// (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE): it moves with
// every change a read of that root could see (a committed write of any
// process, RegFlushCache, a changed root), so an answer read after the count
// was taken holds while the count stays. False when it cannot tell (the hive
// not read yet in this process, its change counter not mapped, another
// key): read every time then. Two atomic loads under one uncontended lock.
LUMI_PLATFORM_API bool RegChangeCount(HKEY root, uint64_t& count);

// RegChangeCount for several predefined roots at once (one root check and
// one lock of the hive table for all): each entry's `known` and `count`
// answer as RegChangeCount would for its `root`.
struct RegRootCount {
  HKEY root = nullptr;
  bool known = false;
  uint64_t count = 0;
};
LUMI_PLATFORM_API void RegChangeCounts(RegRootCount* roots, size_t n);

}  // namespace lumi
