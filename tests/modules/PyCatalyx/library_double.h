// Control entry points of the media library double.
#pragma once

#include <cstddef>

constexpr int kDoubleFailService = 1;  // no IMediaLibraryService
constexpr int kDoubleFailEdits = 2;    // UpdateRecords and DeleteRecords fail

using CatalyxDoubleSendFn = void (*)(const void* bytes, size_t size, int service, int type, int sub_event, int value);
using CatalyxDoubleVoidFn = void (*)();
using CatalyxDoubleFailFn = void (*)(int what);
using CatalyxDoubleCountFn = int (*)();
using CatalyxDoubleTakeCallsFn = size_t (*)(char* out, size_t size);
