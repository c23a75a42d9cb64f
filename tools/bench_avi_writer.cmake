# Benchmark: the AVI writer against ffmpeg encoding the same raw frames with the same settings.
add_executable(tessaly-bench-avi ${CMAKE_CURRENT_LIST_DIR}/bench_avi_writer.cpp)
target_link_libraries(tessaly-bench-avi PRIVATE tessaly_record)
set_target_properties(tessaly-bench-avi PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
