# vorlux_embed_assets(TARGET FUNCTION <name> DIR <folder> FILES <names...>)
# A static library holding the files of DIR brotli-compressed, reachable as
# `std::span<const vorlux::platform::shell::Asset> <name>()`, each under
# "/<file name>". Rebuilt when a file changes.
function(vorlux_embed_assets target)
  cmake_parse_arguments(E "" "FUNCTION;DIR" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  set(args "")
  set(deps "")
  foreach(f ${E_FILES})
    list(APPEND args "/${f}=${E_DIR}/${f}")
    list(APPEND deps ${E_DIR}/${f})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND vorlux-embed-assets ${out} ${E_FUNCTION} ${args}
    DEPENDS vorlux-embed-assets ${deps}
    COMMENT "Embedding ${target}")
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
