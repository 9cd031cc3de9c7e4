# tarvo_package(<name> [OPTIMISED_TESTS] [DEPS libs...] [TEST_DEPS libs...] [LONG_TESTS filter])
#
# Builds the folder's *.cpp (minus *_test.cpp and *_bench.cpp) as the static
# library <name>, its *_test.cpp as one GoogleTest binary <name>_test registered
# with CTest, and its *_bench.cpp as <name>_bench when benchmarks are on.
# Tests whose full name matches LONG_TESTS (a gtest filter such as "Zex*") are
# left out of the default run and registered again under the label "long".
# Tests matching SERIAL_TESTS (real-time ones, such as sound recorded against
# the wall clock) are registered apart and run alone, after the parallel ones.
# Tests matching XVFB_TESTS (the program's window on a display of their own)
# are registered apart as <name>_xvfb, run under `xvfb-run -a` and labelled
# "xvfb"; without xvfb-run they are registered disabled, so ctest skips them.
# Tests matching APART_TESTS (long runs of the whole program) are registered
# apart as <name>_apart, so that they run beside the package's other tests.
# Tests matching a SPLIT_TESTS entry "<part>=<filter>" are registered apart as
# <name>_<part>, so that a binary's long cases run side by side on several
# cores rather than one after another.
# OPTIMISED_TESTS keeps the sanitizer build's optimisation for the test binary, for
# tests that run code they instantiate themselves (the processor's templates).
find_program(TARVO_XVFB_RUN xvfb-run)

# Test binaries are the bulk of a build, so they are made cheap to compile:
# - in the sanitizer builds test code is compiled without optimisation and
#   without the dynamic-type check (the code under test keeps both in the
#   libraries);
# - their sources are merged into unity batches of TARVO_UNITY_BATCH files,
#   so the test framework and the standard headers are parsed once a batch;
# - they share one precompiled header of GoogleTest, GoogleMock, {fmt} and the
#   heavy standard headers, built once by tarvo_test_pch.
option(TARVO_UNITY_TESTS "Compile each test binary's sources in unity batches" ON)
set(TARVO_UNITY_BATCH 8 CACHE STRING "Test sources merged into one unity batch")
option(TARVO_TEST_PCH "Share one precompiled header among the test binaries" ON)

set(_tarvo_test_pch_headers
  <gtest/gtest.h> <gmock/gmock.h> <fmt/format.h>
  <algorithm> <array> <chrono> <cstdint> <cstring> <expected> <filesystem> <fstream> <functional>
  <map> <memory> <optional> <span> <sstream> <string> <string_view> <thread> <vector>)

# The target the shared precompiled header is built in: the compile options
# every unoptimised test target has.
if(BUILD_TESTING AND TARVO_TEST_PCH AND NOT TARGET tarvo_test_pch)
  # Written only when its text changes: a new time stamp at each configure
  # would rebuild the header and every target that shares it.
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/tarvo_test_pch.cpp" CONTENT "// The shared precompiled header of the tests.\n")
  add_library(tarvo_test_pch OBJECT "${CMAKE_BINARY_DIR}/tarvo_test_pch.cpp")
  target_link_libraries(tarvo_test_pch PRIVATE GTest::gtest GTest::gmock fmt::fmt)
  # The SDL packages compile with -pthread (which defines _REENTRANT); every
  # test target does, so that their macros match the header's.
  target_compile_options(tarvo_test_pch PRIVATE -pthread)
  target_precompile_headers(tarvo_test_pch PRIVATE ${_tarvo_test_pch_headers})
  if(TARVO_SANITIZE OR TARVO_TSAN)
    target_compile_options(tarvo_test_pch PRIVATE -O0)
  endif()
  if(TARVO_SANITIZE)
    target_compile_options(tarvo_test_pch PRIVATE -fno-sanitize=vptr)
  endif()
endif()

