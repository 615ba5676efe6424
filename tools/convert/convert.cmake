# vorlux-convert FILE SETTINGS.json: one conversion run from the command line.
add_executable(vorlux_convert ${CMAKE_CURRENT_LIST_DIR}/vorlux_convert.cpp)
set_target_properties(vorlux_convert PROPERTIES OUTPUT_NAME vorlux-convert)
target_link_libraries(vorlux_convert PRIVATE vorlux_engine_conversion)
# The conversion tests run the tool too.
if(TARGET test_engine_conversion)
  target_compile_definitions(test_engine_conversion PRIVATE VORLUX_CONVERT_TOOL="$<TARGET_FILE:vorlux_convert>")
  add_dependencies(test_engine_conversion vorlux_convert)
endif()
