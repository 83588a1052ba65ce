// Blade-chassis commands against a chassis that answers from a table: the requests on the
// wire, the platform gates and table sizes, required against optional commands, absent
// units, short replies, text cleaning, the server blade's addresses and versions, the SM
// control values and the micro-BMC walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "IPMIInterface.h"
#include "OSTRELCOMM.h"
#include "testing/ScriptedTransport.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint16_t kBmc = 0x20;
// C0h is netFn 30h on LUN 0, C1h the same netFn on LUN 1, and B8h netFn 2Eh on LUN 0.
constexpr uint16_t kC0 = 0xC0;
constexpr uint16_t kC1 = 0xC1;
constexpr uint16_t kOem = 0xB8;

// One request as the chassis saw it: target, netFn/LUN byte, command, data, response limit.
struct Request {
    uint16_t target;
    uint16_t netFnLun;
    uint8_t cmd;
    Bytes data;
    uint16_t limit;
    // Requests compare on every field, limit included, so an expected request also fixes the
    // response size the method asked for.
    bool operator==(const Request& o) const
    {
        return std::tie(target, netFnLun, cmd, data, limit) == std::tie(o.target, o.netFnLun, o.cmd, o.data, o.limit);
    }
};

// Prints a request in gtest messages, e.g. "T=20 N=C0 C=18 L=1 D=".
std::ostream& operator<<(std::ostream& os, const Request& r)
{
    char text[64];
    snprintf(text, sizeof text, "T=%02X N=%02X C=%02X L=%u D=", r.target, r.netFnLun, r.cmd, r.limit);
    os << text;
    for (uint8_t b : r.data) {
        snprintf(text, sizeof text, "%02X ", b);
        os << text;
    }
    return os;
}

// At names the IPMB target; Rq sends to the BMC.
Request At(uint16_t target, uint16_t netFnLun, uint8_t cmd, Bytes data, uint16_t limit)
{
    return {target, netFnLun, cmd, std::move(data), limit};
}
Request Rq(uint16_t netFnLun, uint8_t cmd, Bytes data, uint16_t limit)
{
    return {kBmc, netFnLun, cmd, std::move(data), limit};
}

struct Answer {
    // The code the transport returns, 0 for success, with reply as the response data.
    uint16_t result;
    Bytes reply;
};

// A chassis behind the BMC. Answers come from the table (an exact request first, then any
// request of that command); a list of answers is used one by one, its last one stays. What
// the table lacks is answered in full with letters. Requests to other IPMB addresses come
// through Send Message and go back as the bridged IPMB message.
class Chassis : public IPMI_TRANSPORT {
public:
    std::vector<Request> Sent;
    bool FailUnknown = false;  // answer what the table lacks with C1h instead

    // On queues an answer for exactly this request; OnAny queues one for any data sent with this
    // target, netFn/LUN and command.
    void On(const Request& r, uint16_t result, Bytes reply = {})
    {
        Exact[Key(r.target, r.netFnLun, r.cmd, r.data)].push_back({result, std::move(reply)});
    }
    void OnAny(uint16_t target, uint16_t netFnLun, uint8_t cmd, uint16_t result, Bytes reply = {})
    {
        Any[std::make_tuple(target, netFnLun, cmd)].push_back({result, std::move(reply)});
    }

    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                                               uint8_t* buffer) override
    {
        // A Send Message with at least 8 data bytes carries an IPMB request for another address
        // and goes to Bridge; anything else is answered as the BMC.
        if (netFnLun == IPMI_NETFN_APP && cmd == 0x34 && reqLength >= 8) {
            return Bridge(reqLength, length, buffer);
        }
        Bytes data(buffer, buffer + reqLength);
        // The recorded limit is the capacity the caller offered in *length.
        Sent.push_back({kBmc, netFnLun, cmd, data, *length});
        Answer a = Lookup(kBmc, netFnLun, cmd, data, *length);
        // A reply longer than the capacity returns 27 and copies nothing, as the LAN parser does
        // when data do not fit.
        if (a.reply.size() > *length) {
            return 27;
        }
        std::copy(a.reply.begin(), a.reply.end(), buffer);
        *length = uint16_t(a.reply.size());
        return a.result;
    }
    uint16_t BmcAddress() const override { return kBmc; }
    uint32_t TransportType() const override { return IPMI_TRANSPORT_LAN; }

private:
    using Key = std::tuple<uint16_t, uint16_t, uint8_t, Bytes>;
    std::map<Key, std::deque<Answer>> Exact;
    std::map<std::tuple<uint16_t, uint16_t, uint8_t>, std::deque<Answer>> Any;

    // Takes the queue's head but pops it only while more remain, so the last answer repeats for
    // every later request.
    static Answer Take(std::deque<Answer>& list)
    {
        Answer a = list.front();
        if (list.size() > 1) {
            list.pop_front();
        }
        return a;
    }
    // Tries the exact request first, then the command-wide queue. Failing both, it returns C1h for
    // other addresses or under FailUnknown, and otherwise limit letters. For example, command 18h
    // (24) gets limit bytes of 'y'.
    Answer Lookup(uint16_t target, uint16_t netFnLun, uint8_t cmd, const Bytes& data, uint16_t limit)
    {
        auto exact = Exact.find(Key(target, netFnLun, cmd, data));
        if (exact != Exact.end()) {
            return Take(exact->second);
        }
        auto any = Any.find(std::make_tuple(target, netFnLun, cmd));
        if (any != Any.end()) {
            return Take(any->second);
        }
        if (FailUnknown || target != kBmc) {
            return {0x1C1, {}};
        }
        return {0, Bytes(limit, uint8_t('a' + cmd % 26))};
    }
    uint16_t Bridge(uint16_t reqLength, uint16_t* length, uint8_t* buffer)
    {
        // The buffer holds the channel byte, then the IPMB request: rsAddr, netFn/LUN, checksum,
        // rqAddr, rqSeq/LUN, command, data and a final checksum. The data therefore run from 7 to
        // reqLength - 2.
        const uint16_t target = buffer[1];
        const uint16_t netFnLun = buffer[2];
        const uint8_t cmd = buffer[6];
        Bytes data(buffer + 7, buffer + reqLength - 1);
        // The caller's capacity also covers the 8 IPMB bytes around the response data. So a Get
        // Device ID recorded with limit 15 means the caller offered 23.
        const uint16_t limit = uint16_t(*length - 8);
        Sent.push_back({target, netFnLun, cmd, data, limit});
        Answer a = Lookup(target, netFnLun, cmd, data, limit);
        // A C1h answer with no data for a non-BMC address makes Send Message itself fail with 183h
        // and no data. That covers the default for an unknown address and a table entry of that
        // form.
        if (a.result == 0x1C1 && a.reply.empty() && target != kBmc) {
            *length = 0;
            return 0x183;  // nobody at that address: the BMC's Send Message fails
        }
        // The reply goes back with the BMC as rqAddr and the netFn turned into its response (18h →
        // 1Ch, 10h → 14h). It also carries the target as rsAddr, the request's LUN with rqSeq 4,
        // the command, the result's low byte as completion code, and the data.
        Bytes message = {uint8_t(kBmc), uint8_t((netFnLun & 0xF8) | 0x04), 0, uint8_t(target),
                         uint8_t((netFnLun & 0x03) | 0x10), cmd, uint8_t(a.result & 0xFF)};
        message.insert(message.end(), a.reply.begin(), a.reply.end());
        message.push_back(0);
        std::copy(message.begin(), message.end(), buffer);
        *length = uint16_t(message.size());
        return 0;
    }
};

