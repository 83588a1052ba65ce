// The RAID information table: registration, erase, the boot-module queue and the temperature
// mirrors, against the RAID library stand-in; and the table shared by two threads.
#include "rst_log.h"
#include "rst_parts.h"
#include "sel_config.h"
#include "sel_event_fixture.h"
#include "sel_raidinfo.h"

#include "qmv_RaidHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class RaidInfoTable : public SelTableTest {
protected:
    // Reads the recorded call lines of the named library from /var/standin/<lib>.calls, keeping
    // only those that start with prefix, so tests can count and inspect the calls a registration
    // made.
    std::vector<std::string> calls(const char *lib, const std::string &prefix) const
    {
        return lines(std::string("/var/standin/") + lib + ".calls", prefix);
    }
    // The trace file collects the debug lines, and tests search it for exact messages; the whole
    // text is returned, so earlier tests' lines are included unless a test takes a snapshot first.
    std::string trace() const { return tmp_.read("/tmp/trace"); }
    // Controller information with a PCI subsystem device id and the battery bit.
    static std::vector<u8> info(u16 subDevice, bool battery = true)
    {
        // Builds a zeroed 2048-byte controller record with the sub device id stored little-endian
        // at bytes 6 and 7 (0x9285 gives r[6]=0x85, r[7]=0x92), the battery flag at 0x5B0 and a
        // fixed 0x20 at 0x5E2.
        std::vector<u8> r(2048, 0);
        r[6] = static_cast<u8>(subDevice);
        r[7] = static_cast<u8>(subDevice >> 8);
        r[0x5B0] = battery ? 1 : 0;
        r[0x5E2] = 0x20;
        return r;
    }
};

TEST_F(RaidInfoTable, RegistrationByEventClass)
{
    // Each case pairs a sub device id with the event class it must select; configured tells
    // whether exactly one raid_SetOOBParameter call is expected.
    const struct {
        u16 subDevice;
        u32 eventClass;
        bool configured;
    } cases[] = {{0x9285, 0, true}, {0x1237, 1, true}, {0x1234, 2, false}};
    int idx = 0;
    for (const auto &c : cases) {
        // Every case reports newest event 77 and a 12-byte OOB default record, so the sequence
        // number and the written record can be checked the same way for each class.
        scenario("raid", R"({"controllers": [{"id": 16, "eventLog": {"newest": 77},
            "oob": {"default": [{"at": 0, "hex": "01 02 03 04 05 06 01 07 08 09 0a 0b"}]}}]})");
        std::vector<u8> r = info(c.subDevice);
        // Each case registers at its own index (0, 1, 2), so the entries checked below come only
        // from that case.
        ASSERT_EQ(Calvoran_scheduleMRCtrl_SelEvents(16, idx, "Ctrl", r.data()), 0);
        const t_RAIDInfo &e = gRAIDInfo[idx];
        EXPECT_EQ(e.eventClass, c.eventClass) << std::hex << c.subDevice;
        EXPECT_EQ(e.lastEventSeqNum, 77u);
        EXPECT_EQ(e.ctrlType, 0u);
        EXPECT_EQ(e.ctrl.present, 1);
        EXPECT_EQ(e.ctrl.scheduled, 1);
        EXPECT_EQ(e.ctrl.ctrlInfoFlag, 1);
        std::vector<std::string> set = calls("raid", "raid_SetOOBParameter");
        if (c.configured) {
            // The four default bytes 01 02 03 04 become ffff0700, and the eight bytes 05 06 01 07
            // 08 09 0a 0b follow unchanged.
            ASSERT_EQ(set.size(), 1u);
            // The defaults as read, with the first word replaced.
            EXPECT_NE(set[0].find("record=ffff07000506010708090a0b"), std::string::npos) << set[0];
        } else {
            EXPECT_TRUE(set.empty());
        }
        ++idx;
    }
    // A second registration changes only the scheduled flag.
    gRAIDInfo[0].ctrl.scheduled = 0;
    // The new newest event 99, the name "Other", sub device 0x1234 and the missing battery all
    // leave entry 0 as it was, because it is already registered; only the cleared scheduled flag
    // is set again.
    scenario("raid", R"({"controllers": [{"id": 16, "eventLog": {"newest": 99}}]})");
    std::vector<u8> other = info(0x1234, false);
    EXPECT_EQ(Calvoran_scheduleMRCtrl_SelEvents(16, 0, "Other", other.data()), 0);
    EXPECT_EQ(gRAIDInfo[0].ctrl.scheduled, 1);
    EXPECT_STREQ(gRAIDInfo[0].name, "Ctrl");
    EXPECT_EQ(gRAIDInfo[0].lastEventSeqNum, 77u);
    EXPECT_EQ(gRAIDInfo[0].eventClass, 0u);
    // A second registration sends no pass-through at all, which is why lastEventSeqNum stays at 77
    // rather than 99.
    EXPECT_TRUE(calls("raid", "raid_SendDCMDPassThru").empty());
    // No battery: bit 0 in both status words; a failed sequence read leaves 0xFFFF; a long name is cut.
    scenario("raid", R"({"controllers": [{"id": 16}], "fail": {"raid_SendDCMDPassThru": 9}})");
    // 128 characters are cut to 127, both in the entry's name and in what RaidGetCtrlName returns
    // for index 5.
    std::string longName(128, 'n');
    EXPECT_EQ(Calvoran_scheduleMRCtrl_SelEvents(16, 5, longName.c_str(), other.data()), 0);
    EXPECT_EQ(gRAIDInfo[5].bbuStatus & 1, 1u);
    EXPECT_EQ(gRAIDInfo[5].bbuPrevStatus & 1, 1u);
    // The scenario makes raid_SendDCMDPassThru fail, so the sequence read gives nothing and the
    // entry keeps 0xFFFF.
    EXPECT_EQ(gRAIDInfo[5].lastEventSeqNum, 0xFFFFu);
    EXPECT_EQ(std::string(gRAIDInfo[5].name), std::string(127, 'n'));
    std::string name;
    RaidGetCtrlName(5, &name);
    EXPECT_EQ(name, std::string(127, 'n'));
    // No information, or an index outside the table: refused.
    EXPECT_EQ(Calvoran_scheduleMRCtrl_SelEvents(16, 6, "x", nullptr), -1);
    EXPECT_EQ(gRAIDInfo[6].ctrl.present, 0);
    // Valid indices run from 0 to 63; -1, 64 and 1000 are all refused, and the trace names the
    // index that was out of range.
    for (int bad : {-1, 64, 1000})
        EXPECT_EQ(Calvoran_scheduleMRCtrl_SelEvents(16, bad, "x", other.data()), -1) << bad;
    EXPECT_NE(trace().find("Calvoran_scheduleMRCtrl_SelEvents() ctrlIdx 64 is outside the RAID information table"),
              std::string::npos);
}

