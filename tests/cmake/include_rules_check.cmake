# Runs ordo_forbid_includes and ordo_ladder on a small tree made here. CASE=clean must
# configure; every other case must stop and name what breaks the rule: breach an include of
# a forbidden room, sibling an include between two rooms of one rung, down a lower rung's
# include of a higher one, unplaced a room the ladder does not name.
cmake_minimum_required(VERSION 3.22)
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

# The ladder: base <- left, right <- top, with side beside it using base only.
file(WRITE ${CMAKE_SOURCE_DIR}/lad/base/base.h "#include <vector>\n")
file(WRITE ${CMAKE_SOURCE_DIR}/lad/left/left.cc "#include \"lad/base/base.h\"\n#include \"lad/left/left.h\"\n")
file(WRITE ${CMAKE_SOURCE_DIR}/lad/right/right.h "#include \"lad/base/base.h\"\n")
file(WRITE ${CMAKE_SOURCE_DIR}/lad/top/top.cc "#include \"lad/left/left.h\"\n#include \"lad/right/right.h\"\n")
file(WRITE ${CMAKE_SOURCE_DIR}/lad/side/side.cc "#include \"lad/base/base.h\"\n")
if(CASE STREQUAL "sibling")
  file(WRITE ${CMAKE_SOURCE_DIR}/lad/left/left.h "#include \"lad/right/right.h\"\n")
elseif(CASE STREQUAL "down")
  file(WRITE ${CMAKE_SOURCE_DIR}/lad/base/more.cc "#include \"lad/top/top.h\"\n")
elseif(CASE STREQUAL "unplaced")
  file(WRITE ${CMAKE_SOURCE_DIR}/lad/stray/stray.cc "\n")
elseif(CASE STREQUAL "aside")
  file(WRITE ${CMAKE_SOURCE_DIR}/lad/side/more.cc "#include \"lad/left/left.h\"\n")
endif()
ordo_ladder(lad RUNGS "base" "left right" "top" ASIDE "side:base")
message(STATUS "include rules hold")