// A command layer on a platform, with its chassis.
struct Blade {
    // chassis is declared before comm and so is constructed first, which comm needs since it takes
    // the chassis when built.
    Chassis chassis;
    CIPMI_COMM comm{chassis};
    CountingSleep sleep;

    explicit Blade(uint16_t sysId, uint8_t deviceId = 0)
    {
        // SysId picks which methods run and how large the unit tables are. DeviceId.DeviceId also
        // steers OstrelGetSmCtrl and OstrelSetSmCtrl between their two command sets.
        comm.SysId = sysId;
        comm.DeviceId.DeviceId = deviceId;
    }
};

// Reads a text field up to its NUL, so the checks also show where the method ended the text.
std::string Text(const char* field)
{
    return std::string(field);
}

// Six consecutive bytes from first, e.g. Mac(0x10) is 10h to 15h.
Bytes Mac(uint8_t first)
{
    return {first, uint8_t(first + 1), uint8_t(first + 2), uint8_t(first + 3), uint8_t(first + 4),
            uint8_t(first + 5)};
}

// Every expected request comes, in this order, among those sent.
void ExpectInOrder(const std::vector<Request>& sent, const std::vector<Request>& expected)
{
    // Scans forward for each expected request in turn, so other requests may come between.
    // ASSERT_LT returns from this helper only, not from the test.
    size_t at = 0;
    for (const Request& want : expected) {
        while (at < sent.size() && !(sent[at] == want)) {
            ++at;
        }
        ASSERT_LT(at, sent.size()) << "not sent in order: " << want;
        ++at;
    }
}

// The eight values Value[0] to Value[7] used by the set cases.
const OSTREL_COMM_SM_CTRL kSmValues = {{0x1234, 0x05, 0x06, 0x07, 0x08, 0x09, 0xABCD, 0x01}};

struct WireCase {
    const char* name;
    uint16_t sysId;
    uint8_t deviceId;
    std::function<void(Chassis&)> setup;
    std::function<uint16_t(CIPMI_COMM&)> call;
    std::vector<Request> requests;  // in order, among those sent
    // The number of requests the call sends in all.
    size_t total;
};
void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class BladeWire : public ::testing::TestWithParam<WireCase> {};

// Commands the table lacks get full-length letter replies, so each method runs to its end and must
// return IPMI_OK.
TEST_P(BladeWire, SendsEachCommandWithItsDataAndLimit)
{
    const WireCase& c = GetParam();
    Blade blade(c.sysId, c.deviceId);
    if (c.setup) {
        c.setup(blade.chassis);
    }
    EXPECT_EQ(IPMI_OK, c.call(blade.comm));
    ExpectInOrder(blade.chassis.Sent, c.requests);
    EXPECT_EQ(c.total, blade.chassis.Sent.size());
}

// The records sit at namespace scope so the case lambdas, which capture nothing, can write into
// them; each call overwrites its record.
OSTREL_COMM_SERVER_BLADE_INFO server;
OSTREL_COMM_SM_CTRL sm;
OSTREL_COMM_MANAGEMENT_BLADE_INFO management;
OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO power;
OSTREL_COMM_SYSTEM_FAN_INFO fans;
OSTREL_COMM_SYSTEM_TEMPERATURE_INFO temperatures;
OSTREL_COMM_SYSTEM_CHASSIS_INFO intrusion;
OSTREL_COMM_SWITCH_BLADE_INFO switches;
OSTREL_COMM_KVM_BLADE_INFO kvm;

// Get Device ID replies fed to the microBMC walk; they differ in the first and tenth bytes.
const Bytes kIoModuleId = {0x0E, 0x01, 0x01, 0x00, 0x51, 0x00, 0x80, 0x28, 0x00, 0x01, 0x00};
const Bytes kStorageId = {0x1E, 0x01, 0x01, 0x00, 0x51, 0x00, 0x80, 0x28, 0x00, 0x02, 0x00};

