# The Debian package, built by `make package` (cpack -G DEB). dpkg-shlibdeps finds the libraries the program links;
# Depends adds what Qt loads at run time without a link: the platform plugins and a font with Japanese glyphs for the
# window's Japanese captions.
set(TALLOWIN_PACKAGE_MAINTAINER "The Tallowin developers <maintainers@tallowin.invalid>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallowin)
set(CPACK_PACKAGE_VENDOR "The Tallowin developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TALLOWIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "front end for a PIC programmer box on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
    "Tallowin drives a PIC microcontroller programmer box that sits on a serial
port, usually behind a USB serial adapter. It turns button presses into the
box's command lines for the target families p12, p14, n14, p16, n16, p24 and
p32, programs, verifies and views INHX32 hex files, and shows everything the
box says. The tallowin-cli program sends the same commands from scripts and
makefiles, and programs several boxes at once.
.
The package lets the user at the local seat open the usual USB serial adapters
(FTDI FT232R, CP210x, CH340, PL2303, Microchip CDC) without joining the dialout
group, and keeps ModemManager from probing them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TALLOWIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/tallowin/tallowin")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-ipafont-gothic | fonts-japanese-gothic")
# On a Wayland session Qt without its Wayland plugin falls back to XWayland, which works too. Without Qt's
# translations the buttons of the file dialog and of message boxes stay English under a Japanese locale.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/postinst;${PROJECT_SOURCE_DIR}/packaging/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian wants a copyright file and a compressed changelog in /usr/share/doc/<package>.
set(TALLOWIN_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
    COMMAND gzip -9nc changelog.Debian > changelog.Debian.gz
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging
    VERBATIM)
add_custom_target(tallowin_deb_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tallowin)

include(CPack)
