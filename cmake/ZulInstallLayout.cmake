# The install layout, and the same shape inside the build tree.
#
# zulcan-host finds the plug-in relative to its own location: ZUL_BINDIR_TO_LIBDIR is the path
# from the program directory to the library directory of an install (CMAKE_INSTALL_BINDIR to
# CMAKE_INSTALL_LIBDIR, multiarch or not), compiled into the host. The build tree puts the
# programs in ZUL_BUILD_BINDIR and the libraries in ZUL_BUILD_LIBDIR at that same relative
# place, so an uninstalled host finds the plug-in the same way.
include(GNUInstallDirs)

file(RELATIVE_PATH ZUL_BINDIR_TO_LIBDIR "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
if(ZUL_BINDIR_TO_LIBDIR STREQUAL "")
  set(ZUL_BINDIR_TO_LIBDIR ".")
endif()

# The plug-in reads <prefix>/share/can_devices.ini; the host shows that path, found from the
# library directory the plug-in was loaded from (ZUL_LIBDIR_TO_SHARE).
file(RELATIVE_PATH ZUL_LIBDIR_TO_SHARE "${CMAKE_INSTALL_FULL_LIBDIR}" "${CMAKE_INSTALL_PREFIX}/share")

set(ZUL_BUILD_BINDIR "${CMAKE_BINARY_DIR}/bin")
cmake_path(APPEND ZUL_BUILD_BINDIR "${ZUL_BINDIR_TO_LIBDIR}" OUTPUT_VARIABLE ZUL_BUILD_LIBDIR)
cmake_path(NORMAL_PATH ZUL_BUILD_LIBDIR)
cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${ZUL_BUILD_LIBDIR}" NORMALIZE zul_libdir_inside)
if(NOT zul_libdir_inside)
  # An absolute library directory outside the prefix: the install still works, the build tree
  # cannot mirror it.
  set(ZUL_BUILD_LIBDIR "${CMAKE_BINARY_DIR}/lib")
  message(STATUS "zulcan-host in the build tree needs --library: ${CMAKE_INSTALL_FULL_LIBDIR} "
                 "lies outside ${CMAKE_INSTALL_PREFIX}")
endif()
unset(zul_libdir_inside)
