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

# One test program per test source, each test registered with CTest on its own.
# LAYERED (the library's own tests): each program links the vrmlib layer of the stem
# it tests ("test_<stem>.cpp", vrmlib_layer_of) besides LIBS.
function(kin_tests dir)
  cmake_parse_arguments(KT "LAYERED" "" "LIBS" ${ARGN})
  include(GoogleTest)
  get_filename_component(folder ${dir} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/test_*.cpp)
  foreach(t ${tests})
    # Folder-prefixed names keep equal file names in two test folders apart.
    get_filename_component(stem ${t} NAME_WE)
    set(target ${folder}_${stem})
    add_executable(${target} ${t})
    set(libs ${KT_LIBS})
    if(KT_LAYERED)
      string(REGEX REPLACE "^test_" "" tested ${stem})
      vrmlib_layer_of(${tested} layer)
      list(APPEND libs vrmlib_${layer})
    endif()
    target_link_libraries(${target} PRIVATE ${libs} kin_test_main GTest::gtest GTest::gmock)
    # Programs that type into the shared virtual display run alone: another test's
    # window could take their keys.
    set(serial FALSE)
    if(target IN_LIST KIN_SERIAL_TESTS)
      set(serial TRUE)
    endif()
    # Programs whose tests lay out very large screens run alone and may take longer than the
    # default limit under the sanitizers.
    set(extra)
    if(target IN_LIST KIN_LONG_TESTS)
      set(serial TRUE)
      set(extra TIMEOUT 900)
    endif()
    gtest_discover_tests(${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                         TEST_PREFIX "${folder}." PROPERTIES ENVIRONMENT "KIN_TEST_DATA=${CMAKE_SOURCE_DIR}/tests"
                         RUN_SERIAL ${serial} ${extra})
  endforeach()
endfunction()
