# Install rules and the Debian package (cpack -G DEB; scripts/package builds it).
# Included from the root CMakeLists after every program target exists.

include(GNUInstallDirs)

# The package's version is the top entry of its changelog (cmake/version.cmake).
set(TXFILE_PACKAGE_VERSION ${TXFILE_VERSION})

foreach(program txfile txfile-stations txfile-host txfile-host-check)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Debian wants every manual page and the changelog compressed with gzip -9n.
find_program(TXFILE_GZIP gzip REQUIRED)
set(txfile_compressed ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${txfile_compressed})
function(txfile_gzip source output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND ${TXFILE_GZIP} -9nc ${source} OUTPUT_FILE ${output}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${source}")
  endif()
endfunction()

file(GLOB txfile_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
foreach(page ${txfile_man_pages})
  get_filename_component(name ${page} NAME)
  txfile_gzip(${page} ${txfile_compressed}/${name}.gz)
  install(FILES ${txfile_compressed}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

set(txfile_resources ${PROJECT_SOURCE_DIR}/resources)
install(FILES ${txfile_resources}/txfile.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(DIRECTORY ${txfile_resources}/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons FILES_MATCHING PATTERN "*.png")
install(FILES ${txfile_resources}/icon128.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps RENAME txfile.svg)

# The documents keep the source tree's layout, so the links between them hold.
set(txfile_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/txfile)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${txfile_doc})
install(FILES ${PROJECT_SOURCE_DIR}/docs/installation.md
              ${PROJECT_SOURCE_DIR}/docs/host-integration.md
              ${PROJECT_SOURCE_DIR}/docs/capture-format.md
              ${PROJECT_SOURCE_DIR}/docs/lab-replay.md
              ${PROJECT_SOURCE_DIR}/docs/monitoring.md
              ${PROJECT_SOURCE_DIR}/docs/txfile-alerts.yml
              ${PROJECT_SOURCE_DIR}/docs/screenshot-devices.png
              ${PROJECT_SOURCE_DIR}/docs/screenshot-download.png
              ${PROJECT_SOURCE_DIR}/docs/screenshot-test.png
        DESTINATION ${txfile_doc}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION ${txfile_doc}/sim)
# Wireshark's dissector of the capture files, loaded from here with -X lua_script: (not put into
# Wireshark's own plugin folder: that would load it for every user without asking).
install(FILES ${PROJECT_SOURCE_DIR}/tools/wireshark/txfile.lua
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/txfile/wireshark)
txfile_gzip(${txfile_changelog} ${txfile_compressed}/changelog.gz)
install(FILES ${txfile_compressed}/changelog.gz DESTINATION ${txfile_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME txfile)
set(CPACK_PACKAGE_VERSION ${TXFILE_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "radio gateway for a restaurant's wireless ordering handsets")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "txfile sits between the radio base stations on the PC's serial ports and\n"
    "the restaurant's host ordering program. It acknowledges and de-duplicates\n"
    "the waiters' handset frames, hands their logins and orders to the host as\n"
    "files, pages the host's replies back to the handsets, downloads the menu\n"
    "tables to handsets, tests the radio link and sets a station's channel.\n"
    "\n"
    "The package also holds txfile-stations and txfile-host, simulated base\n"
    "stations, handsets and host, for trying the gateway without hardware, and\n"
    "txfile-host-check, which stands in for the gateway in front of a host\n"
    "ordering program and reports what the host does that the gateway cannot\n"
    "rely on.")
set(TXFILE_PACKAGE_MAINTAINER
    "txfile maintainers <maintainers@users.noreply.c-seed-9175246e.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TXFILE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts (the save dialog, the standard buttons) in Chinese; added to the libraries'
# dependencies that dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
# The Chinese texts of the windows need a CJK font; fontconfig offers none by itself.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-noto-cjk)
# What reads the capture files, with /usr/share/txfile/wireshark/txfile.lua.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wireshark | tshark")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
