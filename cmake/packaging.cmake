# Installing and packaging the launcher for players.
#
# Only the component "launcher" goes into a package: the executable, its desktop
# entry and its icons. Everything else in the tree (tools, tests, the development
# site) stays out. `cpack` (or `ninja package`) refuses to package a build whose
# EMBERFOLD_SITE_URL is not an https address; `cmake --install` does not check,
# so a development build can still be installed and tried.

include(GNUInstallDirs)

set(EF_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
cmake_path(NORMAL_PATH EF_PACKAGING_DIR)
include(${EF_PACKAGING_DIR}/icons.cmake)

set(EF_APP_ID emberfold-launcher)
set(EF_PRODUCT_NAME "Emberfold Launcher")

# Written even without the executable so that the entry can be checked on its own.
set(EF_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/packaging/${EF_APP_ID}.desktop)
configure_file(${EF_PACKAGING_DIR}/emberfold-launcher.desktop.in ${EF_DESKTOP_ENTRY} @ONLY)

if(TARGET emberfold-launcher)
  install(TARGETS emberfold-launcher
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT launcher)
  install(FILES ${EF_DESKTOP_ENTRY}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT launcher)
endif()

if(TARGET ui_dist)
  get_property(ef_ui_dist_dir GLOBAL PROPERTY EF_UI_DIST_DIR)
  if(ef_ui_dist_dir)
    foreach(size IN LISTS EF_ICON_SIZES)
      install(FILES ${ef_ui_dist_dir}/assets/resources/icon-${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME ${EF_APP_ID}.png COMPONENT launcher)
    endforeach()
  else()
    message(WARNING "ui_dist exists but EF_UI_DIST_DIR is not set: the package will have no icons")
  endif()
endif()

# The check that the package step runs; tests call it directly too.
set(EF_SITE_URL_CHECK ${EF_PACKAGING_DIR}/check-site-url.sh)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${EF_APP_ID})
set(CPACK_PACKAGE_VENDOR "Emberfold developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "лаунчер игрового сервера Emberfold / Emberfold game server launcher")
set(CPACK_PACKAGE_DESCRIPTION
    "Держит клиент игры сервера Emberfold в актуальном состоянии, показывает\n\
новости проекта, входит в учётную запись сайта и запускает игру.\n\
Keeps the Emberfold server's game client up to date, shows the project's news,\n\
signs in with a site account and starts the game.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

# One package holding only the launcher component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL launcher)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

set(CPACK_DEBIAN_PACKAGE_NAME ${EF_APP_ID})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Emberfold developers")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Handed to the check that cpack runs before anything else.
set(CPACK_EMBERFOLD_SITE_URL ${EMBERFOLD_SITE_URL})
set(CPACK_EMBERFOLD_URL_CHECK ${EF_SITE_URL_CHECK})
set(CPACK_PROJECT_CONFIG_FILE ${EF_PACKAGING_DIR}/cpack-check.cmake)

include(CPack)

if(NOT EMBERFOLD_SITE_URL MATCHES "^https://")
  message(STATUS "Packaging: EMBERFOLD_SITE_URL is ${EMBERFOLD_SITE_URL}; `cpack` will refuse it (https needed)")
endif()
