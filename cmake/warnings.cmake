# Curated warning set, shared by every target of ours.
add_library(ovk_warnings INTERFACE)
target_compile_options(ovk_warnings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wcast-align -Wpointer-arith
  -Wformat=2 -Wimplicit-fallthrough -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # -Wrestrict: GCC 12 at -O3 reports std::string assignments from literals
  # falsely (a known false positive of that release).
  target_compile_options(ovk_warnings INTERFACE -Wshadow=local -Wno-restrict)
else()
  target_compile_options(ovk_warnings INTERFACE -Wshadow-uncaptured-local)
endif()
if(OVK_WERROR)
  target_compile_options(ovk_warnings INTERFACE -Werror)
endif()
