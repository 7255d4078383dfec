# Checks the two parts of the kinetics plug-in (cmake -P; the test "kin.layers"): an
# engine file includes only engine headers, the kinetic core and what it stands on
# (vrmlib's runtime, numerics and kinetic layers, nr3, levmar); never a screen header,
# the widgets, the window, OpenGL or the frame. Screen files may include all of them.
#   -DMAP=<build>/kin_layers.txt        written by plug_tevrol/CMakeLists.txt: "<file> <part>"
#                                       lines and "layer <part> <usable parts...>" lines
#   -DVRMLIB_MAP=<build>/vrmlib_layers.txt   vrmlib's own map (vrmlib/CMakeLists.txt)
#   -DDIRS=<the plug-in's source folders, "|"-separated>
#   -DFRAME=<mirncore folder>  -DOTHERS=<folders of nr3 and levmar, "|"-separated>
# Prints every forbidden include and fails when there is one.
cmake_minimum_required(VERSION 3.18)

string(REPLACE "|" ";" DIRS "${DIRS}")
string(REPLACE "|" ";" OTHERS "${OTHERS}")

# What each part may use besides the plug-in's own parts.
set(outside_engine runtime numerics kinetic)
set(outside_screens runtime numerics kinetic window widgets frame)

include(${CMAKE_CURRENT_LIST_DIR}/KinIncludeCheck.cmake)

file(STRINGS ${MAP} lines)
set(files)
foreach(line ${lines})
  string(REPLACE " " ";" f "${line}")
  list(POP_FRONT f name)
  if(name STREQUAL "layer")
    list(POP_FRONT f part)
    set(uses_${part} ${f} ${outside_${part}})
  else()
    list(APPEND files ${name})
    set(part_${name} ${f})
  endif()
endforeach()

file(STRINGS ${VRMLIB_MAP} vlines)
set(vrmlib_files)
foreach(line ${vlines})
  string(REPLACE " " ";" f "${line}")
  list(POP_FRONT f name)
  if(NOT name STREQUAL "layer")
    list(APPEND vrmlib_files ${name})
    set(vlayer_${name} ${f})
  endif()
endforeach()

# A quoted header is the plug-in's, vrmlib's, the frame's, or nr3's or levmar's, which
# stand with the numerics.
function(kin_header_part header out)
  if(header IN_LIST files)
    set(${out} ${part_${header}} PARENT_SCOPE)
    return()
  elseif(header IN_LIST vrmlib_files)
    set(${out} ${vlayer_${header}} PARENT_SCOPE)
    return()
  elseif(EXISTS ${FRAME}/${header})
    set(${out} frame PARENT_SCOPE)
    return()
  endif()
  foreach(o ${OTHERS})
    if(EXISTS ${o}/${header})
      set(${out} numerics PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "?" PARENT_SCOPE)
endfunction()

set(bad "")
set(checked 0)
foreach(dir ${DIRS})
  file(GLOB present RELATIVE ${dir} ${dir}/*.cpp ${dir}/*.c ${dir}/*.h)
  foreach(name ${present})
    if(NOT name IN_LIST files)
      string(APPEND bad "  ${name}: not in the map; configure again\n")
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    kin_check_includes(${dir}/${name} ${name} ${part_${name}} "${uses_${part_${name}}}" kin_header_part
                       "not part of the plug-in or what it stands on" bad)
  endforeach()
endforeach()

if(bad)
  string(REPLACE ";" ", " engine "${uses_engine}")
  string(REPLACE ";" ", " screens "${uses_screens}")
  message(FATAL_ERROR "kin layers broken:\n${bad}The parts (plug_tevrol/CMakeLists.txt):\n"
                      "  engine may use ${engine}\n  screens may use ${screens}\n")
endif()
message(STATUS "kin layers hold: ${checked} files checked")
