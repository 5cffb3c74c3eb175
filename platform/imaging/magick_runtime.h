// Process-wide start of the decoder libraries, shared by the imaging
// sources (not part of the service's promise).
#pragma once

#include <string>

#include "imaging/imaging.h"

namespace Gdiplus {

// GraphicsMagick's coder name of a format ("JPEG", ...); empty for Unknown.
const char* MagickNameOf(PictureFormat format);

// exiv2's process-wide start (ImagingStartup calls it once).
void StartExiv2();

}  // namespace Gdiplus
