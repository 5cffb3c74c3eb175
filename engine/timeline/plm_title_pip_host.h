// The title host library "ZUR_Title2.dll" and the picture-in-picture host
// library "ZUR_Picture.dll", as the overlay manager calls them. Both lie
// outside this system; these are their interfaces only. Plain abstract
// classes numbered by the libraries' slots: slots nobody calls are held by
// Unused* entries so that the called ones keep their places. No destructor
// slot, no reference counting: hosts are freed through the libraries'
// release exports. Negative answers are failures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "timeline/plm_template_host.h"
#include "types/hresult.h"

#pragma pack(push, 4)

// The title frame: the title's placement in a 320 x 240 frame, integers at
// +20 and +24 and the same place as fractions at +28 and +32. The rest is
// the host's.
struct PLMTitleFrame {
  uint8_t head[20];
  int32_t x;
  int32_t y;
  float fraction_x;
  float fraction_y;
  uint8_t rest[508];
};

// A title item's frame: two style values at +0 and +4, the key name (ANSI,
// 259 characters and a terminator) at +20. The rest is the host's.
struct PLMTitleItemFrame {
  int32_t style_a;
  int32_t style_b;
  uint8_t head[12];
  char key_name[260];
  uint8_t rest[264];
};

// What a client gives the title draw (slot 106): values for the text item's
// first attribute record (three), its font record (one), its frame (two)
// and its second attribute record (two).
struct PLMTitleStyle {
  int32_t values[8];
};

#pragma pack(pop)

static_assert(sizeof(PLMTitleFrame) == 544, "title frame layout");
static_assert(offsetof(PLMTitleFrame, x) == 20 && offsetof(PLMTitleFrame, fraction_x) == 28, "title frame layout");
static_assert(sizeof(PLMTitleItemFrame) == 544, "title item frame layout");
static_assert(offsetof(PLMTitleItemFrame, key_name) == 20, "title item frame layout");
static_assert(sizeof(PLMTitleStyle) == 32, "title style layout");

class IPLMTitleHost {
 public:
  virtual int32_t AddTextItem() = 0;                                                             // 0
  virtual HRESULT Unused1() = 0;                                                                 // 1
  virtual HRESULT Unused2() = 0;                                                                 // 2
  virtual HRESULT InsertText(int32_t item, int32_t position, const char16_t* text) = 0;          // 3
  virtual HRESULT Unused4() = 0;                                                                 // 4
  virtual HRESULT SetFont(int32_t item, int32_t reserved, const PLMFontRecord* font) = 0;        // 5
  virtual HRESULT SetTextAttribute1(int32_t item, int32_t reserved, const PLMTextAttribute1* record) = 0;  // 6
  virtual HRESULT SetTextAttribute2(int32_t item, int32_t reserved, const PLMTextAttribute2* record) = 0;  // 7
  virtual HRESULT Unused8() = 0;                                                                 // 8
  virtual HRESULT Unused9() = 0;                                                                 // 9
  virtual HRESULT Unused10() = 0;                                                                // 10
  virtual HRESULT SetItemFrame(int32_t item, const PLMTitleItemFrame* frame) = 0;                // 11
  virtual HRESULT SetTitleFrame(const PLMTitleFrame* frame) = 0;                                 // 12
  virtual HRESULT Unused13() = 0;                                                                // 13
  virtual HRESULT Unused14() = 0;                                                                // 14
  virtual HRESULT Unused15() = 0;                                                                // 15
  virtual HRESULT Unused16() = 0;                                                                // 16
  virtual HRESULT Unused17() = 0;                                                                // 17
  virtual HRESULT Unused18() = 0;                                                                // 18
  virtual HRESULT Refresh(int32_t item) = 0;                                                     // 19
  virtual HRESULT Unused20() = 0;                                                                // 20
  virtual HRESULT GetFont(int32_t item, int32_t reserved, PLMFontRecord* out) = 0;               // 21
  virtual HRESULT GetTextAttribute1(int32_t item, int32_t reserved, PLMTextAttribute1* out) = 0; // 22
  virtual HRESULT GetTextAttribute2(int32_t item, int32_t reserved, PLMTextAttribute2* out) = 0; // 23
  virtual HRESULT Unused24() = 0;                                                                // 24
  virtual HRESULT Unused25() = 0;                                                                // 25
  virtual HRESULT Unused26() = 0;                                                                // 26
  virtual HRESULT GetItemFrame(int32_t item, PLMTitleItemFrame* out) = 0;                        // 27
  virtual HRESULT GetTitleFrame(PLMTitleFrame* out) = 0;                                         // 28
  virtual HRESULT Unused29() = 0;                                                                // 29
  virtual HRESULT Unused30() = 0;                                                                // 30
  virtual HRESULT Unused31() = 0;                                                                // 31
  virtual HRESULT Unused32() = 0;                                                                // 32
  virtual HRESULT Unused33() = 0;                                                                // 33
  virtual HRESULT Unused34() = 0;                                                                // 34
  virtual HRESULT Unused35() = 0;                                                                // 35
  virtual HRESULT Unused36() = 0;                                                                // 36
  virtual HRESULT Unused37() = 0;                                                                // 37
  virtual HRESULT Unused38() = 0;                                                                // 38
  virtual HRESULT Unused39() = 0;                                                                // 39
  virtual HRESULT Unused40() = 0;                                                                // 40
  virtual HRESULT Unused41() = 0;                                                                // 41
  virtual HRESULT Unused42() = 0;                                                                // 42
  virtual HRESULT Unused43() = 0;                                                                // 43
  virtual HRESULT Unused44() = 0;                                                                // 44
  virtual HRESULT Unused45() = 0;                                                                // 45
  virtual HRESULT Unused46() = 0;                                                                // 46
  virtual HRESULT Unused47() = 0;                                                                // 47
  // The target is 480 rows of 720 A8R8G8B8 pixels; undrawn pixels stay.
  virtual HRESULT Draw(uint32_t* target, int32_t argument) = 0;                                  // 48
  virtual HRESULT Unused49() = 0;                                                                // 49
  virtual HRESULT AddKeyframe(int32_t item, int32_t key, const PLMTextKeyRecord* record) = 0;    // 50
  virtual HRESULT Unused51() = 0;                                                                // 51
  virtual HRESULT Unused52() = 0;                                                                // 52
  virtual HRESULT Unused53() = 0;                                                                // 53
  virtual HRESULT Unused54() = 0;                                                                // 54
  virtual HRESULT Unused55() = 0;                                                                // 55
  virtual HRESULT Unused56() = 0;                                                                // 56
  // The object of GetTitleHost only: a mode, then one drawing by value.
  virtual HRESULT SetDrawMode(int32_t mode) = 0;                                                 // 57
  virtual HRESULT Unused58() = 0;                                                                // 58
  virtual HRESULT Unused59() = 0;                                                                // 59
  virtual HRESULT DrawValue(int32_t value) = 0;                                                  // 60

