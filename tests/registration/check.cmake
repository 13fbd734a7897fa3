# The registration's rule for a source's skipped and failed tests: the probe program's two made
# sources are registered as discover.cmake registers a test program's and run with CTest. The
# source with a failed test beside a skipped one must fail; the source whose only test skips
# must count as skipped.
# Run as cmake -D PROBE=... -D DISCOVER=... -D WORK=... -D CTEST=... -P check.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -D "EXE=${PROBE}" -D "OUT=${WORK}/probe_tests.cmake"
  -D PROGRAM=probe -D "WORKDIR=${WORK}" -D TIMEOUT=60 -D FIRST=none -P "${DISCOVER}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "registration: registering the probe failed (${rc})")
endif()
file(WRITE "${WORK}/CTestTestfile.cmake" "include(probe_tests.cmake)\n")
execute_process(COMMAND "${CTEST}" WORKING_DIRECTORY "${WORK}" OUTPUT_VARIABLE out
  ERROR_VARIABLE out RESULT_VARIABLE rc)
set(fail 0)
if(rc EQUAL 0)
  message(SEVERE_WARNING "registration: CTest passed a source with a failed test")
  set(fail 1)
endif()
if(NOT out MATCHES "registration/probe_mix\\.cpp \\.+\\*\\*\\*Failed")
  message(SEVERE_WARNING "registration: the source with a failed and a skipped test did not fail")
  set(fail 1)
endif()
if(NOT out MATCHES "registration/probe_skip\\.cpp \\.+\\*\\*\\*Skipped")
  message(SEVERE_WARNING "registration: the source whose only test skips was not skipped")
  set(fail 1)
endif()
if(fail)
  message(FATAL_ERROR "registration: CTest said\n${out}")
endif()
