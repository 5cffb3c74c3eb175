// Prints the thin table of contents the generator makes for a disc folder
// ("dvd" or "bd" as the second argument), so that the disc cover module's
// tests can compare what the module hands on with the generator's own text.
#include <cstdio>
#include <cstring>

#include "thintoc/bd_thin_toc.h"
#include "thintoc/dvd_thin_toc.h"
#include "thintoc/toc_runtime.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: thintoc_print ROOT dvd|bd\n");
    return 2;
  }
  gninit_initialize_ecddb();
  char* toc = nullptr;
  bool parse_error = false;
  const auto code = std::strcmp(argv[2], "bd") == 0 ? BuildBdThinToc(argv[1], &toc, 0, &parse_error)
                                                    : gn_dvd_gen_thin_toc(argv[1], &toc, false, &parse_error);
  if (code != 0 || toc == nullptr) {
    std::fprintf(stderr, "generator failed: 0x%08X\n", static_cast<unsigned>(code));
    gninit_shutdown_ecddb();
    return 1;
  }
  std::fputs(toc, stdout);
  gn_dvd_smart_free_thin_toc(&toc);
  gninit_shutdown_ecddb();
  return 0;
}
