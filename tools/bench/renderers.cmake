# The GPU renderer (llvmpipe where there is no graphics card) against the
# software renderer on the same frames.
if(VORLUX_BENCH)
  add_executable(bench_renderers ${CMAKE_CURRENT_LIST_DIR}/renderers_bench.cpp)
  target_link_libraries(bench_renderers PRIVATE vorlux_engine_gpu benchmark::benchmark)
  # Whole engines on the generated benchmark movies, on either renderer.
  if(TARGET vorlux_testsupport)
    target_include_directories(bench_renderers PRIVATE ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(bench_renderers PRIVATE vorlux_engine_render_engine vorlux_testsupport)
    target_compile_definitions(bench_renderers PRIVATE VORLUX_BENCH_ENGINE=1)
  endif()
endif()
