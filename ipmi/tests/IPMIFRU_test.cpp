/*
 * The tests check that the FRU model scans raw FRU storage images, dumps them in a console and a
 * file format, rebuilds them byte for byte and reports a named result for every malformed or
 * truncated image. The images are built by hand from the Field, Area, Record and Image helpers, so
 * each bad case changes one known byte. ScanExact hands every image over in a heap block of
 * exactly its size, so an over-read shows under AddressSanitizer. The device tests feed
 * ReadFRUImage from a fake callback, or from a ScriptedTransport playing a BMC behind
 * CIPMI_COMM::ReadLocatorImage. Two tests depend on the installed ipmi-fru tool and on the bmc.emu
 * fixture file.
 */
#include "IPMIFRU.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "TIME_RTC.h"
#include "testing/ScriptedTransport.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- images built by hand, byte by byte, from the FRU storage layout -----

Bytes Field(unsigned char type, const Bytes& data) {
  // The type goes in the top two bits and the length in the low six. Text("CP") therefore starts
  // with 0xC2, and data longer than 63 bytes would spill into the type bits.
  Bytes f{static_cast<unsigned char>(type << 6 | data.size())};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Type 3 is text. Text("") is the single byte 0xC0, an empty field and not the C1h end mark.
Bytes Text(const std::string& s) { return Field(3, Bytes(s.begin(), s.end())); }

// The bytes from from to the smaller of to and the size are summed, and the negated sum is
// returned modulo 256. Adding the result makes the range sum to zero; for example, bytes {1, 2}
// give 0xFD.
unsigned char Zero(const Bytes& b, std::size_t from = 0, std::size_t to = std::string::npos) {
  unsigned sum = 0;
  for (std::size_t i = from; i < std::min(to, b.size()); ++i) sum += b[i];
  return static_cast<unsigned char>(-sum);
}

// An info area: its fixed bytes after format version and length, the fields, C1h,
// zero padding to a multiple of 8 and the checksum.
Bytes Area(const Bytes& fixed, const std::vector<Bytes>& fields, bool endMark = true) {
  // Byte 1 is a placeholder until the padded size is known. For example, Area({0x17},
  // {Text("CP")}) is 1, 0, 0x17, 0xC2, 'C', 'P', 0xC1, then the checksum byte. That makes exactly
  // 8 bytes, so byte 1 becomes 1.
  Bytes a{1, 0};
  a.insert(a.end(), fixed.begin(), fixed.end());
  for (const Bytes& f : fields) a.insert(a.end(), f.begin(), f.end());
  if (endMark) a.push_back(0xC1);
  a.push_back(0);
  while (a.size() % 8) a.push_back(0);
  a[1] = static_cast<unsigned char>(a.size() / 8);
  // The last byte is the checksum, whether it is the pushed slot or the last padding byte, since
  // every padding byte is zero.
  a.back() = Zero(a, 0, a.size() - 1);
  return a;
}

Bytes Record(unsigned char type, bool last, const Bytes& data) {
  // The header is type, format, data length, data checksum and header checksum. Format 0x02 gains
  // 0x80 on the record that ends the list.
  Bytes r{type, static_cast<unsigned char>(last ? 0x82 : 0x02), static_cast<unsigned char>(data.size()), Zero(data), 0};
  r[4] = Zero(r, 0, 4);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// Common header and the parts in order; empty parts are absent.
Bytes Image(const Bytes& internalUse, const Bytes& chassis, const Bytes& board, const Bytes& product,
            const std::vector<Bytes>& records) {
  // Each present part is placed at the current end, and its offset is written in 8-byte units into
  // header bytes 1 to 4; the record offset goes into byte 5. The offsets are exact only because
  // every part before the records is a multiple of 8 bytes. A position past 255 units would be cut
  // to one byte.
  Bytes image(8, 0);
  image[0] = 1;
  const Bytes* parts[] = {&internalUse, &chassis, &board, &product};
  for (int i = 0; i < 4; ++i) {
    if (parts[i]->empty()) continue;
    image[1 + i] = static_cast<unsigned char>(image.size() / 8);
    image.insert(image.end(), parts[i]->begin(), parts[i]->end());
  }
  if (!records.empty()) {
    image[5] = static_cast<unsigned char>(image.size() / 8);
    for (const Bytes& r : records) image.insert(image.end(), r.begin(), r.end());
  }
  image[7] = Zero(image, 0, 7);
  return image;
}

// 2000-02-29 00:00:00 as minutes since 1996: 2188800 = 21 66 00h.
const Bytes kLeapDayMinutes{0x00, 0x66, 0x21};

// The layout is header 0 to 7, internal use 8 to 15, chassis 16 to 39, board 40 to 79, product 80
// to 119 and records from 120, which the record checksum cases rely on. The board holds text, BCD
// plus, binary, an empty text, a three-byte binary and a type 2 field. The product text holds a
// control byte and a zero byte.
Bytes FullImage() {
  return Image({0x01, 'A', 'B', 'C', 0x00, 0xFF, 0x7F, 0x20},
               Area({0x17}, {Text("CP-123"), Text("CS-9"), Text("custom")}),
               Area({0x00, kLeapDayMinutes[0], kLeapDayMinutes[1], kLeapDayMinutes[2]},
                    {Text("Maker"), Text("Board-X"), Field(1, {0x12, 0x34, 0x5A}), Field(0, {0xDE, 0xAD}),
                     Text(""), Field(0, {0, 0, 0}), Field(2, {0x29, 0xDC, 0xA6})}),
               Area({0x19}, {Text("Maker"), Text("Prod"), Text("PN-1"), Text("1.0"), Text("SN\x01"),
                             Field(3, {'A', 0}), Text(""), Text("cu")}),
               {Record(0x01, false, {0x10, 0x20, 0x30, 0x40}), Record(0xC1, true, {0xAA, 0x55})});
}

// Scans from a heap block of exactly the image's size, so a read past the
// image is caught under AddressSanitizer.
unsigned short ScanExact(FRU& fru, const Bytes& image, std::size_t length) {
  // At least one byte is allocated, so a zero-length scan still gets a valid pointer. A shorter
  // length scans only that prefix of the image.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[length ? length : 1]);
  if (length) std::memcpy(copy.get(), image.data(), length);
  return fru.ScanRawData(copy.get(), static_cast<unsigned int>(length));
}
unsigned short ScanExact(FRU& fru, const Bytes& image) { return ScanExact(fru, image, image.size()); }

std::string ConsoleDump(FRU& fru) {
  // Flushing before the capture keeps earlier buffered output out of the result. Flushing after it
  // makes sure everything Dump printed is in the captured text.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fru.Dump(stdout);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Dump gives the console layout on stdout and the file layout on any other stream, as the two
// expected outputs below show. open_memstream sets text and size only at fclose, and the buffer is
// then the caller's to free.
std::string FileDump(FRU& fru) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  fru.Dump(stream);
  std::fclose(stream);
  std::string result(text, size);
  std::free(text);
  return result;
}

// ---- scanning, dumping and rebuilding whole images ------------------------

TEST(FruImage, ScansEveryArea) {
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, FullImage()), FRU_OK);
  EXPECT_EQ(fru->internalUseLength, 8);
  EXPECT_EQ(fru->chassisType, 0x17);
  EXPECT_EQ(fru->chassis.fieldCount, 3);
  EXPECT_EQ(fru->board.fieldCount, 7);
  EXPECT_EQ(fru->boardLanguageCode, 0);
  EXPECT_STREQ(fru->manufacturingDate.GetAsDateTimeString(), "2000-02-29 00:00:00");
  EXPECT_EQ(fru->product.fieldCount, 8);
  EXPECT_EQ(fru->productLanguageCode, 0x19);
  ASSERT_EQ(fru->recordCount, 2);
  EXPECT_EQ(fru->records[1].typeId, 0xC1);
  EXPECT_EQ(fru->records[1].length, 2);
}

