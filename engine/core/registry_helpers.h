// Small registry helpers of the engine: each opens the key, does one thing
// and closes it again. Results are Win32 error codes (0 = success).
#pragma once

#include <string>

#include "registry/registry.h"
#include "types/guid.h"

// Reads at most `size` bytes of the value, whatever its type. A value
// longer than the buffer gives its first `size` bytes and ERROR_SUCCESS
// (the engine reads 32-bit settings this way: a REG_SZ value gives its
// first four bytes); a shorter one fills only its own length, and `size`
// tells how many bytes came.
LONG RegReadValue(HKEY hive, const char* key, const char* name, void* buffer, DWORD* size);
LONG RegEnumValueAt(HKEY hive, const char* key, DWORD index, char* name, DWORD* name_length, BYTE* data,
                    DWORD* data_length, DWORD* type);
// Open for writing, or create the key when it will not open.
LONG RegWriteDword(HKEY hive, const char* key, const char* name, DWORD value);
LONG RegWriteString(HKEY hive, const char* key, const char* name, const char* text);
LONG RegWriteBinary(HKEY hive, const char* key, const char* name, const void* data, DWORD length);
LONG RegDeleteNamedValue(HKEY hive, const char* key, const char* name);
int RegKeyExists(HKEY hive, const char* key);
// Makes the HKCU key a copy of the HKLM key of the same path: the user's
// values are removed, then every REG_BINARY, REG_SZ and REG_DWORD value of
// the machine key is copied (values of other types are skipped). Bounded:
// a value that cannot be removed or read ends the step instead of looping.
LONG RegCopyMachineKeyToUser(const char* key);

// "<root>\<name>", or "<root>\Pwr\Color_Control" for "Color_Control" while
// the power flag is set.
std::string BuildSettingsKeyPath(const char* name);
void SetSettingsPwrFlag(int value);
int GetSettingsPwrFlag();

// HKCR\CLSID\{...}: the class's registry name (default value) and its
// InprocServer32 module path. False when the key or value is missing.
bool ReadClassRegistryName(const GUID& clsid, std::string& name);
bool ReadClassModulePath(const GUID& clsid, std::string& path);
// The registry name into a UTF-16 buffer of `size` characters; E_FAIL when
// it cannot be read.
HRESULT GetFilterFriendlyName(const GUID& clsid, char16_t* buffer, int size);
