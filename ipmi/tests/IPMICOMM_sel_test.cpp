// Reading the system event log under the BMC's rules (reservations, erase in progress,
// cancelled reservations, piecewise reads, an early end), clearing it, the decoded lines and
// the log file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "testing/ScriptedTransport.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Storage net function 0Ah shifted left two bits, with the low two bits left for the LUN (zero
// here). Every SEL command in these scripts goes to it.
constexpr uint16_t kStorage = 0x28;

// Two bytes, low byte first, which is the order of every 16-bit field in these requests and
// replies: Le(0x0A0B) gives {0x0B, 0x0A}.
Bytes Le(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// Takes the first part by value so it can append to that copy and return it, leaving the caller's
// bytes untouched.
Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A 14-byte Get SEL Info reply: version 51h, the entry count low byte first, free space 3E00h in
// bytes 3-4, both time stamps zero, and the operation support byte last. InformationAccessors
// reads the same layout.
Bytes SelInfo(uint16_t entries)
{
    return {0x51, uint8_t(entries), uint8_t(entries >> 8), 0x00, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A};
}

// A system event entry with its ID.
Bytes Entry(uint16_t id, uint8_t marker)
{
    // Two bytes of record ID followed by 14 bytes: record type 02h, time stamp 1234h, generator
    // 0020h, revision 04h, then sensor type, sensor number, event type and three event data bytes,
    // 16 bytes in all. The marker is the last data byte, so two entries differ only there and in
    // their ID.
    return Concat(Le(id), {0x02, 0x34, 0x12, 0, 0, 0x20, 0x00, 0x04, 0x01, 0x01, 0x01, 0x59, 0x60, marker});
}

// Scripts of a BMC that serves its log whole or piece by piece.
struct Log {
    ScriptedTransport& t;
    // Every successful Reserve answers with this ID and every following Get must carry it. Because
    // it never changes, a test only sees that the ID is passed on, not that a fresh one is used.
    uint16_t reservation = 0x0A0B;

    // Every read of the log starts with SEL Info (40h) and then SEL Allocation Info (41h). The
    // second is answered with an error, and the entries are still read after it.
    void Info(uint16_t entries)
    {
        t.Expect(kStorage, 0x40, {}, 0, SelInfo(entries));
        t.Expect(kStorage, 0x41, {}, 0x1C1);  // allocation information not supported
    }
    // Reserve SEL (42h): a success answers with the reservation low byte first, and a failure code
    // answers with no data.
    void Reserve(uint16_t result = 0) { t.Expect(kStorage, 0x42, {}, result, result ? Bytes{} : Le(reservation)); }
    // Get SEL Entry (43h) with its six request bytes: reservation ID, record ID, offset into the
    // entry and bytes to read. The reply starts with the next record ID. The reservation is a
    // parameter so that a case can expect 0000h instead.
    void Get(uint16_t id, unsigned offset, unsigned count, uint16_t result, Bytes reply, uint16_t reservationId)
    {
        t.Expect(kStorage, 0x43, Concat(Concat(Le(reservationId), Le(id)), {uint8_t(offset), uint8_t(count)}),
                 result, std::move(reply));
    }
    // One entry in pieces of at most `piece` bytes, each under its own reservation.
    void Read(uint16_t id, uint16_t next, const Bytes& entry, unsigned piece = 16)
    {
        // The request always asks for the rest of the entry (16 - offset), but the reply carries
        // only `piece` bytes, so the reader has to continue at the offset where the reply ended.
        // With piece 8, offset 0 asks for 16 and gets bytes 0-7, then offset 8 asks for 8 and gets
        // bytes 8-15. The min keeps a piece that does not divide 16 inside the entry.
        for (unsigned offset = 0; offset < 16; offset += piece) {
            Reserve();
            Bytes data(entry.begin() + offset, entry.begin() + std::min(16u, offset + piece));
            Get(id, offset, 16 - offset, 0, Concat(Le(next), data), reservation);
        }
    }
};

// The 16 stored bytes of the i-th record, ID included, for comparison with what Entry built.
Bytes Record(const CIPMI_COMM& comm, unsigned i)
{
    return Bytes(comm.SelRecords[i].Bytes, comm.SelRecords[i].Bytes + 16);
}

}  // namespace

