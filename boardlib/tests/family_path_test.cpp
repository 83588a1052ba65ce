// Board family detection against a temporary root: the cache file, the FRU EEPROM behind the
// stand-in I2C library and the boot loader's environment on the flash.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stand-in I2C library sits beside the board library's build folder.
std::string i2c_library() {
  std::string lib = getenv("BOARDLIB") ? getenv("BOARDLIB") : "";
  return lib.substr(0, lib.rfind('/')) + "/../platform/boardhost/libi2c.so";
}

// Returns the two's complement of the byte sum, so the covered bytes plus this one add up to zero
// mod 256. The header bytes {1,0,0,0,1,0,0} sum to 2 and give 0xFE.
uint8_t checksum(const uint8_t* p, size_t n) {
  uint8_t s = 0;
  while (n--) s = static_cast<uint8_t>(s + *p++);
  return static_cast<uint8_t>(-s);
}

// A mainboard FRU whose product area holds the eight fields before the family id.
Bytes fru_image(const std::string& family) {
  // In the header, byte 0 is the format version, byte 4 is the product area's offset in 8-byte
  // units, and byte 7 is the checksum over bytes 0 to 6.
  Bytes img(256, 0);
  img[0] = 1;
  img[4] = 1;   // product area at 8
  img[7] = checksum(img.data(), 7);
  // The area opens with a version byte, a length byte that is filled in below, and a zero byte.
  // Each field is a type/length byte (0xC0 with the length in the low six bits) followed by its
  // characters.
  Bytes area = {1, 0, 0};
  for (const char* f : {"Maker", "Board", "P-123", "A1", "S1", "", "", "C1"}) {
    area.push_back(static_cast<uint8_t>(0xC0 | strlen(f)));
    area.insert(area.end(), f, f + strlen(f));
  }
  // An empty family gives a bare 0xC0, a field of length zero.
  area.push_back(static_cast<uint8_t>(0xC0 | family.size()));
  area.insert(area.end(), family.begin(), family.end());
  area.push_back(0xC1);
  while ((area.size() + 1) % 8) area.push_back(0);
  area.push_back(0);
  // The area length is in 8-byte units: 40 / 8 = 5 for the default image. It is set before the
  // checksum so that the sum covers it.
  area[1] = static_cast<uint8_t>(area.size() / 8);
  area.back() = checksum(area.data(), area.size() - 1);
  std::copy(area.begin(), area.end(), img.begin() + 8);
  return img;
}

