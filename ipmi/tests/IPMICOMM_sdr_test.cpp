// SDR repository reading, expansion of shared records, the injected record, start-up,
// the record accessors and the lookups over the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "testing/ScriptedTransport.h"

using Bytes = std::vector<uint8_t>;

namespace {

// NetFn of the repository commands used below: 20h info, 22h reserve and 23h get record.
constexpr uint16_t kStorage = 0x28;

// A record: header with ID, version 1.5, type and length, then the body.
Bytes Record(uint16_t id, uint8_t type, Bytes body)
{
    // Byte 4 holds the body length only, so a record's full size is 5 plus that byte.
    Bytes r(5 + body.size());
    r[0] = uint8_t(id);
    r[1] = uint8_t(id >> 8);
    r[2] = 0x51;
    r[3] = type;
    r[4] = uint8_t(body.size());
    std::copy(body.begin(), body.end(), r.begin() + 5);
    return r;
}

// A compact sensor record of the given length with its ID string; fields set by offset.
Bytes Compact(uint16_t id, const std::string& name, uint8_t share, uint8_t sharing, uint8_t modifierType = 0)
{
    // A body of 27 bytes puts the ID string type/length byte at offset 31 and the name from 32, so
    // "FAN" gives a 35-byte record.
    Bytes r = Record(id, 0x02, Bytes(27 + name.size()));
    r[5] = 0x20;
    r[7] = 0x40;  // sensor number
    r[8] = 0x1D;  // entity: fan
    r[9] = 0x01;
    r[12] = 0x04;
    r[13] = 0x6F;
    // Byte 23 holds the string modifier type in its upper nibble and the share count in bits 3-0.
    // Byte 24 holds the instance-increment bit and the modifier offset.
    r[23] = uint8_t(modifierType << 4 | share);
    r[24] = sharing;
    // Type bits 11b with the name length in the low bits.
    r[31] = uint8_t(0xC0 | name.size());
    for (size_t i = 0; i < name.size(); ++i) r[32 + i] = uint8_t(name[i]);
    return r;
}

Bytes RepositoryInfo(uint16_t count)
{
    // Version, then the record count low byte first, then zeros, then 02h as the last byte.
    return {0x51, uint8_t(count), uint8_t(count >> 8), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Le(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// Scripts of a BMC that serves its repository whole or piece by piece.
struct Repository {
    ScriptedTransport& t;
    uint16_t reservation = 0x0101;

    void Info(uint16_t count) { t.Expect(kStorage, 0x20, {}, 0, RepositoryInfo(count)); }
    // Reservation 0, record ID, offset 0 and count FFh ask for the whole record. The answer is the
    // next record ID followed by the record.
    void Whole(uint16_t id, uint16_t next, const Bytes& record)
    {
        t.Expect(kStorage, 0x23, Concat(Concat({0, 0}, Le(id)), {0x00, 0xFF}), 0, Concat(Le(next), record));
    }
    // Answers the whole read with result 1CAh; the scripts follow it with a reservation and piece
    // reads.
    void Refused(uint16_t id) { t.Expect(kStorage, 0x23, Concat(Concat({0, 0}, Le(id)), {0x00, 0xFF}), 0x1CA); }
    void Reserve() { t.Expect(kStorage, 0x22, {}, 0, Le(reservation)); }
    void Piece(uint16_t id, uint16_t next, const Bytes& record, unsigned offset, unsigned count,
               uint16_t result = 0)
    {
        Bytes data;
        for (unsigned i = offset; i < offset + count && i < record.size(); ++i) data.push_back(record[i]);
        // Each piece request carries the current reservation, the record ID, the offset and the
        // count. A failing piece answers with no data.
        t.Expect(kStorage, 0x23, Concat(Concat(Le(reservation), Le(id)), {uint8_t(offset), uint8_t(count)}), result,
                 result ? Bytes{} : Concat(Le(next), data));
    }
    // Every piece of a record: the header, then 16-byte pieces.
    void Pieces(uint16_t id, uint16_t next, const Bytes& record)
    {
        for (unsigned offset = 0; offset < record.size();) {
            // The header piece is five bytes, then pieces of at most 16, so a 48-byte record is
            // read at 0, 5, 21 and 37 with counts 5, 16, 16 and 11.
            const unsigned count = offset == 0 ? 5 : std::min<unsigned>(16, unsigned(record.size()) - offset);
            Piece(id, next, record, offset, count);
            offset += count;
        }
    }
};

std::string Name(IPMI_SDR slot)
{
    return slot.sIDString();
}

// `count` bytes of a table slot from `offset` on.
Bytes SlotBytes(const IPMI_SDR& slot, size_t count, size_t offset = 0)
{
    return Bytes(slot.Bytes + offset, slot.Bytes + offset + count);
}

}  // namespace

TEST(SdrRepository, EmptyRepositoryGivesEmptyTableWithSpareSlots)
{
    ScriptedTransport t;
    Repository bmc{t};
    bmc.Info(0);
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.GetSDRRepository());
    EXPECT_EQ(0, comm.SdrCount);
    // The capacity is the repository count plus 100 spare slots, which hold shared-record copies
    // and the injected record.
    EXPECT_EQ(100u, comm.SdrCapacity);
}

TEST(SdrRepository, WholeRecordReadsTakeOneCommandPerRecord)
{
    ScriptedTransport t;
    Repository bmc{t};
    const Bytes a = Compact(1, "A", 1, 0), b = Compact(2, "B", 1, 0);
    bmc.Info(2);
    bmc.Whole(0, 2, a);
    bmc.Whole(2, 0xFFFF, b);
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.GetSDRRepository());
    ASSERT_EQ(2, comm.SdrCount);
    EXPECT_EQ(a, SlotBytes(comm.Sdr[0], a.size()));
    EXPECT_EQ(b, SlotBytes(comm.Sdr[1], b.size()));
    EXPECT_TRUE(t.Script.empty());
}

TEST(SdrRepository, RefusedWholeReadGoesPieceByPieceUnderOneReservation)
{
    ScriptedTransport t;
    Repository bmc{t};
    const Bytes a = Compact(1, "FAN SYSTEM FRONT", 1, 0);  // 48 bytes: pieces at 0, 5, 21, 37
    ASSERT_EQ(48u, a.size());
    const Bytes b = Compact(7, "B", 1, 0);
    bmc.Info(2);
    // A refused record 0 takes one reservation. Record 7 is first tried whole again, and then its
    // pieces run under the same reservation 0101h with no new Reserve.
    bmc.Refused(0);
    bmc.Reserve();
    bmc.Piece(0, 7, a, 0, 5);
    bmc.Piece(0, 7, a, 5, 16);
    bmc.Piece(0, 7, a, 21, 16);
    bmc.Piece(0, 7, a, 37, 11);
    bmc.Refused(7);
    bmc.Pieces(7, 0xFFFF, b);
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.GetSDRRepository());
    ASSERT_EQ(2, comm.SdrCount);
    EXPECT_EQ(a, SlotBytes(comm.Sdr[0], a.size()));
    EXPECT_EQ(b, SlotBytes(comm.Sdr[1], b.size()));
    EXPECT_TRUE(t.Script.empty());
}

