# Makes the sample disc: cmake -DSOURCE=<examples> -DDEST=<disc> -DPASSWORD_FILE=<f> -DZIP=<zip> -P make_sample_disc.cmake
#
# DEST receives a copy of SOURCE/disc and ebook/ebookRun.ovk, a ZIP archive of
# SOURCE/runtime (plus an empty folder "cache/") whose items are encrypted
# with the archive password. The password is handed to zip on its command
# line inside this script, so the build's own output never shows it.
include("${PASSWORD_FILE}")
# SAMPLE_PASSWORD_HEX -> the password text.
string(LENGTH "${SAMPLE_PASSWORD_HEX}" _n)
set(_password "")
math(EXPR _last "${_n} - 2")
foreach(_i RANGE 0 ${_last} 2)
  string(SUBSTRING "${SAMPLE_PASSWORD_HEX}" ${_i} 2 _byte)
  math(EXPR _code "0x${_byte}")
  string(ASCII ${_code} _char)
  string(APPEND _password "${_char}")
endforeach()

file(REMOVE_RECURSE "${DEST}")
file(MAKE_DIRECTORY "${DEST}")
file(COPY "${SOURCE}/disc/" DESTINATION "${DEST}" USE_SOURCE_PERMISSIONS)

set(_stage "${DEST}.runtime")
file(REMOVE_RECURSE "${_stage}")
file(COPY "${SOURCE}/runtime/" DESTINATION "${_stage}" USE_SOURCE_PERMISSIONS)
file(MAKE_DIRECTORY "${_stage}/cache")
file(CHMOD "${_stage}/ebook.exe" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
     WORLD_READ WORLD_EXECUTE)
execute_process(
  COMMAND "${ZIP}" -q -r -P "${_password}" "${DEST}/ebook/ebookRun.ovk" .
  WORKING_DIRECTORY "${_stage}"
  RESULT_VARIABLE _rc)
file(REMOVE_RECURSE "${_stage}")
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "zip failed (${_rc}) making the sample disc's archive")
endif()
