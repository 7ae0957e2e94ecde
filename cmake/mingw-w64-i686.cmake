# Cross-compiling for 32-bit Windows with mingw-w64; the results run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages of the build machine (built for Linux) never serve the Windows build; the header-only
# ones it needs are offered by cmake/win32-packages.cmake.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build's own wrapper (cmake/wine-run.in, with its private Wine prefix) replaces this once the
# build folder is known; plain wine serves the compiler checks before that.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Plain i686 with SSE2, and the C and C++ runtimes (and the POSIX threads runtime) linked in, so
# that every product is self-contained.
set(CMAKE_C_FLAGS_INIT "-march=i686 -msse2")
set(CMAKE_CXX_FLAGS_INIT "-march=i686 -msse2")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
