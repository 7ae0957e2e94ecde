# Runs script block INDEX of the command reference PAGE (see page_blocks.cmake) through korva-host
# and checks that it ends with status 0, writes nothing to its error output and prints exactly the
# output block the page shows under it.
#
# Every run has an application tree of its own, WORK, made anew from the application tree APP
# (hard links where the file system allows them; the dictionary copied), without the
# client-library stand-in's data file: the stand-in makes a new one from its seed data, so every
# block starts from the demo data as a reader of the page does.
#
# Variables: PAGE, INDEX, APP, WORK, HOST_NAME (korva-host's file name in APP), EMULATOR (what
# runs it when it was cross-built).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/page_blocks.cmake)

korva_page_blocks("${PAGE}" block)
if(NOT INDEX LESS block_COUNT)
  message(FATAL_ERROR "${PAGE} has ${block_COUNT} script blocks, none numbered ${INDEX}")
endif()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(GLOB_RECURSE files RELATIVE "${APP}" "${APP}/*")
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME)
  if(name MATCHES "ozr-store\\.kst$")
    continue()  # the stand-in's data file (and its journal beside it)
  endif()
  get_filename_component(dir "${WORK}/${f}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  if(name STREQUAL "Korva4Dext.dict")
    file(COPY_FILE "${APP}/${f}" "${WORK}/${f}")
  else()
    file(CREATE_LINK "${APP}/${f}" "${WORK}/${f}" COPY_ON_ERROR)
  endif()
endforeach()
set(ENV{KORVA_OZR_STORE} "${WORK}/ozr-store.kst")
unset(ENV{KORVA_OZR_CONFIG})

file(WRITE "${WORK}/block.4dm" "${block_SCRIPT_${INDEX}}")
execute_process(COMMAND ${EMULATOR} "${WORK}/${HOST_NAME}" "${WORK}/block.4dm"
                WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
# Lines end with CR LF on Windows; the text must be the same.
string(REPLACE "\r" "" out "${out}")
string(REPLACE "\r" "" err "${err}")
set(want "${block_OUTPUT_${INDEX}}")
if(NOT code STREQUAL "0" OR NOT err STREQUAL "" OR NOT out STREQUAL want)
  message(FATAL_ERROR
          "script block ${INDEX} (under \"${block_TITLE_${INDEX}}\") of ${PAGE}: exit status "
          "${code}\n--- script:\n${block_SCRIPT_${INDEX}}--- the page shows:\n${want}"
          "--- korva-host printed:\n${out}--- error output:\n${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