// Only the two information exchanges are scripted and no reservation, and the final empty-script
// check shows both were used.
TEST(SelRead, EmptyLogGivesNoEntriesAndAnEmptyFile)
{
    ScriptedTransport t;
    Log bmc{t};
    bmc.Info(0);
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.GetSELEntries());
    EXPECT_EQ(0, comm.SelRecordCount);
    EXPECT_EQ(0, comm.SelInfo.Entries());
    EXPECT_EQ(nullptr, comm.TranslateSELEntry(0));

    // mkstemp creates the file and fills in the XXXXXX. The descriptor is closed at once because
    // SaveSELToFile is given only the path.
    char path[] = "/tmp/sel_test_XXXXXX";
    close(mkstemp(path));
    EXPECT_EQ(0, comm.SaveSELToFile(path));
    std::ifstream in(path);
    // Reads the whole file into one string. An empty log must leave zero bytes: no header and no
    // blank line.
    EXPECT_EQ(std::string(), std::string(std::istreambuf_iterator<char>(in), {}));
    unlink(path);
    EXPECT_TRUE(t.Script.empty());
}

// The first entry is asked for with record ID 0000h. Each reply's next ID (here 2, then FFFFh)
// becomes the record ID of the following request, and FFFFh ends the log.
TEST(SelRead, WholeEntriesTakeOneReservationAndOneReadEach)
{
    ScriptedTransport t;
    Log bmc{t};
    // Adds up the milliseconds the code under test asks to sleep, which are checked against the
    // expected waits.
    CountingSleep sleep;
    const Bytes a = Entry(1, 0xA1), b = Entry(2, 0xB2);
    bmc.Info(2);
    bmc.Read(0, 2, a);
    bmc.Read(2, 0xFFFF, b);
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.GetSELEntries());
    ASSERT_EQ(2, comm.SelRecordCount);
    EXPECT_EQ(a, Record(comm, 0));
    EXPECT_EQ(b, Record(comm, 1));
    EXPECT_EQ(2u, CountingSleep::total());  // 1 ms before each read
    EXPECT_TRUE(t.Script.empty());
}

// Read splits the entry at offset 8, so the script holds Reserve, Get at offset 0 for 16 bytes,
// Reserve, Get at offset 8 for 8 bytes. The two halves must come back joined in order.
TEST(SelRead, EightBytePiecesEachHaveTheirOwnReservation)
{
    ScriptedTransport t;
    Log bmc{t};
    CountingSleep sleep;
    const Bytes a = Entry(5, 0x55);
    bmc.Info(1);
    bmc.Read(0, 0xFFFF, a, 8);
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.GetSELEntries());
    ASSERT_EQ(1, comm.SelRecordCount);
    EXPECT_EQ(a, Record(comm, 0));
    EXPECT_TRUE(t.Script.empty());
}

// SEL Info reports three entries, but the first reply's next ID is FFFFh. Reading stops there,
// with no request for the other two.
TEST(SelRead, EarlyEndOfLogKeepsOnlyTheEntriesRead)
{
    ScriptedTransport t;
    Log bmc{t};
    CountingSleep sleep;
    bmc.Info(3);
    bmc.Read(0, 0xFFFF, Entry(1, 0x11));
    CIPMI_COMM comm(t);
    EXPECT_EQ(0, comm.GetSELEntries());
    EXPECT_EQ(3, comm.SelInfo.Entries());  // as the BMC reported it
    EXPECT_EQ(1, comm.SelRecordCount);
    EXPECT_NE(nullptr, comm.TranslateSELEntry(0));
    EXPECT_EQ(nullptr, comm.TranslateSELEntry(1));  // never read: no line from stale memory
    EXPECT_TRUE(t.Script.empty());
}

