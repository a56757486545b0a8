# The Debian package of Kestrim, made by CPack's DEB generator from the same
# install rules as `cmake --install` (scripts/package-linux.sh runs it):
#
#     cpack --config <build>/CPackConfig.cmake -G DEB
#
# writes kestrim_<version>_amd64.deb, the version being the project's, which
# the build also writes into kestrimversion.h.

set(CPACK_PACKAGE_NAME kestrim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestrim developers")
set(CPACK_PACKAGE_CONTACT "Kestrim developers <maintainers@users.noreply.c-seed-8992cd1f.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "compare the files in two folders
Kestrim (「ファイル比較」) compares the files directly inside two folders by
name and size, and optionally by last-modified time, in subfolders and by
content. It sorts them into four lists: only in the first folder, in both,
only in the second, and in both but different; it copies the differing
files, or any of the lists, into a folder.
.
kestrim-compare makes the same comparison and copy from a shell or a
script.")

# The paths the install rules write, the desktop entry's among them, are the
# installed ones (/usr/bin/Kestrim), not the folder CPack gathers them in.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The libraries it links come from dpkg-shlibdeps; what it loads at run time
# is named here: Qt's Japanese translation of its dialogs, and the Japanese
# gothic the window is laid out for (IPA's P Gothic), or Noto Sans CJK, which
# it takes when that is missing; and the desktop's opener of documents, which
# Help hands its guide to (without it the window shows the guide itself).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk, xdg-utils")

include(CPack)
