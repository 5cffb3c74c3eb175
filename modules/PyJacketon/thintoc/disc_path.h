// Disc paths as the generators build them ("<root>\video_ts\video_ts.ifo")
// turned into native paths: backslash and slash both separate, and a name
// that does not exist as written is matched case-insensitively (ASCII)
// against its folder, as names on disc media are.
#pragma once

#include <string>

namespace lumi::thintoc {

// The native path. Components after the first one that matches nothing are
// kept as written, so opening the result fails with "not found".
std::string ResolveDiscPath(const std::string& path);

// ASCII-only case-insensitive equality.
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace lumi::thintoc
