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

include(${CMAKE_CURRENT_LIST_DIR}/findings.cmake)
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

report_findings("${findings}" "SQL above src/engine (move it behind a call of the engine)")