// The BCD plus serial 0x12, 0x34, 0x5A prints unquoted as "12345 ". Binary prints as a hex list,
// and a three-byte binary also gets a date. The empty text field is left out, while the type 2
// field prints an empty value. Non-printing text bytes such as 0x01 and the zero byte show as
// spaces.
TEST(FruImage, ConsoleDumpOfEveryArea) {
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, FullImage()), FRU_OK);
  EXPECT_EQ(ConsoleDump(*fru),
            "      Common Header:\n"
            "        FormatVersion            0x01\n"
            "\n"
            "      Internal Use Area:\n"
            "        FormatVersion            0x01\n"
            "        Data                     0x41,0x42,0x43,0x00,0xFF,0x7F,0x20\n"
            "\n"
            "      Chassis Info Area:\n"
            "        FormatVersion            0x01\n"
            "        ChassisType              23 = 0x17 = RackMountChassis\n"
            "        ChassisPartNumber        \"CP-123\"\n"
            "        ChassisSerialNumber      \"CS-9\"\n"
            "        ChassisCustomInfoField0  \"custom\"\n"
            "\n"
            "      Board Info Area:\n"
            "        FormatVersion            0x01\n"
            "        LanguageCode             0x00\n"
            "        ManufacturingDateTime    0x00,0x66,0x21, \"2000-02-29 00:00:00\"\n"
            "        BoardManufacturer        \"Maker\"\n"
            "        BoardProductName         \"Board-X\"\n"
            "        BoardSerialNumber        12345 \n"
            "        BoardPartNumber          0xDE,0xAD\n"
            "        BoardCustomInfoField0    0x00,0x00,0x00, \"1996-01-01 00:00:00\"\n"
            "        BoardCustomInfoField1    \n"
            "\n"
            "      Product Info Area:\n"
            "        FormatVersion            0x01\n"
            "        LanguageCode             0x19\n"
            "        ManufacturerName         \"Maker\"\n"
            "        ProductName              \"Prod\"\n"
            "        ProductPartModelNumber   \"PN-1\"\n"
            "        ProductVersion           \"1.0\"\n"
            "        ProductSerialNumber      \"SN \"\n"
            "        AssetTag                 \"A \"\n"
            "        ProductCustomInfoField0  \"cu\"\n"
            "\n"
            "      Multi Record Area:\n"
            "        Record1TypeID            0x01 = DCOutput\n"
            "        Record1Data              0x10,0x20,0x30,0x40\n"
            "        Record2TypeID            0xC1 = OEMRecord\n"
            "        Record2Data              0xAA,0x55\n"
            "\n");
}

// Text is written after "S," and binary after "B,". BCD plus fields, type 2 fields, empty fields,
// language codes and the common header are not written. The internal use area appears twice: as
// hex, and as a quoted string where 0x00, 0xFF and 0x7F become underscores.
TEST(FruImage, FileDumpOfEveryArea) {
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, FullImage()), FRU_OK);
  EXPECT_EQ(FileDump(*fru),
            "  ; Internal Use Area:\n"
            "    InternalUseArea=0x01,0x41,0x42,0x43,0x00,0xFF,0x7F,0x20\n"
            "    InternalUseAreaStr=0x01,\"ABC___ \"\n"
            "\n"
            "  ; Chassis Info Area:\n"
            "    ChassisType=23, \"RackMountChassis\"\n"
            "    ChassisPartNumber=S,CP-123\n"
            "    ChassisSerialNumber=S,CS-9\n"
            "    ChassisCustomInfoField0=S,custom\n"
            "\n"
            "  ; Board Info Area:\n"
            "    ManufacturingDateTime=B,0x00,0x66,0x21\n"
            "    BoardManufacturer=S,Maker\n"
            "    BoardProductName=S,Board-X\n"
            "    BoardPartNumber=B,0xDE,0xAD\n"
            "    BoardCustomInfoField0=B,0x00,0x00,0x00\n"
            "\n"
            "  ; Product Info Area:\n"
            "    ManufacturerName=S,Maker\n"
            "    ProductName=S,Prod\n"
            "    ProductPartModelNumber=S,PN-1\n"
            "    ProductVersion=S,1.0\n"
            "    ProductSerialNumber=S,SN \n"
            "    AssetTag=S,A \n"
            "    ProductCustomInfoField0=S,cu\n"
            "\n"
            "  ; Multi Record Area:\n"
            "    Record1=0x01,0x10,0x20,0x30,0x40\n"
            "    Record2=0xC1,0xAA,0x55\n"
            "\n");
}

// A record with no data is written as its type ID alone, with no trailing comma.
TEST(FruImage, FileDumpKeepsTheTypeIdOfARecordWithoutData) {
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, Image({}, {}, {}, {}, {Record(0xC2, false, {}), Record(0x03, true, {0x5A})})), FRU_OK);
  EXPECT_EQ(FileDump(*fru),
            "  ; Multi Record Area:\n"
            "    Record1=0xC2\n"
            "    Record2=0x03,0x5A\n"
            "\n");
}

// With no stream, Dump must return without writing; the test checks only that it gets through.
TEST(FruImage, NoStreamWritesNothing) {
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, FullImage()), FRU_OK);
  fru->Dump(nullptr);
}

// The list is static, so it is built once and shared; index 1 is used by
// EmptyAreasArePresentWithoutFields, so the order matters. The cases reach the limits: 255 record
// data bytes, 256 internal use bytes, and 15 fields of 63 bytes. In "full areas" each area is 968
// bytes, or 121 units, so the board starts at unit 122.
const std::vector<std::pair<const char*, Bytes>>& RebuildableImages() {
  static const std::vector<std::pair<const char*, Bytes>> images = {
      {"every area", FullImage()},
      {"empty areas", Image({}, Area({0x02}, {}), Area({0x00, 0, 0, 0}, {}), Area({0x00}, {}), {})},
      {"header only", Image({}, {}, {}, {}, {})},
      {"product only", Image({}, {}, {}, Area({0x19}, {Text("Only")}), {})},
      {"records only", Image({}, {}, {}, {}, {Record(0x00, false, {}), Record(0x03, true, Bytes(255, 0x5A))})},
      {"internal use of 256", Image(Bytes(256, 0x33), Area({0x01}, {Text("x1")}), {}, {}, {})},
      {"full areas",
       Image({}, Area({0x1D}, std::vector<Bytes>(15, Text(std::string(63, 'c')))),
             Area({0, 1, 2, 3}, std::vector<Bytes>(15, Field(0, Bytes(63, 0xB0)))), {}, {})},
  };
  return images;
}

