# Building plug-ins: the same file serves this project's own build and, installed beside
# QNFrameworkConfig.cmake, every module project that finds the framework with
# find_package(QNFramework). Files it needs are looked up next to it, never in a source tree.
#
# qn_add_plugin(<target> SOURCES ... [LIBRARIES ...] [OUTPUT_DIRECTORY <dir>] [NO_INSTALL])
#   A plug-in library: a shared object named after the target (no "lib" prefix; <target>.dll
#   on Windows, with "Module.dll" as its export table's internal name), placed in
#   <dir> (default: QN_PLUGIN_OUTPUT_DIR, else <build>/plugins), linking its own copy of the
#   framework and exporting exactly getModuleProperties and makeModule, compiled with the
#   framework's warnings (QN_WARNING_OPTIONS). `cmake --install`
#   puts it in QN_PLUGIN_INSTALL_DIR (component plugins) unless NO_INSTALL is given.
#
# qn_add_plugin_validation(<target> [STRICT] [POLICY <policy>...] [SKIP <check> <reason>...])
#   A ctest test, validate_<target>, that runs `qnhost validate` (with --strict under STRICT)
#   on the built plug-in. POLICY names the policies the module follows, whose checks then run
#   too (run-sleep: the outputs announce the strongest input state, and the module sleeps one
#   block after its inputs stop streaming, as QNRunSleepModule_base does). SKIP leaves a check
#   out, with the reason every report prints. Skipped, with the reason, where no qnhost can
#   load the plug-in.
#
# qn_add_plugin_python_test(<target> <file>)
#   A ctest test, pytest_<target>, that runs the pytest file <file> on the built plug-in through
#   the SDK's qn Python package: QN_MODULE names the plug-in and PYTHONPATH the package's
#   folder. Registered only where QN_PYTHON (the Python the package is built for) has numpy,
#   pytest and qn and can load the plug-in (a native build); otherwise configuring says why in
#   one line.
#
# qn_package_plugins([README <file>])
#   The `package` target (CPack) of a module project: what it installs, with <file> beside
#   the plug-ins as <project>-README.txt (named after the project, so that the packages of
#   several modules unpack into one folder without one README replacing another), in <build>/packages/<project>-<version>-windows-x86.zip for
#   Windows, <project>-<version>-linux-<arch>.tar.gz for Linux.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The warnings the framework is built with, which every plug-in is compiled with too, so that a
# module project hears what the framework's own build would tell it. They stay warnings; a
# project that wants them to stop its build adds -Werror itself.
set(QN_WARNING_OPTIONS -Wall -Wextra -Wpedantic)

# Where installed plug-ins go under the prefix: beside the SDK's own on Linux; on Windows a
# folder that is copied whole into the host's module folder.
if(WIN32)
  set(QN_PLUGIN_INSTALL_DIR "plugins")
