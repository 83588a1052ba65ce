// The SEL, channel and user reports as a user sees them, over scripted BMC answers.
#include "IPMI_APP.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "testing/ScriptedTransport.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Combined network function and LUN bytes as the transport takes them: App (06h) and Storage (0Ah)
// each shifted left by two with LUN 0, so 06h << 2 = 18h and 0Ah << 2 = 28h.
constexpr uint16_t kApp = 0x18;
constexpr uint16_t kStorage = 0x28;

// SEL 1.5 with the given entries, 15872 bytes free, added at 00:27:18 after start, erased
// 2023-09-12 06:06:56, reserve and delete supported.
Bytes SelInfo(uint8_t entries)
{
    // Traced against kInfoBlocks: byte 0 51h prints as 1.5, bytes 3-4 {00, 3E} little endian give
    // 3E00h = 15872, bytes 5-8 give 666h = 1638 s = 00:27:18, bytes 9-12 give 65000000h, and 0Ah
    // in byte 13 sets the reserve (bit 1) and delete (bit 3) support flags.
    return {0x51, entries, 0x00, 0x00, 0x3E, 0x66, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x65, 0x0A};
}

const char kInfoBlocks[] =
    "SEL_INFO:\n"
    "  SELVersion:                     1.5\n"
    "  NumberOfEntries:                %u = 0x%04X\n"
    "  FreeSpace:                      15872 = 0x3E00\n"
    "  MostRecentAdditionTimestamp:    0x00000666 = 1970-01-01 00:27:18\n"
    "  MostRecentEraseTimestamp:       0x65000000 = 2023-09-12 06:06:56\n"
    "  GetSELAllocInfoCmdSupported:    0\n"
    "  ReserveSELCmdSupported:         1\n"
    "  PartialAddSELEntryCmdSupported: 0\n"
    "  DeleteSELCmdSupported:          1\n"
    "  OverflowFlag:                   0\n"
    "\n"
    "SEL_ALLOCATION_INFO:\n"
    "  NumberOfPossibleAllocationUnits: 1024 = 0x0400\n"
    "  AllocationUnitSize:              16 = 0x0010\n"
    "  NumberOfFreeAllocationUnits:     992 = 0x03E0\n"
    "  LargestFreeBlock:                992 = 0x03E0\n"
    "  MaximumRecordSize:               1 = 0x01\n"
    "\n";

