// SEL entries for RAID events: the change tests and writers against the application library's
// SEL stand-in, byte for byte.
#include "sel_config.h"
#include "sel_entries.h"
#include "rst_log.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds its own temporary root with /var, /var/standin and /tmp, and calls the check and writer
// functions directly, without a poll.
class RaidSelEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trace goes to a file under the temporary root so tests can search it; logging starts
        // on and every RAID information entry is reset, so no state carries over between tests.
        gTraceFile = std::fopen((root_ + "/tmp/trace").c_str(), "w");
        gTraceEnabled = 1;
        gOobEventLogging = 1;
        for (t_RAIDInfo &e : gRAIDInfo)
            RaidResetInfoEntry(&e);
    }
    void TearDown() override
    {
        gTraceEnabled = 0;
        // The global is cleared before the file is closed, so it never holds a closed handle;
        // logging is then set back on for tests that switched it off.
        if (FILE *f = gTraceFile.exchange(nullptr))
            std::fclose(f);
        gOobEventLogging = 1;
    }
    // The SEL entries written since the last call.
    std::string newEntries()
    {
        // seen_ is the SEL file length at the previous call, so each call returns only the entries
        // written since.
        std::string all = tmp_.read("/var/standin/sel");
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }
    std::string trace() const { return tmp_.read("/tmp/trace"); }

    // tmp_ must stay declared before root_: members are initialized in declaration order and root_
    // reads tmp_.path().
    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    const std::string root_ = tmp_.path();
    size_t seen_ = 0;
};

void ld(int ctrlIdx, u8 target, u8 from, u8 to)
{
    // The table index is ctrlIdx modulo 64, so index 8 uses entry 8; the record is given the from
    // -> to transition before the check, and prevState is caught up afterwards as a finished
    // evaluation would leave it.
    t_RaidLdRecord &r = gRAIDInfo[ctrlIdx % 64].ld[target];
    r.prevState = from;
    r.state = to;
    RaidCheckLDEvents(&r, 16, ctrlIdx, target);
    r.prevState = r.state;
}

// A drive slot at a location, evaluated before or not.
struct Drive {
    int ctrlIdx;
    int enclIdx; // -1: without enclosure
    int enclNr;
    int slot;
    t_RaidPdSlot *record() const
    {
        // A negative enclIdx selects the controller's own drive slots; otherwise the slot inside
        // that enclosure's record.
        return enclIdx < 0 ? &gRAIDInfo[ctrlIdx].pd[slot] : &gRAIDInfo[ctrlIdx].encl[enclIdx].pd[slot];
    }
    void evaluate(u8 state, u8 pf = 0) const
    {
        pdLocation where = {enclIdx, enclNr, slot, 8};
        RaidCheckHDDEvents(record(), state, pf, 16, ctrlIdx, where);
        // Bit 0 of initState marks the slot as evaluated, so the next evaluation is judged against
        // the stored state; a first evaluation behaves differently, as
        // FirstEvaluationWritesOnlyWhatNeedsNoHistory shows.
        record()->initState |= 1;
    }
};

void batteryReading(int ctrlIdx, u32 status, int16_t current = 0)
{
    t_RAIDInfo &e = gRAIDInfo[ctrlIdx];
    // The previous status and current are shifted before the new reading is stored, so each check
    // sees a pair of consecutive readings.
    e.bbuPrevStatus = e.bbuStatus;
    e.bbuStatus = status;
    e.bbuPrevCurrent = e.bbuCurrent;
    e.bbuCurrent = current;
    RaidCheckBBUEvents(&e, 16, ctrlIdx);
}

void mireletEvent(int ctrlIdx, u32 type, u32 id, u8 pdNumber)
{
    // Value-initialized, so every field not set below is zero.
    t_MireletEvent ev{};
    ev.Type = type;
    ev.ID = id;
    ev.pdNumber = pdNumber;
    RaidSelMireletEvent(&ev, ctrlIdx);
}

