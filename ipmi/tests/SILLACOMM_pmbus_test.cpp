/*
 * Tests PMBus inventory reading through CIPMI_COMM. VdGetPMBusInfo picks a device list from SysId
 * and the product id in DeviceId, and reads the eight fields of kCommands from each device. Each
 * field takes two OEM write-read requests: a one-byte length read, then a block read. Script
 * queues exactly those exchanges for one field, and ScriptDevice does so for a device's eight
 * fields in kCommands order. The filled PMBUS_INVENTORY_INFO is checked through its SCD sections
 * and its stdout Dump. The remaining tests check VdExtendedMasterWriteRead's platform gate and
 * reply length, and the static record getters.
 */
#include "SILLACOMM_pmbus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "testing/ScriptedTransport.h"
#include "testing/TextFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kOem = 0xB8;
constexpr uint16_t kInvalidCommand = 0x1C1;

// What one value's reads get: the block length byte (or a failure), then the block.
struct Answer {
    // True when the length read is refused, so no block read is scripted.
    bool lengthFails;
    uint8_t length;
    bool blockFails;
    std::string block;  // the text the second read returns behind the length byte
};

void Script(ScriptedTransport& t, uint8_t bus, uint8_t slave, uint8_t command, const Answer& a)
{
    // Common request head: the bus and slave go in bytes 5 and 6, then the read length and the
    // PMBus command.
    const Bytes head = {0x80, 0x28, 0x00, 0x8C, 0x01, bus, slave, 0x00};
    Bytes first = head;
    first.insert(first.end(), {0x01, command});
    if (a.lengthFails) {
        t.Expect(kOem, 0xF5, first, kInvalidCommand);
        return;
    }
    t.Expect(kOem, 0xF5, first, 0, {0x80, 0x28, 0x00, a.length});
    // Lengths 0xFE and 0xFF stop after the length read, and the field stays empty.
    if (a.length > 253)
        return;
    // The block read asks for at most 32 bytes plus two. For example, "PSU-800W" gives length 8
    // and request byte 10, while a 40-character text asks for 34.
    const unsigned length = a.length > 32 ? 32 : a.length;
    Bytes second = head;
    second.insert(second.end(), {uint8_t(length + 2), command});
    if (a.blockFails) {
        t.Expect(kOem, 0xF5, second, kInvalidCommand);
        return;
    }
    Bytes reply = {0x80, 0x28, 0x00, a.length};
    reply.insert(reply.end(), a.block.begin(), a.block.end());
    // The reply is padded with 0x5A to the size asked for. For texts longer than 32 characters,
    // this resize cuts off the rest.
    reply.resize(3 + length + 2, 0x5A);  // PEC and filler beyond the text
    t.Expect(kOem, 0xF5, second, 0, reply);
}

const uint8_t kCommands[] = {0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0xAD, 0xAE};

void ScriptDevice(ScriptedTransport& t, uint8_t bus, uint8_t slave, const std::vector<Answer>& answers)
{
    // Every device needs exactly eight answers, one per entry of kCommands.
    for (size_t i = 0; i < 8; ++i)
        Script(t, bus, slave, kCommands[i], answers[i]);
}

Answer Text(const std::string& text)
{
    return {false, uint8_t(text.size()), false, text};
}

// The length read is refused, so the field has no value.
const Answer kSilent = {true, 0, false, ""};