else()
  set(QN_PLUGIN_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/qn/plugins")
endif()

# The link steps below are GNU ld's and mingw-w64's, as GCC and Clang drive them; another
# compiler would fail at link time with messages that say nothing of why.
function(_qn_require_supported_compiler)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(compiler "${CMAKE_CXX_COMPILER_ID}")
    if(CMAKE_CXX_SIMULATE_ID)
      string(APPEND compiler " in ${CMAKE_CXX_SIMULATE_ID} mode")
    endif()
    message(FATAL_ERROR
      "qn_add_plugin: the C++ compiler is ${compiler} (${CMAKE_CXX_COMPILER}); plug-ins are "
      "built with GCC or Clang (g++ or clang++ on Linux, the mingw-w64 i686 g++ for Windows "
      "through the SDK's share/qn/toolchains/mingw-i686.cmake)")
  endif()
endfunction()

function(qn_add_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "NO_INSTALL" "OUTPUT_DIRECTORY" "SOURCES;LIBRARIES")
  if(NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "qn_add_plugin(${target} SOURCES ... [LIBRARIES ...] [OUTPUT_DIRECTORY dir] "
      "[NO_INSTALL]): no SOURCES, or unknown arguments '${ARG_UNPARSED_ARGUMENTS}'")
  endif()
  _qn_require_supported_compiler()
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(NOT multi_config AND NOT CMAKE_BUILD_TYPE)
    message(WARNING
      "qn_add_plugin(${target}): CMAKE_BUILD_TYPE is empty, so the plug-in is built without "
      "optimisation and runs and validates slower than it will ship; configure with "
      "-DCMAKE_BUILD_TYPE=Release (the presets do)")
  endif()
  set(output_dir "${ARG_OUTPUT_DIRECTORY}")
  if(NOT output_dir)
    set(output_dir "${QN_PLUGIN_OUTPUT_DIR}")
  endif()
  if(NOT output_dir)
    set(output_dir "${CMAKE_BINARY_DIR}/plugins")
  endif()
  set(support "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")

  add_library(${target} SHARED ${ARG_SOURCES})
  # The entry points are linked whole: nothing in the module refers to the two exports.
  target_link_libraries(${target} PRIVATE
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,QN::plugin_entry_points>" QN::framework ${ARG_LIBRARIES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${output_dir}"
    RUNTIME_OUTPUT_DIRECTORY "${output_dir}")
  target_compile_options(${target} PRIVATE ${QN_WARNING_OPTIONS})
  # 32-bit x86: floating point in SSE2, never the x87 unit.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
     AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|x86_64|AMD64)$")
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
  if(WIN32)
    target_sources(${target} PRIVATE "${support}/plugin_exports.def")
    target_link_options(${target} PRIVATE -static-libgcc -static-libstdc++ -static)
    # The runtime without winpthread, when the toolchain names it (toolchains/mingw-i686.cmake).
    if(QN_PLUGIN_RUNTIME_DIR)
      target_link_options(${target} PRIVATE "-L${QN_PLUGIN_RUNTIME_DIR}")
    endif()
  else()
    target_link_options(${target} PRIVATE
      "LINKER:--version-script=${support}/plugin_exports.map"
      "LINKER:-Bsymbolic")
    # clang links sanitizer runtimes into executables only: an instrumented plug-in takes them
    # from the process that loads it, so its sanitizer symbols stay undefined until then.
    if(NOT ((QN_SANITIZERS OR QN_BUILD_FUZZERS) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
      target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${support}/plugin_exports.map")
  endif()
  set_property(GLOBAL APPEND PROPERTY QN_PLUGIN_TARGETS ${target})
  if(NOT ARG_NO_INSTALL)
    install(TARGETS ${target}
      LIBRARY DESTINATION "${QN_PLUGIN_INSTALL_DIR}" COMPONENT plugins
      RUNTIME DESTINATION "${QN_PLUGIN_INSTALL_DIR}" COMPONENT plugins)
  endif()
endfunction()

# How ctest runs qnhost for plug-ins of this build, as a command list in <out_command>, or
# why it cannot, in <out_reason>. QN::qnhost is the built qnhost in this project's own build
# and the SDK's qnhost (qnhost.exe in a Windows SDK) for module projects.
function(_qn_validation_host out_command out_reason)
  set(${out_command} "" PARENT_SCOPE)
  if(NOT TARGET QN::qnhost)
    math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
    set(${out_reason}
        "this build or SDK has no qnhost that loads ${bits}-bit ${CMAKE_SYSTEM_NAME} plug-ins"
        PARENT_SCOPE)
    return()
  endif()
  set(command "$<TARGET_FILE:QN::qnhost>")
  if(CMAKE_CROSSCOMPILING)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
      set(${out_reason}
          "cross-compiling without CMAKE_CROSSCOMPILING_EMULATOR to run qnhost (for Windows: wine)"
          PARENT_SCOPE)
      return()
    endif()
    set(command ${CMAKE_CROSSCOMPILING_EMULATOR} ${command})
  endif()
  set(${out_command} ${command} PARENT_SCOPE)
endfunction()

function(qn_add_plugin_validation target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "STRICT" "" "POLICY;SKIP")
  list(LENGTH ARG_SKIP skip_words)
  math(EXPR odd_skip_words "${skip_words} % 2")
  if(NOT TARGET ${target} OR ARG_UNPARSED_ARGUMENTS OR odd_skip_words)
    message(FATAL_ERROR
      "qn_add_plugin_validation(<plug-in target> [STRICT] [POLICY <policy>...] "
      "[SKIP <check> <reason>...]): '${target}' is no target, a SKIP lacks its reason, or "
      "unknown arguments '${ARG_UNPARSED_ARGUMENTS}'")
  endif()
  set(test validate_${target})
  set(arguments validate "$<TARGET_FILE:${target}>")
  if(ARG_STRICT)
    list(APPEND arguments --strict)
  endif()
  foreach(policy IN LISTS ARG_POLICY)
    list(APPEND arguments "--policy=${policy}")
  endforeach()
  while(ARG_SKIP)
    list(POP_FRONT ARG_SKIP check reason)
    list(APPEND arguments "--skip=${check}=${reason}")
  endwhile()
  _qn_validation_host(host reason)
  if(CMAKE_CROSSCOMPILING)
    # Under the emulator (Wine) every check's process starts slowly and the thread clock ticks
    # coarsely, so that the subnormal cost check alone takes seconds of processor time: each
    # check may take 120 s, room for a busy machine.
    list(APPEND arguments --timeout=120)
  endif()
  if(host)
    add_test(NAME ${test} COMMAND ${host} ${arguments})
  else()
    message(STATUS "${test}: skipped: ${reason}")
    add_test(NAME ${test} COMMAND "${CMAKE_COMMAND}" -E echo "${test} skipped: ${reason}")
    set_tests_properties(${test} PROPERTIES SKIP_REGULAR_EXPRESSION " skipped: ")
  endif()
  set_tests_properties(${test} PROPERTIES LABELS validate)
  # For a build that makes only what its validate tests need.
  set_property(GLOBAL APPEND PROPERTY QN_VALIDATED_PLUGINS ${target})
endfunction()

# Why QN_PYTHON cannot run a plug-in of this build through the SDK's qn package, in
# <out_reason>, or an empty string when it can.
function(_qn_python_test_problem out_reason)
  set(${out_reason} "" PARENT_SCOPE)
  if(CMAKE_CROSSCOMPILING)
    set(${out_reason}
        "a cross build: this machine's Python cannot load a ${CMAKE_SYSTEM_NAME} plug-in"
        PARENT_SCOPE)
    return()
  endif()
  if(NOT QN_PYTHON OR NOT EXISTS "${QN_PYTHON}")
    set(${out_reason} "no Python at QN_PYTHON ('${QN_PYTHON}')" PARENT_SCOPE)
    return()
  endif()
  # One line from Python: what it lacks, or nothing.
  math(EXPR bits "${CMAKE_SIZEOF_VOID_P} * 8")
  set(probe [=[
import struct, sys
python_bits = struct.calcsize("P") * 8
if python_bits != int(sys.argv[1]):
    sys.exit("the plug-in is %s-bit and %s is %d-bit" % (sys.argv[1], sys.executable, python_bits))
for module, package in [("numpy", "python3-numpy"), ("pytest", "python3-pytest"), ("qn", None)]:
    try:
        __import__(module)
    except Exception as error:
        where = "Debian's package: " + package if package else "looked for in " + sys.argv[2]
        sys.exit("%s cannot import %s (%s; %s)" % (sys.executable, module, error, where))
]=])
  if(NOT QN_SDK_PYTHON_DIR OR NOT IS_DIRECTORY "${QN_SDK_PYTHON_DIR}/qn")
    set(site "")
  else()
    set(site "${QN_SDK_PYTHON_DIR}")
  endif()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${site}" PYTHONDONTWRITEBYTECODE=1
            "${QN_PYTHON}" -c "${probe}" "${bits}" "${site}"
    RESULT_VARIABLE failed ERROR_VARIABLE problem OUTPUT_QUIET)
  if(failed AND NOT site AND problem MATCHES "cannot import qn ")
    set(problem "this SDK carries no qn Python package (a native SDK's does)")
  endif()
  if(failed)
    string(STRIP "${problem}" problem)
    string(REPLACE "\n" " " problem "${problem}")
    set(${out_reason} "${problem}" PARENT_SCOPE)
  endif()
endfunction()

function(qn_add_plugin_python_test target file)
  if(NOT TARGET ${target} OR ARGN)
    message(FATAL_ERROR "qn_add_plugin_python_test(<plug-in target> <pytest file>): '${target}' "
                        "is no target, or unknown arguments '${ARGN}'")
  endif()
  set(test pytest_${target})
  _qn_python_test_problem(reason)
  if(reason)
    message(STATUS "${test}: the Python tests are not registered: ${reason}")
    return()
  endif()
  get_filename_component(file "${file}" ABSOLUTE)
  add_test(NAME ${test}
    COMMAND "${QN_PYTHON}" -m pytest -q -p no:cacheprovider "${file}"
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${test} PROPERTIES
    LABELS python
    ENVIRONMENT "QN_MODULE=$<TARGET_FILE:${target}>;PYTHONPATH=${QN_SDK_PYTHON_DIR};PYTHONDONTWRITEBYTECODE=1")
endfunction()

function(qn_package_plugins)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "README" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qn_package_plugins([README file]): unknown arguments "
                        "'${ARG_UNPARSED_ARGUMENTS}'")
  endif()
  if(ARG_README)
    install(FILES "${ARG_README}" DESTINATION "${QN_PLUGIN_INSTALL_DIR}"
      RENAME "${PROJECT_NAME}-README.txt"
      COMPONENT plugins)
  endif()
  if(WIN32)
    set(platform windows-x86)
    set(CPACK_GENERATOR ZIP)
  else()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(platform linux-i386)
    else()
      string(TOLOWER "linux-${CMAKE_SYSTEM_PROCESSOR}" platform)
    endif()
    set(CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_PACKAGE_NAME "${PROJECT_NAME}")
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${platform}")
  set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
  # The archive holds the plug-in folder itself, as it is copied into the host's.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  # Before the package is written, the modules' texts are checked for the scaffold's
  # placeholders (QnPackageCheck.cmake), through qnhost info.
  _qn_validation_host(host reason)
  get_property(plugins GLOBAL PROPERTY QN_PLUGIN_TARGETS)
  set(paths "")
  foreach(plugin IN LISTS plugins)
    list(APPEND paths "$<TARGET_FILE:${plugin}>")
  endforeach()
  set(check_list "${PROJECT_BINARY_DIR}/qn_package_check_list.cmake")
  file(GENERATE OUTPUT "${check_list}" CONTENT
    "set(QN_PACKAGE_HOST [==[${host}]==])\nset(QN_PACKAGE_HOST_PROBLEM [==[${reason}]==])\nset(QN_PACKAGE_PLUGINS [==[${paths}]==])\n")
  set(CPACK_QN_PACKAGE_CHECK_LIST "${check_list}")
  set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QnPackageCheck.cmake")
  include(CPack)
endfunction()