TEST(SdrRepository, LastRecordIdEndsTheReadBeforeTheCount)
{
    ScriptedTransport t;
    Repository bmc{t};
    bmc.Info(5);
    bmc.Whole(0, 0xFFFF, Compact(1, "A", 1, 0));
    CIPMI_COMM comm(t);
    // Info reports 5 records, but next ID FFFFh in the first answer ends reading after one; the
    // capacity is still sized from 5.
    EXPECT_EQ(0, comm.GetSDRRepository());
    EXPECT_EQ(1, comm.SdrCount);
    EXPECT_EQ(105u, comm.SdrCapacity);
}

TEST(SdrRepository, CapacityOfTheLargestCountDoesNotWrap)
{
    ScriptedTransport t;
    Repository bmc{t};
    bmc.Info(0xFFFF);
    bmc.Whole(0, 0xFFFF, Compact(1, "A", 1, 0));
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.GetSDRRepository());
    EXPECT_EQ(1, comm.SdrCount);
    // 0xFFFF + 100 is 65635, so the capacity must be held wider than 16 bits.
    EXPECT_EQ(0xFFFFu + 100, comm.SdrCapacity);
}

TEST(SdrRepository, WholeAnswerShorterThanItsHeaderGoesPieceByPiece)
{
    ScriptedTransport t;
    Repository bmc{t};
    const Bytes a = Compact(1, "ABC", 1, 0);
    bmc.Info(1);
    // The whole answer carries only 20 bytes, fewer than the record's length byte declares, so the
    // reader falls back to a reservation and pieces.
    t.Expect(kStorage, 0x23, {0, 0, 0, 0, 0x00, 0xFF}, 0, Concat(Le(0xFFFF), Bytes(a.begin(), a.begin() + 20)));
    bmc.Reserve();
    bmc.Pieces(0, 0xFFFF, a);
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.GetSDRRepository());
    EXPECT_EQ(a, SlotBytes(comm.Sdr[0], a.size()));
    EXPECT_TRUE(t.Script.empty());
}