TEST(FruImage, RebuildOfUnchangedImageGivesSameBytes) {
  for (const auto& [name, image] : RebuildableImages()) {
    SCOPED_TRACE(name);
    auto fru = std::make_unique<FRU>();
    ASSERT_EQ(ScanExact(*fru, image), FRU_OK);
    // The 16 extra bytes set to 0xEE catch any write past the image's length.
    Bytes rebuilt(image.size() + 16, 0xEE);
    ASSERT_EQ(fru->BuildRawData(rebuilt.data(), static_cast<unsigned int>(rebuilt.size())), FRU_OK);
    EXPECT_EQ(Bytes(rebuilt.begin(), rebuilt.begin() + image.size()), image);
    EXPECT_EQ(Bytes(rebuilt.begin() + image.size(), rebuilt.end()), Bytes(16, 0xEE)) << "wrote past the image";
  }
}

// An area holding only its fixed bytes and C1h counts as present with zero fields. The dump still
// shows the fixed values, such as chassis type 2 and the zero date at the 1996 epoch.
TEST(FruImage, EmptyAreasArePresentWithoutFields) {
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, RebuildableImages()[1].second), FRU_OK);
  EXPECT_TRUE(fru->chassis.present && fru->board.present && fru->product.present);
  EXPECT_EQ(fru->chassis.fieldCount + fru->board.fieldCount + fru->product.fieldCount, 0);
  EXPECT_EQ(ConsoleDump(*fru),
            "      Common Header:\n"
            "        FormatVersion            0x01\n"
            "\n"
            "      Chassis Info Area:\n"
            "        FormatVersion            0x01\n"
            "        ChassisType              2 = 0x02 = Unknown\n"
            "\n"
            "      Board Info Area:\n"
            "        FormatVersion            0x01\n"
            "        LanguageCode             0x00\n"
            "        ManufacturingDateTime    0x00,0x00,0x00, \"1996-01-01 00:00:00\"\n"
            "\n"
            "      Product Info Area:\n"
            "        FormatVersion            0x01\n"
            "        LanguageCode             0x00\n"
            "\n");
}

// The chassis sits at unit 41 because 320 bytes make 40 units after the header. Only 256 bytes are
// kept. The console line starts at byte 1, since byte 0 is taken as the format version, while the
// file line starts at byte 0.
TEST(FruImage, LongInternalUseAreaKeepsAndDumpsOnly256Bytes) {
  // 320 bytes of internal use data up to the chassis area at offset 41.
  Bytes internalUse(320);
  for (std::size_t i = 0; i < internalUse.size(); ++i) internalUse[i] = static_cast<unsigned char>(i);
  const Bytes image = Image(internalUse, Area({0x01}, {Text("after")}), {}, {}, {});
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, image), FRU_OK);
  EXPECT_EQ(fru->internalUseLength, 320);
  EXPECT_EQ(fru->chassis.fieldCount, 1);

  std::string expectedData;
  // The result is "0x01,0x02,...,0xFF" with commas only between items. Each item needs at most six
  // characters with its terminator.
  for (int i = 1; i < 256; ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "%s0x%02X", i > 1 ? "," : "", i);
    expectedData += item;
  }
  const std::string dump = ConsoleDump(*fru);
  EXPECT_NE(dump.find("        Data                     " + expectedData + "\n\n"), std::string::npos);
  const std::string file = FileDump(*fru);
  EXPECT_NE(file.find("InternalUseArea=0x00," + expectedData + "\n"), std::string::npos);

  // Such a model cannot be written back whole: a clear result, no bytes invented.
  Bytes out(1024);
  EXPECT_EQ(fru->BuildRawData(out.data(), static_cast<unsigned int>(out.size())), FRU_AREA_LENGTH_INVALID);
}

// ---- malformed images -----------------------------------------------------

struct BadImage {
  // BadImage pairs a description with a builder and the result ScanRawData should give. The
  // builder runs on each call, so every scan gets a fresh image.
  const char* what;
  std::function<Bytes()> image;
  unsigned short result;
};

// The image is taken by value. Without fixHeader the header checksum is left stale, which is how
// the header checksum case fails. With it, only the patched check can fail.
Bytes Patched(Bytes image, std::size_t at, unsigned char value, bool fixHeader = false) {
  image[at] = value;
  if (fixHeader) image[7] = Zero(image, 0, 7);
  return image;
}

// kChassisOnly is a 16-byte image with a 1-unit chassis area at byte 8. kBoardOnly is also 16
// bytes, with its board area at byte 8 and the six fixed board bytes at 8 to 13.
const Bytes kChassisOnly = Image({}, Area({0x17}, {Text("CP")}), {}, {}, {});
const Bytes kBoardOnly = Image({}, {}, Area({0, 0, 0, 0}, {Text("BM")}), {}, {});

// The empty and seven-byte images fail on length, but the 3-byte image with format 0 fails on the
// header, so the format byte is looked at before the length. In the area cases, byte 9 is the
// chassis length: 0 fails, and 2 would need 16 bytes where only 8 are left.
const BadImage kBadImages[] = {
    {"empty", [] { return Bytes{}; }, FRU_INVALID_RAWDATA_LENGTH},
    {"seven bytes", [] { Bytes i = FullImage(); i.resize(7); return i; }, FRU_INVALID_RAWDATA_LENGTH},
    {"format 0 before length", [] { return Bytes{0, 1, 2}; }, FRU_COMMON_HEADER_INVALID},
    {"format 0", [] { return Patched(FullImage(), 0, 0, true); }, FRU_COMMON_HEADER_INVALID},
    {"header checksum", [] { return Patched(FullImage(), 7, 0x00); }, FRU_COMMON_HEADER_INVALID},
    {"internal use past end", [] { return Patched(kChassisOnly, 1, 3, true); }, FRU_INVALID_AREA_POSITION},
    {"chassis past end", [] { return Patched(kChassisOnly, 2, 9, true); }, FRU_INVALID_AREA_POSITION},
    {"chassis header cut", [] { return Bytes(kChassisOnly.begin(), kChassisOnly.begin() + 10); },
     FRU_INVALID_AREA_POSITION},
    {"board header cut", [] { return Bytes(kBoardOnly.begin(), kBoardOnly.begin() + 13); },
     FRU_INVALID_AREA_POSITION},
    {"area length 0", [] { return Patched(kChassisOnly, 9, 0); }, FRU_AREA_LENGTH_INVALID},
    {"area truncated", [] { return Bytes(kChassisOnly.begin(), kChassisOnly.end() - 1); },
     FRU_AREA_LENGTH_INVALID},
    {"area longer than image", [] { return Patched(kChassisOnly, 9, 2); }, FRU_AREA_LENGTH_INVALID},
    {"area checksum", [] { return Patched(kChassisOnly, 8 + 7, 0x77); }, FRU_AREA_CHECKSUM_INVALID},
    {"field past area",
     [] {
       Bytes a = Area({0x17}, {Text("CP")});  // 3 fixed + C2 'C' 'P' + C1 ... checksum
       a[3] = 0xC6;                            // claims 6 bytes, the area holds 4 after it
       // The checksum is recomputed so that the area passes its checksum and the field bounds are
       // what fail.
       a.back() = Zero(a, 0, a.size() - 1);
       return Image({}, a, {}, {}, {});
     },
     FRU_FIELD_EXCEEDS_AREA},
    {"no room for end mark",
     [] {
       // A 4-character field, then empty fields (C0h) up to the checksum byte: no C1h fits.
       Bytes a{1, 2, 0x17, 0xC4, 'C', 'P', 'X', 'X', 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0};
       // The four-character field ends at byte 7 and C0h fills bytes 8 to 14, leaving only the
       // checksum byte where C1h would have to go.
       a.back() = Zero(a, 0, a.size() - 1);
       return Image({}, a, {}, {}, {});
     },
     FRU_FIELD_EXCEEDS_AREA},
    {"record header cut", [] { Bytes i = FullImage(); i.resize(i.size() - 4); return i; },
     FRU_RECORD_LENGTH_INVALID},
    {"record data cut", [] { Bytes i = FullImage(); i.pop_back(); return i; }, FRU_RECORD_LENGTH_INVALID},
    {"record header checksum", [] { Bytes i = FullImage(); i[120 + 4] ^= 1; return i; },
     FRU_RECORD_CHECKSUM_INVALID},
    {"record data checksum", [] { Bytes i = FullImage(); i[120 + 5] ^= 1; return i; },
     FRU_RECORD_CHECKSUM_INVALID},
    {"records without end of list",
     [] { return Image({}, {}, {}, {}, {Record(0xC0, false, {1}), Record(0xC0, false, {2})}); },
     FRU_INVALID_AREA_POSITION},
    {"record offset past end", [] { return Patched(FullImage(), 5, 40, true); }, FRU_INVALID_AREA_POSITION},
};

