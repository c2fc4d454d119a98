# qn_add_subdirectories on small projects of its own: a folder it names that is not there, and
# a folder with a CMakeLists.txt that it does not name, each stop configure with the folder's
# name; with every folder in place, each is added.
# Usage: cmake -DFUNCTIONS=<QnSubdirectories.cmake> -DWORK=<scratch folder> -P <this file>
foreach(required IN ITEMS FUNCTIONS WORK)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "expected_folders_test.cmake needs -D${required}=...")
  endif()
endforeach()

# (name | folders with a CMakeLists.txt | folders named | what configure must say), lists
# with commas
set(cases
  "all there|alpha,beta|alpha,beta|added alpha.*added beta"
  "one missing|alpha|alpha,beta|tests/CMakeLists.txt adds tests/beta, which has no CMakeLists.txt"
  "one not named|alpha,beta,gamma|alpha,beta|tests/gamma: a folder with a CMakeLists.txt that tests/CMakeLists.txt does not add")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 present)
  list(GET fields 2 named)
  list(GET fields 3 expected)
  string(REPLACE "," ";" present "${present}")
  string(REPLACE "," ";" named "${named}")
  set(root "${WORK}/${name}")
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\nproject(expected NONE)\n"
    "include(\"${FUNCTIONS}\")\nadd_subdirectory(tests)\n")
  string(REPLACE ";" " " named_words "${named}")
  file(WRITE "${root}/tests/CMakeLists.txt" "qn_add_subdirectories(${named_words})\n")
  foreach(folder IN LISTS present)
    file(WRITE "${root}/tests/${folder}/CMakeLists.txt" "message(STATUS \"added ${folder}\")\n")
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  if(name STREQUAL "all there" AND failed)
    list(APPEND failures "${name}: configure failed: ${said}")
  elseif(NOT name STREQUAL "all there" AND NOT failed)
    list(APPEND failures "${name}: configure went through")
  elseif(NOT said MATCHES "${expected}")
    list(APPEND failures "${name}: no '${expected}' in: ${said}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
