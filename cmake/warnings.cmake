# Curated warning set, shared by every target of ours.
add_library(ovk_warnings INTERFACE)
target_compile_options(ovk_warnings INTERFACE
  -Wall -Wextra -Wnon-virtual-dtor -Wcast-align -Wpointer-arith
  -Wformat=2 -Wimplicit-fallthrough -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(ovk_warnings INTERFACE -Wshadow=local)
else()
  target_compile_options(ovk_warnings INTERFACE -Wshadow-uncaptured-local)
endif()
if(OVK_WERROR)
  target_compile_options(ovk_warnings INTERFACE -Werror)
endif()