TEST(FruImage, MalformedImageGivesItsResult) {
  for (const BadImage& c : kBadImages) {
    SCOPED_TRACE(c.what);
    auto fru = std::make_unique<FRU>();
    // The image is scanned a second time only to print the name of the result when the expectation
    // fails.
    EXPECT_EQ(ScanExact(*fru, c.image()), c.result) << FRU::sRet(ScanExact(*fru, c.image()));
  }
}

TEST(FruImage, EveryTruncationGivesAResultWithoutOverRead) {
  const Bytes image = FullImage();
  auto fru = std::make_unique<FRU>();
  // Every prefix from 0 to 135 bytes must fail and yield a named result. The same FRU is reused,
  // so a scan must not depend on what the one before left behind.
  for (std::size_t length = 0; length < image.size(); ++length) {
    const unsigned short result = ScanExact(*fru, image, length);
    EXPECT_NE(result, FRU_OK) << length;
    EXPECT_STRNE(FRU::sRet(result), "") << length;
  }
}

TEST(FruImage, CorruptedBytesGiveAResultWithoutOverRead) {
  // A fixed seed makes every run repeat the same corruptions. In each round one to four random
  // bytes are overwritten, then the image is cut to a random length from 0 to its size. Only the
  // named result and a safe Dump(nullptr) are checked; over-reads are caught through ScanExact.
  std::mt19937 random(4);
  auto fru = std::make_unique<FRU>();
  for (const auto& [name, original] : RebuildableImages()) {
    for (int round = 0; round < 3000; ++round) {
      Bytes image = original;
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int f = 0; f < flips; ++f) image[random() % image.size()] = static_cast<unsigned char>(random());
      image.resize(random() % (image.size() + 1));
      EXPECT_STRNE(FRU::sRet(ScanExact(*fru, image)), "") << name;
      fru->Dump(nullptr);
    }
  }
}

TEST(FruImage, SixteenthFieldAndThirteenthRecordAreNeverRead) {
  // 15 fields fill the chassis area; what follows is not looked at, not even C1h.
  Bytes area = Area({0x17}, std::vector<Bytes>(16, Text("ab")), false);
  // Byte 48 is where a sixteenth field's type/length would sit; 0xFF claims 63 bytes running past
  // the area.
  area[3 + 15 * 3] = 0xFF;  // a sixteenth "field" that would run past the area
  area.back() = Zero(area, 0, area.size() - 1);
  auto fru = std::make_unique<FRU>();
  EXPECT_EQ(ScanExact(*fru, Image({}, area, {}, {}, {})), FRU_OK);
  EXPECT_EQ(fru->chassis.fieldCount, 15);

  // Twelve records with none flagged last, followed by a single stray byte, still scan as FRU_OK
  // with 12 records, so a thirteenth is never read.
  std::vector<Bytes> records(13, Record(0xC0, false, {7}));
  records.back() = Bytes{0xFF};  // garbage after the twelfth record
  EXPECT_EQ(ScanExact(*fru, Image({}, {}, {}, {}, records)), FRU_OK);
  EXPECT_EQ(fru->recordCount, 12);
}

TEST(FruImage, RecordFormatVersion1CountsEightByteUnits) {
  Bytes data(19);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
  // Record() has already set the data checksum over the 19 bytes. Only the format, the length and
  // the header checksum are rewritten. With format 0x81 the length counts 8-byte units including
  // the header, so 3 units give 24 minus 5, or 19 data bytes.
  Bytes record = Record(0x00, true, data);
  record[1] = 0x81;
  record[2] = 3;  // 3 x 8 bytes including the 5-byte header
  record[4] = Zero(record, 0, 4);
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, Image({}, {}, {}, {}, {record})), FRU_OK);
  EXPECT_EQ(fru->records[0].length, 19);
  EXPECT_EQ(fru->records[0].data[18], 18);
}

// ---- building from a model ------------------------------------------------

TEST(FruBuild, OneCharacterAssetTagIsWrittenAsTwoBytes) {
  // SetAsString("A") pads to two bytes, 'A' and 0, so its type/length is 0xC2 and not C1h, the end
  // mark. A fresh model writes 25 as the product language code, as the expected bytes show.
  auto fru = std::make_unique<FRU>();
  fru->product.present = 1;
  fru->product.fieldCount = 6;
  for (int i = 0; i < 5; ++i) fru->product.fields[i].SetAsString("");
  fru->product.fields[5].SetAsString("A");
  Bytes out(64, 0xEE);
  ASSERT_EQ(fru->BuildRawData(out.data(), static_cast<unsigned int>(out.size())), FRU_OK);
  const Bytes expected = Image({}, {}, {}, Area({25}, {Text(""), Text(""), Text(""), Text(""), Text(""),
                                                         Field(3, {'A', 0})}), {});
  EXPECT_EQ(Bytes(out.begin(), out.begin() + expected.size()), expected);
}

