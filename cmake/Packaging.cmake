# The Debian package: `cpack -G DEB` in a build folder configured with
# CMAKE_INSTALL_PREFIX=/usr (scripts/deb does both). Everything the install
# rules place goes in; the dependencies come from the binaries.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "The Corvane developers")
set(CPACK_PACKAGE_CONTACT "The Corvane developers <developers@corvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make M3U playlists for folders of music")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://corvane.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's display plugins are only recommended by its libraries; without them no
# window opens.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The synopsis above is its first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane walks one or more folder trees and writes one M3U playlist for every
folder of music. Playlists are named after the album of their tracks, or
after the folder, and go into each music folder, into one central folder,
or both.
.
The window offers two rule sets: the classic rules list MP3 files named
after their ID3v1 tags; today's collections take every audio type (MP3,
FLAC, Ogg Vorbis, Opus, M4A and more) with tags in every format, album
artists, discs and play order.
.
corvane-cli runs the same engine from a terminal, for servers and scheduled
jobs, with more choices of output.")
include(CPack)
