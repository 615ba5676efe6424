# A whole conversion run against FFmpeg encoding the same frames from a file.
if(VORLUX_BENCH AND TARGET vorlux_testsupport)
  add_executable(bench_conversion ${CMAKE_CURRENT_LIST_DIR}/conversion_bench.cpp)
  target_link_libraries(bench_conversion PRIVATE vorlux_engine_conversion vorlux_testsupport)
endif()
