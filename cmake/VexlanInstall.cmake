# What `cmake --install` lays down for a host: the shared library, the public headers and the
# plug-in header under <prefix>/include/vexlan (the headers include each other as "api/...",
# so that folder is the include directory), a CMake package (find_package(vexlan) ->
# vexlan::vexlan), vexlan.pc and the language packages under <prefix>/share/vexlan.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VEXLAN_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/vexlan")
# The language packages (installed by examples/ and languages/): the sample package, and the
# full English package when the build makes it.
set(VEXLAN_INSTALL_TRIMEL "${CMAKE_INSTALL_DATADIR}/vexlan/trimel")
set(VEXLAN_INSTALL_ENGLISH_TRIMEL "${CMAKE_INSTALL_DATADIR}/vexlan/trimel-english")
set(VEXLAN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/vexlan")

install(TARGETS vexlan EXPORT vexlanTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")

# The C interface, and the header-only object layer over it with the two headers it includes.
# Matched when installing, not when configuring, so object-layer headers added later need no
# new configure run.
install(FILES api/tir_api.h api/tir_types.h DESTINATION "${VEXLAN_INSTALL_INCLUDEDIR}/api")
install(DIRECTORY api/ DESTINATION "${VEXLAN_INSTALL_INCLUDEDIR}/api"
  FILES_MATCHING PATTERN "vexlan*.h" PATTERN "domain_collection.h")
install(DIRECTORY document/ DESTINATION "${VEXLAN_INSTALL_INCLUDEDIR}/document"
  FILES_MATCHING PATTERN "raw_ptr_list.h")
# The plug-in boundary, for plug-ins built apart against an installed engine.
install(FILES plugins/vexlan_plugin.h DESTINATION "${VEXLAN_INSTALL_INCLUDEDIR}/plugins")

install(EXPORT vexlanTargets NAMESPACE vexlan:: DESTINATION "${VEXLAN_INSTALL_CMAKEDIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/vexlanConfig.cmake.in"
  "${CMAKE_CURRENT_BINARY_DIR}/vexlanConfig.cmake"
  INSTALL_DESTINATION "${VEXLAN_INSTALL_CMAKEDIR}")
write_basic_package_version_file("${CMAKE_CURRENT_BINARY_DIR}/vexlanConfigVersion.cmake"
  COMPATIBILITY SameMinorVersion)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/vexlanConfig.cmake"
  "${CMAKE_CURRENT_BINARY_DIR}/vexlanConfigVersion.cmake"
  DESTINATION "${VEXLAN_INSTALL_CMAKEDIR}")

# vexlan.pc names its folders relative to its own place, so a prefix given only at install
# time (cmake --install --prefix) still gives a working file.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VEXLAN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VEXLAN_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" VEXLAN_PC_UP "${VEXLAN_PC_UP}")
  set(VEXLAN_PC_PREFIX "\${pcfiledir}/${VEXLAN_PC_UP}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VEXLAN_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(VEXLAN_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VEXLAN_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/vexlan")
else()
  set(VEXLAN_PC_INCLUDEDIR "\${prefix}/${VEXLAN_INSTALL_INCLUDEDIR}")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/vexlan.pc.in" "${CMAKE_CURRENT_BINARY_DIR}/vexlan.pc" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/vexlan.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