// An empty chassis area needs 8 bytes: two header bytes, the type, C1h and padding with the
// checksum. Room 16 fits it, while 10, 12 and 15 stop at the header, the end mark and the padding
// in turn. In the last case three 121-unit areas start at units 1, 122 and 243, so the records
// would start at 364, beyond a one-byte offset, whatever the room.
TEST(FruBuild, ModelThatDoesNotFitGivesItsResult) {
  struct {
    const char* what;
    std::function<void(FRU&)> change;
    unsigned int room;
    unsigned short result;
  } const cases[] = {
      {"room below header", [](FRU&) {}, 7, FRU_INVALID_RAWDATA_LENGTH},
      {"header only fits", [](FRU&) {}, 8, FRU_OK},
      {"internal use past room", [](FRU& f) { f.internalUseLength = 8; }, 15, FRU_AREA_EXCEEDS_RAWDATA},
      {"internal use of 257", [](FRU& f) { f.internalUseLength = 257; }, 1024, FRU_AREA_LENGTH_INVALID},
      {"chassis header past room", [](FRU& f) { f.chassis.present = 1; }, 10, FRU_AREA_EXCEEDS_RAWDATA},
      {"chassis end mark past room", [](FRU& f) { f.chassis.present = 1; }, 12, FRU_AREA_EXCEEDS_RAWDATA},
      {"chassis padding past room", [](FRU& f) { f.chassis.present = 1; }, 15, FRU_AREA_EXCEEDS_RAWDATA},
      {"chassis fits", [](FRU& f) { f.chassis.present = 1; }, 16, FRU_OK},
      {"field past room",
       [](FRU& f) {
         f.board.present = 1;
         f.board.fieldCount = 1;
         f.board.fields[0].SetAsString("0123456789");
       },
       24, FRU_FIELD_EXCEEDS_AREA},
      {"field longer than 63",
       [](FRU& f) {
         f.product.present = 1;
         f.product.fieldCount = 1;
         f.product.fields[0].length = 64;
       },
       1024, FRU_FIELD_LENGTH_INVALID},
      {"record past room", [](FRU& f) { f.recordCount = 1; f.records[0].length = 10; }, 20,
       FRU_RECORD_EXCEEDS_RAWDATA},
      {"record at room", [](FRU& f) { f.internalUseLength = 8; f.recordCount = 1; }, 16, FRU_AREA_EXCEEDS_RAWDATA},
      {"areas beyond one-byte offsets",
       [](FRU& f) {
         for (FRU_INFOAREA* a : {static_cast<FRU_INFOAREA*>(&f.chassis), static_cast<FRU_INFOAREA*>(&f.board),
                                 static_cast<FRU_INFOAREA*>(&f.product)}) {
           a->present = 1;
           a->fieldCount = 15;
           for (FRU_FIELD& field : a->fields) field.SetAsString(std::string(63, 'z').c_str());
         }
         f.recordCount = 1;
       },
       8192, FRU_RECORD_EXCEEDS_RAWDATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto fru = std::make_unique<FRU>();
    c.change(*fru);
    // The buffer is exactly room bytes and left uninitialised, so a write past it shows under
    // AddressSanitizer.
    std::unique_ptr<unsigned char[]> out(new unsigned char[c.room]);
    EXPECT_EQ(fru->BuildRawData(out.get(), c.room), c.result);
  }
}

TEST(FruBuild, BuiltImageScansBack) {
  auto fru = std::make_unique<FRU>();
  fru->chassis.present = 1;
  fru->chassisType = 23;
  fru->chassis.fieldCount = 2;
  fru->chassis.fields[0].SetAsString("P");
  fru->chassis.fields[1].SetAsDWord(0x12345678);
  fru->board.present = 1;
  fru->manufacturingDate.SetAsDateTime();
  fru->recordCount = 1;
  fru->records[0].typeId = 0xC0;
  fru->records[0].length = 1;
  fru->records[0].data[0] = 9;
  Bytes out(128, 0);
  ASSERT_EQ(fru->BuildRawData(out.data(), static_cast<unsigned int>(out.size())), FRU_OK);
  auto back = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*back, out), FRU_OK);
  // The DWord goes out as four bytes and comes back the same value. "P" is padded to two bytes,
  // and the single record is written with format 0x82, version 2 flagged last.
  EXPECT_EQ(back->chassis.fields[1].GetAsDWord(), 0x12345678UL);
  EXPECT_EQ(back->chassis.fields[0].length, 2);
  EXPECT_EQ(back->manufacturingDate.GetAsDWord(), fru->manufacturingDate.GetAsDWord());
  EXPECT_EQ(back->recordCount, 1);
  EXPECT_EQ(back->records[0].format, 0x82);
}

// ---- fields -----------------------------------------------------------------

struct StringCase {
  // StringCase holds the field type, its raw bytes and the buffer size handed to GetAsString. It
  // also holds the exact expected text, or null where only the length is checked.
  unsigned char type;
  Bytes data;
  unsigned int size;
  const char* text;
};

// Binary bytes take five characters each with commas between, so "0xAB,0x01,0xFF" needs 15; at 14
// the last whole item is dropped, and at 4 nothing fits. BCD plus is written in pairs per byte, so
// size 4 gives "12". Text is cut per character, and 0x01 and 0x1F show as spaces. Empty data gives
// "<empty>" only if all eight bytes fit.
const StringCase kStringCases[] = {
    {0, {0xAB, 0x01, 0xFF}, 315, "0xAB,0x01,0xFF"},
    {0, {0xAB, 0x01, 0xFF}, 15, "0xAB,0x01,0xFF"},
    {0, {0xAB, 0x01, 0xFF}, 14, "0xAB,0x01"},
    {0, {0xAB}, 4, ""},
    {0, {0xAB}, 5, "0xAB"},
    {1, {0x12, 0x34, 0xAB, 0xCF}, 315, "1234 -. "},
    {1, {0x12, 0x34}, 5, "1234"},
    {1, {0x12, 0x34}, 4, "12"},  // the terminator needs its own byte
    {1, {0x12}, 2, ""},
    {3, {'a', 'b', 'c'}, 4, "abc"},
    {3, {'a', 'b', 'c'}, 3, "ab"},
    {3, {'a', 0x01, 0x1F, 0x7F, 0x80}, 315, "a  \x7F\x80"},
    {2, {0x29, 0xDC, 0xA6}, 315, ""},
    {3, {}, 8, "<empty>"},
    {0, {}, 8, "<empty>"},
    {3, {}, 7, ""},
    {3, Bytes(63, 'x'), 315, nullptr},  // 63 characters
    {0, Bytes(63, 0x5A), 315, nullptr},  // 314 characters: the dump's buffer just fits
};

TEST(FruField, TextStaysInsideItsBuffer) {
  for (const StringCase& c : kStringCases) {
    FRU_FIELD field;
    field.Clear();
    field.type = c.type;
    field.length = static_cast<unsigned short>(c.data.size());
    if (!c.data.empty()) std::memcpy(field.data, c.data.data(), c.data.size());
    // Eight '#' guard bytes past size show any write beyond the stated size.
    std::vector<char> buffer(c.size + 8, '#');
    EXPECT_EQ(field.GetAsString(buffer.data(), c.size), buffer.data());
    const std::string text(buffer.data());
    SCOPED_TRACE("type " + std::to_string(c.type) + " size " + std::to_string(c.size));
    if (c.text != nullptr) EXPECT_EQ(text, c.text);
    else EXPECT_EQ(text.size() + 1, c.type == 3 ? 64u : 315u);
    EXPECT_LT(text.size(), c.size);
    EXPECT_EQ(std::string(buffer.data() + c.size, 8), std::string(8, '#')) << "written past size";
  }
}

// With size 0 not even a terminator may be written.
TEST(FruField, ZeroSizeBufferIsLeftAlone) {
  FRU_FIELD field;
  field.SetAsString("abc");
  char buffer[1] = {'#'};
  field.GetAsString(buffer, 0);
  EXPECT_EQ(buffer[0], '#');
}

