# What `cmake --install` puts where (the usual GNU layout), and the Debian package built from
# the same rules. The application's id and names come from the one header that defines them.
include(GNUInstallDirs)

file(READ ${CMAKE_SOURCE_DIR}/VellumoCore/foundation/AppIdentity.h identity_header)
foreach(field id displayName executable)
  if(NOT identity_header MATCHES "std::string_view ${field} = \"([^\"]+)\"")
    message(FATAL_ERROR "AppIdentity.h has no ${field}")
  endif()
  set(identity_${field} ${CMAKE_MATCH_1})
endforeach()
set(VELLUMO_APP_ID ${identity_id})
set(VELLUMO_DISPLAY_NAME ${identity_displayName})
set(VELLUMO_EXECUTABLE ${identity_executable})
# The date of the release the project's version names, for the AppStream release list.
set(VELLUMO_RELEASE_DATE "2026-12-15")

set(desktop_dir ${CMAKE_BINARY_DIR}/desktop)
configure_file(${CMAKE_SOURCE_DIR}/data/vellumo.desktop.in ${desktop_dir}/${VELLUMO_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/vellumo.metainfo.xml.in ${desktop_dir}/${VELLUMO_APP_ID}.metainfo.xml @ONLY)

# The icon is drawn in code, the same drawing as the tray glyph and the window's mark, and
# exported at build time: each hicolor size drawn at its own size (the small ones carry the
# bolder mark), and a scalable SVG written from the same geometry. The Helper's icon, the
# tile with its badge, is exported and installed beside it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Gui)
add_executable(export_app_icon ${CMAKE_SOURCE_DIR}/cmake/tools/ExportAppIcon.cpp ${CMAKE_SOURCE_DIR}/VellumoUI/qml/AppMarkPainter.cpp)
target_link_libraries(export_app_icon PRIVATE VellumoUITokens Qt6::Gui)
set(icon_dir ${desktop_dir}/icons/hicolor)
set(VELLUMO_ICON_SIZES 16 24 32 48 64 128 256 512)
set(VELLUMO_HELPER_ICON ${VELLUMO_APP_ID}-helper)
set(icon_outputs)
foreach(icon ${VELLUMO_APP_ID} ${VELLUMO_HELPER_ICON})
  list(APPEND icon_outputs ${icon_dir}/scalable/apps/${icon}.svg)
  foreach(size ${VELLUMO_ICON_SIZES})
    list(APPEND icon_outputs ${icon_dir}/${size}x${size}/apps/${icon}.png)
  endforeach()
endforeach()
# A build-time tool under the sanitizers: Qt's one-off allocations are not leaks of ours.
add_custom_command(OUTPUT ${icon_outputs}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:export_app_icon> ${icon_dir} ${VELLUMO_APP_ID} ${VELLUMO_HELPER_ICON} ${VELLUMO_ICON_SIZES}
  DEPENDS export_app_icon
  COMMENT "Drawing the application and Helper icons"
  VERBATIM)
add_custom_target(vellumo_icons ALL DEPENDS ${icon_outputs})

install(FILES ${desktop_dir}/${VELLUMO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${desktop_dir}/${VELLUMO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${desktop_dir}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The Debian package. Libraries the program links come from dpkg-shlibdeps; what it loads at
# run time by name (Qt's platform plugin, the QML modules its screens import) is listed here.
set(VELLUMO_PACKAGE_MAINTAINER "Tessaloom" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELLUMO_EXECUTABLE})
set(CPACK_PACKAGE_VENDOR "Tessaloom")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Records meetings and transcribes them on this computer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELLUMO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, libqt6svg6, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtqml-workerscript, qml6-module-qt5compat-graphicaleffects")
# Capture and detection talk to a pulse server: PipeWire's or PulseAudio's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
include(CPack)
