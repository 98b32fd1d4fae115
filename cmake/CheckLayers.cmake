# Checks that includes and libraries between the source folders point one
# way only: ui -> app -> relay and router; relay -> oscar; all but oscar ->
# platform; every folder -> text, which includes nothing of the program
# outside its own folder. oscar, the protocol on byte strings, includes
# nothing of the program but the text rules; the router knows nothing of the
# protocol.
# main.cpp, which picks the kind of run, may include any of them.
#
# The relay and the router keep their insides to themselves: another folder
# includes only the front (relay/relay.h, router/router.h), and that only
# from a .cpp file, so that no header hands the insides on; and the small
# headers of plain types that the front takes or gives.
#
#   cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
#
# Fails (exit status non-zero) and names every include, and every library a
# folder's CMakeLists.txt links (ostrel_<layer>...), that points the wrong
# way; a folder that is not listed below fails as well, so that a new layer
# gets its rule.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: SOURCE_DIR is not set")
endif()
file(REAL_PATH "${SOURCE_DIR}" SOURCE_DIR BASE_DIRECTORY "$ENV{PWD}")

set(allowed_text text)
set(allowed_platform text platform)
set(allowed_oscar text oscar)
set(allowed_relay text platform oscar relay)
set(allowed_router text platform router)
set(allowed_app text platform oscar relay router app)
set(allowed_ui text platform app ui)
set(layers text platform oscar relay router app ui)

set(closed relay router)
set(front_relay relay.h)
set(types_relay config.h rendezvous.h)
set(front_router router.h)
set(types_router routerconfig.h wants.h forwarding.h)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "CheckLayers: no source files under ${SOURCE_DIR}")
endif()
set(faults "")
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" layer "${source}")
  if(layer STREQUAL source)
    continue() # a file at the top, main.cpp
  endif()
  if(NOT layer IN_LIST layers)
    list(APPEND faults "${source}: the folder ${layer} has no layering rule")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" path "${line}")
    if(path MATCHES "\\.\\.")
      list(APPEND faults "${source}: \"${path}\" reaches out of its folder with ..")
    elseif(path MATCHES "^([^/]+)/")
      set(target "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "^[^/]+/" "" inside "${path}")
      if(NOT target IN_LIST allowed_${layer})
        list(APPEND faults "${source}: ${layer} may not include \"${path}\"")
      elseif(NOT target STREQUAL layer AND target IN_LIST closed)
        if(inside IN_LIST front_${target})
          if(NOT source MATCHES "\\.cpp$")
            list(APPEND faults "${source}: only a .cpp file outside ${target} may include its front \"${path}\"")
          endif()
        elseif(NOT inside IN_LIST types_${target})
          list(APPEND faults "${source}: \"${path}\" is inside ${target}; only its front and its plain types are not")
        endif()
      endif()
    endif()
  endforeach()
endforeach()

# The libraries: ostrel_platform_core, ostrel_oscar, ... name their folder
# after "ostrel_" (ostrel_common, the shared compiler settings, is no layer).
file(GLOB lists RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*/CMakeLists.txt")
foreach(list_file IN LISTS lists)
  string(REGEX MATCH "^[^/]+" layer "${list_file}")
  if(NOT layer IN_LIST layers)
    list(APPEND faults "${list_file}: the folder ${layer} has no layering rule")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${list_file}" text)
  string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX MATCHALL "ostrel_[a-z]+" names "${link}")
    list(REMOVE_AT names 0) # the target being linked
    foreach(name IN LISTS names)
      string(REGEX REPLACE "^ostrel_" "" target "${name}")
      if(NOT target STREQUAL "common" AND NOT target IN_LIST allowed_${layer})
        list(APPEND faults "${list_file}: ${layer} may not link ${name}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that point the wrong way:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "CheckLayers: ${count} files, every include points the right way")