// Counts follow the methods' loops. ServerBlade sends 1 blade ID, 2 MAC, 12 LAN port and 10
// version requests (modules 0 to 4, two texts each). Platform 4 has 2 power supplies, 13 fans, 4
// temperature sensors and 4 switch blades, at 2, 6, 5 and 7 requests per unit. Power adds two
// system requests, and ManagementBlade walks two managers.
INSTANTIATE_TEST_SUITE_P(
    Blade, BladeWire,
    ::testing::Values(
        WireCase{"ServerBlade", 11, 0, nullptr,
                 [](CIPMI_COMM& c) { return c.OstrelGetServerBladeInfo(&server); },
                 {Rq(kC0, 0x18, {}, 1), Rq(kC0, 0x17, {}, 25), Rq(kC0, 0xD6, {}, 25),
                  Rq(kOem, 0xF1, {0x80, 0x28, 0x00, 0x34, 0x01}, 11), Rq(kOem, 0xF1, {0x80, 0x28, 0x00, 0x34, 0x0C}, 11),
                  Rq(kC0, 0x90, {0, 0}, 20), Rq(kC0, 0x90, {0, 1}, 20), Rq(kC0, 0x90, {4, 1}, 20)},
                 1 + 2 + 12 + 10},
        WireCase{"GetSmCtrlOlder", 4, 2, nullptr, [](CIPMI_COMM& c) { return c.OstrelGetSmCtrl(&sm); },
                 {Rq(kC0, 0x00, {}, 2), Rq(kC0, 0x02, {}, 1), Rq(kC0, 0x04, {}, 1), Rq(kC0, 0x06, {}, 1),
                  Rq(kC0, 0x08, {}, 1), Rq(kC0, 0x0A, {}, 1), Rq(kC0, 0x10, {}, 2), Rq(kC0, 0x14, {}, 1)},
                 8},
        WireCase{"GetSmCtrlNewer", 5, 2, nullptr, [](CIPMI_COMM& c) { return c.OstrelGetSmCtrl(&sm); },
                 {Rq(kC0, 0x68, {}, 10), Rq(kC0, 0x6A, {}, 2), Rq(kC0, 0x06, {}, 1), Rq(kC0, 0x14, {}, 1)}, 7},
        WireCase{"SetSmCtrlOlder", 5, 1, nullptr,
                 [](CIPMI_COMM& c) {
                     // With device ID 1 on platform 5 the older set is used: one set command per
                     // value, two-byte values low byte first (1234h as 34h 12h). This case ends
                     // with 15h.
                     OSTREL_COMM_SM_CTRL v = kSmValues;
                     return c.OstrelSetSmCtrl(&v);
                 },
                 {Rq(kC0, 0x01, {0x34, 0x12}, 0), Rq(kC0, 0x03, {0x05}, 0), Rq(kC0, 0x05, {0x06}, 0),
                  Rq(kC0, 0x07, {0x07}, 0), Rq(kC0, 0x09, {0x08}, 0), Rq(kC0, 0x0B, {0x09}, 0),
                  Rq(kC0, 0x11, {0xCD, 0xAB}, 0), Rq(kC0, 0x15, {}, 0)},
                 8},
        WireCase{"SetSmCtrlNewer", 5, 2, nullptr,
                 [](CIPMI_COMM& c) {
                     OSTREL_COMM_SM_CTRL v = kSmValues;
                     // With Value[7] cleared the last request is 16h, not 15h. The newer set packs
                     // Value[0] into 69h's data and Value[1] into 6Bh's.
                     v.Value[7] = 0;
                     return c.OstrelSetSmCtrl(&v);
                 },
                 {Rq(kC0, 0x69, {0x90, 0x06, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0}, 0), Rq(kC0, 0x6B, {0x02, 0x05, 0}, 0),
                  Rq(kC0, 0x07, {0x07}, 0), Rq(kC0, 0x16, {}, 0)},
                 7},
        WireCase{"ManagementBlade", 11, 0, nullptr,
                 [](CIPMI_COMM& c) { return c.OstrelGetManagementBladeInfo(&management); },
                 {Rq(kC1, 0x80, {}, 4), Rq(kC1, 0xE1, {1, 0}, 6), Rq(kC1, 0x81, {}, 4), Rq(kC1, 0xE3, {1, 0}, 6),
                  Rq(kC1, 0x82, {}, 4), Rq(kC1, 0x83, {}, 32), Rq(kC1, 0x84, {0}, 1), Rq(kC1, 0x85, {0}, 20),
                  Rq(kC1, 0x86, {0}, 20), Rq(kC1, 0x87, {0}, 6), Rq(kC1, 0xF0, {0}, 6), Rq(kC1, 0x84, {1}, 1),
                  Rq(kC1, 0xF0, {1}, 6)},
                 16},
        WireCase{"SetAgent", 16, 0, nullptr,
                 [](CIPMI_COMM& c) {
                     // Address, netmask and gateway go in that order, four bytes each in their own
                     // command.
                     const uint8_t a[4] = {10, 0, 0, 7}, m[4] = {255, 255, 0, 0}, g[4] = {10, 0, 0, 1};
                     return c.OstrelSetAgentIPSettings(a, m, g);
                 },
                 {Rq(kC1, 0xA0, {10, 0, 0, 7}, 0), Rq(kC1, 0xA1, {255, 255, 0, 0}, 0), Rq(kC1, 0xA2, {10, 0, 0, 1}, 0)},
                 3},
        WireCase{"DeleteSel", 0, 0, nullptr, [](CIPMI_COMM& c) { return c.OstrelDeleteManagementBladeSEL(); },
                 {Rq(kC1, 0xD3, {}, 0)}, 1},
        WireCase{"PowerSupplies", 4, 0, nullptr,
                 [](CIPMI_COMM& c) { return c.OstrelGetSystemPowerSupplyInfo(&power); },
                 {Rq(kC1, 0x88, {}, 1), Rq(kC1, 0x89, {}, 1), Rq(kC1, 0x8A, {0}, 1), Rq(kC1, 0xF1, {0}, 4),
                  Rq(kC1, 0x8A, {1}, 1), Rq(kC1, 0xF1, {1}, 4)},
                 6},
        WireCase{"Fans", 4, 0, nullptr, [](CIPMI_COMM& c) { return c.OstrelGetSystemFanInfo(&fans); },
                 {Rq(kC1, 0x8B, {0}, 1), Rq(kC1, 0x8C, {0}, 20), Rq(kC1, 0x8D, {0}, 20), Rq(kC1, 0x8E, {0}, 2),
                  Rq(kC1, 0x8F, {0}, 2), Rq(kC1, 0x90, {0}, 2), Rq(kC1, 0x90, {12}, 2)},
                 13 * 6},
        WireCase{"FanTest", 12, 0, nullptr, [](CIPMI_COMM& c) { return c.OstrelEnableFanTest(); },
                 {Rq(kC1, 0xF3, {0x01}, 0)}, 1},
        WireCase{"Temperatures", 4, 0, nullptr,
                 [](CIPMI_COMM& c) { return c.OstrelGetSystemTemperatureInfo(&temperatures); },
                 {Rq(kC1, 0x91, {0}, 1), Rq(kC1, 0x92, {0}, 20), Rq(kC1, 0x93, {0}, 1), Rq(kC1, 0x94, {0}, 1),
                  Rq(kC1, 0x95, {0}, 1), Rq(kC1, 0x95, {3}, 1)},
                 4 * 5},
        WireCase{"Intrusion", 11, 0, nullptr, [](CIPMI_COMM& c) { return c.OstrelGetSystemChassisInfo(&intrusion); },
                 {Rq(kC1, 0x97, {0}, 1), Rq(kC1, 0x98, {0}, 20), Rq(kC1, 0x97, {1}, 1), Rq(kC1, 0x98, {1}, 20)}, 4},
        WireCase{"SwitchBlades", 4, 0, nullptr, [](CIPMI_COMM& c) { return c.OstrelGetSwitchBladeInfo(&switches); },
                 {Rq(kC1, 0x99, {0}, 32), Rq(kC1, 0x9A, {0}, 1), Rq(kC1, 0x9B, {0}, 20), Rq(kC1, 0x9C, {0}, 6),
                  Rq(kC1, 0xF2, {0}, 6), Rq(kC1, 0x9D, {0}, 4), Rq(kC1, 0x9E, {0}, 32), Rq(kC1, 0x9E, {3}, 32)},
                 4 * 7},
        WireCase{"KvmBlade", 11, 0, nullptr, [](CIPMI_COMM& c) { return c.OstrelGetKVMBladeInfo(&kvm); },
                 {Rq(kC1, 0xD7, {}, 20), Rq(kC1, 0xD9, {}, 6)}, 2},
        WireCase{"MicroBmcs", 16, 0,
                 [](Chassis& c) {
                     // Only 0xD0 answers Get Device ID (netFn 18h, command 01h) and Get Sensor
                     // Reading (netFn 10h, command 2Dh). Every other address gets a failing Send
                     // Message. The walk sends one Get Device ID per address plus one cabinet
                     // reading of sensor 92h at 0xD0.
                     c.OnAny(0xD0, 0x18, 0x01, 0, kIoModuleId);
                     c.OnAny(0xD0, 0x10, 0x2D, 0, {0x00, 0xC0, 0x02, 0x00});
                 },
                 [](CIPMI_COMM& c) {
                     // Its constructor leaves every entry invalid, as the microBMC test checks.
                     OSTREL_COMM_UBMC_INFO info;
                     return c.OstrelGetuBMCInfo(&info);
                 },
                 {At(0xC0, 0x18, 0x01, {}, 15), At(0xCE, 0x18, 0x01, {}, 15), At(0xD0, 0x18, 0x01, {}, 15),
                  At(0xD0, 0x10, 0x2D, {0x92}, 4), At(0xD2, 0x18, 0x01, {}, 15), At(0xE2, 0x18, 0x01, {}, 15)},
                 19},
        WireCase{"GetTime", 0, 0, nullptr,
                 [](CIPMI_COMM& c) {
                     // Local time is read with C1h and GMT with C3h. SetTime writes them with C0h
                     // and C2h, low byte first (11223344h as 44h 33h 22h 11h).
                     uint32_t local, gmt;
                     return c.OstrelGetSystemTime(&local, &gmt);
                 },
                 {Rq(kC1, 0xC1, {}, 4), Rq(kC1, 0xC3, {}, 4)}, 2},
        WireCase{"SetTime", 0, 0, nullptr,
                 [](CIPMI_COMM& c) { return c.OstrelSetSystemTime(0x11223344, 0x55667788); },
                 {Rq(kC1, 0xC0, {0x44, 0x33, 0x22, 0x11}, 0), Rq(kC1, 0xC2, {0x88, 0x77, 0x66, 0x55}, 0)}, 2}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

// Each gated reading on each platform: inside its gate it sends, outside it returns 7005h
// with nothing sent and the record as it was.
struct GateCase {
    const char* name;
    std::set<uint16_t> platforms;
    // The number of bytes the call may write through its record pointer.
    size_t recordSize;
    std::function<uint16_t(CIPMI_COMM&, void*)> call;
};

TEST(BladeGate, GatedMethodsSendNothingOutsideTheirPlatforms)
{
    // Platforms every ungated method accepts; the loop also tries 0 and 15, which lie outside
    // every gate.
    const std::set<uint16_t> all = {4, 5, 7, 9, 11, 12, 14, 16};
    const GateCase cases[] = {
        {"ServerBlade", all, sizeof(OSTREL_COMM_SERVER_BLADE_INFO),
         [](CIPMI_COMM& c, void* r) { return c.OstrelGetServerBladeInfo(static_cast<OSTREL_COMM_SERVER_BLADE_INFO*>(r)); }},
        {"GetSmCtrl", {4, 5}, sizeof(OSTREL_COMM_SM_CTRL),
         [](CIPMI_COMM& c, void* r) { return c.OstrelGetSmCtrl(static_cast<OSTREL_COMM_SM_CTRL*>(r)); }},
        {"SetSmCtrl", {4, 5}, sizeof(OSTREL_COMM_SM_CTRL),
         [](CIPMI_COMM& c, void* r) { return c.OstrelSetSmCtrl(static_cast<OSTREL_COMM_SM_CTRL*>(r)); }},
        {"ManagementBlade", all, sizeof(OSTREL_COMM_MANAGEMENT_BLADE_INFO),
         [](CIPMI_COMM& c, void* r) {
             return c.OstrelGetManagementBladeInfo(static_cast<OSTREL_COMM_MANAGEMENT_BLADE_INFO*>(r));
         }},
        {"SetAgent", all, 12,
         [](CIPMI_COMM& c, void* r) {
             uint8_t* b = static_cast<uint8_t*>(r);
             return c.OstrelSetAgentIPSettings(b, b + 4, b + 8);
         }},
        {"PowerSupplies", all, sizeof(OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO),
         [](CIPMI_COMM& c, void* r) {
             return c.OstrelGetSystemPowerSupplyInfo(static_cast<OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO*>(r));
         }},
        {"Fans", all, sizeof(OSTREL_COMM_SYSTEM_FAN_INFO),
         [](CIPMI_COMM& c, void* r) { return c.OstrelGetSystemFanInfo(static_cast<OSTREL_COMM_SYSTEM_FAN_INFO*>(r)); }},
        {"FanTest", {12, 14, 16}, 0, [](CIPMI_COMM& c, void*) { return c.OstrelEnableFanTest(); }},
        {"Temperatures", all, sizeof(OSTREL_COMM_SYSTEM_TEMPERATURE_INFO),
         [](CIPMI_COMM& c, void* r) {
             return c.OstrelGetSystemTemperatureInfo(static_cast<OSTREL_COMM_SYSTEM_TEMPERATURE_INFO*>(r));
         }},
        {"Intrusion", {4, 5, 7, 9, 11}, sizeof(OSTREL_COMM_SYSTEM_CHASSIS_INFO),
         [](CIPMI_COMM& c, void* r) {
             return c.OstrelGetSystemChassisInfo(static_cast<OSTREL_COMM_SYSTEM_CHASSIS_INFO*>(r));
         }},
        {"SwitchBlades", all, sizeof(OSTREL_COMM_SWITCH_BLADE_INFO),
         [](CIPMI_COMM& c, void* r) { return c.OstrelGetSwitchBladeInfo(static_cast<OSTREL_COMM_SWITCH_BLADE_INFO*>(r)); }},
        {"KvmBlade", {4, 5, 7, 9, 11}, sizeof(OSTREL_COMM_KVM_BLADE_INFO),
         [](CIPMI_COMM& c, void* r) { return c.OstrelGetKVMBladeInfo(static_cast<OSTREL_COMM_KVM_BLADE_INFO*>(r)); }},
        {"MicroBmcs", {12, 14, 16}, sizeof(OSTREL_COMM_UBMC_INFO),
         [](CIPMI_COMM& c, void* r) { return c.OstrelGetuBMCInfo(static_cast<OSTREL_COMM_UBMC_INFO*>(r)); }},
    };
    for (const GateCase& c : cases) {
        for (uint16_t platform : {0, 4, 5, 7, 9, 11, 12, 14, 15, 16}) {
            SCOPED_TRACE(std::string(c.name) + " on platform " + std::to_string(platform));
            Blade blade(platform);
            // The record, filled with A5h, is one byte longer than recordSize. Outside the gate
            // all of it must come back unchanged.
            std::vector<uint8_t> record(c.recordSize + 1, 0xA5), before;
            if (c.name == std::string("MicroBmcs")) {
                // The microBMC record is constructed in place, since its entries start in a
                // constructor-set invalid state; the other records are plain bytes.
                new (record.data()) OSTREL_COMM_UBMC_INFO();
            }
            before = record;
            const uint16_t ret = c.call(blade.comm, record.data());
            if (c.platforms.count(platform)) {
                // Inside the gate a call may still fail for other reasons, but not with 7005h, and
                // only after sending.
                EXPECT_NE(IPMI_ERR_NOT_SUPPORTED, ret);
                EXPECT_FALSE(blade.chassis.Sent.empty());
            } else {
                EXPECT_EQ(IPMI_ERR_NOT_SUPPORTED, ret);
                EXPECT_TRUE(blade.chassis.Sent.empty());
                EXPECT_EQ(before, record);
            }
        }
    }
}

TEST(BladeGate, TablesAreSizedByPlatformGroup)
{
    struct Sizes {
        uint16_t platform, powerSupplies, fans, temperatures, switchBlades;
    };
    // Power supplies, fans, temperature sensors and switch blades per platform: 4 is the smallest,
    // 5 to 11 share one size, 12 to 16 the largest.
    const Sizes sizes[] = {{4, 2, 13, 4, 4},      {5, 4, 16, 12, 4},     {7, 4, 16, 12, 4},
                           {9, 4, 16, 12, 4},     {11, 4, 16, 12, 4},    {12, 6, 48, 24, 8},
                           {14, 6, 48, 24, 8},    {16, 6, 48, 24, 8}};
    for (const Sizes& s : sizes) {
        SCOPED_TRACE("platform " + std::to_string(s.platform));
        Blade blade(s.platform);
        ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetSystemPowerSupplyInfo(&power));
        ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetSystemFanInfo(&fans));
        ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetSystemTemperatureInfo(&temperatures));
        ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetSwitchBladeInfo(&switches));
        EXPECT_EQ(s.powerSupplies, power.UnitCount);
        EXPECT_EQ(s.fans, fans.FanCount);
        EXPECT_EQ(s.temperatures, temperatures.SensorCount);
        EXPECT_EQ(s.switchBlades, switches.BladeCount);
        // Two system power requests plus 2, 6, 5 and 7 requests per unit; platform 4 gives 2 + 4 +
        // 78 + 20 + 28 = 132.
        EXPECT_EQ(2u + 2 * s.powerSupplies + 6 * s.fans + 5 * s.temperatures + 7 * s.switchBlades,
                  blade.chassis.Sent.size());
    }
}

