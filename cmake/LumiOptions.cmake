# Build-wide switches: warnings, sanitizers, ccache.
option(LUMI_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(LUMI_BUILD_TESTS "Build the test suites" ON)
option(LUMI_BUILD_BENCH "Build the benchmarks" ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(LUMI_CCACHE ccache)
if(LUMI_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${LUMI_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${LUMI_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# Our own code builds without a warning: scripts/test builds with warnings
# as errors; generated code (the SWIG wrappers) opts out where it is
# compiled.
option(LUMI_WERROR "Treat warnings as errors" OFF)
if(LUMI_WERROR)
  add_compile_options(-Werror)
endif()

if(LUMI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Everything we build is position independent and keeps its own symbols to
# itself unless it says otherwise.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

find_package(Threads REQUIRED)
