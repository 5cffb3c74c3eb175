// IProgramGuideData and its programme record: the programme-guide metadata
// server (Quillon) as far as the programme-guide module calls it. The server
// is an outside component; this header is all a double needs to build.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/unknown.h"
#include "PyQuillon/reserved_slots.h"

// {889CA1C3-E115-47E1-88EC-20DF644E982A}
LUMI_DEFINE_GUID(CLSID_ProgramGuideData, 0x889CA1C3, 0xE115, 0x47E1, 0x88, 0xEC, 0x20, 0xDF, 0x64, 0x4E, 0x98, 0x2A);
// {7CEB7EB3-C10C-4A39-94A5-75C8C5484047}
LUMI_DEFINE_GUID(IID_IProgramGuideData, 0x7CEB7EB3, 0xC10C, 0x4A39, 0x94, 0xA5, 0x75, 0xC8, 0xC5, 0x48, 0x40, 0x47);

// One programme, as GetProgramInfo fills it (26180 bytes). Is_ words are
// flags (non-zero is true); texts are UTF-16, terminated unless they fill
// their field.
struct ProgramGuideRecord {
  // The reserved words hold the places of values this layout does not name. Removing or resizing
  // one would move every later field away from where the server writes it.
  int32_t reserved0;
  int32_t Is_Bilingual;  // 4
  int32_t reserved8;
  int32_t Is_Dolby;      // 12
  int32_t Is_Encrypted;  // 16
  int32_t reserved20;
  int32_t Is_LiveProgram;    // 24
  int32_t Is_Monochrome;     // 28
  int32_t Is_RepeatProgram;  // 32
  // Two words cover bytes 36 to 43, which puts Is_Subtitle at 44.
  int32_t reserved36[2];
  int32_t Is_Subtitle;    // 44
  int32_t Is_WideScreen;  // 48
  int32_t Is_Episode;     // 52
  int32_t Channel;        // 56
  int32_t StartTime;      // 60
  int32_t EndTime;        // 64
  // Seventeen int32 words end at byte 68, and 68 + 512 = 580, where Actor begins.
  uint8_t reserved68[512];
  // Array lengths count UTF-16 units of two bytes each, so Actor takes 512 bytes and Category
  // starts at 580 + 512 = 1092. A text that fills its field has no terminator, so a reader must
  // stop at the array length as well as at NUL.
  char16_t Actor[256];         // 580
  char16_t Category[512];      // 1092
  char16_t ChannelName[512];   // 2116
  char16_t Sequel[256];        // 3140
  char16_t EpisodeTitle[256];  // 3652
  char16_t Genre[768];         // 4164
  char16_t ShortInfo[3072];    // 5700
  char16_t LongInfo[5888];     // 11844
  // The last text ends the record: 23620 + 1280 * 2 = 26180. That is a multiple of four, so no
  // tail padding is added.
  char16_t Title[1280];        // 23620
};
// This size is also what PyQuillon passes to GetProgramInfo as record_size, so a changed layout
// would alter the call as well as the field positions.
static_assert(sizeof(ProgramGuideRecord) == 26180, "programme record size");
// The size check alone would miss two swapped int32 fields, since the total stays the same; these
// offsets catch that.
static_assert(offsetof(ProgramGuideRecord, Is_Bilingual) == 4 && offsetof(ProgramGuideRecord, Is_Dolby) == 12 &&
                  offsetof(ProgramGuideRecord, Is_Encrypted) == 16 &&
                  offsetof(ProgramGuideRecord, Is_LiveProgram) == 24 &&
                  offsetof(ProgramGuideRecord, Is_Monochrome) == 28 &&
                  offsetof(ProgramGuideRecord, Is_RepeatProgram) == 32 &&
                  offsetof(ProgramGuideRecord, Is_Subtitle) == 44 &&
                  offsetof(ProgramGuideRecord, Is_WideScreen) == 48 &&
                  offsetof(ProgramGuideRecord, Is_Episode) == 52 && offsetof(ProgramGuideRecord, Channel) == 56 &&
                  offsetof(ProgramGuideRecord, StartTime) == 60 && offsetof(ProgramGuideRecord, EndTime) == 64,
              "programme record numbers");
