# Fuzzing. With LUMI_FUZZ (a clang build of its own, see scripts/fuzz) every
# piece of the project is built with coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer, and each harness becomes a libFuzzer program.
# Without it, each harness is linked to a small driver that replays its
# seeds and the crashing inputs kept so far, as a CTest test of the normal
# and the sanitizer builds.
option(LUMI_FUZZ "Build the libFuzzer targets (clang only)" OFF)

set(LUMI_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -g)
if(LUMI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMI_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  add_compile_options(${LUMI_FUZZ_FLAGS})
  add_link_options(-fsanitize=address,undefined)
  enable_testing()
endif()

# lumi_add_fuzzer(<name> HARNESS <file> [SOURCES <files...>] [LIBS <targets...>]
#                 [THREADED])
# The harness defines LLVMFuzzerTestOneInput only. Its seeds are in the
# folder "seeds" beside it, crashing inputs found so far in "regressions".
# Fuzz build: the program fuzz/<name>_fuzzer. Other builds: the test
# fuzz_replay.<name>, labelled "threaded" (see lumi_add_gtest) when the
# harness starts a thread or a process.
function(lumi_add_fuzzer name)
  cmake_parse_arguments(ARG "THREADED" "HARNESS" "SOURCES;LIBS" ${ARGN})
  get_filename_component(harness ${ARG_HARNESS} ABSOLUTE)
  get_filename_component(folder ${harness} DIRECTORY)
  if(LUMI_FUZZ)
    set(target ${name}_fuzzer)
    add_executable(${target} ${harness} ${ARG_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set(runtime_dir ${CMAKE_BINARY_DIR}/fuzz)
  elseif(LUMI_BUILD_TESTS)
    set(target ${name}_fuzz_replay)
    add_executable(${target} ${harness} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
    set(runtime_dir ${CMAKE_BINARY_DIR}/tests/bin)
    add_test(NAME fuzz_replay.${name} COMMAND ${target} ${folder}/seeds ${folder}/regressions)
    set(labels fuzz_replay)
    if(ARG_THREADED)
      list(APPEND labels threaded)
    endif()
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "${labels}" TIMEOUT 300
      ENVIRONMENT
        "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=${PROJECT_SOURCE_DIR}/tests/support/fuzz_leaks.supp")
  else()
    return()
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${folder})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${runtime_dir}
    BUILD_RPATH "${LUMI_STAGE_DIR};${CMAKE_BINARY_DIR}/tests/lib")
  set_property(GLOBAL APPEND PROPERTY LUMI_FUZZ_TARGETS ${name})
  set_property(GLOBAL PROPERTY LUMI_FUZZ_FOLDER_${name} ${folder})
endfunction()