// 17h/D6h carry MACs back to front behind a count byte.
Bytes Reversed(uint8_t count, std::vector<Bytes> macs)
{
    // E.g. Reversed(6, {Mac(0x10)}) gives 06h, 15h, 14h, 13h, 12h, 11h, 10h.
    Bytes reply = {count};
    for (const Bytes& mac : macs) {
        reply.insert(reply.end(), mac.rbegin(), mac.rend());
    }
    return reply;
}

Bytes LanPort(uint8_t count, uint8_t info, const Bytes& mac)
{
    // Repeats the three bytes 80h 28h 00h that the request starts with, then port count, port info
    // and the MAC in order: 11 bytes, the limit the request asks for.
    Bytes reply = {0x80, 0x28, 0x00, count, info};
    for (uint8_t b : mac) {
        reply.push_back(b);
    }
    return reply;
}

// Six FFh bytes, what a NIC without a known MAC reads as.
const Bytes kNoMac(6, 0xFF);

TEST(BladeServer, MacsComeReversedFromTheBladeAndInOrderFromTheLanPorts)
{
    Blade blade(11);
    Chassis& c = blade.chassis;
    c.On(Rq(kC0, 0x18, {}, 1), 0, {0x07});
    // The first reply sets the NIC count to 6 and fills NICs 0 to 3 from back-to-front MACs.
    c.On(Rq(kC0, 0x17, {}, 25), 0, Reversed(6, {Mac(0x10), Mac(0x20), Mac(0x30), Mac(0x40)}));
    // The second reply carries only NICs 4 and 5.
    c.On(Rq(kC0, 0xD6, {}, 25), 0, Reversed(0xEE, {Mac(0x50), Mac(0x60)}));
    // Port 1's MAC replaces NIC 0's, in order, and its info byte 91h goes to NICInfo[0].
    c.On(Rq(kOem, 0xF1, {0x80, 0x28, 0x00, 0x34, 0x01}, 11), 0, LanPort(6, 0x91, Mac(0xA0)));
    Bytes cut = LanPort(6, 0x92, Mac(0xB0));
    // Port 2's reply is one byte short (10 of 11), which ends the port loop without using it.
    cut.pop_back();
    c.On(Rq(kOem, 0xF1, {0x80, 0x28, 0x00, 0x34, 0x02}, 11), 0, cut);
    // Filling with 5Ah ensures every checked field was written by the call.
    memset(&server, 0x5A, sizeof server);
    ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetServerBladeInfo(&server));

    EXPECT_EQ(7, server.CPUBladeId);
    EXPECT_EQ(6, server.NICCount);
    // NIC 0 comes from port 1, NICs 1 to 3 from the first reply, and 4 and 5 from the second. NICs
    // 6 to 11 and every info byte but the first stay FFh.
    const Bytes expected[12] = {Mac(0xA0), Mac(0x20), Mac(0x30), Mac(0x40), Mac(0x50), Mac(0x60),
                                kNoMac,    kNoMac,    kNoMac,    kNoMac,    kNoMac,    kNoMac};
    for (unsigned i = 0; i < 12; ++i) {
        EXPECT_EQ(expected[i], Bytes(server.NICMACAddress[i], server.NICMACAddress[i] + 6)) << "NIC " << i;
        EXPECT_EQ(i == 0 ? 0x91 : 0xFF, server.NICInfo[i]) << "NIC " << i;
    }
    // The port loop ended at the short reply of port 2.
    EXPECT_EQ(0, std::count_if(c.Sent.begin(), c.Sent.end(),
                               [](const Request& r) { return r.cmd == 0xF1 && r.data.at(4) == 3; }));
}

