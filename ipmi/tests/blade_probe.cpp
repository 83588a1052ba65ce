// Test helper: opens a LAN session, classifies the BMC and prints the blade-chassis records,
// one field per line ("NAME VALUE"; bytes as hex, texts as they are), for the end-to-end
// comparison with what the test chassis was given.
//   blade_probe HOST USER PASSWORD PART...
// PART: server management power fans temperatures intrusion switches kvm ubmc time fantest
// deletesel agent=A.B.C.D,M.M.M.M,G.G.G.G settime=LOCAL,GMT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "OSTRELCOMM.h"

namespace {

// Prints the name followed by each byte as two hex digits, e.g. a 4-byte address gives
// "management.address 0A 00 00 05".
void Hex(const char* name, const uint8_t* bytes, size_t n)
{
    printf("%s", name);
    for (size_t i = 0; i < n; ++i) {
        printf(" %02X", bytes[i]);
    }
    printf("\n");
}

// Keys are name.field.index, e.g. "fans.designation.2 FAN3", so records with several units print
// one line each.
void Indexed(const char* name, unsigned i, const char* field, const char* text)
{
    printf("%s.%s.%u %s\n", name, field, i, text);
}

void Word(const char* name, unsigned i, const char* field, unsigned value)
{
    printf("%s.%s.%u %u\n", name, field, i, value);
}

// Builds the same name.field.index key as the others, then prints the bytes as hex behind it.
void Bytes(const char* name, unsigned i, const char* field, const uint8_t* bytes, size_t n)
{
    char key[64];
    snprintf(key, sizeof key, "%s.%s.%u", name, field, i);
    Hex(key, bytes, n);
}

bool ParseAddress(const char* text, uint8_t* out, const char** rest)
{
    unsigned a, b, c, d;
    int used = 0;
    if (sscanf(text, "%u.%u.%u.%u%n", &a, &b, &c, &d, &used) != 4 || a > 255 || b > 255 || c > 255 || d > 255) {
        return false;
    }
    out[0] = uint8_t(a), out[1] = uint8_t(b), out[2] = uint8_t(c), out[3] = uint8_t(d);
    *rest = text + used + (text[used] == ',' ? 1 : 0);
    return true;
}

// Each named part makes one call, prints its return code as "PART.ret XXXX", and prints the
// record's fields only when the call returned IPMI_OK. ubmc, time and the commands that only act
// print their results whatever the code.
void Part(CIPMI_COMM& comm, const char* part)
{
    uint16_t ret;
    if (strcmp(part, "server") == 0) {
        // The records are static, so they are zero-initialized before the first call.
        static OSTREL_COMM_SERVER_BLADE_INFO info;
        printf("server.ret %04X\n", ret = comm.OstrelGetServerBladeInfo(&info));
        if (ret != IPMI_OK) return;
        printf("server.id %u\nserver.count %u\n", info.CPUBladeId, info.NICCount);
        Hex("server.info", info.NICInfo, sizeof info.NICInfo);
        for (unsigned i = 0; i < kOstrelMaxNics; ++i) Bytes("server", i, "mac", info.NICMACAddress[i], 6);
        for (unsigned i = 0; i < kOstrelVersionDevices; ++i) {
            Indexed("server", i, "bios", info.OptionROMBIOSVersion[i]);
            Indexed("server", i, "firmware", info.PeripheralDeviceFirmwareVersion[i]);
        }
    } else if (strcmp(part, "management") == 0) {
        static OSTREL_COMM_MANAGEMENT_BLADE_INFO info;
        printf("management.ret %04X\n", ret = comm.OstrelGetManagementBladeInfo(&info));
        if (ret != IPMI_OK) return;
        Hex("management.address", info.AgentIPAddress, 4);
        Hex("management.serviceaddress", info.ServiceIPAddress, 4);
        Hex("management.netmask", info.AgentNetmask, 4);
        Hex("management.servicenetmask", info.ServiceNetmask, 4);
        Hex("management.gateway", info.AgentGateway, 4);
        printf("management.url %s\n", info.AdministrativeURL);
        for (unsigned i = 0; i < 2; ++i) {
            Word("management", i, "status", info.Status[i]);
            Indexed("management", i, "designation", info.Designation[i]);
            Indexed("management", i, "firmware", info.FirmwareVersion[i]);
            Bytes("management", i, "mac0", info.PhysicalAddress0[i], 6);
            Bytes("management", i, "mac1", info.PhysicalAddress1[i], 6);
        }
    } else if (strcmp(part, "power") == 0) {
        static OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO info;
        printf("power.ret %04X\n", ret = comm.OstrelGetSystemPowerSupplyInfo(&info));
        if (ret != IPMI_OK) return;
        printf("power.status %u\npower.redundancy %u\npower.count %u\n", info.SystemStatus, info.Redundancy,
               info.UnitCount);
        // The loop runs over the unit count the chassis reported, not over the array size.
        for (unsigned i = 0; i < info.UnitCount; ++i) {
            Word("power", i, "status", info.UnitStatus[i]);
            Indexed("power", i, "firmware", info.UnitFirmwareVersion[i]);
        }
    } else if (strcmp(part, "fans") == 0) {
        static OSTREL_COMM_SYSTEM_FAN_INFO info;
        printf("fans.ret %04X\n", ret = comm.OstrelGetSystemFanInfo(&info));
        if (ret != IPMI_OK) return;
        printf("fans.count %u\n", info.FanCount);
        for (unsigned i = 0; i < info.FanCount; ++i) {
            Word("fans", i, "status", info.Status[i]);
            Indexed("fans", i, "designation", info.Designation[i]);
            Indexed("fans", i, "identification", info.Identification[i]);
            Word("fans", i, "speed", info.CurrentSpeed[i]);
            Word("fans", i, "normalmax", info.NormalMaximumSpeed[i]);
            Word("fans", i, "currentmax", info.CurrentMaximumSpeed[i]);
        }
    } else if (strcmp(part, "temperatures") == 0) {
        static OSTREL_COMM_SYSTEM_TEMPERATURE_INFO info;
        printf("temperatures.ret %04X\n", ret = comm.OstrelGetSystemTemperatureInfo(&info));
        if (ret != IPMI_OK) return;
        printf("temperatures.count %u\n", info.SensorCount);
        for (unsigned i = 0; i < info.SensorCount; ++i) {
            Word("temperatures", i, "status", info.Status[i]);
            Indexed("temperatures", i, "designation", info.Designation[i]);
            Word("temperatures", i, "warning", info.UpperWarningLevel[i]);
            Word("temperatures", i, "critical", info.UpperCriticalLevel[i]);
            Word("temperatures", i, "value", info.CurrentValue[i]);
        }
    } else if (strcmp(part, "intrusion") == 0) {
        static OSTREL_COMM_SYSTEM_CHASSIS_INFO info;
        printf("intrusion.ret %04X\n", ret = comm.OstrelGetSystemChassisInfo(&info));
        if (ret != IPMI_OK) return;
        for (unsigned i = 0; i < 2; ++i) {
            Word("intrusion", i, "status", info.IntrusionStatus[i]);
            Indexed("intrusion", i, "designation", info.Designation[i]);
        }
    } else if (strcmp(part, "switches") == 0) {
        static OSTREL_COMM_SWITCH_BLADE_INFO info;
        printf("switches.ret %04X\n", ret = comm.OstrelGetSwitchBladeInfo(&info));
        if (ret != IPMI_OK) return;
        printf("switches.count %u\n", info.BladeCount);
        for (unsigned i = 0; i < info.BladeCount; ++i) {
            Indexed("switches", i, "name", info.Name[i]);
            Word("switches", i, "status", info.Status[i]);
            Indexed("switches", i, "firmware", info.FirmwareVersion[i]);
            Bytes("switches", i, "mac", info.PhysicalAddress[i], 6);
            Bytes("switches", i, "servicemac", info.ServicePortPhysicalAddress[i], 6);
            Bytes("switches", i, "address", info.IPAddress[i], 4);
            Indexed("switches", i, "url", info.AdministrativeURL[i]);
        }
    } else if (strcmp(part, "kvm") == 0) {
        static OSTREL_COMM_KVM_BLADE_INFO info;
        printf("kvm.ret %04X\n", ret = comm.OstrelGetKVMBladeInfo(&info));
        if (ret != IPMI_OK) return;
        printf("kvm.designation %s\n", info.Designation);
        Hex("kvm.mac", info.MACAddress, 6);
    } else if (strcmp(part, "ubmc") == 0) {
        static OSTREL_COMM_UBMC_INFO info;
        // The return code is printed but not checked; only entries whose device ID reports itself
        // valid are printed, keyed by that entry's micro-BMC address.
        printf("ubmc.ret %04X\n", comm.OstrelGetuBMCInfo(&info));
        for (unsigned i = 0; i < kOstrelMicroBmcs; ++i) {
            if (info.DeviceId[i].IsValid()) {
                char key[32];
                snprintf(key, sizeof key, "ubmc.%02X", OstrelMicroBmcAddress(i));
                // The first 11 bytes of the device-ID record are printed raw.
                Hex(key, reinterpret_cast<const uint8_t*>(&info.DeviceId[i]), 11);
            }
        }
        printf("ubmc.cabinet %u\n", info.CabinetStatus);
    } else if (strcmp(part, "time") == 0) {
        // Zero start values mean a failed read prints 0 for both times.
        uint32_t local = 0, gmt = 0;
        printf("time.ret %04X\n", comm.OstrelGetSystemTime(&local, &gmt));
        printf("time.local %u\ntime.gmt %u\n", local, gmt);
    } else if (strcmp(part, "fantest") == 0) {
        printf("fantest.ret %04X\n", comm.OstrelEnableFanTest());
    } else if (strcmp(part, "deletesel") == 0) {
        printf("deletesel.ret %04X\n", comm.OstrelDeleteManagementBladeSEL());
    } else if (strncmp(part, "agent=", 6) == 0) {
        uint8_t a[4], m[4], g[4];
        const char* rest = part + 6;
        // The three addresses must come in order (agent, netmask, gateway) with a comma after each
        // of the first two. Any parse failure prints BAD and sends nothing.
        if (!ParseAddress(rest, a, &rest) || !ParseAddress(rest, m, &rest) || !ParseAddress(rest, g, &rest)) {
            printf("agent.ret BAD\n");
            return;
        }
        printf("agent.ret %04X\n", comm.OstrelSetAgentIPSettings(a, m, g));
    } else if (strncmp(part, "settime=", 8) == 0) {
        char* rest = nullptr;
        const unsigned long local = strtoul(part + 8, &rest, 0);
        // Base 0 lets each time be given as decimal, 0x hex or leading-zero octal; the comma
        // between the two is skipped when present.
        const unsigned long gmt = strtoul(*rest == ',' ? rest + 1 : rest, nullptr, 0);
        printf("settime.ret %04X\n", comm.OstrelSetSystemTime(uint32_t(local), uint32_t(gmt)));
    } else {
        printf("unknown part %s\n", part);
    }
}

// The test BMC answers a tracked Send Message with the sequence number of the Send Message
// itself, where the blade's BMC keeps the bridged request's own (4, which the command layer
// checks). Bridged requests therefore go out as sequence number 4.
class SimulatorBridge : public IPMI_TRANSPORT {
public:
    // Wraps the LAN interface so the command layer sends every request through this class. Only
    // the sequence number of Send Message changes; the other requests pass through unchanged.
    explicit SimulatorBridge(CIPMI_INTERFACE& lan) : lan_(lan) {}
    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                                               uint8_t* buffer) override
    {
        // The sequence number is set on the interface before the request is forwarded, so the
        // response comes back under the number the command layer checks.
        if (netFnLun == IPMI_NETFN_APP && cmd == 0x34) {
            lan_.RqSeq = 4;
        }
        return lan_.SendRequestReceiveResponseMessage(netFnLun, cmd, reqLength, length, buffer);
    }
    // The BMC address and transport type come from the wrapped interface, so the command layer
    // sees the LAN session's values.
    uint16_t BmcAddress() const override { return lan_.BmcAddress(); }
    uint32_t TransportType() const override { return lan_.TransportType(); }

private:
    CIPMI_INTERFACE& lan_;
};

}  // namespace

