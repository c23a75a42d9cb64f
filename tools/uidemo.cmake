# tessaly-uidemo: every skinned control in its states on one window (--screenshot FILE.png).
add_executable(tessaly-uidemo ${CMAKE_CURRENT_LIST_DIR}/uidemo.cpp)
target_link_libraries(tessaly-uidemo PRIVATE tessaly_ui tessaly_res)
set_target_properties(tessaly-uidemo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
