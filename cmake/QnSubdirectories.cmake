# qn_add_subdirectories(<folder>...): adds each folder of the current one. Every folder named
# must be there with its CMakeLists.txt, and every folder beside them that has one must be
# named: a folder that is missing, renamed or not checked out, or one that no list adds, stops
# configure with its name, so that no part (no suite of tests) drops out without a word. What
# is optional is chosen by an option, never by whether a folder is there.
function(qn_add_subdirectories)
  file(RELATIVE_PATH here "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(missing "")
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt")
      list(APPEND missing "${here}/${folder}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "${here}/CMakeLists.txt adds ${missing}, which has no CMakeLists.txt "
                        "(missing, renamed or not checked out)")
  endif()
  file(GLOB unnamed RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt")
  list(TRANSFORM unnamed REPLACE "/CMakeLists.txt$" "")
  list(REMOVE_ITEM unnamed ${ARGN})
  if(unnamed)
    list(TRANSFORM unnamed PREPEND "${here}/")
    list(JOIN unnamed ", " unnamed)
    message(FATAL_ERROR "${unnamed}: a folder with a CMakeLists.txt that ${here}/CMakeLists.txt "
                        "does not add; name it in its qn_add_subdirectories")
  endif()
  foreach(folder IN LISTS ARGN)
    add_subdirectory(${folder})
  endforeach()
endfunction()
