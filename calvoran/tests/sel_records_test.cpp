// Enclosure, drive and logical-drive records of the RAID information table: the hand-over of a
// controller's lists and the additions and removals that events and status objects bring.
#include "oobMR_cache.h"
#include "sel_event_fixture.h"
#include "sel_poll.h"
#include "sel_records.h"
#include "sel_status.h"

#include <array>
#include <cstring>
#include <memory>

namespace {

class RaidEventRecords : public SelEventTest {
protected:
    // JBOD's sum of 7 is its 1 emm, 2 fans, 1 psu and 3 temperature sensors; HUGE claims 65
    // components, which is used to go over the component limit.
    static constexpr const char *kTypes =
        R"("enclosureTypes": {"JBOD": {"sum": 7, "emm": 1, "fan": 2, "psu": 1, "temp": 3}, "HUGE": {"sum": 65, "fan": 65}})";
    // MR_PD_LIST with the given {device id, enclosure device id, slot, SCSI type} entries; count
    // overrides the count word.
    static std::vector<u8> pdList(const std::vector<std::array<int, 4>> &drives, long count = -1)
    {
        // The count word is at bytes 4 to 7 in native order, and entries are 24 bytes apart from
        // offset 8: device id at 0 to 1, enclosure device id at 2 to 3, slot at 5, SCSI type at 6.
        // So the second drive starts at byte 32.
        std::vector<u8> l(kMrPdListSize, 0);
        u32 n = count < 0 ? static_cast<u32>(drives.size()) : static_cast<u32>(count);
        std::memcpy(&l[4], &n, 4);
        for (size_t i = 0; i < drives.size(); ++i) {
            u8 *e = &l[8 + 24 * i];
            e[0] = static_cast<u8>(drives[i][0]);
            e[1] = static_cast<u8>(drives[i][0] >> 8);
            e[2] = static_cast<u8>(drives[i][1]);
            e[3] = static_cast<u8>(drives[i][1] >> 8);
            e[5] = static_cast<u8>(drives[i][2]);
            e[6] = static_cast<u8>(drives[i][3]);
        }
        return l;
    }
    // Registered drive slots as "e<record>/<slot>=<device id>" ("-" for the slots without enclosure).
    static std::vector<std::string> registered(int idx)
    {
        // Lists the direct slots first, then enclosure records 0 to 7 in slot order, so a result
        // compares as a fixed sequence such as "e1/3=8".
        std::vector<std::string> out;
        const t_RAIDInfo &e = gRAIDInfo[idx];
        for (int s = 0; s < 64; ++s)
            if (e.pd[s].registered)
                out.push_back("-/" + std::to_string(s) + "=" + std::to_string(e.pd[s].deviceId));
        for (int r = 0; r < 8; ++r)
            for (int s = 0; s < 64; ++s)
                if (e.encl[r].pd[s].registered)
                    out.push_back("e" + std::to_string(r) + "/" + std::to_string(s) + "=" + std::to_string(e.encl[r].pd[s].deviceId));
        return out;
    }
};

TEST_F(RaidEventRecords, DrivesAreFiledByTheirEightBitEnclosureKey)
{
    // The scenario's drive states are read during the hand-over; drive 7 alone has state 17.
    scenario("raid", R"({"controllers": [{"id": 16, "pds": [{"id": 5, "state": 24}, {"id": 6, "state": 24},
        {"id": 7, "state": 17}, {"id": 8, "state": 24}]}]})");
    struct Case {
        const char *what;
        std::vector<std::array<int, 4>> drives;
        std::vector<std::string> slots;
        const char *trace;
    } cases[] = {
        {"a device that is not a disk", {{5, 0x20, 1, 13}}, {}, "scsiDevType ==> no HDD device, ignore ctrlIdx 0, ctrlId 16 deviceId 5"},
        {"a slot above 63", {{5, 0x20, 64, 0}}, {}, "Invalid slotNumber 64, ctrlIdx 0, ctrlId 16"},
        {"in an enclosure", {{5, 0x20, 1, 0}}, {"e1/1=5"}, nullptr},
        {"in enclosure 0x0102: the key 0x02 matches none", {{6, 0x0102, 2, 0}}, {"-/2=6"}, nullptr},
        {"two drives of enclosures above 255 in one slot", {{6, 0x0102, 2, 0}, {5, 0x0203, 2, 0}}, {"-/2=5"},
         "slot 2 is already occupied by deviceId 6, ctrlId=16. deviceId 5 is overwritten"},
        {"the same device id in two slots", {{7, 0xFFFF, 3, 0}, {7, 0xFFFF, 4, 0}}, {"-/3=7", "-/4=7"},
         "deviceId 7 is already present on the other slot 3, ctrlIdx 0, ctrlId 16. duplicated deviceId is registered"},
        {"a slot taken by another drive", {{7, 0x20, 3, 0}, {8, 0x20, 3, 0}}, {"e1/3=8"},
         "slot 3 is already occupied by deviceId 7, ctrlId=16. deviceId 8 is overwritten"},
    };
    for (const Case &c : cases) {
        // Each case starts from a reset entry 0, registered again with enclosure records 0 (device
        // 0x0102) and 1 (device 0x20).
        RaidResetInfoEntry(&gRAIDInfo[0]);
        t_RAIDInfo &e = megaRaid(0, 16);
        enclosure(e.encl[0], 0x0102, 9);
        enclosure(e.encl[1], 0x20, 1);
        // The snapshot lets each case count only the trace text it added itself, and that text
        // must appear exactly once.
        std::string before = trace();
        std::vector<u8> list = pdList(c.drives);
        ASSERT_EQ(Calvoran_AddPdEntry(list.data(), 0, 16), 0);
        EXPECT_EQ(registered(0), c.slots) << c.what;
        if (c.trace) {
            EXPECT_EQ(CountOf(trace().substr(before.size()), c.trace), 1) << c.what << "\n" << trace().substr(before.size());
        }
    }
    // Every drive is evaluated at the hand-over (drive 7 was failed), without an entry.
    EXPECT_EQ(gRAIDInfo[0].encl[1].pd[3].initState, 3);
    // Evaluating the drives at the hand-over writes no SEL entry.
    EXPECT_TRUE(sel().empty());
    EXPECT_EQ(Calvoran_AddPdEntry(nullptr, 0, 16), -1);
}

