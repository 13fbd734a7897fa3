# Registers one test program's tests with CTest, from the program's own listing
# (--bv_list_tests, see support/test_main.cpp): one CTest test per source, its tests run in one
# process of the program (--bv_sources), named after the source ("disc/disc_bad"); the tests of
# a source named in FIRST, or holding a test named there, one CTest test each (run alone with
# --gtest_filter), named after the test. An empty run of a test program under the sanitizers
# takes a tenth of a second, as long as most tests: one process per source spares that for nine
# of ten tests. Each CTest test is labelled with its program and with its source, so that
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
string(REPLACE "," ";" first "${FIRST}")
# A test's place in FIRST (-1 when not named there): by its source, by its own name or, for the
# cases of a parameterised test, by the name before the case's.
function(first_at source filter out)
  list(FIND first "${source}" at)
  if(at EQUAL -1)
    list(FIND first "${filter}" at)
  endif()
  if(at EQUAL -1)
    string(REGEX REPLACE "/[^/]*$" "" filter_base "${filter}")
    list(FIND first "${filter_base}" at)
  endif()
  set(${out} ${at} PARENT_SCOPE)
endfunction()
# The sources whose tests are registered one by one: those named in FIRST and those holding a
# test named there.
set(alone "")
foreach(line IN LISTS lines)
  if(line MATCHES "^bv-test\t([^\t]+)\t([^\t]+)\t")
    first_at("${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}" at)
    if(NOT at EQUAL -1)
      list(APPEND alone "${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
# GoogleTest's own rule: a suite or test named DISABLED_*, or */DISABLED_*.
set(disabled_rule "(^|[./])DISABLED_")
set(script "")
set(count 0)
set(grouped "")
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
  math(EXPR count "${count} + 1")
  if(NOT source IN_LIST alone)
    # Its source's one test, written once all its tests are counted.
    if(NOT source IN_LIST grouped)
      list(APPEND grouped "${source}")
      set(tests_of_${label} 0)
      set(enabled_of_${label} 0)
    endif()
    math(EXPR tests_of_${label} "${tests_of_${label}} + 1")
    if(NOT filter MATCHES "${disabled_rule}")
      math(EXPR enabled_of_${label} "${enabled_of_${label}} + 1")
    endif()
    continue()
  endif()
  # Bracket quotes that the name cannot close early.
  set(eq "=")
  while(name MATCHES "\\]${eq}\\]" OR filter MATCHES "\\]${eq}\\]")
    string(APPEND eq "=")
  endwhile()
  set(q "[${eq}[")
  set(uq "]${eq}]")
  set(extra "")
  if(filter MATCHES "${disabled_rule}")
    set(extra " DISABLED TRUE")
  endif()
  # The long tests, named in FIRST, are started first, in FIRST's order.
  first_at("${source}" "${filter}" at)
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
endforeach()
# One test per grouped source, disabled when all its tests are. Its disabled tests do not run
# (GoogleTest leaves them out); a skipped test passes with the others, and the source counts as
# skipped only when every one of its tests was (test_main.cpp's line then). The sources with
# more tests start first: with no timings from an earlier run, they are likelier to take
# longer. The time limit is one and a half times a test's.
math(EXPR group_timeout "${TIMEOUT} * 3 / 2")
foreach(source IN LISTS grouped)
  string(REPLACE "/" "_" label "${source}")
  set(extra "")
  if(enabled_of_${label} EQUAL 0)
    set(extra " DISABLED TRUE")
  endif()
  string(APPEND script
    "add_test([==[${source}]==] ${EMULATOR} [==[${EXE}]==] [==[--bv_sources=${source}]==])\n"
    "set_tests_properties([==[${source}]==] PROPERTIES${extra} COST ${tests_of_${label}} "
    "WORKING_DIRECTORY [==[${WORKDIR}]==] "
    "SKIP_REGULAR_EXPRESSION [==[bv-tests: every test skipped]==] TIMEOUT ${group_timeout} "
    "LABELS [==[${PROGRAM};${label}]==] ENVIRONMENT SDL_VIDEODRIVER=dummy)\n")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "tests: ${EXE} lists no tests")
endif()
file(WRITE "${OUT}" "${script}")
