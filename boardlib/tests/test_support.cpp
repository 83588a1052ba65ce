/*
 * A process-wide board library is named by $BOARDLIB, and its family number is read from that
 * name. Checks can run in a forked child that loads the library afresh, and the parent expects
 * that child to exit with status 0.
 */
#include "test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

boardhost::BoardLibrary& board_library() {
  // Both statics are set up on the first call only, so a later change to $BOARDLIB does not move
  // the library.
  static const char* path = getenv("BOARDLIB");
  static boardhost::BoardLibrary lib(path ? path : "BOARDLIB is not set");
  return lib;
}

// The family is the number in the library's name (libqmv_sys_NNNN.so).
int board_family() {
  const char* path = getenv("BOARDLIB");
  const char* at = path ? strstr(path, "qmv_sys_") : nullptr;
  // atoi stops at the first non-digit, so "libqmv_sys_3863.so" gives 3863; an unset variable or a
  // name without the marker gives 0.
  return at ? atoi(at + strlen("qmv_sys_")) : 0;
}

void expect_in_fresh_child(const std::function<bool()>& check) {
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!board_library().reload()) {
      fprintf(stderr, "cannot load the library again: %s\n", board_library().error().c_str());
      // _exit skips atexit handlers and stdio flushing, so the child ends without the parent's
      // cleanup running in it.
      _exit(1);
    }
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "check failed in the child (status 0x" << std::hex << status << ")";
}
