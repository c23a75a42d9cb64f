tessaly_fuzzer(fuzz_progress ${CMAKE_CURRENT_LIST_DIR}/fuzz_progress.cpp)
target_link_libraries(fuzz_progress PRIVATE tessaly_convert)
