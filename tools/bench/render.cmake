# Tessellation and software rasterisation.
if(VORLUX_BENCH)
  add_executable(bench_render ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
  target_link_libraries(bench_render PRIVATE vorlux_engine_cpu benchmark::benchmark)
  get_filename_component(bench_corpus ${PROJECT_SOURCE_DIR}/../shared/corpus ABSOLUTE)
  target_compile_definitions(bench_render PRIVATE VORLUX_DEFAULT_CORPUS_DIR="${bench_corpus}")
endif()
