# The Windows program as it is installed (scripts/windows/package.sh makes the installer and the
# portable zip from it): the program at the top of its folder with its icon and version
# information, every DLL that it and its Qt plugins load, the Qt plugins it loads (the Windows
# platform and style; the GIF, ICO and JPEG readers that Qt's reader may be handed), Qt's own
# texts in Chinese and a qt.conf that points Qt to them. Included by packaging/CMakeLists.txt.
configure_file(${CMAKE_CURRENT_LIST_DIR}/image-compressor.rc.in ${CMAKE_CURRENT_BINARY_DIR}/image-compressor.rc @ONLY)
target_sources(image-compressor PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/image-compressor.rc)

set(qt_plugins
  platforms Qt6::QWindowsIntegrationPlugin
  styles Qt6::QWindowsVistaStylePlugin
  imageformats Qt6::QGifPlugin
  imageformats Qt6::QICOPlugin
  imageformats Qt6::QJpegPlugin)
set(qt_plugin_files "")
while(qt_plugins)
  list(POP_FRONT qt_plugins folder plugin)
  install(FILES $<TARGET_FILE:${plugin}> DESTINATION plugins/${folder})
  string(APPEND qt_plugin_files " \"$<TARGET_FILE:${plugin}>\"")
endwhile()
install(FILES ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_zh_CN.qm DESTINATION translations)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qt.conf DESTINATION .)

configure_file(${CMAKE_CURRENT_LIST_DIR}/install_dlls.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/install_dlls.cmake.in @ONLY)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/install_dlls.cmake INPUT ${CMAKE_CURRENT_BINARY_DIR}/install_dlls.cmake.in)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/install_dlls.cmake)

# The installer: NSIS from the template beside this file (64-bit, Unicode, in Chinese; for all
# users or the current user), and the same files as a zip to run from any folder.
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_VENDOR "${COMPRESSOR_MAINTAINER_NAME}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY image-compressor)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY image-compressor)
set(CPACK_NSIS_PACKAGE_NAME "图片压缩")
set(CPACK_NSIS_DISPLAY_NAME "图片压缩")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/packaging/icons/image-compressor.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/packaging/icons/image-compressor.ico)
set(CPACK_NSIS_URL_INFO_ABOUT "${COMPRESSOR_HOMEPAGE}")
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_file_names.cmake)
