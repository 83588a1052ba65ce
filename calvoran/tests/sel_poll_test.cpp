// The status-poll reply and the event reads of the poll pass, against the RAID library stand-in
// and the SEL stand-in; hostile replies and event lists at random.
#include "sel_event_fixture.h"
#include "sel_poll.h"
#include "sel_records.h"

#include <chrono>
#include <functional>
#include <cstring>
#include <random>

namespace {

class RaidEventPoll : public SelEventTest {};

TEST_F(RaidEventPoll, EmptyReplyIsNotEvaluatedAndAForeignMapIsRefused)
{
    struct Case {
        const char *reply;
        bool evaluated;
        const char *refusal;
    } cases[] = {
        {"00 00 00", false, nullptr},
        {"00 01 00", false, "MR_DCMD_OOB_STATUS_POLL failed invalid objectTypeMap 0100\n"},
        {"02 00 00 05 20 00 00 00", true, nullptr},
    };
    // In the third reply the map 02 00 selects bit 1, whose object has length byte 05 covering
    // itself and four data bytes 20 00 00 00, setting adapterStatus to 0x20; the second map, 0100,
    // has a high-byte bit and is refused; an all-zero map is not evaluated.
    for (const Case &c : cases) {
        scenario("raid", std::string(R"({"controllers": [{"id": 16, "statusPoll": ")") + c.reply + "\"}]}");
        megaRaid(0, 16);
        // Only trace after this point is counted, since the trace file accumulates across cases.
        std::string before = trace();
        ASSERT_EQ(pollRaidEvents(), 0);
        std::string now = trace().substr(before.size());
        EXPECT_EQ(CountOf(now, "MR_DCMD_OOB_STATUS_POLL issued retVal 0"), 1) << c.reply;
        EXPECT_EQ(CountOf(now, "RaidSetRAIDStatus() start_"), c.evaluated ? 1 : 0) << c.reply;
        if (c.refusal) {
            EXPECT_EQ(CountOf(now, c.refusal), 1) << now;
        }
        EXPECT_EQ(gRAIDInfo[0].ctrl.adapterStatus, c.evaluated ? 0x20 : 0) << c.reply;
        // The entry is reset so each case starts from an adapter status of 0.
        RaidResetInfoEntry(&gRAIDInfo[0]);
    }
    // No battery read is expected, since megaRaid without a battery sets both battery statuses to
    // 1.
    EXPECT_EQ(calls("QMVRAID_SendDCMDPassThru_Ex").size(), 1u) << "no battery read for a controller without one";
}

TEST_F(RaidEventPoll, ObjectsInBitOrderEachStartingAfterThePreviousOnesLength)
{
    // With a battery the statuses stay as reset, and the temperature set here must be replaced by
    // the reply's 33.
    t_RAIDInfo &e = megaRaid(0, 16, 2, true);
    e.BBUTemperature = 30;
    drive(e.pd[4], 9);
    // Map 0x0028: the battery object (bit 3), then the drive object (bit 5).
    StatusReply r;
    // The battery data's first two bytes are read little-endian, 0x10 then 0x30 giving voltage
    // 0x3010; the third gives current 5 and the ninth temperature 33.
    r.object(3, {0x10, 0x30, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 33, 0, 0, 0})
        .object(5, {2, 0x00, 0x02, 0x11, 0x00});
    // 0x28 is bit 3 (0x08) together with bit 5 (0x20).
    ASSERT_EQ(r.bytes[0], 0x28);
    RaidSetRAIDStatus(16, r.bytes.data(), 0);
    EXPECT_EQ(e.bbuVoltage, 0x3010);
    EXPECT_EQ(e.bbuCurrent, 5);
    EXPECT_EQ(e.BBUTemperature, 33);
    EXPECT_EQ(e.pd[4].state, 0x11);
    std::string t = trace();
    // The battery is evaluated before the drives, following the bit order of the map.
    EXPECT_LT(t.find("RaidSetBBUStatus() ctrlIdx 0"), t.find("RaidCheckHDDEvents()")) << t;
    EXPECT_EQ(sel(), std::vector<std::string>{"00 E7 FE 6F A3 1F 04"});
    EXPECT_EQ(e.hddStatus, 1u);
    EXPECT_EQ(e.operationalStatus, 1u);
}

TEST_F(RaidEventPoll, PackedEventsComeBeforeTheObjectsForClassZeroAndOneOnly)
{
    // For classes 0 and 1 the packed event's entry is written before the entry from the adapter
    // status object; class 2 skips packed events in the reply and writes only the latter.
    for (u32 eventClass : {0u, 1u, 2u}) {
        clearSel();
        t_RAIDInfo &e = megaRaid(1, 17, eventClass);
        t_RaidEnclRecord &rec = enclosure(e.encl[0], 252, 2);
        rec.componentCount = 1;
        rec.component[0] = {1, 0, 1, 0, 0};
        StatusReply r;
        // The packed event names enclosure device 252, the enclosure record set up above.
        r.object(1, {0x20, 0, 0, 0}).event(packed(0x00D0, 7, enclArgs(252, 1)));
        RaidSetRAIDStatus(17, r.bytes.data(), 1);
        std::vector<std::string> expected;
        if (eventClass != 2)
            expected.push_back("00 E7 FE F1 A1 22 00");
        expected.push_back("00 15 FE 7D A1 20 FF");
        EXPECT_EQ(sel(), expected) << "class " << eventClass;
        EXPECT_EQ(e.operationalStatus, 2u);
        // Reset between classes so the next pass starts from a fresh entry.
        RaidResetInfoEntry(&e);
    }
}

TEST_F(RaidEventPoll, ClassTwoReadsTheAnnouncedEventsOnce)
{
    struct Case {
        u32 last, newest, newestOob;
        bool read;
        u32 after;
    } cases[] = {
        {100, 104, 104, true, 104},
        {100, 104, 100, false, 104},
        {104, 104, 104, false, 104},
    };
    for (const Case &c : cases) {
        // Both events follow packed's layout: length 0x10 = 16, code 0x008B, sequence 0x65 = 101
        // and 0x69 = 105, first argument 4 or 5.
        scenario("raid", R"({"controllers": [{"id": 16, "eventLog": {"newest": 104, "events": [
            {"seq": 101, "hex": "00 10 8b 00 65 00 00 00 00 00 00 00 04 00 00 00"},
            {"seq": 105, "hex": "00 10 8b 00 69 00 00 00 00 00 00 00 05 00 00 00"}]}}]})");
        t_RAIDInfo &e = megaRaid(0, 16, 2);
        e.lastEventSeqNum = c.last;
        e.ld[0] = {1, 3, 3, 4};
        e.ld[1] = {1, 3, 3, 5};
        RaidSetStatusByEvent(0, 16, c.newest, c.newestOob);
        std::vector<std::string> reads = calls("raid_SendDCMDPassThru ctrlId=0x10 opcode=0x1040300");
        ASSERT_EQ(reads.size(), c.read ? 1u : 0u) << c.last << "/" << c.newestOob;
        if (c.read) {
            // The read starts at lastEventSeqNum + 1 = 101; size 452 is 4 * 108 + 20, room for the
            // four events 101 to 104, by the same formula as the bounded-count test.
            EXPECT_NE(reads[0].find("size=452 direction=2 mailbox=101,"), std::string::npos) << reads[0];
            EXPECT_EQ(e.ld[0].available, 0) << "the deleted logical drive of event 101 is gone";
            EXPECT_EQ(e.ld[1].available, 1) << "event 105 is newer than the announced 104";
        }
        EXPECT_EQ(e.lastEventSeqNum, c.after);
        RaidResetInfoEntry(&e);
    }
}