TEST(SdrRepository, RecordLongerThanTheSlotKeepsOnlyPiecesWithinIt)
{
    ScriptedTransport t;
    Repository bmc{t};
    // A 65-byte record. Its last piece, 12 bytes at 53, would end past what the slot keeps, so it
    // is requested but not stored, and bytes 53-64 stay zero.
    Bytes oem = Record(3, 0xC0, Bytes(60));
    for (size_t i = 5; i < oem.size(); ++i) oem[i] = uint8_t(i);
    bmc.Info(1);
    // The whole read's answer does not fit its room: the transport refuses it.
    t.Expect(kStorage, 0x23, {0, 0, 0, 0, 0x00, 0xFF}, 0, Concat(Le(0xFFFF), oem));
    bmc.Reserve();
    bmc.Pieces(0, 0xFFFF, oem);
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.GetSDRRepository());
    ASSERT_EQ(1, comm.SdrCount);
    EXPECT_EQ(Bytes(oem.begin(), oem.begin() + 53), SlotBytes(comm.Sdr[0], 53));
    EXPECT_EQ(Bytes(12, 0), SlotBytes(comm.Sdr[0], 12, 53)) << "last piece dropped";
    // Three commands come before the pieces: info, the whole read and the reservation.
    EXPECT_EQ(5u, t.Sent.size() - 3) << "pieces at 0, 5, 21, 37 and the dropped one at 53";
}

TEST(SdrRepository, CancelledReservationIsRenewedNineTimesThenFails)
{
    // A piece answered with 1C5h makes the reader reserve again and restart the record from offset
    // 0. With up to nine cancellations it succeeds; the tenth cancellation result is returned.
    for (int cancels : {1, 9, 10}) {
        SCOPED_TRACE(cancels);
        ScriptedTransport t;
        Repository bmc{t};
        const Bytes a = Compact(1, "A", 1, 0);
        bmc.Info(1);
        bmc.Refused(0);
        for (int i = 0; i < cancels; ++i) {
            bmc.Reserve();
            bmc.Piece(0, 0xFFFF, a, 0, 5, 0x1C5);
        }
        if (cancels < 10) {
            bmc.Reserve();
            bmc.Pieces(0, 0xFFFF, a);
        }
        CIPMI_COMM comm(t);
        EXPECT_EQ(cancels < 10 ? 0 : 0x1C5, comm.GetSDRRepository());
        EXPECT_TRUE(t.Script.empty());
    }
}

TEST(SdrRepository, PieceWithoutDataIsAShortReplyNotAnEndlessLoop)
{
    // An empty answer, a single next-ID byte, or a next ID with no record data all give
    // IPMI_ERR_SHORT_RESPONSE. Offset 0 would otherwise never advance.
    for (const Bytes& reply : {Bytes{}, Bytes{0x02}, Bytes{0x02, 0x00}}) {
        ScriptedTransport t;
        Repository bmc{t};
        bmc.Info(1);
        bmc.Refused(0);
        bmc.Reserve();
        t.Expect(kStorage, 0x23, {0x01, 0x01, 0, 0, 0, 5}, 0, reply);
        CIPMI_COMM comm(t);
        EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, comm.GetSDRRepository()) << reply.size() << " bytes";
        EXPECT_EQ(0, comm.SdrCount);
    }
}

