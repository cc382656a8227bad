# component(NAME <lib> [DEPS <libs...>] [EXCLUDE <files...>])
#
# One folder is one static library: every *.cpp of the folder except the
# *_test.cpp files and main.cpp.  The *_test.cpp files become one GoogleTest
# executable <lib>_test registered with CTest.
function(component)
  cmake_parse_arguments(C "" "NAME" "DEPS;EXCLUDE;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  list(REMOVE_ITEM sources ${tests} "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
  foreach(ex ${C_EXCLUDE})
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${ex}")
  endforeach()
  add_library(${C_NAME} STATIC ${sources})
  target_include_directories(${C_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${C_NAME} PUBLIC ${C_DEPS})
  if(tests)
    add_executable(${C_NAME}_test ${tests})
    target_link_libraries(${C_NAME}_test PRIVATE ${C_NAME} ${C_TEST_DEPS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${C_NAME}_test PRIVATE
      TEST_BINARY_DIR="${PROJECT_BINARY_DIR}" TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${C_NAME}_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()
