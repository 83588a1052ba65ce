// Test support: a transport that plays a script of exchanges (expected request, canned reply)
// below the command layer, and a sleep hook that only counts.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"

struct ScriptedExchange {
    uint16_t netFnLun;
    uint8_t cmd;
    std::vector<uint8_t> request;  // expected request data
    uint16_t result;               // the transport's result word
    std::vector<uint8_t> reply;    // response data handed back (without completion code)
    bool any = false;              // takes whatever request comes
};

class ScriptedTransport : public IPMI_TRANSPORT {
public:
    uint16_t Bmc = 0x20;
    uint32_t Type = IPMI_TRANSPORT_LAN;
    std::deque<ScriptedExchange> Script;
    std::vector<ScriptedExchange> Sent;  // what arrived, with the capacity as the only reply byte count

    // Queues one exchange; returns *this so scripts read as a list.
    ScriptedTransport& Expect(uint16_t netFnLun, uint8_t cmd, std::vector<uint8_t> request, uint16_t result,
                              std::vector<uint8_t> reply = {})
    {
        Script.push_back({netFnLun, cmd, std::move(request), result, std::move(reply)});
        return *this;
    }
    // One exchange that takes any request.
    ScriptedTransport& ExpectAny(uint16_t result, std::vector<uint8_t> reply = {})
    {
        Script.push_back({0, 0, {}, result, std::move(reply), true});
        return *this;
    }
    // The same exchange n times.
    ScriptedTransport& ExpectTimes(int n, uint16_t netFnLun, uint8_t cmd, std::vector<uint8_t> request,
                                   uint16_t result, std::vector<uint8_t> reply = {})
    {
        for (int i = 0; i < n; ++i) {
            Expect(netFnLun, cmd, request, result, reply);
        }
        return *this;
    }

    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                               uint16_t* length, uint8_t* buffer) override
    {
        std::vector<uint8_t> request(buffer, buffer + reqLength);
        Sent.push_back({netFnLun, cmd, request, 0, std::vector<uint8_t>(*length)});
        if (Script.empty()) {
            ADD_FAILURE() << "unexpected request N=" << std::hex << netFnLun << " C=" << unsigned(cmd);
            return 24;
        }
        ScriptedExchange next = Script.front();
        Script.pop_front();
        if (!next.any) {
            EXPECT_EQ(next.netFnLun, netFnLun);
            EXPECT_EQ(next.cmd, cmd);
            EXPECT_EQ(next.request, request) << "request data of N=" << std::hex << netFnLun << " C=" << unsigned(cmd);
        }
        if (next.reply.size() > *length) {
            return 27;  // what the real transport says when the reply does not fit
        }
        if (!next.reply.empty()) memcpy(buffer, next.reply.data(), next.reply.size());
        *length = uint16_t(next.reply.size());
        return next.result;
    }
    uint16_t BmcAddress() const override { return Bmc; }
    uint32_t TransportType() const override { return Type; }
};

// Replaces the command layer's sleep for the life of the object and adds up what was asked.
class CountingSleep {
public:
    CountingSleep() : saved_(IpmiSleepMs)
    {
        total() = 0;
        calls() = 0;
        IpmiSleepMs = [](uint32_t ms) {
            total() += ms;
            ++calls();
        };
    }
    ~CountingSleep() { IpmiSleepMs = saved_; }
    static uint64_t& total()
    {
        static uint64_t t;
        return t;
    }
    static int& calls()
    {
        static int c;
        return c;
    }

private:
    void (*saved_)(uint32_t);
};