TEST(SdrRepository, FailureOfInfoOrReservationIsReturned)
{
    ScriptedTransport t;
    // An info failure ends reading at once. A reservation failure after a refused whole read is
    // returned the same way.
    t.Expect(kStorage, 0x20, {}, 0x1C1);
    CIPMI_COMM comm(t);
    EXPECT_EQ(0x1C1, comm.GetSDRRepository());

    ScriptedTransport t2;
    Repository bmc{t2};
    bmc.Info(1);
    bmc.Refused(0);
    t2.Expect(kStorage, 0x22, {}, 0x1C1);
    CIPMI_COMM comm2(t2);
    EXPECT_EQ(0x1C1, comm2.GetSDRRepository());
}

// ---------------------------------------------------------------------------------------------
// Shared compact records

struct ShareCase {
    const char* name;
    uint8_t share;
    uint8_t sharing;      // bit 7 instance increments, bits 6-0 modifier offset
    uint8_t modifierType;
    std::string id;
    std::vector<std::string> names;  // expected, one per sensor
    std::vector<uint8_t> instances;
};

class SharedRecords : public ::testing::TestWithParam<ShareCase> {};
void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

TEST_P(SharedRecords, GiveEverySensorASlot)
{
    const ShareCase& c = GetParam();
    ScriptedTransport t;
    Repository bmc{t};
    bmc.Info(2);
    bmc.Whole(0, 1, Compact(0, c.id, c.share, c.sharing, c.modifierType));
    bmc.Whole(1, 0xFFFF, Compact(1, "OTHER", 1, 0));
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.GetSDRRepository());
    // One slot for the other record plus one per sensor; share counts 0 and 1 both mean a single
    // sensor.
    ASSERT_EQ(1 + c.names.size(), comm.SdrCount);
    // The first sensor keeps its slot; the copies follow every record read.
    std::vector<unsigned> slots = {0};
    // Copies go after slot 1, so sensor j > 0 of the first record sits in slot 1 + j.
    for (unsigned j = 1; j < c.names.size(); ++j) slots.push_back(1 + j);
    EXPECT_EQ("OTHER", Name(comm.Sdr[1]));
    for (unsigned j = 0; j < c.names.size(); ++j) {
        const IPMI_SDR& s = comm.Sdr[slots[j]];
        EXPECT_EQ(c.names[j], Name(s)) << j;
        // Copy j gets sensor number 40h + j. Its entity instance rises by j only when bit 7 of
        // sharing is set.
        EXPECT_EQ(0x40 + j, s.Bytes[7]) << j;
        EXPECT_EQ(c.instances[j], s.Bytes[9]) << j;
    }
}

