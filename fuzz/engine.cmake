# The whole movie reader plus a few frames of playing and rendering.
tessaly_fuzzer(fuzz_engine ${CMAKE_CURRENT_LIST_DIR}/fuzz_engine.cpp)
target_link_libraries(fuzz_engine PRIVATE tessaly_flash)
