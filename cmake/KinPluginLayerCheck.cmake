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

# Outside headers in angle brackets and what they belong to.
set(package_headers
    "^GL/"            window
    "^GLFW/"          window
    "^ft2build\\.h$"  window
    "^freetype"       window
    "^FreeImage\\.h$" window)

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
    set(part ${part_${name}})
    file(STRINGS ${dir}/${name} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(inc ${includes})
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${inc}")
      set(header ${CMAKE_MATCH_1})
      set(needs "")
      if(inc MATCHES "include[ \t]*\"")
        if(header IN_LIST files)
          set(needs ${part_${header}})
        elseif(header IN_LIST vrmlib_files)
          set(needs ${vlayer_${header}})
        elseif(EXISTS ${FRAME}/${header})
          set(needs frame)
        else()
          set(needs "?")
          foreach(o ${OTHERS})
            if(EXISTS ${o}/${header})
              set(needs numerics)
            endif()
          endforeach()
          if(needs STREQUAL "?")
            string(APPEND bad "  ${name} (${part}): \"${header}\" is not part of the plug-in or what it stands on\n")
            continue()
          endif()
        endif()
      else()
        set(table ${package_headers})
        while(table)
          list(POP_FRONT table pattern package_part)
          if(header MATCHES "${pattern}")
            set(needs ${package_part})
          endif()
        endwhile()
      endif()
      if(needs AND NOT needs IN_LIST uses_${part})
        string(APPEND bad "  ${name} (${part}) includes ${header} (${needs})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(bad)
  string(REPLACE ";" ", " engine "${uses_engine}")
  string(REPLACE ";" ", " screens "${uses_screens}")
  message(FATAL_ERROR "kin layers broken:\n${bad}The parts (plug_tevrol/CMakeLists.txt):\n"
                      "  engine may use ${engine}\n  screens may use ${screens}\n")
endif()
message(STATUS "kin layers hold: ${checked} files checked")
