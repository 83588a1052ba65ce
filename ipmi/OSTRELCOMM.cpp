// Blade-chassis commands: the server blade, the chassis management firmware (netFn 30h, LUN 1
// for the chassis) and the micro-BMCs on the chassis IPMB.
#include "OSTRELCOMM.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "DEB.h"
#include "IPMITRANSPORT.h"
#include "STRTRIM.h"

using vestrimo::dprintf;

namespace {

constexpr uint16_t kServerBlade = 0xC0;  // netFn 30h, LUN 0
constexpr uint16_t kChassis = 0xC1;      // netFn 30h, LUN 1
constexpr uint16_t kIoModule = 0xD0;     // IPMB address of the chassis I/O module
constexpr uint8_t kCabinetSensor = 0x92;
// The SysId() a micro-BMC must report for OstrelGetuBMCInfo to read the cabinet sensor at
// kIoModule.
constexpr uint16_t kMicroBmcIoModule = 18;
// Result words of the 100h + completion code form: 1C0h ends the version loop early, and 1CBh
// marks a unit as absent in UnitStatus.
constexpr uint16_t kBusyResult = 0x1C0;
constexpr uint16_t kAbsentResult = 0x1CB;
// Bounds both the request buffer and Reply::data: the largest room asked for is 32 bytes, and the
// longest request, the 69h set, is 11 bytes.
constexpr unsigned kRoom = 32;           // the longest reply and the longest request fit

// Table sizes of a chassis by platform; none for a platform without a chassis.
struct ChassisGroup {
    // Zero-padded: {4} is {4, 0, 0, 0}, and GroupOf skips the zeros, so a SysId of 0 matches no
    // group.
    uint16_t platforms[4];
    uint16_t powerSupplies, fans, temperatures, switchBlades;
};
// Example: SysId 14 falls in the third row, giving 6 power supplies, 48 fans, 24 temperature
// sensors and 8 switch blades.
constexpr ChassisGroup kChassisGroups[] = {
    {{4}, 2, 13, 4, 4},
    {{5, 7, 9, 11}, 4, 16, 12, 4},
    {{12, 14, 16}, 6, 48, 24, 8},
};

// Linear search; the first group that lists sysId wins, and nullptr means the platform has no
// chassis tables.
const ChassisGroup* GroupOf(uint16_t sysId)
{
    for (const ChassisGroup& group : kChassisGroups) {
        for (uint16_t platform : group.platforms) {
            if (platform != 0 && platform == sysId) {
                return &group;
            }
        }
    }
    return nullptr;
}

// A method's platform gate, then its record: the result that ends it at once, or 0.
uint16_t Gate(bool platformFits, const void* record)
{
    // The platform check comes first, so an unsupported platform reports IPMI_ERR_NOT_SUPPORTED
    // even with a null record; 0 lets the caller go on.
    if (!platformFits) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    return record ? uint16_t(IPMI_OK) : uint16_t(IPMI_ERR_NO_MEMORY);
}

// The table sizes of a per-unit reading, or the result that ends it at once.
uint16_t UnitGate(uint16_t sysId, const void* record, const ChassisGroup** group)
{
    *group = GroupOf(sysId);
    // *group is set before the gate, and callers read it only when the result is 0, where it is
    // non-null.
    return Gate(*group != nullptr, record);
}

// One exchange of the family: its reply bytes and how many came.
struct Reply {
    uint8_t data[kRoom];
    uint16_t length;
};

// Every exchange of this file goes through here: the request bytes are copied into a zeroed buffer
// of kRoom bytes, which must hold them, and room is the response capacity passed to
// ExecuteCommand. After a failure reply->length is 0, so Got and TakeText see nothing, though
// reply->data may already have been overwritten.
uint16_t Send(CIPMI_COMM& comm, uint16_t target, uint16_t netFnLun, uint8_t cmd,
              std::initializer_list<uint8_t> request, uint16_t room, Reply* reply)
{
    uint8_t buffer[kRoom] = {};
    std::copy(request.begin(), request.end(), buffer);
    reply->length = room;
    uint16_t ret = comm.ExecuteCommand(target, netFnLun, cmd, uint16_t(request.size()), &reply->length, buffer);
    // A reported length above room is cut to room, so at most room bytes reach reply->data.
    reply->length = std::min<uint16_t>(reply->length, room);
    memcpy(reply->data, buffer, reply->length);
    if (ret != IPMI_OK) {
        reply->length = 0;
    }
    return ret;
}

// A required field of n bytes: the command's failure, or a short reply's.
uint16_t Required(uint16_t ret, const Reply& reply, uint16_t n)
{
    if (ret != IPMI_OK) {
        return ret;
    }
    // Example: a 3-byte reply where 4 are required gives IPMI_ERR_SHORT_RESPONSE.
    return reply.length < n ? uint16_t(IPMI_ERR_SHORT_RESPONSE) : uint16_t(IPMI_OK);
}

// True when an optional field of n bytes came whole.
bool Got(uint16_t ret, const Reply& reply, uint16_t n)
{
    return ret == IPMI_OK && reply.length >= n;
}

// A text field of at most n characters: the bytes received, ended behind them, cleaned.
void TakeText(char* field, unsigned n, const Reply& reply)
{
    // field must hold n + 1 characters. A 25-byte reply with n 20 keeps 20 characters; a failed
    // exchange, with length 0, leaves an empty string.
    const unsigned length = std::min<unsigned>(reply.length, n);
    memcpy(field, reply.data, length);
    field[length] = '\0';
    strtrim(nullptr, field, 0, 0);
}

uint16_t Word(const uint8_t* bytes)
{
    // Low byte first: 34h, 12h gives 1234h.
    return uint16_t(bytes[0] | bytes[1] << 8);
}

// A unit status: byte 0; absentValue for "not present" (CBh); FFFFh for any other failure.
uint16_t UnitStatus(uint16_t ret, const Reply& reply, uint16_t absentValue)
{
    if (Got(ret, reply, 1)) {
        return reply.data[0];
    }
    // Only 1CBh maps to absentValue; any other failure, or success with no byte, gives
    // kOstrelNotRead.
    return ret == kAbsentResult ? absentValue : kOstrelNotRead;
}

// The MAC addresses of four NICs from a reply that carries them back to front behind a
// count byte: byte j of NIC i is reply byte 6(i+1)-j. A NIC is taken only when its six
// bytes all came.
void TakeReversedMacs(OSTREL_COMM_SERVER_BLADE_INFO* info, unsigned firstNic, const Reply& reply)
{
    // Room 25 is the count byte plus four six-byte addresses. NIC i needs 6(i+1)+1 bytes: a
    // 13-byte reply fills NICs 0 and 1 and stops at NIC 2, which needs 19. NIC 0 takes reply bytes
    // 6 down to 1.
    for (unsigned i = 0; i < 4; ++i) {
        if (reply.length < 6 * (i + 1) + 1) {
            break;
        }
        for (unsigned j = 0; j < 6; ++j) {
            info->NICMACAddress[firstNic + i][j] = reply.data[6 * (i + 1) - j];
        }
    }
}

}  // namespace

