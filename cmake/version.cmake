# The version of the programs and of the package is the top entry of packaging/changelog, so
# `txfile --version`, the package and its changelog cannot disagree. Sets TXFILE_VERSION.
set(txfile_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${txfile_changelog})
file(STRINGS ${txfile_changelog} txfile_changelog_head LIMIT_COUNT 1)
if(NOT txfile_changelog_head MATCHES "^txfile \\(([^)]+)\\)")
  message(FATAL_ERROR "packaging/changelog does not start with \"txfile (<version>)\"")
endif()
set(TXFILE_VERSION ${CMAKE_MATCH_1})
if(PROJECT_VERSION AND NOT PROJECT_VERSION VERSION_EQUAL TXFILE_VERSION)
  message(FATAL_ERROR "project version ${PROJECT_VERSION} differs from packaging/changelog's "
                      "${TXFILE_VERSION}")
endif()
