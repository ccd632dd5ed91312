# What `cmake --install` puts in place, and the shared reader library it
# installs. Included from the top-level CMakeLists.txt.
#
#   bin/ovrel                                   the tool
#   lib/libovrel.so.SOVERSION (+ .so link)      the reader library
#   include/ovrel/{*.h,reader/,schema/}         its public headers
#   lib/pkgconfig/ovrel.pc, lib/cmake/ovrel/    pkg-config and find_package(ovrel)
#   share/man/man1/ovrel.1                      the manual page, from the command table
#   share/bash-completion/completions/ovrel
#   OVREL_UDEV_RULES_DIR/60-ovrel.rules         the devices root's only
#   OVREL_SYSTEMD_UNIT_DIR/ovrel-capture.service, SYSCONFDIR/default/ovrel
#   OVREL_DKMS_SOURCE_DIR (src/ovrel-VERSION)   the module source with dkms.conf
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OVREL_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Where the udev rule goes (relative: under the prefix)")
set(OVREL_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "Where the systemd unit goes (relative: under the prefix)")
set(OVREL_DKMS_SOURCE_DIR "src/ovrel-${PROJECT_VERSION}" CACHE STRING "Where the module source for DKMS goes (relative: under the prefix)")
set(OVREL_MODPROBE "/sbin/modprobe" CACHE STRING "modprobe, as the systemd unit runs it")

# dkms.conf names the version too: it must be the one of version.h.
file(STRINGS ${CMAKE_SOURCE_DIR}/dkms.conf _ovrel_dkms_version REGEX "^PACKAGE_VERSION=")
if(NOT _ovrel_dkms_version STREQUAL "PACKAGE_VERSION=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "dkms.conf says ${_ovrel_dkms_version}, include/ovrel/version.h says ${PROJECT_VERSION}")
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/debian/changelog)
  file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog _ovrel_deb_version LIMIT_COUNT 1)
  if(NOT _ovrel_deb_version MATCHES "^ovrel \\(${PROJECT_VERSION}\\)")
    message(FATAL_ERROR "debian/changelog's first entry is not version ${PROJECT_VERSION}: ${_ovrel_deb_version}")
  endif()
endif()

# The shared reader library: the reader without the simulated kernel, and
# the constant tables of the schema it decodes with (data only: none of
# the recording code comes along).
set(OVREL_LIBRARY_SOURCES ${OVREL_READER_SOURCES})
list(REMOVE_ITEM OVREL_LIBRARY_SOURCES ${CMAKE_SOURCE_DIR}/reader/device_sim.cpp)
list(APPEND OVREL_LIBRARY_SOURCES
  ${CMAKE_SOURCE_DIR}/schema/event_table.cpp
  ${CMAKE_SOURCE_DIR}/schema/syscall_table.cpp
  ${CMAKE_SOURCE_DIR}/schema/vocabularies.cpp
  ${CMAKE_SOURCE_DIR}/core/tracepoint_names.cpp)
add_library(ovrel_shared SHARED ${OVREL_LIBRARY_SOURCES})
add_library(ovrel::ovrel ALIAS ovrel_shared)
set_target_properties(ovrel_shared PROPERTIES
  OUTPUT_NAME ovrel EXPORT_NAME ovrel
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_compile_definitions(ovrel_shared PRIVATE OVREL_READER_NO_SIM)
target_compile_options(ovrel_shared PRIVATE ${OVREL_WARNINGS})
target_compile_features(ovrel_shared PUBLIC cxx_std_20)
target_link_options(ovrel_shared PRIVATE -Wl,--no-undefined)
target_include_directories(ovrel_shared PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/ovrel>)

# ovrel(1) from the command table.
add_executable(ovrel_man ${CMAKE_SOURCE_DIR}/tools/man/ovrel_man.cpp)
target_link_libraries(ovrel_man PRIVATE ovrel_tool_lib)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/ovrel.1
  COMMAND ovrel_man ${CMAKE_BINARY_DIR}/ovrel.1
  DEPENDS ovrel_man
  COMMENT "ovrel(1) from the command table")
add_custom_target(ovrel_man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/ovrel.1)

# /etc for the prefix /usr, PREFIX/etc otherwise (relative, so that DESTDIR
# and --prefix apply). The unit and ovrel.pc name the configured prefix's
# paths: choose the prefix when configuring.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(OVREL_FULL_SYSCONFDIR "/etc")
  set(OVREL_SYSCONF_DESTINATION "/etc")
else()
  set(OVREL_FULL_SYSCONFDIR "${CMAKE_INSTALL_FULL_SYSCONFDIR}")
  set(OVREL_SYSCONF_DESTINATION "${CMAKE_INSTALL_SYSCONFDIR}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/dist/ovrel-capture.service.in ${CMAKE_BINARY_DIR}/ovrel-capture.service @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/dist/ovrel.pc.in ${CMAKE_BINARY_DIR}/ovrel.pc @ONLY)

install(TARGETS ovrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ovrel_shared EXPORT ovrelTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The public headers keep the tree's layout under include/ovrel/, so that
# their own includes ("reader/record.h", "schema/schema.h", "ovrel/wire.h")
# resolve with -I include -I include/ovrel.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ovrel/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ovrel
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/reader/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ovrel/reader
  FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_SOURCE_DIR}/schema/schema.h ${CMAKE_SOURCE_DIR}/schema/vocabularies.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ovrel/schema)
install(FILES ${CMAKE_BINARY_DIR}/ovrel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(EXPORT ovrelTargets NAMESPACE ovrel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovrel)
configure_package_config_file(${CMAKE_SOURCE_DIR}/dist/ovrelConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ovrelConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovrel)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ovrelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ovrelConfig.cmake ${CMAKE_BINARY_DIR}/ovrelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ovrel)

install(FILES ${CMAKE_BINARY_DIR}/ovrel.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/tools/ovrel/ovrel.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ovrel)
install(FILES ${CMAKE_SOURCE_DIR}/dist/60-ovrel.rules DESTINATION ${OVREL_UDEV_RULES_DIR})
install(FILES ${CMAKE_BINARY_DIR}/ovrel-capture.service DESTINATION ${OVREL_SYSTEMD_UNIT_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/dist/default-ovrel DESTINATION ${OVREL_SYSCONF_DESTINATION}/default RENAME ovrel)
install(FILES ${CMAKE_SOURCE_DIR}/docs/output-format.md ${CMAKE_SOURCE_DIR}/docs/capture-format.md
  ${CMAKE_SOURCE_DIR}/docs/library.md ${CMAKE_SOURCE_DIR}/docs/install.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The module source as DKMS takes it: the glue with its Kbuild and the core
# it compiles, in the tree's layout (Kbuild finds the core at ../..).
install(FILES ${CMAKE_SOURCE_DIR}/dkms.conf DESTINATION ${OVREL_DKMS_SOURCE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/platform/kernel.h DESTINATION ${OVREL_DKMS_SOURCE_DIR}/platform)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/linux DESTINATION ${OVREL_DKMS_SOURCE_DIR}/platform
  FILES_MATCHING PATTERN "Kbuild" PATTERN "Makefile" PATTERN "*.c" PATTERN "*.h")
foreach(dir core schema fillers include)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} DESTINATION ${OVREL_DKMS_SOURCE_DIR}
    FILES_MATCHING PATTERN "*.cpp" PATTERN "*.h")
endforeach()