 protected:
  ~IPLMTitleHost() = default;
};

class IPLMPiPHost {
 public:
  virtual HRESULT Unused0() = 0;
  virtual HRESULT Unused1() = 0;
  virtual HRESULT Unused2() = 0;
  virtual HRESULT Unused3() = 0;
  virtual HRESULT Unused4() = 0;
  virtual HRESULT Unused5() = 0;
  virtual HRESULT Unused6() = 0;
  virtual HRESULT Unused7() = 0;
  virtual HRESULT Unused8() = 0;
  virtual HRESULT Unused9() = 0;
  virtual HRESULT Unused10() = 0;
  virtual HRESULT Unused11() = 0;
  virtual HRESULT Unused12() = 0;
  virtual HRESULT Unused13() = 0;
  virtual HRESULT Unused14() = 0;
  virtual HRESULT Unused15() = 0;
  virtual HRESULT Unused16() = 0;
  virtual HRESULT Unused17() = 0;
  virtual HRESULT Unused18() = 0;
  virtual HRESULT Unused19() = 0;
  virtual HRESULT Unused20() = 0;
  virtual HRESULT Unused21() = 0;
  virtual HRESULT Unused22() = 0;
  virtual HRESULT Unused23() = 0;
  virtual HRESULT Unused24() = 0;
  virtual HRESULT Unused25() = 0;
  virtual HRESULT Unused26() = 0;
  virtual HRESULT Unused27() = 0;
  virtual HRESULT Unused28() = 0;
  virtual HRESULT Unused29() = 0;
  virtual HRESULT Unused30() = 0;
  virtual HRESULT Unused31() = 0;
  virtual HRESULT Unused32() = 0;
  virtual HRESULT Unused33() = 0;
  virtual int32_t GetKeyframeCount() = 0;                                  // 34
  // Key frames of the open source: a key and a placement record whose
  // centre is normalised; width, height and flag are the caller's.
  virtual HRESULT GetFirstKeyframe(int32_t* key, PLMPlacement* out) = 0;   // 35
  virtual HRESULT GetNextKeyframe(int32_t* key, PLMPlacement* out) = 0;    // 36, negative at the end
  virtual HRESULT Unused37() = 0;
  virtual HRESULT Unused38() = 0;
  virtual HRESULT Unused39() = 0;
  virtual HRESULT Open(const char16_t* source) = 0;                        // 40
  virtual HRESULT Unused41() = 0;
  virtual HRESULT Unused42() = 0;
  virtual HRESULT Unused43() = 0;
  virtual HRESULT Unused44() = 0;
  virtual HRESULT Close() = 0;                                             // 45

 protected:
  ~IPLMPiPHost() = default;
};

// The libraries' exports, found by name.
using GetTitleHostFn = IPLMTitleHost* (*)();
using ReleaseTitleHostFn = void (*)(IPLMTitleHost* host);
using GetPiPHostFn = IPLMPiPHost* (*)();
using ReleasePiPHostFn = void (*)(IPLMPiPHost* host);

constexpr const char* kPLMTitleLibrary = "ZUR_Title2.dll";
constexpr const char* kPLMPiPLibrary = "ZUR_Picture.dll";
