# Curated warning set, shared by every target of ours.
add_library(ovk_warnings INTERFACE)
target_compile_options(ovk_warnings INTERFACE
  -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wcast-align -Wpointer-arith
  -Wformat=2 -Wimplicit-fallthrough -Wno-unused-parameter
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
if(OVK_WERROR)
  target_compile_options(ovk_warnings INTERFACE -Werror)
endif()
