// FRU devices through their locator records: inventory commands and private-bus PROMs.
#include <gtest/gtest.h>

#include <vector>

#include "IPMICOMM.h"
#include "IPMIFRU.h"
#include "IPMIInterface.h"
#include "testing/ScriptedTransport.h"

using Bytes = std::vector<uint8_t>;

namespace {

// A FRU device locator: access address, FRU ID or slave address, access byte, device type.
IPMI_SDR FruLocator(uint8_t address, uint8_t idOrSlave, uint8_t access, uint8_t deviceType)
{
    // Sets only the bytes the FRU code reads: version 51h at 2 and the record type at 3. It then
    // sets the address, FRU ID or slave address, access byte and device type at 5, 6, 7 and 10;
    // all other bytes stay zero.
    IPMI_SDR s{};
    s.Bytes[2] = 0x51;
    s.Bytes[3] = IPMI_SDR::FruLocator;
    s.Bytes[5] = address;
    s.Bytes[6] = idOrSlave;
    s.Bytes[7] = access;
    s.Bytes[10] = deviceType;
    return s;
}

// Bytes step by 7 from the seed and wrap at 256, so a piece copied to the wrong place shows as
// wrong values.
Bytes Pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}

// Area info, then Read FRU Data in pieces of 16 of the image.
void ServeInventory(ScriptedTransport& t, uint16_t netFn, uint8_t fruId, const Bytes& image, uint8_t wordBit,
                    size_t readLength, bool halve)
{
    // The area info answer gives the size low byte first, then the access byte. When halve is set,
    // the scripted offsets of the reads are halved.
    t.Expect(netFn, 0x10, {fruId}, 0, {uint8_t(image.size()), uint8_t(image.size() >> 8), wordBit});
    for (size_t offset = 0; offset < readLength; offset += 16) {
        const size_t count = std::min<size_t>(16, readLength - offset);
        // For example, with halve the 16-byte piece at image offset 32 is requested at offset 16.
        const size_t at = halve ? offset / 2 : offset;
        Bytes reply = {uint8_t(count)};
        reply.insert(reply.end(), image.begin() + long(offset), image.begin() + long(offset + count));
        // The request is FRU ID, offset low, offset high and count; the reply is the count read
        // followed by that many bytes.
        t.Expect(netFn, 0x11, {fruId, uint8_t(at), uint8_t(at >> 8), uint8_t(count)}, 0, reply);
    }
}

}  // namespace

TEST(FruAccess, LogicalDeviceReadsInPiecesCutToTheArea)
{
    const Bytes image = Pattern(40);
    ScriptedTransport t;
    ServeInventory(t, 0x29, 0x03, image, 0, 40, false);  // access LUN 1
    CIPMI_COMM comm(t);
    // Access byte 88h has LUN 1 in bits 4-3, which is why the script expects netFn 29h rather than
    // 28h.
    IPMI_SDR locator = FruLocator(0x20, 0x03, 0x80 | 0x08, 0x10);
    uint8_t buffer[100] = {};
    uint16_t length = sizeof buffer;
    ASSERT_EQ(0, comm.ReadFRUInformation(&locator, &length, buffer));
    // The length comes back as the 40-byte area size, although the buffer offered 100.
    EXPECT_EQ(40, length);
    EXPECT_EQ(image, Bytes(buffer, buffer + 40));
    EXPECT_TRUE(t.Script.empty());
}

TEST(FruAccess, BufferSmallerThanTheAreaIsFilledOnly)
{
    const Bytes image = Pattern(64);
    ScriptedTransport t;
    // Only 20 bytes are scripted, as a 16-byte and a 4-byte piece, although the area holds 64: the
    // read stops at the buffer length.
    ServeInventory(t, 0x28, 0x00, image, 0, 20, false);
    CIPMI_COMM comm(t);
    uint8_t buffer[20];
    uint16_t length = sizeof buffer;
    ASSERT_EQ(0, comm.ReadFRUInventoryData(0x20, 0, 0, &length, buffer));
    EXPECT_EQ(20, length);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 20), Bytes(buffer, buffer + 20));
}

TEST(FruAccess, WordAccessHalvesOffsetsExceptOnPlatformsFourAndFive)
{
    for (uint16_t platform : {0, 4, 5, 6}) {
        SCOPED_TRACE(platform);
        // SysId 4 and 5 keep byte offsets even though the area reports word access.
        const bool halve = platform != 4 && platform != 5;
        const Bytes image = Pattern(48);
        ScriptedTransport t;
        ServeInventory(t, 0x28, 0x00, image, 0x01, 48, halve);
        CIPMI_COMM comm(t);
        comm.SysId = platform;
        uint8_t buffer[48];
        uint16_t length = sizeof buffer;
        ASSERT_EQ(0, comm.ReadFRUInventoryData(0x20, 0, 0, &length, buffer));
        EXPECT_EQ(image, Bytes(buffer, buffer + 48));
        EXPECT_TRUE(t.Script.empty());
    }
}

