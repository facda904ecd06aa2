# Runs one conformance script through sqrun and compares standard output with NAME.out,
# standard error with NAME.err (when present) and the exit status with NAME.status (else 0).
# NAME.args, when present, holds the arguments, one per line; NAME.opts holds options of sqrun
# itself (--memory-limit BYTES), one per line, put before the file name. The script runs from a
# scratch folder holding a copy of it, so error output names the bare NAME.nut and files it
# writes stay out of the source tree.
# Usage: cmake -DSQRUN=<sqrun> -DDIR=<scripts dir> -DWORK=<scratch dir> -DNAME=<name> -P run_script.cmake
set(args "")
if(EXISTS "${DIR}/${NAME}.args")
  file(STRINGS "${DIR}/${NAME}.args" args)
endif()
set(opts "")
if(EXISTS "${DIR}/${NAME}.opts")
  file(STRINGS "${DIR}/${NAME}.opts" opts)
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${DIR}/${NAME}.nut" DESTINATION "${WORK}")
execute_process(
  COMMAND "${SQRUN}" ${opts} "${NAME}.nut" ${args}
  WORKING_DIRECTORY "${WORK}"
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status
  TIMEOUT 60)

set(failed FALSE)
file(READ "${DIR}/${NAME}.out" expected_out)
if(NOT out STREQUAL expected_out)
  message("--- standard output differs\n--- expected:\n${expected_out}\n--- actual:\n${out}")
  set(failed TRUE)
endif()
if(EXISTS "${DIR}/${NAME}.err")
  file(READ "${DIR}/${NAME}.err" expected_err)
  if(NOT err STREQUAL expected_err)
    message("--- standard error differs\n--- expected:\n${expected_err}\n--- actual:\n${err}")
    set(failed TRUE)
  endif()
elseif(NOT err STREQUAL "")
  message("--- unexpected standard error:\n${err}")
  set(failed TRUE)
endif()
set(expected_status 0)
if(EXISTS "${DIR}/${NAME}.status")
  file(READ "${DIR}/${NAME}.status" expected_status)
  string(STRIP "${expected_status}" expected_status)
endif()
if(NOT status STREQUAL expected_status)
  message("--- exit status ${status}, expected ${expected_status}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "${NAME}: mismatch")
endif()
