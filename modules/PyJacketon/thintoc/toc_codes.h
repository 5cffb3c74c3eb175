// Result codes of the thin table-of-contents generator: 0 is success, every
// failure is 0x90 followed by a facility byte and a 16-bit condition.
#pragma once

#include <cstdint>

namespace lumi::thintoc {

using TocResult = uint32_t;

constexpr TocResult kTocOk = 0;

// Sort.
constexpr TocResult kSortInvalidArg = 0x90010004;
// Element tree.
constexpr TocResult kElementOutOfMemory = 0x90020001;
constexpr TocResult kElementInvalidArg = 0x90020004;
// Text buffer of the writer.
constexpr TocResult kTextOutOfMemory = 0x90030001;
constexpr TocResult kTextInvalidArg = 0x90030004;
// Memory layer.
constexpr TocResult kMemoryAlreadyStarted = 0x90040005;
constexpr TocResult kMemoryNotStarted = 0x90040006;
// Files and directories.
constexpr TocResult kDirectoryNotEnumerable = 0x90060001;
constexpr TocResult kFileInvalidArg = 0x90060004;
constexpr TocResult kFileAlreadyStarted = 0x90060005;
constexpr TocResult kFileNotStarted = 0x90060006;
constexpr TocResult kFileSystemError = 0x90060009;
constexpr TocResult kFileAccessDenied = 0x90060047;
constexpr TocResult kFileNotFound = 0x90060048;
constexpr TocResult kFileNoSpace = 0x9006004A;
constexpr TocResult kFileTooManyOpen = 0x9006004B;
constexpr TocResult kFileBadHandle = 0x9006004C;
// DVD generator.
constexpr TocResult kDvdOutOfMemory = 0x90070001;
constexpr TocResult kDvdShortRead = 0x90070003;
constexpr TocResult kDvdInvalidArg = 0x90070004;
constexpr TocResult kDvdInvalidData = 0x90070406;
// Blu-ray generator.
constexpr TocResult kBdOutOfMemory = 0x90080001;
constexpr TocResult kBdSeekFailed = 0x90080003;
constexpr TocResult kBdInvalidArg = 0x90080004;
constexpr TocResult kBdInvalidData = 0x90080406;

// The file code for a system error number (errno).
TocResult TocFileCodeFromErrno(int error);

}  // namespace lumi::thintoc
