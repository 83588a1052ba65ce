# End-to-end: the event poll of the real daemon against the RAID and application-library
# stand-ins; once more against the daemon's AddressSanitizer+UBSan and ThreadSanitizer builds.
torq_gtest(calvoran_raidevents_test SOURCES Calvoran_raidEvents_test.cpp LIBS torq_rootfs LABELS calvoran TIMEOUT 300
  FILTER -CalvoranRaidEvents.DocumentedScenario) # registered in armhf_tests.cmake
target_compile_definitions(calvoran_raidevents_test PRIVATE CALVORAN_BIN="$<TARGET_FILE:Calvoran>"
  CALVORAN_EXAMPLES="${CMAKE_CURRENT_BINARY_DIR}/examples")
add_dependencies(calvoran_raidevents_test Calvoran)

foreach(variant "asan;ASAN_OPTIONS=detect_leaks=1:use_sigaltstack=0" "tsan;TSAN_OPTIONS=halt_on_error=0")
  list(GET variant 0 name)
  list(GET variant 1 environment)
  if(TARGET Calvoran_${name})
    add_executable(calvoran_raidevents_${name}_test Calvoran_raidEvents_test.cpp)
    target_compile_definitions(calvoran_raidevents_${name}_test PRIVATE CALVORAN_BIN="$<TARGET_FILE:Calvoran_${name}>"
      CALVORAN_SANITIZED)
    target_link_libraries(calvoran_raidevents_${name}_test PRIVATE torq_rootfs GTest::gtest_main)
    add_dependencies(calvoran_raidevents_${name}_test Calvoran_${name})
    gtest_discover_tests(calvoran_raidevents_${name}_test TEST_PREFIX ${name}.
      DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS calvoran ENVIRONMENT "${environment}")
  endif()
endforeach()
