# What the checks of this folder share: the source folder they read, and
# how their findings end the run.

if(NOT SRC OR NOT IS_DIRECTORY "${SRC}")
  message(FATAL_ERROR "SRC must name the source folder")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.hpp" "${SRC}/*.cpp" "${SRC}/*.cc")
list(SORT files)

# With EXPECT: fails unless the findings are exactly the lines of that file.
# Without: fails with why, followed by the findings, when there is one.
function(report_findings findings why)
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
    message(FATAL_ERROR "${why}:\n${found}")
  endif()
endfunction()
