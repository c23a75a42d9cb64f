# Benchmark: the sound mixer's cost per second of sound.
add_executable(tessaly-bench-mixer ${CMAKE_CURRENT_LIST_DIR}/bench_mixer.cpp)
target_link_libraries(tessaly-bench-mixer PRIVATE tessaly_flash)
set_target_properties(tessaly-bench-mixer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