TEST(BladeServer, NicCountIsHeldAtTwelve)
{
    {
        Blade blade(9);
        // On platform 9, count 20h (32) is held at 12. The second reply's count is ignored and its
        // MACs fill NICs 4 to 7, so NIC 7 is Mac(8) and NIC 8 stays FFh.
        blade.chassis.On(Rq(kC0, 0x17, {}, 25), 0, Reversed(0x20, {Mac(1), Mac(2), Mac(3), Mac(4)}));
        blade.chassis.On(Rq(kC0, 0xD6, {}, 25), 0, Reversed(0, {Mac(5), Mac(6), Mac(7), Mac(8)}));
        ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetServerBladeInfo(&server));
        EXPECT_EQ(12, server.NICCount);
        EXPECT_EQ(Mac(8), Bytes(server.NICMACAddress[7], server.NICMACAddress[7] + 6));
        EXPECT_EQ(kNoMac, Bytes(server.NICMACAddress[8], server.NICMACAddress[8] + 6));
        EXPECT_EQ(3u, blade.chassis.Sent.size()) << "no LAN ports or versions on this platform";
    }
    {
        Blade blade(12);
        // Every LAN port reply reports 0Fh (15) ports, yet only 12 are asked.
        blade.chassis.OnAny(kBmc, kOem, 0xF1, 0, LanPort(0x0F, 0x01, Mac(0x70)));
        ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetServerBladeInfo(&server));
        EXPECT_EQ(12, server.NICCount);
        EXPECT_EQ(12, std::count_if(blade.chassis.Sent.begin(), blade.chassis.Sent.end(),
                                    [](const Request& r) { return r.cmd == 0xF1; }));
    }
}

TEST(BladeServer, VersionTextsGoToTheirDeviceAndABusyChassisEndsBothLoops)
{
    Blade blade(12);
    Chassis& c = blade.chassis;
    // Every LAN port query fails; that loop ends and the version texts are still read.
    c.OnAny(kBmc, kOem, 0xF1, 0x1C1);
    c.On(Rq(kC0, 0x90, {2, 0}, 20), 0, {'B', 'I', 'O', 'S', '2'});
    c.On(Rq(kC0, 0x90, {2, 1}, 20), 0, {'F', 'W', '2'});
    // Module 3's BIOS text fails with C1h and is skipped. Its firmware text answers C0h every time
    // and is asked 10 times in all, after which both version loops end.
    c.On(Rq(kC0, 0x90, {3, 0}, 20), 0x1C1);
    c.On(Rq(kC0, 0x90, {3, 1}, 20), 0x1C0);
    ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetServerBladeInfo(&server));
    EXPECT_EQ("BIOS2", Text(server.OptionROMBIOSVersion[2]));
    EXPECT_EQ("FW2", Text(server.PeripheralDeviceFirmwareVersion[2]));
    EXPECT_EQ("", Text(server.OptionROMBIOSVersion[3])) << "a failure goes on";
    EXPECT_EQ("", Text(server.OptionROMBIOSVersion[4]));
    EXPECT_EQ(10, std::count(c.Sent.begin(), c.Sent.end(), Rq(kC0, 0x90, {3, 1}, 20))) << "repeated while busy";
    EXPECT_EQ(Rq(kC0, 0x90, {3, 1}, 20), c.Sent.back()) << "module 4 is not asked";
}

