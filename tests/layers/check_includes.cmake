# The folders under src/ depend one way: a file may include headers of its
# own folder, of its own rank and of the ranks before it, never of a later
# one. Every folder must have a rank, so a new one is placed on purpose.
#
#   cmake -DSRC=<src dir> [-DEXPECT=<file>] -P check_includes.cmake
#
# Without EXPECT it fails when it finds an include against the order; with
# EXPECT it fails unless its findings are exactly the lines of that file
# (how the check itself is tested on a small tree).

set(ranks
  "engine mdbread"
  "settings register util resources"
  "platform"
  "documents printing lookup dialogs render"
  "app")

set(rank 0)
foreach(group IN LISTS ranks)
  separate_arguments(folders UNIX_COMMAND "${group}")
  foreach(f IN LISTS folders)
    set(rank_of_${f} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/findings.cmake)
set(findings "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+/" top "${file}")
  if(NOT top)
    continue() # beside the folders, not in one
  endif()
  string(REGEX REPLACE "/$" "" folder "${top}")
  if(NOT DEFINED rank_of_${folder})
    list(APPEND findings "${folder}/ has no place in the order")
    continue()
  endif()
  get_filename_component(dir "${SRC}/${file}" DIRECTORY)
  file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${line}")
    # A path of its own folder's neighbour ("../x/y.h") counts as what it names.
    if(header MATCHES "(^|/)\\.\\./")
      get_filename_component(resolved "${dir}/${header}" ABSOLUTE)
      file(RELATIVE_PATH header "${SRC}" "${resolved}")
    endif()
    string(REGEX MATCH "^[^/]+/" to "${header}")
    string(REGEX REPLACE "/$" "" to "${to}")
    if(to STREQUAL "" OR NOT DEFINED rank_of_${to})
      continue() # Qt, the standard library, generated forms, the same folder
    endif()
    if(rank_of_${to} GREATER rank_of_${folder})
      list(APPEND findings "${file} includes ${header}")
    endif()
  endforeach()
endforeach()

report_findings("${findings}" "includes against the order engine -> settings/register/util/resources -> platform -> documents/printing/lookup/dialogs/render -> app")
