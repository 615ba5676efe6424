# SWF reader: decompression and the full tag parse of the largest corpus
# movies, and of a generated movie of 100,000 shape records.
if(VORLUX_BENCH)
  find_package(benchmark REQUIRED)
  add_executable(bench_swf_parse ${CMAKE_CURRENT_LIST_DIR}/swf_parse_bench.cpp)
  target_link_libraries(bench_swf_parse PRIVATE vorlux_swf benchmark::benchmark)
  get_filename_component(bench_corpus ${PROJECT_SOURCE_DIR}/../shared/corpus ABSOLUTE)
  target_compile_definitions(bench_swf_parse PRIVATE VORLUX_BENCH_CORPUS="${bench_corpus}")
endif()
