# Runs ordo_forbid_includes on a small tree made here. CASE=clean must configure; CASE=breach
# must stop and name the file and the include that breaks the rule.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/include_rules.cmake)
set(CMAKE_SOURCE_DIR ${WORK}/tree)
file(REMOVE_RECURSE ${CMAKE_SOURCE_DIR})
file(WRITE ${CMAKE_SOURCE_DIR}/low/a.h "#include <string>\n#include \"low/b.h\"\n")
file(WRITE ${CMAKE_SOURCE_DIR}/low/b.cc "// #include \"high/x.h\" in a comment is no include\n")
file(WRITE ${CMAKE_SOURCE_DIR}/high/x.h "#include \"low/a.h\"\n")
if(CASE STREQUAL "breach")
  file(WRITE ${CMAKE_SOURCE_DIR}/low/deep/c.cc "#include \"low/a.h\"\n  #  include \"high/x.h\"\n")
endif()
ordo_forbid_includes(ROOM low DIRS low FORBID high/)
message(STATUS "include rules hold")
