# Checks that no product carries the fault seams of the testing library: no symbol of it (the
# OsFault... functions, OsAllocLiveBlocks, anything of korva::seam) in the symbol table of the
# plug-in, the client-library stand-in, korva-host or a tool. The table must list the products'
# own local symbols (a korva:: name), or the check could not see what it looks for.
# Usage: cmake -DNM=<nm> "-DPRODUCTS=<file>;<file>..." -P check_no_seam.cmake
set(seam_symbols "korva::(seam::|OsFault|OsAllocLiveBlocks)")
set(offenders "")
foreach(product IN LISTS PRODUCTS)
  execute_process(COMMAND ${NM} -C ${product} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed
                  ERROR_VARIABLE errors)
  if(failed)
    message(FATAL_ERROR "nm failed on ${product}: ${errors}")
  endif()
  if(NOT symbols MATCHES "korva::")
    message(FATAL_ERROR "nm lists no symbol of the project in ${product}: nothing can be checked")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${seam_symbols}")
      string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z?-] " "" name "${line}")
      list(APPEND found "${name}")
    endif()
  endforeach()
  if(found)
    list(LENGTH found count)
    list(SUBLIST found 0 5 first)
    string(APPEND offenders "\n  ${product}: ${count} symbols, e.g. ${first}")
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "products that carry the fault seams:${offenders}")
endif()
message(STATUS "no product carries the fault seams")
