# The Debian packages: cpack -G DEB in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr (scripts/check-package makes and checks them).
# One package per install component, split as Debian splits them:
#   lib     libkavex<SOVERSION>       the shared library
#   sim     libkavex-sim<SOVERSION>   the simulated bus's shared library
#   dev     libkavex-dev              headers, CMake package, pkg-config files, unversioned links
#   tool    kavex                     the tool, its man pages, completion, udev rules
#   python  python3-kavex             the Python module
#   tango   kavex-tango               the Tango server, its man page and systemd unit
# Each carries its copyright file and changelog. Dependencies come from the
# binaries (dpkg-shlibdeps); those between the project's own packages carry
# the exact version.
if(NOT BUILD_SHARED_LIBS)
  message(STATUS "No Debian packages: they need the shared libraries (BUILD_SHARED_LIBS)")
  return()
endif()

set(KAVEX_PACKAGE_MAINTAINER "Kavex developers <developers@kavex.org>")
get_target_property(kavex_soversion kavex_lib SOVERSION)
set(kavex_lib_package libkavex${kavex_soversion})
set(kavex_sim_package libkavex-sim${kavex_soversion})
set(kavex_packaging ${PROJECT_BINARY_DIR}/packaging)

kavex_install_package_docs(COMPONENT lib PACKAGE ${kavex_lib_package})
kavex_install_package_docs(COMPONENT sim PACKAGE ${kavex_sim_package})
kavex_install_package_docs(COMPONENT dev PACKAGE libkavex-dev)
kavex_install_package_docs(COMPONENT tool PACKAGE kavex)
set(kavex_components lib sim dev tool)
if(TARGET kavex_python)
  kavex_install_package_docs(COMPONENT python PACKAGE python3-kavex)
  list(APPEND kavex_components python)
endif()
if(TARGET kavex_tango)
  # The server's component stays out of a plain cmake --install, as the
  # server itself does (servers/tango).
  kavex_install_package_docs(COMPONENT tango PACKAGE kavex-tango EXCLUDE_FROM_ALL)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/kavex-tango.1.in ${kavex_packaging}/man/kavex-tango.1 @ONLY)
  kavex_install_man_pages(COMPONENT tango EXCLUDE_FROM_ALL FILES ${kavex_packaging}/man/kavex-tango.1)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/kavex-tango@.service.in ${kavex_packaging}/kavex-tango@.service @ONLY)
  install(FILES ${kavex_packaging}/kavex-tango@.service DESTINATION lib/systemd/system
    COMPONENT tango EXCLUDE_FROM_ALL)
  list(APPEND kavex_components tango)
endif()

# The shlibs files of the library packages: a program built against 0.1.0
# runs with any later library of the same SONAME.
file(WRITE ${kavex_packaging}/lib/shlibs
  "libkavex ${kavex_soversion} ${kavex_lib_package} (>= ${PROJECT_VERSION})\n")
file(WRITE ${kavex_packaging}/sim/shlibs
  "libkavex_sim ${kavex_soversion} ${kavex_sim_package} (>= ${PROJECT_VERSION})\n")
# The tree where dpkg-shlibdeps finds the project's own libraries: their
# links (made by cpack, package_config.cmake) and a shlibs file that names
# their packages with the exact version.
set(KAVEX_SHLIBS_TREE ${kavex_packaging}/shlibs-tree)
file(WRITE ${KAVEX_SHLIBS_TREE}/DEBIAN/shlibs
  "libkavex ${kavex_soversion} ${kavex_lib_package} (= ${PROJECT_VERSION})\n"
  "libkavex_sim ${kavex_soversion} ${kavex_sim_package} (= ${PROJECT_VERSION})\n")