TEST(FruAccess, ShortAnswersGiveFour)
{
    ScriptedTransport t;
    // The first info answer lacks the access byte. In the second call the read reply holds 3 bytes
    // where 16 were asked for. Both give IPMI_ERR_SHORT_RESPONSE.
    t.Expect(0x28, 0x10, {0x00}, 0, {0x10, 0x00});
    t.Expect(0x28, 0x10, {0x00}, 0, {0x20, 0x00, 0x00});
    t.Expect(0x28, 0x11, {0x00, 0x00, 0x00, 0x10}, 0, {0x10, 1, 2, 3});
    CIPMI_COMM comm(t);
    uint8_t buffer[32];
    uint16_t length = sizeof buffer;
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.ReadFRUInventoryData(0x20, 0, 0, &length, buffer));
    length = sizeof buffer;
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.ReadFRUInventoryData(0x20, 0, 0, &length, buffer));
    EXPECT_EQ(32, length) << "the whole size that was to be read";
}

TEST(FruAccess, LogicalDeviceWritesInPiecesOfEight)
{
    const Bytes data = Pattern(20);
    ScriptedTransport t;
    // An area of 100h bytes. Writes go in pieces of at most eight bytes (8, 8, 4 for 20), each
    // answered with the count written.
    t.Expect(0x28, 0x10, {0x02}, 0, {0x00, 0x01, 0x00});
    for (size_t offset = 0; offset < 20; offset += 8) {
        Bytes request = {0x02, uint8_t(offset), 0x00};
        request.insert(request.end(), data.begin() + long(offset), data.begin() + long(std::min<size_t>(offset + 8, 20)));
        t.Expect(0x28, 0x12, request, 0, {0x08});
    }
    CIPMI_COMM comm(t);
    IPMI_SDR locator = FruLocator(0x20, 0x02, 0x80, 0x10);
    Bytes buffer = data;
    EXPECT_EQ(0, comm.WriteFRUInformation(&locator, 20, buffer.data()));
    EXPECT_TRUE(t.Script.empty());
}

TEST(FruAccess, PromOfType0ChDelivers2048BytesWithHighOffsetBitsInTheSlaveAddress)
{
    const Bytes prom = Pattern(2048, 3);
    ScriptedTransport t;
    // Offset bits 8-10 go into bits 1-3 of the slave address and the low offset byte into the
    // request, so the piece at offset 256 is read from A2h.
    for (unsigned offset = 0; offset < 2048; offset += 16) {
        // Bus 3 on LUN 2; slave A0h.
        t.Expect(0x1A, 0x52, {0x06, uint8_t(0xA0 | ((offset >> 8) << 1)), 16, uint8_t(offset)}, 0,
                 Bytes(prom.begin() + offset, prom.begin() + offset + 16));
    }
    CIPMI_COMM comm(t);
    IPMI_SDR locator = FruLocator(0x20, 0xA1, 0x10 | 0x03, 0x0C);
    static uint8_t buffer[4096];
    uint16_t length = sizeof buffer;
    ASSERT_EQ(0, comm.ReadFRUInformation(&locator, &length, buffer));
    // 2048 is the size for device type 0Ch, although the buffer holds 4096.
    EXPECT_EQ(2048, length);
    EXPECT_EQ(prom, Bytes(buffer, buffer + 2048));
    EXPECT_EQ((Bytes{0x06, 0xA2, 16, 0x00}), t.Sent.at(16).request) << "bytes 256-511 at slave address OR 02h";
}

TEST(FruAccess, PromWriteStopsAtTheEndOfThePromAndWaitsPerByte)
{
    CountingSleep sleep;
    ScriptedTransport t;
    const Bytes data = Pattern(200);
    // Device type 08h is taken as 128 bytes. Of the 200 offered, only 128 are written, one byte
    // per command with its offset.
    for (unsigned offset = 0; offset < 128; ++offset) {
        t.Expect(0x18, 0x52, {0x00, 0xA0, 0, uint8_t(offset), data[offset]}, 0);
    }
    CIPMI_COMM comm(t);
    IPMI_SDR locator = FruLocator(0x20, 0xA0, 0x00, 0x08);
    Bytes buffer = data;
    EXPECT_EQ(0, comm.WriteFRUInformation(&locator, 200, buffer.data()));
    EXPECT_TRUE(t.Script.empty());
    // The wait total is 50 per byte written: 128 x 50 = 6400.
    EXPECT_EQ(128u * 50, CountingSleep::total());
}

