# End-to-end: the daemon over MegaRAID scenarios, in the plain build (which leaves the documented
# trees under examples/megaraid-tree) and against the sanitizer builds of the daemon.
torq_gtest(calvoran_megaraid_e2e_test SOURCES Calvoran_megaraid_test.cpp LIBS torq_rootfs LABELS calvoran TIMEOUT 120
  FILTER -CalvoranMegaRaid.DocumentedTree) # registered in armhf_tests.cmake
target_compile_definitions(calvoran_megaraid_e2e_test PRIVATE CALVORAN_BIN="$<TARGET_FILE:Calvoran>"
  CALVORAN_EXAMPLES="${CMAKE_CURRENT_BINARY_DIR}/examples")
add_dependencies(calvoran_megaraid_e2e_test Calvoran)

set(megaraid_asan_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(megaraid_asan_env "ASAN_OPTIONS=detect_leaks=1:use_sigaltstack=0")
set(megaraid_tsan_flags -fsanitize=thread)
set(megaraid_tsan_env "TSAN_OPTIONS=halt_on_error=0")
foreach(name asan tsan)
  if(TARGET Calvoran_${name})
    add_executable(calvoran_megaraid_e2e_${name}_test Calvoran_megaraid_test.cpp)
    target_compile_options(calvoran_megaraid_e2e_${name}_test PRIVATE ${megaraid_${name}_flags} -Wno-maybe-uninitialized)
    target_link_options(calvoran_megaraid_e2e_${name}_test PRIVATE ${megaraid_${name}_flags})
    target_compile_definitions(calvoran_megaraid_e2e_${name}_test PRIVATE
      CALVORAN_BIN="$<TARGET_FILE:Calvoran_${name}>" CALVORAN_SANITIZED)
    target_link_libraries(calvoran_megaraid_e2e_${name}_test PRIVATE torq_rootfs GTest::gtest_main)
    add_dependencies(calvoran_megaraid_e2e_${name}_test Calvoran_${name})
    gtest_discover_tests(calvoran_megaraid_e2e_${name}_test TEST_PREFIX ${name}.
      DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 180 LABELS calvoran ENVIRONMENT "${megaraid_${name}_env}")
  endif()
endforeach()
