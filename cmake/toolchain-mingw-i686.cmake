# Cross build for 32-bit Windows with Debian's mingw-w64 (g++ 12).
#
#   cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
#         -DOVK_WINDOWS_DEPS=<prefix made by scripts/build-windows-deps> -DOVK_BUILD_QT=OFF
#
# The -posix compilers have the POSIX thread model (std::thread, std::mutex),
# which GoogleTest needs; with -static they link winpthread into the program.
# Every executable is static: no DLL of the tool chain beside the .exe.
# Programs run through Wine where CMake or CTest runs them (test discovery,
# ctest).
set(CMAKE_SYSTEM_PROCESSOR i686)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake")
