# Script extension modules built by SWIG 4.
#
# A module PyX is the low-level extension `_PyX.so` (init PyInit__PyX, the
# flattened wrapper functions `Class_Method`, `new_Class`, `delete_Class`)
# plus the Python shadow `PyX.py` that SWIG generates beside it. Modules are
# loaded into an interpreter that is already running, so they never link
# libpython; they find liblumiplatform.so one folder up ($ORIGIN/..).
find_package(SWIG 4.0 REQUIRED COMPONENTS python)
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Interpreter Development.Module)

set(LUMI_SWIG_COMMON_DIR ${PROJECT_SOURCE_DIR}/modules/common/swig)

# lumi_add_pymodule(<PyX> INTERFACE <x.i> [SOURCES <files...>] [LIBS <targets...>]
#                   [INCLUDES <dirs...>] [DEPENDS <files...>] [EXPORTS <patterns...>]
#                   [TEST_ONLY])
# Builds `_PyX.so` and `PyX.py` into the staged module folder and installs
# both there. TEST_ONLY modules go to the folder of test-only shared objects
# instead, are not installed and are skipped when tests are not built.
# Only PyInit__PyX (and the EXPORTS patterns, the entry points a module's
# callers look up by name) is
# visible: a version script also hides the std:: template code that hidden
# visibility cannot reach.
function(lumi_add_pymodule name)
  cmake_parse_arguments(ARG "TEST_ONLY" "INTERFACE" "SOURCES;LIBS;INCLUDES;DEPENDS;EXPORTS" ${ARGN})
  if(NOT ARG_INTERFACE)
    message(FATAL_ERROR "lumi_add_pymodule(${name}): INTERFACE is required")
  endif()
  if(ARG_TEST_ONLY AND NOT LUMI_BUILD_TESTS)
    return()
  endif()
  if(ARG_TEST_ONLY)
    set(out_dir ${CMAKE_BINARY_DIR}/tests/lib)
  else()
    set(out_dir ${LUMI_STAGE_MODULE_DIR})
  endif()

  get_filename_component(interface ${ARG_INTERFACE} ABSOLUTE)
  set(wrapper ${CMAKE_CURRENT_BINARY_DIR}/${name}_wrap.cxx)
  set(shadow ${out_dir}/${name}.py)
  set(include_flags -I${LUMI_SWIG_COMMON_DIR} -I${PROJECT_SOURCE_DIR}/modules -I${PROJECT_SOURCE_DIR}/platform)
  foreach(dir IN LISTS ARG_INCLUDES)
    get_filename_component(dir ${dir} ABSOLUTE)
    list(APPEND include_flags -I${dir})
  endforeach()
  file(GLOB common_typemaps ${LUMI_SWIG_COMMON_DIR}/*.i)

  add_custom_command(
    OUTPUT ${wrapper} ${shadow}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${SWIG_EXECUTABLE} -c++ -python -Werror ${include_flags}
            -outdir ${out_dir} -o ${wrapper} ${interface}
    MAIN_DEPENDENCY ${interface}
    DEPENDS ${common_typemaps} ${ARG_DEPENDS}
    COMMENT "SWIG ${name}"
    VERBATIM)

  set(target _${name})
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  set(globals "PyInit_${target};")
  foreach(pattern IN LISTS ARG_EXPORTS)
    string(APPEND globals " ${pattern};")
  endforeach()
  file(GENERATE OUTPUT ${version_script} CONTENT "{\n  global: ${globals}\n  local: *;\n};\n")

  add_library(${target} MODULE ${wrapper} ${ARG_SOURCES})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${version_script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
  target_include_directories(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/modules ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDES})
  # Python3::Module gives the headers and no libpython on Linux.
  target_link_libraries(${target} PRIVATE Python3::Module lumiplatform ${ARG_LIBS})
  # SWIG's generated code trips warnings we do not own.
  set_source_files_properties(${wrapper} PROPERTIES COMPILE_OPTIONS "-Wno-error;-Wno-unused-variable;-Wno-missing-field-initializers;-Wno-cast-function-type")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${target}
    LIBRARY_OUTPUT_DIRECTORY ${out_dir})

  if(ARG_TEST_ONLY)
    set_target_properties(${target} PROPERTIES BUILD_RPATH "${LUMI_STAGE_DIR}")
  else()
    lumi_stage_run_path(${target} "$ORIGIN/..")
    install(TARGETS ${target} LIBRARY DESTINATION Lib)
    install(FILES ${shadow} DESTINATION Lib)
  endif()
endfunction()