TEST_F(RaidEventPoll, ClassTwoBusyReadIsRetriedTenTimesAndTheRoundIsLost)
{
    // 35 busy failures outlast every retry.
    scenario("raid", R"({"controllers": [{"id": 16, "eventLog": {"newest": 3}}],
                         "fail": {"raid_SendDCMDPassThru/0x01040300": 35}})");
    t_RAIDInfo &e = megaRaid(0, 16, 2);
    e.lastEventSeqNum = 1;
    RaidSetStatusByEvent(0, 16, 3, 3);
    // Ten attempts, then the round gives up; lastEventSeqNum still moves to the announced 3, so
    // the lost events are not asked for again.
    EXPECT_EQ(calls("raid_SendDCMDPassThru ctrlId=0x10 opcode=0x1040300").size(), 10u);
    EXPECT_EQ(e.lastEventSeqNum, 3u);
}

TEST_F(RaidEventPoll, AnnouncedEventCountIsBoundedInSixtyFourBits)
{
    scenario("raid", R"({"controllers": [{"id": 16, "eventLog": {"newest": 5}}]})");
    t_RAIDInfo &e = megaRaid(0, 16, 2);
    e.lastEventSeqNum = 0;
    // From 0 to 0xFFFFFFF0 announces about four billion events; the read is sized for
    // kMaxEventsPerRound of them, yet lastEventSeqNum still jumps to the announced number.
    RaidSetStatusByEvent(0, 16, 0xFFFFFFF0u, 0xFFFFFFF0u);
    std::vector<std::string> reads = calls("raid_SendDCMDPassThru ctrlId=0x10 opcode=0x1040300");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_NE(reads[0].find(" size=" + std::to_string(kMaxEventsPerRound * 108 + 20) + " "), std::string::npos) << reads[0];
    EXPECT_EQ(e.lastEventSeqNum, 0xFFFFFFF0u);
}