// Modifier type 0 appends a space and a number from the offset (81h gives 1, 2, 3; 89h gives 9,
// 10), and type 1 appends letters from A. Other types leave the name alone. A name whose suffix
// would exceed 16 characters stays as it is, while "FAN SYSTEM FR" plus " 10" is exactly 16 and is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Expansion, SharedRecords,
    ::testing::Values(
        ShareCase{"Numeric", 3, 0x81, 0, "FAN", {"FAN 1", "FAN 2", "FAN 3"}, {1, 2, 3}},
        ShareCase{"Alphabetic", 3, 0x80, 1, "FAN", {"FAN A", "FAN B", "FAN C"}, {1, 2, 3}},
        ShareCase{"WithoutInstanceIncrement", 3, 0x01, 0, "FAN", {"FAN", "FAN", "FAN"}, {1, 1, 1}},
        ShareCase{"OtherModifierTypes", 2, 0x80, 2, "FAN", {"FAN", "FAN"}, {1, 2}},
        ShareCase{"NameTooLongStays", 2, 0x81, 0, "FAN SYSTEM FRONT", {"FAN SYSTEM FRONT", "FAN SYSTEM FRONT"},
                  {1, 2}},
        ShareCase{"SuffixFillsSixteen", 2, 0x89, 0, "FAN SYSTEM FR", {"FAN SYSTEM FR 9", "FAN SYSTEM FR 10"}, {1, 2}},
        ShareCase{"ShareCountOne", 1, 0x81, 0, "FAN", {"FAN"}, {1}},
        ShareCase{"ShareCountZero", 0, 0x81, 0, "FAN", {"FAN"}, {1}}),
    [](const ::testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

TEST(SharedRecords, OverflowGives7006hAndNeverWritesPastTheTable)
{
    ScriptedTransport t;
    Repository bmc{t};
    const int records = 8;  // 8 x 14 copies do not fit 100 spare slots
    bmc.Info(records);
    for (int i = 0; i < records; ++i) {
        bmc.Whole(uint16_t(i), uint16_t(i + 1 == records ? 0xFFFF : i + 1), Compact(uint16_t(i), "F", 15, 0x81));
    }
    CIPMI_COMM comm(t);
    EXPECT_EQ(IPMI_ERR_SDR_TABLE_FULL, comm.GetSDRRepository());
    EXPECT_LE(comm.SdrCount, comm.SdrCapacity);
    // Each record shared by 15 needs 14 copies. Seven records take 98 of the 100 spare slots, and
    // the eighth needs 14 with only 2 free. The table stays at 8 + 98 = 106 with
    // IPMI_ERR_SDR_TABLE_FULL.
    EXPECT_EQ(records + 7 * 14, comm.SdrCount) << "the records expanded so far stay";
}

// ---------------------------------------------------------------------------------------------
// Start-up and the injected record

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // kInjectedSdrFile is written by its relative name into the current directory, so each
        // test works in a new temporary directory.
        char pattern[] = "/tmp/sdr_startup_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
        ASSERT_NE(nullptr, getcwd(saved_, sizeof saved_));
        ASSERT_EQ(0, chdir(dir_.c_str()));
    }
    void TearDown() override
    {
        unlink(kInjectedSdrFile);
        EXPECT_EQ(0, chdir(saved_));
        rmdir(dir_.c_str());
    }
    void WriteInjected(const Bytes& bytes)
    {
        FILE* f = fopen(kInjectedSdrFile, "wb");
        ASSERT_NE(nullptr, f);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // Device ID, watchdog stop and a repository of the given records read whole.
    void Script(ScriptedTransport& t, const std::vector<Bytes>& records)
    {
        // Get Device ID is answered first, and then Startup sends command 24h with these bytes.
        t.Expect(0x18, 0x01, {}, 0, {0x14, 0x85, 0x02, 0x34, 0x02, 0x9F, 0x80, 0x28, 0x00, 0x51, 0x03});
        t.Expect(0x18, 0x24, {0x01, 0x00, 0x01, 0x00, 0xB8, 0x0B}, 0x1C1);  // result ignored
        Repository bmc{t};
        bmc.Info(uint16_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) {
            bmc.Whole(uint16_t(i), uint16_t(i + 1 == records.size() ? 0xFFFF : i + 1), records[i]);
        }
    }
    std::string dir_;
    char saved_[4096];
};

TEST_F(StartupTest, AppendsTheInjectedRecord)
{
    Bytes slot = Compact(0x77, "INJECTED", 1, 0);
    // The injected file holds a full 65-byte slot, padding included, and it appears unchanged
    // after the repository records.
    slot.resize(65, 0xAB);
    WriteInjected(slot);
    ScriptedTransport t;
    Script(t, {Compact(1, "A", 1, 0)});
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.Startup());
    EXPECT_NE(0, comm.SysId) << "platform classified";
    ASSERT_EQ(2, comm.SdrCount);
    EXPECT_EQ(slot, SlotBytes(comm.Sdr[1], 65));
}

TEST_F(StartupTest, ShortInjectedFileCountsWithTheRestZero)
{
    // A file of only four bytes is still appended, with the missing bytes zero.
    WriteInjected({0x77, 0x00, 0x51, 0x02});
    ScriptedTransport t;
    Script(t, {});
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.Startup());
    ASSERT_EQ(1, comm.SdrCount);
    Bytes expected(65, 0);
    expected[0] = 0x77;
    expected[2] = 0x51;
    expected[3] = 0x02;
    EXPECT_EQ(expected, SlotBytes(comm.Sdr[0], 65));
}

TEST_F(StartupTest, InjectionIsSkippedWhenNoSlotIsFree)
{
    WriteInjected(Bytes(65, 0x11));
    ScriptedTransport t;
    // Two records shared by 15 and six by 13: the copies take all 100 spare slots.
    std::vector<Bytes> records = {Compact(0, "F", 15, 0x81), Compact(1, "F", 15, 0x81)};
    for (int i = 2; i < 8; ++i) records.push_back(Compact(uint16_t(i), "F", 13, 0x81));
    Script(t, records);
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.Startup());
    // 2 x 14 + 6 x 12 = 100 copies fill the table to its capacity of 108, so the injected record
    // is left out and Startup still returns 0.
    EXPECT_EQ(108, comm.SdrCount);
    EXPECT_EQ(108u, comm.SdrCapacity);
}

