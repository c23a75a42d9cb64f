# tessaly-convert: converts movies frame by frame, with their sound, straight into video files.
add_executable(tessaly-convert ${CMAKE_CURRENT_LIST_DIR}/convert.cpp)
target_link_libraries(tessaly-convert PRIVATE tessaly_offline)
target_compile_definitions(tessaly-convert PRIVATE TESSALY_VERSION="${PROJECT_VERSION}")
set_target_properties(tessaly-convert PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