# The libraries share one precompiled header of {fmt} and the standard
# headers most of their files include, built once by tarvo_lib_pch with the
# libraries' own options (a fifth of a library file's compile time is these
# headers).
option(TARVO_LIB_PCH "Share one precompiled header among the libraries" ON)
set(_tarvo_lib_pch_headers
  <fmt/format.h>
  <algorithm> <array> <chrono> <cstdint> <cstdio> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <optional> <span> <string> <string_view> <thread> <utility> <vector>)
if(TARVO_LIB_PCH AND NOT TARGET tarvo_lib_pch)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/tarvo_lib_pch.cpp" CONTENT "// The shared precompiled header of the libraries.\n")
  add_library(tarvo_lib_pch OBJECT "${CMAKE_BINARY_DIR}/tarvo_lib_pch.cpp")
  target_link_libraries(tarvo_lib_pch PRIVATE fmt::fmt)
  target_compile_options(tarvo_lib_pch PRIVATE -pthread)
  target_precompile_headers(tarvo_lib_pch PRIVATE ${_tarvo_lib_pch_headers})
endif()

# The libraries' files are most of a sanitizer build's compile time, and each
# of them parses the same project headers again; in the sanitizer builds they
# are merged into unity batches of TARVO_UNITY_LIB_BATCH files as well. The
# release build compiles them one by one, as before.
if(TARVO_SANITIZE OR TARVO_TSAN)
  set(_tarvo_unity_libs_default ON)
else()
  set(_tarvo_unity_libs_default OFF)
endif()
option(TARVO_UNITY_LIBS "Compile each library's sources in unity batches" ${_tarvo_unity_libs_default})
set(TARVO_UNITY_LIB_BATCH 16 CACHE STRING "Library sources merged into one unity batch (0: one batch a library)")

# The sanitizers' default options and the leak checker's suppressions
# (cmake/sanitizer_defaults.cpp.in, filled with scripts/leak_suppressions.txt)
# go into every binary of the sanitizer build: the program and the tests.
if(TARVO_SANITIZE)
  set(_tarvo_leak_suppressions_file "${CMAKE_SOURCE_DIR}/scripts/leak_suppressions.txt")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_tarvo_leak_suppressions_file}")
  file(READ "${_tarvo_leak_suppressions_file}" TARVO_LEAK_SUPPRESSIONS)
  # configure_file writes it only when its text changes.
  configure_file("${CMAKE_SOURCE_DIR}/cmake/sanitizer_defaults.cpp.in" "${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp" @ONLY)
endif()
function(tarvo_sanitizer_defaults target)
  if(TARVO_SANITIZE)
    set(_src "${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp")
    target_sources(${target} PRIVATE "${_src}")
    set_source_files_properties("${_src}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
                                                                                SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# OPTIMISED keeps the build's own optimisation (tests of code that the test
# instantiates itself); such a target builds its own precompiled header.
function(tarvo_test_target target)
  cmake_parse_arguments(T "OPTIMISED" "" "" ${ARGN})
  tarvo_sanitizer_defaults(${target})
  if((TARVO_SANITIZE OR TARVO_TSAN) AND NOT T_OPTIMISED)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  # The check of the dynamic type at every member call and cast is a quarter
  # of an unoptimised test file's compile time; the libraries under test keep
  # it, the tests' own code goes without.
  if(TARVO_SANITIZE AND NOT T_OPTIMISED)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
  if(TARVO_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVO_UNITY_BATCH})
  endif()
  if(TARVO_TEST_PCH)
    target_compile_options(${target} PRIVATE -pthread)
    if(T_OPTIMISED AND (TARVO_SANITIZE OR TARVO_TSAN))
      target_precompile_headers(${target} PRIVATE ${_tarvo_test_pch_headers})
    else()
      target_precompile_headers(${target} REUSE_FROM tarvo_test_pch)
    endif()
  endif()
endfunction()

