# The Debian package: "cpack -G DEB" in the build folder.
set(CPACK_PACKAGE_NAME "velmonitor")
set(CPACK_PACKAGE_VENDOR "VelMonitor developers")
set(CPACK_PACKAGE_CONTACT "VelMonitor developers <velmonitor-devel@example.org>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workstation for occupational noise measurement")
# CPack puts the summary before it as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VelMonitor downloads measurements from noise dosimeters and sound level
meters (serial, FTDI and libusb links), keeps them in projects and shows
the level history, totals, level distributions, daily exposure levels
LEX,T and weekly exposure tables. The vel10mon-cli tool does the same
computations in batch. The user interface is in Polish.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_RPM_PACKAGE_LICENSE "${VEL_LICENSE}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program opens at run time and the linker never sees: libusb 0.1 for the VEL-11
# link, the SQLite driver of the tables, and the X11/Wayland platform plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libusb-0.1-4, libqt6sql6-sqlite, qt6-qpa-plugins")
# The windows ask for "Liberation Sans"; the manual and the standard dialogs speak Polish.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