// OstrelGetuBMCInfo assigns a fresh record, so a cabinet status that is never read stays 0.
OSTREL_COMM_UBMC_INFO::OSTREL_COMM_UBMC_INFO() : CabinetStatus(0)
{
}

// The blade ID is the only required read; then IsSysId picks optional reads of the MAC addresses,
// the LAN port table and the mezzanine versions. Each optional read leaves the fill values where
// it fails, and only the blade ID failing ends the method with an error.
uint16_t CIPMI_COMM::OstrelGetServerBladeInfo(OSTREL_COMM_SERVER_BLADE_INFO* info)
{
    if (uint16_t ret = Gate(IsSysId(4, 5, 7, 9, 11, 12, 14, 16, 0), info)) {
        return ret;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    dprintf("GetCPUBladeID()\n");
    uint16_t ret = Required(Send(*this, bmc, kServerBlade, 0x18, {}, 1, &reply), reply, 1);
    if (ret != IPMI_OK) {
        return ret;
    }
    info->CPUBladeId = reply.data[0];
    info->NICCount = 0;
    memset(info->NICInfo, 0xFF, sizeof info->NICInfo);
    // NICs that no reply fills read as not reported, never as what the record held.
    memset(info->NICMACAddress, 0xFF, sizeof info->NICMACAddress);

    if (IsSysId(4, 5, 7, 9, 11, 0)) {
        dprintf("GetCPUBladeMACAddress()\n");
        ret = Send(*this, bmc, kServerBlade, 0x17, {}, 25, &reply);
        if (Got(ret, reply, 1)) {
            // The count byte is capped at kOstrelMaxNics; the second command for NICs 4 onwards
            // goes out only when more than four are reported, and its failure is ignored.
            info->NICCount = std::min<uint16_t>(reply.data[0], kOstrelMaxNics);
            TakeReversedMacs(info, 0, reply);
            if (info->NICCount > 4) {
                dprintf("GetServerBladeMACAddress()\n");
                if (Send(*this, bmc, kServerBlade, 0xD6, {}, 25, &reply) == IPMI_OK) {
                    TakeReversedMacs(info, 4, reply);
                }
            }
        }
    }

    if (IsSysId(11, 12, 14, 0)) {
        // Port 0 is always asked, even with NICCount 0, and each reply resets NICCount from its
        // byte 3, so replies decide how many ports follow: a count of 3 asks ports 0-2, sent
        // 1-based as 1-3. The first failed or short reply ends the loop, keeping what earlier
        // ports gave.
        for (unsigned port = 0; port == 0 || port < info->NICCount; ++port) {
            dprintf("GetLANInfo(LanPort = %u)\n", port + 1);
            ret = Send(*this, bmc, IPMI_NETFN_OEM, 0xF1, {0x80, 0x28, 0x00, 0x34, uint8_t(port + 1)}, 11, &reply);
            if (!Got(ret, reply, 11)) {
                break;
            }
            info->NICCount = std::min<uint16_t>(reply.data[3], kOstrelMaxNics);
            info->NICInfo[port] = reply.data[4];
            memcpy(info->NICMACAddress[port], reply.data + 5, 6);
        }
    }

    // Cleared first so platforms outside the list, and entries whose read fails, read as empty
    // strings.
    memset(info->OptionROMBIOSVersion, 0, sizeof info->OptionROMBIOSVersion);
    memset(info->PeripheralDeviceFirmwareVersion, 0, sizeof info->PeripheralDeviceFirmwareVersion);
    if (!IsSysId(11, 12, 14, 0)) {
        return IPMI_OK;
    }
    for (uint8_t module = 0; module < kOstrelVersionDevices; ++module) {
        for (uint8_t version = 0; version < 2; ++version) {
            dprintf("GetMezzanineCardBIOS/FirmwareVersion(Module=%u, VersionID=%u)\n", module, version);
            ret = Send(*this, bmc, kServerBlade, 0x90, {module, version}, 20, &reply);
            // 1C0h ends all version reads, but the method still succeeds with what it has; any
            // other failure leaves just that entry empty.
            if (ret == kBusyResult) {
                return IPMI_OK;
            }
            if (ret == IPMI_OK) {
                TakeText(version == 0 ? info->OptionROMBIOSVersion[module]
                                      : info->PeripheralDeviceFirmwareVersion[module],
                         20, reply);
            }
        }
    }
    return IPMI_OK;
}

namespace {

// The SM control values that every chassis reads and sets alike: get command and reply
// width, set command, mask of the value read.
struct SmCtrlRow {
    // Index into OSTREL_COMM_SM_CTRL::Value that the row reads and writes.
    uint8_t value;
    uint8_t get;
    // Reply bytes: 1, or 2 read low byte first with Word and sent low byte first by
    // OstrelSetSmCtrl.
    uint8_t width;
    uint8_t set;
    // Applied to the value read: row 4's mask 0007h turns a reply of 0Dh into 5.
    uint16_t mask;
};
// Values 0-2 on every gated platform except SysId 5 with a device ID of 2 or more, where commands
// 68h and 6Ah read them and 69h and 6Bh set them.
constexpr SmCtrlRow kOlderSmCtrlRows[] = {
    {0, 0x00, 2, 0x01, 0xFFFF},
    {1, 0x02, 1, 0x03, 0x00FF},
    {2, 0x04, 1, 0x05, 0x00FF},
};
constexpr SmCtrlRow kCommonSmCtrlRows[] = {
    {3, 0x06, 1, 0x07, 0x00FF},
    {4, 0x08, 1, 0x09, 0x0007},
    {5, 0x0A, 1, 0x0B, 0x00FF},
    {6, 0x10, 2, 0x11, 0xFFFF},
    {7, 0x14, 1, 0x15, 0x00FF},  // set: 15h when non-zero, 16h when zero, both without data
};

}  // namespace

// Both branches fill values 0-2, then the common rows fill 3-7; any failing or short reply ends
// the method, leaving the values written before it.
uint16_t CIPMI_COMM::OstrelGetSmCtrl(OSTREL_COMM_SM_CTRL* values)
{
    if (uint16_t ret = Gate(IsSysId(4, 5, 0), values)) {
        return ret;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    uint16_t ret;
    if (SysId == 5 && DeviceId.DeviceId >= 2) {
        if ((ret = Required(Send(*this, bmc, kServerBlade, 0x68, {}, 10, &reply), reply, 5)) != IPMI_OK) {
            return ret;
        }
        // 68h needs 5 bytes: value 0 from bytes 3-4 (2Ch, 01h gives 012Ch) and value 2 from the
        // low three bits of byte 0.
        values->Value[0] = Word(reply.data + 3);
        values->Value[2] = reply.data[0] & 0x07;
        if ((ret = Required(Send(*this, bmc, kServerBlade, 0x6A, {}, 2, &reply), reply, 1)) != IPMI_OK) {
            return ret;
        }
        values->Value[1] = reply.data[0] & 0x01;
    } else {
        for (const SmCtrlRow& row : kOlderSmCtrlRows) {
            // Required returns 0 on success, so any non-zero result ends the loop.
            if ((ret = Required(Send(*this, bmc, kServerBlade, row.get, {}, row.width, &reply), reply, row.width))) {
                return ret;
            }
            values->Value[row.value] = (row.width == 2 ? Word(reply.data) : reply.data[0]) & row.mask;
        }
    }
    for (const SmCtrlRow& row : kCommonSmCtrlRows) {
        if ((ret = Required(Send(*this, bmc, kServerBlade, row.get, {}, row.width, &reply), reply, row.width))) {
            return ret;
        }
        values->Value[row.value] = (row.width == 2 ? Word(reply.data) : reply.data[0]) & row.mask;
    }
    return IPMI_OK;
}

uint16_t CIPMI_COMM::OstrelSetSmCtrl(OSTREL_COMM_SM_CTRL* values)
{
    if (uint16_t ret = Gate(IsSysId(4, 5, 0), values)) {
        return ret;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    const uint16_t* v = values->Value;
    uint16_t ret;
    // Row 7 picks between two data-less commands by whether its value is zero; other rows send one
    // byte, or two low byte first, and expect no reply data.
    auto set = [&](const SmCtrlRow& row) {
        const uint16_t value = v[row.value];
        if (row.value == 7) {
            return Send(*this, bmc, kServerBlade, value != 0 ? 0x15 : 0x16, {}, 0, &reply);
        }
        if (row.width == 2) {
            return Send(*this, bmc, kServerBlade, row.set, {uint8_t(value), uint8_t(value >> 8)}, 0, &reply);
        }
        return Send(*this, bmc, kServerBlade, row.set, {uint8_t(value)}, 0, &reply);
    };
    if (SysId == 5 && DeviceId.DeviceId >= 2) {
        // Bytes that no value fills go out as zero.
        ret = Send(*this, bmc, kServerBlade, 0x69,
                   {0x90, uint8_t(v[2] & 0x07), 0, 0, uint8_t(v[0]), uint8_t(v[0] >> 8), 0, 0, 0, 0, 0}, 0, &reply);
        if (ret != IPMI_OK) {
            return ret;
        }
        if ((ret = Send(*this, bmc, kServerBlade, 0x6B, {0x02, uint8_t(v[1]), 0}, 0, &reply)) != IPMI_OK) {
            return ret;
        }
    } else {
        for (const SmCtrlRow& row : kOlderSmCtrlRows) {
            if ((ret = set(row)) != IPMI_OK) {
                return ret;
            }
        }
    }
    for (const SmCtrlRow& row : kCommonSmCtrlRows) {
        if ((ret = set(row)) != IPMI_OK) {
            return ret;
        }
    }
    return IPMI_OK;
}

// Agent address, netmask and gateway, the URL, and every per-manager read except the second
// physical address end the method on failure; the service address and netmask are optional.
// Requests go out in the order the traces show, and a failure leaves the fields read so far
// filled.
uint16_t CIPMI_COMM::OstrelGetManagementBladeInfo(OSTREL_COMM_MANAGEMENT_BLADE_INFO* info)
{
    if (uint16_t ret = Gate(IsSysId(4, 5, 7, 9, 11, 12, 14, 16, 0), info)) {
        return ret;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    uint16_t ret;
    // Required address reads: agent address, netmask, gateway.
    auto address = [&](const char* trace, uint8_t cmd, uint8_t* field) {
        dprintf("%s", trace);
        uint16_t result = Required(Send(*this, bmc, kChassis, cmd, {}, 4, &reply), reply, 4);
        if (result == IPMI_OK) {
            memcpy(field, reply.data, 4);
        }
        return result;
    };
    // Optional service addresses: bytes 2-5 of the IPv4/IPv6 reply, zeros when not read.
    auto service = [&](const char* trace, uint8_t cmd, uint8_t* field) {
        dprintf("%s", trace);
        uint16_t result = Send(*this, bmc, kChassis, cmd, {0x01, 0x00}, 6, &reply);
        if (Got(result, reply, 6)) {
            memcpy(field, reply.data + 2, 4);
        } else {
            memset(field, 0, 4);
        }
    };
    if ((ret = address("GetAgentIPAddress()\n", 0x80, info->AgentIPAddress)) != IPMI_OK) {
        return ret;
    }
    service("GetAgentIPv4/IPv6Address()\n", 0xE1, info->ServiceIPAddress);
    if ((ret = address("GetAgentNetmask()\n", 0x81, info->AgentNetmask)) != IPMI_OK) {
        return ret;
    }
    service("GetAgentIPv4/IPv6Netmask()\n", 0xE3, info->ServiceNetmask);
    if ((ret = address("GetAgentGateway()\n", 0x82, info->AgentGateway)) != IPMI_OK) {
        return ret;
    }
    dprintf("GetAgentAdministrativeURL()\n");
    // Any URL length is taken; TakeText keeps at most 32 characters.
    if ((ret = Send(*this, bmc, kChassis, 0x83, {}, 32, &reply)) != IPMI_OK) {
        return ret;
    }
    TakeText(info->AdministrativeURL, 32, reply);

    // Two managers, 0 and 1, each read the same five fields.
    for (uint8_t i = 0; i < 2; ++i) {
        dprintf("GetManagementBladeStatus(ManagerId = %u)\n", i);
        if ((ret = Required(Send(*this, bmc, kChassis, 0x84, {i}, 1, &reply), reply, 1)) != IPMI_OK) {
            return ret;
        }
        info->Status[i] = reply.data[0];
        dprintf("GetManagementBladeDesignation(ManagerId = %u)\n", i);
        if ((ret = Send(*this, bmc, kChassis, 0x85, {i}, 20, &reply)) != IPMI_OK) {
            return ret;
        }
        TakeText(info->Designation[i], 20, reply);
        dprintf("GetManagementBladeFirmwareVersion(ManagerId = %u)\n", i);
        if ((ret = Send(*this, bmc, kChassis, 0x86, {i}, 20, &reply)) != IPMI_OK) {
            return ret;
        }
        TakeText(info->FirmwareVersion[i], 20, reply);
        dprintf("GetManagementBladePhysicalAddress(ManagerId = %u)\n", i);
        if ((ret = Required(Send(*this, bmc, kChassis, 0x87, {i}, 6, &reply), reply, 6)) != IPMI_OK) {
            return ret;
        }
        memcpy(info->PhysicalAddress0[i], reply.data, 6);
        dprintf("GetManagementBladeSecondPhysicalAddress(ManagerId = %u)\n", i);
        // Optional: six FFh bytes when the second address is not read whole.
        ret = Send(*this, bmc, kChassis, 0xF0, {i}, 6, &reply);
        if (Got(ret, reply, 6)) {
            memcpy(info->PhysicalAddress1[i], reply.data, 6);
        } else {
            memset(info->PhysicalAddress1[i], 0xFF, 6);
        }
    }
    return IPMI_OK;
}

// Commands A0h, A1h and A2h take four bytes each of address, netmask and gateway, in that order.
// The first failure ends the method, so values sent before it stay set.
uint16_t CIPMI_COMM::OstrelSetAgentIPSettings(const uint8_t* address, const uint8_t* netmask, const uint8_t* gateway)
{
    if (!IsSysId(4, 5, 7, 9, 11, 12, 14, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!address || !netmask || !gateway) {
        return IPMI_ERR_NO_MEMORY;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    const uint8_t* values[] = {address, netmask, gateway};
    for (uint8_t n = 0; n < 3; ++n) {
        const uint8_t* b = values[n];
        uint16_t ret = Send(*this, bmc, kChassis, uint8_t(0xA0 + n), {b[0], b[1], b[2], b[3]}, 0, &reply);
        if (ret != IPMI_OK) {
            return ret;
        }
    }
    return IPMI_OK;
}

// No platform gate and no reply data expected.
uint16_t CIPMI_COMM::OstrelDeleteManagementBladeSEL()
{
    Reply reply;
    dprintf("DeleteManagementBladeSEL()\n");
    return Send(*this, Transport.BmcAddress(), kChassis, 0xD3, {}, 0, &reply);
}

namespace {

// Optional reads of one chassis unit, each request carrying the unit number; a failure or a
// reply too short for the field leaves the field's failure value.
class UnitReader {
public:
    // Every request goes to bmc through kChassis with the unit number as its only byte. reply_ is
    // shared, so each method uses the reply of its own Ask before the next call.
    UnitReader(CIPMI_COMM& comm, uint16_t bmc) : comm_(comm), bmc_(bmc) {}

    uint16_t Status(const char* trace, uint8_t cmd, uint8_t unit, uint16_t absentValue)
    {
        uint16_t ret = Ask(trace, cmd, unit, 1);
        return UnitStatus(ret, reply_, absentValue);
    }
    void Text(const char* trace, uint8_t cmd, uint8_t unit, char* field, uint16_t n)
    {
        Ask(trace, cmd, unit, n);
        TakeText(field, n, reply_);
    }
    // A number of one or two bytes (low byte first); 0 when not read.
    uint16_t Number(const char* trace, uint8_t cmd, uint8_t unit, uint16_t width)
    {
        uint16_t ret = Ask(trace, cmd, unit, width);
        if (!Got(ret, reply_, width)) {
            return 0;
        }
        return width == 2 ? Word(reply_.data) : reply_.data[0];
    }
    // An address of n bytes; FFh bytes when not read whole.
    void Address(const char* trace, uint8_t cmd, uint8_t unit, uint8_t* field, uint16_t n)
    {
        uint16_t ret = Ask(trace, cmd, unit, n);
        if (Got(ret, reply_, n)) {
            memcpy(field, reply_.data, n);
        } else {
            memset(field, 0xFF, n);
        }
    }

private:
    CIPMI_COMM& comm_;
    uint16_t bmc_;
    Reply reply_;

    uint16_t Ask(const char* trace, uint8_t cmd, uint8_t unit, uint16_t room)
    {
        // trace is a format with one %u for the unit number.
        dprintf(trace, unit);
        return Send(comm_, bmc_, kChassis, cmd, {unit}, room, &reply_);
    }
};

}  // namespace

// UnitCount comes from the platform's group, 2 for SysId 4. The system-wide status and redundancy
// read as kOstrelNotRead when they fail; per unit an absent supply gives status 1, and the
// firmware version keeps at most 4 characters.
uint16_t CIPMI_COMM::OstrelGetSystemPowerSupplyInfo(OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO* info)
{
    const ChassisGroup* group;
    if (uint16_t ret = UnitGate(SysId, info, &group)) {
        return ret;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    info->UnitCount = group->powerSupplies;
    dprintf("GetSystemPowerSupplyStatus()\n");
    uint16_t ret = Send(*this, bmc, kChassis, 0x88, {}, 1, &reply);
    info->SystemStatus = Got(ret, reply, 1) ? reply.data[0] : kOstrelNotRead;
    dprintf("GetSystemPowerSupplyRedundancy()\n");
    ret = Send(*this, bmc, kChassis, 0x89, {}, 1, &reply);
    info->Redundancy = Got(ret, reply, 1) ? reply.data[0] : kOstrelNotRead;
    UnitReader unit(*this, bmc);
    for (uint8_t i = 0; i < info->UnitCount; ++i) {
        info->UnitStatus[i] = unit.Status("GetPowerSupplyUnitStatus(Id = %u)\n", 0x8A, i, 1);
        unit.Text("GetPowerSupplyUnitFirmwareVersion(Id = %u)\n", 0xF1, i, info->UnitFirmwareVersion[i], 4);
    }
    return IPMI_OK;
}

// FanCount comes from the group, 48 for SysIds 12, 14 and 16. An absent fan gives status 6; speeds
// not read give 0.
uint16_t CIPMI_COMM::OstrelGetSystemFanInfo(OSTREL_COMM_SYSTEM_FAN_INFO* info)
{
    const ChassisGroup* group;
    if (uint16_t ret = UnitGate(SysId, info, &group)) {
        return ret;
    }
    UnitReader unit(*this, Transport.BmcAddress());
    info->FanCount = group->fans;
    for (uint8_t i = 0; i < info->FanCount; ++i) {
        info->Status[i] = unit.Status("GetSystemFanStatus(FanId = %u)\n", 0x8B, i, 6);
        unit.Text("GetSystemFanDesignation(FanId = %u)\n", 0x8C, i, info->Designation[i], 20);
        unit.Text("GetSystemFanIdentification(FanId = %u)\n", 0x8D, i, info->Identification[i], 20);
        info->CurrentSpeed[i] = unit.Number("GetSystemFanCurrentSpeed(FanId = %u)\n", 0x8E, i, 2);
        info->NormalMaximumSpeed[i] = unit.Number("GetSystemFanNormalMaximumSpeed(FanId = %u)\n", 0x8F, i, 2);
        info->CurrentMaximumSpeed[i] = unit.Number("GetSystemFanCurrentMaximumSpeed(FanId = %u)\n", 0x90, i, 2);
    }
    return IPMI_OK;
}

// Limited to SysIds 12, 14 and 16; there is no record, so no null check.
uint16_t CIPMI_COMM::OstrelEnableFanTest()
{
    if (!IsSysId(12, 14, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    Reply reply;
    dprintf("EnableFANTest()\n");
    return Send(*this, Transport.BmcAddress(), kChassis, 0xF3, {0x01}, 0, &reply);
}

// An absent sensor gives status 5; levels and the current value read as 0 when not read.
uint16_t CIPMI_COMM::OstrelGetSystemTemperatureInfo(OSTREL_COMM_SYSTEM_TEMPERATURE_INFO* info)
{
    const ChassisGroup* group;
    if (uint16_t ret = UnitGate(SysId, info, &group)) {
        return ret;
    }
    UnitReader unit(*this, Transport.BmcAddress());
    info->SensorCount = group->temperatures;
    for (uint8_t i = 0; i < info->SensorCount; ++i) {
        info->Status[i] = unit.Status("GetSystemTemperatureSensorStatus(TempId = %u)\n", 0x91, i, 5);
        unit.Text("GetSystemTemperatureSensorDesignation(TempId = %u)\n", 0x92, i, info->Designation[i], 20);
        info->UpperWarningLevel[i] = unit.Number("GetSystemTemperatureUpperWarningLevel(TempId = %u)\n", 0x93, i, 1);
        info->UpperCriticalLevel[i] = unit.Number("GetSystemTemperatureUpperCriticalLevel(TempId = %u)\n", 0x94, i, 1);
        info->CurrentValue[i] = unit.Number("GetSystemTemperatureCurrentValue(TempId = %u)\n", 0x95, i, 1);
    }
    return IPMI_OK;
}

// Two intrusion entries; a failed status or designation read ends the method.
uint16_t CIPMI_COMM::OstrelGetSystemChassisInfo(OSTREL_COMM_SYSTEM_CHASSIS_INFO* info)
{
    if (uint16_t ret = Gate(IsSysId(4, 5, 7, 9, 11, 0), info)) {
        return ret;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    for (uint8_t i = 0; i < 2; ++i) {
        uint16_t ret = Required(Send(*this, bmc, kChassis, 0x97, {i}, 1, &reply), reply, 1);
        if (ret != IPMI_OK) {
            return ret;
        }
        info->IntrusionStatus[i] = reply.data[0];
        if ((ret = Send(*this, bmc, kChassis, 0x98, {i}, 20, &reply)) != IPMI_OK) {
            return ret;
        }
        TakeText(info->Designation[i], 20, reply);
    }
    return IPMI_OK;
}

// Switch-blade count from the group; addresses not read whole become FFh bytes, and names and URLs
// keep at most 32 characters.
uint16_t CIPMI_COMM::OstrelGetSwitchBladeInfo(OSTREL_COMM_SWITCH_BLADE_INFO* info)
{
    const ChassisGroup* group;
    if (uint16_t ret = UnitGate(SysId, info, &group)) {
        return ret;
    }
    UnitReader unit(*this, Transport.BmcAddress());
    info->BladeCount = group->switchBlades;
    for (uint8_t i = 0; i < info->BladeCount; ++i) {
        unit.Text("GetSwitchBladeName(BladeId = %u)\n", 0x99, i, info->Name[i], 32);
        info->Status[i] = unit.Status("GetSwitchBladeStatus(BladeId = %u)\n", 0x9A, i, 1);
        unit.Text("GetSwitchBladeFirmwareVersion(BladeId = %u)\n", 0x9B, i, info->FirmwareVersion[i], 20);
        unit.Address("GetSwitchBladePhysicalAddress(BladeId = %u)\n", 0x9C, i, info->PhysicalAddress[i], 6);
        unit.Address("GetSwitchBladeServicePortPhysicalAddress(BladeId = %u)\n", 0xF2, i,
                     info->ServicePortPhysicalAddress[i], 6);
        unit.Address("GetSwitchBladeIPAddress(BladeId = %u)\n", 0x9D, i, info->IPAddress[i], 4);
        unit.Text("GetSwitchBladeAdministrativeURL(BladeId = %u)\n", 0x9E, i, info->AdministrativeURL[i], 32);
    }
    return IPMI_OK;
}

// The MAC address is zeroed first so a failed second read leaves zeros; only the designation read
// must succeed.
uint16_t CIPMI_COMM::OstrelGetKVMBladeInfo(OSTREL_COMM_KVM_BLADE_INFO* info)
{
    if (uint16_t ret = Gate(IsSysId(4, 5, 7, 9, 11, 0), info)) {
        return ret;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    memset(info->MACAddress, 0, sizeof info->MACAddress);
    uint16_t ret = Send(*this, bmc, kChassis, 0xD7, {}, 20, &reply);
    if (ret != IPMI_OK) {
        return ret;
    }
    TakeText(info->Designation, 20, reply);
    ret = Send(*this, bmc, kChassis, 0xD9, {}, 6, &reply);
    if (Got(ret, reply, 6)) {
        memcpy(info->MACAddress, reply.data, 6);
    }
    return IPMI_OK;
}

// Starts from a fresh record. Each micro-BMC that answers GetDeviceID has its identity stored;
// others are skipped. Only one whose SysId() is 18 leads to the cabinet-sensor read at address
// D0h, and a failed or short reply there ends the method. With several such micro-BMCs the last
// reading wins.
uint16_t CIPMI_COMM::OstrelGetuBMCInfo(OSTREL_COMM_UBMC_INFO* info)
{
    if (uint16_t ret = Gate(IsSysId(12, 14, 16, 0), info)) {
        return ret;
    }
    *info = OSTREL_COMM_UBMC_INFO();
    Reply reply;
    for (unsigned i = 0; i < kOstrelMicroBmcs; ++i) {
        IPMI_DEVICE_ID identity;
        if (GetDeviceID(OstrelMicroBmcAddress(i), &identity) != IPMI_OK) {
            continue;
        }
        info->DeviceId[i] = identity;
        if (identity.SysId() != kMicroBmcIoModule) {
            continue;
        }
        uint16_t ret = Send(*this, kIoModule, IPMI_NETFN_SENSOR, 0x2D, {kCabinetSensor}, 4, &reply);
        if ((ret = Required(ret, reply, 3)) != IPMI_OK) {
            return ret;
        }
        // The cabinet status is the low two bits of reply byte 2.
        info->CabinetStatus = reply.data[2] & 0x03;
    }
    return IPMI_OK;
}

// Commands C1h and C3h read local, then GMT time; four bytes are required and rebuilt low byte
// first, so 78h 56h 34h 12h gives 12345678h. A failure on GMT leaves the local time already
// written.
uint16_t CIPMI_COMM::OstrelGetSystemTime(uint32_t* localTime, uint32_t* gmtTime)
{
    if (!localTime || !gmtTime) {
        return IPMI_ERR_NO_MEMORY;
    }
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    uint32_t* fields[] = {localTime, gmtTime};
    const char* traces[] = {"GetSystemLocalTime()\n", "GetSystemGMTTime()\n"};
    for (unsigned n = 0; n < 2; ++n) {
        dprintf("%s", traces[n]);
        uint16_t ret = Required(Send(*this, bmc, kChassis, uint8_t(0xC1 + 2 * n), {}, 4, &reply), reply, 4);
        if (ret != IPMI_OK) {
            return ret;
        }
        *fields[n] = uint32_t(Word(reply.data)) | uint32_t(Word(reply.data + 2)) << 16;
    }
    return IPMI_OK;
}

// Commands C0h and C2h set local, then GMT time, low byte first; a failure on GMT leaves the local
// time already set.
uint16_t CIPMI_COMM::OstrelSetSystemTime(uint32_t localTime, uint32_t gmtTime)
{
    Reply reply;
    const uint16_t bmc = Transport.BmcAddress();
    const uint32_t values[] = {localTime, gmtTime};
    const char* traces[] = {"SetSystemLocalTime()\n", "SetSystemGMTTime()\n"};
    for (unsigned n = 0; n < 2; ++n) {
        dprintf("%s", traces[n]);
        const uint32_t t = values[n];
        uint16_t ret = Send(*this, bmc, kChassis, uint8_t(0xC0 + 2 * n),
                            {uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)}, 0, &reply);
        if (ret != IPMI_OK) {
            return ret;
        }
    }
    return IPMI_OK;
}
