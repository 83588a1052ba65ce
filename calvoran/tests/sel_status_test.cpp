// Evaluation of the status-poll objects and controller events: records, status levels and the
// SEL entries they give, against the RAID library and SEL stand-ins.
#include "sel_event_fixture.h"
#include "sel_poll.h"
#include "sel_records.h"
#include "sel_status.h"

#include <array>
#include <cstring>
#include <memory>

namespace {

class RaidStatusEvaluation : public SelEventTest {
protected:
    // Battery object data: u16 voltage, i16 current, u32 firmware status, u8 temperature.
    static std::vector<u8> battery(u16 voltage, int16_t current, u32 status, u8 temperature)
    {
        // Twelve zero-filled bytes, so bytes 9 to 11 stay 0; memcpy puts each field in host byte
        // order, so a voltage of 4000 fills bytes 0 and 1 and the status fills bytes 4 to 7.
        std::vector<u8> d(12, 0);
        std::memcpy(&d[0], &voltage, 2);
        std::memcpy(&d[2], &current, 2);
        std::memcpy(&d[4], &status, 4);
        d[8] = temperature;
        return d;
    }
};

TEST_F(RaidStatusEvaluation, BatteryReadingsAndTheirValidity)
{
    // One case per reading: the temperature stored before the call, the battery data, and the
    // temperature and voltage expected after it.
    struct Case {
        const char *what;
        u8 stored;
        std::vector<u8> reading;
        u8 temperature;
        u16 voltage;
    } cases[] = {
        {"voltage, current and temperature 0", 30, battery(0, 0, 0, 0), 30, 0},
        {"first valid reading after a stored 0", 0, battery(4000, 10, 0, 40), 0xFF, 0},
        {"next reading", 0xFF, battery(4000, 10, 0, 40), 40, 4000},
    };
    t_RAIDInfo &e = megaRaid(0, 16, 1, true);
    for (const Case &c : cases) {
        // The stored temperature is set before each call because the result depends on it. An
        // all-zero reading keeps the stored 30 and a voltage of 0. A valid reading after a stored
        // 0 turns the temperature into 0xFF and leaves the voltage at 0. The same reading with
        // 0xFF stored takes 40 and 4000.
        e.BBUTemperature = c.stored;
        RaidSetBBUStatus(16, c.reading.data(), 0);
        EXPECT_EQ(e.BBUTemperature, c.temperature) << c.what;
        EXPECT_EQ(e.bbuVoltage, c.voltage) << c.what;
    }
    // The controller read: a temperature of 256 or more is refused; "no battery" stops the reads.
    scenario("raid", R"({"controllers": [{"id": 16, "ops": {"0x05010000": [{"at": 2, "u16": 3900}, {"at": 6, "u16": 256}]}}]})");
    // The reply holds 3900 at byte 2 and 256 at byte 6; the call still reports 0, yet bbuVoltage
    // keeps the 4000 of the last case, so the voltage of the refused reply is not stored either.
    EXPECT_EQ(RaidSetBBUStatusEx(16, 0), 0);
    EXPECT_EQ(e.bbuVoltage, 4000);
    // A failed read returns the library's code, here 5, and leaves bit 0 of bbuStatus clear.
    scenario("raid", R"({"controllers": [{"id": 16}], "fail": {"QMVRAID_SendDCMDPassThru_Ex/0x05010000": 5}})");
    EXPECT_EQ(RaidSetBBUStatusEx(16, 0), 5);
    EXPECT_EQ(e.bbuStatus & 1, 0u);
    // Code 34 is handled apart from other failures: the call reports 0, sets bit 0 in both
    // bbuStatus and bbuPrevStatus and sets the temperature to 0xFF.
    scenario("raid", R"({"controllers": [{"id": 16}], "fail": {"QMVRAID_SendDCMDPassThru_Ex/0x05010000": 34}})");
    EXPECT_EQ(RaidSetBBUStatusEx(16, 0), 0);
    EXPECT_EQ(e.bbuStatus & 1, 1u);
    EXPECT_EQ(e.bbuPrevStatus & 1, 1u);
    EXPECT_EQ(e.BBUTemperature, 0xFF);
    scenario("raid", R"({"controllers": [{"id": 16, "statusPoll": "00 00 00"}]})");
    pollRaidEvents();
    // The recorded call prints the opcode without its leading zero, 0x5010000, unlike the scenario
    // key 0x05010000; counting the other spelling would always give 0.
    EXPECT_EQ(calls("QMVRAID_SendDCMDPassThru_Ex ctrlId=0x10 opcode=0x5010000").size(), 0u) << "never read again";
    EXPECT_TRUE(sel().empty());
}

TEST_F(RaidStatusEvaluation, BatteryConditionInTwoReadingsRaisesItsLevel)
{
    // A stored temperature of 30 keeps the readings below out of the stored-0 case of the previous
    // test.
    t_RAIDInfo &e = megaRaid(1, 17, 1, true);
    e.BBUTemperature = 30;
    // Three identical readings with status 0x0002 yield a single SEL entry and level 1, so the
    // condition is logged once and not again while it lasts.
    for (int i = 0; i < 3; ++i)
        RaidSetBBUStatus(17, battery(4000, 10, 0x0002, 30).data(), 1);
    EXPECT_EQ(sel(), std::vector<std::string>{"00 29 FE 7F A2 E0 01"});
    EXPECT_EQ(e.bbuStatusLevel, 1u);
    RaidSetBBUStatus(17, battery(4000, 10, 0, 30).data(), 1);
    EXPECT_EQ(e.bbuStatusLevel, 1u) << "never lowered";
}

TEST_F(RaidStatusEvaluation, LogicalDriveStatesAndTheirLevel)
{
    // The controller knows target 5 with state 2; the records set up below hold only targets 1 and
    // 2, so target 5 is new when a reply names it.
    scenario("raid", R"({"controllers": [{"id": 16, "lds": [{"target": 5, "state": 2}]}]})");
    t_RAIDInfo &e = megaRaid(0, 16);
    // Records for targets 1 and 2, as the checks at the end name them; target 5 gets the third
    // record.
    e.ld[0] = {1, 3, 3, 1};
    e.ld[1] = {1, 3, 3, 2};
    // Each object is a bitmap length in bytes, the bitmap with one bit per target, and one
    // three-byte group per set bit whose first byte is the state. In the last case the nine bitmap
    // bytes set bits 1, 2 and 64, so target 1 gets state 9, target 2 state 1 and target 64 state
    // 2.
    struct Case {
        const char *what;
        std::vector<u8> object;
        u32 level;
        std::vector<std::string> entries;
    } cases[] = {
        {"an unknown target read from the controller", {1, 0x20, 3, 0, 0}, 1, {"00 E7 FE 7E A2 00 05"}},
        {"offline before degraded keeps the error", {1, 0x06, 0, 0, 0, 2, 0, 0}, 2, {"00 E7 FE 7E A3 00 01", "00 E7 FE 7E A2 00 02"}},
        {"all optimal again", {1, 0x26, 3, 0, 0, 3, 0, 0, 3, 0, 0}, 0,
         {"00 E7 FE 7E A0 00 01", "00 E7 FE 7E A0 00 02", "00 E7 FE 7E A0 00 05"}},
        {"a wrong state and a target above 63 still take their triples",
         {9, 0x06, 0, 0, 0, 0, 0, 0, 0, 0x01, 9, 0, 0, 1, 0, 0, 2, 0, 0}, 1, {"00 E7 FE 7E A1 00 02"}},
    };
    // Cases run in order on the same controller record, so each level also reflects states left by
    // earlier cases; clearSel keeps the entries to the current case.
    for (const Case &c : cases) {
        clearSel();
        StatusReply r;
        r.object(7, c.object);
        RaidSetRAIDStatus(16, r.bytes.data(), 0);
        EXPECT_EQ(e.ldStatus, c.level) << c.what;
        EXPECT_EQ(sel(), c.entries) << c.what;
    }
    EXPECT_EQ(e.ld[2].targetId, 5);
    EXPECT_EQ(CountOf(trace(), "RaidSetVirtualDiskStatus() Wrong ld state=9, ctrlid=16"), 1);
    EXPECT_EQ(CountOf(trace(), "RaidSetVirtualDiskStatus() Wrong targetid=64, ctrlid=16"), 1);
    EXPECT_EQ(e.ld[0].state, 3) << "target 1 refused";
    EXPECT_EQ(e.ld[1].state, 1) << "target 2 takes the second triple";
    // Every record taken: a new target is skipped.
    for (int i = 0; i < 64; ++i)
        e.ld[i] = {1, 3, 3, static_cast<u8>(100 + i)};
    StatusReply full;
    full.object(7, {1, 0x80, 2, 0, 0});
    RaidSetRAIDStatus(16, full.bytes.data(), 0);
    EXPECT_EQ(CountOf(trace(), "no free LD entry for targetId 7, ctrlid=16"), 1) << trace();
}

TEST_F(RaidStatusEvaluation, DriveObjectsEvaluateKnownDrivesAndRegisterNewOnes)
{
    // Drive 12 is known only to the controller; its info holds 252 at byte 256, 6 at byte 259 and
    // 37 at byte 402, and the checks below find it in slot 6 of the enclosure set up with 252,
    // with temperature 37.
    scenario("raid", R"({"controllers": [{"id": 16, "pds": [
        {"id": 12, "state": 24, "predictiveFailure": 3, "info": [{"at": 256, "u16": 252}, {"at": 259, "u8": 6}, {"at": 402, "u8": 37}]}]}]})");
    t_RAIDInfo &e = megaRaid(0, 16);
    enclosure(e.encl[0], 252, 2);
    drive(e.encl[0].pd[3], 9);
    drive(e.pd[1], 10);
    // Drives 9 (failed), 10 (predictive failure) and the unknown 12, all online otherwise.
    StatusReply r;
    // The two bitmap bytes 0x00 and 0x16 set bits 9, 10 and 12. The three two-byte pairs follow in
    // that order: drive 9 gets 0x11, drive 10 gets 0x18 with 0x10 in its second byte, and drive 12
    // gets 0x18.
    r.object(5, {2, 0x00, 0x16, 0x11, 0x00, 0x18, 0x10, 0x18, 0x00});
    RaidSetRAIDStatus(16, r.bytes.data(), 0);
    EXPECT_EQ(sel(), (std::vector<std::string>{"00 E7 FE 6F A3 02 03", "00 E7 FE 6F A2 1F 01", "00 E7 FE 6F A2 02 06"}));
    EXPECT_EQ(e.hddStatus, 1u);
    ASSERT_EQ(e.encl[0].pd[6].deviceId, 12) << "registered from its MR_PD_INFO";
    EXPECT_EQ(e.encl[0].pd[6].temperature, 37) << "and finished by the remaining-drive check";
    EXPECT_EQ(e.encl[0].pd[6].initState, 3);
    EXPECT_EQ(e.pdInfoSeen, 1);
    // All usable again: the level goes back to 0.
    StatusReply good;
    good.object(5, {2, 0x00, 0x16, 0x18, 0x00, 0x18, 0x00, 0x18, 0x00});
    // The same three drives, each with 0x18 and a zero second byte.
    RaidSetRAIDStatus(16, good.bytes.data(), 0);
    EXPECT_EQ(e.hddStatus, 0u);
    EXPECT_EQ(e.pdInfoSeen, 2);
}

