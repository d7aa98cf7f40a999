# Which way the rooms may depend on each other, checked when the build is configured: a
# room's sources (.cc and .h) must not include headers under the forbidden prefixes. A
# breach stops configuration and names the file, the line and the rule.
#
#   ordo_forbid_includes(ROOM platform DIRS platform FORBID module/ terminal/)
function(ordo_forbid_includes)
  cmake_parse_arguments(R "" "ROOM" "DIRS;FORBID" ${ARGN})
  set(breaches)
  # A new file re-runs the check; a script (the check's own test) has nothing to re-run.
  set(depends CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(depends)
  endif()
  foreach(dir IN LISTS R_DIRS)
    file(GLOB_RECURSE files ${depends} ${CMAKE_SOURCE_DIR}/${dir}/*.cc
         ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    foreach(file IN LISTS files)
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header
                             "${line}")
        foreach(prefix IN LISTS R_FORBID)
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${file})
            list(APPEND breaches "  ${rel}: #include \"${header}\" (no ${prefix})")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  if(breaches)
    list(JOIN breaches "\n" text)
    list(JOIN R_FORBID ", " forbidden)
    message(FATAL_ERROR "Room '${R_ROOM}' must not include ${forbidden}:\n${text}\n"
                        "Move the shared piece to a room both may use, or turn the dependency "
                        "around (an interface in the lower room).")
  endif()
endfunction()