TEST_F(RaidInfoTable, ResetValuesAfterInitialization)
{
    // Marks entry 3 with values that differ from the reset values, so the checks below prove that
    // RAIDInitialization overwrote them.
    gRAIDInfo[3].ld[7].state = 0;
    gRAIDInfo[3].encl[2].pd[9].deviceId = 4;
    gRAIDInfo[3].ctrl.present = 1;
    RAIDInitialization();
    const t_RAIDInfo &e = gRAIDInfo[3];
    EXPECT_EQ(e.ctrl.present, 0);
    EXPECT_EQ(e.ctrlType, 2u);
    EXPECT_EQ(e.ld[7].state, 3);
    EXPECT_EQ(e.ld[7].prevState, 3);
    // Checks the first and last direct slots and two enclosure slots, one of them the slot whose
    // device id was set to 4.
    for (const t_RaidPdSlot *slot : {&e.pd[0], &e.pd[63], &e.encl[2].pd[9], &e.encl[7].pd[63]}) {
        EXPECT_EQ(slot->deviceId, 0xFFFF);
        EXPECT_EQ(slot->state, 0x18);
        EXPECT_EQ(slot->prevState, 0x18);
        EXPECT_EQ(slot->temperature, 0xFF);
    }
    EXPECT_EQ(e.BBUTemperature, 0xFF);
    EXPECT_EQ(e.ctrl.ROCTemperature, 0xFF);
    EXPECT_EQ(e.ctrl.boardTemperature, 0xFF);
    EXPECT_NE(trace().find("Calvoran_SEL: Debug 10 - RAIDInitialization() start \t initialize gRAIDInfo structure\n"),
              std::string::npos);
}

