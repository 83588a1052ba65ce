# Helpers shared by every subsystem's CMakeLists.txt.

if(TORQ_TARGET STREQUAL "native")
  set(TORQ_NATIVE TRUE)
else()
  set(TORQ_NATIVE FALSE)
endif()
# Tests are built and registered by the native build only, unless TORQ_TESTS is off.
if(TORQ_NATIVE AND TORQ_TESTS)
  set(TORQ_TESTING TRUE)
else()
  set(TORQ_TESTING FALSE)
endif()

# torq_test_flags(TARGET): a test program's own sources at -O1 with line tables only, as sanitizers
# are usually run: a test runs briefly, and a failure is read from its assertion's file and line.
# The delivered programs and the libraries under test keep the build type's flags. Every test
# program finds the shared test helpers (ipmi/testing).
function(torq_test_flags target)
  target_compile_options(${target} PRIVATE -O1 -g1)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/ipmi)
endfunction()

# torq_gtest(NAME SOURCES a.cpp ... [LIBS lib ...] [LABELS l ...] [TIMEOUT s] [FILTER gtest-filter])
# A GoogleTest program registered with CTest, test by test (those FILTER selects, when given).
# Native build only.
function(torq_gtest name)
  if(NOT TORQ_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT;FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Test discovery flattens a list of labels into stray property names.
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "torq_gtest(${name}): one label at most, got ${T_LABELS}")
  endif()
  add_executable(${name} ${T_SOURCES})
  torq_test_flags(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  gtest_discover_tests(${name} ${filter}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# torq_sanitize(TARGET [thread]): build one target under AddressSanitizer and UBSan
# (or ThreadSanitizer), stopping at the first report.
function(torq_sanitize target)
  if(ARGV1 STREQUAL "thread")
    set(flags -fsanitize=thread)
  else()
    set(flags -fsanitize=address,undefined -fno-sanitize-recover=all)
  endif()
  target_compile_options(${target} PRIVATE ${flags} -fno-omit-frame-pointer)
  target_link_options(${target} PRIVATE ${flags})
endfunction()

# torq_sanitized_test(TARGET [thread]): the same for a test program of its own sources (see
# torq_test_flags); the code under test comes from a sanitized library built with the product's flags.
function(torq_sanitized_test target)
  torq_sanitize(${target} ${ARGV1})
  torq_test_flags(${target})
endfunction()
