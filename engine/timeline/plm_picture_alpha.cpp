/*
 * Runs the imaging layer's alpha probe on a path, counting a failed probe as no alpha.
 */
#include "timeline/plm_picture_alpha.h"

#include <string>

#include "imaging/imaging.h"

bool PLMPictureHasAlpha(const char16_t* path) {
  bool has_alpha = false;
  return Gdiplus::ProbePictureAlpha(std::u16string(path), &has_alpha) && has_alpha;
}
