# 32-bit Windows (the host's own platform), cross-built with mingw-w64 on Linux.
# The -posix compilers: the win32-thread variant has no std::mutex, which GoogleTest needs.
# SSE2 arithmetic (the i686 default is x87). libgcc, libstdc++ and winpthread are linked
# statically everywhere, so every DLL and executable imports system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Installed with an SDK (<prefix>/share/qn/toolchains), the SDK's prefix is searched like the
# toolchain's root, so that find_package(QNFramework) finds it through CMAKE_PREFIX_PATH too.
get_filename_component(QN_TOOLCHAIN_SDK_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
# Never a system prefix (an SDK installed from a .deb): its Linux libraries would be found too.
# (No IN_LIST: projects with old policy settings read this file too.)
list(FIND CMAKE_FIND_ROOT_PATH "${QN_TOOLCHAIN_SDK_PREFIX}" QN_TOOLCHAIN_SDK_LISTED)
if(EXISTS "${QN_TOOLCHAIN_SDK_PREFIX}/share/qn/toolchains/mingw-i686.cmake"
   AND NOT QN_TOOLCHAIN_SDK_PREFIX MATCHES "^/(usr(/local)?)?$"
   AND QN_TOOLCHAIN_SDK_LISTED EQUAL -1)
  list(APPEND CMAKE_FIND_ROOT_PATH "${QN_TOOLCHAIN_SDK_PREFIX}")
endif()

# What scripts/build-windows-deps.sh cross-built (the windows-x86 preset names its prefix) is
# searched like the toolchain's own root, and it is all pkg-config sees: no library of the
# build machine can slip in.
if(QN_WINDOWS_DEPS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH "${QN_WINDOWS_DEPS_PREFIX}")
  set(ENV{PKG_CONFIG_LIBDIR} "${QN_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
  unset(ENV{PKG_CONFIG_PATH})
endif()

set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")

# The plug-in DLLs (qn_add_plugin) link libgcc and libstdc++ of the Windows-threads variant of
# this compiler: the posix variant's pull winpthread into every DLL, and each load of such a
# DLL keeps a thread-local slot, heap blocks and handles for good (the slots run out after
# about a thousand loads). Only the runtime archives differ; the C++ interface they offer a
# plug-in (strings, exceptions, new and delete) is the same. The test programs keep the posix
# variant, which has the std::mutex GoogleTest needs.
if(NOT DEFINED QN_PLUGIN_RUNTIME_DIR)
  execute_process(COMMAND ${QN_MINGW_PREFIX}-g++-win32 -print-file-name=libstdc++.a
    OUTPUT_VARIABLE QN_WIN32_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE QN_WIN32_RESULT ERROR_QUIET)
  if(QN_WIN32_RESULT EQUAL 0 AND IS_ABSOLUTE "${QN_WIN32_LIBSTDCXX}")
    get_filename_component(QN_WIN32_RUNTIME_DIR "${QN_WIN32_LIBSTDCXX}" DIRECTORY)
    set(QN_PLUGIN_RUNTIME_DIR "${QN_WIN32_RUNTIME_DIR}" CACHE PATH
      "libgcc and libstdc++ of the Windows-threads variant, for the plug-in DLLs")
  endif()
endif()

# ctest runs the cross-built test programs through Wine.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QN_WINE wine)
  if(QN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${QN_WINE}" CACHE FILEPATH "Runs the test programs")
  endif()
endif()
