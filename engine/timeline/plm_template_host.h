// The template host library's objects, as the timeline player calls them.
// The library itself lies outside this system; these are its interfaces
// only. Plain abstract classes: no destructor slot, no reference counting
// (hosts are freed through the library's ReleaseTemplateHost export, items
// live as long as their host). Negative answers are failures.
//
// Host slots follow the library's numbering; slots the player never calls
// are held by Unused* entries so that the called ones keep their places.
// The item interfaces list the operations the player calls, in an order of
// our own (the library fixes which of its slots they occupy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/hresult.h"

// Item types of a host.
constexpr int32_t PLM_ITEM_TEXT = 1;
constexpr int32_t PLM_ITEM_PICTURE = 2;

#pragma pack(push, 4)

// Canvas of a host: width, height, then seven values the player sets or
// keeps (aspect terms at 3 and 4).
struct PLMCanvas {
  int32_t values[9];
};

struct PLMPlacement {
  float centre_x;
  float centre_y;
  float width;
  float height;
  float rotation;
  uint8_t flag;
  uint8_t pad[3];
  float extra[4];
};

struct PLMPictureRecord {
  int32_t source_type;
  char16_t file_name[260];
  int32_t alpha;
  int32_t trailing[4];
};

struct PLMCornerRecord {
  float values[15];
};

struct PLMSettingPair {
  int32_t first;
  int32_t second;
};

struct PLMPictureInfo {
  int32_t a;
  int32_t b;
  uint8_t flag;
  uint8_t pad;
  char16_t name[261];
  int32_t c;
};

struct PLMPictureAttribute {
  int32_t a;
  uint8_t flag;
  uint8_t pad[3];
  int32_t values[3];
};

struct PLMAttribute1 {
  int32_t head[5];
  uint8_t flag;
  uint8_t pad[3];
  int32_t tail[4];
};

struct PLMAttribute2 {
  int32_t head[5];
  uint8_t flag;
  uint8_t pad[3];
  int32_t tail[3];
};

struct PLMFontRecord {
  char16_t face_name[32];
  uint8_t flag;
  uint8_t pad[3];
  int32_t values[5];
};

struct PLMTextAttribute1 {
  int32_t head[4];
  uint8_t flag;
  uint8_t pad[3];
  int32_t value;
};

struct PLMTextAttribute2 {
  int32_t values[6];
};

// A text item's key-frame record (the key goes as a separate argument):
// ANSI text of up to 259 characters and its terminator, and a value.
struct PLMTextKeyRecord {
  char text[260];
  int32_t value;
};

struct PLMTextFrame {
  float x;
  float y;
  float unused;
  float rotation;
  uint8_t rest[528];
};

#pragma pack(pop)

static_assert(sizeof(PLMCanvas) == 36, "canvas layout");
static_assert(sizeof(PLMPlacement) == 40, "placement layout");
static_assert(sizeof(PLMPictureRecord) == 544, "picture record layout");
static_assert(offsetof(PLMPictureRecord, alpha) == 524, "picture record layout");
static_assert(sizeof(PLMCornerRecord) == 60, "corner record layout");
static_assert(sizeof(PLMPictureInfo) == 536, "picture info layout");
static_assert(offsetof(PLMPictureInfo, name) == 10, "picture info layout");
static_assert(sizeof(PLMPictureAttribute) == 20, "picture attribute layout");
static_assert(sizeof(PLMAttribute1) == 40, "attribute record 1 layout");
static_assert(sizeof(PLMAttribute2) == 36, "attribute record 2 layout");
static_assert(sizeof(PLMFontRecord) == 88, "font record layout");
static_assert(offsetof(PLMFontRecord, flag) == 64, "font record layout");
static_assert(sizeof(PLMTextAttribute1) == 24, "text attribute record 1 layout");
static_assert(sizeof(PLMTextAttribute2) == 24, "text attribute record 2 layout");
static_assert(sizeof(PLMTextFrame) == 544, "text frame layout");
static_assert(sizeof(PLMTextKeyRecord) == 264, "text key record layout");