TEST_F(RaidInfoTable, BootModuleQueueAndErase)
{
    t_MireletEvent ev{};
    ev.ID = 10504;
    // Seventeen events go to entry 2: the queue keeps 16 (pdNumber 0 to 15), and the 17th is
    // dropped with an overrun trace while the call still returns 0.
    for (int i = 0; i < 17; ++i) {
        ev.pdNumber = static_cast<u8>(i);
        EXPECT_EQ(Calvoran_scheduleMireletCtrl_SelEvents(&ev, 2), 0);
    }
    EXPECT_EQ(gRAIDInfo[2].eventCount, 16);
    EXPECT_EQ(gRAIDInfo[2].eventQueue[15]->pdNumber, 15);
    // ctrlType 1 marks an entry that holds a boot-module queue, in contrast to 0 after a MegaRAID
    // registration and 2 after a reset.
    EXPECT_EQ(gRAIDInfo[2].ctrlType, 1u);
    EXPECT_NE(trace().find("Calvoran_scheduleMireletCtrl_SelEvents():ERROR in scheduling Mirelet Events: queue overrun!\n"),
              std::string::npos);
    // An entry held by a MegaRAID controller has no queue: the event is dropped.
    scenario("raid", R"({"controllers": [{"id": 16}]})");
    std::vector<u8> r = info(0x1234);
    ASSERT_EQ(Calvoran_scheduleMRCtrl_SelEvents(16, 4, "MR", r.data()), 0);
    // The call succeeds but queues nothing, because entry 4 was registered as a MegaRAID
    // controller.
    EXPECT_EQ(Calvoran_scheduleMireletCtrl_SelEvents(&ev, 4), 0);
    EXPECT_EQ(gRAIDInfo[4].eventQueue, nullptr);
    EXPECT_EQ(gRAIDInfo[4].eventCount, 0);
    // Index 64 is outside the table, so the call is refused with -1.
    EXPECT_EQ(Calvoran_scheduleMireletCtrl_SelEvents(&ev, 64), -1);
    // Each erase leaves the other kind.
    Calvoran_eraseScheduleMRCtrl_SelEvents();
    EXPECT_EQ(gRAIDInfo[4].ctrl.present, 0);
    EXPECT_EQ(gRAIDInfo[2].ctrl.present, 1);
    // Entry 4 is registered again so that the reverse case can be checked: the boot-module erase
    // frees entry 2's queue and leaves entry 4 present.
    ASSERT_EQ(Calvoran_scheduleMRCtrl_SelEvents(16, 4, "MR", r.data()), 0);
    Calvoran_eraseScheduleMireletCtrl_SelEvents();
    EXPECT_EQ(gRAIDInfo[2].ctrl.present, 0);
    EXPECT_EQ(gRAIDInfo[2].eventQueue, nullptr);
    EXPECT_EQ(gRAIDInfo[4].ctrl.present, 1);
}