// Opens the session, reads the device ID to classify the BMC, prints "open" and "platform", then
// runs each PART argument in order. Exits with 2 on too few arguments, 1 when opening fails, and 0
// otherwise.
int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: blade_probe HOST USER PASSWORD PART...\n");
        return 2;
    }
    CIPMI_INTERFACE transport;
    // Setting BLADE_PROBE_TRACE to any value turns on debug tracing through Deb.
    if (getenv("BLADE_PROBE_TRACE")) {
        Deb = 1;
    }
    transport.Type = IPMI_TRANSPORT_LAN;
    uint16_t ret = transport.InitializeInterface(argv[1], argv[2], argv[3], 4);
    // The bridge wraps the open transport, and the command layer sees only the bridge.
    SimulatorBridge bridge(transport);
    CIPMI_COMM comm(bridge);
    if (ret == IPMI_OK) {
        // The device ID is requested only when the session opened, and it is stored in
        // comm.DeviceId.
        ret = comm.GetDeviceID(transport.BmcAddress(), &comm.DeviceId);
    }
    // SysId is derived and printed even when opening failed, so the "platform" line always
    // appears.
    comm.SysId = comm.DeviceId.SysId();
    printf("open %04X\nplatform %u\n", ret, comm.SysId);
    if (ret != IPMI_OK) {
        return 1;
    }
    // Parts start after HOST, USER and PASSWORD; each argument is handled on its own, so an
    // unknown part does not stop the rest.
    for (int i = 4; i < argc; ++i) {
        Part(comm, argv[i]);
    }
    // Flushes all part lines to stdout before the process returns its code.
    fflush(stdout);
    return 0;
}
