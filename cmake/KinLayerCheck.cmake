# Checks the layers of the in-house library (cmake -P; the test "vrmlib.layers"):
# every file of vrmlib includes only headers of its own layer and of the layers it
# stands on, and only the outside packages its layer links.
#   -DMAP=<build>/vrmlib_layers.txt   written by vrmlib/CMakeLists.txt: "<file> <layer>"
#                                     lines and "layer <name> <usable layers...>" lines
#   -DSRC=<vrmlib folder>  -DNR3=<nr3 folder>
# Prints every forbidden include and fails when there is one.
cmake_minimum_required(VERSION 3.18)

include(${CMAKE_CURRENT_LIST_DIR}/KinIncludeCheck.cmake)

file(STRINGS ${MAP} lines)
set(files)
set(rules "")
foreach(line ${lines})
  string(REPLACE " " ";" f "${line}")
  list(POP_FRONT f name)
  if(name STREQUAL "layer")
    list(POP_FRONT f layer)
    set(uses_${layer} ${f})
    list(POP_FRONT f)
    set(below_sep "")
    if(f)
      set(below_sep ", ")
    endif()
    string(REPLACE ";" ", " below "${f}")
    string(APPEND rules "  ${layer} may use ${layer}${below_sep}${below}\n")
  else()
    list(APPEND files ${name})
    set(layer_${name} ${f})
  endif()
endforeach()

# A quoted header is a file of the library or of nr3, which the numerics layer links.
function(vrmlib_header_layer header out)
  if(header IN_LIST files)
    set(${out} ${layer_${header}} PARENT_SCOPE)
  elseif(EXISTS ${NR3}/${header})
    set(${out} numerics PARENT_SCOPE)
  else()
    set(${out} "?" PARENT_SCOPE)
  endif()
endfunction()

set(bad "")
file(GLOB present RELATIVE ${SRC} ${SRC}/*.cpp ${SRC}/*.h)
foreach(name ${present})
  if(NOT name IN_LIST files)
    string(APPEND bad "  ${name}: not in the layer map; configure again\n")
  endif()
endforeach()

foreach(name ${files})
  if(NOT EXISTS ${SRC}/${name})
    continue()
  endif()
  kin_check_includes(${SRC}/${name} ${name} ${layer_${name}} "${uses_${layer_${name}}}" vrmlib_header_layer
                     "not part of the library" bad)
endforeach()

if(bad)
  message(FATAL_ERROR "vrmlib layers broken:\n${bad}The layers (vrmlib/CMakeLists.txt):\n${rules}")
endif()
list(LENGTH files n)
message(STATUS "vrmlib layers hold: ${n} files checked")
