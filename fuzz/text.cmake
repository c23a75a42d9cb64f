# Text readers: HTML subset, style sheets and embedded fonts in a field.
tessaly_fuzzer(fuzz_text ${CMAKE_CURRENT_LIST_DIR}/fuzz_text.cpp)
target_link_libraries(fuzz_text PRIVATE tessaly_flash)
