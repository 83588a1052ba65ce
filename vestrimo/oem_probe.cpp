// Test helper: drives the maker's OEM methods over LAN after start-up and prints what they
// return, one item per line, for the end-to-end comparison with ipmitool.
//   oem_probe HOST USER PASSWORD readcfg VALUE OBJECT CAPACITY   "CFG ret length bytes..."
//   oem_probe HOST USER PASSWORD writecfg VALUE OBJECT BYTE...     "WRITECFG ret"
//   oem_probe HOST USER PASSWORD fwbuild | ipv6 | sdcard | guid
//   oem_probe HOST USER PASSWORD reset nv|cfg|factory               "RESET ret"
//   oem_probe HOST USER PASSWORD display LINE TEXT                  "DISPLAY ret"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "VESTRIMO.h"
#include "probe_session.h"

namespace {

// Base 0 accepts decimal, 0x-hexadecimal or leading-zero octal; text without digits yields 0.
unsigned Number(const char* text)
{
    return unsigned(strtoul(text, nullptr, 0));
}

// argv[4] names the request and the argument count selects its form; each recognised request
// prints its result line (ipv6 several) and returns 0, anything else returns 2.
int Run(CIPMI_COMM& comm, int argc, char** argv)
{
    const char* what = argv[4];
    if (strcmp(what, "readcfg") == 0 && argc == 8) {
        uint8_t data[256] = {};
        // The requested capacity also receives the returned length; anything over the 256-byte
        // buffer returns 2 before any command is sent.
        uint16_t length = uint16_t(Number(argv[7]));
        if (length > sizeof data) return 2;
        const uint16_t ret = comm.SillaReadConfigSpace(uint16_t(Number(argv[5])), uint16_t(Number(argv[6])), &length, data);
        // On failure the printed length is 0 and no bytes follow.
        printf("CFG %04X %u", ret, ret == IPMI_OK ? length : 0u);
        for (unsigned i = 0; ret == IPMI_OK && i < length; ++i) printf(" %02X", data[i]);
        printf("\n");
        return 0;
    }
    if (strcmp(what, "writecfg") == 0 && argc >= 7) {
        uint8_t data[256];
        uint16_t length = 0;
        // Bytes start at argv[7]; with argc 7 the write carries no data, and bytes past 256 are
        // dropped.
        for (int i = 7; i < argc && length < sizeof data; ++i) data[length++] = uint8_t(Number(argv[i]));
        printf("WRITECFG %04X\n", comm.SillaWriteConfigSpace(uint16_t(Number(argv[5])), uint16_t(Number(argv[6])), length, data));
        return 0;
    }
    if (strcmp(what, "fwbuild") == 0) {
        const char* text = comm.VardenGetFirmwareBuild();
        printf("FWBUILD %s\n", text ? text : "(none)");
        return 0;
    }
    if (strcmp(what, "ipv6") == 0) {
        IPMI_COMM_VARDEN_IPV6_CONFIG config;
        const uint16_t ret = comm.VardenGetIPv6Info(&config);
        printf("IPV6 %04X present %u enabled %u addresses %u routers %u\n", ret, config.Present, config.Enabled,
               config.AddressCount, config.RouterCount);
        // One line per reported address, with its type text and prefix length.
        for (unsigned i = 0; i < config.AddressCount; ++i) {
            printf("ADDRESS %s %s/%u\n", IPMI_COMM_VARDEN_IPV6_CONFIG::sAddressType(config.AddressType[i]),
                   config.Address[i].sAddress(), config.PrefixLength[i]);
        }
        printf("GATEWAY %s\n", config.Gateway.sAddress());
        for (unsigned i = 0; i < config.RouterCount; ++i) printf("ROUTER %s\n", config.Router[i].sAddress());
        return 0;
    }
    if (strcmp(what, "sdcard") == 0) {
        uint16_t value = 0;
        const uint16_t ret = comm.VardenMiscControl(18, &value);
        printf("SDCARD %04X %04X %s\n", ret, value, CIPMI_COMM::sVardenSDCardStatus(value));
        return 0;
    }
    if (strcmp(what, "guid") == 0) {
        IPMI_GUID guid;
        const uint16_t ret = comm.GetSystemGUID(&guid);
        printf("GUID %04X", ret);
        for (uint8_t byte : guid.Bytes) printf(" %02X", byte);
        printf("\n");
        return 0;
    }
    if (strcmp(what, "reset") == 0 && argc == 6) {
        // An unknown reset kind prints IPMI_ERR_NOT_SUPPORTED without sending anything; the three
        // names exclude each other, so at most one call runs.
        uint16_t ret = IPMI_ERR_NOT_SUPPORTED;
        if (strcmp(argv[5], "nv") == 0) ret = comm.VardenResetNonVolatileConfig();
        if (strcmp(argv[5], "cfg") == 0) ret = comm.VardenResetConfigSpace();
        if (strcmp(argv[5], "factory") == 0) ret = comm.VardenSetFactorySettings();
        printf("RESET %04X\n", ret);
        return 0;
    }
    if (strcmp(what, "display") == 0 && argc == 7) {
        // The line number goes through Number and the text is passed unchanged.
        printf("DISPLAY %04X\n", comm.WriteToSystemDisplay(uint16_t(Number(argv[5])), argv[6]));
        return 0;
    }
    fprintf(stderr, "oem_probe: unknown request\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    return ProbeSession(argc, argv, "oem_probe HOST USER PASSWORD readcfg|writecfg|fwbuild|ipv6|sdcard|guid|reset|display ...",
                        [](int argc, char** argv) {
                            // Startup's status and SysId go on the STARTUP line, and Run follows
                            // whatever that status is.
                            printf("STARTUP %04X %u\n", IpmiComm.Startup(), IpmiComm.SysId);
                            return Run(IpmiComm, argc, argv);
                        });
}
