# vorlux-cli: the back end driven by JSON lines on standard input.
add_executable(vorlux_cli ${CMAKE_CURRENT_LIST_DIR}/vorlux_cli.cpp)
set_target_properties(vorlux_cli PROPERTIES OUTPUT_NAME vorlux-cli)
target_link_libraries(vorlux_cli PRIVATE vorlux_commands)
# The command tests drive the tool too.
if(TARGET test_commands)
  target_compile_definitions(test_commands PRIVATE VORLUX_CLI_TOOL="$<TARGET_FILE:vorlux_cli>")
  add_dependencies(test_commands vorlux_cli)
endif()
