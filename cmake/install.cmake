# Install rules, the CMake package, the pkg-config files and the Debian
# package (cpack -G DEB).
include(CMakePackageConfigHelpers)

set(KAVEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kavex)

install(TARGETS kavex_lib kavex_sim_lib EXPORT KavexTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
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

# The tool, its man page and completion, the udev rules and the README.
install(TARGETS kavex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
if(TARGET kavex_man)
  install(FILES ${PROJECT_BINARY_DIR}/tools/kavex/kavex.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()
# The bash completion script, made by the tool from its own command table.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/tools/kavex/kavex.bash
  COMMAND kavex completion bash > ${PROJECT_BINARY_DIR}/tools/kavex/kavex.bash
  DEPENDS kavex COMMENT "Making the kavex bash completion")
add_custom_target(kavex_completion ALL DEPENDS ${PROJECT_BINARY_DIR}/tools/kavex/kavex.bash)
if(TARGET kavex_completion)
  install(FILES ${PROJECT_BINARY_DIR}/tools/kavex/kavex.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kavex COMPONENT runtime)
endif()
# udev reads /usr/lib/udev/rules.d (and /lib/udev/rules.d) on Debian.
install(FILES ${PROJECT_SOURCE_DIR}/udev/60-kavex.rules DESTINATION lib/udev/rules.d COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

# The Debian package: library, simulator, headers, CMake and pkg-config files
# and the tool in one package, its dependencies taken from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kavex developers <kavex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Host library, simulator and tool for Kavex USB signal-generation modules")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
