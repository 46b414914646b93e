# What the packages carry besides the programs, and the Debian package itself (CPack).
# scripts/package-deb.sh drives this; see the README.

# A build's own sign-in client and dashboard settings, given at packaging time from files
# outside the repository and installed into the resource folder. The dashboard settings can
# also be compiled in (CARROWEN_SERVER_URL, CARROWEN_DASHBOARD_APP_ID).
set(CARROWEN_OAUTH_CLIENT_FILE "" CACHE FILEPATH "oauth_client.json to ship in the resource folder")
set(CARROWEN_BUILD_SETTINGS_FILE "" CACHE FILEPATH "build_settings.json to ship in the resource folder")
foreach(shipped CARROWEN_OAUTH_CLIENT_FILE CARROWEN_BUILD_SETTINGS_FILE)
  if(${shipped})
    if(NOT EXISTS "${${shipped}}")
      message(FATAL_ERROR "${shipped}: ${${shipped}} does not exist")
    endif()
    # Inside the source tree it could be committed by mistake.
    file(REAL_PATH "${${shipped}}" shipped_real)
    file(REAL_PATH "${PROJECT_SOURCE_DIR}" source_real)
    string(FIND "${shipped_real}/" "${source_real}/" inside)
    if(inside EQUAL 0)
      message(FATAL_ERROR "${shipped} must be outside the repository, not ${${shipped}}")
    endif()
  endif()
endforeach()
if(CARROWEN_OAUTH_CLIENT_FILE)
  install(FILES ${CARROWEN_OAUTH_CLIENT_FILE} DESTINATION ${CARROWEN_INSTALL_RESOURCE_DIR} RENAME oauth_client.json)
endif()
if(CARROWEN_BUILD_SETTINGS_FILE)
  install(FILES ${CARROWEN_BUILD_SETTINGS_FILE} DESTINATION ${CARROWEN_INSTALL_RESOURCE_DIR} RENAME build_settings.json)
endif()

set(CARROWEN_ICON_SIZES 16 24 32 48 64 128 256 512)

# The macOS bundle's Info.plist files, made on every system so they are checked everywhere;
# scripts/make-mac-bundle.sh lays out Carrowen.app with them.
set(CARROWEN_BUNDLE_ID "com.carrowen.Carrowen" CACHE STRING
  "Reverse-DNS id: the macOS bundle's (the updater's adds .updater) and the AppStream record's")
if(CMAKE_OSX_DEPLOYMENT_TARGET)
  set(CMAKE_OSX_DEPLOYMENT_TARGET_OR_DEFAULT ${CMAKE_OSX_DEPLOYMENT_TARGET})
else()
  set(CMAKE_OSX_DEPLOYMENT_TARGET_OR_DEFAULT 11.0)
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in ${CMAKE_BINARY_DIR}/packaging/Info.plist @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/macos/updater-Info.plist.in
  ${CMAKE_BINARY_DIR}/packaging/updater-Info.plist @ONLY)

if(UNIX AND NOT APPLE AND CARROWEN_BUILD_APP)
  # The menu entry (its id "carrowen" is the one the launcher progress names), the icons in
  # the theme sizes, and the AppStream record software centres show.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/carrowen.desktop DESTINATION share/applications)
  foreach(size ${CARROWEN_ICON_SIZES})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/icons/carrowen-${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME carrowen.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/web/brand/carrowen-cloud.svg
    DESTINATION share/icons/hicolor/scalable/apps RENAME carrowen.svg)

  # SOURCE_DATE_EPOCH, when set, makes the date that of the release rather than today.
  string(TIMESTAMP CARROWEN_RELEASE_DATE "%Y-%m-%d" UTC)
  set(CARROWEN_METAINFO_URL "")
  if(CARROWEN_WEBSITE)
    set(CARROWEN_METAINFO_URL "  <url type=\"homepage\">${CARROWEN_WEBSITE}</url>\n")
  endif()
  # AppStream wants a reverse-DNS id; the desktop entry keeps the id "carrowen".
  configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/carrowen.metainfo.xml.in
    ${CMAKE_BINARY_DIR}/packaging/${CARROWEN_BUNDLE_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${CARROWEN_BUNDLE_ID}.metainfo.xml DESTINATION share/metainfo)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME carrowen)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_VENDOR "Carrowen")
  set(CPACK_PACKAGE_CONTACT "Carrowen <support@carrowen.example>" CACHE STRING "Maintainer of the packages")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Move files between this computer and Google Drive")
  set(CPACK_PACKAGE_DESCRIPTION "Uploads and downloads files and folder trees between the computer and\nGoogle Drive, resuming after failures and restarts and verifying every file\nagainst Drive's checksum.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(CARROWEN_WEBSITE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${CARROWEN_WEBSITE})
  endif()
  # The library dependencies (Qt, libcurl, OpenSSL, PCRE2, QtKeychain) come from the
  # binaries themselves; our own shared library is found beside them.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/carrowen-${PROJECT_VERSION}-Linux/usr/${CARROWEN_INSTALL_PROGRAM_DIR})
  # What the binaries load without linking: the window system plugins. (WebEngine's separate
  # process, libqt6webenginecore6-bin, comes with its library's own dependency list.)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  # Sign-in keeps its key in the Secret Service; the browser opens through xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, xdg-utils")
  include(CPack)
endif()
