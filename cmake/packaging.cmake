# `cmake --install` and `cpack`: the program where Linux programs live, with its desktop entry,
# its icons in the hicolor theme and its AppStream metainfo, and a .deb of all that.

include(GNUInstallDirs)

# The program's identity as src/manifest/product_identity.h holds it: the desktop entry and the
# metainfo are named by the identifier, as the entry the program writes at run time is, so the
# two stand for one application. GTK makes the window class from the program name (the
# identifier) with its first letter in upper case. The entry starts the program by its name,
# which holds for every prefix (/usr from the .deb, /usr/local from a plain install).
set(DORVEXA_IDENTIFIER "com.kelmora.desktop")
set(DORVEXA_PRODUCT_NAME "Dorvexa")
set(DORVEXA_WINDOW_CLASS "Com.kelmora.desktop")
# Honours SOURCE_DATE_EPOCH, so a rebuilt release carries the same date.
string(TIMESTAMP DORVEXA_RELEASE_DATE "%Y-%m-%d" UTC)

set(_packaging_out "${CMAKE_BINARY_DIR}/packaging")
configure_file("${CMAKE_SOURCE_DIR}/packaging/${DORVEXA_IDENTIFIER}.desktop.in"
    "${_packaging_out}/${DORVEXA_IDENTIFIER}.desktop" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/${DORVEXA_IDENTIFIER}.metainfo.xml.in"
    "${_packaging_out}/${DORVEXA_IDENTIFIER}.metainfo.xml" @ONLY)

install(TARGETS dorvexa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${_packaging_out}/${DORVEXA_IDENTIFIER}.desktop"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${_packaging_out}/${DORVEXA_IDENTIFIER}.metainfo.xml"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(_size 16 24 32 48 64 128 256)
    set(_icon "${CMAKE_SOURCE_DIR}/icons/${_size}x${_size}.png")
    if(_size EQUAL 256)
        set(_icon "${CMAKE_SOURCE_DIR}/icons/128x128@2x.png")
    endif()
    install(FILES "${_icon}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
        RENAME "${DORVEXA_IDENTIFIER}.png")
endforeach()

# --- the .deb --------------------------------------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "dorvexa")
set(CPACK_PACKAGE_VENDOR "Kelmora")
set(CPACK_PACKAGE_CONTACT "Kelmora <support@dorvexa.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client of the Dorvexa college-application service")
set(CPACK_PACKAGE_DESCRIPTION
    "Dorvexa keeps the college-application service in a window of its own, with a tray icon, start at logon, a desktop shortcut, kelmora: links and signed updates.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${DORVEXA_SERVICE_DOMAIN}")
# The libraries' packages come from the executable's own links (dpkg-shlibdeps); on top of them
# a font with Chinese glyphs, since every text the program shows is Chinese. pkexec lets a user
# who is not root install an update.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
# Only the program's own install rules, not those of libraries the build pulls in.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
