// The engine-wide helper layer: result pass-through, media file types,
// language codes, path, folder and BSTR helpers, wide/ANSI wrappers and OS
// tests. Helpers that take a BSTR free it on every path (callers hand over
// ownership). A failed string allocation throws std::bad_alloc, which the
// engine's exported entry points turn into E_OUTOFMEMORY.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "types/bstr.h"
#include "types/hresult.h"

// The common exit of failing calls: returns hr unchanged.
inline HRESULT PassHResult(HRESULT hr, const char* /*unused*/ = "") { return hr; }

struct DiscItemRecord;
struct DiscItemDescription;
// Builds the record the high-definition extension interfaces hand out from
// a navigator's item description and name (null: no name) into `out`,
// which holds no names yet. E_OUTOFMEMORY leaves `out` without names.
HRESULT FillMediaRecord(DiscItemRecord* out, const DiscItemDescription& description, const char16_t* name);

// File-extension code of the engine (".mpg" 1 ... ".mka" 120, unknown 0).
enum MediaFileType : int32_t {
  MFT_UNKNOWN = 0,
  MFT_MPG = 1, MFT_MPEG = 2, MFT_MPEG2 = 3, MFT_MP4 = 4, MFT_264 = 5, MFT_H264 = 6, MFT_M2TS = 7, MFT_MOV = 8,
  MFT_ASF = 16, MFT_WMV = 17, MFT_WMA = 18, MFT_VC1 = 19,
  MFT_DVRMS = 32,
  MFT_JPG = 48, MFT_JPEG = 49,
  MFT_3GP = 64, MFT_AMR = 65, MFT_M4V = 66,
  MFT_BDAV = 80, MFT_BDMV = 81,
  MFT_KAR = 97, MFT_MID = 98, MFT_CDG = 99, MFT_MP3 = 100,
  MFT_AVI = 113, MFT_TIVO = 114, MFT_WTV = 115, MFT_TS = 116, MFT_MTS = 117, MFT_M2T = 118, MFT_MKV = 119,
  MFT_MKA = 120,
};
// Frees `path`.
int32_t GetMediaFileType(BSTR path);
int32_t MediaFileTypeOf(std::u16string_view path);

// Packed two-letter ISO-639 code of a Windows locale id (first letter in
// the high byte), 0 for none.
uint16_t LcidToIso639(LCID lcid);

// Module file names; the engine's own module goes through the
// EngineModulePath seam.
HMODULE EngineModuleHandle();
DWORD GetModuleFileNameWideOrAnsi(HMODULE module, char16_t* buffer, DWORD size);

// Path pieces, for Windows ('\') and native ('/') paths alike. The folder
// keeps its own separator style when a name is joined to it.
std::u16string FolderOfPath(std::u16string_view path);     // without the trailing separator
std::u16string FileNameOfPath(std::u16string_view path);
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// Folder of the module's file joined with `name`; an empty text when the
// module's file name cannot be had. Frees `name`.
lumi::BStr JoinPathBstr(HMODULE module, BSTR name);
lumi::BStr GetModuleFileNameBstr(HMODULE module);
// Drive and folder of the path, file name dropped. Frees `path`.
lumi::BStr BuildBstrPath(BSTR path);
// Replaces the folder in its slot by folder + separator + name and returns a
// copy. Frees `name`.
lumi::BStr AppendPathBstr(lumi::BStr& folder, BSTR name);
// The path with its extension replaced. Frees both.
lumi::BStr ReplacePathExtension(BSTR path, BSTR extension);
// 1 when the text begins with "http://" in any case. Frees `text`.
int IsHttpUrl(BSTR text);
// 0 for A, 1 for B ...; -1 without a drive. Frees `path`.
int GetDriveIndex(BSTR path);
// The drive letter of a path: a Windows-form path's own letter, the drive
// map's letter of a native path's mount, else 0 (URLs and UNC paths too).
char DriveLetterOf(const std::u16string& path);
// The user's own "Mirelon\Kinetra" data folder (native path, made when
// missing): roaming application data, else the temporary folder.
std::string UserKinetraFolder();
// 1 when the path's drive maps to an optical medium. Frees `path`.
int IsCdromPath(BSTR path);
// Non-zero when the path's drive can be read. Frees `path`.
int GetVolumeLabelOfPath(BSTR path);
// 1 when the folder exists afterwards. Parents are created first; the walk
// stops at the root. Frees `path`.
int CreateDirectoryTreeW(BSTR path);
// ANSI form; paths of MAX_PATH characters or more are refused (0).
int CreateDirectoryTreeA(const char* path);
// The buffer (MAX_PATH bytes) becomes folder + name; false when the result
// would not fit (the buffer is then left alone).
bool MakePathA(char* path_buffer, const char* name);
// vswprintf-style into at most 1023 characters, as a new BSTR.
lumi::BStr FormatBstr(const char16_t* format, ...);
// Version resources do not exist on this platform's modules: an empty text
// and version 0, the answer for any file without one. Frees `file`.
lumi::BStr GetFileVersionText(BSTR file, uint32_t version[2]);
uint64_t GetFileVersion64(BSTR file);

// System calls with a wide path (Windows or native form).
std::FILE* OpenFileWideOrAnsi(const char16_t* path, const char16_t* mode);
HMODULE LoadLibraryWideOrAnsi(const char16_t* name);

// UTF-16 to the ANSI code page (UTF-8) into a caller buffer of `size`
// bytes; returns dst, or null for a null pointer or a result that does not
// fit.
char* WideToMultiByte(char* dst, const char16_t* src, int size, UINT code_page);

// OS version tests on the configured OS identity.
int IsWindowsNT();
int IsWindowsNTUncached();
int IsWindowsVistaOrLater();
int IsWindowsMajor5();

// Size of a DIB header with its colour table, 0 for an unknown header.
uint32_t DibHeaderSize(const void* header);
