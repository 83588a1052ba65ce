# The tree frame, the tree file and the MegaRAID cache's controller stage, against fake builders.
torq_gtest(calvoran_tree_test SOURCES rst_tree_test.cpp pending_parts.cpp LIBS calvoran_core LABELS calvoran TIMEOUT 60)
