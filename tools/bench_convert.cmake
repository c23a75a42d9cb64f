# Benchmark: frame-exact conversion to MP4 against ffmpeg encoding the same raw frames.
add_executable(tessaly-bench-convert ${CMAKE_CURRENT_LIST_DIR}/bench_convert.cpp)
target_link_libraries(tessaly-bench-convert PRIVATE tessaly_offline)
set_target_properties(tessaly-bench-convert PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
