// Flash module headers: checks, scans, builders, checksums and the walk to the
// firmware-information module, run over an in-memory flash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fmh.h"

namespace {

// Module information as the header builder takes it (header bytes 24..61).
std::vector<u8> ModuleInfo(u16 type, u32 location, u32 size)
{
  // Each field is written little-endian at its header offset minus FMH_MODULE_INFO_OFFSET. It
  // therefore lands at its header position once the builder places the info block.
  std::vector<u8> info(FMH_MODULE_INFO_LEN, 0);
  auto put32 = [&](size_t at, u32 v) {
    for (int i = 0; i < 4; i++) info[at + i] = u8(v >> (8 * i));
  };
  info[FMH_OFF_MODULE_TYPE - FMH_MODULE_INFO_OFFSET] = u8(type);
  info[FMH_OFF_MODULE_TYPE - FMH_MODULE_INFO_OFFSET + 1] = u8(type >> 8);
  put32(FMH_OFF_LOCATION - FMH_MODULE_INFO_OFFSET, location);
  put32(FMH_OFF_MODULE_SIZE - FMH_MODULE_INFO_OFFSET, size);
  return info;
}

std::vector<u8> Header(u16 type, u16 blocks, u32 location = 0, u32 size = 0)
{
  std::vector<u8> h(FMH_SIZE);
  // The block count goes into the upper 16 bits of the builder's size argument.
  CreateFMH(h.data(), u32(blocks) << 16, ModuleInfo(type, location, size).data());
  return h;
}

// The checksum byte is cleared first, so a header changed by a test passes the checksum again.
// Only the change under test can then fail it.
void Reseal(std::vector<u8>& h)
{
  h[FMH_OFF_CHECKSUM] = 0;
  h[FMH_OFF_CHECKSUM] = CalculateModule100(h.data(), FMH_SIZE);
}

TEST(FlashHeader, BuiltHeadersPassTheirChecks)
{
  auto h = Header(MODULE_FMH_FIRMWARE, 1, 0x100, 42);
  // A valid header is returned as its own address. Version 1.8, header size 0x40 and the 0xAA 0x55
  // end bytes are what CreateFMH writes.
  EXPECT_EQ(CheckForNormalFMH(h.data()), h.data());
  EXPECT_EQ(h[FMH_OFF_MAJOR], 1);
  EXPECT_EQ(h[FMH_OFF_MINOR], 8);
  EXPECT_EQ(h[FMH_OFF_HDR_SIZE], 0x40);
  EXPECT_EQ(h[62], 0xAA);
  EXPECT_EQ(h[63], 0x55);

  u8 alt[ALT_FMH_SIZE];
  CreateAlternateFMH(alt, 0x8000);
  EXPECT_EQ(CheckForAlternateFMH(alt), 0x8000u);
}

TEST(FlashHeader, RejectsDamagedNormalHeaders)
{
  struct Case {
    const char* what;
    void (*damage)(std::vector<u8>&);
  } cases[] = {
      {"signature", [](std::vector<u8>& h) { h[3] = 'X'; Reseal(h); }},
      {"big-endian end signature", [](std::vector<u8>& h) { h[62] = 0x55; h[63] = 0xAA; Reseal(h); }},
      {"checksum", [](std::vector<u8>& h) { h[FMH_OFF_CHECKSUM]++; }},
      {"erased", [](std::vector<u8>& h) { std::fill(h.begin(), h.end(), 0xFF); }},
  };
  for (const auto& c : cases) {
    auto h = Header(MODULE_FMH_FIRMWARE, 1);
    c.damage(h);
    EXPECT_EQ(CheckForNormalFMH(h.data()), nullptr) << c.what;
  }
}

TEST(FlashHeader, RejectsDamagedAlternateHeaders)
{
  struct Case {
    const char* what;
    int byte;
    u8 value;
  } cases[] = {{"signature", 9, 'm'}, {"end signature order", 0, 0x55}, {"checksum", 2, 0}};
  for (const auto& c : cases) {
    u8 alt[ALT_FMH_SIZE];
    CreateAlternateFMH(alt, 0x8000);
    alt[c.byte] = c.value;
    EXPECT_EQ(CheckForAlternateFMH(alt), NO_ALT_FMH) << c.what;
  }
}

TEST(FlashHeader, ScansABlockHeldInMemory)
{
  const u32 len = FLASH_BLOCK_SIZE;
  struct Case {
    u32 header_at;   // where the normal header is placed (none when ~0)
    u32 link;        // alternate header offset (none when ~0)
    bool found;
  } cases[] = {
      {0, ~0u, true},
      {0x8000, 0x8000, true},
      {0x8000, 0x18000, true},        // beyond the block: taken modulo its length
      {0x8000, 0x4000, false},        // link to a place without a header
      {len - 48, len - 48, false},    // less than a header's length left
      {0x8000, ~0u, false},
  };
  for (const auto& c : cases) {
    std::vector<u8> block(len, 0xFF);
    auto h = Header(MODULE_FMH_FIRMWARE, 1);
    // For the case at len - 48 the header does not fit and is not copied. The link then points at
    // erased bytes with too little room for a header.
    if (c.header_at + FMH_SIZE <= len)
      std::memcpy(&block[c.header_at], h.data(), FMH_SIZE);
    if (c.link != ~0u)
      CreateAlternateFMH(&block[len - ALT_FMH_SIZE], c.link);
    const u8* got = ScanforFMH(block.data(), len);
    if (c.found)
      EXPECT_EQ(got, &block[c.header_at]) << std::hex << c.link;
    else
      EXPECT_EQ(got, nullptr) << std::hex << c.link;
  }
  // A buffer shorter than one header yields nullptr, because no position can hold a whole header.
  std::vector<u8> tiny(FMH_SIZE - 1, 0);
  EXPECT_EQ(ScanforFMH(tiny.data(), u32(tiny.size())), nullptr);
}

TEST(Checksum, EightBitSumAndCrc32)
{
  const u8 bytes[] = {1, 2, 3};
  // 0xFA is 256 minus the byte sum 1+2+3 = 6, so the data plus its checksum add to zero mod 256.
  // An empty range gives 0.
  EXPECT_EQ(CalculateModule100(bytes, 3), 0xFA);
  EXPECT_EQ(CalculateModule100(bytes, 0), 0);

  const char* check = "123456789";
  EXPECT_EQ(CalculateCRC32(reinterpret_cast<const u8*>(check), 9), 0xCBF43926u);
  EXPECT_EQ(CalculateCRC32(bytes, 0), 0u);
  u32 crc;
  BeginCRC32(&crc);
  // Feeding the same nine bytes one at a time must give the same CRC as the one-call form.
  for (int i = 0; i < 9; i++) DoCRC32(&crc, u8(check[i]));
  EndCRC32(&crc);
  EXPECT_EQ(crc, 0xCBF43926u);
}

TEST(FirmwareInfoText, FixedTexts)
{
  char buf[FWINFO_MAX];
  // The buffer is filled with 'x' first, so strlen of 67 proves FillDummyFWinfo wrote its own
  // terminator.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(FillDummyFWinfo(buf), 1);
  EXPECT_EQ(std::strlen(buf), 67u);
  EXPECT_EQ(sizeof(FWINFO_NO_MTD) - 1, 115u);
}

TEST(FirmwareInfoText, BootedImageFromCommandLine)
{
  struct Case {
    const char* cmdline;
    int image;
  } cases[] = {
      {"console=ttyS0 imagebooted=2 quiet", 2}, {"imagebooted=1", 1}, {"imagebooted=3", -1},
      {"imagebooted quiet=2", 2},  // the first '=' after the key decides
      {"root=/dev/ram imagebooted", -1}, {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseImageBooted(c.cmdline), c.image) << c.cmdline;
}

// An in-memory flash of two images plus a little; reads beyond it fail.
class ImageWalk : public ::testing::Test {
 public:
  // These fields are static because Read is handed over as a plain function pointer in flash_desc,
  // which carries no context.
  static std::vector<u8> flash;
  static std::vector<u64> reads;
  static bool short_reads;

  void SetUp() override
  {
    flash.assign(IMAGE2_BASE + 40 * FLASH_BLOCK_SIZE, 0xFF);
    reads.clear();
    short_reads = false;
    kshim_reset();
  }

  static int Read(long long from, size_t len, size_t* returned, u8* buf)
  {
    reads.push_back(u64(from));
    // Out-of-range reads return -22 (-EINVAL) without touching buf, just as a failed device read
    // would.
    if (from < 0 || u64(from) + len > flash.size()) return -22;
    std::memcpy(buf, &flash[from], len);
    *returned = short_reads ? len - 1 : len;
    return 0;
  }

  void Put(u64 at, const std::vector<u8>& bytes) { std::memcpy(&flash[at], bytes.data(), bytes.size()); }
  void PutText(u64 at, const std::string& s) { std::memcpy(&flash[at], s.data(), s.size()); }
  u64 Block(u64 base, u32 b) { return base + u64(b) * FLASH_BLOCK_SIZE; }

  std::string Locate(u64 base, int* len)
  {
    // The 16 bytes past FWINFO_MAX are guard bytes set to 0x5A. Any change to them shows that
    // LocateFirmwareInfo wrote beyond its buffer.
    char text[FWINFO_MAX + 16];
    std::memset(text, 0x5A, sizeof text);
    struct flash_desc desc = {Read};
    *len = LocateFirmwareInfo(base, &desc, text);
    for (size_t i = FWINFO_MAX; i < sizeof text; i++)
      EXPECT_EQ(text[i], 0x5A) << "text buffer overrun";
    return *len > 0 ? std::string(text, size_t(*len)) : std::string();
  }
};
std::vector<u8> ImageWalk::flash;
std::vector<u64> ImageWalk::reads;
bool ImageWalk::short_reads;

TEST_F(ImageWalk, ChainedModuleCountsFromEndOfPreviousModule)
{
  // A walk that skipped four blocks from the chained header at block 2 would reach block 6 and
  // return FW_B. Only FW_A at block 4 passes.
  Put(Block(0, 2), Header(MODULE_FMH_CHAINED, 4));
  Put(Block(0, 4), Header(MODULE_FMH_FIRMWARE, 1, 0x40100, 9));
  PutText(0x40100, "FW_A=1\nxx");
  Put(Block(0, 6), Header(MODULE_FMH_FIRMWARE, 1, 0x60100, 9));  // only a wrong walk finds this
  PutText(0x60100, "FW_B=2\nyy");
  int len;
  EXPECT_EQ(Locate(0, &len), "FW_A=1\nxx");
}

TEST_F(ImageWalk, OtherModulesAreSkippedByTheirBlockCount)
{
  // Module 5 at block 0 spans 3 blocks, so the next header checked is at block 3, and the firmware
  // header at block 1 is never seen.
  Put(Block(0, 0), Header(5, 3));
  Put(Block(0, 1), Header(MODULE_FMH_FIRMWARE, 1, 0x10100, 5));  // inside module 5: skipped
  PutText(0x10100, "WRONG");
  Put(Block(0, 3), Header(7, 0));                                 // count 0: one block
  // With minor version 8 and image base 0, location 0x50000 is the absolute flash offset of the
  // text.
  Put(Block(0, 4), Header(MODULE_FMH_FIRMWARE, 1, 0x50000, 5));
  PutText(0x50000, "RIGHT");
  int len;
  EXPECT_EQ(Locate(0, &len), "RIGHT");
}

TEST_F(ImageWalk, LocationIsImageRelativeFromVersion18AndBlockRelativeBefore)
{
  struct Case {
    u8 minor;
    u64 text_at;
  } cases[] = {{7, IMAGE2_BASE + 0x30000 + 0x100}, {8, IMAGE2_BASE + 0x100}};
  for (const auto& c : cases) {
    // SetUp is called again so the second case starts from erased flash with no header left from
    // the first.
    SetUp();
    auto h = Header(MODULE_FMH_FIRMWARE, 1, 0x100, 4);
    h[FMH_OFF_MINOR] = c.minor;
    Reseal(h);
    Put(Block(IMAGE2_BASE, 3) + 0x8000, h);     // found through an alternate header
    std::vector<u8> alt(ALT_FMH_SIZE);
    CreateAlternateFMH(alt.data(), 0x8000);
    // The alternate header fills the last bytes of block 3 and links to offset 0x8000 within that
    // block.
    Put(Block(IMAGE2_BASE, 4) - ALT_FMH_SIZE, alt);
    PutText(c.text_at, "TEXT");
    int len;
    EXPECT_EQ(Locate(IMAGE2_BASE, &len), "TEXT") << int(c.minor);
  }
}

TEST_F(ImageWalk, OversizedModuleIsCutToTheTextBuffer)
{
  Put(Block(0, 0), Header(MODULE_FMH_FIRMWARE, 1, 0x100, 1000));
  // The module claims 1000 bytes. Only FWINFO_MAX are copied, and the guard check in Locate
  // confirms nothing beyond them was written.
  PutText(0x100, std::string(1000, 'k'));
  int len;
  EXPECT_EQ(Locate(0, &len), std::string(FWINFO_MAX, 'k'));
  EXPECT_EQ(len, FWINFO_MAX);
}

TEST_F(ImageWalk, FailuresGiveMinusOneAndTheirLogLine)
{
  struct Case {
    const char* what;
    void (*prepare)(ImageWalk&);
    const char* log;
  } cases[] = {
      {"erased flash", [](ImageWalk&) {}, "Unable to Locate MODULE_FMH_FIRMWARE\n"},
      {"text beyond the flash end",
       [](ImageWalk& t) { t.Put(0, Header(MODULE_FMH_FIRMWARE, 1, 0x4000000, 16)); },
       "Error reading flash in order to copy MODULE_FMH_FIRMWARE info\n"},
      {"short reads",
       [](ImageWalk& t) {
         t.Put(0, Header(MODULE_FMH_FIRMWARE, 1, 0x100, 16));
         // Every read then reports one byte fewer than asked. The header reads count as failed, so
         // the search logs that nothing was found.
         short_reads = true;
       },
       "Unable to Locate MODULE_FMH_FIRMWARE\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.prepare(*this);
    int len;
    Locate(0, &len);
    EXPECT_EQ(len, -1) << c.what;
    EXPECT_NE(std::string(kshim_log()).find(c.log), std::string::npos) << c.what;
  }
}

TEST_F(ImageWalk, SearchStaysWithinTheImageBlocks)
{
  // Image 2 runs past the end of this flash: those reads fail and count as no header.
  int len;
  // The flash ends 40 blocks into image 2, so the later block reads fail. The search must still
  // not read past IMAGE_BLOCKS blocks of the image.
  Locate(IMAGE2_BASE, &len);
  EXPECT_EQ(len, -1);
  for (u64 at : reads) EXPECT_LT(at, Block(IMAGE2_BASE, IMAGE_BLOCKS));
}

}  // namespace