TEST_F(StartupTest, DeviceIdOrRepositoryFailureEndsStartup)
{
    ScriptedTransport t;
    // A failing Get Device ID result is returned as it is.
    t.Expect(0x18, 0x01, {}, 24);
    CIPMI_COMM comm(t);
    EXPECT_EQ(24, comm.Startup());

    ScriptedTransport t2;
    t2.Expect(0x18, 0x01, {}, 0, {0x14, 0x85, 0x02, 0x34, 0x02, 0x9F, 0x80, 0x28, 0x00, 0x51, 0x03});
    t2.Expect(0x18, 0x24, {0x01, 0x00, 0x01, 0x00, 0xB8, 0x0B}, 0);
    // After the watchdog command, a failing repository info result is what Startup returns.
    t2.Expect(kStorage, 0x20, {}, 0x1D4);
    CIPMI_COMM comm2(t2);
    EXPECT_EQ(0x1D4, comm2.Startup());
}

// ---------------------------------------------------------------------------------------------
// Record accessors and lookups

IPMI_SDR SlotOf(const Bytes& bytes)
{
    // Copies at most one slot of 65 bytes and leaves the rest zero.
    IPMI_SDR slot{};
    std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 65), slot.Bytes);
    return slot;
}

TEST(SdrRecord, RecordKeysByType)
{
    struct Case {
        Bytes bytes;
        uint32_t key;
    } cases[] = {
        {{0, 0, 0x51, 0x01, 0, 0x20, 0x01, 0x33}, 0x330120},
        {{0, 0, 0x51, 0x02, 0, 0x20, 0x02, 0x44}, 0x440220},
        {{0, 0, 0x51, 0x11, 0, 0x20, 0x05, 0x80, 0x07}, 0x07800520},  // version 1.5: channel too
        {{0, 0, 0x01, 0x11, 0, 0x20, 0x05, 0x80, 0x07}, 0x800520},    // version 1.0
        {{0, 0, 0x51, 0x12, 0, 0x40, 0x03}, 0x03800040},
        {{0, 0, 0x01, 0x12, 0, 0x40, 0x03}, 0x800040},
        {{0, 0, 0x51, 0x13, 0, 0x40, 0x03}, 0},
    };
    // Sensor records give byte 7 << 16 | byte 6 << 8 | byte 5. FRU locators add byte 8 as the top
    // byte only for version 51h. Controller locators give byte 5 with 80h in bits 16-23 and, for
    // 51h, byte 6 on top. Type 13h gives 0.
    for (const Case& c : cases) {
        EXPECT_EQ(c.key, SlotOf(c.bytes).RecordKey()) << std::hex << c.key;
    }
}

TEST(SdrRecord, IdStringsAndTheirRefusals)
{
    struct Case {
        Bytes bytes;
        const char* text;
    } cases[] = {
        {Compact(1, "PSU", 1, 0), "PSU"},
        {[] { Bytes b = Compact(1, "PSU", 1, 0); b[31] = 0x83; return b; }(), "?"},  // type bits 10b
        {[] { Bytes b = Compact(1, "PSU", 1, 0); b[31] = 0xD1; return b; }(), "?"},  // length 17
        {Record(1, 0x13, Bytes(20, 'X')), "?"},
        {Record(1, 0x11, Concat(Bytes(10), {0xC4, 'M', 'B', '0', '1'})), "MB01"},
    };
    // "?" comes back when the type bits are not 11b, when the length exceeds 16, or for a record
    // type without a name. A FRU locator's name starts at byte 15.
    for (const Case& c : cases) {
        IPMI_SDR slot = SlotOf(c.bytes);
        EXPECT_STREQ(c.text, slot.sIDString());
    }
    // A full record's 16-character name ends in the slot's 65th byte.
    Bytes full = Record(1, 0x01, Bytes(59));
    full[47] = 0xD0;
    for (int i = 0; i < 16; ++i) full[48 + i] = uint8_t('a' + i);
    IPMI_SDR slot = SlotOf(full);
    slot.Bytes[64] = 0xFF;
    EXPECT_STREQ("abcdefghijklmnop", slot.sIDString());
    // sIDString writes its terminator into byte 64 of the slot, overwriting what was there.
    EXPECT_EQ(0, slot.Bytes[64]);
}

