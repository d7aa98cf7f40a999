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

# A ladder of rooms under one folder: each rung is a quoted list of rooms that may include
# every rung below it and nothing of their own rung or above (so no two rooms ever include
# each other). Rooms of the folder that stand beside the ladder (a library of its own) are
# named in ASIDE with what they may use; no rung may include them.
#
#   ordo_ladder(module RUNGS "core" "transport" "readers rf" ASIDE "display_qt:core")
function(ordo_ladder folder)
  cmake_parse_arguments(L "" "" "RUNGS;ASIDE" ${ARGN})
  set(aside_rooms)
  foreach(entry IN LISTS L_ASIDE)
    string(REGEX REPLACE ":.*$" "" room "${entry}")
    list(APPEND aside_rooms ${room})
  endforeach()
  set(all_rooms)
  foreach(rung IN LISTS L_RUNGS)
    separate_arguments(rooms UNIX_COMMAND "${rung}")
    list(APPEND all_rooms ${rooms})
  endforeach()
  # Every room of the folder must stand somewhere: a new one gets its place on purpose.
  file(GLOB present LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${folder}
       ${CMAKE_SOURCE_DIR}/${folder}/*)
  foreach(room IN LISTS present)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}/${room} AND NOT room IN_LIST all_rooms
       AND NOT room IN_LIST aside_rooms)
      message(FATAL_ERROR "Room '${folder}/${room}' has no rung in the ${folder} ladder: give it "
                          "one where its includes put it.")
    endif()
  endforeach()
  set(allowed)
  foreach(rung IN LISTS L_RUNGS)
    separate_arguments(rooms UNIX_COMMAND "${rung}")
    foreach(room IN LISTS rooms)
      set(forbid)
      foreach(other IN LISTS all_rooms aside_rooms)
        if(NOT other IN_LIST allowed AND NOT other STREQUAL room)
          list(APPEND forbid ${folder}/${other}/)
        endif()
      endforeach()
      if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/${room})
        ordo_forbid_includes(ROOM ${folder}/${room} DIRS ${folder}/${room} FORBID ${forbid})
      endif()
    endforeach()
    list(APPEND allowed ${rooms})
  endforeach()
  foreach(entry IN LISTS L_ASIDE)
    string(REGEX REPLACE ":.*$" "" room "${entry}")
    set(uses)
    if(entry MATCHES ":(.+)$")
      string(REPLACE "," ";" uses "${CMAKE_MATCH_1}")
    endif()
    set(forbid)
    foreach(other IN LISTS all_rooms aside_rooms)
      if(NOT other IN_LIST uses AND NOT other STREQUAL room)
        list(APPEND forbid ${folder}/${other}/)
      endif()
    endforeach()
    ordo_forbid_includes(ROOM ${folder}/${room} DIRS ${folder}/${room} FORBID ${forbid})
  endforeach()
endfunction()