configure_file(${PROJECT_SOURCE_DIR}/cmake/package_config.cmake.in ${kavex_packaging}/package_config.cmake.in @ONLY)
file(GENERATE OUTPUT ${kavex_packaging}/package_config.cmake INPUT ${kavex_packaging}/package_config.cmake.in)
set(CPACK_PROJECT_CONFIG_FILE ${kavex_packaging}/package_config.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KAVEX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${kavex_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${KAVEX_SHLIBS_TREE}/${CMAKE_INSTALL_LIBDIR})
# CPack's shlibs come with ldconfig maintainer scripts (which lintian
# refuses beside a trigger); the library packages carry shlibs files and
# the ldconfig trigger of their own, and their dependencies are found in
# package_config.cmake.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(kavex_about "Kavex drives USB signal-generation modules built on an EZ-USB FX2
controller: arbitrary waveform generators (AWG), DDS chirp modules (DSM, DST
and DSM2), a two-channel frequency and phase synthesizer (SYN) and a waveform
module (WM). It finds the modules on the bus, loads their firmware,
synthesizes waveforms and downloads them, and reads and writes the modules'
EEPROM.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME ${kavex_lib_package})
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${kavex_packaging}/lib/shlibs ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_LIB_DESCRIPTION "host library for Kavex signal-generation modules
${kavex_about}

This package holds the shared library.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME ${kavex_sim_package})
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_SIM_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_SIM_PACKAGE_CONTROL_EXTRA ${kavex_packaging}/sim/shlibs ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_SIM_DESCRIPTION "simulated bus of Kavex signal-generation modules
${kavex_about}

This package holds the shared library of the simulated bus: virtual modules
of every family that answer what the library sends, so that a program runs,
and can be tested, on a computer with no module attached.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkavex-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# libusb and pkg-config: the CMake package and kavex.pc name libusb for the
# static link.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${kavex_lib_package} (= ${PROJECT_VERSION}), ${kavex_sim_package} (= ${PROJECT_VERSION}), libusb-1.0-0-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_DEV_DESCRIPTION "development files for the Kavex module library
${kavex_about}

This package holds the C++20 headers, the CMake package (find_package(Kavex))
and the pkg-config files (kavex, kavex-sim) for programs that use the library
and the simulated bus.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kavex)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "command-line tool for Kavex signal-generation modules
${kavex_about}

The kavex tool lists the modules, shows their identity and status, downloads
waveforms and settings, runs, stops and triggers them, plots what a module
plays, boots modules on their boot firmware, offers a shell, and serves the
modules to lab software as SCPI sockets with a web panel. With --sim it
works on a built-in simulated bus. The package also holds udev rules that
give the seat's user and group plugdev access to the modules.")

set(kavex_python_depends "")
if(TARGET kavex_python)
  # The interpreter and the numpy ABI the module was built for.
  set(kavex_py ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  math(EXPR kavex_py_next "${Python3_VERSION_MINOR} + 1")
  set(kavex_python_depends "python3 (>= ${kavex_py}~), python3 (<< ${Python3_VERSION_MAJOR}.${kavex_py_next}), python3-numpy")
  if(EXISTS /usr/share/numpy3/versions)
    file(STRINGS /usr/share/numpy3/versions kavex_numpy_abi REGEX "^abi [0-9]+")
    string(REGEX REPLACE "^abi " "" kavex_numpy_abi "${kavex_numpy_abi}")
    string(APPEND kavex_python_depends ", python3-numpy-abi${kavex_numpy_abi}")
  endif()
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kavex)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${kavex_python_depends}")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python 3 module for Kavex signal-generation modules
${kavex_about}

This package holds the Python module kavex: one class per module family,
failures raised as exceptions, waveform samples as numpy arrays, and the
simulated bus (kavex.sim).")

set(CPACK_DEBIAN_TANGO_PACKAGE_NAME kavex-tango)
set(CPACK_DEBIAN_TANGO_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TANGO_DESCRIPTION "Tango Controls device server for Kavex signal-generation modules
${kavex_about}

This package holds kavex-tango, a Tango device server with one device class
per module family, and a systemd unit that runs one server instance.")

include(CPack)