TEST_F(RaidSelEntries, EveryTableRowWritesItsBytes)
{
    // Both drives are on controller index 1: enclosed is slot 3 of enclosure index 0 numbered 2,
    // loose is slot 5 without an enclosure.
    const Drive enclosed{1, 0, 2, 3}, loose{1, -1, 0, 5};
    const struct {
        const char *what;
        std::function<void()> change;
        const char *entries;
    } cases[] = {
        {"ld optimal", [] { ld(2, 4, 2, 3); }, "00 E7 FE 7E A0 40 04\n"},
        {"ld partially degraded", [] { ld(2, 4, 3, 1); }, "00 E7 FE 7E A1 40 04\n"},
        {"ld degraded", [] { ld(2, 4, 3, 2); }, "00 E7 FE 7E A2 40 04\n"},
        {"ld offline", [] { ld(2, 4, 3, 0); }, "00 E7 FE 7E A3 40 04\n"},
        {"ld unchanged", [] { ld(2, 4, 2, 2); }, ""},
        {"ld unknown state", [] { ld(2, 4, 3, 7); }, ""},
        {"ld of index 8", [] { ld(8, 4, 3, 2); }, "00 E7 FE 7E A2 00 04\n"},
        {"drive failed, once",
         [&] {
             // Online first, so the two failed evaluations have history; only the first of them
             // writes.
             enclosed.evaluate(0x18);
             enclosed.evaluate(0x11);
             enclosed.evaluate(0x11);
         },
         "00 E7 FE 6F A3 22 03\n"},
        {"drive back to unconfigured good", [&] { enclosed.evaluate(0x00); }, "00 E7 FE 6F A0 22 03\n"},
        {"drive online", [&] { enclosed.evaluate(0x18); }, "00 E7 FE 6F A1 22 03\n"},
        {"drive offline, without enclosure",
         [&] {
             // Marked evaluated beforehand, so even this first call compares against history.
             loose.record()->initState = 1;
             loose.evaluate(0x10);
         },
         "00 E7 FE 6F A3 3F 05\n"},
        {"drive unconfigured bad", [&] { loose.evaluate(0x01); }, ""},
        {"drive rebuilding", [&] { loose.evaluate(0x14); }, "00 E7 FE 6F A5 3F 05\n"},
        {"drive online after rebuild", [&] { loose.evaluate(0x18); }, "00 E7 FE 6F A1 3F 05\n"},
        {"predictive failure, once",
         [&] {
             // The predictive failure flag set in two evaluations writes once; the next case
             // clears and sets it again, which writes once more.
             loose.evaluate(0x18, 1);
             loose.evaluate(0x18, 1);
         },
         "00 E7 FE 6F A2 3F 05\n"},
        {"predictive failure gone and back",
         [&] {
             loose.evaluate(0x18, 0);
             loose.evaluate(0x18, 1);
         },
         "00 E7 FE 6F A2 3F 05\n"},
        {"battery conditions in table order",
         [] {
             // From a clean status, the five set bits give five entries across the three identical
             // readings, ordered as the check's table lists them, and not repeated per reading.
             batteryReading(3, 0x0000);
             batteryReading(3, 0x043A); // bits 1, 3, 4, 5 and 10
             batteryReading(3, 0x043A);
             batteryReading(3, 0x043A);
         },
         "00 29 FE 7F A2 E0 03\n00 29 FE 7F A3 E0 03\n00 29 FE 7F A4 E0 03\n00 29 FE 7F A5 E0 03\n00 29 FE 7F A6 E0 03\n"},
        {"battery condition gone and back", [] {
             // Clearing bit 1 for one reading and setting it again writes its entry a second time.
             batteryReading(3, 0x0438);
             batteryReading(3, 0x043A);
             batteryReading(3, 0x043A);
         },
         "00 29 FE 7F A2 E0 03\n"},
        {"battery charging after discharging",
         [] {
             // Controller 4 starts with current 0, so the first negative reading writes nothing;
             // each change from negative to positive current then writes one charging entry.
             batteryReading(4, 0, -5);
             batteryReading(4, 0, 7);
             batteryReading(4, 0, -5);
             batteryReading(4, 0, 7);
         },
         "00 29 FE 7F A1 E0 04\n00 29 FE 7F A1 E0 04\n"},
        {"battery controller event", [] { RaidSelBBUPackEvent(0x0099, 2); }, "00 29 FE 7F A8 E0 02\n"},
        {"other packed code", [] { RaidSelBBUPackEvent(0x0098, 2); }, ""},
        {"adapter status bit 5",
         [] {
             t_RAIDInfo &e = gRAIDInfo[1];
             // Four adapter status transitions on controller index 1 write the same entry twice in
             // all.
             e.ctrl.prevAdapterStatus = 0, e.ctrl.adapterStatus = 0x0020;
             RaidCheckCtrlEvents(16, 1, &e);
             e.ctrl.prevAdapterStatus = 0x0020, e.ctrl.adapterStatus = 0x0021;
             RaidCheckCtrlEvents(16, 1, &e);
             e.ctrl.prevAdapterStatus = 0x0021, e.ctrl.adapterStatus = 0x0001;
             RaidCheckCtrlEvents(16, 1, &e);
             e.ctrl.prevAdapterStatus = 0x0020, e.ctrl.adapterStatus = 0x0820;
             RaidCheckCtrlEvents(16, 1, &e);
         },
         "00 15 FE 7D A1 20 FF\n00 15 FE 7D A1 20 FF\n"},
        {"boot-module logical drive",
         [] {
             // Six logical-drive event ids give six entries, in pairs of equal bytes.
             for (u32 id : {10412u, 10424u, 10414u, 10418u, 10415u, 10423u})
                 mireletEvent(1, MIRELET_EVT_ARGS_LD, id, 0);
         },
         "00 E7 FE 7E A2 20 00\n00 E7 FE 7E A2 20 00\n00 E7 FE 7E A3 20 00\n00 E7 FE 7E A3 20 00\n"
         "00 E7 FE 7E A0 20 00\n00 E7 FE 7E A0 20 00\n"},
        {"boot-module cards",
         [] {
             for (u32 id : {10469u, 10503u, 10504u, 10471u})
                 mireletEvent(0, MIRELET_EVT_ARGS_PD, id, 1);
         },
         "00 E7 FE 6F A1 1F 01\n00 E7 FE 6F A1 1F 01\n00 E7 FE 6F A5 1F 01\n00 E7 FE 6F A3 1F 01\n"},
        {"boot-module events without entry",
         [] {
             // Type and id combinations the boot-module writer has no entry for, an INIT event and
             // id 0 among them, write nothing.
             mireletEvent(0, MIRELET_EVT_ARGS_PD, 10505, 1);
             mireletEvent(0, MIRELET_EVT_ARGS_LD, 10504, 1);
             mireletEvent(0, MIRELET_EVT_ARGS_INIT, 10412, 0);
             mireletEvent(0, MIRELET_EVT_ARGS_PD, 0, 0);
         },
         ""},
    };
    // Cases run in order and share the table, so later drive and battery cases depend on the
    // states earlier ones left.
    for (const auto &c : cases) {
        c.change();
        EXPECT_EQ(newEntries(), c.entries) << c.what;
    }
}

