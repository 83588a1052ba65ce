// Test fixture: the board library named by $BOARDLIB, loaded once
// per process by the host stand-in, and a fresh host for every test.
#pragma once
#include <gtest/gtest.h>

#include "board_host.h"
#include "host_if.h"

boardhost::BoardLibrary& board_library();
int board_family();

// Resolves an export of the loaded library, typed like its declaration.
#define LIBFN(name) (board_library().fn<decltype(&::name)>(#name))

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    boardhost::Host::instance().reset();
    ASSERT_TRUE(board_library().loaded()) << board_library().error();
  }
  boardhost::Host& host() { return boardhost::Host::instance(); }
};

// Runs `check` in a forked child, for tests that need a library whose families are not yet
// bound (it loads the library afresh); the child exits 0 when the check holds and says why on stderr otherwise.
void expect_in_fresh_child(const std::function<bool()>& check);
