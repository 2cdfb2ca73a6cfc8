# Install rules of the library, the simulator, the development files and the
# tool. Each rule names the component of the Debian package it belongs to
# (cmake/package.cmake): lib (libkavex), sim (libkavex_sim), dev (headers,
# CMake package, pkg-config files, the unversioned links), tool (kavex);
# python and tango are the Python module's and the Tango server's.
include(CMakePackageConfigHelpers)

set(KAVEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavex)

install(TARGETS kavex_lib EXPORT KavexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kavex_sim_lib EXPORT KavexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sim NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kavex DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.h")
install(EXPORT KavexTargets NAMESPACE Kavex:: DESTINATION ${KAVEX_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KavexConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KavexConfig.cmake INSTALL_DESTINATION ${KAVEX_CMAKE_DIR})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KavexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KavexConfig.cmake ${PROJECT_BINARY_DIR}/KavexConfigVersion.cmake
  DESTINATION ${KAVEX_CMAKE_DIR} COMPONENT dev)

# pkg-config files that find their prefix from where they are (relocatable).
file(RELATIVE_PATH KAVEX_PC_TO_PREFIX /x/${CMAKE_INSTALL_LIBDIR}/pkgconfig /x)
string(REGEX REPLACE "/$" "" KAVEX_PC_TO_PREFIX "${KAVEX_PC_TO_PREFIX}")
foreach(pc kavex kavex-sim)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()

# kavex_install_man_pages(COMPONENT c [EXCLUDE_FROM_ALL] [DIRS dir...] [FILES page...]):
# installs gzipped the given pages and every page found below the DIRS when
# installing (so pages the build makes are picked up without naming each):
# files named NAME.N (N a section, 1 to 9) that begin as roff does.
find_program(KAVEX_GZIP gzip)
function(kavex_install_man_pages)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXCLUDE_FROM_ALL" "COMPONENT" "DIRS;FILES")
  if(NOT KAVEX_GZIP)
    message(STATUS "gzip not found: the ${arg_COMPONENT} man pages are not installed")
    return()
  endif()
  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  install(CODE "
    set(KAVEX_MAN_DIRS \"${arg_DIRS}\")
    set(KAVEX_MAN_FILES \"${arg_FILES}\")
    set(KAVEX_MAN_STAGE \"${PROJECT_BINARY_DIR}/man-gz/${arg_COMPONENT}\")
    set(KAVEX_MAN_DEST \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}\")
    set(KAVEX_GZIP \"${KAVEX_GZIP}\")
    include(\"${PROJECT_SOURCE_DIR}/cmake/install_man_pages.cmake\")"
    COMPONENT ${arg_COMPONENT} ${exclude})
endfunction()

# kavex_install_package_docs(COMPONENT c PACKAGE name [EXCLUDE_FROM_ALL]):
# the copyright file and the changelog every Debian package carries in its
# own doc folder.
set(KAVEX_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
if(KAVEX_GZIP)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
  execute_process(COMMAND ${KAVEX_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog
    OUTPUT_FILE ${KAVEX_CHANGELOG_GZ} RESULT_VARIABLE kavex_gzip_rc)
  if(NOT kavex_gzip_rc EQUAL 0)
    message(FATAL_ERROR "gzip of packaging/changelog failed: ${kavex_gzip_rc}")
  endif()
endif()
function(kavex_install_package_docs)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXCLUDE_FROM_ALL" "COMPONENT;PACKAGE" "")
  set(exclude)
  if(arg_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${arg_PACKAGE})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${dir} COMPONENT ${arg_COMPONENT} ${exclude})
  if(KAVEX_GZIP)
    install(FILES ${KAVEX_CHANGELOG_GZ} DESTINATION ${dir} COMPONENT ${arg_COMPONENT} ${exclude})
  endif()
endfunction()

# The tool, its man pages and completion, the udev rules and the README.
install(TARGETS kavex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
kavex_install_man_pages(COMPONENT tool DIRS ${PROJECT_BINARY_DIR}/tools/kavex)
# The bash completion script, made by the tool from its own command table.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tools/kavex/kavex.bash
  COMMAND kavex completion bash > ${PROJECT_BINARY_DIR}/tools/kavex/kavex.bash
  DEPENDS kavex COMMENT "Making the kavex bash completion")
add_custom_target(kavex_completion ALL DEPENDS ${PROJECT_BINARY_DIR}/tools/kavex/kavex.bash)
install(FILES ${PROJECT_BINARY_DIR}/tools/kavex/kavex.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kavex COMPONENT tool)
# udev reads /usr/lib/udev/rules.d (and /lib/udev/rules.d) on Debian.
install(FILES ${PROJECT_SOURCE_DIR}/udev/60-kavex.rules DESTINATION lib/udev/rules.d COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tool)
