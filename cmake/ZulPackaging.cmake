# Debian packages, built by CPack (scripts/package.sh), one package per component group:
#
#   zulcan          component runtime: the plug-in, the bus simulator library, zulcan-host and
#                   the sample configuration (a conffile, where the plug-in reads it)
#   libzulini-dev   component zulini-dev: the INI library's header, static and shared library,
#                   pkg-config file and CMake package
#
# Each package also gets the files Debian wants in every package (copyright, changelog,
# lintian overrides) from a component <package>-deb, which a plain `cmake --install` leaves
# out. Another package: install its files with COMPONENT <name> and add a zul_deb_package()
# call below.
#
# The packages install under the configure-time prefix (/usr/local/zul by default), the one
# compiled into the plug-in. CPack installs with DESTDIR so that prefix stays what the install
# rules see. The architecture is the compiler's target: a build with
# cmake/arm-linux-gnueabihf.cmake makes armhf packages.

set(ZUL_PACKAGE_MAINTAINER "zulcan maintainers <maintainers@zulcan.example>"
    CACHE STRING "Maintainer field of the Debian packages")
set(zul_packaging_dir "${PROJECT_SOURCE_DIR}/packaging")

# Debian architecture of the compiler's target (not of the build machine).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                OUTPUT_VARIABLE zul_target_triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(ZUL_DPKG_ARCHITECTURE dpkg-architecture)
if(ZUL_DPKG_ARCHITECTURE AND zul_target_triplet)
  execute_process(COMMAND ${ZUL_DPKG_ARCHITECTURE} -t ${zul_target_triplet} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE ZUL_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# changelog.gz as Debian wants it: compressed at the highest level, without a time stamp.
# The newest entry should name this version.
file(STRINGS "${zul_packaging_dir}/changelog" zul_changelog_head LIMIT_COUNT 1)
if(NOT zul_changelog_head MATCHES "^zulcan \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog: the newest entry is not ${PROJECT_VERSION}: "
                  "${zul_changelog_head}")
endif()
set(zul_changelog_gz "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packaging")
execute_process(COMMAND gzip -9 -n -c "${zul_packaging_dir}/changelog"
                OUTPUT_FILE "${zul_changelog_gz}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${zul_packaging_dir}/changelog")

set(CPACK_COMPONENTS_ALL "")

# zul_deb_package(NAME COMPONENTS comp... DESCRIPTION text [CONFFILES path...])
#   One Debian package made of the given components. DESCRIPTION: first line the summary, the
#   rest the long description. CONFFILES: absolute installed paths dpkg treats as conffiles.
function(zul_deb_package name)
  cmake_parse_arguments(P "" "DESCRIPTION" "COMPONENTS;CONFFILES" ${ARGN})
  string(TOUPPER "${name}" group)
  set(docs "${name}-deb")
  install(FILES "${zul_packaging_dir}/copyright" "${zul_changelog_gz}"
          DESTINATION /usr/share/doc/${name} COMPONENT ${docs} EXCLUDE_FROM_ALL)
  if(EXISTS "${zul_packaging_dir}/${name}.lintian-overrides")
    install(FILES "${zul_packaging_dir}/${name}.lintian-overrides"
            DESTINATION /usr/share/lintian/overrides RENAME ${name}
            COMPONENT ${docs} EXCLUDE_FROM_ALL)
  endif()
  foreach(component IN LISTS P_COMPONENTS docs)
    string(TOUPPER "${component}" upper)
    set(CPACK_COMPONENT_${upper}_GROUP ${name} PARENT_SCOPE)
  endforeach()
  set(CPACK_DEBIAN_${group}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${group}_DESCRIPTION "${P_DESCRIPTION}" PARENT_SCOPE)
  if(P_CONFFILES)
    list(JOIN P_CONFFILES "\n" lines)
    set(control "${CMAKE_BINARY_DIR}/packaging/${name}")
    file(WRITE "${control}/conffiles" "${lines}\n")
    set(CPACK_DEBIAN_${group}_PACKAGE_CONTROL_EXTRA "${control}/conffiles" PARENT_SCOPE)
  endif()
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${P_COMPONENTS} ${docs} PARENT_SCOPE)
endfunction()

zul_deb_package(zulcan
  COMPONENTS runtime
  CONFFILES "${CMAKE_INSTALL_PREFIX}/share/can_devices.ini"
  DESCRIPTION "CAN bus plug-in for controllers, with a command-line host
The plug-in libzulcansae.so.1 lets a host configuration framework manage the
devices on a controller's CAN bus: list them, read their properties, rename
them, assign device IDs, switch LEDs, run self tests and update firmware.
.
This package holds the plug-in, the CAN device library it loads (here the bus
simulator, with a built-in demo bus), the command-line host zulcan-host and
the sample device configuration ${CMAKE_INSTALL_PREFIX}/share/can_devices.ini.")

zul_deb_package(libzulini-dev
  COMPONENTS zulini-dev
  DESCRIPTION "INI library zulini: header, static and shared library
zulini loads INI text into a document, reads and writes typed values, edits the
structure and saves documents back through a temporary file. Plain C
interface, libc only.
.
This package holds the header ini/ini.h, libzulini.a, libzulini.so.1, the
pkg-config file zulini.pc and the CMake package (find_package(zulini) gives
zulini::zulini and zulini::zulini_static), under ${CMAKE_INSTALL_PREFIX}.")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ZUL_PACKAGE_MAINTAINER}")
# Every package's description carries its own summary line; CPackDeb puts a summary other than
# its default in front of each, so the global one stays at the default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZUL_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps for the target: the wrapper (first in PATH while CPack runs) takes the
  # target's C and C++ libraries from the cross toolchain's sysroot and their shlibs and
  # symbols from its packages; see packaging/dpkg-shlibdeps-cross.in.
  set(zul_cross_bin "${CMAKE_BINARY_DIR}/packaging/cross-bin")
  set(ZUL_CROSS_SYSROOT_LIBDIR "${CMAKE_FIND_ROOT_PATH}/lib")
  configure_file("${zul_packaging_dir}/dpkg-shlibdeps-cross.in" "${zul_cross_bin}/dpkg-shlibdeps"
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${ZUL_CROSS_SYSROOT_LIBDIR}")
  file(WRITE "${CMAKE_BINARY_DIR}/packaging/cpack-cross.cmake"
       "set(ENV{PATH} \"${zul_cross_bin}:\$ENV{PATH}\")\n")
  set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/packaging/cpack-cross.cmake")
endif()

include(CPack)

# The install rules against every way of installing: DESTDIR, another prefix at install time,
# the build's library directory (multiarch in some legs), an existing configuration.
if(BUILD_TESTING)
  add_test(NAME install_layout
    COMMAND bash ${zul_packaging_dir}/check_install.sh ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_PREFIX}
            ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR} ${CMAKE_CROSSCOMPILING_EMULATOR})
  # After the staging install of the end-to-end tests: both write the build's install manifest.
  set_tests_properties(install_layout PROPERTIES FIXTURES_REQUIRED host_stage TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