// One command answered as given; the method's result and the field it fills.
struct OneAnswerCase {
    const char* name;
    uint16_t sysId;
    Request request;
    uint16_t result;
    Bytes reply;
    uint16_t expected;
    std::function<uint16_t(CIPMI_COMM&)> call;
    std::function<void()> check;
};
void PrintTo(const OneAnswerCase& c, std::ostream* os) { *os << c.name; }

class BladeAnswers : public ::testing::TestWithParam<OneAnswerCase> {};

// A required command that fails or answers short ends the method with that result, and nothing is
// sent after it. An optional one leaves the field's failure value, and the method returns IPMI_OK.
TEST_P(BladeAnswers, RequiredCommandsEndTheMethodOthersLeaveTheirFailureValue)
{
    const OneAnswerCase& c = GetParam();
    Blade blade(c.sysId);
    blade.chassis.On(c.request, c.result, c.reply);
    EXPECT_EQ(c.expected, c.call(blade.comm));
    if (c.check) {
        c.check();
    }
    if (c.expected != IPMI_OK) {
        EXPECT_EQ(c.request, blade.chassis.Sent.back()) << "nothing after a failing required command";
    }
}

// Calls shared by several cases; each writes into its namespace-scope record.
auto GetManagement = [](CIPMI_COMM& c) { return c.OstrelGetManagementBladeInfo(&management); };
auto GetPower = [](CIPMI_COMM& c) { return c.OstrelGetSystemPowerSupplyInfo(&power); };
auto GetFans = [](CIPMI_COMM& c) { return c.OstrelGetSystemFanInfo(&fans); };
auto GetTemperatures = [](CIPMI_COMM& c) { return c.OstrelGetSystemTemperatureInfo(&temperatures); };
auto GetSwitches = [](CIPMI_COMM& c) { return c.OstrelGetSwitchBladeInfo(&switches); };
auto GetKvm = [](CIPMI_COMM& c) { return c.OstrelGetKVMBladeInfo(&kvm); };
auto GetServer = [](CIPMI_COMM& c) { return c.OstrelGetServerBladeInfo(&server); };
auto GetIntrusion = [](CIPMI_COMM& c) { return c.OstrelGetSystemChassisInfo(&intrusion); };