TEST_F(RaidStatusEvaluation, DriveStatePairsAreReadOnlyInsideTheObject)
{
    t_RAIDInfo &e = megaRaid(0, 16);
    drive(e.pd[0], 0);
    drive(e.pd[1], 1);
    drive(e.pd[2], 2);
    // Three drives in the bitmap, room for one pair: the data ends right after it.
    const u8 data[] = {1, 0x07, 0x11, 0x00};
    // Copied to an allocation of exactly four bytes, so reading a second pair would run off the
    // end of the allocation rather than into other stack data.
    auto exact = std::make_unique<u8[]>(sizeof data);
    std::memcpy(exact.get(), data, sizeof data);
    RaidSetHDDStatus(16, exact.get(), 0, sizeof data, 3);
    EXPECT_EQ(e.pd[0].state, 0x11);
    EXPECT_EQ(e.pd[1].state, 0x18);
    EXPECT_EQ(CountOf(trace(), "RaidSetHDDStatus() data length 4 is not sufficient to proceed. remaining 2 devices ctrlId=16"), 1)
        << trace();
}

TEST_F(RaidStatusEvaluation, TemperaturesOfControllerAndDrives)
{
    t_RAIDInfo &e = megaRaid(0, 16);
    drive(e.pd[0], 3).initState = 1;
    struct Case {
        std::vector<u8> ctrl;
        u8 board, roc;
    } cases[] = {{{45, 60}, 45, 60}, {{0, 0xFF}, 0xFF, 0xFF}};
    for (const Case &c : cases) {
        RaidSetCtrlTempSensor(c.ctrl.data(), 0);
        EXPECT_EQ(e.ctrl.boardTemperature, c.board);
        EXPECT_EQ(e.ctrl.ROCTemperature, c.roc);
    }
    // One bitmap byte 0x08 names drive 3, the device of pd[0], with a temperature of 0; that gives
    // 0xFF and moves initState from 1 to 3.
    const u8 zero[] = {1, 0x08, 0};
    RaidSetHDDTempSensor(zero, 0);
    EXPECT_EQ(e.pd[0].temperature, 0xFF);
    EXPECT_EQ(e.pd[0].initState, 3);
}

