# The script blocks of the command reference (docs/commands.md): every block fenced as ```4d is a
# korva-host script, and the block fenced as ```output that follows it (after blank lines only) is
# what the script prints. Used at configure time, to register one test per block, and by
# run_page_block.cmake, to run one.
#
# korva_page_blocks(PAGE PREFIX) sets, in the caller's scope:
#   PREFIX_COUNT            the number of script blocks
#   PREFIX_TITLE_<i>        the title of the heading the i-th block (from 0) stands under
#   PREFIX_SCRIPT_<i>       its script, and PREFIX_OUTPUT_<i> its output, each line ended by "\n"
# A script block without its output block, or a block left open, stops with an error naming the
# line. Semicolons stay as they are in the texts.
function(korva_page_blocks page prefix)
  file(READ "${page}" source)
  string(REPLACE "\r" "" source "${source}")
  # Semicolons separate CMake list items, and an open square bracket would join items up to its
  # closing one: keep them out of the way while working line by line.
  string(REPLACE ";" "<semicolon>" source "${source}")
  string(REPLACE "[" "<open>" source "${source}")
  string(REPLACE "]" "<close>" source "${source}")
  string(REPLACE "\n" ";" lines "${source}")
  set(count 0)
  set(title "")
  set(state outside)  # outside, script, want_output, output, other
  set(number 0)
  set(text "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(state STREQUAL "outside" OR state STREQUAL "want_output")
      if(line MATCHES "^```output$" AND state STREQUAL "want_output")
        set(state output)
        set(text "")
      elseif(state STREQUAL "want_output" AND NOT line STREQUAL "")
        message(FATAL_ERROR "${page}:${number}: the script block above has no ```output block")
      elseif(line MATCHES "^```4d$")
        set(state script)
        set(text "")
      elseif(line MATCHES "^```")
        set(state other)
      elseif(line MATCHES "^#+ (.*)$")
        set(title "${CMAKE_MATCH_1}")
        string(REPLACE "<semicolon>" ";" title "${title}")
        string(REPLACE "<open>" "[" title "${title}")
        string(REPLACE "<close>" "]" title "${title}")
      endif()
    elseif(line MATCHES "^```$")
      string(REPLACE "<semicolon>" ";" text "${text}")
      string(REPLACE "<open>" "[" text "${text}")
      string(REPLACE "<close>" "]" text "${text}")
      if(state STREQUAL "script")
        set(${prefix}_TITLE_${count} "${title}" PARENT_SCOPE)
        set(${prefix}_SCRIPT_${count} "${text}" PARENT_SCOPE)
        set(state want_output)
      elseif(state STREQUAL "output")
        set(${prefix}_OUTPUT_${count} "${text}" PARENT_SCOPE)
        math(EXPR count "${count} + 1")
        set(state outside)
      else()
        set(state outside)
      endif()
    elseif(NOT state STREQUAL "other")
      string(APPEND text "${line}\n")
    endif()
  endforeach()
  if(state STREQUAL "want_output")
    message(FATAL_ERROR "${page}: the last script block has no ```output block")
  elseif(NOT state STREQUAL "outside")
    message(FATAL_ERROR "${page}: a block is left open at the end")
  endif()
  set(${prefix}_COUNT ${count} PARENT_SCOPE)
endfunction()
