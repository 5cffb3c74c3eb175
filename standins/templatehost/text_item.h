// A text item of the host stand-ins: text with CR LF line breaks, laid out
// with Pango at its frame (320 x 240 space, x x 2.25 and y x 2 in canvas
// pixels, the box's top left) in the font record's face (DejaVu Sans when
// it names none) and pixel size (+68; 24 when 0), turned by the frame's
// rotation about the box's centre. The colour is the first text attribute
// record's +0 as 0xAARRGGBB (0: opaque white). The box, its corners and
// the character quads come from the same layout that draws. Records the
// player passes through are kept byte for byte; key frames are kept only.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <string>
#include <utility>
#include <vector>

#include "scratch_canvas.h"
#include "timeline/plm_template_host.h"

namespace zur {

class TextItem final : public IPLMTextItem {
 public:
  TextItem();
  ~TextItem();
  TextItem(const TextItem&) = delete;
  TextItem& operator=(const TextItem&) = delete;

  HRESULT Initialize() override;
  HRESULT GetFrame(PLMTextFrame* out) override;
  HRESULT SetFrame(const PLMTextFrame* frame) override;
  HRESULT Refresh(int32_t reserved) override;
  HRESULT GetBox(float box[4]) override;
  HRESULT GetCorners(int32_t reserved, float corners[8]) override;
  HRESULT GetAttribute1(int32_t a, int32_t b, PLMAttribute1* out) override;
  HRESULT SetAttribute1(const PLMAttribute1* record) override;
  HRESULT ApplyAttribute1(int32_t a, int32_t b, int32_t length) override;
  HRESULT GetAttribute2(int32_t a, int32_t b, PLMAttribute2* out) override;
  HRESULT SetAttribute2(const PLMAttribute2* record) override;
  HRESULT ApplyAttribute2(int32_t a, int32_t b, int32_t length) override;
  HRESULT SetOption(int32_t value) override;
  int32_t GetTextLength(int32_t reserved) override;
  HRESULT GetText(int32_t reserved, char16_t* buffer) override;
  HRESULT InsertText(int32_t reserved, int32_t position, const char16_t* text) override;
  HRESULT DeleteText(int32_t reserved, int32_t position, int32_t count) override;
  int32_t GetLineCount(int32_t reserved) override;
  HRESULT GetCharQuad(int32_t reserved, int32_t position, float quad[8], int32_t flags) override;
  HRESULT SetFont(const PLMFontRecord* font) override;
  HRESULT ApplyFont(int32_t a, int32_t b, int32_t length) override;
  HRESULT GetFont(int32_t a, int32_t b, PLMFontRecord* out) override;
  HRESULT GetFaceName(PLMFontRecord* out) override;
  HRESULT SetTextAttribute1(const PLMTextAttribute1* record) override;
  HRESULT ApplyTextAttribute1(int32_t a, int32_t b, int32_t length) override;
  HRESULT GetTextAttribute1(int32_t a, int32_t b, PLMTextAttribute1* out) override;
  HRESULT SetTextAttribute2(const PLMTextAttribute2* record) override;
  HRESULT ApplyTextAttribute2(int32_t a, int32_t b, int32_t length) override;
  HRESULT GetTextAttribute2(int32_t a, int32_t b, PLMTextAttribute2* out) override;
  HRESULT ClearKeyframes(int32_t reserved) override;
  HRESULT AddKeyframe(int32_t reserved, int32_t key, const PLMTextKeyRecord* record) override;
  HRESULT GetFirstKeyframe(int32_t reserved, int32_t* key, PLMTextKeyRecord* out) override;
  HRESULT GetNextKeyframe(int32_t reserved, int32_t* key, PLMTextKeyRecord* out) override;

  // Draws the text on a drawing the canvas began.
  void Draw(cairo_t* cr, ScratchCanvas* canvas);

  // What a script keeps of the item.
  std::u16string text;
  PLMTextFrame frame = {};
  PLMAttribute1 attribute1 = {};
  PLMAttribute2 attribute2 = {};
  PLMFontRecord font = {};
  PLMTextAttribute1 text_attribute1 = {};
  PLMTextAttribute2 text_attribute2 = {};
  int32_t option = 0;
  std::vector<std::pair<int32_t, PLMTextKeyRecord>> keyframes;

 private:
  // Lays the text out again (after any change to text, frame or font).
  void Layout();
  // A layout point (Pango units) turned into canvas pixels.
  void ToCanvas(double lx, double ly, float* x, float* y) const;

  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  std::vector<int> byte_of_;  // UTF-8 index in the layout of each UTF-16 position (and the end)
  double box_x_ = 0, box_y_ = 0, box_w_ = 0, box_h_ = 0;
  size_t cursor_ = 0;
};

}  // namespace zur