// The attempt rules, one script each: what the BMC answers, the result, the waits.
TEST(SelRead, AttemptRules)
{
    // script queues the exchanges that follow the common SEL Info. result is what GetSELEntries
    // must return, and waitedMs is the expected sleep total in milliseconds.
    struct Case {
        const char* name;
        void (*script)(Log&);
        uint16_t result;
        uint64_t waitedMs;
    };
    static const Case cases[] = {
        {"erase in progress waits 500 ms per attempt",
         [](Log& bmc) {
             // Two reservations answered 181h cost 500 ms each, giving 1000. The 1 ms before the
             // one read makes the 1001 expected.
             bmc.Reserve(0x181);
             bmc.Reserve(0x181);
             bmc.Read(0, 0xFFFF, Entry(1, 1));
         },
         0, 1001},
        {"cancelled reservation is retried at once",
         [](Log& bmc) {
             // A 1C5h answer to Reserve costs no wait. The Get answered 1C5h costs only its 1 ms,
             // and the read that succeeds costs another 1 ms, giving 2.
             bmc.Reserve(0x1C5);
             bmc.Reserve();
             bmc.Get(0, 0, 16, 0x1C5, {}, bmc.reservation);
             bmc.Read(0, 0xFFFF, Entry(1, 1));
         },
         0, 2},
        {"failed reservation reads with reservation 0000h",
         [](Log& bmc) {
             // After the reservation fails with 1C1h, the Get goes out at once with reservation
             // 0000h and its reply is kept as the entry. No second reservation is scripted.
             bmc.Reserve(0x1C1);
             bmc.Get(0, 0, 16, 0, Concat(Le(0xFFFF), Entry(1, 1)), 0x0000);
         },
         0, 1},
        {"eleventh consecutive failure ends the read",
         [](Log& bmc) {
             // Ten failures in a row are retried. The eleventh returns 1C5h before any Get is
             // sent, so nothing is slept.
             for (int i = 0; i < 11; ++i) bmc.Reserve(0x1C5);
         },
         0x1C5, 0},
        {"counter restarts after a piece was read",
         [](Log& bmc) {
             const Bytes e = Entry(1, 1);
             // Ten failures, a success and an 8-byte piece, then ten more failures. These twenty
             // never end the read because reading a piece restarts the count. The second Get
             // continues at offset 8, asking for 8 bytes.
             for (int i = 0; i < 10; ++i) bmc.Reserve(0x1C5);
             bmc.Reserve();
             bmc.Get(0, 0, 16, 0, Concat(Le(0xFFFF), Bytes(e.begin(), e.begin() + 8)), bmc.reservation);
             for (int i = 0; i < 10; ++i) bmc.Reserve(0x1C5);
             bmc.Reserve();
             bmc.Get(0, 8, 8, 0, Concat(Le(0xFFFF), Bytes(e.begin() + 8, e.end())), bmc.reservation);
         },
         0, 2},
        {"other read failure is returned",
         [](Log& bmc) {
             // A Get failure other than a cancelled reservation is returned at once, after its
             // single 1 ms wait.
             bmc.Reserve();
             bmc.Get(0, 0, 16, 0x1CB, {}, bmc.reservation);
         },
         0x1CB, 1},
        {"reply without entry bytes is a short reply",
         [](Log& bmc) {
             // These two bytes carry the next record ID but no entry bytes.
             bmc.Reserve();
             bmc.Get(0, 0, 16, 0, Le(0x0002), bmc.reservation);
         },
         IPMI_ERR_SHORT_RESPONSE, 1},
        {"reply without next record ID is a short reply",
         [](Log& bmc) {
             // This one byte is not even a whole next record ID.
             bmc.Reserve();
             bmc.Get(0, 0, 16, 0, {0x02}, bmc.reservation);
         },
         IPMI_ERR_SHORT_RESPONSE, 1},
    };
    // Each case gets its own transport, script and sleep counter, so the exchanges and waits of
    // one case do not reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTransport t;
        Log bmc{t};
        CountingSleep sleep;
        // Every case runs on a log that SEL Info reports as holding one entry.
        bmc.Info(1);
        c.script(bmc);
        CIPMI_COMM comm(t);
        EXPECT_EQ(c.result, comm.GetSELEntries());
        EXPECT_EQ(c.waitedMs, CountingSleep::total());
        EXPECT_TRUE(t.Script.empty()) << t.Script.size() << " exchanges not asked for";
    }
}

