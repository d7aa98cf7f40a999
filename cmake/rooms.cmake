# A room is a folder of sources with one purpose. Rooms collect their own .cc files so that
# adding a file never means touching a shared list.
function(ordo_room_sources out)
  set(all)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cc)
    # Judged on the path inside the tree, so a checkout that itself sits in a folder named
    # "ui" keeps its rooms.
    foreach(file IN LISTS found)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
      if(NOT rel MATCHES "(^|/)ui/|_main\\.cc$")
        list(APPEND all ${file})
      endif()
    endforeach()
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Test runners: one executable per deliverable and label. Files named *_test.cc are unit
# tests, *_itest.cc integration tests (real sockets, real pseudo-terminals), and everything
# under tests/e2e is end to end.
function(ordo_test_runner name label)
  cmake_parse_arguments(T "" "PATTERN;EXCLUDE" "DIRS;LIBS" ${ARGN})
  set(files)
  foreach(dir IN LISTS T_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${T_PATTERN})
    list(APPEND files ${found})
  endforeach()
  if(T_EXCLUDE AND files)
    list(FILTER files EXCLUDE REGEX "${T_EXCLUDE}")
  endif()
  if(NOT files)
    return()
  endif()
  add_executable(${name} ${files})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock test_no_screen_main)
  # Tests find the files of the source tree (keys, corpora) from ORDO_SOURCE_DIR, not from
  # __FILE__, which a compiler cache may have made relative. Only the files that name it get
  # it: an absolute path on the command line makes every object of a checkout elsewhere (CI's
  # clone) a compiler-cache miss. A header that names it needs the same (none does).
  foreach(file IN LISTS files)
    file(STRINGS ${file} names_source_dir REGEX "ORDO_SOURCE_DIR" LIMIT_COUNT 1)
    if(names_source_dir)
      set_property(SOURCE ${file} APPEND PROPERTY COMPILE_DEFINITIONS
                   ORDO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    endif()
  endforeach()
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
