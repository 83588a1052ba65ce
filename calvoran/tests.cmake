# Unit tests of the frame's facilities and of the update pass (against fake tree units).
torq_gtest(calvoran_log_test SOURCES rst_log_test.cpp LIBS calvoran_core LABELS calvoran TIMEOUT 60)
torq_gtest(calvoran_worker_test SOURCES Calvoran_MainWorker_test.cpp LIBS calvoran_core LABELS calvoran TIMEOUT 60)

# End-to-end: the real daemon, each test in its own temporary root, in parallel. The same tests
# run against an AddressSanitizer+UndefinedBehaviorSanitizer build and a ThreadSanitizer build.
torq_gtest(calvoran_e2e_test SOURCES Calvoran_test.cpp LABELS calvoran TIMEOUT 120)
target_compile_definitions(calvoran_e2e_test PRIVATE CALVORAN_BIN="$<TARGET_FILE:Calvoran>")
add_dependencies(calvoran_e2e_test Calvoran)