// Empty text and null both give length 0 and 0xC0. Text longer than 63 characters is cut to 63.
TEST(FruField, SetAsStringKeepsAtMost63CharactersAndNeverLooksLikeEndMark) {
  struct {
    const char* text;
    unsigned short length;
    unsigned char typeLength;
  } const cases[] = {{"A", 2, 0xC2}, {"", 0, 0xC0}, {"AB", 2, 0xC2}, {nullptr, 0, 0xC0}};
  for (const auto& c : cases) {
    FRU_FIELD field;
    field.SetAsString(c.text);
    EXPECT_EQ(field.type, FRU_FIELD_TEXT);
    EXPECT_EQ(field.length, c.length);
    unsigned char raw[8];
    ASSERT_EQ(field.BuildRawData(raw, sizeof raw), FRU_OK);
    EXPECT_EQ(raw[0], c.typeLength);
  }
  FRU_FIELD field;
  field.SetAsString(std::string(100, 'q').c_str());
  EXPECT_EQ(field.length, 63);
}

// GetAsDWord reads three or four bytes low byte first and gives 0 for a one-byte field. A
// four-byte or text field has no date. Byte, DWord and date all read as 0 or "" once the type is
// text.
TEST(FruField, NumbersAndDates) {
  FRU_FIELD field;
  field.SetAsByte(0x7E);
  EXPECT_EQ(field.GetAsByte(), 0x7E);
  EXPECT_EQ(field.GetAsDWord(), 0UL);
  field.SetAsDWord(0xA1B2C3D4UL);
  EXPECT_EQ(field.length, 4);
  EXPECT_EQ(field.data[0], 0xD4);
  EXPECT_EQ(field.GetAsDWord(), 0xA1B2C3D4UL);
  EXPECT_STREQ(field.GetAsDateTimeString(), "");
  field.length = 3;
  EXPECT_EQ(field.GetAsDWord(), 0xB2C3D4UL);
  field.type = FRU_FIELD_TEXT;
  EXPECT_EQ(field.GetAsByte(), 0);
  EXPECT_EQ(field.GetAsDWord(), 0UL);
  EXPECT_STREQ(field.GetAsDateTimeString(), "");

  // After Clear the field reads as binary again, so three zero bytes give the epoch date.
  field.Clear();
  field.length = 3;
  EXPECT_STREQ(field.GetAsDateTimeString(), "1996-01-01 00:00:00");

  // SetAsDateTime stores the minutes since FRU_DATE_EPOCH in three bytes. The value must lie
  // between readings taken just before and just after the call.
  const std::uint64_t before = time_rtc(nullptr);
  field.SetAsDateTime();
  const std::uint64_t after = time_rtc(nullptr);
  EXPECT_EQ(field.length, 3);
  EXPECT_GE(field.GetAsDWord(), (before - FRU_DATE_EPOCH) / 60);
  EXPECT_LE(field.GetAsDWord(), (after - FRU_DATE_EPOCH) / 60);
}

// ---- names ------------------------------------------------------------------

TEST(FruNames, AreaFieldAndTypeNames) {
  // sFieldName(14) names the last of the 15 slots. Chassis has two fixed fields, so it reaches
  // CustomInfoField12; the board has five, reaching 9, and the product has seven, reaching 7.
  auto fru = std::make_unique<FRU>();
  FRU_INFOAREA* areas[] = {&fru->chassis, &fru->board, &fru->product};
  const char* areaNames[] = {"Chassis Info Area", "Board Info Area", "Product Info Area"};
  const std::vector<std::vector<const char*>> fieldNames = {
      {"ChassisPartNumber", "ChassisSerialNumber", "ChassisCustomInfoField0", "ChassisCustomInfoField12"},
      {"BoardManufacturer", "BoardProductName", "BoardSerialNumber", "BoardPartNumber", "BoardFRUFileId",
       "BoardCustomInfoField0", "BoardCustomInfoField9"},
      {"ManufacturerName", "ProductName", "ProductPartModelNumber", "ProductVersion", "ProductSerialNumber",
       "AssetTag", "ProductFRUFileId", "ProductCustomInfoField0", "ProductCustomInfoField7"},
  };
  for (int a = 0; a < 3; ++a) {
    EXPECT_STREQ(areas[a]->sAreaName(), areaNames[a]);
    const auto& names = fieldNames[a];
    for (std::size_t i = 0; i + 1 < names.size(); ++i) EXPECT_STREQ(areas[a]->sFieldName(i), names[i]);
    EXPECT_STREQ(areas[a]->sFieldName(14), names.back());
  }
  EXPECT_STREQ(FRU_CHASSISINFOAREA::sFieldNameChassisType(), "ChassisType");
  EXPECT_STREQ(FRU_BOARDINFOAREA::sFieldNameManufacturingDateTime(), "ManufacturingDateTime");

  // Chassis types 0 and 30 or above are "NotImplemented". Record types 0 to 3 have names, 4 to
  // 0xBF give "?", and 0xC0 and above are "OEMRecord".
  const std::pair<unsigned char, const char*> chassisTypes[] = {
      {0, "NotImplemented"}, {1, "Other"}, {17, "MainServerChassis"}, {23, "RackMountChassis"},
      {29, "BladeEnclosure"}, {30, "NotImplemented"}, {255, "NotImplemented"}};
  for (const auto& [type, name] : chassisTypes) EXPECT_STREQ(FRU_CHASSISINFOAREA::sChassisType(type), name);

  const std::pair<unsigned char, const char*> recordTypes[] = {
      {0, "PowerSupplyInfo"}, {1, "DCOutput"}, {2, "DCLoad"}, {3, "ManagementAccess"},
      {4, "?"}, {0xBF, "?"}, {0xC0, "OEMRecord"}, {0xFF, "OEMRecord"}};
  for (const auto& [type, name] : recordTypes) {
    FRU_RECORD record;
    record.Clear();
    record.typeId = type;
    EXPECT_STREQ(record.sTypeId(), name);
  }
  // Record names count from 1, so index 11 is "Record12".
  EXPECT_STREQ(FRU_RECORD::sRecordName(11), "Record12");

  const char* results[] = {"Ok", "CommonHeaderInvalid", "AreaLengthInvalid", "AreaChecksumInvalid",
                           "FieldExceedsArea", "FieldLengthInvalid", "AreaExceedsRawdata",
                           "RecordLengthInvalid", "RecordChecksumInvalid", "RecordExceedsRawdata",
                           "InvalidRawdataLength", "InvalidAreaPosition"};
  // Codes 0 to 11 each have a name, and anything above gives an empty string.
  for (unsigned short code = 0; code < 12; ++code) EXPECT_STREQ(FRU::sRet(code), results[code]);
  EXPECT_STREQ(FRU::sRet(12), "");
  EXPECT_STREQ(FRU::sRet(0xFFFF), "");
}

// ---- reading images through the device reader -----------------------------

struct FakeDevice {
  Bytes image;
  unsigned short result = 0;
  // claimed, when nonzero, replaces the copied count as the length reported to the reader.
  unsigned short claimed = 0;  // a length reported beyond what was asked for; 0: honest
};

// At most *length bytes are copied. The reported length is the claimed value when set, otherwise
// the copied count, and the result is returned whatever was copied.
unsigned short ReadFake(void* context, unsigned short* length, unsigned char* buffer) {
  auto* device = static_cast<FakeDevice*>(context);
  const std::size_t n = std::min<std::size_t>(*length, device->image.size());
  std::memcpy(buffer, device->image.data(), n);
  *length = device->claimed ? device->claimed : static_cast<unsigned short>(n);
  return device->result;
}