TEST_F(RaidSelEntries, FirstEvaluationWritesOnlyWhatNeedsNoHistory)
{
    const Drive fresh{1, -1, 0, 6};
    pdLocation where = {-1, 0, 6, 8};
    // A failed drive seen on its first evaluation writes no entry but still sets failedReported;
    // once marked evaluated, leaving the failed state writes an entry.
    RaidCheckHDDEvents(fresh.record(), 0x11, 0, 16, 1, where);
    EXPECT_EQ(newEntries(), "") << "a drive seen failed the first time";
    EXPECT_EQ(fresh.record()->failedReported, 1);
    fresh.record()->initState |= 1;
    RaidCheckHDDEvents(fresh.record(), 0x00, 0, 16, 1, where);
    EXPECT_EQ(newEntries(), "00 E7 FE 6F A0 3F 06\n");
    // A battery condition in one reading only writes nothing.
    batteryReading(2, 0);
    // The bit is set in a single reading between two clear ones.
    batteryReading(2, 2);
    batteryReading(2, 0);
    EXPECT_EQ(newEntries(), "");
}

TEST_F(RaidSelEntries, NothingIsWrittenWhileLoggingIsOff)
{
    // With logging off the checks still update the records, but no SEL write is attempted, not
    // even in the trace.
    gOobEventLogging = 0;
    const Drive d{1, -1, 0, 9};
    d.evaluate(0x18);
    d.evaluate(0x11);
    ld(0, 1, 3, 0);
    mireletEvent(0, MIRELET_EVT_ARGS_PD, 10504, 1);
    EXPECT_EQ(newEntries(), "");
    EXPECT_EQ(trace().find("Issue RAID SEL"), std::string::npos);
    EXPECT_EQ(d.record()->failedReported, 1) << "the table still moves";
    EXPECT_EQ(d.record()->state, 0x11);
    // A failed write is lost, as are the entries while logging is off.
    gOobEventLogging = 1;
    std::ofstream(root_ + "/var/standin/appHelper.json") << R"({"selWriteFails": true})";
    usleep(2000);
    ld(0, 1, 3, 0);
    EXPECT_EQ(newEntries(), "");
    EXPECT_NE(trace().find("Calvoran_SEL: Debug 10 - AddSelEntry() Issue RAID SEL:e7 fe 7e a3 0 1\n"), std::string::npos);
}

