# Every top folder is one static library made of whatever sources it holds,
# so adding a component never means editing a build file (vrmlib is built in layers
# by name patterns, vrmlib/CMakeLists.txt).
function(kin_library name)
  cmake_parse_arguments(KL "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d ${KL_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${KL_DIRS})
    target_link_libraries(${name} PUBLIC ${KL_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${KL_DIRS})
    target_link_libraries(${name} INTERFACE ${KL_DEPS})
  endif()
endfunction()

# The sanitizer and thread builds precompile the headers most files of a library include
# (C++ files only): parsing them again in every file took about a fifth of its compile time
# there. The other builds keep parsing each file's own includes, so that a file which
# forgets one still fails to compile somewhere.
function(kin_precompile target)
  if(CMAKE_BUILD_TYPE STREQUAL "Asan" OR CMAKE_BUILD_TYPE STREQUAL "Tsan")
    foreach(header ${ARGN})
      target_precompile_headers(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
  endif()
endfunction()

# Sets out to TRUE when src reaches, through its includes and the test folders' own
# headers it includes, a screen of the plug-in (a header of KIN_SCREEN_DIRS), the widgets, the
# window, OpenGL or the frame; FALSE when the plug-in's engine is all it needs.
function(kin_test_reaches_screens src out)
  set(tests_dir ${CMAKE_SOURCE_DIR}/tests)
  set(todo ${src})
  set(seen)
  set(reaches FALSE)
  while(todo AND NOT reaches)
    list(POP_FRONT todo file)
    get_filename_component(here ${file} DIRECTORY)
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(inc ${includes})
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${inc}")
      set(header ${CMAKE_MATCH_1})
      get_filename_component(name ${header} NAME)
      get_filename_component(stem ${header} NAME_WE)
      if(header MATCHES "^(GL|GLFW)/")
        set(reaches TRUE)
      elseif(EXISTS ${here}/${header} AND NOT IS_DIRECTORY ${here}/${header}
             AND ${here}/${header} MATCHES "^${tests_dir}/")
        get_filename_component(local ${here}/${header} ABSOLUTE)
        if(NOT local IN_LIST seen)
          list(APPEND seen ${local})
          list(APPEND todo ${local})
        endif()
      elseif(EXISTS ${tests_dir}/common/${header})
        list(APPEND todo ${tests_dir}/common/${header})
      elseif(EXISTS ${CMAKE_SOURCE_DIR}/mirncore/${header})
        set(reaches TRUE)
      elseif(EXISTS ${CMAKE_SOURCE_DIR}/vrmlib/${header})
        vrmlib_layer_of(${stem} layer)
        if(layer STREQUAL "window" OR layer STREQUAL "widgets")
          set(reaches TRUE)
        endif()
      else()
        foreach(d ${KIN_SCREEN_DIRS})
          if(EXISTS ${d}/${header})
            set(reaches TRUE)
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${reaches} PARENT_SCOPE)
endfunction()

# A test's own code is compiled unoptimized in the sanitizer and thread builds: that halves
# the build's time on a small machine, and the code under test keeps its optimization. Test
# programs share one precompiled test-framework header, so their flags must be alike.
function(kin_test_compile_options target)
  if(CMAKE_BUILD_TYPE STREQUAL "Asan" OR CMAKE_BUILD_TYPE STREQUAL "Tsan")
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# A precompiled header that test programs share (kin_tests PCH): the test framework's
# header in every build, and the given headers too in the sanitizer and thread builds
# (kin_precompile's reasons). A program must compile as the header did, so the target
# that holds it compiles as the programs do: unoptimized there, position-independent
# executable code. LIBS give it the include folders of the headers; nothing is linked.
# The target has no code of its own unless SOURCES are given.
function(kin_test_pch target)
  cmake_parse_arguments(KP "" "" "SOURCES;LIBS;HEADERS" ${ARGN})
  if(KP_SOURCES)
    add_library(${target} STATIC ${KP_SOURCES})
  else()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp "")
    add_library(${target} OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  endif()
  target_link_libraries(${target} PUBLIC ${KP_LIBS} GTest::gtest)
  kin_test_compile_options(${target})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${target} PRIVATE -fPIE)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
  kin_precompile(${target} ${KP_HEADERS})
endfunction()

# One test program per test source.
# LAYERED (the library's own tests): each program links the vrmlib layer of the stem
# it tests ("test_<stem>.cpp", vrmlib_layer_of) besides LIBS.
# PLUGIN (the plug-in's tests): a program that reaches no screen (kin_test_reaches_screens)
# links the engine only and runs without a display; the others link the plug-in.
# MAIN: the library holding the programs' main (kin_test_main when not given).
# PCH: the target whose precompiled header the programs share (kin_test_pch; kin_test_main
# when not given).
# The programs named in KIN_EACH_ALONE_TESTS: each test is registered with CTest on its own
# and runs in a process of its own. Every other program runs whole as
# one CTest test, which is what makes the suite fit a small machine: starting a sanitized
# process (the renderer's libraries, the sanitizers' own set-up) costs more than most
# tests. The thread build registers each test on its own everywhere, so that its run can
# pick the thread tests by name.
function(kin_tests dir)
  cmake_parse_arguments(KT "LAYERED;PLUGIN" "MAIN;PCH" "LIBS" ${ARGN})
  if(NOT KT_MAIN)
    set(KT_MAIN kin_test_main)
  endif()
  if(NOT KT_PCH)
    set(KT_PCH kin_test_main)
  endif()
  include(GoogleTest)
  get_filename_component(folder ${dir} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/test_*.cpp)
  foreach(t ${tests})
    # Folder-prefixed names keep equal file names in two test folders apart.
    get_filename_component(stem ${t} NAME_WE)
    set(target ${folder}_${stem})
    add_executable(${target} ${t})
    kin_test_compile_options(${target})
    target_precompile_headers(${target} REUSE_FROM ${KT_PCH})
    set(libs ${KT_LIBS})
    if(KT_LAYERED)
      string(REGEX REPLACE "^test_" "" tested ${stem})
      vrmlib_layer_of(${tested} layer)
      list(APPEND libs vrmlib_${layer})
    endif()
    set(headless)
    if(KT_PLUGIN)
      kin_test_reaches_screens(${t} screens)
      if(screens)
        list(APPEND libs kin)
      else()
        list(APPEND libs kin_engine)
        # Programs that start the built program (KIN_DISPLAY_TESTS) keep the display for it.
        if(NOT target IN_LIST KIN_DISPLAY_TESTS)
          set(headless ENVIRONMENT_MODIFICATION DISPLAY=unset:)
        endif()
      endif()
    endif()
    target_link_libraries(${target} PRIVATE ${libs} ${KT_MAIN} GTest::gtest GTest::gmock)
    # Programs that type into the shared virtual display run alone: another test's
    # window could take their keys.
    set(serial FALSE)
    if(target IN_LIST KIN_SERIAL_TESTS)
      set(serial TRUE)
    endif()
    set(extra)
    if(target IN_LIST KIN_EACH_ALONE_TESTS OR CMAKE_BUILD_TYPE STREQUAL "Tsan")
      gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                           TEST_PREFIX "${folder}." PROPERTIES ENVIRONMENT "KIN_TEST_DATA=${CMAKE_SOURCE_DIR}/tests"
                           RUN_SERIAL ${serial} ${extra} ${headless})
    else()
      # A whole program takes as long as its tests together: the limit is the program's.
      if(NOT extra)
        set(extra TIMEOUT 1200)
      endif()
      add_test(NAME ${folder}.${stem} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${folder}.${stem} PROPERTIES ENVIRONMENT "KIN_TEST_DATA=${CMAKE_SOURCE_DIR}/tests"
                           RUN_SERIAL ${serial} ${extra} ${headless})
    endif()
  endforeach()
endfunction()
