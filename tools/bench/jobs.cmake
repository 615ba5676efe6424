# The job manager against plain threads, and one preview frame's round trip.
if(VORLUX_BENCH AND TARGET vorlux_testsupport)
  add_executable(bench_jobs ${CMAKE_CURRENT_LIST_DIR}/jobs_bench.cpp)
  target_link_libraries(bench_jobs PRIVATE vorlux_service vorlux_testsupport)
  add_executable(bench_preview ${CMAKE_CURRENT_LIST_DIR}/preview_bench.cpp)
  target_link_libraries(bench_preview PRIVATE vorlux_service vorlux_testsupport)
endif()
