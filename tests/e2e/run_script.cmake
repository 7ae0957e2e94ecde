# Runs one korva-host script and checks its outcome against the directives in its comments:
#
#   // exit: N          the exit status korva-host must end with (default 0)
#   // stdout: LINE     the standard output, one directive per line; when any is given the output
#   // stderr: LINE     (or the error output) must be exactly these lines
#   // stderr-has: TEXT the error output must contain TEXT
#   // input: stdin     the script is fed on standard input to "korva-host -"
# In the expected texts @FOLDER@ stands for the host folder, ending with a separator: FOLDER when
# given, else the folder of korva-host (for a Windows host, in the Windows form: see below).
#
# Variables: HOST (korva-host), SCRIPT, optional PLUGIN (passed as --plugin), FOLDER (passed as
# --folder) and EMULATOR (what runs HOST when it was cross-built, e.g. wine).
#
# The client-library stand-in keeps its records in a data file. With DATA (a folder) the run gets
# a data file of its own there, made empty first, so that runs side by side never share one and
# every run starts from the seed records. THEN names a second script run after SCRIPT, by a new
# korva-host process on the same data file, with its own directives. With KSTORE (the storage-file
# tool) the data file is then checked (kstore check) and listed (kstore ls), and its listing must
# show every name of LISTED (separated by commas).
cmake_minimum_required(VERSION 3.25)

if(DATA)
  file(REMOVE_RECURSE "${DATA}")
  file(MAKE_DIRECTORY "${DATA}")
  set(ENV{KORVA_OZR_STORE} "${DATA}/ozr-store.kst")
endif()

# Runs SCRIPT and checks it against its directives.
function(run_script SCRIPT)
  file(READ "${SCRIPT}" source)
  # Semicolons separate CMake list items: keep them out of the way while working line by line.
  string(REPLACE ";" "<semicolon>" source "${source}")
  string(REPLACE "\r" "" source "${source}")
  string(REPLACE "\n" ";" lines "${source}")

  set(expect_exit 0)
  set(want_stdout "")
  set(want_stderr "")
  set(has_stdout FALSE)
  set(has_stderr FALSE)
  set(stderr_has "")
  set(use_stdin FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^// exit: ([0-9]+)$")
      set(expect_exit ${CMAKE_MATCH_1})
    elseif(line MATCHES "^// stdout: (.*)$")
      string(APPEND want_stdout "${CMAKE_MATCH_1}\n")
      set(has_stdout TRUE)
    elseif(line MATCHES "^// stderr: (.*)$")
      string(APPEND want_stderr "${CMAKE_MATCH_1}\n")
      set(has_stderr TRUE)
    elseif(line MATCHES "^// stderr-has: (.*)$")
      list(APPEND stderr_has "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^// input: stdin$")
      set(use_stdin TRUE)
    endif()
  endforeach()

  set(args "")
  if(PLUGIN)
    list(APPEND args --plugin "${PLUGIN}")
  endif()
  if(FOLDER)
    list(APPEND args --folder "${FOLDER}")
    set(folder "${FOLDER}/")
  else()
    get_filename_component(folder "${HOST}" DIRECTORY)
    set(folder "${folder}/")
  endif()

  set(command ${EMULATOR} "${HOST}")
  if(use_stdin)
    execute_process(COMMAND ${command} ${args} - INPUT_FILE "${SCRIPT}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  else()
    execute_process(COMMAND ${command} ${args} "${SCRIPT}"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  string(REPLACE ";" "<semicolon>" out "${out}")
  string(REPLACE ";" "<semicolon>" err "${err}")

  # A Windows host run through Wine names folders in the Windows form (a drive, backslashes), and
  # a path written after @FOLDER@ with '/' separators is meant in that form too. In the standard
  # output a path stands inside a printed text, whose backslashes print doubled.
  set(folder_windows "")
  if(EMULATOR)
    execute_process(COMMAND ${EMULATOR} winepath -w "${folder}" RESULT_VARIABLE winepath_code
                    OUTPUT_VARIABLE folder_windows OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT winepath_code EQUAL 0)
      set(folder_windows "")
    endif()
  endif()
  foreach(name want_stdout want_stderr stderr_has)
    if(folder_windows)
      string(REGEX MATCHALL "@FOLDER@[^ \n\";<]*" pieces "${${name}}")
      foreach(piece IN LISTS pieces)
        string(REPLACE "@FOLDER@" "" tail "${piece}")
        string(REPLACE "/" "\\" tail "${tail}")
        set(path "${folder_windows}${tail}")
        if(name STREQUAL "want_stdout")
          string(REPLACE "\\" "\\\\" path "${path}")
        endif()
        string(REPLACE "${piece}" "${path}" ${name} "${${name}}")
      endforeach()
    else()
      string(REPLACE "@FOLDER@" "${folder}" ${name} "${${name}}")
    endif()
  endforeach()

  foreach(name want_stdout want_stderr)
    string(REPLACE "<semicolon>" ";" shown_${name} "${${name}}")
  endforeach()
  set(failed FALSE)
  if(NOT code STREQUAL expect_exit)
    message(SEND_ERROR "exit status ${code}, expected ${expect_exit}")
    set(failed TRUE)
  endif()
  if(has_stdout AND NOT out STREQUAL want_stdout)
    message(SEND_ERROR "standard output differs; expected:\n${shown_want_stdout}")
    set(failed TRUE)
  endif()
  if(has_stderr AND NOT err STREQUAL want_stderr)
    message(SEND_ERROR "error output differs; expected:\n${shown_want_stderr}")
    set(failed TRUE)
  endif()
  foreach(piece IN LISTS stderr_has)
    string(FIND "${err}" "${piece}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "error output lacks: ${piece}")
      set(failed TRUE)
    endif()
  endforeach()
  if(failed)
    string(REPLACE "<semicolon>" ";" out "${out}")
    string(REPLACE "<semicolon>" ";" err "${err}")
    message(FATAL_ERROR "korva-host ${SCRIPT}\n--- standard output:\n${out}--- error output:\n${err}")
  endif()
endfunction()

run_script("${SCRIPT}")
if(THEN)
  run_script("${THEN}")
endif()

if(KSTORE)
  if(NOT DATA)
    message(FATAL_ERROR "KSTORE needs DATA")
  endif()
  foreach(command check ls)
    execute_process(COMMAND ${EMULATOR} "${KSTORE}" ${command} "${DATA}/ozr-store.kst"
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "kstore ${command}: exit status ${code}\n${out}${err}")
    endif()
  endforeach()
  string(REPLACE "," ";" LISTED "${LISTED}")
  foreach(name IN LISTS LISTED)
    string(FIND "${out}" "${name}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "kstore ls does not list ${name}:\n${out}")
    endif()
  endforeach()
endif()
