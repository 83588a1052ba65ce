// Test helper: the INI run over LAN with the waits of the command layer recorded instead of
// slept, one "SLEEP ms" line each, so the fan test's waits can be checked against the BMC.
//   ini_probe HOST USER PASSWORD FILE [SECTION]     the run's lines, then "RET code"
#include <cstdio>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "IPMI_INI.h"
#include "VESTRIMO.h"
#include "probe_session.h"

int main(int argc, char** argv)
{
    IpmiSleepMs = [](uint32_t ms) {
        printf("SLEEP %u\n", unsigned(ms));
        fflush(stdout);
    };
    return ProbeSession(argc, argv, "ini_probe HOST USER PASSWORD FILE [SECTION]", [](int argc, char** argv) {
        if (argc > 6) {
            fprintf(stderr, "ini_probe: too many arguments\n");
            return 2;
        }
        const uint16_t ret = RunIniFile(IpmiComm, argv[4], argc == 6 ? argv[5] : nullptr);
        printf("RET %u\n", unsigned(ret));
        return 0;
    });
}
