# Installs the build into a fresh prefix and checks the program and its
# manual page land where they belong.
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
file(REMOVE_RECURSE "${WORK_DIR}")
