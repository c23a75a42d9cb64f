# tessaly-bench-render: frames per second of the engine on a cartoon-like movie with filters.
add_executable(tessaly-bench-render ${CMAKE_CURRENT_LIST_DIR}/bench_render.cpp ${CMAKE_SOURCE_DIR}/tests/flash/SwfWriter.cpp)
target_include_directories(tessaly-bench-render PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tessaly-bench-render PRIVATE tessaly_flash)
set_target_properties(tessaly-bench-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
