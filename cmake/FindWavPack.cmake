# Finds the WavPack library (wavpack/wavpack.h, libwavpack) where no
# pkg-config file describes it, as in the Windows cross build, whose prefix
# scripts/build-windows-deps fills.
#
# Result: WavPack_FOUND, WavPack_INCLUDE_DIR, WavPack_LIBRARY and the
# imported target WavPack::WavPack.
find_path(WavPack_INCLUDE_DIR NAMES wavpack/wavpack.h)
find_library(WavPack_LIBRARY NAMES wavpack)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(WavPack REQUIRED_VARS WavPack_LIBRARY WavPack_INCLUDE_DIR)
mark_as_advanced(WavPack_INCLUDE_DIR WavPack_LIBRARY)

if(WavPack_FOUND AND NOT TARGET WavPack::WavPack)
  add_library(WavPack::WavPack UNKNOWN IMPORTED)
  set_target_properties(WavPack::WavPack PROPERTIES
    IMPORTED_LOCATION "${WavPack_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${WavPack_INCLUDE_DIR}")
endif()
