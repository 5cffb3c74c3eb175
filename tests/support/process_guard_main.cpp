// lumi_test_guard PROGRAM [ARGS...]: runs a test program (pytest) under the
// process guard, so every process it starts ends with it.
#include <unistd.h>

#include <cstdio>

#include "support/process_guard.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lumi_test_guard PROGRAM [ARGS...]\n");
    return 2;
  }
  lumi::test::StartProcessGuard();
  execvp(argv[1], argv + 1);
  std::perror(argv[1]);
  return 127;
}