class FamilyPathTest : public BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    char tmpl[] = "/tmp/boardlib-root-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    // These are the folders the library's paths are resolved under; mkdir results are not checked.
    for (const char* d : {"/tmp", "/dev", "/usr", "/usr/local", "/usr/local/lib"}) mkdir((root_ + d).c_str(), 0755);
    // The library finds the cache, the flash and the I2C library under TORQ_ROOT, which the reads
    // and unlinks in the tests below depend on.
    setenv("TORQ_ROOT", root_.c_str(), 1);
    const std::string link = root_ + "/usr/local/lib/libi2c.so";
    ASSERT_EQ(symlink(i2c_library().c_str(), link.c_str()), 0);
    // Held open here, so the library's own loads share the stand-in's state.
    i2c_ = dlopen(link.c_str(), RTLD_NOW);
    ASSERT_NE(i2c_, nullptr) << dlerror();
    reset_ = reinterpret_cast<void (*)(const uint8_t*)>(dlsym(i2c_, "i2c_standin_reset"));
    fail_ = reinterpret_cast<void (*)(int, int)>(dlsym(i2c_, "i2c_standin_fail"));
    transfers_ = reinterpret_cast<int (*)()>(dlsym(i2c_, "i2c_standin_transfers"));
    transfer_ = reinterpret_cast<int (*)(int, uint8_t*, uint8_t*, uint8_t*, uint8_t*)>(dlsym(i2c_, "i2c_standin_transfer"));
    ASSERT_TRUE(reset_ && fail_ && transfers_ && transfer_);
    // Every test in this fixture starts with an EEPROM that names family 3863.
    eeprom(fru_image("3863"));
  }
  void TearDown() override {
    if (i2c_) dlclose(i2c_);
    unsetenv("TORQ_ROOT");
    // The root is quoted for the shell; it comes from mkdtemp's template, so it holds no quote.
    const std::string cmd = "rm -rf '" + root_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << root_;
  }
  void eeprom(const Bytes& img) { reset_(img.data()); }
  void write(const std::string& rel, const std::string& text) { std::ofstream(root_ + rel) << text; }
  std::string read(const std::string& rel) {
    std::ifstream in(root_ + rel);
    if (!in) return "<none>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The flash with a boot environment at 0x40000 (after its checksum word).
  void flash(const Bytes& env) {
    // The image is 0x4FFFC bytes, all zero-filled, so the checksum word stays zero and 0xFFF8
    // bytes of environment space follow it.
    Bytes image(0x40000 + 4 + 0xFFF8, 0);
    std::copy(env.begin(), env.end(), image.begin() + 0x40004);
    std::ofstream(root_ + "/dev/mtd0", std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  }
  static Bytes env(const std::string& text) {
    // Turns "a=1|b=2" into "a=1", NUL, "b=2", NUL, NUL: each entry ends with a NUL and an empty
    // entry ends the list.
    Bytes b(text.begin(), text.end());
    for (auto& c : b)
      if (c == '|') c = 0;
    b.push_back(0);
    b.push_back(0);
    return b;
  }
  std::string family(int* length = nullptr) {
    char buf[32];
    // The '#' fill shows which bytes were written. Only 12 bytes are offered, exactly room for
    // sdrcfg_3863 and its terminator, and strnlen stops at 12 if no terminator was written.
    memset(buf, '#', sizeof buf);
    const int n = LIBFN(getFamilyPath)(buf, 12);
    if (length) *length = n;
    return std::string(buf, strnlen(buf, 12));
  }

  std::string root_;
  void* i2c_ = nullptr;
  void (*reset_)(const uint8_t*) = nullptr;
  void (*fail_)(int, int) = nullptr;
  int (*transfers_)() = nullptr;
  int (*transfer_)(int, uint8_t*, uint8_t*, uint8_t*, uint8_t*) = nullptr;
};

TEST_F(FamilyPathTest, BufferMustHoldTheNameAndTerminator) {
  char buf[16];
  memset(buf, '#', sizeof buf);
  // The size is one byte short of the 12 the name needs, so the call returns 0, leaves every byte
  // '#' and makes no I2C transfer. A null buffer gives the same result.
  EXPECT_EQ(LIBFN(getFamilyPath)(buf, 11), 0);
  EXPECT_EQ(LIBFN(getFamilyPath)(nullptr, 12), 0);
  EXPECT_EQ(std::string(buf, 16), std::string(16, '#'));
  EXPECT_EQ(transfers_(), 0);
  int n = 0;
  EXPECT_EQ(family(&n), "sdrcfg_3863");
  // The returned count is the name's length without the terminator.
  EXPECT_EQ(n, 11);
}

TEST_F(FamilyPathTest, CachedIdAnswersWithoutI2c) {
  // Only the leading 3863 decides the family. The name matches, no EEPROM read happens and the
  // trailing text stays in the file.
  write("/tmp/sdrrid", "3863xyz");
  EXPECT_EQ(family(), "sdrcfg_3863");
  EXPECT_EQ(transfers_(), 0);
  EXPECT_EQ(read("/tmp/sdrrid"), "3863xyz") << "the cache is not rewritten";
}

TEST_F(FamilyPathTest, FruIdIsCachedExactly) {
  // Cached text that names no family is ignored: the FRU is read and the cache is overwritten with
  // exactly the id.
  write("/tmp/sdrrid", "junk");
  EXPECT_EQ(family(), "sdrcfg_3863");
  EXPECT_EQ(read("/tmp/sdrrid"), "3863");
  // The EEPROM is read in eight 32-byte chunks, each after writing {0, offset}.
  ASSERT_EQ(transfers_(), 8);
  // Eight chunks of 32 bytes cover the 256-byte image, so the last chunk writes offset 224.
  for (int i = 0; i < 8; ++i) {
    uint8_t wlen, w0, w1, rlen;
    ASSERT_EQ(transfer_(i, &wlen, &w0, &w1, &rlen), 0);
    EXPECT_EQ(wlen, 2);
    EXPECT_EQ(w0, 0);
    EXPECT_EQ(w1, 32 * i);
    EXPECT_EQ(rlen, 32);
  }
}

// FRU contents that name no known family give the default, write no cache and do not fall
// back to the flash (which names 3863 here).
TEST_F(FamilyPathTest, BadFruGivesTheDefault) {
  // The flash names 3863, so any fallback to it would show as sdrcfg_3863 instead of the default.
  flash(env("bootdelay=3|sdrrid=3863"));
  Bytes bad_sum = fru_image("3863");
  bad_sum[7] ^= 1;
  Bytes bad_area = fru_image("3863");
  // Byte 20 lies inside the Board field's characters, so flipping 0x40 breaks the area sum.
  bad_area[20] ^= 0x40;
  Bytes area_past_end = fru_image("3863");
  // Offset 31 puts the area at byte 248. Byte 4 grew by 30, so lowering byte 7 by 30 keeps the
  // header sum at zero.
  area_past_end[4] = 31;   // area at 248: its fields would run past the EEPROM
  area_past_end[7] = static_cast<uint8_t>(area_past_end[7] - 30);
  area_past_end[248] = 1;
  area_past_end[249] = 0;
  // A field length of 63 at byte 251 would run to byte 314.
  area_past_end[251] = 0x3F;
  Bytes long_area = fru_image("3863");
  // 40 units of 8 bytes make 320 bytes, more than the 256-byte EEPROM holds.
  long_area[9] = 40;       // area length 320 bytes
  Bytes no_end = fru_image("3863");
  no_end[9] = 0;           // no length: the walk ends at the EEPROM's end
  // From byte 16 on, every byte is a type/length byte of length 5, so no 0xC1 marker is met before
  // byte 256.
  for (size_t i = 16; i < 256; ++i) no_end[i] = 0x05;
  const struct {
    const char* name;
    Bytes image;
  } cases[] = {
      {"five characters", fru_image("38630")}, {"unknown family", fru_image("3864")},
      {"empty field", fru_image("")},           {"header sum", bad_sum},
      {"area sum", bad_area},                   {"area past the end", area_past_end},
      {"area longer than the EEPROM", long_area}, {"fields past the end", no_end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    eeprom(c.image);
    // Each bad image gives sdrcfg_3862 and leaves no cache file.
    EXPECT_EQ(family(), "sdrcfg_3862");
    EXPECT_EQ(read("/tmp/sdrrid"), "<none>");
  }
}

TEST_F(FamilyPathTest, UnreadableFruFallsBackToTheEnvironment) {
  flash(env("bootdelay=3|sdrrid=3863|ethaddr=00:11"));
  // The read fails at chunk index 3 (the first argument). The id then comes from the flash
  // environment and is written to the cache.
  fail_(3, 5);
  EXPECT_EQ(family(), "sdrcfg_3863");
  EXPECT_EQ(read("/tmp/sdrrid"), "3863");
  EXPECT_EQ(transfers_(), 4) << "the read stops at the failed chunk";
  unlink((root_ + "/tmp/sdrrid").c_str());
  // With both the cache and the I2C library link gone, the environment still supplies 3863.
  unlink((root_ + "/usr/local/lib/libi2c.so").c_str());
  EXPECT_EQ(family(), "sdrcfg_3863") << "no I2C library";
}

TEST_F(FamilyPathTest, EnvironmentWithoutUsableIdGivesTheDefault) {
  // The default EEPROM names 3863, yet every case expects the default, so with this setting the
  // FRU supplies no id and each case rests on the environment alone.
  fail_(-2, 1);
  // "38630" is one character too long. A leading empty entry ends the list before sdrrid is
  // reached. The erased area is all 0xFF with no NUL at all.
  const struct {
    const char* name;
    Bytes env;
  } cases[] = {
      {"value too long", env("sdrrid=38630")},
      {"no key", env("bootdelay=3|ethaddr=00:11")},
      {"empty first string", env("|sdrrid=3863")},
      {"erased", Bytes(0xFFF8, 0xFF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    flash(c.env);
    EXPECT_EQ(family(), "sdrcfg_3862");
    EXPECT_EQ(read("/tmp/sdrrid"), "<none>");
  }
  // Without the flash file, the default still comes back.
  unlink((root_ + "/dev/mtd0").c_str());
  EXPECT_EQ(family(), "sdrcfg_3862") << "no flash";
}

}  // namespace
