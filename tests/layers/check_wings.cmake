# The engine's back ends are wings behind its door: a header of
# engine/sqlite/ or engine/server/ is included only by the files of its own
# wing and by engine/DatabaseOpen.cpp, the one place that chooses the back
# end of a register being opened. Nothing above the engine, no file of the
# door, the query language or the other wing reaches one.
#
#   cmake -DSRC=<src dir> [-DEXPECT=<file>] -P check_wings.cmake
#
# Without EXPECT it fails when it finds one; with EXPECT it fails unless its
# findings are exactly the lines of that file (how the check itself is
# tested on a small tree).

set(wings "sqlite|server")
set(chooser "engine/DatabaseOpen.cpp")

include(${CMAKE_CURRENT_LIST_DIR}/findings.cmake)
set(findings "")
foreach(file IN LISTS files)
  set(own "")
  if(file MATCHES "^engine/(${wings})/")
    set(own "${CMAKE_MATCH_1}")
  endif()
  get_filename_component(dir "${SRC}/${file}" DIRECTORY)
  file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    # A path from the file's own folder counts as what it names.
    if(header MATCHES "(^|/)\\.\\./" OR EXISTS "${dir}/${header}")
      get_filename_component(resolved "${dir}/${header}" ABSOLUTE)
      file(RELATIVE_PATH header "${SRC}" "${resolved}")
    endif()
    if(NOT header MATCHES "^engine/(${wings})/")
      continue()
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL own AND NOT file STREQUAL chooser)
      list(APPEND findings "${file} includes ${header}")
    endif()
  endforeach()
endforeach()

report_findings("${findings}" "back-end headers included outside their wing and ${chooser}")
