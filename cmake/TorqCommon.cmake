# Helpers shared by every subsystem's CMakeLists.txt.

if(TORQ_TARGET STREQUAL "native")
  set(TORQ_NATIVE TRUE)
else()
  set(TORQ_NATIVE FALSE)
endif()

# torq_gtest(NAME SOURCES a.cpp ... [LIBS lib ...] [LABELS l ...] [TIMEOUT s])
# A GoogleTest program registered with CTest, test by test. Native build only.
function(torq_gtest name)
  if(NOT TORQ_NATIVE)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()