class IPLMPictureItem {
 public:
  virtual HRESULT GetPlacement(PLMPlacement* out) = 0;
  virtual HRESULT SetPlacement(const PLMPlacement* placement) = 0;
  virtual HRESULT GetCorners(PLMCornerRecord* out) = 0;
  virtual HRESULT SetCorners(const PLMCornerRecord* corners) = 0;
  virtual HRESULT GetSettingPair(PLMSettingPair* out) = 0;
  virtual HRESULT SetSettingPair(const PLMSettingPair* pair) = 0;
  virtual HRESULT GetPicture(PLMPictureRecord* out) = 0;
  virtual HRESULT SetPicture(const PLMPictureRecord* record) = 0;
  virtual HRESULT SetOption(int32_t value) = 0;
  virtual HRESULT ClearKeyframes() = 0;
  virtual HRESULT AddKeyframe(int32_t key, const PLMPlacement* frame) = 0;
  virtual HRESULT GetFirstKeyframe(int32_t* key, PLMPlacement* frame) = 0;
  virtual HRESULT GetNextKeyframe(int32_t* key, PLMPlacement* frame) = 0;
  virtual HRESULT GetAttribute1(PLMAttribute1* out) = 0;
  virtual HRESULT SetAttribute1(const PLMAttribute1* record) = 0;
  virtual HRESULT GetAttribute2(PLMAttribute2* out) = 0;
  virtual HRESULT SetAttribute2(const PLMAttribute2* record) = 0;
  virtual HRESULT SetPictureInfo(const PLMPictureInfo* info) = 0;
  virtual HRESULT GetPictureInfo(PLMPictureInfo* out) = 0;
  virtual HRESULT SetPictureAttribute(const PLMPictureAttribute* record) = 0;
  virtual HRESULT GetPictureAttribute(PLMPictureAttribute* out) = 0;

 protected:
  ~IPLMPictureItem() = default;
};

class IPLMTextItem {
 public:
  virtual HRESULT Initialize() = 0;  // called once on a new text item
  virtual HRESULT GetFrame(PLMTextFrame* out) = 0;
  virtual HRESULT SetFrame(const PLMTextFrame* frame) = 0;
  virtual HRESULT Refresh(int32_t reserved) = 0;
  virtual HRESULT GetBox(float box[4]) = 0;
  virtual HRESULT GetCorners(int32_t reserved, float corners[8]) = 0;
  virtual HRESULT GetAttribute1(int32_t a, int32_t b, PLMAttribute1* out) = 0;
  virtual HRESULT SetAttribute1(const PLMAttribute1* record) = 0;
  virtual HRESULT ApplyAttribute1(int32_t a, int32_t b, int32_t length) = 0;
  virtual HRESULT GetAttribute2(int32_t a, int32_t b, PLMAttribute2* out) = 0;
  virtual HRESULT SetAttribute2(const PLMAttribute2* record) = 0;
  virtual HRESULT ApplyAttribute2(int32_t a, int32_t b, int32_t length) = 0;
  virtual HRESULT SetOption(int32_t value) = 0;
  virtual int32_t GetTextLength(int32_t reserved) = 0;
  virtual HRESULT GetText(int32_t reserved, char16_t* buffer) = 0;
  virtual HRESULT InsertText(int32_t reserved, int32_t position, const char16_t* text) = 0;
  virtual HRESULT DeleteText(int32_t reserved, int32_t position, int32_t count) = 0;
  virtual int32_t GetLineCount(int32_t reserved) = 0;
  virtual HRESULT GetCharQuad(int32_t reserved, int32_t position, float quad[8], int32_t flags) = 0;
  virtual HRESULT SetFont(const PLMFontRecord* font) = 0;
  virtual HRESULT ApplyFont(int32_t a, int32_t b, int32_t length) = 0;
  virtual HRESULT GetFont(int32_t a, int32_t b, PLMFontRecord* out) = 0;
  virtual HRESULT GetFaceName(PLMFontRecord* out) = 0;
  virtual HRESULT SetTextAttribute1(const PLMTextAttribute1* record) = 0;
  virtual HRESULT ApplyTextAttribute1(int32_t a, int32_t b, int32_t length) = 0;
  virtual HRESULT GetTextAttribute1(int32_t a, int32_t b, PLMTextAttribute1* out) = 0;
  virtual HRESULT SetTextAttribute2(const PLMTextAttribute2* record) = 0;
  virtual HRESULT ApplyTextAttribute2(int32_t a, int32_t b, int32_t length) = 0;
  virtual HRESULT GetTextAttribute2(int32_t a, int32_t b, PLMTextAttribute2* out) = 0;
  virtual HRESULT ClearKeyframes(int32_t reserved) = 0;
  virtual HRESULT AddKeyframe(int32_t reserved, int32_t key, const PLMTextKeyRecord* record) = 0;
  virtual HRESULT GetFirstKeyframe(int32_t reserved, int32_t* key, PLMTextKeyRecord* out) = 0;
  virtual HRESULT GetNextKeyframe(int32_t reserved, int32_t* key, PLMTextKeyRecord* out) = 0;

