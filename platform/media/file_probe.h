// What a media file holds, read with libavformat over a whitelist of
// containers: the source subtype the file source offers and one media type
// per stream for the splitters. Anything else (a text file included) is not
// recognised.
#pragma once

#include <string>
#include <vector>

#include "media/media_types.h"

namespace lumi {

struct ProbedStream {
  MediaType type;
  std::u16string pin_name;
};

struct ProbedFile {
  bool recognised = false;
  GUID container = GUID_NULL;  // MEDIASUBTYPE_MPEG1System, _MPEG2_PROGRAM, _Avi, _Asf, ...
  REFERENCE_TIME duration = 0; // 100-ns units, 0 when unknown
  std::vector<ProbedStream> streams;
};

// `path` is native (already translated). Never throws; an unreadable file
// is simply not recognised.
LUMI_MEDIA_API ProbedFile ProbeMediaFile(const std::string& path);

}  // namespace lumi