// The reported length never exceeds the buffer. With a 100-byte buffer the scan sees a cut area.
// When the device claims 4096 into 135 bytes of room, the length stays 135 and the scan meets the
// cut last record. A failed read still returns the device's code with the copied count.
TEST(FruDevice, ReadImageNeverReportsMoreThanItsBuffer) {
  const Bytes full = FullImage();
  struct {
    const char* what;
    FakeDevice device;
    unsigned short size;
    unsigned short result;
    unsigned short length;
    unsigned short scan;
  } const cases[] = {
      {"whole image", {full, 0, 0}, 12288, 0, static_cast<unsigned short>(full.size()), FRU_OK},
      {"buffer smaller than image", {full, 0, 0}, 100, 0, 100, FRU_AREA_LENGTH_INVALID},
      {"device claims more than room", {full, 0, 4096}, static_cast<unsigned short>(full.size() - 1), 0,
       static_cast<unsigned short>(full.size() - 1), FRU_RECORD_LENGTH_INVALID},
      {"failed read", {full, 0x1C3, 0}, 12288, 0x1C3, static_cast<unsigned short>(full.size()), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDevice device = c.device;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[c.size]);
    unsigned short length = 0;
    EXPECT_EQ(ReadFRUImage(ReadFake, &device, buffer.get(), c.size, &length), c.result);
    EXPECT_EQ(length, c.length);
    if (c.result != 0) continue;
    auto fru = std::make_unique<FRU>();
    EXPECT_EQ(fru->ScanRawData(buffer.get(), length), c.scan);
  }
}

}  // namespace