TEST_F(RaidInfoTable, TemperatureMirrors)
{
    scenario("raid", R"({"controllers": [{"id": 16}]})");
    std::vector<u8> r = info(0x1234);
    ASSERT_EQ(Calvoran_scheduleMRCtrl_SelEvents(16, 1, "MR", r.data()), 0);
    // Places device 8 in direct slot 4 and device 9 in slot 2 of enclosure record 1 (enclosure
    // number 3), so the drive mirrors and RaidGetPdLocation have something to find.
    gRAIDInfo[1].pd[4].registered = 1;
    gRAIDInfo[1].pd[4].deviceId = 8;
    gRAIDInfo[1].encl[1].present = 1;
    gRAIDInfo[1].encl[1].enclNr = 3;
    gRAIDInfo[1].encl[1].pd[2].registered = 1;
    gRAIDInfo[1].encl[1].pd[2].deviceId = 9;
    using Set = std::function<int(int, u32, u8)>;
    using Get = std::function<int(int, u32, u8 *)>;
    // The four mirrors are driven through one set/get signature; the drive mirrors are bound to
    // device 8 or 9 by the lambdas.
    const struct {
        const char *what;
        Set set;
        Get get;
        bool strict; // the drive mirror: 0 only when stored
    } mirrors[] = {
        {"controller", setStatusPollCtrlTempSensor, getStatusPollCtrlTempSensor, false},
        {"battery", setStatusPollBBUTempSensor, getStatusPollBBUTempSensor, false},
        {"drive", [](int i, u32 id, u8 t) { return setStatusPollPdTempSensor(i, id, 8, t); },
         [](int i, u32 id, u8 *t) { return getStatusPollPdTempSensor(i, id, 8, t); }, true},
        {"enclosed drive", [](int i, u32 id, u8 t) { return setStatusPollPdTempSensor(i, id, 9, t); },
         [](int i, u32 id, u8 *t) { return getStatusPollPdTempSensor(i, id, 9, t); }, true},
    };
    // Each mirror goes through one sequence: while 0xFF is stored, get fails; setting 0xFF is
    // refused; 0 is accepted over 0xFF; 45 is stored. Setting 0 over 45 returns -1 for drives and
    // 0 for the others, but in both cases get still returns 45.
    for (const auto &m : mirrors) {
        u8 t = 7;
        EXPECT_EQ(m.get(1, 16, &t), -1) << m.what << ": nothing valid yet";
        EXPECT_EQ(m.set(1, 16, 0xFF), -1) << m.what;
        EXPECT_EQ(m.set(1, 16, 0), 0) << m.what << ": 0 replaces 0xFF";
        EXPECT_EQ(m.get(1, 16, &t), 0) << m.what;
        EXPECT_EQ(t, 0) << m.what;
        EXPECT_EQ(m.set(1, 16, 45), 0) << m.what;
        EXPECT_EQ(m.set(1, 16, 0), m.strict ? -1 : 0) << m.what << ": 0 never replaces a valid value";
        EXPECT_EQ(m.get(1, 16, &t), 0) << m.what;
        EXPECT_EQ(t, 45) << m.what;
        // Index 1 is registered for controller 16, so id 17 fails; index 2 has no registration at
        // all.
        EXPECT_EQ(m.set(1, 17, 50), -1) << m.what << ": another controller";
        EXPECT_EQ(m.get(1, 17, &t), -1) << m.what;
        EXPECT_EQ(m.set(2, 16, 50), -1) << m.what << ": not registered";
        EXPECT_EQ(m.get(2, 16, &t), -1) << m.what;
        EXPECT_EQ(m.get(1, 16, nullptr), -1) << m.what;
        for (int bad : {-1, 64})
            EXPECT_EQ(m.set(bad, 16, 50), -1) << m.what << " " << bad;
    }
    // The last valid value stored through the enclosed-drive mirror, 45, ends up in the enclosure
    // slot itself.
    EXPECT_EQ(gRAIDInfo[1].encl[1].pd[2].temperature, 45);
    EXPECT_EQ(setStatusPollPdTempSensor(1, 16, 77, 40), -1) << "a drive the table does not hold";
    // The location lookup runs while RaidInfoLock is held, the same way the walker thread reads
    // entries.
    pdLocation where;
    {
        RaidInfoLock lock;
        where = RaidGetPdLocation(9, 1);
    }
    // Device 9 is found where it was placed: enclosure record 1, enclosure number 3, slot 2.
    EXPECT_EQ(where.enclIdx, 1);
    EXPECT_EQ(where.enclNr, 3);
    EXPECT_EQ(where.slotNr, 2);
    EXPECT_EQ(where.deviceId, 9u);
    std::string t = trace();
    // These messages come from the 0xFF controller temperature and from the battery mirror used on
    // the unregistered index 2.
    EXPECT_NE(t.find("Calvoran_SEL: Debug 10 - setStatusPollCtrlTempSensor() invalid CtrlTemperature\n"), std::string::npos);
    EXPECT_NE(t.find("Calvoran_SEL: Debug 10 - setStatusPollBBUTempSensor() error: not registered gRAIDInfo[2].ctrl.present = 0\n"),
              std::string::npos);
}

// One thread registers, erases, queues boot-module events and sets mirrors while another walks
// the entries one lock per entry, as the poll thread does.
TEST_F(RaidInfoTable, TwoThreadsShareTheTable)
{
    gTraceEnabled = 0;
    scenario("raid", R"({"controllers": [{"id": 16}]})");
    std::atomic<bool> done{false};
    // The walker holds the lock for only one entry at a time, so the writer can get in between
    // entries; the sum only keeps the reads in use, and the test passes when both threads finish.
    std::thread walker([&] {
        long seen = 0;
        while (!done.load()) {
            for (int i = 0; i < kRaidInfoEntries; ++i) {
                RaidInfoLock lock;
                seen += gRAIDInfo[i].ctrl.present + gRAIDInfo[i].eventCount + gRAIDInfo[i].ctrl.ROCTemperature;
            }
        }
        EXPECT_GE(seen, 0);
    });
    std::vector<u8> r = info(0x1234);
    t_MireletEvent ev{};
    // Thirty rounds: entries 0 to 3 are registered as MegaRAID, entries 4 to 7 get boot-module
    // events, the mirrors are used, and then odd rounds erase the MegaRAID entries while even
    // rounds erase the boot-module entries. Return values are ignored because entries may already
    // be in use.
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 4; ++i)
            Calvoran_scheduleMRCtrl_SelEvents(16, i, "MR", r.data());
        for (int i = 4; i < 8; ++i)
            Calvoran_scheduleMireletCtrl_SelEvents(&ev, i);
        setStatusPollCtrlTempSensor(1, 16, static_cast<u8>(round));
        u8 t = 0;
        getStatusPollBBUTempSensor(2, 16, &t);
        if (round % 2)
            Calvoran_eraseScheduleMRCtrl_SelEvents();
        else
            Calvoran_eraseScheduleMireletCtrl_SelEvents();
    }
    // The walker finishes its current pass before join returns.
    done = true;
    walker.join();
}

} // namespace