// Likewise for the texts: lengthening one array and shortening another by the same amount keeps
// 26180 bytes but moves the fields between them.
static_assert(offsetof(ProgramGuideRecord, Actor) == 580 && offsetof(ProgramGuideRecord, Category) == 1092 &&
                  offsetof(ProgramGuideRecord, ChannelName) == 2116 &&
                  offsetof(ProgramGuideRecord, Sequel) == 3140 &&
                  offsetof(ProgramGuideRecord, EpisodeTitle) == 3652 &&
                  offsetof(ProgramGuideRecord, Genre) == 4164 && offsetof(ProgramGuideRecord, ShortInfo) == 5700 &&
                  offsetof(ProgramGuideRecord, LongInfo) == 11844 && offsetof(ProgramGuideRecord, Title) == 23620,
              "programme record texts");

// Slots 0 to 2 are IUnknown's; the module calls 8, 12, 56 and 71.
struct IProgramGuideData : IUnknown {
  // A call through this interface goes by a method's position in the virtual table, not by its
  // name, so declaration order is the contract. These five follow the three of IUnknown and bring
  // Close to slot 8. Inserting, removing or reordering a virtual method would send later calls to
  // the wrong server function.
  LUMI_RESERVED_SLOT(3) LUMI_RESERVED_SLOT(4) LUMI_RESERVED_SLOT(5) LUMI_RESERVED_SLOT(6) LUMI_RESERVED_SLOT(7)
  // Slot 8.
  virtual HRESULT Close(int32_t data_handle, int32_t reserved) = 0;
  // Three placeholders, 9 to 11, bring GetProgramCount to slot 12.
  LUMI_RESERVED_SLOT(9) LUMI_RESERVED_SLOT(10) LUMI_RESERVED_SLOT(11)
  // Slot 12.
  virtual HRESULT GetProgramCount(int32_t data_handle, int32_t selector, int32_t* count) = 0;
  // Slots 13 to 55 are 43 placeholders: seven singles, three groups of ten for 20 to 49, then six
  // singles. 13 + 43 = 56, the slot of Open.
  LUMI_RESERVED_SLOT(13) LUMI_RESERVED_SLOT(14) LUMI_RESERVED_SLOT(15) LUMI_RESERVED_SLOT(16)
  LUMI_RESERVED_SLOT(17) LUMI_RESERVED_SLOT(18) LUMI_RESERVED_SLOT(19)
  LUMI_RESERVED_TENS(LUMI_RESERVED_SLOT, 2) LUMI_RESERVED_TENS(LUMI_RESERVED_SLOT, 3)
  LUMI_RESERVED_TENS(LUMI_RESERVED_SLOT, 4)
  LUMI_RESERVED_SLOT(50) LUMI_RESERVED_SLOT(51) LUMI_RESERVED_SLOT(52) LUMI_RESERVED_SLOT(53)
  LUMI_RESERVED_SLOT(54) LUMI_RESERVED_SLOT(55)
  // Slot 56: the handle and selector are read and written.
  virtual HRESULT Open(const char16_t* file_path, int32_t a1, int32_t* data_handle, int32_t a3, int32_t* selector,
                       int32_t a5, int32_t a6, int32_t a7, int32_t a8, int32_t a9, int32_t a10) = 0;
  // Fourteen placeholders, 57 to 70, bring GetProgramInfo to slot 71.
  LUMI_RESERVED_SLOT(57) LUMI_RESERVED_SLOT(58) LUMI_RESERVED_SLOT(59)
  LUMI_RESERVED_TENS(LUMI_RESERVED_SLOT, 6)
  LUMI_RESERVED_SLOT(70)
  // Slot 71: `record_size` is the record's byte size.
  virtual HRESULT GetProgramInfo(int32_t data_handle, int32_t a1, int32_t selector, int32_t a3, int32_t a4,
                                 int32_t record_size, ProgramGuideRecord* record) = 0;

  // A static member takes no slot, so it leaves the table above unchanged.
  static constexpr const GUID& kIid = IID_IProgramGuideData;
};

// The reserved slots, for a double to fill.
#define LUMI_PROGRAM_GUIDE_RESERVED(X)                                                          \
  X(3) X(4) X(5) X(6) X(7) X(9) X(10) X(11) X(13) X(14) X(15) X(16) X(17) X(18) X(19)           \
      LUMI_RESERVED_TENS(X, 2) LUMI_RESERVED_TENS(X, 3) LUMI_RESERVED_TENS(X, 4) X(50) X(51) X(52) \
          X(53) X(54) X(55) X(57) X(58) X(59) LUMI_RESERVED_TENS(X, 6) X(70)
