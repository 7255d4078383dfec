# The include check the layer tests share (included by KinLayerCheck.cmake and
# KinPluginLayerCheck.cmake): each reads its own map and resolves quoted headers its own
# way; what an include in angle brackets needs, and the verdict, are the same for both.

# Outside headers in angle brackets and the layer that links their package.
set(kin_package_headers
    "^GL/"            window
    "^GLFW/"          window
    "^ft2build\\.h$"  window
    "^freetype"       window
    "^FreeImage\\.h$" window
    "^klu\\.h$"       numerics
    "^suitesparse/"   numerics)

# Appends to the variable bad_var a line for every include of the file at path (shown
# as name, of layer) that needs a layer not in the list uses. resolver(header out) sets
# out to the layer a quoted header needs, "" for none, or "?" when the header is unknown,
# which is reported as "<header> is <unknown>".
function(kin_check_includes path name layer uses resolver unknown bad_var)
  set(bad "${${bad_var}}")
  file(STRINGS ${path} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(inc ${includes})
    string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${inc}")
    set(header ${CMAKE_MATCH_1})
    set(needs "")
    if(inc MATCHES "include[ \t]*\"")
      cmake_language(CALL ${resolver} ${header} needs)
      if(needs STREQUAL "?")
        string(APPEND bad "  ${name} (${layer}): \"${header}\" is ${unknown}\n")
        continue()
      endif()
    else()
      set(table ${kin_package_headers})
      while(table)
        list(POP_FRONT table pattern package_layer)
        if(header MATCHES "${pattern}")
          set(needs ${package_layer})
        endif()
      endwhile()
    endif()
    if(needs AND NOT needs IN_LIST uses)
      string(APPEND bad "  ${name} (${layer}) includes ${header} (${needs})\n")
    endif()
  endforeach()
  set(${bad_var} "${bad}" PARENT_SCOPE)
endfunction()
