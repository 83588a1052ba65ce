// Test helper: drives the SEL, user and configuration methods over LAN and prints what they
// return, one item per line, for the end-to-end comparison with other IPMI tools.
//   sel_probe HOST USER PASSWORD savesel PATH          start-up, read the log, write it to PATH
//   sel_probe HOST USER PASSWORD access CHANNEL ID...  each user's access on the channel
//   sel_probe HOST USER PASSWORD lan CHANNEL PARM...   LAN parameters (at most 20 bytes each)
//   sel_probe HOST USER PASSWORD setlan CHANNEL PARM BYTE...
//   sel_probe HOST USER PASSWORD setuser ID NAME PASSWORD PRIVILEGE
//                                                      name, password, enabled, IPMI messaging
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "VESTRIMO.h"
#include "probe_session.h"

namespace {

unsigned Number(const char* text)
{
    return unsigned(strtoul(text, nullptr, 0));
}

int Run(int argc, char** argv)
{
    const char* what = argv[4];
    if (strcmp(what, "savesel") == 0 && argc == 6) {
        uint16_t ret = IpmiComm.Startup();
        if (ret == IPMI_OK) {
            ret = IpmiComm.GetSELEntries();
        }
        if (ret == IPMI_OK) {
            ret = IpmiComm.SaveSELToFile(argv[5]);
        }
        printf("SAVESEL %04X %u\n", ret, IpmiComm.SelRecordCount);
        return ret == IPMI_OK ? 0 : 1;
    }
    if (strcmp(what, "access") == 0 && argc >= 6) {
        for (int i = 6; i < argc; ++i) {
            IPMI_USER_ACCESS access = {};
            const uint16_t ret = IpmiComm.GetUserAccess(uint16_t(Number(argv[i])), uint16_t(Number(argv[5])), &access);
            printf("ACCESS %u %04X %u %u %u %u\n", Number(argv[i]), ret, access.PrivilegeLevelLimit,
                   access.CallbackOnly, access.LinkAuthentication, access.IpmiMessaging);
        }
        return 0;
    }
    if (strcmp(what, "lan") == 0 && argc >= 6) {
        for (int i = 6; i < argc; ++i) {
            uint8_t data[20] = {};
            uint16_t length = sizeof data;
            const uint16_t ret = IpmiComm.GetLANConfigParm(uint16_t(Number(argv[5])), uint16_t(Number(argv[i])), 0,
                                                           &length, data);
            printf("LAN %u %04X", Number(argv[i]), ret);
            for (unsigned n = 0; ret == IPMI_OK && n < length; ++n) {
                printf(" %02X", data[n]);
            }
            printf("\n");
        }
        return 0;
    }
    if (strcmp(what, "setlan") == 0 && argc >= 7) {
        uint8_t data[32] = {};
        uint16_t length = 0;
        for (int i = 7; i < argc && length < sizeof data; ++i) {
            data[length++] = uint8_t(Number(argv[i]));
        }
        printf("SETLAN %04X\n",
               IpmiComm.SetLANConfigParm(uint16_t(Number(argv[5])), uint16_t(Number(argv[6])), length, data));
        return 0;
    }
    if (strcmp(what, "setuser") == 0 && argc == 9) {
        const uint16_t id = uint16_t(Number(argv[5]));
        uint16_t ret = IpmiComm.SetUserConfiguration(id, argv[6], argv[7], 1);
        printf("SETUSER %04X\n", ret);
        const IPMI_USER_ACCESS access = {uint16_t(Number(argv[8])), 0, 0, 1};
        ret = IpmiComm.SetUserAccess(id, 1, &access);
        printf("SETACCESS %04X\n", ret);
        return 0;
    }
    fprintf(stderr, "sel_probe: unknown request\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    return ProbeSession(argc, argv, "sel_probe HOST USER PASSWORD savesel|access|lan|setuser ...", Run);
}
