# Test helpers. Every test process runs against a fresh $LUMIDISC_ROOT that
# the shared test main creates, so cases never see each other's state.
if(LUMI_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# lumi_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                [THREADED <gtest filter patterns...>])
# One GoogleTest executable; each case becomes its own CTest test so that
# ctest -j spreads them over the cores. THREADED names the cases (patterns as
# --gtest_filter takes them, "*" for all) that start a thread or a process
# running alongside them; they get the label "threaded", which scripts/stress
# runs over and over. The shared test main fails any other case that starts
# one (LUMI_TEST_THREADS tells it which kind it runs).
function(lumi_add_gtest name)
  if(NOT LUMI_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;THREADED" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE lumi_test_main ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin
    BUILD_RPATH "${LUMI_STAGE_DIR};${CMAKE_BINARY_DIR}/tests/lib")
  lumi_discover_gtests(${name} LABELS ${ARG_LABELS} THREADED ${ARG_THREADED})
endfunction()

# lumi_discover_gtests(<target> [LABELS <labels...>] [THREADED <patterns...>]
#                      [ENVIRONMENT <VAR=value...>])
# Registers the cases of a test executable in two sets: the THREADED ones
# and the rest. gtest_discover_tests flattens a list given in PROPERTIES into
# stray name/value pairs, so the labels and the environment are set from the
# discovered lists by a script CTest reads after the discovery's own.
function(lumi_discover_gtests name)
  cmake_parse_arguments(ARG "" "" "LABELS;THREADED;ENVIRONMENT" ${ARGN})
  string(JOIN ":" threaded ${ARG_THREADED})
  if(threaded STREQUAL "*")
    set(kinds allowed)
  elseif(threaded)
    set(kinds none allowed)
  else()
    set(kinds none)
  endif()
  set(script "")
  foreach(kind IN LISTS kinds)
    set(labels ${ARG_LABELS})
    set(environment ${ARG_ENVIRONMENT} "LUMI_TEST_THREADS=${kind}")
    if(kind STREQUAL "allowed")
      set(filter "${threaded}")
      list(APPEND labels threaded)
    elseif(threaded)
      set(filter "-${threaded}")
    else()
      set(filter "")
    endif()
    # Listing the tests of a sanitizer build on a busy machine can take well
    # over the default 5 s; a listing that times out fails the whole run.
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 120
      TEST_FILTER "${filter}"
      TEST_LIST ${name}_threads_${kind})
    set(properties "ENVIRONMENT [==[${environment}]==]")
    if(labels)
      string(APPEND properties " LABELS [==[${labels}]==]")
    endif()
    string(APPEND script
      "if(${name}_threads_${kind})\n"
      "  set_tests_properties(\${${name}_threads_${kind}} PROPERTIES ${properties})\n"
      "endif()\n")
  endforeach()
  set(script_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${script_file}" "${script}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script_file}")
endfunction()

# A shared object built only for tests (a double of an outside module).
function(lumi_add_test_library name)
  if(NOT LUMI_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/lib)
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
endfunction()

# lumi_python_test_env(<out_var>): what a pytest run of instrumented modules
# adds to its environment in the sanitizer build (nothing otherwise). The
# uninstrumented interpreter loads the sanitizer runtimes first; it
# allocates through malloc (PYTHONMALLOC=malloc), so a Python object that a
# module forgets to release is a leak the check sees instead of a block
# hidden in the interpreter's own arenas; full stacks let the suppressions
# in tests/support/python_leaks.supp match the few allocations that are not
# ours. libavformat is loaded from the start too: the stand-ins load it and
# its dependencies (cairo's pixman, glib's gmodule) with them, and when a
# module unloads its stand-in those libraries' one-time tables lose their
# last reference, reported as leaks of an unknown module; kept resident,
# they stay reachable. intercept_tls_get_addr=0 for the reason given in
# scripts/test: every extension module's thread-local block is dynamic TLS.
function(lumi_python_test_env out_var)
  set(env "")
  if(LUMI_SANITIZE)
    foreach(runtime asan ubsan)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${runtime}.so
        OUTPUT_VARIABLE lib_${runtime} OUTPUT_STRIP_TRAILING_WHITESPACE)
    endforeach()
    find_library(LUMI_AVFORMAT_LIBRARY avformat REQUIRED)
    list(APPEND env
      "LD_PRELOAD=${lib_asan}:${lib_ubsan}:${LUMI_AVFORMAT_LIBRARY}"
      "PYTHONMALLOC=malloc"
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
      "LSAN_OPTIONS=fast_unwind_on_malloc=0:suppressions=${PROJECT_SOURCE_DIR}/tests/support/python_leaks.supp"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  set(${out_var} "${env}" PARENT_SCOPE)
endfunction()
