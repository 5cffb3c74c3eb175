// The thin table of contents of a DVD-Video disc, read from its information
// files (VIDEO_TS.IFO and each VTS_nn_0.IFO).
#pragma once

#include "thintoc/toc_codes.h"

// Writes the DVD_THIN_TOC document of the disc under `root` into `*toc`
// (free it with gn_dvd_smart_free_thin_toc). Strict: the first title set or
// title unit that fails ends the call with its code. Not strict: it is left
// out, PARSE_ERROR="TRUE" marks its list and `*parse_error` is set. On
// failure `*toc` stays null. kDvdInvalidArg without a root or a text slot.
lumi::thintoc::TocResult gn_dvd_gen_thin_toc(const char* root, char** toc, bool strict,
                                             bool* parse_error);
