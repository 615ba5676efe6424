# The icon generator, run by hand when the artwork changes:
#   build/.../tools/vorlux-make-icon ui/icon.ico src/app/window_icon.inc
add_executable(vorlux-make-icon ${CMAKE_CURRENT_LIST_DIR}/make_icon.cpp)
target_link_libraries(vorlux-make-icon PRIVATE PNG::PNG)
set_target_properties(vorlux-make-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

# The build step that splits ui/icon.ico into the icon theme's PNG files
# for the install (src/CMakeLists.txt).
add_executable(vorlux-split-icon ${CMAKE_CURRENT_LIST_DIR}/split_icon.cpp)
set_target_properties(vorlux-split-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