TEST(PMBus, ReadsEveryDeviceOfTheProductAndWritesItsSections)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    comm.SysId = 15;
    // Product 1091 on platform 15 selects the four devices scripted below: buses 8 to 11, slaves
    // 0xB0 and 0xB2.
    comm.DeviceId.ProductIdBytes[0] = 1091 & 0xFF;
    comm.DeviceId.ProductIdBytes[1] = 1091 >> 8;

    const std::string forty(40, 'x');
    ScriptDevice(t, 8, 0xB0,
                 {Text("ACME"), Text("PSU-800W"), Text("A1"), Text("CN"), Text("2401"), Text("SN0001"),
                  {false, 0xFE, false, ""}, {false, 0xFF, false, ""}});
    ScriptDevice(t, 9, 0xB2, std::vector<Answer>(8, kSilent));
    ScriptDevice(t, 10, 0xB0,
                 {Text("ACME \"Pro\""), {false, 8, true, ""}, Text("B2"), kSilent, kSilent, Text("SN\n3"), kSilent,
                  kSilent});
    ScriptDevice(t, 11, 0xB2,
                 {Text("ACME"), {false, 40, false, forty}, kSilent, kSilent, kSilent, kSilent, Text("IC1"),
                  Text("R2")});

    PMBUS_INVENTORY_INFO info;
    EXPECT_EQ(comm.VdGetPMBusInfo(&info), 0);
    EXPECT_TRUE(t.Script.empty());
    // The all-silent second device gets Kind 0 and appears in neither output.
    EXPECT_EQ(info.Kind[1], 0) << "a silent device is no device";

    const std::string x32(32, 'x');
    // TYPCONTROLPSU repeats MFR_MODEL. Only sections that have it end with a blank line, so
    // PowerSupply3 has none. The 40-character model appears cut to 32 characters.
    EXPECT_EQ(Written([&](FILE* f) { info.SCD(f); }),
              "[PowerSupply1]\n"
              "  MFR_ID=\"ACME\"\n"
              "  MFR_MODEL=\"PSU-800W\"\n"
              "  MFR_REVISION=\"A1\"\n"
              "  MFR_LOCATION=\"CN\"\n"
              "  MFR_DATE=\"2401\"\n"
              "  MFR_SERIAL=\"SN0001\"\n"
              "  TYPCONTROLPSU=\"PSU-800W\"\n"
              "\n"
              "[PowerSupply3]\n"
              "  MFR_ID=\"ACME _Pro_\"\n"
              "  MFR_REVISION=\"B2\"\n"
              "  MFR_SERIAL=\"SN_3\"\n"
              "[PowerSupply4]\n"
              "  MFR_ID=\"ACME\"\n"
              "  MFR_MODEL=\"" + x32 + "\"\n"
              "  IC_DEVICE_ID=\"IC1\"\n"
              "  IC_DEVICE_REV=\"R2\"\n"
              "  TYPCONTROLPSU=\"" + x32 + "\"\n"
              "\n");

    testing::internal::CaptureStdout();
    info.Dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PMBus Controller 1:\n"
              "  MFR_ID        = \"ACME\"\n"
              "  MFR_MODEL     = \"PSU-800W\"\n"
              "  MFR_REVISION  = \"A1\"\n"
              "  MFR_LOCATION  = \"CN\"\n"
              "  MFR_DATE      = \"2401\"\n"
              "  MFR_SERIAL    = \"SN0001\"\n"
              "\n"
              "PMBus Controller 3:\n"
              "  MFR_ID        = \"ACME _Pro_\"\n"
              "  MFR_REVISION  = \"B2\"\n"
              "  MFR_SERIAL    = \"SN_3\"\n"
              "\n"
              "PMBus Controller 4:\n"
              "  MFR_ID        = \"ACME\"\n"
              "  MFR_MODEL     = \"" + x32 + "\"\n"
              "  IC_DEVICE_ID  = \"IC1\"\n"
              "  IC_DEVICE_REV = \"R2\"\n"
              "\n");
}