TEST_F(RaidEventPoll, ClassTwoListLengthsStayInsideTheListRead)
{
    // Event 1: a length byte far beyond what was read; the walk ends there.
    scenario("raid", R"({"controllers": [{"id": 16, "eventLog": {"newest": 2, "events": [
        {"seq": 1, "hex": "00 f0 8b 00 01 00 00 00 00 00 00 00 04 00 00 00"}]}}]})");
    t_RAIDInfo &e = megaRaid(0, 16, 2);
    e.lastEventSeqNum = 0;
    e.ld[0] = {1, 3, 3, 4};
    // The length 0xf0 = 240 exceeds the 16 bytes read for the event, so it is not applied and
    // ld[0] stays available, while the round still ends at 2.
    RaidSetStatusByEvent(0, 16, 2, 2);
    EXPECT_EQ(e.ld[0].available, 1);
    EXPECT_EQ(CountOf(trace(), "does not fit the list, the walk ends"), 1) << trace();
    EXPECT_EQ(e.lastEventSeqNum, 2u);
}

TEST_F(RaidEventPoll, BootModuleQueueIsWrittenNewestFirst)
{
    // Three events are queued for entry 2 in the order E1, E2, E3.
    t_MireletEvent ev[3] = {};
    ev[0].Type = 3, ev[0].ID = 10469, ev[0].pdNumber = 1; // E1: card back to operational
    ev[1].Type = 3, ev[1].ID = 10504, ev[1].pdNumber = 0; // E2: card rebuilding
    ev[2].Type = 2, ev[2].ID = 10412;                     // E3: logical drive degraded
    for (const t_MireletEvent &x : ev)
        ASSERT_EQ(Calvoran_scheduleMireletCtrl_SelEvents(&x, 2), 0);
    pollRaidEvents();
    // The entries come out in reverse order of scheduling: E3, E2, then E1.
    EXPECT_EQ(sel(), (std::vector<std::string>{"00 E7 FE 7E A2 40 00", "00 E7 FE 6F A5 5F 00", "00 E7 FE 6F A1 5F 01"}));
    EXPECT_EQ(gRAIDInfo[2].eventCount, 0);
    EXPECT_EQ(gRAIDInfo[2].ctrl.scheduled, 0);
    // Draining zeroes the count and clears the schedule flag but keeps the queue array.
    EXPECT_NE(gRAIDInfo[2].eventQueue, nullptr) << "the queue array stays";
    pollRaidEvents();
    EXPECT_EQ(sel().size(), 3u) << "a drained queue writes nothing more";
}

TEST_F(RaidEventPoll, PackedEventsShorterThanTheirMinimumAreIgnored)
{
    struct Case {
        std::vector<u8> event;
        const char *trace;
        bool removed;
    } cases[] = {
        {packed(0x008B, 1, {4, 0, 0}), "MR_EVT_LD_DELETED expected size 16 is not retrieved (received size 15)\n", false},
        {packed(0x008B, 1, {4, 0, 0, 0}), nullptr, true},
        {packed(0x00D0, 1, {252, 0, 0, 0, 1, 0, 0}), "evtcode 0x00d0 expected size 20 is not retrieved (received size 19)\n",
         false},
    };
    // Sizes count the 12-byte header: three argument bytes make 15, one short of the 16 that
    // 0x008B needs, and seven make 19 against 20 for 0x00D0; only the full-length deletion removes
    // ld[3].
    for (const Case &c : cases) {
        t_RAIDInfo &e = megaRaid(0, 16, 0);
        e.ld[3] = {1, 3, 3, 4};
        std::string before = trace();
        RaidSetStatusByPackedEvent(0, 16, c.event.data());
        if (c.trace) {
            EXPECT_EQ(CountOf(trace().substr(before.size()), c.trace), 1) << trace();
        }
        EXPECT_EQ(e.ld[3].available, c.removed ? 0 : 1);
        RaidResetInfoEntry(&e);
    }
    // No case writes a SEL entry.
    EXPECT_TRUE(sel().empty());
}