function(tarvo_package name)
  cmake_parse_arguments(P "OPTIMISED_TESTS" "LONG_TESTS;SERIAL_TESTS;XVFB_TESTS;APART_TESTS" "DEPS;TEST_DEPS;BENCH_DEPS;SPLIT_TESTS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER _srcs EXCLUDE REGEX "_(test|bench)\\.cpp$")
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB _benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp")

  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${P_DEPS})
    if(TARVO_UNITY_LIBS)
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVO_UNITY_LIB_BATCH})
    endif()
    if(TARVO_LIB_PCH)
      # The header's macros ({fmt}'s, -pthread's) hold in every library.
      target_link_libraries(${name} PRIVATE fmt::fmt)
      target_compile_options(${name} PRIVATE -pthread)
      target_precompile_headers(${name} REUSE_FROM tarvo_lib_pch)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${P_DEPS})
  endif()

  if(_tests AND BUILD_TESTING)
    add_executable(${name}_test ${_tests})
    if(P_OPTIMISED_TESTS)
      tarvo_test_target(${name}_test OPTIMISED)
    else()
      tarvo_test_target(${name}_test)
    endif()
    target_link_libraries(${name}_test PRIVATE ${name} ${P_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_test PRIVATE
      TARVO_SHARED_DIR="${TARVO_SHARED_DIR}"
      TARVO_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    set(_split_filters "")
    foreach(_part IN LISTS P_SPLIT_TESTS)
      string(REGEX REPLACE "^[^=]*=" "" _f "${_part}")
      list(APPEND _split_filters "${_f}")
    endforeach()
    set(_apart "")
    foreach(_f IN ITEMS ${P_LONG_TESTS} ${P_SERIAL_TESTS} ${P_XVFB_TESTS} ${P_APART_TESTS} ${_split_filters})
      if(_apart)
        string(APPEND _apart ":${_f}")
      else()
        set(_apart "${_f}")
      endif()
    endforeach()
    if(_apart)
      add_test(NAME ${name} COMMAND ${name}_test --gtest_filter=-${_apart})
    else()
      add_test(NAME ${name} COMMAND ${name}_test)
    endif()
    if(P_LONG_TESTS)
      add_test(NAME ${name}_long COMMAND ${name}_test --gtest_filter=${P_LONG_TESTS})
      set_tests_properties(${name}_long PROPERTIES LABELS long)
    endif()
    if(P_SERIAL_TESTS)
      add_test(NAME ${name}_serial COMMAND ${name}_test --gtest_filter=${P_SERIAL_TESTS})
      set_tests_properties(${name}_serial PROPERTIES RUN_SERIAL TRUE)
    endif()
    if(P_APART_TESTS)
      add_test(NAME ${name}_apart COMMAND ${name}_test --gtest_filter=${P_APART_TESTS})
    endif()
    foreach(_part IN LISTS P_SPLIT_TESTS)
      string(REGEX MATCH "^[^=]*" _n "${_part}")
      string(REGEX REPLACE "^[^=]*=" "" _f "${_part}")
      add_test(NAME ${name}_${_n} COMMAND ${name}_test --gtest_filter=${_f})
    endforeach()
    if(P_XVFB_TESTS)
      # xvfb-run's own server arguments, and -noreset: a server that starts
      # afresh when its last client leaves drops a connection still in its
      # set-up then.
      add_test(NAME ${name}_xvfb COMMAND ${TARVO_XVFB_RUN} -a -s "-screen 0 1280x1024x24 -noreset"
                                         $<TARGET_FILE:${name}_test> --gtest_filter=${P_XVFB_TESTS})
      set_tests_properties(${name}_xvfb PROPERTIES LABELS xvfb)
      if(NOT TARVO_XVFB_RUN)
        set_tests_properties(${name}_xvfb PROPERTIES DISABLED TRUE)
      endif()
    endif()
  endif()

  if(_benches AND TARVO_BENCH)
    add_executable(${name}_bench ${_benches})
    target_link_libraries(${name}_bench PRIVATE ${name} ${P_BENCH_DEPS} benchmark::benchmark benchmark::benchmark_main)
    target_compile_definitions(${name}_bench PRIVATE TARVO_SHARED_DIR="${TARVO_SHARED_DIR}")
  endif()
endfunction()
