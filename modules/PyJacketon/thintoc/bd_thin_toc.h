// The thin table of contents of a Blu-ray disc, read from its movie
// playlist files (BDMV\PLAYLIST\nnnnn.mpls).
#pragma once

#include <cstdint>

#include "thintoc/toc_codes.h"

// Writes the BD_THIN_TOC document of the disc under `root` into `*toc`
// (free it with gn_dvd_smart_free_thin_toc): one TITLE per playlist file,
// in ascending playlist number. Only names of five digits and ".mpls" (any
// case) are playlists. Any playlist that fails to read fails the document,
// and `*toc` stays null. `unused` is ignored; `*parse_error` is only
// cleared. kDvdInvalidArg without a root or a text slot.
lumi::thintoc::TocResult BuildBdThinToc(const char* root, char** toc, uint32_t unused,
                                        bool* parse_error);