TEST_F(RaidEventPoll, EventsReachingPastTheReplyOrTooShortEndTheWalk)
{
    // Class 1 evaluates packed events in the reply; three logical drives let each case count up to
    // three deletions.
    t_RAIDInfo &e = megaRaid(0, 16, 1);
    e.ld[0] = {1, 3, 3, 4};
    e.ld[1] = {1, 3, 3, 5};
    e.ld[2] = {1, 3, 3, 6};
    struct Case {
        const char *what;
        std::function<void(StatusReply &)> build;
        int removed;
        const char *trace;
    } cases[] = {
        {"an event straddling the end",
         [](StatusReply &r) {
             // Deletes the first logical drive, the one removal this case expects; the fillers
             // after it use code 0.
             r.event(packed(0x008B, 1, {4, 0, 0, 0}));
             // Events of 255 bytes that change nothing, up to where only a header still fits.
             while (r.end + 255 + 12 <= 8192)
                 r.event(packed(0x0000, 2, std::vector<u8>(243, 0)));
             // Its header is inside the reply, its body would be past the end.
             r.event(packed(0x008B, 3, {5}, 255));
         },
         1, "due to receiving too much packets"},
        {"a length below the header",
         [](StatusReply &r) {
             // The middle event's length 11 is below the 12-byte header, so the walk stops there
             // and the third event is never applied.
             r.event(packed(0x008B, 1, {4, 0, 0, 0}));
             r.event(packed(0x008B, 2, {5, 0, 0, 0}, 11));
             r.event(packed(0x008B, 3, {6, 0, 0, 0}));
         },
         1, "packed event 1 of length 11 ends the events"},
        {"a length of 0",
         [](StatusReply &r) {
             // A zero length as the first event stops the walk at once, though the count byte
             // claims 200 events.
             r.event(packed(0x008B, 1, {4, 0, 0, 0}, 0));
             r.bytes[2] = 200;
         },
         0, "packed event 0 of length 0 ends the events"},
    };
    for (const Case &c : cases) {
        // All three drives are restored before each case, since the previous case removed some.
        for (int i = 0; i < 3; ++i)
            e.ld[i].available = 1;
        StatusReply r;
        c.build(r);
        std::string before = trace();
        RaidSetRAIDStatus(16, r.bytes.data(), 0);
        int removed = 0;
        for (int i = 0; i < 3; ++i)
            removed += e.ld[i].available == 0;
        EXPECT_EQ(removed, c.removed) << c.what;
        // Each case must trace its own stop reason exactly once.
        EXPECT_EQ(CountOf(trace().substr(before.size()), c.trace), 1) << c.what;
    }
}