// Only SEL Info is scripted, and its failure code is returned as is, with zero entries.
TEST(SelRead, FailedInformationIsReturnedWithNoEntries)
{
    ScriptedTransport t;
    t.Expect(kStorage, 0x40, {}, 0x1C1);
    CIPMI_COMM comm(t);
    EXPECT_EQ(0x1C1, comm.GetSELEntries());
    EXPECT_EQ(0, comm.SelInfo.Entries());
    EXPECT_EQ(0, comm.SelRecordCount);
}

// Two reads in a row. The first fills SelInfo and SelAllocationInfo. The second gets a 3-byte SEL
// Info and a failed Allocation Info, still returns 0, and must leave both zeroed rather than
// keeping the 78h time stamp and unit size 16 of the first.
TEST(SelRead, ShortOrFailedInformationLeavesNothingOfTheLastRead)
{
    ScriptedTransport t;
    Bytes info = SelInfo(0);
    info[5] = 0x78;  // most recent addition
    t.Expect(kStorage, 0x40, {}, 0, info);
    // Allocation Info, low bytes first: 0010h possible units, unit size 0010h, 0008h free, 0008h
    // largest free block, and at most 1 unit per record.
    t.Expect(kStorage, 0x41, {}, 0, {0x10, 0x00, 0x10, 0x00, 0x08, 0x00, 0x08, 0x00, 0x01});
    t.Expect(kStorage, 0x40, {}, 0, {0x51, 0x00, 0x00});
    t.Expect(kStorage, 0x41, {}, 0x1C1);
    CIPMI_COMM comm(t);
    ASSERT_EQ(0, comm.GetSELEntries());
    EXPECT_EQ(0x78u, comm.SelInfo.AdditionTimestamp());
    EXPECT_EQ(16, comm.SelAllocationInfo.UnitSize());
    ASSERT_EQ(0, comm.GetSELEntries());
    EXPECT_EQ(0u, comm.SelInfo.AdditionTimestamp());
    EXPECT_EQ(0, comm.SelInfo.OperationSupport);
    EXPECT_EQ(0, comm.SelAllocationInfo.UnitSize());
    EXPECT_EQ(0, comm.SelAllocationInfo.MaxRecordUnits);
    EXPECT_TRUE(t.Script.empty());
}

// Clear SEL (47h) carries the reservation, the bytes 'C', 'L', 'R' and AAh. In the second case a
// failed reservation is not returned, and the erase is still sent with ID 0000h. In the third, the
// erase's own failure is returned. Only one Clear SEL is scripted per case.
TEST(SelClear, ReservesThenErasesWithTheReservation)
{
    struct Case {
        uint16_t reserveResult;
        Bytes reservation;
        uint16_t clearResult;
    };
    static const Case cases[] = {
        {0, {0x34, 0x12}, 0},
        {0x1C1, {0x00, 0x00}, 0},  // without a reservation: ID 0000h
        {0, {0x34, 0x12}, 0x1C5},
    };
    for (const Case& c : cases) {
        ScriptedTransport t;
        t.Expect(kStorage, 0x42, {}, c.reserveResult, c.reserveResult ? Bytes{} : Bytes{0x34, 0x12});
        t.Expect(kStorage, 0x47, Concat(c.reservation, {'C', 'L', 'R', 0xAA}), c.clearResult, {0x00});
        CIPMI_COMM comm(t);
        EXPECT_EQ(c.clearResult, comm.ClearSEL());
        EXPECT_TRUE(t.Script.empty());
    }
}

