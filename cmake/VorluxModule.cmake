# vorlux_module(NAME DIR <folder under src> DEPS <targets...>)
# One static library per layer, built from every .cpp in its folder.
# Dependencies point only downwards; the list below each call says which.
function(vorlux_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${name})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${M_DIR}/*.cpp)
  add_library(vorlux_${name} STATIC ${srcs})
  target_include_directories(vorlux_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(vorlux_${name} PUBLIC ${M_DEPS})
  set_property(GLOBAL APPEND PROPERTY VORLUX_MODULES vorlux_${name})
endfunction()

# vorlux_test(NAME DIR <folder under tests/unit> DEPS <targets...>)
# One GoogleTest executable per layer; cases are discovered by CTest.
# ENV adds environment entries for the cases ("ASAN_OPTIONS=detect_leaks=0").
function(vorlux_test name)
  cmake_parse_arguments(T "" "DIR" "DEPS;ENV" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${name})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/${T_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} vorlux_testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit ENVIRONMENT "VORLUX_CORPUS_DIR=${VORLUX_CORPUS_DIR};${T_ENV}")
endfunction()