TEST_F(RaidEventPoll, BitmapObjectsAreComparedWithTheirFullSize)
{
    // Class 0, with 64 registered drives online, so a drive object taken in would change their
    // states.
    t_RAIDInfo &e = megaRaid(0, 16, 0);
    for (int d = 0; d < 64; ++d)
        drive(e.pd[d], static_cast<u16>(d));
    e.ld[0] = {1, 3, 3, 0};
    // Drive object for 127 drives: 16 bitmap bytes, 127 pairs: 272 bytes expected, which an 8-bit
    // truncation would take for 16.
    std::vector<u8> bitmap(16, 0xFF);
    // Fifteen bytes of 0xFF and a last byte 0x7F set 15 * 8 + 7 = 127 bits.
    bitmap[15] = 0x7F;
    std::vector<u8> pd = {16};
    pd.insert(pd.end(), bitmap.begin(), bitmap.end());
    // Expected size is 1 length byte + 1 count byte + 16 bitmap bytes + 127 * 2 = 272, 0x110,
    // whose low 8 bits are 16; the object holds 1 + 1 + 16 + 30 = 48 bytes.
    pd.resize(pd.size() + 30, 0x11); // only 15 pairs
    StatusReply r;
    r.object(5, pd);
    RaidSetRAIDStatus(16, r.bytes.data(), 0);
    // Both refusals are traced, and no drive state is taken from the short object.
    EXPECT_EQ(CountOf(trace(), "MR_OOB_OBJ_PD_INFO expected size 0x110 is too big pdCnt 127"), 1) << trace();
    EXPECT_EQ(CountOf(trace(), "MR_OOB_OBJ_PD_INFO expected size 272 is not retrieved (received size 48)"), 1) << trace();
    EXPECT_EQ(e.pd[0].state, 0x18) << "no drive taken from a short object";
    // Removed-drive and logical-drive objects alike.
    StatusReply removed;
    // A count of 40 makes the expected removed-drive object 42 bytes, while this one is 3 with its
    // length byte, so drive 0 stays registered.
    removed.object(6, {40, 0xFF});
    RaidSetRAIDStatus(16, removed.bytes.data(), 0);
    EXPECT_EQ(e.pd[0].registered, 1);
    EXPECT_EQ(CountOf(trace(), "MR_OOB_OBJ_PD_REMOVED expected size 42 is not retrieved (received size 3)"), 1) << trace();
    StatusReply ld;
    // A logical-drive object of 4 bytes with its length byte, short of the 6 expected, so ld[0]
    // keeps state 3.
    ld.object(7, {1, 0x01, 0});
    RaidSetRAIDStatus(16, ld.bytes.data(), 0);
    EXPECT_EQ(e.ld[0].state, 3);
    EXPECT_EQ(CountOf(trace(), "MR_OOB_OBJ_LD_INFO expected size 6 is not retrieved (received size 4)"), 1) << trace();
    EXPECT_TRUE(sel().empty());
}

TEST_F(RaidEventPoll, DriveTemperatureObjectNeedsATemperaturePerDrive)
{
    t_RAIDInfo &e = megaRaid(0, 16, 0);
    // initState is cleared so the check of bit 1 at the end shows the temperature object set it.
    drive(e.pd[0], 0).initState = 0;
    drive(e.pd[1], 1).initState = 0;
    struct Case {
        std::vector<u8> data;
        u8 t0, t1;
    } cases[] = {
        {{1, 0x03, 40}, 0xFF, 0xFF},     // count + 2 is there, one temperature of two is not
        {{1, 0x03, 40, 0}, 40, 0xFF},    // 0 stores 0xFF
        {{1, 0x03, 41, 42}, 41, 42},
    };
    // Both temperatures start at 0xFF each pass, so an unchanged 0xFF in the first case shows
    // neither was stored.
    for (const Case &c : cases) {
        e.pd[0].temperature = e.pd[1].temperature = 0xFF;
        StatusReply r;
        r.object(4, c.data);
        RaidSetRAIDStatus(16, r.bytes.data(), 0);
        EXPECT_EQ(e.pd[0].temperature, c.t0);
        EXPECT_EQ(e.pd[1].temperature, c.t1);
    }
    // After the accepted objects, bit 1 of pd[0]'s initState is set.
    EXPECT_EQ(e.pd[0].initState & 2, 2);
}

