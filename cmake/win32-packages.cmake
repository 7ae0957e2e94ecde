# What the Windows cross build takes from the build machine: GoogleTest built from its Debian
# source package (the test tool; Debian has no mingw build of it), and the header-only packages
# nlohmann-json, CLI11 and Asio, offered to find_package (through <package>_DIR) with their headers
# alone (the machine's /usr/include must never reach the Windows compiler).
#
# Also sets the emulator through which ctest (and test discovery) runs the Windows programs.

# ---- Wine --------------------------------------------------------------------------------------
set(KORVA_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
# Wine's Z: is the machine's root.
string(REPLACE "/" "\\" korva_app_dir_windows "Z:${KORVA_APP_DIR}")
set(KORVA_WINEPATH "${korva_app_dir_windows}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
               GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
# The test binaries run so that a crash of Wine itself while it ends them is tried again
# (see cmake/wine-run.in).
set(KORVA_TEST_EMULATOR ${CMAKE_BINARY_DIR}/wine-run --again-if-wine-crashes)

# ---- Link lines ----------------------------------------------------------------------------------
# The GNU linker searches each archive once, in order. On Windows the client library's import
# library is an archive as well, and a layer that calls the client library may come after it on a
# link line: the record layer cannot name the client library as its dependency, since the stand-in
# links that layer itself. So every link searches its libraries as one group, again and again
# until nothing more is found.
foreach(lang C CXX)
  foreach(rule CREATE_SHARED_MODULE CREATE_SHARED_LIBRARY LINK_EXECUTABLE)
    string(REPLACE "<LINK_LIBRARIES>" "-Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group"
           CMAKE_${lang}_${rule} "${CMAKE_${lang}_${rule}}")
  endforeach()
endforeach()

# ---- Header-only packages ----------------------------------------------------------------------
set(korva_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${korva_host_headers})

# korva_offer_headers(PACKAGE TARGET VERSION FOLDER): makes find_package(PACKAGE) define the
# interface target TARGET whose include folder holds only /usr/include/FOLDER.
function(korva_offer_headers package target version folder)
  if(NOT EXISTS /usr/include/${folder})
    return()
  endif()
  if(NOT EXISTS ${korva_host_headers}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${korva_host_headers}/${folder} SYMBOLIC)
  endif()
  set(config_dir ${CMAKE_BINARY_DIR}/host-packages/${package})
  string(TOLOWER ${package} name)
  file(WRITE ${config_dir}/${name}-config.cmake
"if(NOT TARGET ${target})
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${korva_host_headers}\")
endif()
")
  file(WRITE ${config_dir}/${name}-config-version.cmake
"set(PACKAGE_VERSION ${version})
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
")
  set(${package}_DIR ${config_dir} CACHE PATH "" FORCE)
endfunction()

# The versions as the installed headers state them.
set(korva_json_version 0)
foreach(f /usr/include/nlohmann/detail/abi_macros.hpp /usr/include/nlohmann/json.hpp)
  if(korva_json_version STREQUAL "0" AND EXISTS ${f})
    file(STRINGS ${f} korva_lines REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+")
    set(korva_parts)
    foreach(line ${korva_lines})
      string(REGEX REPLACE ".*_(MAJOR|MINOR|PATCH) +([0-9]+).*" "\\2" part "${line}")
      list(APPEND korva_parts ${part})
    endforeach()
    if(korva_parts)
      string(REPLACE ";" "." korva_json_version "${korva_parts}")
    endif()
  endif()
endforeach()
set(korva_cli11_version 0)
if(EXISTS /usr/include/CLI/Version.hpp)
  file(STRINGS /usr/include/CLI/Version.hpp korva_lines REGEX "#define CLI11_VERSION \"")
  string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" korva_cli11_version "${korva_lines}")
endif()
korva_offer_headers(nlohmann_json nlohmann_json::nlohmann_json "${korva_json_version}" nlohmann)
korva_offer_headers(CLI11 CLI11::CLI11 "${korva_cli11_version}" CLI)
# Standalone Asio: its folder and its one header beside it.
set(korva_asio_version 0)
if(EXISTS /usr/include/asio/version.hpp)
  file(STRINGS /usr/include/asio/version.hpp korva_lines REGEX "#define ASIO_VERSION [0-9]+")
  string(REGEX REPLACE ".*ASIO_VERSION ([0-9]+).*" "\\1" korva_asio_number "${korva_lines}")
  math(EXPR korva_asio_major "${korva_asio_number} / 100000")
  math(EXPR korva_asio_minor "${korva_asio_number} / 100 % 1000")
  math(EXPR korva_asio_patch "${korva_asio_number} % 100")
  set(korva_asio_version "${korva_asio_major}.${korva_asio_minor}.${korva_asio_patch}")
endif()
korva_offer_headers(asio asio::asio "${korva_asio_version}" asio)
if(EXISTS /usr/include/asio.hpp AND NOT EXISTS ${korva_host_headers}/asio.hpp)
  file(CREATE_LINK /usr/include/asio.hpp ${korva_host_headers}/asio.hpp SYMBOLIC)
endif()

# ---- GoogleTest --------------------------------------------------------------------------------
if(KORVA_TESTS)
  set(korva_googletest_source /usr/src/googletest)
  if(NOT EXISTS ${korva_googletest_source}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources missing: install the Debian package googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # Its own code is not held to this project's warnings.
  add_subdirectory(${korva_googletest_source} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
endif()