TEST(SelTime, ReadAndSetAsLittleEndianSeconds)
{
    ScriptedTransport t;
    // Get SEL Time (48h) answers four bytes, low byte first: 78 56 34 12 gives 0x12345678. Set SEL
    // Time (49h) sends 0x87654321 as 21 43 65 87.
    t.Expect(kStorage, 0x48, {}, 0, {0x78, 0x56, 0x34, 0x12});
    t.Expect(kStorage, 0x49, {0x21, 0x43, 0x65, 0x87}, 0);
    t.Expect(kStorage, 0x48, {}, 0x1C1);
    CIPMI_COMM comm(t);
    unsigned long seconds = 1;
    EXPECT_EQ(0, comm.GetSELTime(&seconds));
    EXPECT_EQ(0x12345678ul, seconds);
    EXPECT_EQ(0, comm.SetSELTime(0x87654321ul));
    // On failure the code is returned, and the output is set to 0 instead of keeping the
    // 0x12345678 read before.
    EXPECT_EQ(0x1C1, comm.GetSELTime(&seconds));
    EXPECT_EQ(0ul, seconds);
}

TEST(SelRecords, InformationAccessors)
{
    IPMI_SEL_INFO info;
    // The SEL Info layout: 8 entries, free space 3E00h from bytes 3-4, addition time stamp 0x666
    // and an erase time stamp of all ones.
    const Bytes raw = {0x51, 0x08, 0x00, 0x00, 0x3E, 0x66, 0x06, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A};
    memcpy(&info, raw.data(), raw.size());
    EXPECT_EQ(8, info.Entries());
    EXPECT_EQ(0x3E00, info.FreeSpace());
    EXPECT_EQ(0x666u, info.AdditionTimestamp());
    EXPECT_EQ(0xFFFFFFFFu, info.EraseTimestamp());
    // The maximum is the entry count plus free space divided by the record size, with 0 taken as
    // 16 bytes: 8 + 3E00h/16 = 8 + 992 = 1000, and with 32 it is 8 + 496 = 504.
    EXPECT_EQ(8 + 0x3E00 / 16, info.MaxNumberOfEntries(0));
    EXPECT_EQ(8 + 0x3E00 / 32, info.MaxNumberOfEntries(32));

    IPMI_SEL_ALLOCATION_INFO allocation;
    // A default-built allocation record reports size 0. After the copy, record size is unit size
    // 10h times at most 2 units, which is 32, and possible units are 0400h.
    EXPECT_EQ(0, allocation.RecordSize());
    const Bytes alloc = {0x00, 0x04, 0x10, 0x00, 0x00, 0x02, 0x00, 0x01, 0x02};
    memcpy(&allocation, alloc.data(), alloc.size());
    EXPECT_EQ(0x400, allocation.PossibleUnits());
    EXPECT_EQ(32, allocation.RecordSize());
}

namespace {

// A command layer holding the given entries and one sensor record "CPU1 Temp" (sensor 01h,
// temperature, threshold type).
struct Translated : ::testing::Test {
    ScriptedTransport t;
    CIPMI_COMM comm{t};

