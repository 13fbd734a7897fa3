# Registers one test program's tests with CTest, one CTest test per GoogleTest test (run alone
# with --gtest_filter), from the program's own listing (--bv_list_tests, see
# support/test_main.cpp). Each test is labelled with its program and with its source, so that
# ctest -L picks either.
# Run as cmake -D EXE=... -D OUT=... -D PROGRAM=... -D WORKDIR=... -D TIMEOUT=...
#   [-D EMULATOR=...] [-D DISCOVERY_TIMEOUT=...] [-D FIRST=source-or-test,...] -P discover.cmake
# OUT is written as a CTest script of add_test and set_tests_properties lines.
cmake_minimum_required(VERSION 3.25)

if(NOT DISCOVERY_TIMEOUT)
  set(DISCOVERY_TIMEOUT 60)
endif()
execute_process(COMMAND ${EMULATOR} "${EXE}" --bv_list_tests
  WORKING_DIRECTORY "${WORKDIR}"
  TIMEOUT ${DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tests: listing the tests of ${EXE} failed (${result}):\n${output}\n${errors}")
endif()

string(REPLACE "\r" "" output "${output}")
# A test's name could hold ';' or square brackets, which CMake's lists split at or group by:
# they are kept as place-holders until the name is written.
string(REPLACE ";" "<bv-semicolon>" output "${output}")
string(REPLACE "[" "<bv-open>" output "${output}")
string(REPLACE "]" "<bv-close>" output "${output}")
string(REGEX MATCHALL "bv-test\t[^\n]*" lines "${output}")
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^bv-test\t([^\t]+)\t([^\t]+)\t([^\t]+)$")
    message(FATAL_ERROR "tests: ${EXE} listed a test as \"${line}\"")
  endif()
  set(source "${CMAKE_MATCH_1}")
  set(filter "${CMAKE_MATCH_2}")
  set(name "${CMAKE_MATCH_3}")
  foreach(var filter name)
    string(REPLACE "<bv-semicolon>" ";" ${var} "${${var}}")
    string(REPLACE "<bv-open>" "[" ${var} "${${var}}")
    string(REPLACE "<bv-close>" "]" ${var} "${${var}}")
  endforeach()
  string(REPLACE "/" "_" label "${source}")
  # Bracket quotes that the name cannot close early.
  set(eq "=")
  while(name MATCHES "\\]${eq}\\]" OR filter MATCHES "\\]${eq}\\]")
    string(APPEND eq "=")
  endwhile()
  set(q "[${eq}[")
  set(uq "]${eq}]")
  set(extra "")
  # GoogleTest's own rule: a suite or test named DISABLED_*, or */DISABLED_*.
  if(filter MATCHES "(^|[./])DISABLED_")
    set(extra " DISABLED TRUE")
  endif()
  # The long tests, named in FIRST by their source, by their own name or, for the cases of a
  # parameterised test, by the name before the case's, are started first, in FIRST's order.
  string(REPLACE "," ";" first "${FIRST}")
  list(FIND first "${source}" at)
  if(at EQUAL -1)
    string(REGEX REPLACE "/[^/]*$" "" filter_base "${filter}")
    set(i 0)
    foreach(entry IN LISTS first)
      if(filter STREQUAL entry OR filter_base STREQUAL entry)
        set(at ${i})
        break()
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
  endif()
  if(NOT at EQUAL -1)
    math(EXPR cost "100000 - 1000 * ${at}")
    string(APPEND extra " COST ${cost}")
  endif()
  # One variable in ENVIRONMENT: the test presets set the rest of the tests' environment.
  string(APPEND script
    "add_test(${q}${name}${uq} ${EMULATOR} [==[${EXE}]==] ${q}--gtest_filter=${filter}${uq} "
    "--gtest_also_run_disabled_tests)\n"
    "set_tests_properties(${q}${name}${uq} PROPERTIES${extra} WORKING_DIRECTORY [==[${WORKDIR}]==] "
    "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] TIMEOUT ${TIMEOUT} "
    "LABELS [==[${PROGRAM};${label}]==] ENVIRONMENT SDL_VIDEODRIVER=dummy)\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "tests: ${EXE} lists no tests")
endif()
file(WRITE "${OUT}" "${script}")