TEST(SdrRecord, UnitTexts)
{
    struct Case {
        uint8_t units1, base, modifier;
        const char* text;
    } cases[] = {
        {0x00, 1, 0, "\xF8" "C"},
        {0x00, 18, 0, "RPM"},
        {0x02, 6, 22, "W/s"},
        {0x04, 5, 24, "A*hour"},
        {0x06, 5, 24, "Ahour"},
        {0x18, 41, 0, "revolutionsPerSec"},
        {0x01, 0, 0, "%"},
        {0x04 | 0x08 | 0x01, 90, 90, "UncorrectableError*UncorrectableErrorPerMicroSec%"},
        {0x00, 93, 0, "?"},
        {0x38, 4, 0, "V"},  // rate 111b: nothing
    };
    // Bit 0 of byte 20 appends '%'. Bits 2-1 join the modifier unit with '/' (01b), '*' (10b) or
    // nothing (11b). Bits 5-3 add a rate such as PerMicroSec (001b) or PerSec (011b), and 111b
    // adds none. Unknown base unit 93 gives "?".
    for (const Case& c : cases) {
        IPMI_SDR slot{};
        slot.Bytes[3] = 0x01;
        slot.Bytes[20] = c.units1;
        slot.Bytes[21] = c.base;
        slot.Bytes[22] = c.modifier;
        char text[IPMI_SDR::kUnitTextRoom];
        slot.DetermineSensorUnits(text);
        EXPECT_STREQ(c.text, text);
    }
    // Type 11h yields an empty text, replacing the "x" already in the buffer.
    IPMI_SDR locator{};
    locator.Bytes[3] = 0x11;
    char text[IPMI_SDR::kUnitTextRoom] = "x";
    locator.DetermineSensorUnits(text);
    EXPECT_STREQ("", text);
}

TEST(SdrRecord, NameTables)
{
    // 38h has no name, AFh and FFh map to range names, and values above FFh give "?". Sensor types
    // from C0h on give an empty string.
    EXPECT_STREQ("Processor", CIPMI_COMM::sEntityID(0x41));
    EXPECT_STREQ("AirInlet", CIPMI_COMM::sEntityID(0x37));
    EXPECT_STREQ("?", CIPMI_COMM::sEntityID(0x38));
    EXPECT_STREQ("ChassisSpecific", CIPMI_COMM::sEntityID(0xAF));
    EXPECT_STREQ("OEMSpecific", CIPMI_COMM::sEntityID(0xFF));
    EXPECT_STREQ("?", CIPMI_COMM::sEntityID(0x100));
    EXPECT_STREQ("FRUState", CIPMI_COMM::sSensorType(0x2C));
    EXPECT_STREQ("UnknownSensorType", CIPMI_COMM::sSensorType(0x11));
    EXPECT_STREQ("UnknownSensorType", CIPMI_COMM::sSensorType(0xBF));
    EXPECT_STREQ("", CIPMI_COMM::sSensorType(0xC0));
}

