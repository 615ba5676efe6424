# The GPU renderer (llvmpipe where there is no graphics card) against the
# software renderer on the same frames.
if(VORLUX_BENCH)
  add_executable(bench_renderers ${CMAKE_CURRENT_LIST_DIR}/renderers_bench.cpp)
  target_link_libraries(bench_renderers PRIVATE vorlux_engine_gpu benchmark::benchmark)
endif()