TEST_F(RaidSelEntries, DocumentedExamples)
{
    // a. logical drive of controller index 2, target 4, 3 -> 2
    ld(2, 4, 3, 2);
    // b. drive in slot 3 of the enclosure numbered 2, controller index 1, 0x18 -> 0x11, 0x11 again
    const Drive b{1, 0, 2, 3};
    // State and initState are set so this slot has online history before its two failed
    // evaluations.
    b.record()->state = 0x18;
    b.record()->initState = 1;
    b.evaluate(0x11);
    b.evaluate(0x11);
    // c. drive in slot 5 without enclosure, evaluated before, 0x18 -> 0x11
    const Drive c{1, -1, 0, 5};
    c.record()->initState = 1;
    c.evaluate(0x11);
    // d. drive in slot 6 without enclosure, never evaluated: 0x11, then 0x00
    const Drive d{1, -1, 0, 6};
    d.evaluate(0x11);
    d.evaluate(0x00);
    // e. battery of controller index 1, current 0, status words 0, 2, 0, 2, 2, 2
    for (u32 status : {0u, 2u, 0u, 2u, 2u, 2u})
        batteryReading(1, status);
    // f. logical drive of controller index 8, target 4, 3 -> 2
    ld(8, 4, 3, 2);
    // g. boot-module events on entry 0: card 1 rebuilding, then taken offline
    mireletEvent(0, MIRELET_EVT_ARGS_PD, 10504, 1);
    // The offline card event has no entry, so example g writes one line.
    mireletEvent(0, MIRELET_EVT_ARGS_PD, 10505, 1);
    // h. logging off: logical drive of controller index 0, target 1, 3 -> 0; logging back on
    gOobEventLogging = 0;
    // Writes nothing, so the expectation below has no line for example h.
    ld(0, 1, 3, 0);
    gOobEventLogging = 1;
    // i. adapter status of controller index 1 from 0 to 0x0020
    gRAIDInfo[1].ctrl.prevAdapterStatus = 0;
    gRAIDInfo[1].ctrl.adapterStatus = 0x0020;
    RaidCheckCtrlEvents(16, 1, &gRAIDInfo[1]);

    // Eight lines for nine examples: b and d each write one though evaluated twice, e writes one
    // for six readings, and h writes none.
    const std::string sel = newEntries();
    EXPECT_EQ(sel, "00 E7 FE 7E A2 40 04\n"
                   "00 E7 FE 6F A3 22 03\n"
                   "00 E7 FE 6F A3 3F 05\n"
                   "00 E7 FE 6F A0 3F 06\n"
                   "00 29 FE 7F A2 E0 01\n"
                   "00 E7 FE 7E A2 00 04\n"
                   "00 E7 FE 6F A5 1F 01\n"
                   "00 15 FE 7D A1 20 FF\n");
#if defined(SEL_EXAMPLES_DIR) && !defined(CALVORAN_SANITIZED)
    std::string dir = SEL_EXAMPLES_DIR;
    // Each parent directory is created, starting the search after position 0 to skip the root
    // slash; mkdir results, such as for a directory that exists, are not checked.
    for (size_t at = 1; (at = dir.find('/', at)) != std::string::npos; ++at)
        mkdir(dir.substr(0, at).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    // The SEL text of the examples is saved only in builds that define the directory and are not
    // sanitized.
    std::ofstream(dir + "/sel.txt") << sel;
#endif
}

} // namespace
