# Installs the build into a fresh prefix and checks the programs, their
# manual pages and the Python module land where they belong.
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/usr"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected bin/tonebins share/man/man1/tonebins.1)
if(PLAN)
  list(APPEND expected bin/tonebins-plan share/man/man1/tonebins-plan.1)
endif()
foreach(installed ${expected})
  if(NOT EXISTS "${WORK_DIR}/usr/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
# The Python module and its stub in the interpreter's site-packages folder
# under the prefix, and the interpreter importing the module from there.
if(PYTHON_MODULE)
  set(module "${WORK_DIR}/usr/${PYTHON_MODULE}")
  get_filename_component(site "${module}" DIRECTORY)
  foreach(installed "${module}" "${site}/tonebins.pyi")
    if(NOT EXISTS "${installed}")
      message(FATAL_ERROR "not installed: ${installed}")
    endif()
  endforeach()
  string(REPLACE "|" ";" environment "${PYTHON_ENVIRONMENT}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${site}" ${environment}
                          "${PYTHON}" -c "import tonebins; print(tonebins.__file__)"
                  RESULT_VARIABLE result OUTPUT_VARIABLE imported OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(imported "${imported}" REALPATH)
  get_filename_component(module "${module}" REALPATH)
  if(NOT result EQUAL 0 OR NOT imported STREQUAL module)
    message(FATAL_ERROR "the installed module does not import from ${site}: ${result} ${imported}")
  endif()
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