TEST_F(RaidStatusEvaluation, EnclosureEventsChangeTheirComponentOrEnclosure)
{
    // Enclosure 260 is known only to the controller, with processor number 4; the fifth case
    // registers it in the second enclosure record.
    scenario("raid", R"({"controllers": [{"id": 16, "enclosures": [{"id": 260, "processorNumber": 4}]}]})");
    t_RAIDInfo &e = megaRaid(1, 16);
    t_RaidEnclRecord &rec = enclosure(e.encl[0], 252, 2);
    rec.componentCount = 5;
    // Going by the cases, the first two values of a component pick its kind and index. Slot 2 is
    // reached by the fan event, slot 4 by the sensor event, and slot 1 by the EMM insertion, whose
    // present field starts at 0.
    rec.component[0] = {0, 0, 1, 0, 0};
    rec.component[1] = {0, 1, 0, 0, 0};
    rec.component[2] = {1, 0, 1, 0, 0};
    rec.component[3] = {1, 1, 1, 0, 0};
    rec.component[4] = {3, 0, 1, 0, 0};
    struct Case {
        const char *what;
        std::vector<u8> event;
        int slot; // component slot whose state changes, -1 none
        u8 state, enclState;
        u32 level;
        std::vector<std::string> entries;
    } cases[] = {
        {"fan number 1 is fan index 0", packed(0x00D0, 1, enclArgs(252, 1)), 2, 0, 0, 0, {"00 E7 FE F1 A1 22 00"}},
        {"sensor warning", packed(0x00B1, 2, enclArgs(252, 1)), 4, 1, 1, 1, {"00 E7 FE 70 A0 22 00"}},
        {"enclosure failed", packed(0x00B8, 3, enclArgs(252, 7)), -1, 0, 2, 2, {"00 E7 FE 71 A4 22 07"}},
        {"enclosure warning", packed(0x00B6, 4, {252, 0, 0, 0}), -1, 0, 1, 1, {"00 E7 FE 72 A4 22 FF"}},
        {"an unknown enclosure is registered and nothing changes", packed(0x00D0, 5, enclArgs(260, 1)), -1, 0, 1, 1, {}},
    };
    // Cases run in order on one enclosure record, so each expected state and level is what the
    // events so far leave. The failure raises both to 2, the later warning brings them back to 1,
    // and the unknown enclosure's event keeps them there.
    for (const Case &c : cases) {
        clearSel();
        RaidSetStatusByPackedEvent(1, 16, c.event.data());
        if (c.slot >= 0) {
            EXPECT_EQ(rec.component[c.slot].state, c.state) << c.what;
        }
        EXPECT_EQ(rec.state, c.enclState) << c.what;
        EXPECT_EQ(e.enclStatus, c.level) << c.what;
        EXPECT_EQ(sel(), c.entries) << c.what;
    }
    // The lookup finds enclosure 260 at record index 1, in state 0.
    EXPECT_EQ(RaidFindEnclByDeviceId(16, 1, 260), 1);
    EXPECT_EQ(e.encl[1].state, 0);
    // An EMM inserted with index 1 is EMM slot index 1.
    RaidSetStatusByPackedEvent(1, 16, packed(0x00AF, 6, enclArgs(252, 1)).data());
    EXPECT_EQ(rec.component[1].present, 1);
    // Evaluated directly with code 0x00A0, which none of the cases use; the trace names it once as
    // an invalid code, in lowercase hex.
    RaidEvaluateEnclEventLocked(0x00A0, packed(0x00A0, 7, enclArgs(252, 1)).data(), 1, 16);
    EXPECT_EQ(CountOf(trace(), "invalid EvtCode:0x00a0"), 1);
}

