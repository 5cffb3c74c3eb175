# The staged tree is the installed tree:
#   <stage>/            programs, Playvex.so, the platform and media libraries,
#                       traylen.service
#   <stage>/Lib/        script extension modules, their Python shadows and the
#                       media library stand-in
#   <stage>/Presentation/, <stage>/tessel/
# `cmake --install build --prefix DIR` writes the same files at DIR's top
# (default prefix /opt/lumidisc). Staged binaries are linked with their
# installed run path, so both trees hold the same bytes; only the agent's
# unit names the Traylen of its own tree. Programs find their own folder
# through /proc/self/exe, so tests copy this tree rather than link to it.
set(LUMI_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
set(LUMI_STAGE_MODULE_DIR ${LUMI_STAGE_DIR}/Lib)
file(MAKE_DIRECTORY ${LUMI_STAGE_DIR} ${LUMI_STAGE_MODULE_DIR}
     ${LUMI_STAGE_DIR}/Presentation ${LUMI_STAGE_DIR}/tessel)

# Shared objects keep the modes they are staged with.
set(CMAKE_INSTALL_SO_NO_EXE OFF)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/lumidisc CACHE PATH "Where the suite's tree is installed" FORCE)
endif()

# A staged binary finds its libraries through `run_path` alone, in the
# staged tree as in the installed one.
function(lumi_stage_run_path target run_path)
  set_target_properties(${target} PROPERTIES
    INSTALL_RPATH "${run_path}"
    BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# A program or the engine library: staged at the top of the tree.
function(lumi_stage_top target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${LUMI_STAGE_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${LUMI_STAGE_DIR})
  lumi_stage_run_path(${target} "$ORIGIN")
  install(TARGETS ${target} RUNTIME DESTINATION . LIBRARY DESTINATION .)
endfunction()

# A deliverable shared library named without the "lib" prefix (Playvex.so).
function(lumi_stage_plain_library target)
  set_target_properties(${target} PROPERTIES PREFIX "")
  lumi_stage_top(${target})
endfunction()

install(DIRECTORY ${LUMI_STAGE_DIR}/Presentation ${LUMI_STAGE_DIR}/tessel DESTINATION .)
