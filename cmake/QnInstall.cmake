# What `cmake --install` puts under the prefix, in two components:
#   sdk      the headers (include/qn), the framework and entry-point libraries, the CMake
#            package QNFramework, qn-framework.pc (and qn-plugin.pc on Linux), the toolchain
#            files, qnhost where this build makes one, the guides, the examples' sources and
#            the API reference;
#   plugins  the three shaper plug-ins (with a note on where they go, on Windows).
# Everything installed refers to the prefix only, through relative paths.
include(CMakePackageConfigHelpers)

set(QN_CMAKE_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/QNFramework")
set(QN_SDK_DATA_DIR "${CMAKE_INSTALL_DATADIR}/qn")

install(FILES ${QN_ABI_HEADERS} ${QN_FRAMEWORK_PUBLIC_HEADERS}
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/qn" COMPONENT sdk)

set(QN_SDK_TARGETS qn_abi qn_framework qn_plugin_entry_points)
if(TARGET qnhost)
  list(APPEND QN_SDK_TARGETS qnhost)
endif()
install(TARGETS ${QN_SDK_TARGETS} EXPORT QNFrameworkTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT sdk
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT sdk)
install(EXPORT QNFrameworkTargets NAMESPACE QN::
  DESTINATION "${QN_CMAKE_PACKAGE_DIR}" COMPONENT sdk)

# Where the package config finds the qn Python package, relative to the prefix; empty for an
# SDK without it.
set(QN_CONFIG_PYTHON_DIR "")
if(TARGET qn_python)
  set(QN_CONFIG_PYTHON_DIR "${QN_PYTHON_INSTALL_DIR}")
endif()
configure_package_config_file(cmake/QNFrameworkConfig.cmake.in
  "${PROJECT_BINARY_DIR}/sdk/QNFrameworkConfig.cmake"
  INSTALL_DESTINATION "${QN_CMAKE_PACKAGE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/sdk/QNFrameworkConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/sdk/QNFrameworkConfig.cmake"
    "${PROJECT_BINARY_DIR}/sdk/QNFrameworkConfigVersion.cmake"
    cmake/QnPlugin.cmake
    cmake/QnPackageCheck.cmake
    cmake/plugin_exports.map
    cmake/plugin_exports.def
  DESTINATION "${QN_CMAKE_PACKAGE_DIR}" COMPONENT sdk)

# pkg-config: the prefix is found from the .pc file's own place, so the tree can move.
file(RELATIVE_PATH QN_PC_PREFIX_FROM_PCFILEDIR "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" QN_PC_PREFIX_FROM_PCFILEDIR "${QN_PC_PREFIX_FROM_PCFILEDIR}")
set(QN_ENTRY_POINTS_FILE
  "${CMAKE_STATIC_LIBRARY_PREFIX}qn_plugin_entry_points${CMAKE_STATIC_LIBRARY_SUFFIX}")
set(QN_PC_TARGET_CFLAGS "")
set(QN_PC_TARGET_LIBS "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # What the library was compiled with: SSE2 arithmetic, and on Linux the 32-bit target.
  if(WIN32)
    set(QN_PC_TARGET_CFLAGS " -msse2 -mfpmath=sse")
  else()
    set(QN_PC_TARGET_CFLAGS " -m32 -msse2 -mfpmath=sse")
    set(QN_PC_TARGET_LIBS " -m32")
  endif()
endif()
configure_file(cmake/qn-framework.pc.in "${PROJECT_BINARY_DIR}/sdk/qn-framework.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/sdk/qn-framework.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT sdk)
# qn-plugin: the framework with a plug-in's compile and link rules, for GNU ld.
if(NOT WIN32)
  configure_file(cmake/qn-plugin.pc.in "${PROJECT_BINARY_DIR}/sdk/qn-plugin.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/sdk/qn-plugin.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig" COMPONENT sdk)
endif()

install(FILES cmake/toolchains/mingw-i686.cmake cmake/toolchains/linux-m32.cmake
  DESTINATION "${QN_SDK_DATA_DIR}/toolchains" COMPONENT sdk)
install(FILES docs/writing-a-module.md docs/hosting.md docs/python.md docs/qnhost.md
              docs/validate.md docs/sdk.md docs/building.md docs/windows.md docs/performance.md
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/qn" COMPONENT sdk)
# The examples as sources, a folder an author copies and builds against the SDK.
install(DIRECTORY examples/ DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/qn/examples" COMPONENT sdk)

# The shapers install themselves (qn_add_plugin), into QN_PLUGIN_INSTALL_DIR; their README is
# named after them, as every module package's is, so that none replaces another's.
if(WIN32)
  install(FILES cmake/windows-plugins-readme.txt DESTINATION "${QN_PLUGIN_INSTALL_DIR}"
    RENAME qn-shapers-README.txt COMPONENT plugins)
endif()
