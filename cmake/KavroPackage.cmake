# The Debian package: `cmake --build build --target package` writes
# kavro-gauges_<version>_<architecture>.deb into the build directory.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KAVRO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT ${KAVRO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KAVRO_PACKAGE_MAINTAINER})
# The package's own dependencies come from the shared libraries the programs link. The one
# platform plugin the programs load at run time, X11's (xcb), comes with libqt6gui6, which they
# link. They need no Wayland plugin (qt6-wayland): on a Wayland desktop they run through
# XWayland, where their windows can be placed and kept on top.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-dejavu-core")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live engine data on the desktop: PID grid and gauge dashboard")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A scan tool reads parameters (PIDs) from a car and pushes their values to
two display programs:
 - KavroGauges_Plon_Pidgrid, the PID grid: every PID the scan tool
   announces, up to 60, in a grid you rearrange by drag and drop, and a
   floating value window per PID that turns its warning colour above a
   threshold;
 - KavroGauges_Plon_Visual, the dashboard: one always-on-top window of
   dials, needle meters, scopes and a throttle bar.
kavro-host feeds them single packets, a simulated drive or a recorded log.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
