# Compile options every target of this project takes, as an interface target.
add_library(qn_build_options INTERFACE)
# The warnings are the ones module projects get too (QN_WARNING_OPTIONS, QnPlugin.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/QnPlugin.cmake")
target_compile_options(qn_build_options INTERFACE
  "$<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:${QN_WARNING_OPTIONS}>"
  "$<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:${QN_WARNING_OPTIONS}>"
  # The curves are defined to the bit: no contraction into fused multiply-adds.
  $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-ffp-contract=off>
  $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-ffp-contract=off>)
if(QN_WARNINGS_AS_ERRORS)
  target_compile_options(qn_build_options INTERFACE
    $<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang>:-Werror>
    $<$<COMPILE_LANG_AND_ID:C,GNU,Clang>:-Werror>)
endif()

# Sanitizer builds: QN_SANITIZERS is a -fsanitize= list (for example "address,undefined").
# Every finding stops the program, so a test or fuzzer run fails on the first report.
set(QN_SANITIZERS "" CACHE STRING "Sanitizers for every target, as a -fsanitize= list")
if(QN_SANITIZERS)
  target_compile_options(qn_build_options INTERFACE
    -fsanitize=${QN_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(qn_build_options INTERFACE -fsanitize=${QN_SANITIZERS})
endif()

# The rtsan build: qnhost links LLVM's RealtimeSanitizer runtime (host/cli/CMakeLists.txt).
# Frame pointers everywhere keep the stacks of its reports whole, plug-ins included.
option(QN_REALTIME_SANITIZER "Link RealtimeSanitizer into qnhost (clang 19)" OFF)
if(QN_REALTIME_SANITIZER)
  target_compile_options(qn_build_options INTERFACE -fno-omit-frame-pointer)
endif()

# Fuzzer builds instrument every target for coverage; only the fuzz targets link libFuzzer's
# main (fuzz/CMakeLists.txt).
option(QN_BUILD_FUZZERS "Build the libFuzzer targets in fuzz/ (clang only)" OFF)
if(QN_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QN_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  target_compile_options(qn_build_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Platform-specific host files come in pairs behind one header: <concern>_posix.cpp and
# <concern>_windows.cpp.
if(WIN32)
  set(QN_HOST_PLATFORM windows)
else()
  set(QN_HOST_PLATFORM posix)
endif()
