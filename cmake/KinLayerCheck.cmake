# Checks the layers of the in-house library (cmake -P; the test "vrmlib.layers"):
# every file of vrmlib includes only headers of its own layer and of the layers it
# stands on, and only the outside packages its layer links.
#   -DMAP=<build>/vrmlib_layers.txt   written by vrmlib/CMakeLists.txt: "<file> <layer>"
#                                     lines and "layer <name> <usable layers...>" lines
#   -DSRC=<vrmlib folder>  -DNR3=<nr3 folder>
# Prints every forbidden include and fails when there is one.
cmake_minimum_required(VERSION 3.18)

# Outside headers and the layer that links their package.
set(package_headers
    "^GL/"            window
    "^GLFW/"          window
    "^ft2build\\.h$"  window
    "^freetype"       window
    "^FreeImage\\.h$" window
    "^klu\\.h$"       numerics
    "^suitesparse/"   numerics)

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
  set(layer ${layer_${name}})
  file(STRINGS ${SRC}/${name} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(inc ${includes})
    string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${inc}")
    set(header ${CMAKE_MATCH_1})
    set(needs "")
    if(inc MATCHES "include[ \t]*\"")
      if(header IN_LIST files)
        set(needs ${layer_${header}})
      elseif(EXISTS ${NR3}/${header})
        set(needs numerics)
      else()
        string(APPEND bad "  ${name} (${layer}): \"${header}\" is not part of the library\n")
        continue()
      endif()
    else()
      set(table ${package_headers})
      while(table)
        list(POP_FRONT table pattern package_layer)
        if(header MATCHES "${pattern}")
          set(needs ${package_layer})
        endif()
      endwhile()
    endif()
    if(needs AND NOT needs IN_LIST uses_${layer})
      string(APPEND bad "  ${name} (${layer}) includes ${header} (${needs})\n")
    endif()
  endforeach()
endforeach()

if(bad)
  message(FATAL_ERROR "vrmlib layers broken:\n${bad}The layers (vrmlib/CMakeLists.txt):\n${rules}")
endif()
list(LENGTH files n)
message(STATUS "vrmlib layers hold: ${n} files checked")