std::string Info(unsigned entries)
{
    // The 16 spare bytes cover the two numbers being wider than the %u and %04X specifiers they
    // replace.
    char text[sizeof kInfoBlocks + 16];
    // The count is passed twice because the format prints it once in decimal and once as four hex
    // digits.
    snprintf(text, sizeof text, kInfoBlocks, entries, entries);
    return text;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ScriptLog(ScriptedTransport& t, const std::vector<Bytes>& entries)
{
    // Byte 1 of the info answer carries the vector size, so the report's NumberOfEntries line
    // tracks the scripted entries.
    t.Expect(kStorage, 0x40, {}, 0, SelInfo(uint8_t(entries.size())));
    // Allocation answer, little endian pairs: 0400h = 1024 units of 0010h = 16 bytes, 03E0h = 992
    // free and 992 as the largest block, then a maximum record size of 1, matching the second
    // block of kInfoBlocks.
    t.Expect(kStorage, 0x41, {}, 0, {0x00, 0x04, 0x10, 0x00, 0xE0, 0x03, 0xE0, 0x03, 0x01});
    for (size_t i = 0; i < entries.size(); ++i) {
        // Each answer names the next record ID, chaining 1 -> 2 -> 3; the last entry answers
        // FFFFh, which ends the walk.
        const uint16_t next = i + 1 < entries.size() ? uint16_t(i + 2) : 0xFFFF;
        // A reservation (ID 0001h) is scripted before every entry read, and the read request below
        // carries that ID.
        t.Expect(kStorage, 0x42, {}, 0, {0x01, 0x00});
        // Request: reservation 0001h, record ID 0000h for the first entry and then the ID the
        // previous answer named (0002h, 0003h), offset 0, and 10h = 16 bytes so the whole record
        // comes back behind its next-ID bytes.
        t.Expect(kStorage, 0x43, {0x01, 0x00, uint8_t(i ? i + 1 : 0), 0x00, 0x00, 0x10}, 0,
                 Concat({uint8_t(next), uint8_t(next >> 8)}, entries[i]));
    }
}

template <typename Report>
std::string Captured(Report report)
{
    // Only stdout is captured, so the comparison covers exactly what the report prints.
    testing::internal::CaptureStdout();
    report();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(SelReport, EmptyLogShowsBothBlocksThenTwoEmptyLines)
{
    ScriptedTransport t;
    ScriptLog(t, {});
    t.Expect(kStorage, 0x48, {}, 0x1C1);  // no SEL time: its line is left out
    CIPMI_COMM comm(t);
    // The entries are read into comm first; PrintSel is then called on the same comm.
    ASSERT_EQ(0, comm.GetSELEntries());
    // With no entries, the decoded section and the hex section each still end with their own empty
    // line.
    EXPECT_EQ(Info(0) + "\n\n", Captured([&] { PrintSel(comm); }));
}

TEST(SelReport, DecodedLinesThenHexLines)
{
    ScriptedTransport t;
    const std::vector<Bytes> entries = {
        {0x01, 0x00, 0x02, 0x34, 0x12, 0x00, 0x00, 0x20, 0x00, 0x04, 0x01, 0x01, 0x01, 0x59, 0x60, 0x5F},
        {0x02, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x00, 0x04, 0x12, 0x83, 0x87, 0x02, 0xFF, 0xFF},
        {0x03, 0x00, 0xE0, 0x80, 0x28, 0x00, 0x40, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
    };
    ScriptLog(t, entries);
    // SEL time 65000000h, little endian, which the report prints as the first line, followed by an
    // empty line.
    t.Expect(kStorage, 0x48, {}, 0, {0x00, 0x00, 0x00, 0x65});
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.GetSELEntries());
    // Entry 1: time stamp bytes 34 12 00 00 give 1234h = 4660 s = 1h 17m 40s; the ten hex digits
    // are bytes 12, 10 and 13-15 (01 01 59 60 5F), with sensor number byte 11 after the dash.
    // Entry 2's FFFFFFFFh stamp prints as UnspecifiedTime. Entry 3 (type E0h) is printed as raw
    // bytes only. Each hex line shows the record ID as four digits and then bytes 2-15.
    const std::string expected =
        "SELTime: 0x65000000 = 2023-09-12 06:06:56\n\n" + Info(3) +
        "001          1h 17m 40s 010159605F-01 Temperature      "
        "UpperCriticalThresholdGoingHigh-Trigger=0x60-Threshold=0x5F-Asserted\n"
        "002     UnspecifiedTime 871202FFFF-83 SystemEvent      WorseningToCritical-Deasserted\n"
        "003      NonTimestamped" + std::string(31, ' ') +
        " 03 00 E0 80 28 00 40 01 02 03 04 05 06 07 08 09\n"
        "\n"
        "001 0001 - 02 34 12 00 00 20 00 04 01 01 01 59 60 5F\n"
        "002 0002 - 02 FF FF FF FF 41 00 04 12 83 87 02 FF FF\n"
        "003 0003 - E0 80 28 00 40 01 02 03 04 05 06 07 08 09\n"
        "\n";
    EXPECT_EQ(expected, Captured([&] { PrintSel(comm); }));
}

TEST(ChannelReport, OneLinePerChannelWithItsVolatileAccess)
{
    ScriptedTransport t;
    // Channel info is scripted for all eight channel numbers; channels 3-7 fail with 1CBh and
    // produce no line.
    for (uint8_t ch = 0; ch < 8; ++ch) {
        if (ch == 0) {
            t.Expect(kApp, 0x42, {ch}, 0, {0x00, 0x01, 0x01, 0x00, 0xF2, 0x1B, 0x00, 0x00, 0x00});
        } else if (ch == 1) {
            t.Expect(kApp, 0x42, {ch}, 0, {0x01, 0x04, 0x01, 0x82, 0x80, 0x28, 0x00, 0x12, 0x34});
        } else if (ch == 2) {
            t.Expect(kApp, 0x42, {ch}, 0, {0x02, 0x05, 0x05, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00});
        } else {
            t.Expect(kApp, 0x42, {ch}, 0x1CB);
        }
    }
    // Access is asked only for channels 0-2, whose info answered. The second request byte 80h
    // selects the volatile settings; access mode 2 prints as Always, and privilege 0 and 4 print
    // as RESERVED and ADMIN.
    t.Expect(kApp, 0x41, {0x00, 0x80}, 0, {0x02, 0x00});
    t.Expect(kApp, 0x41, {0x01, 0x80}, 0, {0x22, 0x04});
    t.Expect(kApp, 0x41, {0x02, 0x80}, 0x1CC);  // no access to show: neither column guesses one
    CIPMI_COMM comm(t);
    uint16_t ret = 1;
    // ret starts at 1 so that the 0 expected below shows ChannelReport returned it.
    const std::string out = Captured([&] { ret = ChannelReport(comm); });
    EXPECT_EQ(0, ret);
    EXPECT_EQ("ChanNum MediumType----- ProtocolType--- Support------- Sessions VendorID Aux-- Access-- PrivLimit\n"
              "   0    01 IPMB_I2C     01 IPMB-1.0     session-less      0     001BF2   00-00 Always   RESERVED \n"
              "   1    04 802.3_LAN    01 IPMB-1.0     multi-session     2     002880   12-34 Always   ADMIN    \n"
              "   2    05 Serial_RS232 05 KCS          single-session    0     000000   00-00 ?        ?        \n"
              "\n",
              out);
}

TEST(ChannelReport, NoChannelIsNothingToReport)
{
    ScriptedTransport t;
    // Channel 0 is refused with 1C1h, so no further channel requests are scripted.
    t.Expect(kApp, 0x42, {0x00}, 0x1C1);
    CIPMI_COMM comm(t);
    uint16_t ret = 0;
    EXPECT_EQ("", Captured([&] { ret = ChannelReport(comm); }));
    // With no channel answering, the report prints nothing, not even the header, and returns 85.
    EXPECT_EQ(85, ret);
}

TEST(UserReport, ThreeUsersThreeLines)
{
    ScriptedTransport t;
    // User 1 is refused with 1CCh and still gets a line with a blank name; user 4 is refused with
    // 1C1h, which ends the list.
    t.Expect(kApp, 0x46, {1}, 0x1CC);
    t.Expect(kApp, 0x46, {2}, 0, {'a', 'd', 'm', 'i', 'n', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // The control bytes 07h and 7Fh are each printed as an underscore, giving op_r_.
    t.Expect(kApp, 0x46, {3}, 0, {'o', 'p', 0x07, 'r', 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // cleaned
    t.Expect(kApp, 0x46, {4}, 0x1C1);
    CIPMI_COMM comm(t);
    uint16_t ret = 1;
    const std::string out = Captured([&] { ret = UserReport(comm); });
    EXPECT_EQ(0, ret);
    EXPECT_EQ("UserID ----UserName----\n"
              "   1                   \n"
              "   2   admin           \n"
              "   3   op_r_           \n"
              "\n",
              out);

    // A fresh transport and comm, so that the earlier script cannot answer for user 1 again.
    ScriptedTransport none;
    none.Expect(kApp, 0x46, {1}, 0x1C1);
    CIPMI_COMM empty(none);
    EXPECT_EQ("", Captured([&] { ret = UserReport(empty); }));
    EXPECT_EQ(85, ret);
}
