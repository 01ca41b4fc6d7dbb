# The part of the mingw-w64 tool-chain files that both architectures share;
# CMAKE_SYSTEM_PROCESSOR (i686 or x86_64) is set by the including file.
set(CMAKE_SYSTEM_NAME Windows)
set(_ovk_triple "${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32")

set(CMAKE_C_COMPILER "${_ovk_triple}-gcc-posix")
set(CMAKE_CXX_COMPILER "${_ovk_triple}-g++-posix")
set(CMAKE_RC_COMPILER "${_ovk_triple}-windres")
set(CMAKE_AR "${_ovk_triple}-gcc-ar-posix" CACHE FILEPATH "")
set(CMAKE_RANLIB "${_ovk_triple}-gcc-ranlib-posix" CACHE FILEPATH "")

# Libraries and headers come from the tool chain's own tree and from the
# prefix of the method libraries (scripts/build-windows-deps), never from
# the build machine; programs (zip, python3, ...) come from the build machine.
set(CMAKE_FIND_ROOT_PATH "/usr/${_ovk_triple}")
if(OVK_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${OVK_WINDOWS_DEPS}")
elseif(DEFINED ENV{OVK_WINDOWS_DEPS})
  list(PREPEND CMAKE_FIND_ROOT_PATH "$ENV{OVK_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The dependencies exist as static libraries only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OVK_WINDOWS_DEPS)

# Static programs: the C and C++ run-times and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release builds at -O2: -O3's extra inlining and unrolling made
# ovk-launcher.exe about 13% larger (1.16 MB against 1.02 MB stripped), and
# the shipped program stays under 1 MiB. (Cache entries: CMake would append
# its own -O3 to an _INIT value.)
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")

# Test discovery and ctest run the programs through Wine, by a wrapper that
# keeps Wine quiet and in a scratch prefix and home under the build folder.
find_program(OVK_WINE_PROGRAM wine)
if(OVK_WINE_PROGRAM)
  get_filename_component(_ovk_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(_ovk_wine_arch win64)
  else()
    set(_ovk_wine_arch win32)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_ovk_wine_run};--arch;${_ovk_wine_arch};${CMAKE_BINARY_DIR}/wine")
endif()
