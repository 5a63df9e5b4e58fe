# Adds every direct sub-folder of DIR that has a CMakeLists.txt.
function(st_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Build time. CI may get a busy two-core machine, where a fresh clone's build
# is most of the budget; the choices below were measured there.
#
# A faster linker for the executables of a build with tests: every test
# folder links a sanitised executable per label and every benchmark its own,
# sixty links or more, and the end-to-end tests wait for the programs. mold
# if installed (scripts/setup installs it), lld otherwise; on a loaded
# machine mold linked a test executable in 7 s and the main program in 13 s,
# where the system linker took 30 s and 78 s. A build without tests (the
# release preset) links the programs that ship with the system linker.
option(ST_FAST_LINKER "Link test and benchmark executables with mold or lld" ON)
set(st_fast_linker_flag "")
if(ST_FAST_LINKER)
  find_program(ST_MOLD mold)
  find_program(ST_LLD ld.lld)
  if(ST_MOLD)
    set(st_fast_linker_flag -fuse-ld=mold)
  elseif(ST_LLD)
    set(st_fast_linker_flag -fuse-ld=lld)
  endif()
endif()

# st_fast_link(TARGET ...): links the executables with the faster linker.
function(st_fast_link)
  if(st_fast_linker_flag)
    foreach(t ${ARGN})
      target_link_options(${t} PRIVATE ${st_fast_linker_flag})
    endforeach()
  endif()
endfunction()

# Precompiled headers: GoogleTest, nlohmann-json and the
# standard headers most test files include cost seconds per file to parse,
# in every one of them. They are compiled once, into the header of a small
# target of their own, and every test (or benchmark) executable reuses it.
# A file still includes what it uses; the header only saves the parsing.
# GCC takes the header only where the macros it saw are defined alike: its
# target has GoogleTest's definitions, like every test file, and all of them
# compile with -pthread, which RE2's flags bring to some of them and which
# defines such a macro. The benchmarks' header is compiled at their level
# (bench/CMakeLists.txt). The libraries have none: one of the standard
# headers and nlohmann-json for all of them, with their flags (their
# optimisation, the sanitizers), is a 123 MB file to load in every batch and
# did not pay (three jobs, cache off: 3027 s of library compile steps
# without it, 3167 s with it).
option(ST_PCH "Reuse one precompiled header in every test and benchmark" ON)
set(st_pch_std_headers
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib>
  <filesystem> <fstream> <functional> <future> <map> <memory> <mutex>
  <optional> <set> <string> <string_view> <thread> <utility> <vector>)

# st_shared_pch(NAME LIBS ... HEADERS ...): a target whose only work is the
# precompiled header; its LIBS give the include folders and definitions.
function(st_shared_pch name)
  cmake_parse_arguments(A "" "" "LIBS;HEADERS" ${ARGN})
  set(src ${CMAKE_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// The precompiled header's own translation unit.\n")
  endif()
  add_library(${name} STATIC ${src})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_compile_options(${name} PRIVATE -pthread)
  if(name STREQUAL "st_test_pch" OR name STREQUAL "st_bench_pch")
    target_compile_options(${name} PRIVATE ${st_test_opt})
  endif()
  target_precompile_headers(${name} PRIVATE ${A_HEADERS})
endfunction()

# st_use_pch(TARGET KIND): KIND is test or bench.
function(st_use_pch target kind)
  if(NOT ST_PCH)
    return()
  endif()
  if(NOT TARGET st_${kind}_pch)
    if(kind STREQUAL "test")
      st_shared_pch(st_test_pch
        LIBS nlohmann_json::nlohmann_json GTest::gtest
        HEADERS <gtest/gtest.h> <nlohmann/json.hpp> ${st_pch_std_headers})
    else()
      st_shared_pch(st_bench_pch
        LIBS nlohmann_json::nlohmann_json benchmark::benchmark
        HEADERS <benchmark/benchmark.h> <nlohmann/json.hpp> ${st_pch_std_headers})
    endif()
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM st_${kind}_pch)
endfunction()

# Unity builds of the test executables: a test file's own code is small next
# to the project headers and templates it pulls in, which a batch parses and
# instantiates once. On two loaded cores a folder's eleven test files took
# 317 s of CPU one by one and 150 s in batches of eight. 0 turns it off.
set(ST_UNITY_TESTS 8 CACHE STRING "Test files per unity batch (0: one translation unit per file)")

# Test files compile without optimisation in Debug; the library code they
# exercise keeps the preset's -Og. Optimising GoogleTest's macros and the
# fixtures' templates costs half of a test batch's compile time (three test
# executables, two cores: 380 s of CPU at -O1, 182 s at -O0) and buys
# nothing measurable when the tests run (their time is spent in the
# libraries). The shared precompiled header must see the same level, or
# GCC drops it for a mismatched __OPTIMIZE__. The test helpers (fakes,
# fixtures, probe programs) compile like the test files (tests/CMakeLists.txt).
#
# The debug preset compiles the libraries at -Og: the sanitised batches cost
# little more than half their CPU at -O1 (one core of a loaded machine, cache
# off: the asr library's second batch 59 s at -O1, 30 to 36 s at -Og; the
# speechscript library's first 90 s and 51 s), and the libraries are most of
# a fresh build.
set(st_test_opt $<$<CONFIG:Debug>:-O0>)

# Unity builds of the libraries, in batches like the tests': their files
# parse the same project and standard headers again and again. Two jobs,
# cache off: the core and translate libraries' 44 files took 317 s of compile
# steps one by one and 131 s in batches of eight. A library whose files
# share internal names (helpers in unnamed namespaces) turns it off in its
# CMakeLists.txt, or keeps such a file out (SKIP_UNITY_BUILD_INCLUDE). 0
# turns it off everywhere.
set(ST_UNITY_LIBS 8 CACHE STRING "Library files per unity batch (0: one translation unit per file)")

# st_library(NAME [SOURCES ...] [DEPS ...] [PRIVATE_DEPS ...] [UNITY_BATCH n])
# A package library named NAME (namespace = package name). Without SOURCES,
# every .cpp in the folder is compiled. UNITY_BATCH sets the files per batch
# where a library's files are heavier than most (as for st_tests).
function(st_library name)
  cmake_parse_arguments(A "" "UNITY_BATCH" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  if(ST_UNITY_LIBS)
    set(batch ${ST_UNITY_LIBS})
    if(A_UNITY_BATCH)
      set(batch ${A_UNITY_BATCH})
    endif()
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # As in the test batches: a file's types in an unnamed namespace look
    # like a header's to GCC once a batch includes the file.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# st_discover_suites(TARGET DISCOVERY_TIMEOUT s [CASE_COST c] [LOCKS ...]
#   PROPERTIES ...): one ctest entry per GoogleTest suite of TARGET, named
# "<TARGET without _tests>:<suite>" (ui_shell_gui:ShellGui), listed when
# ctest runs and the executable is newer than the last list, as
# gtest_discover_tests' PRE_TEST mode does for single cases. Every entry gets
# PROPERTIES, the resource locks LOCKS and a cost of its cases times CASE_COST
# (default 1); an entry of a suite whose every case skipped shows as skipped,
# one with any failed case fails.
set(st_gtest_suites_script ${CMAKE_CURRENT_LIST_DIR}/GTestSuites.cmake)
function(st_discover_suites target)
  cmake_parse_arguments(A "" "DISCOVERY_TIMEOUT;CASE_COST" "LOCKS;PROPERTIES;ALONE_SUITES" ${ARGN})
  if(NOT A_CASE_COST)
    set(A_CASE_COST 1)
  endif()
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites)
  set(list_file ${base}.cmake)
  set(exe $<TARGET_FILE:${target}>)
  string(REGEX REPLACE "_tests$" "" prefix ${target})
  set(alone "")
  foreach(suite IN LISTS A_ALONE_SUITES)
    string(APPEND alone "  set_tests_properties([==[${prefix}:${suite}]==] PROPERTIES RUN_SERIAL TRUE)\n")
  endforeach()
  string(CONCAT content
    "if(EXISTS \"${exe}\")\n"
    "  if(NOT EXISTS \"${list_file}\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"${exe}\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"${st_gtest_suites_script}\" OR\n"
    "     NOT \"${list_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "    include(\"${st_gtest_suites_script}\")\n"
    "    st_gtest_suites(\n"
    "      EXECUTABLE [==[${exe}]==]\n"
    "      EXECUTOR [==[${emulator}]==]\n"
    "      WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      NAME_PREFIX [==[${prefix}:]==]\n"
    "      CTEST_FILE [==[${list_file}]==]\n"
    "      DISCOVERY_TIMEOUT ${A_DISCOVERY_TIMEOUT}\n"
    "      CASE_COST ${A_CASE_COST}\n"
    "      LOCKS [==[${A_LOCKS}]==]\n"
    "      PROPERTIES [==[${A_PROPERTIES}]==])\n"
    "  endif()\n"
    "  include(\"${list_file}\")\n"
    "${alone}"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# st_tests(NAME DEPS ...)
# Every *_test.cpp in the calling folder becomes a GoogleTest case. The file
# name picks the label: *_gui_test.cpp -> gui (Xvfb), *_audio_test.cpp ->
# audio (PulseAudio), *_e2e_test.cpp -> e2e, anything else -> unit.
# *_wm_gui_test.cpp -> gui, run one at a time on the display with a window
# manager and a compositor (ST_WM_DISPLAY, set by scripts/test). GUI_ALONE
# runs the folder's gui tests while no other test runs; ALONE_SUITES names
# the gui suites that do so alone (a suite that reads its windows' pixels
# back from the plain display: without a compositor, where another test's
# window covers one, the server holds no pixels of it). One executable per
# label and folder keeps the link steps few. Each suite is one ctest entry
# and one process (st_discover_suites). UNITY_BATCH sets the folder's test
# files per batch where its files are heavier than most: a batch is one
# compile step, and on two cores the longest step holds the build's tail.
function(st_tests name)
  cmake_parse_arguments(A "GUI_ALONE" "UNITY_BATCH" "DEPS;EXTRA_SOURCES;ALONE_SUITES" ${ARGN})
  set(batch ${ST_UNITY_TESTS})
  if(ST_UNITY_TESTS AND A_UNITY_BATCH)
    set(batch ${A_UNITY_BATCH})
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  # "wm" is the gui group that needs the window-manager display.
  foreach(group unit gui wm audio e2e)
    set(label ${group})
    if(group STREQUAL "wm")
      set(label gui)
    endif()
    set(srcs "")
    foreach(f ${files})
      get_filename_component(base ${f} NAME)
      if(base MATCHES "_wm_gui_test\\.cpp$")
        set(l wm)
      elseif(base MATCHES "_(gui|audio|e2e)_test\\.cpp$")
        set(l ${CMAKE_MATCH_1})
      else()
        set(l unit)
      endif()
      if(l STREQUAL group)
        list(APPEND srcs ${f})
      endif()
    endforeach()
    if(srcs)
      set(exe ${name}_${group}_tests)
      add_executable(${exe} ${srcs} ${A_EXTRA_SOURCES})
      # gui and audio tests call GTEST_SKIP when their display or daemon is absent.
      target_link_libraries(${exe} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock)
      # ctest starts one process per test case: a position-dependent test
      # executable skips the loader's quarter of a million relative
      # relocations of a sanitised binary at every start.
      target_link_options(${exe} PRIVATE -no-pie)
      st_fast_link(${exe})
      st_use_pch(${exe} test)
      target_compile_options(${exe} PRIVATE ${st_test_opt})
      if(batch)
        set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
        # A batch includes its test files, so GCC sees every fixture in an
        # unnamed namespace as a header's and warns of each test derived from it.
        target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
      endif()
      if(group STREQUAL "wm")
        # Started on the window manager's display: the launcher sets DISPLAY
        # from ST_WM_DISPLAY, so the tests never change their environment.
        set_target_properties(${exe} PROPERTIES
          CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/tools/on_wm_display.sh)
      endif()
      # Every audio test talks to the one private PulseAudio daemon of the
      # test run (shared null sinks): they take turns even under ctest -j.
      set(props LABELS ${label})
      set(locks "")
      if(label STREQUAL "audio")
        set(locks pulseaudio)
      elseif(group STREQUAL "wm")
        # One window manager and one pointer for all of them: one at a time.
        set(locks wm_display)
      elseif(group STREQUAL "gui" AND A_GUI_ALONE)
        # Gui tests that press and drag with the display's one pointer run
        # alone: any other test's window takes the keyboard focus as it
        # shows, and GLFW releases the buttons of the window that lost it,
        # ending the drag half-way.
        list(APPEND props RUN_SERIAL TRUE)
      elseif(label STREQUAL "e2e")
        # End-to-end tests run real-time roads whose per-attempt time-outs
        # are part of what they check. They take turns with each other, and
        # with the tests of the display and the daemon they share, but a
        # unit or gui test may run beside one: they pass on two cores held
        # by the stress run's CPU hog, a heavier load than one test.
        set(locks e2e wm_display pulseaudio)
      endif()
      # A case's rough cost by label, in seconds (see st_gtest_suites).
      set(case_cost 1)
      if(label STREQUAL "gui")
        set(case_cost 6)
      elseif(label STREQUAL "e2e")
        set(case_cost 8)
      endif()
      set(alone "")
      if(group STREQUAL "gui")
        set(alone ${A_ALONE_SUITES})
      endif()
      st_discover_suites(${exe} DISCOVERY_TIMEOUT 60 CASE_COST ${case_cost} LOCKS ${locks} PROPERTIES ${props}
        ALONE_SUITES ${alone})
    endif()
  endforeach()
endfunction()

# st_program(TARGET OUTPUT_NAME SOURCES ... DEPS ...)
# The programs are written to the top of the build folder, beside assets/,
# where they look for their icons and fonts as an installation would have them.
# Every program made so is one of the product's files, listed in the global
# property ST_PROGRAMS (the installer's archive carries them).
function(st_program target)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY ST_PROGRAMS ${target})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${A_OUTPUT_NAME}"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${target} PRIVATE ${A_DEPS})
  if(ST_BUILD_TESTS)
    st_fast_link(${target})
  endif()
endfunction()
