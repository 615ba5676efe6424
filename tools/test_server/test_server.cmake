# vorlux-test-server: the front end and its page interface over HTTP on
# 127.0.0.1 with the real dispatcher, for browser tests.
add_executable(vorlux_test_server ${CMAKE_CURRENT_LIST_DIR}/vorlux_test_server.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/page_server.cpp)
set_target_properties(vorlux_test_server PROPERTIES OUTPUT_NAME vorlux-test-server)
target_include_directories(vorlux_test_server PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vorlux_test_server PRIVATE vorlux_app PkgConfig::MHD)
