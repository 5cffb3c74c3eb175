// The disc cover module's SDK files in its data folder: the serialized
// service user ("user.txt", first line) and the serialized lists (whole
// file). Their bytes are the SDK's; these readers only cut out the text the
// SDK is handed, and the writers save whole files through the save service.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace jacketon {

// Longest user line handed to the SDK, in bytes.
constexpr size_t kMaxUserLineChars = 1023;
// Largest list file read.
constexpr size_t kMaxListFileBytes = 64u << 20;
// The user file holds a credential: the user's alone. Lists are public data.
constexpr mode_t kUserFileMode = 0600;
constexpr mode_t kListFileMode = 0644;

// The user line of a user file's bytes: the first line without its line
// end (LF, or CR LF), ending at a NUL, at most kMaxUserLineChars bytes.
std::string UserLineOf(std::string_view bytes);
// The list text of a list file's bytes: everything up to the first NUL.
std::string ListTextOf(std::string_view bytes);

// False when the file cannot be opened or read (a folder, a missing file).
bool ReadUserFile(const std::string& native_path, std::string* line);
bool ReadListFile(const std::string& native_path, std::string* text);
// Whether anything exists at the path (a folder counts).
bool PathExists(const std::string& native_path);
// Replaces the file's content with `text` and gives it `mode`.
bool WriteSdkFile(const std::string& native_path, std::string_view text, mode_t mode);

}  // namespace jacketon
