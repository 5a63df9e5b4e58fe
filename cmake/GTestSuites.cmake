# Writes a CTest file with one test per GoogleTest suite of an executable.
# Included by the file st_tests generates, when ctest reads the test list and
# the executable is newer than the last list (see st_discover_suites).
#
# One process per suite rather than per case: every start of a sanitised
# test executable costs a quarter of a second of CPU (loading, and the leak
# check at exit), more than most of the cases it would run.

include(${CMAKE_CURRENT_LIST_DIR}/LeakCheck.cmake)

# Bracket-quotes ARG for a CMake script when it holds anything but plain
# characters.
function(st_suites_quote out arg)
  if(arg MATCHES "[^-./:a-zA-Z0-9_=]")
    set(eq "=")
    while(arg MATCHES "]${eq}]")
      string(APPEND eq "=")
    endwhile()
    set(arg "[${eq}[${arg}]${eq}]")
  endif()
  set(${out} "${arg}" PARENT_SCOPE)
endfunction()

# st_gtest_suites(EXECUTABLE path EXECUTOR [emulator] WORKING_DIR dir
#   NAME_PREFIX prefix CTEST_FILE file DISCOVERY_TIMEOUT s CASE_COST c
#   LOCKS list PROPERTIES ...)
# A test is named NAME_PREFIX and its suite's name: two executables may have
# suites of one name, and ctest gives a test's properties to every test of
# its name.
function(st_gtest_suites)
  cmake_parse_arguments(A "" "EXECUTABLE;WORKING_DIR;NAME_PREFIX;CTEST_FILE;DISCOVERY_TIMEOUT;CASE_COST" "EXECUTOR;LOCKS;PROPERTIES" ${ARGN})
  execute_process(
    COMMAND ${A_EXECUTOR} "${A_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${A_WORKING_DIR}"
    TIMEOUT ${A_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${A_EXECUTOR} ${A_EXECUTABLE} failed (${result}):\n${output}${errors}")
  endif()

  # "Suite.", "Prefix/Suite.", "Typed/0.  # TypeParam = int"; the cases
  # follow, indented by two spaces. Case names never matter here, only how
  # many there are and whether all of them are disabled.
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ]+)")
      if(suite)
        math(EXPR cases_${suite_id} "${cases_${suite_id}} + 1")
        if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
          set(enabled_${suite_id} TRUE)
        endif()
      endif()
    elseif(line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" suite_id)
      list(APPEND suites "${suite}")
      set(cases_${suite_id} 0)
      set(enabled_${suite_id} FALSE)
    else()
      # gtest_main's greeting, or anything else that is not a suite.
      set(suite "")
    endif()
  endforeach()

  # The whole run's summary, when every case of the suite skipped and none
  # failed: the suite shows as skipped. Anchored at the end of the output, so
  # a failure or a sanitizer's report after it keeps the exit code's verdict
  # (a skip expression wins over the exit code).
  set(all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
  # Every case passed and only the leak checker's tracer died at exit (no
  # gtest line after the summary): skipped as well (LeakCheck.cmake).
  set(leak_check_died "\\[  PASSED  \\] [0-9]+ tests?\\.\n([^[\n][^\n]*\n|\n)*${st_leak_check_died}")

  set(script "")
  set(total 0)
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" suite_id)
    set(n ${cases_${suite_id}})
    if(n EQUAL 0)
      continue()
    endif()
    math(EXPR total "${total} + ${n}")
    # ctest's limit (300 s) was each case's; a suite gets it once and 60 s
    # more for each further case: the slowest gui cases take 35 s on two
    # loaded cores, and a case that hangs ends at its own guard first.
    math(EXPR timeout "300 + 60 * (${n} - 1)")
    set(args "")
    foreach(a ${A_EXECUTOR} "${A_EXECUTABLE}" "--gtest_filter=${suite}.*")
      st_suites_quote(q "${a}")
      string(APPEND args " ${q}")
    endforeach()
    st_suites_quote(name "${A_NAME_PREFIX}${suite}")
    string(APPEND script "add_test(${name}${args})\n")
    # A fresh build has no timings of an earlier run, and ctest would start
    # the suites in the order they are listed: a minute-long gui suite
    # started last leaves one core idle to the end. The guess (cases times
    # the label's cost of a case) starts the long ones first.
    math(EXPR cost "${n} * ${A_CASE_COST}")
    set(props WORKING_DIRECTORY "${A_WORKING_DIR}" TIMEOUT ${timeout} COST ${cost})
    if(suite MATCHES "^DISABLED_" OR NOT enabled_${suite_id})
      list(APPEND props DISABLED TRUE)
    endif()
    list(APPEND props ${A_PROPERTIES})
    set(pargs "")
    foreach(p IN LISTS props)
      st_suites_quote(q "${p}")
      string(APPEND pargs " ${q}")
    endforeach()
    # The skip expressions and the resource locks are list-valued
    # properties: each quoted whole.
    st_suites_quote(skips "${all_skipped};${leak_check_died}")
    string(APPEND pargs " SKIP_REGULAR_EXPRESSION ${skips}")
    if(A_LOCKS)
      string(APPEND pargs " RESOURCE_LOCK \"${A_LOCKS}\"")
    endif()
    string(APPEND script "set_tests_properties(${name} PROPERTIES${pargs})\n")
  endforeach()
  file(WRITE "${A_CTEST_FILE}" "# ${total} cases of ${A_EXECUTABLE}\n${script}")
endfunction()
