# qn_find_python(<variable> MODULES <module>... DOC <text>): the first python3 on the search
# path (PATH, then the system's prefixes) that imports every module named, in the cache
# variable <variable> (set it to choose another). Debian's python3-* packages are seen by
# Debian's interpreter; one that a version manager puts first on PATH may not see them, and is
# passed over.
function(qn_find_python variable)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DOC" "MODULES")
  list(JOIN ARG_MODULES ", " qn_python_modules)
  find_program(${variable} NAMES python3 VALIDATOR _qn_python_imports DOC "${ARG_DOC}")
endfunction()

# find_program's validator: whether `candidate` imports the modules of qn_find_python.
function(_qn_python_imports result candidate)
  execute_process(COMMAND "${candidate}" -c "import ${qn_python_modules}"
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
