// The bookmark thumbnail stream: header, frequency tables, Huffman codes
// and the blocks they fill.
#include <cstdint>
#include <memory>

#include "control/thumbnail_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the stream's end is caught.
  std::unique_ptr<uint8_t[]> stream(new uint8_t[size ? size : 1]);
  for (size_t i = 0; i < size; ++i) stream[i] = data[i];
  CThumbnailDecoder decoder;
  int32_t width = 0, height = 0;
  uint8_t* pixels = nullptr;
  decoder.Decode(stream.get(), size, &width, &height, &pixels);
  std::unique_ptr<uint8_t[]> owned(pixels);
  if (pixels && (width <= 0 || height <= 0)) __builtin_trap();
  return 0;
}
