# The API reference for module and host authors: Doxygen over the headers an SDK installs, read
# with their own comments (docs/api/comment_filter.py), into <build>/api-reference/html. Built
# with everything else where doxygen is installed; any Doxygen warning fails the build. The SDK
# installs it as share/doc/qn/api.
option(QN_BUILD_API_REFERENCE "Build the API reference with Doxygen, where it is installed" ON)
find_program(QN_DOXYGEN doxygen)
if(NOT QN_BUILD_API_REFERENCE OR NOT QN_DOXYGEN)
  message(STATUS "API reference: not built (QN_BUILD_API_REFERENCE off, or no doxygen)")
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QN_API_REFERENCE_DIR "${PROJECT_BINARY_DIR}/api-reference")
set(QN_API_REFERENCE_FILTER "${PROJECT_SOURCE_DIR}/docs/api/comment_filter.py")
set(QN_API_REFERENCE_MAIN_PAGE "${PROJECT_SOURCE_DIR}/docs/api/mainpage.md")
# Headers are shown by the path an author includes them by: <qn/...>.
set(QN_API_REFERENCE_STRIP
    "\"${PROJECT_SOURCE_DIR}/framework/abi\" \"${PROJECT_SOURCE_DIR}/framework/include\"")
set(QN_API_REFERENCE_HEADERS ${QN_ABI_HEADERS} ${QN_FRAMEWORK_PUBLIC_HEADERS})
list(TRANSFORM QN_API_REFERENCE_HEADERS REPLACE "(.+)" "\"\\1\"" OUTPUT_VARIABLE quoted)
list(JOIN quoted " " QN_API_REFERENCE_INPUT)
set(QN_API_REFERENCE_DOXYFILE "${PROJECT_BINARY_DIR}/api-reference.Doxyfile")
configure_file(docs/api/Doxyfile.in "${QN_API_REFERENCE_DOXYFILE}" @ONLY)

add_custom_command(
  OUTPUT "${QN_API_REFERENCE_DIR}/html/index.html"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${QN_API_REFERENCE_DIR}/html"
  COMMAND "${QN_DOXYGEN}" "${QN_API_REFERENCE_DOXYFILE}"
  DEPENDS ${QN_API_REFERENCE_HEADERS} "${QN_API_REFERENCE_FILTER}"
          "${QN_API_REFERENCE_MAIN_PAGE}" "${QN_API_REFERENCE_DOXYFILE}"
  COMMENT "API reference (Doxygen)"
  VERBATIM)
add_custom_target(qn_api_reference ALL DEPENDS "${QN_API_REFERENCE_DIR}/html/index.html")

install(DIRECTORY "${QN_API_REFERENCE_DIR}/html/"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/qn/api" COMPONENT sdk)

if(QN_BUILD_TESTS)
  add_test(NAME api_reference
    COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/tests/docs/api_reference_test.py"
            "${QN_DOXYGEN}" "${QN_API_REFERENCE_DOXYFILE}" "${QN_API_REFERENCE_DIR}/html")
  set_tests_properties(api_reference PROPERTIES
    ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1" LABELS docs)
endif()
