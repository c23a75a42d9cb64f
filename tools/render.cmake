# tessaly-render: renders chosen frames of a movie to PNG files, or benchmarks the engine.
add_executable(tessaly-render ${CMAKE_CURRENT_LIST_DIR}/render.cpp)
target_link_libraries(tessaly-render PRIVATE tessaly_flash)
set_target_properties(tessaly-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_compile_definitions(tessaly-render PRIVATE TESSALY_VERSION="${PROJECT_VERSION}")
