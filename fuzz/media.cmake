# The bitmap decoders of the player engine: raw tag bodies, or whole movies whose bitmap tags
# are decoded one by one (so the shared movies make useful seeds).
tessaly_fuzzer(fuzz_media fuzz_media.cpp)
target_link_libraries(fuzz_media PRIVATE tessaly_flash)
