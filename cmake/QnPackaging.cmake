# Packages made by the `package` target, into <build>/packages:
#   native builds: qn-sdk-<version>-linux-<arch>.tar.gz and the same as a .deb, holding
#     everything `cmake --install` installs (the SDK with qnhost, and the shaper plug-ins);
#   windows-x86:   qn-shapers-<version>-windows-x86.zip, for the host's users: the three shaper
#     DLLs and a note on where they go; qn-sdk-<version>-windows-x86.zip, the Windows SDK.
set(CPACK_PACKAGE_NAME "qn-sdk")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "SDK for modules of the QN plug-in ABI: headers, framework, CMake package, qnhost")
set(CPACK_PACKAGE_CONTACT "QN framework developers <qn-framework@example.org>")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL plugins sdk)
  set(CPACK_ARCHIVE_PLUGINS_FILE_NAME "qn-shapers-${PROJECT_VERSION}-windows-x86")
  set(CPACK_ARCHIVE_SDK_FILE_NAME "qn-sdk-${PROJECT_VERSION}-windows-x86")
else()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(QN_DEBIAN_ARCHITECTURE i386)
  else()
    execute_process(COMMAND dpkg --print-architecture
      OUTPUT_VARIABLE QN_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(CPACK_GENERATOR "TGZ;DEB")
  set(CPACK_PACKAGE_FILE_NAME "qn-sdk-${PROJECT_VERSION}-linux-${QN_DEBIAN_ARCHITECTURE}")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${QN_DEBIAN_ARCHITECTURE}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(TARGET qn_python)
    # The qn package is built for one Python version; numpy it needs, matplotlib only for its
    # plots.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
        "python3 (>= ${QN_PYTHON_VERSION}), python3 (<< ${QN_PYTHON_NEXT_VERSION}), python3-numpy")
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-matplotlib")
  endif()
endif()

include(CPack)
