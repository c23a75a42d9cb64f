# tessaly-bench-avm1: actions per second of the ActionScript 1/2 machine.
add_executable(tessaly-bench-avm1 ${CMAKE_CURRENT_LIST_DIR}/bench_avm1.cpp)
target_link_libraries(tessaly-bench-avm1 PRIVATE tessaly_flash)
set_target_properties(tessaly-bench-avm1 PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
