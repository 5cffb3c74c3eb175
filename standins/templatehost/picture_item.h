// A picture item of the template host stand-in: the picture record (file
// name relative to the host's base folder or absolute), its placement
// (normalised, centre-based, heights aspect-corrected), corner mode and
// corners, key frames (keys in thousandths of the item's time range) and
// every record the player passes through, kept byte for byte. It draws
// the picture, decoded by the imaging layer, over exactly the quad the
// player reports for it (or its corners in corner mode): an affine map of
// three corners.
#pragma once

#include <cairo.h>

#include <string>
#include <utility>
#include <vector>

#include "scratch_canvas.h"
#include "timeline/plm_template_host.h"

namespace zur {

// How the host draws an item: the canvas aspect terms, the progress
// through the item's own time range (0 to 1) and the base folder.
struct DrawContext {
  int32_t aspect_x = 16;
  int32_t aspect_y = 9;
  double local_progress = 0;
  std::u16string base_folder;
};

class PictureItem final : public IPLMPictureItem {
 public:
  PictureItem();
  ~PictureItem();
  PictureItem(const PictureItem&) = delete;
  PictureItem& operator=(const PictureItem&) = delete;

  HRESULT GetPlacement(PLMPlacement* out) override;
  HRESULT SetPlacement(const PLMPlacement* placement) override;
  HRESULT GetCorners(PLMCornerRecord* out) override;
  HRESULT SetCorners(const PLMCornerRecord* corners) override;
  HRESULT GetSettingPair(PLMSettingPair* out) override;
  HRESULT SetSettingPair(const PLMSettingPair* pair) override;
  HRESULT GetPicture(PLMPictureRecord* out) override;
  HRESULT SetPicture(const PLMPictureRecord* record) override;
  HRESULT SetOption(int32_t value) override;
  HRESULT ClearKeyframes() override;
  HRESULT AddKeyframe(int32_t key, const PLMPlacement* frame) override;
  HRESULT GetFirstKeyframe(int32_t* key, PLMPlacement* frame) override;
  HRESULT GetNextKeyframe(int32_t* key, PLMPlacement* frame) override;
  HRESULT GetAttribute1(PLMAttribute1* out) override;
  HRESULT SetAttribute1(const PLMAttribute1* record) override;
  HRESULT GetAttribute2(PLMAttribute2* out) override;
  HRESULT SetAttribute2(const PLMAttribute2* record) override;
  HRESULT SetPictureInfo(const PLMPictureInfo* info) override;
  HRESULT GetPictureInfo(PLMPictureInfo* out) override;
  HRESULT SetPictureAttribute(const PLMPictureAttribute* record) override;
  HRESULT GetPictureAttribute(PLMPictureAttribute* out) override;

  void Draw(cairo_t* cr, ScratchCanvas* canvas, const DrawContext& context);

  // What a script keeps of the item.
  PLMPictureRecord picture = {};
  PLMPlacement placement = {};
  PLMCornerRecord corners = {};
  PLMSettingPair setting = {};
  int32_t option = 0;
  std::vector<std::pair<int32_t, PLMPlacement>> keyframes;
  PLMAttribute1 attribute1 = {};
  PLMAttribute2 attribute2 = {};
  PLMPictureInfo info = {};
  PLMPictureAttribute picture_attribute = {};

 private:
  // The decoded picture for a path (kept until the path changes); null
  // when it does not decode.
  cairo_surface_t* Source(const std::u16string& path);
  PLMPlacement PlacementAt(double local_progress) const;

  cairo_surface_t* source_ = nullptr;
  std::u16string source_path_;
  bool source_tried_ = false;
  size_t cursor_ = 0;
};

}  // namespace zur
