# Frames through the encoder's pipe against FFmpeg reading a raw file.
if(VORLUX_BENCH)
  add_executable(bench_encoder ${CMAKE_CURRENT_LIST_DIR}/encoder_bench.cpp)
  target_link_libraries(bench_encoder PRIVATE vorlux_engine_media)
endif()
