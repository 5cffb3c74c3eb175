// The registry: HKLM, HKCU and HKCR stored in SQLite databases under the
// state root (HKLM and HKCR in MachineRoot()/registry/{hklm,hkcr}.db, HKCU in
// Root()/registry/hkcu.db).
//
// Promises:
// - Key and value names compare case-insensitively (ASCII) and keep the case
//   they were created with. Key paths use '\' and ignore a leading one.
// - Value types REG_DWORD, REG_SZ (UTF-8 text plus NUL in the "A" calls,
//   UTF-16 plus NUL in the "W" calls), REG_BINARY; any other type is stored
//   and enumerated as raw bytes. The empty value name is the default value.
// - Results are Win32 error codes: ERROR_FILE_NOT_FOUND for a missing key or
//   value, ERROR_MORE_DATA when a buffer is short (the needed size is
//   returned), ERROR_NO_MORE_ITEMS past the end of an enumeration,
//   ERROR_INVALID_HANDLE for a closed key, ERROR_REGISTRY_CORRUPT when a
//   database cannot be read, ERROR_ACCESS_DENIED when it cannot be written.
// - Each write is one transaction: several threads and processes can write
//   at once and lose nothing; a crash never leaves a half-written value.
// - Reads are served from an in-memory cache that notices writes by other
//   processes (the database's change counter), so a hot read costs far less
//   than a microsecond.
// - KEY_WOW64_64KEY / KEY_WOW64_32KEY are accepted; there is one view.
#pragma once

#include <string>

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

namespace lumi {

// Convenience reads for code that only wants a value.
LUMI_PLATFORM_API bool RegReadDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD& out);
LUMI_PLATFORM_API bool RegReadString(HKEY root, const std::string& sub_key, const std::string& name,
                                     std::string& out);
LUMI_PLATFORM_API bool RegWriteDword(HKEY root, const std::string& sub_key, const std::string& name, DWORD value);
LUMI_PLATFORM_API bool RegWriteString(HKEY root, const std::string& sub_key, const std::string& name,
                                      const std::string& value);

// .reg text ("Windows Registry Editor Version 5.00"): export a key and its
// subtree, import a whole file in one transaction per hive. A malformed file
// imports nothing and `error` names the line ("line 7: ...").
LUMI_PLATFORM_API bool RegExportText(HKEY root, const std::string& sub_key, std::string& text, std::string& error);
LUMI_PLATFORM_API bool RegImportText(const std::string& text, std::string& error);

// Drops every cached read (tests that swap $LUMIDISC_ROOT call this; the
// cache also notices a changed root by itself).
LUMI_PLATFORM_API void RegFlushCache();

}  // namespace lumi
