# libFuzzer targets over the SWF reader. Configure a separate build with clang:
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DVORLUX_FUZZ=ON \
#     -DVORLUX_WERROR=OFF -DBUILD_TESTING=OFF -DVORLUX_BENCH=OFF
#   cmake --build build/fuzz --target fuzz_swf_reader
#   build/fuzz/tools/fuzz_swf_reader -max_total_time=1800 corpus_dir/
# Inputs that once crashed the reader are kept under tests/fixtures/swf/fuzz/
# and read by the unit tests.
if(NOT VORLUX_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VORLUX_FUZZ needs clang (libFuzzer)")
endif()
set(fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
foreach(t vorlux_platform vorlux_core vorlux_swf)
  target_compile_options(${t} PRIVATE ${fuzz_flags})
endforeach()
add_executable(fuzz_swf_reader ${CMAKE_CURRENT_LIST_DIR}/swf_reader_fuzz.cpp)
target_link_libraries(fuzz_swf_reader PRIVATE vorlux_swf)
target_compile_options(fuzz_swf_reader PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_swf_reader PRIVATE -fsanitize=fuzzer,address,undefined)
