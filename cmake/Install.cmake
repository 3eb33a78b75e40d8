# What `cmake --install` puts where (the usual GNU layout), and the Debian package built from
# the same rules. The application's id and names come from the one header that defines them.
include(GNUInstallDirs)
find_package(Qt6 6.4 REQUIRED COMPONENTS Gui Qml)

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
# Where the software centre sends people, and the package's contact.
set(VELLUMO_HOMEPAGE "https://vellumo.app" CACHE STRING "The project's web site")
set(VELLUMO_BUGTRACKER_URL "${VELLUMO_HOMEPAGE}/support" CACHE STRING "Where problems are reported")
set(VELLUMO_HELP_URL "${VELLUMO_HOMEPAGE}/help" CACHE STRING "The online help")
# The committed images of data/screenshots, published under this address.
set(VELLUMO_SCREENSHOTS_URL "${VELLUMO_HOMEPAGE}/screenshots" CACHE STRING "Where the screenshots are published")
set(VELLUMO_MAINTAINER "Tessaloom <packages@vellumo.app>" CACHE STRING "Maintainer field of the Debian package")
if(NOT VELLUMO_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "VELLUMO_MAINTAINER must be \"Name <address>\", not \"${VELLUMO_MAINTAINER}\"")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(desktop_dir ${CMAKE_BINARY_DIR}/desktop)
file(MAKE_DIRECTORY ${desktop_dir})
# The release list comes from the changelog, whose newest entry must be this version.
set(package_files ${CMAKE_SOURCE_DIR}/scripts/package_files.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/changelog ${package_files})
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${package_files} releases ${CMAKE_SOURCE_DIR}/data/changelog ${PROJECT_VERSION}
          ${desktop_dir}/releases.xml
  RESULT_VARIABLE releases_result ERROR_VARIABLE releases_error)
if(NOT releases_result EQUAL 0)
  message(FATAL_ERROR "data/changelog: ${releases_error}")
endif()
file(READ ${desktop_dir}/releases.xml VELLUMO_RELEASES)
string(STRIP "${VELLUMO_RELEASES}" VELLUMO_RELEASES)

configure_file(${CMAKE_SOURCE_DIR}/data/vellumo.desktop.in ${desktop_dir}/${VELLUMO_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/data/vellumo.metainfo.xml.in ${desktop_dir}/${VELLUMO_APP_ID}.metainfo.xml @ONLY)

# What Debian asks of every package beside the program: the copyright file, the changelog and
# the manual page, the last two compressed as Debian ships them.
set(doc_outputs ${desktop_dir}/changelog.gz ${desktop_dir}/${VELLUMO_EXECUTABLE}.1.gz)
add_custom_command(OUTPUT ${doc_outputs}
  COMMAND ${Python3_EXECUTABLE} ${package_files} gzip ${CMAKE_SOURCE_DIR}/data/changelog ${desktop_dir}/changelog.gz
  COMMAND ${Python3_EXECUTABLE} ${package_files} gzip ${CMAKE_SOURCE_DIR}/data/vellumo.1
          ${desktop_dir}/${VELLUMO_EXECUTABLE}.1.gz
  DEPENDS ${package_files} ${CMAKE_SOURCE_DIR}/data/changelog ${CMAKE_SOURCE_DIR}/data/vellumo.1
  VERBATIM)
add_custom_target(vellumo_package_docs ALL DEPENDS ${doc_outputs})

# The QML modules the screens import, followed through the modules those import, and the
# Debian packages that hold them: the package depends on exactly these. A module the program
# imports that is not installed, or that no package holds, stops the build.
file(GLOB_RECURSE program_qml CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/VellumoUI/*.qml ${CMAKE_SOURCE_DIR}/Vellumo/*.qml)
set(VELLUMO_QML_PACKAGES ${desktop_dir}/qml-packages.txt)
add_custom_command(OUTPUT ${VELLUMO_QML_PACKAGES}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/qml_packages.py
          --scanner $<TARGET_FILE:Qt6::qmlimportscanner> --import-path ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML}
          --own Vellumo --output ${VELLUMO_QML_PACKAGES} ${CMAKE_SOURCE_DIR}/VellumoUI ${CMAKE_SOURCE_DIR}/Vellumo
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/qml_packages.py ${program_qml}
  COMMENT "Finding the Debian packages of the QML modules the screens import"
  VERBATIM)
add_custom_target(vellumo_qml_packages ALL DEPENDS ${VELLUMO_QML_PACKAGES})

# The icon is drawn in code, the same drawing as the tray glyph and the window's mark, and
# exported at build time: each hicolor size drawn at its own size (the small ones carry the
# bolder mark), and a scalable SVG written from the same geometry. The Helper's icon, the
# tile with its badge, is exported and installed beside it.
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
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${desktop_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VELLUMO_EXECUTABLE})
install(FILES ${desktop_dir}/${VELLUMO_EXECUTABLE}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Every symbol bound at load time, so the relocations can be read-only for the whole run.
target_link_options(vellumo PRIVATE LINKER:-z,relro LINKER:-z,now)

# The Debian package. The libraries the program links come from dpkg-shlibdeps, the QML modules
# its screens import from the list made above (read when cpack runs, see
# cmake/CPackProjectConfig.cmake.in); what it loads by name besides is listed here: the SVG
# image and icon plugins and the certificates its downloads are checked against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELLUMO_EXECUTABLE})
set(CPACK_PACKAGE_VENDOR "Tessaloom")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record meetings and transcribe them on this computer")
set(CPACK_PACKAGE_DESCRIPTION [=[Vellumo records a meeting as two tracks, the microphone and the sound of the
call, and keeps each recording as a folder of files. It can start and stop
by itself when a meeting application begins and ends a call.
.
Transcription, telling the speakers apart, summaries and answers to questions
across the recorded meetings run on this computer; the speech and language
models are downloaded on the first run. An AI command-line tool can take over
summaries and questions, once the user has agreed to send it transcripts.
.
The program lives in the system tray, and serves the archive to AI tools over
a loopback MCP server when asked to.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VELLUMO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VELLUMO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(VELLUMO_RUNTIME_DEPENDS "libqt6svg6, ca-certificates")
# Capture and detection talk to a pulse server: PipeWire's or PulseAudio's. Wayland sessions
# draw the windows natively with Qt's Wayland plugin, and through XWayland without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-keyring")
configure_file(${CMAKE_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
include(CPack)
