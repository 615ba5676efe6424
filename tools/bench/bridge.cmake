# A 1280x720 PreviewFrame through the page interface of a real window.
if(VORLUX_BENCH AND BUILD_TESTING)
  vorlux_embed_assets(vorlux_bench_shell_page FUNCTION shell_bench_page
    DIR ${PROJECT_SOURCE_DIR}/tests/unit/platform/shell/page FILES index.html)
  add_executable(bench_bridge ${CMAKE_CURRENT_LIST_DIR}/bridge_bench.cpp)
  target_link_libraries(bench_bridge PRIVATE vorlux_platform_shell vorlux_service vorlux_testsupport
    vorlux_bench_shell_page)
endif()
