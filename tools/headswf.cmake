# tessaly-headswf: writes the intro movie head.swf beside the program at build time, with the
# project's own SWF writer (shared with the engine's tests).
add_executable(tessaly-headswf ${CMAKE_CURRENT_LIST_DIR}/headswf.cpp ${CMAKE_SOURCE_DIR}/tests/flash/SwfWriter.cpp)
target_include_directories(tessaly-headswf PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tessaly-headswf PRIVATE Qt6::Gui ZLIB::ZLIB LibLZMA::LibLZMA)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/head.swf
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:tessaly-headswf> ${CMAKE_BINARY_DIR}/head.swf
  DEPENDS tessaly-headswf
  COMMENT "Writing the intro movie head.swf"
  VERBATIM)
add_custom_target(tessaly_head ALL DEPENDS ${CMAKE_BINARY_DIR}/head.swf)
add_dependencies(tessaly tessaly_head)