// 4 marks a reply too short for its field. Failure values: 0 for service address, netmask, fan
// speeds, critical level and KVM MAC. FFh bytes for MACs and the switch address, FFFFh for status
// and redundancy words. Absent units (1CBh) read status 1 for power supplies and switches, 6 for
// fans, 5 for sensors. FanSpeed reads 10h 27h as 2710h = 10000.
INSTANTIATE_TEST_SUITE_P(
    Blade, BladeAnswers,
    ::testing::Values(
        // Required commands: their failure, or 4 for a reply too short for the field.
        OneAnswerCase{"BladeIdFails", 11, Rq(kC0, 0x18, {}, 1), 0x1C1, {}, 0x1C1, GetServer, nullptr},
        OneAnswerCase{"BladeIdEmpty", 11, Rq(kC0, 0x18, {}, 1), 0, {}, 4, GetServer, nullptr},
        OneAnswerCase{"AgentAddressFails", 11, Rq(kC1, 0x80, {}, 4), 0x1D5, {}, 0x1D5, GetManagement, nullptr},
        OneAnswerCase{"AgentAddressShort", 11, Rq(kC1, 0x80, {}, 4), 0, {10, 0, 0}, 4, GetManagement, nullptr},
        OneAnswerCase{"AgentNetmaskFails", 11, Rq(kC1, 0x81, {}, 4), 0x1C1, {}, 0x1C1, GetManagement, nullptr},
        OneAnswerCase{"AgentGatewayFails", 11, Rq(kC1, 0x82, {}, 4), 0x1C1, {}, 0x1C1, GetManagement, nullptr},
        OneAnswerCase{"AgentUrlFails", 11, Rq(kC1, 0x83, {}, 32), 0x1C1, {}, 0x1C1, GetManagement, nullptr},
        OneAnswerCase{"ManagerStatusEmpty", 11, Rq(kC1, 0x84, {1}, 1), 0, {}, 4, GetManagement, nullptr},
        OneAnswerCase{"ManagerDesignationFails", 11, Rq(kC1, 0x85, {0}, 20), 0x1CB, {}, 0x1CB, GetManagement, nullptr},
        OneAnswerCase{"ManagerVersionFails", 11, Rq(kC1, 0x86, {1}, 20), 0x1C1, {}, 0x1C1, GetManagement, nullptr},
        OneAnswerCase{"ManagerMacShort", 11, Rq(kC1, 0x87, {0}, 6), 0, {1, 2, 3, 4, 5}, 4, GetManagement, nullptr},
        OneAnswerCase{"IntrusionFails", 11, Rq(kC1, 0x97, {1}, 1), 0x1C1, {}, 0x1C1, GetIntrusion, nullptr},
        OneAnswerCase{"IntrusionNameFails", 11, Rq(kC1, 0x98, {0}, 20), 0x1C1, {}, 0x1C1, GetIntrusion, nullptr},
        OneAnswerCase{"KvmNameFails", 11, Rq(kC1, 0xD7, {}, 20), 0x1C1, {}, 0x1C1, GetKvm, nullptr},
        OneAnswerCase{"LocalTimeShort", 0, Rq(kC1, 0xC1, {}, 4), 0, {1, 2, 3}, 4,
                      [](CIPMI_COMM& c) {
                          // Three of the four local time bytes make the reading fail with 4.
                          uint32_t l, g;
                          return c.OstrelGetSystemTime(&l, &g);
                      },
                      nullptr},
        OneAnswerCase{"GmtTimeSetFails", 0, Rq(kC1, 0xC2, {4, 3, 2, 1}, 0), 0x1C1, {}, 0x1C1,
                      [](CIPMI_COMM& c) { return c.OstrelSetSystemTime(0x01020304, 0x01020304); }, nullptr},
        OneAnswerCase{"AgentNetmaskSetFails", 11, Rq(kC1, 0xA1, {255, 0, 0, 0}, 0), 0x1C1, {}, 0x1C1,
                      [](CIPMI_COMM& c) {
                          // The netmask write fails with C1h, so the gateway write is never sent.
                          const uint8_t a[4] = {10, 0, 0, 2}, m[4] = {255, 0, 0, 0}, g[4] = {10, 0, 0, 1};
                          return c.OstrelSetAgentIPSettings(a, m, g);
                      },
                      nullptr},
        // Optional commands: the field's failure value.
        OneAnswerCase{"ServiceAddressFails", 11, Rq(kC1, 0xE1, {1, 0}, 6), 0x1C1, {}, 0, GetManagement,
                      [] { EXPECT_EQ(Bytes(4, 0), Bytes(management.ServiceIPAddress, management.ServiceIPAddress + 4)); }},
        OneAnswerCase{"ServiceNetmaskShort", 11, Rq(kC1, 0xE3, {1, 0}, 6), 0, {1, 0, 255, 255, 0}, 0, GetManagement,
                      [] { EXPECT_EQ(Bytes(4, 0), Bytes(management.ServiceNetmask, management.ServiceNetmask + 4)); }},
        OneAnswerCase{"SecondManagerMacFails", 11, Rq(kC1, 0xF0, {1}, 6), 0x1C1, {}, 0, GetManagement,
                      [] {
                          // The first manager's MAC comes from a letter reply, so only the failing
                          // second one stays FFh.
                          EXPECT_EQ(kNoMac, Bytes(management.PhysicalAddress1[1], management.PhysicalAddress1[1] + 6));
                          EXPECT_NE(kNoMac, Bytes(management.PhysicalAddress1[0], management.PhysicalAddress1[0] + 6));
                      }},
        OneAnswerCase{"SystemPowerStatusFails", 4, Rq(kC1, 0x88, {}, 1), 0x1C1, {}, 0, GetPower,
                      [] { EXPECT_EQ(0xFFFF, power.SystemStatus); }},
        OneAnswerCase{"RedundancyEmpty", 4, Rq(kC1, 0x89, {}, 1), 0, {}, 0, GetPower,
                      [] { EXPECT_EQ(0xFFFF, power.Redundancy); }},
        OneAnswerCase{"PowerSupplyAbsent", 4, Rq(kC1, 0x8A, {1}, 1), 0x1CB, {}, 0, GetPower,
                      [] { EXPECT_EQ(1, power.UnitStatus[1]); }},
        OneAnswerCase{"PowerSupplyFails", 4, Rq(kC1, 0x8A, {1}, 1), 0x1C1, {}, 0, GetPower,
                      [] { EXPECT_EQ(0xFFFF, power.UnitStatus[1]); }},
        OneAnswerCase{"PowerSupplyVersionFails", 4, Rq(kC1, 0xF1, {0}, 4), 0x1C1, {}, 0, GetPower,
                      [] { EXPECT_EQ("", Text(power.UnitFirmwareVersion[0])); }},
        OneAnswerCase{"FanAbsent", 4, Rq(kC1, 0x8B, {2}, 1), 0x1CB, {}, 0, GetFans,
                      [] { EXPECT_EQ(6, fans.Status[2]); }},
        OneAnswerCase{"FanFails", 4, Rq(kC1, 0x8B, {2}, 1), 0x1C3, {}, 0, GetFans,
                      [] { EXPECT_EQ(0xFFFF, fans.Status[2]); }},
        OneAnswerCase{"FanSpeedShort", 4, Rq(kC1, 0x8E, {2}, 2), 0, {0x10}, 0, GetFans,
                      [] { EXPECT_EQ(0, fans.CurrentSpeed[2]); }},
        OneAnswerCase{"FanSpeed", 4, Rq(kC1, 0x8F, {2}, 2), 0, {0x10, 0x27}, 0, GetFans,
                      [] { EXPECT_EQ(10000, fans.NormalMaximumSpeed[2]); }},
        OneAnswerCase{"FanNameFails", 4, Rq(kC1, 0x8D, {2}, 20), 0x1C1, {}, 0, GetFans,
                      [] { EXPECT_EQ("", Text(fans.Identification[2])); }},
        OneAnswerCase{"TemperatureAbsent", 4, Rq(kC1, 0x91, {3}, 1), 0x1CB, {}, 0, GetTemperatures,
                      [] { EXPECT_EQ(5, temperatures.Status[3]); }},
        OneAnswerCase{"TemperatureFails", 4, Rq(kC1, 0x91, {3}, 1), 0x1C1, {}, 0, GetTemperatures,
                      [] { EXPECT_EQ(0xFFFF, temperatures.Status[3]); }},
        OneAnswerCase{"TemperatureLevelFails", 4, Rq(kC1, 0x94, {3}, 1), 0x1C1, {}, 0, GetTemperatures,
                      [] { EXPECT_EQ(0, temperatures.UpperCriticalLevel[3]); }},
        OneAnswerCase{"SwitchAbsent", 4, Rq(kC1, 0x9A, {1}, 1), 0x1CB, {}, 0, GetSwitches,
                      [] { EXPECT_EQ(1, switches.Status[1]); }},
        OneAnswerCase{"SwitchFails", 4, Rq(kC1, 0x9A, {1}, 1), 0x1C1, {}, 0, GetSwitches,
                      [] { EXPECT_EQ(0xFFFF, switches.Status[1]); }},
        OneAnswerCase{"SwitchMacShort", 4, Rq(kC1, 0x9C, {1}, 6), 0, {1, 2, 3, 4, 5}, 0, GetSwitches,
                      [] { EXPECT_EQ(kNoMac, Bytes(switches.PhysicalAddress[1], switches.PhysicalAddress[1] + 6)); }},
        OneAnswerCase{"SwitchServiceMacFails", 4, Rq(kC1, 0xF2, {1}, 6), 0x1C1, {}, 0, GetSwitches,
                      [] {
                          EXPECT_EQ(kNoMac, Bytes(switches.ServicePortPhysicalAddress[1],
                                                  switches.ServicePortPhysicalAddress[1] + 6));
                      }},
        OneAnswerCase{"SwitchAddressFails", 4, Rq(kC1, 0x9D, {1}, 4), 0x1C1, {}, 0, GetSwitches,
                      [] { EXPECT_EQ(Bytes(4, 0xFF), Bytes(switches.IPAddress[1], switches.IPAddress[1] + 4)); }},
        OneAnswerCase{"KvmMacFails", 11, Rq(kC1, 0xD9, {}, 6), 0x1C1, {}, 0, GetKvm,
                      [] { EXPECT_EQ(Bytes(6, 0), Bytes(kvm.MACAddress, kvm.MACAddress + 6)); }},
        OneAnswerCase{"KvmMacShort", 11, Rq(kC1, 0xD9, {}, 6), 0, {1, 2, 3}, 0, GetKvm,
                      [] { EXPECT_EQ(Bytes(6, 0), Bytes(kvm.MACAddress, kvm.MACAddress + 6)); }},
        OneAnswerCase{"BladeMacsShort", 9, Rq(kC0, 0x17, {}, 25), 0, {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0,
                      GetServer,
                      [] {
                          // The count says 2, but the 11 bytes after it hold one full MAC, read
                          // back to front; the second NIC stays FFh.
                          EXPECT_EQ(2, server.NICCount);
                          EXPECT_EQ(Bytes({6, 5, 4, 3, 2, 1}), Bytes(server.NICMACAddress[0], server.NICMACAddress[0] + 6));
                          EXPECT_EQ(kNoMac, Bytes(server.NICMACAddress[1], server.NICMACAddress[1] + 6));
                      }}),
    [](const ::testing::TestParamInfo<OneAnswerCase>& info) { return std::string(info.param.name); });

TEST(BladeAnswers, UnitReadingsSucceedWhenEveryCommandFails)
{
    Blade blade(16);
    // Every command now answers C1h. The unit readings still return IPMI_OK with failure values up
    // to platform 16's last units (indices 5, 47, 23 and 7). The management reading fails on its
    // first, required command.
    blade.chassis.FailUnknown = true;
    EXPECT_EQ(IPMI_OK, blade.comm.OstrelGetSystemPowerSupplyInfo(&power));
    EXPECT_EQ(IPMI_OK, blade.comm.OstrelGetSystemFanInfo(&fans));
    EXPECT_EQ(IPMI_OK, blade.comm.OstrelGetSystemTemperatureInfo(&temperatures));
    EXPECT_EQ(IPMI_OK, blade.comm.OstrelGetSwitchBladeInfo(&switches));
    EXPECT_EQ(0xFFFF, power.UnitStatus[5]);
    EXPECT_EQ(0xFFFF, fans.Status[47]);
    EXPECT_EQ(0, fans.CurrentMaximumSpeed[47]);
    EXPECT_EQ(0xFFFF, temperatures.Status[23]);
    EXPECT_EQ("", Text(switches.AdministrativeURL[7]));
    EXPECT_EQ(0x1C1, blade.comm.OstrelGetManagementBladeInfo(&management)) << "its first command is required";
}

TEST(BladeTexts, TextsEndAfterTheBytesReceivedAndAreCleaned)
{
    Blade blade(11);
    // The quote, the control bytes and bytes from 7Fh up each become '_'. Letters and spaces stay,
    // trailing spaces included.
    const Bytes dirty = {'A', ' ', '"', 'b', 0x01, 'c', 0x7F, 0x80, 0xFF, 'd', ' ', ' '};
    blade.chassis.On(Rq(kC1, 0x85, {0}, 20), 0, dirty);
    blade.chassis.On(Rq(kC1, 0x85, {1}, 20), 0, {'x', 'y'});
    blade.chassis.On(Rq(kC1, 0x86, {0}, 20), 0, Bytes(20, 'v'));
    // Filling with 'Z' means each text must have been ended by the method: after 12 bytes, after
    // 2, and a 20-byte text after its 20th.
    memset(&management, 'Z', sizeof management);
    ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetManagementBladeInfo(&management));
    EXPECT_EQ("A _b_c___d  ", Text(management.Designation[0]));
    EXPECT_EQ("xy", Text(management.Designation[1]));
    EXPECT_EQ(std::string(20, 'v'), Text(management.FirmwareVersion[0]));
}

