// For the event logger's tests: a temporary root with the stand-ins' scenario files, the RAID
// information table reset, tracing into a file, and the SEL the application library wrote.
#pragma once
#include "rst_log.h"
#include "testing/TextFiles.h"
#include "rst_parts.h"
#include "sel_config.h"
#include "sel_raidinfo.h"
#include "standin_root_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// The RAID information table reset around each test, its mutex checking, and the trace on.
class SelTableTest : public StandinRootTest {
protected:
    void SetUp() override
    {
        // A self-lock fails at once instead of hanging.
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutex_init(&gRAIDInfoMutex, &attr);
        pthread_mutexattr_destroy(&attr);
        startTrace();
        scenario("appHelper", R"({"config": {}})");
        RAIDInitialization();
    }
    void TearDown() override
    {
        RAIDInitialization(); // releases queued events
        stopTrace();
    }
};

class SelEventTest : public SelTableTest {
protected:
    static void SetUpTestSuite()
    {
        // The poll's one-second waits pass in a millisecond.
        setenv("CALVORAN_TIME_SCALE", "1000", 1);
    }
    void SetUp() override
    {
        SelTableTest::SetUp();
        scenario("raid", R"({"controllers": []})");
        gOobEventLogging = 1;
        pRST_UpdateControl.stopFlag = 0;
    }
    // SEL entries written, as "00 E7 FE 6F A3 22 03".
    std::vector<std::string> sel() const { return lines("/var/standin/sel"); }
    void clearSel() const { unlink((root_ + "/var/standin/sel").c_str()); }
    std::vector<std::string> calls(const std::string &prefix) const { return lines("/var/standin/raid.calls", prefix); }
    std::string trace() const
    {
        std::fflush(gTraceFile.load());
        return tmp_.read("/tmp/trace");
    }
    // A registered MegaRAID entry, as the registration leaves it.
    t_RAIDInfo &megaRaid(int idx, u32 ctrlId, u32 eventClass = 1, bool battery = false)
    {
        t_RAIDInfo &e = gRAIDInfo[idx];
        e.ctrl.present = 1;
        e.ctrl.scheduled = 1;
        e.ctrlType = RAID_CTRL_MEGARAID;
        e.ctrlId = ctrlId;
        e.ctrlIdx = static_cast<u8>(idx);
        e.eventClass = eventClass;
        if (!battery)
            e.bbuStatus = e.bbuPrevStatus = 1;
        return e;
    }
    // A drive slot registered and evaluated once in the given state.
    static t_RaidPdSlot &drive(t_RaidPdSlot &slot, u16 deviceId, u16 state = 0x18)
    {
        slot.deviceId = deviceId;
        slot.registered = 1;
        slot.state = slot.prevState = state;
        slot.flags = (state == 0x01 || state == 0x10 || state == 0x11) ? 0 : 2;
        slot.initState = 3;
        return slot;
    }
    static t_RaidEnclRecord &enclosure(t_RaidEnclRecord &rec, u16 deviceId, u8 enclNr)
    {
        rec.present = 1;
        rec.deviceId = deviceId;
        rec.enclNr = enclNr;
        return rec;
    }
    // A packed event: code, sequence number, then its arguments from byte 12.
    static std::vector<u8> packed(u16 code, u32 seq, std::vector<u8> args, int length = -1)
    {
        std::vector<u8> e(12 + args.size(), 0);
        e[2] = static_cast<u8>(code);
        e[3] = static_cast<u8>(code >> 8);
        for (int i = 0; i < 4; ++i)
            e[4 + i] = static_cast<u8>(seq >> (8 * i));
        for (size_t i = 0; i < args.size(); ++i)
            e[12 + i] = args[i];
        e[1] = static_cast<u8>(length < 0 ? e.size() : static_cast<size_t>(length));
        return e;
    }
    // Enclosure event arguments: u16 device id, two bytes, u32 component index.
    static std::vector<u8> enclArgs(u16 deviceId, u32 index)
    {
        return {static_cast<u8>(deviceId), static_cast<u8>(deviceId >> 8), 0, 0, static_cast<u8>(index),
                static_cast<u8>(index >> 8), static_cast<u8>(index >> 16), static_cast<u8>(index >> 24)};
    }
    static std::string hex(const std::vector<u8> &bytes)
    {
        std::string s;
        char two[4];
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(two, sizeof two, i ? " %02x" : "%02x", bytes[i]);
            s += two;
        }
        return s;
    }
};

// A status-poll reply put together object by object.
struct StatusReply {
    std::vector<u8> bytes = std::vector<u8>(8192, 0);
    size_t end = 3;
    // An object of type bit with its data (the length byte is added).
    StatusReply &object(int bit, const std::vector<u8> &data)
    {
        bytes[0] = static_cast<u8>(bytes[0] | (bit < 8 ? 1u << bit : 0));
        bytes[1] = static_cast<u8>(bytes[1] | (bit >= 8 ? 1u << (bit - 8) : 0));
        bytes[end] = static_cast<u8>(data.size() + 1);
        std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(end) + 1);
        end += data.size() + 1;
        return *this;
    }
    StatusReply &event(const std::vector<u8> &e)
    {
        ++bytes[2];
        std::copy(e.begin(), e.end(), bytes.begin() + static_cast<long>(end));
        end += e.size();
        return *this;
    }
};