    // Replaces both the held records and the sensor table. reset frees what an earlier call held,
    // so a test may call this once per case.
    void Hold(const std::vector<Bytes>& entries)
    {
        comm.SelRecords.reset(new IPMI_SEL_RECORD[entries.size()]);
        for (size_t i = 0; i < entries.size(); ++i) {
            memcpy(comm.SelRecords[i].Bytes, entries[i].data(), 16);
        }
        comm.SelRecordCount = uint16_t(entries.size());
        comm.Sdr.reset(new IPMI_SDR[1]);
        // new leaves the record's bytes unset, so it is zeroed first, and only the fields below
        // are nonzero.
        memset(comm.Sdr.get(), 0, sizeof(IPMI_SDR));
        IPMI_SDR& s = comm.Sdr[0];
        s.Bytes[3] = 0x01;
        s.Bytes[7] = 0x01;
        s.Bytes[12] = 0x01;
        s.Bytes[13] = 0x01;
        const char name[] = "CPU1 Temp";
        // Byte 47 is the ID string's type/length byte: the top two bits are set and the low bits
        // give the length, so 0xC0 | 9 for the nine characters copied to byte 48.
        s.Bytes[47] = uint8_t(0xC0 | (sizeof name - 1));
        memcpy(s.Bytes + 48, name, sizeof name - 1);
        comm.SdrCount = 1;
        comm.SdrCapacity = 1;
    }
};

// A 16-byte system event: record ID 0001h, type 02h, the time stamp low byte first, generator
// 0020h and revision 04h, then sensor type, sensor number, event direction/type and three event
// data bytes.
Bytes Event(uint32_t time, uint8_t type, uint8_t number, uint8_t dirType, uint8_t ed1, uint8_t ed2, uint8_t ed3)
{
    return {0x01, 0x00, 0x02, uint8_t(time), uint8_t(time >> 8), uint8_t(time >> 16), uint8_t(time >> 24),
            0x20, 0x00, 0x04, type, number, dirType, ed1, ed2, ed3};
}

// An OEM entry with record ID 0007h, the given record type and 13 more bytes, 16 in all.
Bytes Oem(uint8_t type, Bytes rest)
{
    return Concat({0x07, 0x00, type}, rest);
}

// An entry of the operating system maker (enterprise number 000137h) without a time stamp set.
Bytes Os(uint8_t type, uint8_t byte10, Bytes bytes11to14)
{
    // Time stamp FFFFFFFFh, maker 37 01 00 low byte first, then byte 10, bytes 11-14 and a zero
    // byte 15.
    return Concat(Oem(type, {0xFF, 0xFF, 0xFF, 0xFF, 0x37, 0x01, 0x00, byte10}), Concat(bytes11to14, {0x00}));
}

}  // namespace