TEST(BladeSmCtrl, ValuesAreTakenFromTheirBytesAndTheFirstFailureStops)
{
    {
        Blade blade(5, 2);
        // Newer set (platform 5, device 2). Value[0] comes from the reply's fourth and fifth
        // bytes, low first, giving 1234h; Value[6] comes from 10h's reply, giving ABCDh.
        blade.chassis.On(Rq(kC0, 0x68, {}, 10), 0, {0xFD, 0, 0, 0x34, 0x12});
        blade.chassis.On(Rq(kC0, 0x6A, {}, 2), 0, {0x03});
        blade.chassis.On(Rq(kC0, 0x08, {}, 1), 0, {0xFF});
        blade.chassis.On(Rq(kC0, 0x10, {}, 2), 0, {0xCD, 0xAB});
        OSTREL_COMM_SM_CTRL v = {};
        ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetSmCtrl(&v));
        EXPECT_EQ(0x1234, v.Value[0]);
        EXPECT_EQ(1, v.Value[1]);
        EXPECT_EQ(5, v.Value[2]);
        EXPECT_EQ(7, v.Value[4]);
        EXPECT_EQ(0xABCD, v.Value[6]);
    }
    {
        Blade blade(5, 2);
        // A 4-byte reply to 68h is too short for Value[0], so the reading ends at its first
        // request.
        blade.chassis.On(Rq(kC0, 0x68, {}, 10), 0, {0xFD, 0, 0, 0x34});
        OSTREL_COMM_SM_CTRL v = {};
        EXPECT_EQ(IPMI_ERR_SHORT_RESPONSE, blade.comm.OstrelGetSmCtrl(&v));
        EXPECT_EQ(1u, blade.chassis.Sent.size());
    }
    {
        Blade blade(4, 5);
        // Older set on platform 4 with device 5. The second command fails with C1h, which is
        // returned, and nothing more is sent.
        blade.chassis.On(Rq(kC0, 0x03, {0x05}, 0), 0x1C1);
        OSTREL_COMM_SM_CTRL v = kSmValues;
        EXPECT_EQ(0x1C1, blade.comm.OstrelSetSmCtrl(&v));
        EXPECT_EQ(2u, blade.chassis.Sent.size());
    }
}

TEST(BladeMicroBmcs, WalkFillsTheAnsweringEntriesAndReadsTheCabinet)
{
    {
        OSTREL_COMM_UBMC_INFO info;
        EXPECT_EQ(0, info.CabinetStatus);
        for (const IPMI_DEVICE_ID& id : info.DeviceId) {
            EXPECT_FALSE(id.IsValid());
        }
    }
    Blade blade(16);
    // Only these three addresses answer Get Device ID; every other entry must stay invalid.
    blade.chassis.OnAny(0xC4, 0x18, 0x01, 0, kStorageId);
    blade.chassis.OnAny(0xD0, 0x18, 0x01, 0, kIoModuleId);
    blade.chassis.OnAny(0xE2, 0x18, 0x01, 0, kStorageId);
    // The cabinet reading, Get Sensor Reading at 0xD0, sets CabinetStatus to 2 from this reply.
    blade.chassis.OnAny(0xD0, 0x10, 0x2D, 0, {0x00, 0xC0, 0xFE, 0x00});
    OSTREL_COMM_UBMC_INFO info;
    ASSERT_EQ(IPMI_OK, blade.comm.OstrelGetuBMCInfo(&info));
    for (unsigned i = 0; i < kOstrelMicroBmcs; ++i) {
        const uint16_t address = OstrelMicroBmcAddress(i);
        EXPECT_EQ(address == 0xC4 || address == 0xD0 || address == 0xE2, info.DeviceId[i].IsValid()) << address;
    }
    EXPECT_EQ(18, info.DeviceId[8].SysId());
    EXPECT_EQ(2, info.CabinetStatus);

    // A cabinet reading that fails, or is too short, ends the walk with its result.
    for (const Answer& cabinet : {Answer{0x1CB, {}}, Answer{0, {0x00, 0xC0}}}) {
        Blade failing(16);
        failing.chassis.OnAny(0xD0, 0x18, 0x01, 0, kIoModuleId);
        failing.chassis.OnAny(0xE2, 0x18, 0x01, 0, kStorageId);
        failing.chassis.OnAny(0xD0, 0x10, 0x2D, cabinet.result, cabinet.reply);
        // A failing reading returns its own code; the 2-byte reply returns 4.
        EXPECT_EQ(cabinet.result ? cabinet.result : 4, failing.comm.OstrelGetuBMCInfo(&info));
        // 0xD0 is the last target, so the walk stopped at the cabinet reading.
        EXPECT_EQ(0xD0, failing.chassis.Sent.back().target);
        EXPECT_FALSE(info.DeviceId[17].IsValid());
        // info still holds the first walk's cabinet status 2, so reading 0 here shows a failing
        // walk does not keep it.
        EXPECT_EQ(0, info.CabinetStatus);
    }
}

}  // namespace
