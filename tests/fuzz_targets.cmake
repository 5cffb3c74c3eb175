# Every parser of outside bytes, each a one-function harness with its seeds
# beside it (see cmake/LumiFuzz.cmake and scripts/fuzz).
set(LUMI_FUZZ_TESTS ${CMAKE_CURRENT_LIST_DIR})

lumi_add_fuzzer(thintoc
  HARNESS ${LUMI_FUZZ_TESTS}/modules/PyJacketon/thintoc/fuzz/thintoc_fuzz.cpp
  SOURCES ${LUMI_FUZZ_TESTS}/modules/PyJacketon/thintoc/fuzz/fuzz_harness.cpp
  LIBS lumi_thintoc)
lumi_add_fuzzer(settings_store
  HARNESS ${LUMI_FUZZ_TESTS}/engine/core/fuzz/settings_store/settings_store_fuzz.cpp
  LIBS playvex_core)
lumi_add_fuzzer(project_xml
  HARNESS ${LUMI_FUZZ_TESTS}/engine/timeline/fuzz/project_xml/project_xml_fuzz.cpp
  LIBS playvex_timeline)
lumi_add_fuzzer(shell_file
  HARNESS ${LUMI_FUZZ_TESTS}/modules/PyHubnote/fuzz/shell_file/shell_file_fuzz.cpp
  LIBS lumi_shellmessenger)
lumi_add_fuzzer(reg_import
  HARNESS ${LUMI_FUZZ_TESTS}/platform/registry/fuzz/reg_import/reg_import_fuzz.cpp
  LIBS lumiplatform)
lumi_add_fuzzer(ini_reader
  HARNESS ${LUMI_FUZZ_TESTS}/platform/ini/fuzz/ini_reader/ini_reader_fuzz.cpp
  LIBS lumiplatform)
lumi_add_fuzzer(compound_file
  HARNESS ${LUMI_FUZZ_TESTS}/platform/media/fuzz/compound_file/compound_file_fuzz.cpp
  LIBS lumimedia)

lumi_add_fuzzer(hw_ini
  HARNESS ${LUMI_FUZZ_TESTS}/agent/fuzz/hw_ini/hw_ini_fuzz.cpp
  LIBS lumi_agent_core)
lumi_add_fuzzer(ui_strings
  HARNESS ${LUMI_FUZZ_TESTS}/agent/fuzz/ui_strings/ui_strings_fuzz.cpp
  LIBS lumi_agent_core)
lumi_add_fuzzer(volume_view
  HARNESS ${LUMI_FUZZ_TESTS}/platform/drives/fuzz/volume_view/volume_view_fuzz.cpp
  LIBS lumiplatform)
lumi_add_fuzzer(entry_header
  HARNESS ${LUMI_FUZZ_TESTS}/host/fuzz/entry_header/entry_header_fuzz.cpp
  LIBS lumi_host)
lumi_add_fuzzer(pipe_requests
  HARNESS ${LUMI_FUZZ_TESTS}/agent/fuzz/pipe_requests/pipe_requests_fuzz.cpp
  LIBS lumi_agent_core
  THREADED)
lumi_add_fuzzer(pipe_replies
  HARNESS ${LUMI_FUZZ_TESTS}/modules/PyRelayorDisc/fuzz/pipe_replies/pipe_replies_fuzz.cpp
  LIBS lumi_agentpipe lumi_modcommon
  THREADED)
lumi_add_fuzzer(template_script
  HARNESS ${LUMI_FUZZ_TESTS}/standins/templatehost/fuzz/template_script/template_script_fuzz.cpp
  LIBS zur_template_parts
  THREADED)
lumi_add_fuzzer(pip_keyframes
  HARNESS ${LUMI_FUZZ_TESTS}/standins/piphost/fuzz/pip_keyframes/pip_keyframes_fuzz.cpp
  LIBS zur_pip_keyframes)

lumi_add_fuzzer(login_answer
  HARNESS ${LUMI_FUZZ_TESTS}/agent/fuzz/login_answer/login_answer_fuzz.cpp
  LIBS lumi_agent_core)
lumi_add_fuzzer(category_document
  HARNESS ${LUMI_FUZZ_TESTS}/agent/fuzz/category_document/category_document_fuzz.cpp
  LIBS lumi_agent_core)
lumi_add_fuzzer(soap_replies
  HARNESS ${LUMI_FUZZ_TESTS}/agent/fuzz/soap_replies/soap_replies_fuzz.cpp
  LIBS lumi_agent_core)
lumi_add_fuzzer(photo_session
  HARNESS ${LUMI_FUZZ_TESTS}/agent/fuzz/photo_session/photo_session_fuzz.cpp
  LIBS lumi_agent_core)

lumi_add_fuzzer(thumbnail_stream
  HARNESS ${LUMI_FUZZ_TESTS}/engine/control/fuzz/thumbnail_stream/thumbnail_stream_fuzz.cpp
  LIBS playvex_control)
lumi_add_fuzzer(bookmark_file
  HARNESS ${LUMI_FUZZ_TESTS}/engine/control/fuzz/bookmark_file/bookmark_file_fuzz.cpp
  LIBS playvex_control)

lumi_add_fuzzer(picture_header
  HARNESS ${LUMI_FUZZ_TESTS}/platform/imaging/fuzz/picture_header/picture_header_fuzz.cpp
  LIBS lumi_imaging)

lumi_add_fuzzer(thumbnail_entry
  HARNESS ${LUMI_FUZZ_TESTS}/platform/thumbnails/fuzz/thumbnail_entry/thumbnail_entry_fuzz.cpp
  LIBS lumi_thumbnails)

lumi_add_fuzzer(jacketon_user_file
  HARNESS ${LUMI_FUZZ_TESTS}/modules/PyJacketon/fuzz/user_file/user_file_fuzz.cpp
  LIBS lumi_jacketon_files)
lumi_add_fuzzer(jacketon_list_file
  HARNESS ${LUMI_FUZZ_TESTS}/modules/PyJacketon/fuzz/list_file/list_file_fuzz.cpp
  LIBS lumi_jacketon_files)

# The metadata dictionary is built by the picture module's own code, inside
# an embedded interpreter.
find_package(Python3 3.11 EXACT REQUIRED COMPONENTS Development.Embed)
lumi_add_fuzzer(exif_dictionary
  HARNESS ${LUMI_FUZZ_TESTS}/modules/PyPictavo/fuzz/exif_dictionary/exif_dictionary_fuzz.cpp
  SOURCES ${PROJECT_SOURCE_DIR}/modules/PyPictavo/image_metadata.cpp
  LIBS lumi_imaging lumi_modcommon Python3::Python)

# The fuzz build's list of targets and their folders, for scripts/fuzz.
if(LUMI_FUZZ)
  get_property(names GLOBAL PROPERTY LUMI_FUZZ_TARGETS)
  set(listing "")
  foreach(name IN LISTS names)
    get_property(folder GLOBAL PROPERTY LUMI_FUZZ_FOLDER_${name})
    string(APPEND listing "${name} ${folder}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${listing}")
endif()
