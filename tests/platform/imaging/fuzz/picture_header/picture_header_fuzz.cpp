// The picture header read of the six formats and the property items read
// from their EXIF: a bitmap made from the bytes, its items listed and read.
#include <cstdint>
#include <vector>

#include "imaging/imaging.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gdiplus::PictureHeader header;
  Gdiplus::ReadPictureHeader(data, size, &header);
  const auto bitmap = Gdiplus::Bitmap::FromMemory(data, size);
  if (!bitmap) return 0;
  const UINT count = bitmap->GetPropertyCount();
  std::vector<Gdiplus::PROPID> ids(count);
  if (count > 0 && bitmap->GetPropertyIdList(count, ids.data()) == Gdiplus::Ok) {
    for (const Gdiplus::PROPID id : ids) {
      const UINT itemSize = bitmap->GetPropertyItemSize(id);
      std::vector<uint64_t> storage((itemSize + 7) / 8 + 1);
      bitmap->GetPropertyItem(id, itemSize, reinterpret_cast<Gdiplus::PropertyItem*>(storage.data()));
    }
  }
  return 0;
}