TEST_F(RaidEventRecords, DriveEventOfAnEnclosureRegistersNothing)
{
    t_RAIDInfo &e = megaRaid(0, 16);
    enclosure(e.encl[0], 252, 1);
    // Event arguments carry the device id in bytes 0 and 1, the enclosure in byte 2 and the slot
    // in byte 3; here the device id 252 equals the enclosure's own id, so nothing is filed.
    const u8 enclosureItself[4] = {252, 0, 252, 7};
    RaidAddPdEntry(nullptr, enclosureItself, 0, 16);
    EXPECT_TRUE(registered(0).empty());
    const u8 drive[4] = {9, 0, 252, 7};
    // Device 9 in slot 7 of enclosure 252 lands in record 0, slot 7.
    RaidAddPdEntry(nullptr, drive, 0, 16);
    EXPECT_EQ(registered(0), std::vector<std::string>{"e0/7=9"});
    RaidAddPdEntry(nullptr, nullptr, 0, 16);
    EXPECT_EQ(CountOf(trace(), "Invalid arguments for AddPdEntry ctrlIdx 0, ctrlId 16"), 1);
}

TEST_F(RaidEventRecords, RemovedDriveBitmapResetsTheirSlots)
{
    t_RAIDInfo &e = megaRaid(0, 16);
    drive(e.pd[10], 0).temperature = 30;
    drive(e.pd[11], 1);
    drive(enclosure(e.encl[2], 252, 1).pd[12], 2);
    // One bitmap byte, 0x05, has bits 0 and 2 set, so devices 0 and 2 are removed from their
    // direct and enclosure slots, and device 1 stays.
    const u8 removed[] = {1, 0x05};
    RaidRemovePdEntry(removed, 0);
    EXPECT_EQ(registered(0), std::vector<std::string>{"-/11=1"});
    EXPECT_EQ(e.pd[10].deviceId, 0xFFFF);
    EXPECT_EQ(e.pd[10].temperature, 0xFF);
    EXPECT_EQ(e.pd[10].state, 0x18);
    // Two bitmap bytes with bit 7 of the second set name device 8+7=15, which is in no slot, so
    // only the trace line is produced.
    const u8 unknown[] = {2, 0x00, 0x80};
    RaidRemovePdEntry(unknown, 0);
    EXPECT_EQ(CountOf(trace(), "RaidRemovePdEntry() deviceId 15 Wrong slotNr -1 enclNr 0, enclId -1 is retrieved, ctrlId=16"), 1);
}

