/*
 * Test helpers: one board library per process, loaded from BOARDLIB, the board family from
 * BOARDLIB_FAMILY, and checks run in a forked child on a freshly reloaded library.
 */
#include "test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

boardhost::BoardLibrary& board_library() {
  static const char* path = getenv("BOARDLIB");
  static boardhost::BoardLibrary lib(path ? path : "BOARDLIB is not set");
  return lib;
}

int board_family() {
  const char* f = getenv("BOARDLIB_FAMILY");
  return f ? atoi(f) : 0;
}

void expect_in_fresh_child(const std::function<bool()>& check) {
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(board_library().reload() && check() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "check failed in the child";
}