TEST(SdrRecord, ControllerAddressAndFruKinds)
{
    IPMI_SDR sensor = SlotOf({0, 0, 0x51, 0x01, 0, 0x41});
    // Byte 5 with bit 0 set (41h) maps to the address passed in, and 42h is used as it is. A
    // controller locator gives its byte 5 with bit 0 cleared, and type C0h gives the passed
    // address.
    EXPECT_EQ(0x20, sensor.ControllerAddress(0x20)) << "system software ID: the BMC";
    sensor.Bytes[5] = 0x42;
    EXPECT_EQ(0x42, sensor.ControllerAddress(0x20));
    EXPECT_EQ(0x40, SlotOf({0, 0, 0x51, 0x12, 0, 0x41}).ControllerAddress(0x20));
    EXPECT_EQ(0x20, SlotOf({0, 0, 0x51, 0xC0, 0, 0x41}).ControllerAddress(0x20));

    for (uint8_t type : {0x02, 0x08, 0x0F, 0x10, 0xC0}) {
        IPMI_SDR s = SlotOf({0, 0, 0x51, 0x11, 0, 0, 0, 0, 0, 0, type});
        EXPECT_TRUE(s.IsType11hAndEEPROM()) << int(type);
    }
    EXPECT_FALSE(SlotOf({0, 0, 0x51, 0x11, 0, 0, 0, 0, 0, 0, 0x11}).IsType11hAndEEPROM());
    // For version 51h the FRU bit is bit 3 of byte 8; for version 1.0 it is read from byte 7.
    EXPECT_TRUE(SlotOf({0, 0, 0x51, 0x12, 0, 0x40, 0, 0, 0x08}).IsType12hWithFRU());
    EXPECT_FALSE(SlotOf({0, 0, 0x51, 0x12, 0, 0x40, 0, 0x08, 0x00}).IsType12hWithFRU());
    EXPECT_TRUE(SlotOf({0, 0, 0x01, 0x12, 0, 0x40, 0, 0x08, 0x00}).IsType12hWithFRU()) << "version 1.0";
}

TEST(SdrLookups, FruLocatorsByEntityKeyAndSensorLists)
{
    ScriptedTransport t;
    Repository bmc{t};
    const Bytes fru1 = Record(1, 0x11, {0x20, 0x01, 0x80, 0, 0, 0x10, 0, 0x07, 0x01, 0, 0xC0});
    const Bytes fru2 = Record(2, 0x11, {0x20, 0x02, 0x80, 0, 0, 0x10, 0, 0x07, 0x05, 0, 0xC0});
    const Bytes mc = Record(3, 0x12, {0x40, 0x00, 0x00, 0x08, 0, 0, 0, 0x07, 0x09, 0, 0xC0});
    Bytes temp = Compact(4, "T", 1, 0);
    temp[12] = 0x01;
    Bytes full = Record(5, 0x01, Bytes(43));
    full[12] = 0x01;
    bmc.Info(5);
    bmc.Whole(0, 1, mc);  // the controller first: locators still come first
    bmc.Whole(1, 2, fru1);
    bmc.Whole(2, 3, temp);
    bmc.Whole(3, 4, fru2);
    bmc.Whole(4, 0xFFFF, full);
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.GetSDRRepository());

    // Slots follow read order: mc, fru1, temp, fru2, full. Instances below 100h match byte 13.
    // From 100h on, the low byte counts matching locators, type 11h first in table order and then
    // 12h, so 101h is fru2 in slot 3 and 102h the controller in slot 0.
    EXPECT_EQ(&comm.Sdr[3], comm.GetFruSdr(0x07, 0x05));
    EXPECT_EQ(&comm.Sdr[1], comm.GetFruSdr(0x07, 0x100));
    EXPECT_EQ(&comm.Sdr[3], comm.GetFruSdr(0x07, 0x101));
    EXPECT_EQ(&comm.Sdr[0], comm.GetFruSdr(0x07, 0x102));
    EXPECT_EQ(nullptr, comm.GetFruSdr(0x07, 0x103));
    EXPECT_EQ(nullptr, comm.GetFruSdr(0x0A, 0x100));
    // Lookups by RecordKey value: fru2's key is 00800220h and the controller's is 00800040h.
    EXPECT_EQ(&comm.Sdr[3], comm.GetFruSdr(uint32_t(0x00800220)));
    EXPECT_EQ(&comm.Sdr[0], comm.GetFruSdr(uint32_t(0x00800040)));
    EXPECT_EQ(nullptr, comm.GetFruSdr(uint32_t(0x00400120)));

    uint16_t indices[4];
    uint16_t count = 4;
    // Lists, in table order, the slots of the masked record kinds whose byte 12 equals the type
    // asked for. count is the room on entry and the number found on return.
    comm.BuildSdrList(0x01, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
    ASSERT_EQ(2, count);
    EXPECT_EQ(2, indices[0]);
    EXPECT_EQ(4, indices[1]);
    count = 4;
    comm.BuildSdrList(0x01, &count, indices, SDR_LIST_FULL);
    ASSERT_EQ(1, count);
    EXPECT_EQ(4, indices[0]);
    count = 1;
    comm.BuildSdrList(0x01, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
    EXPECT_EQ(1, count) << "stops at the capacity";
}