TEST_F(RaidEventRecords, LogicalDrivesFromTheListAndFromEvents)
{
    t_RAIDInfo &e = megaRaid(0, 16);
    std::vector<u8> list(kMrLdListSize, 0);
    list[0] = 2;
    // The count is in byte 0, and entries are 16 bytes apart from offset 8, with the target id at
    // +0 and the state at +4.
    list[8] = 4, list[8 + 4] = 3;   // target 4 optimal
    list[24] = 7, list[24 + 4] = 2; // target 7 degraded
    ASSERT_EQ(Calvoran_AddLdEntry(list.data(), 0, 16), 0);
    EXPECT_EQ((std::vector<int>{e.ld[0].available, e.ld[0].targetId, e.ld[0].state, e.ld[0].prevState}),
              (std::vector<int>{1, 4, 3, 3}));
    EXPECT_EQ((std::vector<int>{e.ld[1].available, e.ld[1].targetId, e.ld[1].state}), (std::vector<int>{1, 7, 2}));
    struct Case {
        const char *what;
        std::vector<u8> event;
        int record, available, target;
        const char *trace;
    } cases[] = {
        {"created in a free record", packed(0x008A, 1, {9, 0, 5, 0}), 5, 1, 9, "ldNr 5 deviceId 9 is registered"},
        {"created again", packed(0x008A, 2, {9, 0, 5, 0}), 5, 1, 9, "device is already registered: ctrlId=16 ldDeviceId 9"},
        {"created over another", packed(0x008A, 3, {8, 0, 5, 0}), 5, 1, 8, "slot 5 is already occupied by deviceId 9"},
        {"created at index 64", packed(0x008A, 4, {10, 0, 64, 0}), 5, 1, 8, "Invalid ldNr 64, ctrlId=16"},
        {"deleted", packed(0x008B, 5, {8, 0, 0, 0}), 5, 0, 8, "LD entry is obsoleted  entry=5, target=8"},
    };
    for (const Case &c : cases) {
        std::string before = trace();
        // Event arguments carry the target id in byte 0 and the LD record number in byte 2; each
        // case checks the named record after its event.
        RaidSetStatusByPackedEvent(0, 16, c.event.data());
        const t_RaidLdRecord &r = e.ld[c.record];
        EXPECT_EQ(r.available, c.available) << c.what;
        EXPECT_EQ(r.targetId, c.target) << c.what;
        EXPECT_EQ(CountOf(trace().substr(before.size()), c.trace), 1) << c.what << "\n" << trace().substr(before.size());
    }
    // The record created by the events has state 3.
    EXPECT_EQ(e.ld[5].state, 3);
    RaidRemoveAllLDEntries(0, 16);
    EXPECT_EQ(e.ld[0].available + e.ld[1].available, 0);
    // A list whose count is beyond its entries stops at what the record holds.
    u32 huge = 0xFFFFFFFF;
    std::memcpy(list.data(), &huge, 4);
    // The copy is exactly kMrLdListSize bytes, so any read past the record leaves the allocation;
    // the trace shows that registration stops at index 255.
    auto exact = std::make_unique<u8[]>(kMrLdListSize);
    std::memcpy(exact.get(), list.data(), kMrLdListSize);
    ASSERT_EQ(Calvoran_AddLdEntry(exact.get(), 0, 16), 0);
    EXPECT_EQ(CountOf(trace(), "Calvoran_AddLdEntry() register device: ldIdx 255,"), 1);
    EXPECT_EQ(CountOf(trace(), "Calvoran_AddLdEntry() register device: ldIdx 256,"), 0);
}

