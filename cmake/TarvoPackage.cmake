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
# OPTIMISED_TESTS keeps the sanitizer build's -O1 for the test binary, for
# tests that run code they instantiate themselves (the processor's templates).
find_program(TARVO_XVFB_RUN xvfb-run)

# In the sanitizer builds test code is compiled without optimisation: it
# builds in half the time, and the code under test keeps its -O1 in the
# libraries.
function(tarvo_test_target target)
  if(TARVO_SANITIZE OR TARVO_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

function(tarvo_package name)
  cmake_parse_arguments(P "OPTIMISED_TESTS" "LONG_TESTS;SERIAL_TESTS;XVFB_TESTS" "DEPS;TEST_DEPS;BENCH_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER _srcs EXCLUDE REGEX "_(test|bench)\\.cpp$")
  file(GLOB _tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB _benches CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp")

  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${P_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${P_DEPS})
  endif()

  if(_tests AND BUILD_TESTING)
    add_executable(${name}_test ${_tests})
    if(NOT P_OPTIMISED_TESTS)
      tarvo_test_target(${name}_test)
    endif()
    target_link_libraries(${name}_test PRIVATE ${name} ${P_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_test PRIVATE
      TARVO_SHARED_DIR="${TARVO_SHARED_DIR}"
      TARVO_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    set(_apart "")
    foreach(_f IN ITEMS ${P_LONG_TESTS} ${P_SERIAL_TESTS} ${P_XVFB_TESTS})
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
    if(P_XVFB_TESTS)
      add_test(NAME ${name}_xvfb COMMAND ${TARVO_XVFB_RUN} -a $<TARGET_FILE:${name}_test> --gtest_filter=${P_XVFB_TESTS})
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