// Hostile replies and class-2 event lists: nothing may be read outside the reply or the list read
// (the sanitizer build stops at the first such read).
TEST_F(RaidEventPoll, HostileRepliesAndEventListsStayInsideTheirBuffers)
{
#ifdef CALVORAN_SANITIZED
    const double seconds = 4.0;
#else
    const double seconds = 1.0;
#endif
    // A fixed seed draws the same sequence on every run, so the rounds repeat byte for byte; only
    // how many run depends on speed.
    std::mt19937 rng(20261212);
    auto byte = [&] { return static_cast<u8>(rng()); };
    gTraceEnabled = 0; // the trace would only slow the run
    // Rounds for that long, at least one: every round is checked; how many ran is only shown.
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int rounds = 0;
    do {
        // Entries 0 to 2 take turns, each registered with a battery and a random event class from
        // 0 to 2.
        t_RAIDInfo &e = megaRaid(rounds % 3, 16, static_cast<u32>(rng() % 3), true);
        for (int d = 0; d < 8; ++d)
            drive(e.pd[d], static_cast<u16>(rng() % 64), static_cast<u16>(rng() % 0x20));
        enclosure(e.encl[0], 252, 2).componentCount = static_cast<u8>(rng() % 80);
        e.ld[0] = {1, 3, 3, 4};
        // One round in four starts from a random last sequence number, making any class-2
        // announced count arbitrary.
        e.lastEventSeqNum = rng() % 4 == 0 ? rng() : 100;
        // The reply lives in a buffer of exactly its size.
        std::vector<u8> *reply = new std::vector<u8>(8192);
        for (size_t i = 0; i < reply->size(); ++i)
            (*reply)[i] = rng() % 3 == 0 ? byte() : 0;
        (*reply)[0] = byte();
        (*reply)[1] = 0;
        (*reply)[2] = byte();
        size_t at = 3;
        // Each object in the map gets a length byte, mostly below 40 and one time in four any
        // byte; at < 2100 keeps the objects in the first part of the reply, leaving room for
        // events.
        for (int bit = 0; bit < 8 && at < 2100; ++bit) {
            if (!((*reply)[0] & (1u << bit)))
                continue;
            u8 length = rng() % 4 == 0 ? byte() : static_cast<u8>(rng() % 40);
            (*reply)[at] = length;
            if (length > 1)
                (*reply)[at + 1] = static_cast<u8>(rng() % 20);
            // A length of 0 leaves the next object's length byte at the same place.
            at += length;
        }
        // Events with plausible codes, lengths of every kind, and the last one near the end.
        static const u16 codes[] = {0x008A, 0x008B, 0x0099, 0x00A7, 0x00A9, 0x00AA, 0x00AC, 0x00AD,
                                    0x00AF, 0x00B1, 0x00B3, 0x00B6, 0x00B8, 0x00BD, 0x00D0, 0x00E9};
        // Each event writes bytes up to at + 13, and at + 24 < 8192 keeps those writes inside the
        // buffer; lengths are 12 to 23, or any byte one time in five.
        for (int k = 0; k < 40 && at + 24 < 8192; ++k) {
            (*reply)[at] = 0;
            (*reply)[at + 1] = rng() % 5 == 0 ? byte() : static_cast<u8>(12 + rng() % 12);
            u16 code = codes[rng() % 16];
            (*reply)[at + 2] = static_cast<u8>(code);
            (*reply)[at + 3] = static_cast<u8>(code >> 8);
            (*reply)[at + 12] = rng() % 2 ? 252 : byte();
            (*reply)[at + 13] = 0;
            // A zero length advances by one so the loop always moves forward.
            at += (*reply)[at + 1] ? (*reply)[at + 1] : 1;
        }
        // One round in four lays 255-byte events every 255 bytes up to the end and sets the event
        // count to 255, so the walk reaches the end of the reply with events still claimed.
        if (rng() % 4 == 0) {
            // A run of long events that reaches the end.
            for (size_t p = 3 + (rng() % 100); p + 2 < 8192; p += 255) {
                (*reply)[p] = 0;
                (*reply)[p + 1] = 255;
            }
            (*reply)[2] = 255;
        }
        // One round in eight first runs a class-2 read of up to five events with random bytes and
        // codes, against an announced newest of 110 or a random number for either argument.
        if (rng() % 8 == 0) {
            // A class-2 round against a hostile list from the stand-in.
            std::string events;
            int n = static_cast<int>(rng() % 6);
            for (int k = 0; k < n; ++k) {
                std::vector<u8> ev(12 + rng() % 20, 0);
                for (u8 &b : ev)
                    b = rng() % 2 ? byte() : 0;
                ev[2] = static_cast<u8>(codes[rng() % 16]);
                ev[3] = 0;
                events += std::string(k ? "," : "") + R"({"seq": )" + std::to_string(101 + k) + R"(, "hex": ")" + hex(ev) + "\"}";
            }
            scenario("raid", R"({"controllers": [{"id": 16, "eventLog": {"newest": 110, "events": [)" + events + "]}}]}");
            e.eventClass = 2;
            e.lastEventSeqNum = 100;
            RaidSetStatusByEvent(e.ctrlIdx, 16, rng() % 2 ? 110 : rng(), rng() % 2 ? 110 : rng());
        }
        // The reply is evaluated for the same entry, under the class the round drew, or 2 after a
        // class-2 read.
        RaidSetRAIDStatus(16, reply->data(), e.ctrlIdx);
        delete reply;
        RaidResetInfoEntry(&e);
        ++rounds;
    } while (std::chrono::steady_clock::now() < until);
    // Tracing is turned back on for TearDown and later tests; the round count is printed and
    // recorded as a test property.
    gTraceEnabled = 1;
    std::printf("%d rounds\n", rounds);
    RecordProperty("rounds", rounds);
}

} // namespace
