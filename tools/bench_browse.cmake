# Benchmark: listing a large folder of movies, and expanding a folder of 5,000 subfolders
# while measuring the longest pause of the user-interface thread.
add_executable(tessaly-bench-browse ${CMAKE_CURRENT_LIST_DIR}/bench_browse.cpp)
target_link_libraries(tessaly-bench-browse PRIVATE tessaly_browse)
set_target_properties(tessaly-bench-browse PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
