// Whether the dynamic loader's own search for a bare file name could find
// anything, answered without running that search.
#pragma once

#include <string>

namespace lumi {

// False only when dlopen of the bare `file` from this library would surely
// fail now: no loaded object answers to the name, no folder of the loader's
// search (run paths, LD_LIBRARY_PATH as the loader read it, the default
// folders) holds an entry of that name, and the loader's cache does not
// mention it. Every other case, including any doubt, is true, so the caller
// runs the real search. Nothing is remembered between calls that a file
// installed since could make wrong.
bool SystemLoaderMayFind(const std::string& file);

}  // namespace lumi