TEST(FruAccess, PromFailuresAndTypesOutsideTheTable)
{
    ScriptedTransport t;
    // Only the type 08h reads below reach the transport: first a 1C1h result that is passed back,
    // then a 3-byte answer to a 16-byte read.
    t.Expect(0x18, 0x52, {0x00, 0xA0, 16, 0}, 0x1C1);
    t.Expect(0x18, 0x52, {0x00, 0xA0, 16, 0}, 0, {1, 2, 3});
    CIPMI_COMM comm(t);
    uint8_t buffer[64];
    // Without the logical bit these device types have no PROM size. Reads and writes give
    // IPMI_ERR_FRU_DEVICE_TYPE without using up the script.
    for (uint8_t type : {0x02, 0x10, 0xC0, 0x07}) {
        IPMI_SDR locator = FruLocator(0x20, 0xA0, 0x00, type);
        uint16_t length = sizeof buffer;
        EXPECT_EQ(IPMI_ERR_FRU_DEVICE_TYPE, comm.ReadFRUInformation(&locator, &length, buffer)) << int(type);
        EXPECT_EQ(IPMI_ERR_FRU_DEVICE_TYPE, comm.WriteFRUInformation(&locator, 4, buffer)) << int(type);
    }
    IPMI_SDR locator = FruLocator(0x20, 0xA0, 0x00, 0x08);
    uint16_t length = sizeof buffer;
    EXPECT_EQ(0x1C1, comm.ReadFRUInformation(&locator, &length, buffer));
    length = sizeof buffer;
    EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.ReadFRUInformation(&locator, &length, buffer));
}

TEST(FruAccess, ControllerLocatorReadsFruZeroAndOtherRecordsNothing)
{
    const Bytes image = Pattern(24);
    ScriptedTransport t;
    ServeInventory(t, 0x28, 0x00, image, 0, 24, false);
    CIPMI_COMM comm(t);
    // A controller locator with bit 3 of byte 8 set is read as FRU 0 at its byte-5 address through
    // the inventory commands.
    IPMI_SDR controller{};
    controller.Bytes[2] = 0x51;
    controller.Bytes[3] = IPMI_SDR::ControllerLocator;
    controller.Bytes[5] = 0x20;
    controller.Bytes[8] = 0x08;
    uint8_t buffer[64];
    uint16_t length = sizeof buffer;
    ASSERT_EQ(0, comm.ReadFRUInformation(&controller, &length, buffer));
    EXPECT_EQ(image, Bytes(buffer, buffer + length));

    IPMI_SDR sensor{};
    sensor.Bytes[3] = IPMI_SDR::FullSensor;
    length = sizeof buffer;
    // A sensor record reads as success with zero length. Writing to it, or to a controller without
    // FRU inventory, gives IPMI_ERR_NOT_A_FRU_LOCATOR.
    EXPECT_EQ(0, comm.ReadFRUInformation(&sensor, &length, buffer));
    EXPECT_EQ(0, length);
    EXPECT_EQ(IPMI_ERR_NOT_A_FRU_LOCATOR, comm.WriteFRUInformation(&sensor, 4, buffer));
    controller.Bytes[8] = 0x00;  // no FRU inventory
    EXPECT_EQ(IPMI_ERR_NOT_A_FRU_LOCATOR, comm.WriteFRUInformation(&controller, 4, buffer));
}

TEST(FruAccess, FruModelReadsImagesThroughALocator)
{
    const Bytes image = Pattern(72);
    ScriptedTransport t;
    ServeInventory(t, 0x28, 0x05, image, 0, 64, false);
    CIPMI_COMM comm(t);
    IPMI_SDR locator = FruLocator(0x20, 0x05, 0x80, 0x10);
    // The comm object and the locator form the context for ReadLocatorImage. ReadFRUImage fills
    // the 64-byte buffer from the 72-byte area and reports 64.
    FRU_LOCATOR_SOURCE source{&comm, &locator};
    unsigned char buffer[64];
    unsigned short length = 0;
    EXPECT_EQ(0, ReadFRUImage(CIPMI_COMM::ReadLocatorImage, &source, buffer, sizeof buffer, &length));
    EXPECT_EQ(64, length);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 64), Bytes(buffer, buffer + 64));
}
