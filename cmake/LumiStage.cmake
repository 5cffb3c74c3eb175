# The staged tree mirrors the installed layout:
#   <stage>/            programs, Playvex.so, the platform library
#   <stage>/Lib/        script extension modules and their Python shadows
#   <stage>/Presentation/, <stage>/tessel/
# Programs find their own folder through /proc/self/exe, so tests copy this
# tree rather than link to it.
set(LUMI_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
set(LUMI_STAGE_MODULE_DIR ${LUMI_STAGE_DIR}/Lib)
file(MAKE_DIRECTORY ${LUMI_STAGE_DIR} ${LUMI_STAGE_MODULE_DIR}
     ${LUMI_STAGE_DIR}/Presentation ${LUMI_STAGE_DIR}/tessel)

set(LUMI_INSTALL_DIR "lumidisc" CACHE STRING "Install folder below the prefix")

# A program or the engine library: staged at the top of the tree.
function(lumi_stage_top target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${LUMI_STAGE_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${LUMI_STAGE_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target}
    RUNTIME DESTINATION ${LUMI_INSTALL_DIR}
    LIBRARY DESTINATION ${LUMI_INSTALL_DIR})
endfunction()

# A deliverable shared library named without the "lib" prefix (Playvex.so).
function(lumi_stage_plain_library target)
  set_target_properties(${target} PROPERTIES PREFIX "")
  lumi_stage_top(${target})
endfunction()

install(DIRECTORY ${LUMI_STAGE_DIR}/Presentation ${LUMI_STAGE_DIR}/tessel
        DESTINATION ${LUMI_INSTALL_DIR})
