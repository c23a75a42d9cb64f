# tessaly-browsedemo: the browser page beside a folder tree with every file operation on.
add_executable(tessaly-browsedemo ${CMAKE_CURRENT_LIST_DIR}/browsedemo.cpp)
target_link_libraries(tessaly-browsedemo PRIVATE tessaly_browse)
set_target_properties(tessaly-browsedemo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