TEST_F(RaidStatusEvaluation, AdapterStatusAndTheOperationalStatus)
{
    t_RAIDInfo &e = megaRaid(0, 16);
    StatusReply r;
    // The same adapter reply is sent twice so that the second, unchanged reply must add no entry.
    r.object(1, {0x20, 0x00, 0, 0});
    RaidSetRAIDStatus(16, r.bytes.data(), 0);
    RaidSetRAIDStatus(16, r.bytes.data(), 0);
    EXPECT_EQ(sel(), std::vector<std::string>{"00 15 FE 7D A1 00 FF"}) << "once per change";
    EXPECT_EQ(e.ctrlStatus, 2u);
    StatusReply ok;
    ok.object(1, {0x00, 0x00, 0, 0});
    RaidSetRAIDStatus(16, ok.bytes.data(), 0);
    EXPECT_EQ(e.ctrlStatus, 0u);
    // The worst of the five levels.
    const std::array<u32, 6> levels[] = {
        {0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 1}, {0, 0, 0, 2, 1, 2}, {0, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 2, 2}};
    for (const auto &l : levels) {
        e.bbuStatusLevel = l[1], e.hddStatus = l[2], e.ldStatus = l[3], e.enclStatus = l[4];
        // A reply with no object added; the operational status is still worked out again from the
        // levels just set.
        RaidSetRAIDStatus(16, StatusReply().bytes.data(), 0);
        EXPECT_EQ(e.operationalStatus, l[5]) << l[1] << l[2] << l[3] << l[4];
    }
}

} // namespace
