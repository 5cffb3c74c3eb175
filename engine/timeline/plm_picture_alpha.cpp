#include "timeline/plm_picture_alpha.h"

// Placeholder until the imaging layer lands: no picture is probed.
bool PLMPictureHasAlpha(const char16_t*) { return false; }
