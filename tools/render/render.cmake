# vorlux-render: a movie's frames through the render engine, as PNG files.
add_executable(vorlux-render ${CMAKE_CURRENT_LIST_DIR}/vorlux_render.cpp)
target_link_libraries(vorlux-render PRIVATE vorlux_engine_render_engine vorlux_engine_imageseq)

# Frames per second of the engine on the software renderer.
if(VORLUX_BENCH AND TARGET vorlux_testsupport)
  add_executable(bench_render_engine ${CMAKE_CURRENT_LIST_DIR}/render_engine_bench.cpp
                 ${PROJECT_SOURCE_DIR}/tests/unit/engine/render_engine/movie_fixtures.cpp)
  target_include_directories(bench_render_engine PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tools/bench)
  target_link_libraries(bench_render_engine PRIVATE vorlux_engine_conversion vorlux_engine_render_engine
                        vorlux_testsupport PNG::PNG benchmark::benchmark)
endif()