namespace {

// A second reader of the storage format confirms that the hand-built images are
// what a BMC would hold.
TEST(FruImage, HandBuiltImageReadsTheSameInAnotherFruParser) {
  // command -v fails when the tool is not on the path, so the test is skipped rather than failed.
  if (system("command -v ipmi-fru >/dev/null 2>&1") != 0) GTEST_SKIP() << "ipmi-fru not installed";
  // mkstemp replaces the X characters in place, which is why the path is a writable array.
  char path[] = "/tmp/fru_image_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const Bytes image = FullImage();
  ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  close(fd);
  // Merging stderr into the pipe lets any complaint from the tool be searched as well.
  FILE* pipe = popen((std::string("ipmi-fru -v --fru-file=") + path + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char line[256];
  while (std::fgets(line, sizeof line, pipe)) out += line;
  pclose(pipe);
  // The file is removed before the checks, so a failed expectation does not leave it behind.
  unlink(path);
  for (const char* expected : {"Rack Mount Chassis", "02/29/00 - 00:00:00", "CP-123", "CS-9", "custom", "Maker", "Board-X", "PN-1",
                               "SN", "Prod", "1.0"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " missing in\n" << out;
  EXPECT_EQ(out.find("checksum"), std::string::npos) << out;
}

}  // namespace

namespace {

// The test BMC's FRU images, read with "ipmitool fru read 0 FILE" from controller
// 20h and, bridged, from 40h.
const Bytes kSimBmcFru{
    0x01, 0x00, 0x01, 0x05, 0x0D, 0x00, 0x00, 0xEC, 0x01, 0x04, 0x17, 0xC8,
    0x43, 0x48, 0x53, 0x2D, 0x34, 0x37, 0x31, 0x31, 0xC9, 0x53, 0x4E, 0x2D,
    0x43, 0x48, 0x30, 0x30, 0x34, 0x32, 0xC6, 0x72, 0x61, 0x63, 0x6B, 0x3D,
    0x33, 0xC1, 0x00, 0xC4, 0x01, 0x08, 0x00, 0x30, 0x0B, 0xE2, 0xCC, 0x54,
    0x6F, 0x72, 0x71, 0x20, 0x53, 0x79, 0x73, 0x74, 0x65, 0x6D, 0x73, 0xCD,
    0x4D, 0x61, 0x69, 0x6E, 0x62, 0x6F, 0x61, 0x72, 0x64, 0x20, 0x4D, 0x42,
    0x31, 0xCA, 0x53, 0x4E, 0x2D, 0x4D, 0x42, 0x31, 0x32, 0x33, 0x34, 0x35,
    0xCA, 0x4D, 0x42, 0x2D, 0x31, 0x30, 0x30, 0x30, 0x2D, 0x30, 0x31, 0xC6,
    0x66, 0x72, 0x75, 0x2D, 0x76, 0x31, 0xC1, 0x73, 0x01, 0x0A, 0x00, 0xCC,
    0x54, 0x6F, 0x72, 0x71, 0x20, 0x53, 0x79, 0x73, 0x74, 0x65, 0x6D, 0x73,
    0xCD, 0x54, 0x53, 0x32, 0x30, 0x30, 0x30, 0x20, 0x53, 0x65, 0x72, 0x76,
    0x65, 0x72, 0xC9, 0x54, 0x53, 0x32, 0x30, 0x30, 0x30, 0x2D, 0x52, 0x31,
    0xC4, 0x56, 0x31, 0x2E, 0x32, 0xCA, 0x53, 0x4E, 0x2D, 0x50, 0x52, 0x39,
    0x38, 0x37, 0x36, 0x35, 0xC7, 0x41, 0x53, 0x53, 0x45, 0x54, 0x2D, 0x37,
    0xC6, 0x66, 0x72, 0x75, 0x2D, 0x76, 0x31, 0xC1, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x71,
};
const Bytes kSimControllerFru{
    0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0x01, 0x08, 0x00, 0x30,
    0x0B, 0xE2, 0xCC, 0x54, 0x6F, 0x72, 0x71, 0x20, 0x53, 0x79, 0x73, 0x74,
    0x65, 0x6D, 0x73, 0xCE, 0x46, 0x61, 0x6E, 0x20, 0x43, 0x6F, 0x6E, 0x74,
    0x72, 0x6F, 0x6C, 0x6C, 0x65, 0x72, 0xC8, 0x53, 0x4E, 0x2D, 0x46, 0x43,
    0x30, 0x30, 0x31, 0xC6, 0x50, 0x2D, 0x46, 0x43, 0x2D, 0x32, 0xC6, 0x66,
    0x72, 0x75, 0x2D, 0x76, 0x31, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA6,
};

// The second image holds only a board area with five fields. Both images rebuild into a buffer of
// exactly their own size with identical bytes.
TEST(FruImage, SimulatorImagesScanDumpAndRebuild) {
  auto fru = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*fru, kSimBmcFru), FRU_OK);
  EXPECT_EQ(ConsoleDump(*fru),
            "      Common Header:\n"
            "        FormatVersion            0x01\n"
            "\n"
            "      Chassis Info Area:\n"
            "        FormatVersion            0x01\n"
            "        ChassisType              23 = 0x17 = RackMountChassis\n"
            "        ChassisPartNumber        \"CHS-4711\"\n"
            "        ChassisSerialNumber      \"SN-CH0042\"\n"
            "        ChassisCustomInfoField0  \"rack=3\"\n"
            "\n"
            "      Board Info Area:\n"
            "        FormatVersion            0x01\n"
            "        LanguageCode             0x00\n"
            "        ManufacturingDateTime    0x30,0x0B,0xE2, \"2024-03-01 12:00:00\"\n"
            "        BoardManufacturer        \"Torq Systems\"\n"
            "        BoardProductName         \"Mainboard MB1\"\n"
            "        BoardSerialNumber        \"SN-MB12345\"\n"
            "        BoardPartNumber          \"MB-1000-01\"\n"
            "        BoardFRUFileId           \"fru-v1\"\n"
            "\n"
            "      Product Info Area:\n"
            "        FormatVersion            0x01\n"
            "        LanguageCode             0x00\n"
            "        ManufacturerName         \"Torq Systems\"\n"
            "        ProductName              \"TS2000 Server\"\n"
            "        ProductPartModelNumber   \"TS2000-R1\"\n"
            "        ProductVersion           \"V1.2\"\n"
            "        ProductSerialNumber      \"SN-PR98765\"\n"
            "        AssetTag                 \"ASSET-7\"\n"
            "        ProductFRUFileId         \"fru-v1\"\n"
            "\n");

  auto second = std::make_unique<FRU>();
  ASSERT_EQ(ScanExact(*second, kSimControllerFru), FRU_OK);
  EXPECT_FALSE(second->chassis.present || second->product.present);
  EXPECT_EQ(second->board.fieldCount, 5);
  char text[64];
  EXPECT_STREQ(second->board.fields[1].GetAsString(text, sizeof text), "Fan Controller");

  for (const Bytes* image : {&kSimBmcFru, &kSimControllerFru}) {
    auto model = std::make_unique<FRU>();
    ASSERT_EQ(ScanExact(*model, *image), FRU_OK);
    Bytes rebuilt(image->size(), 0xEE);
    ASSERT_EQ(model->BuildRawData(rebuilt.data(), static_cast<unsigned int>(rebuilt.size())), FRU_OK);
    EXPECT_EQ(rebuilt, *image);
  }
}

}  // namespace

namespace {

// The images above are the test BMC's own: the fixture it starts from holds the same bytes.
TEST(FruImage, SimulatorImagesAreTheFixturesImages) {
  // The fixture is found three directory levels above this source file. Lines starting with
  // mc_add_fru_data are read, and only the words after the fifth are taken as hex bytes. Lines for
  // the same controller address are appended, and a missing address leaves an empty image that
  // fails the comparison.
  const std::filesystem::path emu =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "platform" / "testbmc" / "bmc.emu";
  std::ifstream in(emu);
  ASSERT_TRUE(in) << emu;
  std::map<unsigned long, Bytes> images;  // by controller address
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string verb, address, device, length, data;
    if (!(words >> verb >> address >> device >> length >> data) || verb != "mc_add_fru_data") continue;
    Bytes& image = images[std::stoul(address, nullptr, 16)];
    for (std::string byte; words >> byte;) image.push_back(static_cast<unsigned char>(std::stoul(byte, nullptr, 16)));
  }
  EXPECT_EQ(images[0x20], kSimBmcFru);
  EXPECT_EQ(images[0x40], kSimControllerFru);
}

// ---- images read from a BMC through a FRU locator ----------------------------

// Logical FRU device 0 of the BMC: Get FRU Inventory Area Info reports areaSize bytes, and
// Read FRU Data gives the image (zero bytes behind its end) 16 bytes at a time, as far as the
// reader asks. The piece numbered shortPiece comes back one byte short and ends the script.
void ServeFruDevice(ScriptedTransport& bmc, const Bytes& image, unsigned areaSize, unsigned room, int shortPiece) {
  // The area size is answered low byte first, followed by a zero byte.
  bmc.Expect(0x28, 0x10, {0x00}, 0, {uint8_t(areaSize), uint8_t(areaSize >> 8), 0x00});
  // Reads are scripted only up to the smaller of the reported size and the reader's buffer. With a
  // size of 184 and ample room, that means eleven 16-byte pieces and one of 8.
  const unsigned wanted = std::min(areaSize, room);
  for (unsigned at = 0; at < wanted; at += 16) {
    const bool cut = int(at / 16) == shortPiece;
    const unsigned count = std::min(16u, wanted - at);
    Bytes answer(1, uint8_t(count));
    // Bytes past the image's end are answered as zero. A cut piece drops its last byte but still
    // states the full count.
    for (unsigned i = at; i < at + count - (cut ? 1 : 0); ++i) answer.push_back(i < image.size() ? image[i] : 0);
    // The read request is device 0, the offset low byte first, then the count.
    bmc.Expect(0x28, 0x11, {0x00, uint8_t(at), uint8_t(at >> 8), uint8_t(count)}, 0, answer);
    // Nothing is scripted after the short piece, so the reader must stop there.
    if (cut) break;
  }
}

// A reported size of 0 scripts no reads and scans as an invalid length. A size of 0xFFFF into 64
// bytes of room reads four pieces. The short third piece makes the read fail with
// IPMI_ERR_SHORT_RESPONSE, and then nothing is scanned.
TEST(FruDevice, ImageReadThroughLocatorGivesAClearResultWhateverTheBmcHolds) {
  Bytes corrupt = kSimBmcFru;
  corrupt[50] ^= 0x01;  // inside the board area
  const struct {
    const char* what;
    const Bytes& image;
    unsigned areaSize;  // what the BMC reports
    unsigned room;      // the reader's buffer
    int shortPiece;     // -1: every answer whole
    unsigned short read;
    unsigned short length;
    unsigned short scan;
  } cases[] = {
      {"whole image", kSimBmcFru, 184, 12288, -1, 0, 184, FRU_OK},
      {"area reported shorter than the image", kSimBmcFru, 100, 12288, -1, 0, 100, FRU_AREA_LENGTH_INVALID},
      {"header only", kSimBmcFru, 8, 12288, -1, 0, 8, FRU_INVALID_AREA_POSITION},
      {"empty area", kSimBmcFru, 0, 12288, -1, 0, 0, FRU_INVALID_RAWDATA_LENGTH},
      {"area larger than the buffer", kSimBmcFru, 0xFFFF, 64, -1, 0, 64, FRU_AREA_LENGTH_INVALID},
      {"corrupt board area", corrupt, 184, 12288, -1, 0, 184, FRU_AREA_CHECKSUM_INVALID},
      {"answer one byte short", kSimBmcFru, 184, 12288, 2, IPMI_ERR_SHORT_RESPONSE, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedTransport bmc;
    ServeFruDevice(bmc, c.image, c.areaSize, c.room, c.shortPiece);
    CIPMI_COMM comm(bmc);
    IPMI_SDR locator{};
    locator.Bytes[2] = 0x51;
    locator.Bytes[3] = IPMI_SDR::FruLocator;
    locator.Bytes[5] = 0x20;  // the BMC, FRU device 0, logical, LUN 0
    locator.Bytes[7] = 0x80;
    locator.Bytes[10] = 0x10;
    // The source pairs the connection with the locator record and is the context handed to
    // ReadLocatorImage.
    FRU_LOCATOR_SOURCE source{&comm, &locator};
    // Exactly the room, on the heap: a write or a scan past it is caught under AddressSanitizer.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[c.room]);
    unsigned short length = 0;
    ASSERT_EQ(ReadFRUImage(CIPMI_COMM::ReadLocatorImage, &source, buffer.get(), c.room, &length), c.read);
    // An empty script shows the reader made every request scripted for its case.
    EXPECT_TRUE(bmc.Script.empty());
    if (c.read != 0) continue;
    EXPECT_EQ(length, c.length);
    auto fru = std::make_unique<FRU>();
    EXPECT_EQ(fru->ScanRawData(buffer.get(), length), c.scan) << FRU::sRet(fru->ScanRawData(buffer.get(), length));
  }
}

}  // namespace
