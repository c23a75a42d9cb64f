# Installation and the Debian package.
#
# The program looks for ffmpeg, head.swf and help/ in its own folder, so the program and its
# tools are installed together in a private folder (lib/tessaly) with those files beside them;
# bin/ holds relative links to them. The program resolves /proc/self/exe, which names the real
# file behind a link, so starting it through bin/ finds the folder.
include(GNUInstallDirs)

set(TESSALY_INSTALL_PKGDIR "lib/tessaly" CACHE STRING "Folder of the program and the files beside it, under the prefix")
set(TESSALY_APP_ID "com.orbelin.Tessaly")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(dist ${CMAKE_SOURCE_DIR}/dist)
set(dist_out ${CMAKE_BINARY_DIR}/dist)
set(pkgdir ${TESSALY_INSTALL_PKGDIR})

# The program and the tools a user runs.
set(installed_tools tessaly tessaly-render tessaly-swfinfo)
if(TARGET tessaly-convert)
  list(APPEND installed_tools tessaly-convert)
endif()
install(TARGETS ${installed_tools} RUNTIME DESTINATION ${pkgdir})

# bin/ links, relative so the whole tree can move (and as Debian wants them).
file(RELATIVE_PATH bin_to_pkg "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${pkgdir}")
foreach(tool IN LISTS installed_tools)
  install(CODE "
    set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${dir}\")
    message(STATUS \"Installing: \${dir}/${tool} -> ${bin_to_pkg}/${tool}\")
    file(CREATE_LINK \"${bin_to_pkg}/${tool}\" \"\${dir}/${tool}\" SYMBOLIC)")
endforeach()

# ffmpeg beside the program: a link to the system's. Relative when the system's lies under the
# same prefix (the package: /usr/lib/tessaly/ffmpeg -> ../../bin/ffmpeg), absolute otherwise.
if(TESSALY_FFMPEG)
  set(system_ffmpeg "${TESSALY_FFMPEG}")
else()
  set(system_ffmpeg "/usr/bin/ffmpeg")
endif()
install(CODE "
  set(dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${pkgdir}\")
  if(IS_ABSOLUTE \"${pkgdir}\")
    set(dir \"\$ENV{DESTDIR}${pkgdir}\")
  endif()
  set(target \"${system_ffmpeg}\")
  string(FIND \"${system_ffmpeg}\" \"\${CMAKE_INSTALL_PREFIX}/\" at)
  if(at EQUAL 0 AND NOT IS_ABSOLUTE \"${pkgdir}\")
    file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${pkgdir}\" \"${system_ffmpeg}\")
  endif()
  file(MAKE_DIRECTORY \"\${dir}\")
  message(STATUS \"Installing: \${dir}/ffmpeg -> \${target}\")
  file(CREATE_LINK \"\${target}\" \"\${dir}/ffmpeg\" SYMBOLIC)")

# The intro movie is made at build time; installed when the build has it.
install(FILES ${CMAKE_BINARY_DIR}/head.swf DESTINATION ${pkgdir} OPTIONAL)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/ DESTINATION ${pkgdir}/help)
# The translations are compiled into the program (:/i18n); there is no file to install.

# Desktop integration: menu entry, MIME type, AppStream data, icons.
install(FILES ${dist}/${TESSALY_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${dist}/${TESSALY_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
configure_file(${dist}/${TESSALY_APP_ID}.metainfo.xml ${dist_out}/${TESSALY_APP_ID}.metainfo.xml @ONLY)
install(FILES ${dist_out}/${TESSALY_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon is composed from the skin's logo glyph and rendered at every hicolor size.
add_executable(tessaly-iconrender ${dist}/iconrender.cpp)
target_link_libraries(tessaly-iconrender PRIVATE Qt6::Gui Qt6::Svg)
set(icon_sizes 16 22 24 32 48 64 128 256 512)
set(icon_out ${dist_out}/icons)
set(icon_files ${icon_out}/scalable/${TESSALY_APP_ID}.svg)
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_files ${icon_out}/${size}x${size}/${TESSALY_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:tessaly-iconrender> ${CMAKE_SOURCE_DIR}/res/art/glyphs/logo.svg ${icon_out}
          ${TESSALY_APP_ID} ${icon_sizes}
  DEPENDS tessaly-iconrender ${CMAKE_SOURCE_DIR}/res/art/glyphs/logo.svg
  COMMENT "Rendering the desktop icon"
  VERBATIM)
install(FILES ${icon_out}/scalable/${TESSALY_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN LISTS icon_sizes)
  install(FILES ${icon_out}/${size}x${size}/${TESSALY_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages, compressed as Debian wants them.
find_program(TESSALY_GZIP gzip)
set(man_files)
foreach(tool IN LISTS installed_tools)
  configure_file(${dist}/man/${tool}.1 ${dist_out}/man/${tool}.1 @ONLY)
  if(TESSALY_GZIP)
    add_custom_command(
      OUTPUT ${dist_out}/man/${tool}.1.gz
      COMMAND ${TESSALY_GZIP} -9nf -k ${dist_out}/man/${tool}.1
      DEPENDS ${dist_out}/man/${tool}.1
      VERBATIM)
    list(APPEND man_files ${dist_out}/man/${tool}.1.gz)
  else()
    list(APPEND man_files ${dist_out}/man/${tool}.1)
  endif()
endforeach()
install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

add_custom_target(tessaly_dist ALL DEPENDS ${icon_files} ${man_files})

# Package documents: copyright and the change log.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tessaly)
install(FILES ${dist}/copyright DESTINATION ${doc_dir})
if(TESSALY_GZIP)
  add_custom_command(
    OUTPUT ${dist_out}/changelog.gz
    COMMAND ${TESSALY_GZIP} -9nc ${dist}/changelog > ${dist_out}/changelog.gz
    DEPENDS ${dist}/changelog
    VERBATIM)
  add_custom_target(tessaly_changelog ALL DEPENDS ${dist_out}/changelog.gz)
  install(FILES ${dist_out}/changelog.gz DESTINATION ${doc_dir})
endif()

# ---- Debian package (cmake --build --preset release --target package) ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VENDOR Orbelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orbelin <tessaly@orbelin.com>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME tessaly)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beyond the libraries: the encoder run beside the program, the volume control fallback, the
# fonts of the skin and of the Japanese edition.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ffmpeg, pulseaudio-utils, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-vlgothic | fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pavucontrol")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "converter of Flash movies into video files
Tessaly plays Flash movies (SWF) in its own player and records them into
ordinary video files: the pictures into a compressed AVI, the sound into a
WAVE file, and then joins them with FFmpeg into the chosen output format.
.
The package also holds command-line tools that print a movie's header,
render chosen frames to PNG files and convert movies without a window.")
include(CPack)
