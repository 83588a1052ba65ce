# The tree frame, the tree file and the MegaRAID cache's controller stage, against fake builders.
torq_gtest(calvoran_tree_test SOURCES tests/rst_tree_test.cpp LIBS calvoran_core LABELS calvoran TIMEOUT 60)

# The same under the sanitizer builds of the daemon's core, when they are made.
foreach(name asan tsan)
  if(TARGET calvoran_core_${name})
    add_executable(calvoran_tree_${name}_test tests/rst_tree_test.cpp)
    target_link_libraries(calvoran_tree_${name}_test PRIVATE calvoran_core_${name} GTest::gtest_main)
    torq_test_flags(calvoran_tree_${name}_test)
    target_compile_options(calvoran_tree_${name}_test PRIVATE -Wno-maybe-uninitialized)
    gtest_discover_tests(calvoran_tree_${name}_test TEST_PREFIX ${name}.
      DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS calvoran)
  endif()
endforeach()
