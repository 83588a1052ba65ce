#include "STRTRIM.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct TrimCase {
  const char* source;
  unsigned int most;
  unsigned int flags;
  const char* expected;
  const char* expectedInPlace;  // null: as expected
};

constexpr TrimCase kCopyCases[] = {
    {"  a\"b  ", 0, STRTRIM_LEFT | STRTRIM_RIGHT, "a_b", nullptr},
    {"  a\"b  ", 0, STRTRIM_RIGHT, "  a_b", nullptr},
    {"  a\"b  ", 0, STRTRIM_LEFT, "a_b  ", nullptr},
    {"  a\"b  ", 0, 0, "  a_b  ", nullptr},
    {"abcdef", 3, 0, "abc", "abcdef"},  // nothing dropped in place: no terminator at the cut
    {"ab   cdef", 4, STRTRIM_RIGHT, "ab", nullptr},                     // trailing spaces counted within the cut
    {"     ", 0, STRTRIM_LEFT | STRTRIM_RIGHT, "", nullptr},
    {"\x01\x1F\x7F\x80\xFF~ ", 0, 0, "_____~ ", nullptr},              // control, DEL, high bytes
    {"tab\there", 0, STRTRIM_LEFT | STRTRIM_RIGHT, "tab_here", nullptr},  // only 20h counts as a space
    {"", 0, STRTRIM_LEFT | STRTRIM_RIGHT, "", nullptr},
};

TEST(Strtrim, CleansAndTrimsIntoDestination) {
  for (const TrimCase& c : kCopyCases) {
    char destination[64];
    std::memset(destination, '#', sizeof destination);
    std::string source = c.source;
    EXPECT_EQ(strtrim(destination, source.data(), c.most, c.flags), destination);
    EXPECT_STREQ(destination, c.expected) << '"' << c.source << "\" flags " << c.flags;
    EXPECT_EQ(source, c.source) << "source must stay untouched";
  }
}

TEST(Strtrim, CleansInPlaceLikeACopy) {
  for (const TrimCase& c : kCopyCases) {
    std::string buffer = c.source;
    EXPECT_EQ(strtrim(nullptr, buffer.data(), c.most, c.flags), buffer.data());
    EXPECT_STREQ(buffer.c_str(), c.expectedInPlace ? c.expectedInPlace : c.expected)
        << '"' << c.source << "\" flags " << c.flags;
  }
}

TEST(Strtrim, FullWidthFieldInPlaceKeepsNoTerminator) {
  // A 4-character field directly followed by more bytes, as in a response record.
  char record[] = {'a', 'b', '\x01', 'd', 'X', 'Y', 0};
  strtrim(nullptr, record, 4, 0);
  EXPECT_EQ(std::string(record, 6), "ab_dXY");

  char trimmed[] = {'a', 'b', 'c', ' ', 'X', 'Y', 0};
  strtrim(nullptr, trimmed, 4, STRTRIM_RIGHT);
  EXPECT_STREQ(trimmed, "abc");  // a dropped space makes room for the terminator
}

TEST(Stricmp, ComparesWholeTextsWithoutCase) {
  struct {
    const char* a;
    const char* b;
    int sign;
  } const cases[] = {
      {"Test2", "test2", 0}, {"abc", "ABD", -1}, {"abd", "ABC", 1},
      {"ab", "abc", -1},     {"abc", "ab", 1},   {"", "", 0},
  };
  for (const auto& c : cases) {
    const int r = vestrimo::stricmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

}  // namespace
