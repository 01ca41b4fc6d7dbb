# Finds nettle (nettle/aes.h, libnettle), the cryptographic library of WinZip
# AES items: the system's on Linux, the prefix of scripts/build-windows-deps
# in the Windows cross build.
#
# Result: Nettle_FOUND, Nettle_INCLUDE_DIR, Nettle_LIBRARY and the imported
# target Nettle::Nettle.
find_path(Nettle_INCLUDE_DIR NAMES nettle/aes.h nettle/pbkdf2.h)
find_library(Nettle_LIBRARY NAMES nettle)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Nettle REQUIRED_VARS Nettle_LIBRARY Nettle_INCLUDE_DIR)
mark_as_advanced(Nettle_INCLUDE_DIR Nettle_LIBRARY)

if(Nettle_FOUND AND NOT TARGET Nettle::Nettle)
  add_library(Nettle::Nettle UNKNOWN IMPORTED)
  set_target_properties(Nettle::Nettle PROPERTIES
    IMPORTED_LOCATION "${Nettle_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Nettle_INCLUDE_DIR}")
endif()