TEST_F(RaidEventRecords, EnclosuresFromTheCacheInstanceWithTheirComponents)
{
    scenario("raid", std::string(R"({"controllers": [{"id": 16, "enclosures": [
        {"id": 252, "processorNumber": 2}, {"id": 253, "processorNumber": 3}, {"id": 254, "processorNumber": 4}]}],)") + kTypes +
                         "}");
    megaRaid(0, 16);
    // The cache's records: enclosure list, the enclosures' MR_PD_INFO, SAS connectors, MR_CTRL_INFO.
    std::vector<u8> list(kMrEnclListBytes, 0), sas(kMrSasConnectorsSize, 0), ctrl(2048, 0);
    const u16 ids[] = {252, 253, 254};
    const char *products[] = {"  JBOD  ", "HUGE", nullptr};
    list[0] = 3;
    std::vector<std::unique_ptr<u8[]>> infos;
    std::vector<u8 *> infoPointers;
    for (int i = 0; i < 3; ++i) {
        list[8 + 144 * i] = static_cast<u8>(ids[i]);
        list[8 + 144 * i + 12] = static_cast<u8>(0x10 + i);
        list[8 + 144 * i + 13] = static_cast<u8>(0x20 + i);
        infos.push_back(std::make_unique<u8[]>(kMrPdInfoSize));
        u8 *info = infos.back().get();
        std::memset(info, 0, kMrPdInfoSize);
        info[0] = static_cast<u8>(ids[i]);
        if (products[i])
            std::memcpy(info + 20, products[i], std::strlen(products[i]));
        else
            std::memset(info + 20, 'X', kMrPdInfoSize - 20); // no NUL up to the record's end
        infoPointers.push_back(info);
    }
    MrCtrlInst inst{};
    inst.ctrlId = 16;
    inst.mrEnclList = list.data();
    inst.mrEnclInfo = infoPointers.data();
    inst.mrSASConn = sas.data();
    inst.mrInfo = ctrl.data();
    // enclNr 2 comes from the scenario's processorNumber for enclosure 252, and the padded "  JBOD
    // " is trimmed to "JBOD".
    ASSERT_EQ(Calvoran_AddEnclEntry(&inst, 0, 16), 0);
    const t_RAIDInfo &e = gRAIDInfo[0];
    const t_RaidEnclRecord &jbod = e.encl[0];
    EXPECT_EQ(jbod.present, 1);
    EXPECT_EQ(jbod.deviceId, 252);
    EXPECT_EQ(jbod.enclNr, 2);
    EXPECT_STREQ(jbod.product, "JBOD");
    EXPECT_EQ(jbod.id[0], 0x20);
    EXPECT_EQ(jbod.id[1], 0x10);
    EXPECT_EQ(jbod.componentCount, 7);
    std::string kinds;
    for (int i = 0; i < 8; ++i)
        kinds += std::to_string(jbod.component[i].type) + ":" + std::to_string(jbod.component[i].index) +
                 (jbod.component[i].present ? " " : "- ");
    // The components follow kTypes in the order emm, fan, psu, temp, each indexed from 0; the
    // eighth slot stays absent because JBOD has only 7 components.
    EXPECT_EQ(kinds, "0:0 1:0 1:1 2:0 3:0 3:1 3:2 0:0- ");
    EXPECT_EQ(CountOf(trace(), "component count 65 is too big product HUGE eviceId 253 ctrlId=16"), 1) << trace();
    const t_RaidEnclRecord &bare = e.encl[1];
    // HUGE's 65 components exceed the limit, so enclosure 254 takes record 1.
    EXPECT_EQ(bare.deviceId, 254) << "the 65-component enclosure takes no record";
    EXPECT_EQ(std::string(bare.product), std::string(31, 'X')) << "the product text ends at the record's end";
    // Handing over the same instance again only traces the enclosure as already registered and
    // still returns 0.
    ASSERT_EQ(Calvoran_AddEnclEntry(&inst, 0, 16), 0);
    EXPECT_EQ(CountOf(trace(), "Calvoran_AddEnclEntry() enclIdx 0, encl_entry 0 already registered"), 1);
    EXPECT_EQ(Calvoran_AddEnclEntry(nullptr, 0, 16), -1);
}

