# tessaly-bench-recorder: catch-up copies while recording, and the offset of sound and picture.
add_executable(tessaly-bench-recorder ${CMAKE_CURRENT_LIST_DIR}/bench_recorder.cpp ${CMAKE_SOURCE_DIR}/tests/flash/SwfWriter.cpp)
target_include_directories(tessaly-bench-recorder PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tessaly-bench-recorder PRIVATE tessaly_panel LibLZMA::LibLZMA)
set_target_properties(tessaly-bench-recorder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