TEST(PMBus, ControllerListsAndOtherProducts)
{
    struct Case {
        uint16_t sysId;
        uint16_t product;
        std::vector<std::pair<uint8_t, uint8_t>> devices;  // bus, slave
        const char* sections;
    };
    // Products 1061 and 1063 give PMBusController sections for one and two devices. Product 0x0351
    // scripts no device, so nothing may be sent and the output is empty.
    const Case cases[] = {
        {15, 1061, {{2, 0x80}}, "[PMBusController1]\n  MFR_ID=\"V\"\n"},
        {16, 1063, {{6, 0xB0}, {6, 0xB2}}, "[PMBusController1]\n  MFR_ID=\"V\"\n[PMBusController2]\n  MFR_ID=\"V\"\n"},
        {15, 0x0351, {}, ""},
        {13, 1091, {}, ""},  // another platform: every write-read is refused before sending
    };
    for (const Case& c : cases) {
        ScriptedTransport t;
        CIPMI_COMM comm(t);
        comm.SysId = c.sysId;
        comm.DeviceId.ProductIdBytes[0] = uint8_t(c.product);
        comm.DeviceId.ProductIdBytes[1] = uint8_t(c.product >> 8);
        std::vector<Answer> answers(8, kSilent);
        answers[0] = Text("V");
        for (const auto& d : c.devices)
            ScriptDevice(t, d.first, d.second, answers);
        PMBUS_INVENTORY_INFO info;
        EXPECT_EQ(comm.VdGetPMBusInfo(&info), 0);
        EXPECT_TRUE(t.Script.empty()) << c.product;
        EXPECT_EQ(Written([&](FILE* f) { info.SCD(f); }), c.sections) << c.product;
    }
}

TEST(PMBus, WriteReadChecksPlatformAndResponseLength)
{
    ScriptedTransport t;
    CIPMI_COMM comm(t);
    const uint8_t command = 0x99;
    uint8_t data[4];
    comm.SysId = 14;
    // Platform 14 is refused before any request is sent.
    EXPECT_EQ(comm.VdExtendedMasterWriteRead(8, 0xB0, 1, 1, &command, data), IPMI_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(t.Sent.empty());
    comm.SysId = 16;
    t.Expect(kOem, 0xF5, {0x80, 0x28, 0x00, 0x8C, 0x01, 0x08, 0xB0, 0x00, 0x04, 0x99}, 0, {0x80, 0x28, 0x00, 1, 2, 3});
    // Four bytes are asked for but the reply carries three, and the call returns 4 instead of 0.
    EXPECT_EQ(comm.VdExtendedMasterWriteRead(8, 0xB0, 1, 4, &command, data), 4);
    t.Expect(kOem, 0xF5, {0x80, 0x28, 0x00, 0x8C, 0x01, 0x08, 0xB0, 0x00, 0x02, 0x99}, 0, {0x80, 0x28, 0x00, 7, 9});
    // A full reply returns 0 and copies the bytes after the three-byte head into data.
    EXPECT_EQ(comm.VdExtendedMasterWriteRead(8, 0xB0, 1, 2, &command, data), 0);
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(data[1], 9);
}

TEST(PMBus, RecordGetters)
{
    PMBUS_INVENTORY_INFO info;
    // Command(6) equals kCommands[6]. Index 8, one past the last field, gives 0 and "?".
    EXPECT_EQ(PMBUS_INVENTORY_INFO::Command(6), 0xAD);
    EXPECT_EQ(PMBUS_INVENTORY_INFO::Command(8), 0);
    EXPECT_STREQ(PMBUS_INVENTORY_INFO::sDesignation(7), "IC_DEVICE_REV");
    EXPECT_STREQ(PMBUS_INVENTORY_INFO::sDesignation(8), "?");
    strcpy(info.Value[0][0], "kept");
    // The stored text is hidden while the device's Kind is 0.
    EXPECT_STREQ(info.sValue(0, 0), "") << "kind 0";
    info.Kind[0] = 2;
    EXPECT_STREQ(info.sValue(0, 0), "kept");
    // Device index 4 and field index 8 give empty text.
    EXPECT_STREQ(info.sValue(4, 0), "");
    EXPECT_STREQ(info.sValue(0, 8), "");
}

}  // namespace
