# Only the engine speaks SQL: no file under src/ outside src/engine includes
# sqlite3.h or holds a statement text (a string literal that opens with an
# SQL keyword in capitals and a space). The program's query dialect, which
# the engine translates, is written in lower case above the engine.
#
#   cmake -DSRC=<src dir> [-DEXPECT=<file>] -P check_sql.cmake
#
# Without EXPECT it fails when it finds one; with EXPECT it fails unless its
# findings are exactly the lines of that file (how the check itself is
# tested on a small tree).

set(keywords "SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|PRAGMA|BEGIN|VACUUM|ATTACH")

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "SRC must name the source folder")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.hpp" "${SRC}/*.cpp" "${SRC}/*.cc")
list(SORT files)
set(findings "")
foreach(file IN LISTS files)
  if(file MATCHES "^engine/")
    continue()
  endif()
  file(STRINGS "${SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*/)?sqlite3\\.h[>\"]")
  if(includes)
    list(APPEND findings "${file} includes sqlite3.h")
  endif()
  file(STRINGS "${SRC}/${file}" lines REGEX "\"(${keywords}) ")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"(${keywords}) " found "${line}")
    string(REGEX REPLACE "^\"(.*) $" "\\1" keyword "${found}")
    list(APPEND findings "${file} holds SQL (${keyword})")
  endforeach()
endforeach()

list(REMOVE_DUPLICATES findings)
string(REPLACE ";" "\n" found "${findings}")
if(DEFINED EXPECT)
  file(READ "${EXPECT}" expected)
  string(STRIP "${expected}" expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "found:\n${found}\nexpected:\n${expected}")
  endif()
  message(STATUS "the findings are the expected ones")
elseif(findings)
  message(FATAL_ERROR "SQL above src/engine (move it behind a call of the engine):\n${found}")
endif()
