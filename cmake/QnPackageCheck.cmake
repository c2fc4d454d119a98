# Run by CPack before it writes a module project's package (qn_package_plugins): a package is
# for users, so the module's texts must be its author's, not the scaffold's placeholders.
# QN_PACKAGE_CHECK_LIST names a file the build wrote, with the command that runs qnhost and
# the plug-ins to look at, as CMake variables.
#   - An identifier under com.example, the scaffold's placeholder, stops the package: that
#     domain is nobody's, and two modules with one identifier are one module to a host
#     (qnhost's scaffold and validate's note keep the same prefix: kPlaceholderDomain).
#   - The placeholder vendor ("Example Vendor") in an about text is reported as a warning.
# Where no qnhost can load the plug-ins (a cross build without an emulator) the check says so
# and lets the package be made.
include("${CPACK_QN_PACKAGE_CHECK_LIST}")
if(NOT QN_PACKAGE_HOST)
  message(WARNING "package: the module texts are not checked: ${QN_PACKAGE_HOST_PROBLEM}")
  return()
endif()
foreach(plugin IN LISTS QN_PACKAGE_PLUGINS)
  get_filename_component(name "${plugin}" NAME)
  execute_process(COMMAND ${QN_PACKAGE_HOST} info "${plugin}"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE description ERROR_VARIABLE problem)
  if(failed)
    string(STRIP "${problem}" problem)
    message(FATAL_ERROR "package: qnhost info cannot read ${name}: ${problem}")
  endif()
  if(description MATCHES "\n  identifier  (com\\.example\\.[^\n]*)")
    message(FATAL_ERROR
      "package: ${name} still has the placeholder identifier ${CMAKE_MATCH_1}. com.example is "
      "nobody's domain, and a host takes two modules with one identifier for one module: give "
      "the module an identifier under a domain of yours (the .id of its ModuleTexts) before "
      "packaging it")
  endif()
  if(description MATCHES "by Example Vendor")
    message(WARNING
      "package: ${name}'s about text still names the placeholder vendor \"Example Vendor\"; "
      "put your name in the .about of its ModuleTexts")
  endif()
endforeach()
