# The Debian package, made by CPack from this build: `cpack` in the build
# folder (scripts/package.sh configures a build for it).

set(QUORVEL_PACKAGE_MAINTAINER "The Quorvel developers <quorvel@users.noreply.invalid>"
    CACHE STRING "The Maintainer field of the Debian package")

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^quorvel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "dist/deb/changelog does not begin with version ${PROJECT_VERSION}")
endif()

# Debian's place for the licence and the changelog of a package, the
# changelog compressed as policy asks. Only the package installs them.
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND sh -c "gzip -9nc < \"$0\" > \"$1\"" ${CMAKE_CURRENT_LIST_DIR}/changelog ${changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  VERBATIM)
add_custom_target(deb_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUORVEL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Everything `cmake --install` puts in place but the LICENSE file, which the
# copyright file replaces, and the package's own documentation.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};quorvel;${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME};/"
    "${CMAKE_BINARY_DIR};quorvel;deb;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The dialogs are laid out for Liberation Sans; another font clips their texts.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation2)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drive a PlayStation 2 running the Brevok loader")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvel drives a PlayStation 2 over Ethernet while the console runs the
Brevok loader. It shows the console's text output, runs ELF programs on the
EE and loads IRX modules on the IOP straight from files on this computer, and
serves the console's host: file requests while a program runs. It also resets
the console or shuts it down, starts and stops the vector units, and has the
console dump memory or registers into files.

The package holds the window, quorvel, and the command line, quorvel-cli,
for terminals, Makefiles and test rigs.")
include(CPack)