// A line starts with the 1-based index as three digits and a time column. Small time stamps show
// as a duration (1234h = 4660 s = 1h 17m 40s), FFFFFFFFh as UnspecifiedTime, and 65000000h as a
// calendar date and time. An event then shows direction/type, sensor type, the three data bytes
// and -number, the padded sensor name, and text with Trigger from data 2 and Threshold from data
// 3. It ends in Deasserted when bit 7 of direction/type is set.
TEST_F(Translated, LinesOfEachKindOfEntry)
{
    struct Case {
        Bytes entry;
        std::string line;
    };
    // 31 blanks plus the separating space fill the event-bytes and sensor-name columns, so OEM
    // text starts where an event's text does.
    const std::string blanks(31, ' ');
    // The 6Fh event of sensor 01h matches no record and gets the name of sensor type 01h. OEM type
    // E0h shows NonTimestamped, and C0h takes its time from bytes 3-6 (0x666 = 27m 18s). Both show
    // the raw 16 bytes. For the 000137h maker, DEh with byte 10 = 1 is a bug check with its code
    // in bytes 11-14, DDh is a comment (byte 10 = 1) or a reason code (0), and DCh is a boot time
    // from bytes 11-14.
    const Case cases[] = {
        {Event(0x1234, 0x01, 0x01, 0x01, 0x59, 0x60, 0x5F),
         "001          1h 17m 40s 010159605F-01 CPU1 Temp        "
         "UpperCriticalThresholdGoingHigh-Trigger=0x60-Threshold=0x5F-Asserted"},
        {Event(0xFFFFFFFF, 0x01, 0x01, 0x81, 0x59, 0x5A, 0x5F),
         "001     UnspecifiedTime 8101595A5F-01 CPU1 Temp        "
         "UpperCriticalThresholdGoingHigh-Trigger=0x5A-Threshold=0x5F-Deasserted"},
        // no record of that sensor with that reading type: the sensor type's name
        {Event(0x65000000, 0x08, 0x10, 0xEF, 0x01, 0xFF, 0xFF),
         "001 2023-09-12 06:06:56 EF0801FFFF-10 PowerSupply      PowerSupplyFailureDetected-Deasserted"},
        {Event(0, 0x01, 0x01, 0x6F, 0x00, 0xFF, 0xFF),
         "001          0h 00m 00s 6F0100FFFF-01 Temperature      UnkownSensorStatus-Asserted"},
        {Oem(0xE0, {0x80, 0x28, 0x00, 0x40, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         "001      NonTimestamped" + blanks + " 07 00 E0 80 28 00 40 01 02 03 04 05 06 07 08 09"},
        {Oem(0xC0, {0x66, 0x06, 0, 0, 0x80, 0x28, 0x00, 0x21, 0x03, 0x00, 0x12, 0x34, 0x56}),
         "001          0h 27m 18s" + blanks + " 07 00 C0 66 06 00 00 80 28 00 21 03 00 12 34 56"},
        {Os(0xDE, 0x01, {0x7B, 0x00, 0x00, 0x00}), "001     UnspecifiedTime" + blanks + " BugCheck 1 - 0x0000007B"},
        {Os(0xDD, 0x01, {'b', 0x00, 'a', 0x00}), "001     UnspecifiedTime" + blanks + " OS Shutdown Comment='ab'"},
        {Os(0xDD, 0x00, {0x04, 0x03, 0x02, 0x01}),
         "001     UnspecifiedTime" + blanks + " OS Shutdown ReasonCode=0x01020304"},
        {Os(0xDC, 0x00, {0x00, 0x00, 0x00, 0x65}), "001     UnspecifiedTime" + blanks + " OS Boot 2023-09-12 06:06:56"},
        // the operating system maker's other types and other makers' DEh are shown raw
        {Os(0xDB, 0x01, {2, 3, 4, 5}),
         "001     UnspecifiedTime" + blanks + " 07 00 DB FF FF FF FF 37 01 00 01 02 03 04 05 00"},
        {Oem(0xDE, {0xFF, 0xFF, 0xFF, 0xFF, 0x38, 0x01, 0x00, 1, 2, 3, 4, 5, 6}),
         "001     UnspecifiedTime" + blanks + " 07 00 DE FF FF FF FF 38 01 00 01 02 03 04 05 06"},
    };
    // Each case replaces the held entry, so the line is always entry 0 and is numbered 001.
    for (const Case& c : cases) {
        Hold({c.entry});
        const char* line = comm.TranslateSELEntry(0);
        ASSERT_NE(nullptr, line);
        EXPECT_EQ(c.line, line);
    }
}

// The three entries are written last first, each keeping its own index: the OEM entry as 003
// first, and the first event as 001 last.
TEST_F(Translated, LogFileHoldsNewestEntryFirst)
{
    Hold({Event(1, 0x01, 0x01, 0x01, 0x59, 0x60, 0x5F), Event(2, 0x01, 0x01, 0x81, 0x59, 0x5A, 0x5F),
          Oem(0xE0, Bytes(13, 0x11))});
    char path[] = "/tmp/sel_log_XXXXXX";
    close(mkstemp(path));
    EXPECT_EQ(0, comm.SaveSELToFile(path));
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    unlink(path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("003", lines[0].substr(0, 3));
    EXPECT_NE(std::string::npos, lines[0].find("NonTimestamped"));
    EXPECT_EQ("002", lines[1].substr(0, 3));
    EXPECT_NE(std::string::npos, lines[1].find("-Deasserted"));
    EXPECT_EQ("001", lines[2].substr(0, 3));

    // A path in a directory that does not exist cannot be written, and this gives IPMI_ERR_FILE.
    EXPECT_EQ(IPMI_ERR_FILE, comm.SaveSELToFile("/nonexistent-dir/SEL.LOG"));
}
