# The script machine: the input is the byte code of one frame script, run with mouse input.
tessaly_fuzzer(fuzz_avm1 ${CMAKE_CURRENT_LIST_DIR}/fuzz_avm1.cpp)
target_link_libraries(fuzz_avm1 PRIVATE tessaly_flash)