 protected:
  ~IPLMTextItem() = default;
};

class IPLMTemplateHost {
 public:
  virtual int32_t AddItem(int32_t type, void** out_item) = 0;                       // 0
  virtual HRESULT RemoveItem(int32_t index) = 0;                                     // 1
  virtual HRESULT Unused2() = 0;                                                     // 2
  virtual int32_t GetItemCount() = 0;                                                // 3
  virtual HRESULT SwapItems(int32_t a, int32_t b) = 0;                               // 4
  virtual HRESULT Unused5() = 0;                                                     // 5
  virtual HRESULT GetItem(int32_t index, int32_t* out_type, void** out_item) = 0;    // 6
  virtual HRESULT SetItemTimeRange(int32_t index, float start, float end) = 0;       // 7
  virtual HRESULT GetItemTimeRange(int32_t index, float* start, float* end) = 0;     // 8
  virtual HRESULT Unused9() = 0;                                                     // 9
  virtual HRESULT Unused10() = 0;                                                    // 10
  virtual HRESULT Unused11() = 0;                                                    // 11
  virtual HRESULT Unused12() = 0;                                                    // 12
  virtual HRESULT LoadScript(const char16_t* text, int32_t flags) = 0;               // 13
  virtual HRESULT GetScript(char16_t* buffer, int32_t* length, int32_t flags) = 0;   // 14
  virtual HRESULT Unused15() = 0;                                                    // 15
  virtual HRESULT Unused16() = 0;                                                    // 16
  virtual HRESULT Unused17() = 0;                                                    // 17
  virtual HRESULT StopShowing() = 0;                                                 // 18
  virtual HRESULT SetCanvas(const PLMCanvas* canvas) = 0;                            // 19
  virtual HRESULT GetCanvas(PLMCanvas* out) = 0;                                     // 20
  virtual HRESULT Render(uint32_t* pixels, float progress) = 0;                      // 21
  virtual HRESULT Unused22() = 0;                                                    // 22
  virtual HRESULT Unused23() = 0;                                                    // 23
  virtual HRESULT SetBaseFolder(const char16_t* folder) = 0;                         // 24

 protected:
  ~IPLMTemplateHost() = default;
};

// The library's two exports, found by name by whoever loads it.
using GetTemplateHostFn = IPLMTemplateHost* (*)(int32_t reserved);
using ReleaseTemplateHostFn = void (*)(IPLMTemplateHost* host);

// The template host library as the engine uses it: its exports, resolved
// by the player that loaded it. Missing exports stay null.
struct PLMTemplateLibrary {
  GetTemplateHostFn get_template_host = nullptr;
  ReleaseTemplateHostFn release_template_host = nullptr;
};