TEST_F(RaidEventRecords, EventEnclosuresAreReadFreshAndANinthIsNotKept)
{
    scenario("raid", std::string(R"({"controllers": [{"id": 16, "enclosures": [{"id": 252, "processorNumber": 5,
        "info": [{"at": 20, "text": "JBOD"}]}, {"id": 300, "processorNumber": 6, "info": [{"at": 20, "text": "JBOD"}]}]}],)") +
                         kTypes + "}");
    t_RAIDInfo &e = megaRaid(0, 16);
    // Communication restored: the enclosure is registered from fresh reads.
    RaidSetStatusByPackedEvent(0, 16, packed(0x00A7, 1, {252, 0, 1, 2}).data());
    EXPECT_EQ(RaidFindEnclByDeviceId(16, 0, 252), 0);
    EXPECT_EQ(e.encl[0].enclNr, 5);
    for (const char *opcode : {"opcode=0x2020000", "opcode=0x9010000", "opcode=0x7030000"})
        EXPECT_EQ(calls("QMVRAID_SendDCMDPassThru_Ex ctrlId=0x10 " + std::string(opcode)).size(), 1u) << opcode;
    // Fan removed and inserted again: the index of the event is the slot's own.
    RaidSetStatusByPackedEvent(0, 16, packed(0x00AA, 2, enclArgs(252, 1)).data());
    EXPECT_EQ(e.encl[0].component[2].present, 0);
    EXPECT_EQ(CountOf(trace(), "Encl comp Encl(16:5) Fan1 is removed"), 1) << trace();
    RaidSetStatusByPackedEvent(0, 16, packed(0x00A9, 3, enclArgs(252, 1)).data());
    EXPECT_EQ(e.encl[0].component[2].present, 1);
    // A component event of an unknown enclosure registers that enclosure only.
    RaidSetStatusByPackedEvent(0, 16, packed(0x00AC, 4, enclArgs(300, 0)).data());
    EXPECT_EQ(RaidFindEnclByDeviceId(16, 0, 300), 1);
    EXPECT_EQ(e.encl[1].component[3].present, 1);
    // All eight records taken: a new one is refused, record 0 stays as it was.
    for (int r = 2; r < 8; ++r)
        enclosure(e.encl[r], static_cast<u16>(400 + r), 9);
    scenario("raid", std::string(R"({"controllers": [{"id": 16, "enclosures": [{"id": 500, "processorNumber": 7}]}],)") + kTypes + "}");
    EXPECT_EQ(RaidAddEnclEntry(nullptr, 0, enclArgs(500, 0).data(), 0, 16), 0);
    EXPECT_EQ(e.encl[0].deviceId, 252);
    EXPECT_EQ(RaidFindEnclByDeviceId(16, 0, 500), -1);
    // A failed read registers nothing.
    RaidResetInfoEntry(&e);
    megaRaid(0, 16);
    // The scenario makes the 0x09010000 read fail, so registration returns -1 and leaves no
    // record.
    scenario("raid", R"({"controllers": [{"id": 16, "enclosures": [{"id": 252}]}], "fail": {"QMVRAID_SendDCMDPassThru_Ex/0x09010000": 5}})");
    EXPECT_EQ(RaidAddEnclEntry(nullptr, 0, enclArgs(252, 0).data(), 0, 16), -1);
    EXPECT_EQ(CountOf(trace(), "encl entry isn't added because GetSEnclList is failed ctrlId=16"), 1);
    EXPECT_EQ(RaidFindEnclByDeviceId(16, 0, 252), -1);
}

TEST_F(RaidEventRecords, HandedOverListsNeverReadPastTheirRecords)
{
    scenario("raid", R"({"controllers": [{"id": 16}]})");
    megaRaid(0, 16);
    auto pd = std::make_unique<u8[]>(kMrPdListSize);
    // The count word claims 0x7FFFFFFF entries in an exactly sized copy; registration stops at
    // pdIdx 255.
    std::vector<u8> l = pdList({{5, 0xFFFF, 1, 0}}, 0x7FFFFFFF);
    std::memcpy(pd.get(), l.data(), kMrPdListSize);
    ASSERT_EQ(Calvoran_AddPdEntry(pd.get(), 0, 16), 0);
    EXPECT_EQ(CountOf(trace(), "Calvoran_AddPdEntry() register device: ctrlId=16 pdIdx 255\n"), 1);
    EXPECT_EQ(CountOf(trace(), "pdIdx 256\n"), 0);
    auto encl = std::make_unique<u8[]>(kMrEnclListBytes);
    std::memset(encl.get(), 0, kMrEnclListBytes);
    // The list's 16-bit count claims 65535 enclosures; only the list pointer is set, and
    // processing stops at enclIdx 31.
    encl[0] = 0xFF, encl[1] = 0xFF; // 65535 elements claimed
    MrCtrlInst inst{};
    inst.mrEnclList = encl.get();
    ASSERT_EQ(Calvoran_AddEnclEntry(&inst, 0, 16), 0);
    EXPECT_EQ(CountOf(trace(), "RaidAddEnclEntry() New enclosure is detected... ctrlIdx 0, ctrlId 16, enclIdx 31 "), 1);
    EXPECT_EQ(CountOf(trace(), "enclIdx 32 "), 0);
}

} // namespace
