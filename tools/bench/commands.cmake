# Commands through the dispatcher: a 1280x720 preview picture and the job
# list of 1,000 jobs.
if(VORLUX_BENCH AND TARGET vorlux_testsupport)
  add_executable(bench_commands ${CMAKE_CURRENT_LIST_DIR}/commands_bench.cpp)
  target_include_directories(bench_commands PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(bench_commands PRIVATE vorlux_commands vorlux_testsupport benchmark::benchmark)
endif()
