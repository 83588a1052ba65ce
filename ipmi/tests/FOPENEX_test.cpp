#include "FOPENEX.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs each test in a scratch current directory and puts a uniquely named file
// beside the test program; removes both afterwards.
class FopenexTest : public ::testing::Test {
 protected:
  // The process ID in both names keeps concurrent runs apart. The old directory is saved so
  // TearDown can return to it before deleting the scratch tree.
  void SetUp() override {
    oldDir_ = fs::current_path();
    const std::string tag = std::to_string(getpid());
    scratch_ = fs::temp_directory_path() / ("fopenex_" + tag);
    fs::create_directories(scratch_);
    fs::current_path(scratch_);
    name_ = "fopenex_" + tag + ".ini";
    // The directory of the executable, read from the /proc/self/exe link, joined with the same
    // name, so one name can be found in two places.
    home_ = fs::read_symlink("/proc/self/exe").parent_path() / name_;
  }
  void TearDown() override {
    fs::current_path(oldDir_);
    fs::remove_all(scratch_);
    // The file beside the program lies outside scratch_, so it is removed separately; fs::remove
    // returns false without throwing when it was never written.
    fs::remove(home_);
  }
  static void Write(const fs::path& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "w");
    // ASSERT in a void helper only returns from Write, so the calling test continues and fails on
    // its own expectations.
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text, f);
    std::fclose(f);
  }
  static std::string ReadAndClose(FILE* f) {
    if (f == nullptr) return "<none>";
    char line[64] = {0};
    // Only the first line, at most 63 characters, is compared; an empty file gives an empty
    // string.
    if (std::fgets(line, sizeof line, f) == nullptr) line[0] = 0;
    std::fclose(f);
    return line;
  }
  fs::path oldDir_, scratch_, home_;
  std::string name_;
};

TEST_F(FopenexTest, FindsFileInCurrentDirectoryFirstThenBesideProgram) {
  Write(home_, "home");
  // With only the copy beside the program present, fopenex falls back to it. Once a
  // current-directory copy exists it wins for fopenex, while fopenexx and fopenhome still choose
  // the copy beside the program.
  EXPECT_EQ(ReadAndClose(fopenex(name_.c_str(), "r")), "home");
  Write(scratch_ / name_, "here");
  EXPECT_EQ(ReadAndClose(fopenex(name_.c_str(), "r")), "here");
  EXPECT_EQ(ReadAndClose(fopenexx(name_.c_str(), "r")), "home");
  EXPECT_EQ(ReadAndClose(fopenhome(name_.c_str(), "r")), "home");
}

TEST_F(FopenexTest, FopenexxFallsBackToCurrentDirectory) {
  Write(scratch_ / name_, "here");
  EXPECT_EQ(ReadAndClose(fopenexx(name_.c_str(), "r")), "here");
  EXPECT_EQ(fopenhome(name_.c_str(), "r"), nullptr);
}

TEST_F(FopenexTest, PathWithDirectoriesIsLookedForBesideProgramUnderItsLastComponent) {
  Write(home_, "home");
  const std::string path = "no/such/dir/" + name_;
  EXPECT_EQ(ReadAndClose(fopenex(path.c_str(), "r")), "home");
  EXPECT_EQ(ReadAndClose(fopenhome(("/elsewhere/" + name_).c_str(), "r")), "home");
}

TEST_F(FopenexTest, MissingFileOrPathGivesNone) {
  EXPECT_EQ(fopenex(name_.c_str(), "r"), nullptr);
  EXPECT_EQ(fopenexx(name_.c_str(), "r"), nullptr);
  EXPECT_EQ(fopenex(nullptr, "r"), nullptr);
  EXPECT_EQ(fopenhome(nullptr, "r"), nullptr);
}

TEST_F(FopenexTest, LinkTargetIsCutToItsRoomWithTerminator) {
  const fs::path link = scratch_ / "link";
  // The target need not exist: LinkDirectory reads the link text and cuts it at its last slash.
  fs::create_symlink("/abc/defgh/ijklmnop/program", link);
  EXPECT_EQ(LinkDirectory(link.c_str(), 4096), "/abc/defgh/ijklmnop");
  // Room for 15 characters and the terminator: "/abc/defgh/ijkl".
  EXPECT_EQ(LinkDirectory(link.c_str(), 16), "/abc/defgh");
  // A path that cannot be read as a link gives "."; a target directly under the root keeps its
  // slash and gives "/".
  EXPECT_EQ(LinkDirectory((scratch_ / "missing").c_str(), 4096), ".");
  fs::create_symlink("/program", scratch_ / "rootlink");
  EXPECT_EQ(LinkDirectory((scratch_ / "rootlink").c_str(), 4096), "/");
}

}  // namespace
