// Start, stop and free entry points of the thin table-of-contents generator.
#pragma once

#include "thintoc/toc_codes.h"

// Starts the memory layer (already running counts as success) and each file
// layer that is not running; when a file layer cannot start, both file
// layers are stopped again and its code is returned.
lumi::thintoc::TocResult gninit_initialize_ecddb();
// Stops the Blu-ray and DVD file layers and the memory layer; always 0.
lumi::thintoc::TocResult gninit_shutdown_ecddb();
// Frees a text a generator returned and empties the slot; 0, also for an
// empty slot, and also after the runtime was stopped.
lumi::thintoc::TocResult gn_dvd_smart_free_thin_toc(char** toc);
