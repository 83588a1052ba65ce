// Test helpers' common start: the LAN session to HOST USER PASSWORD, then the request.
#pragma once
#include <cstdio>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "VESTRIMO.h"

// Opens the session (printing "SESSION ret" when it fails), runs run(argc, argv) and
// returns its status; usage is printed with fewer than five arguments.
inline int ProbeSession(int argc, char** argv, const char* usage, int (*run)(int argc, char** argv))
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    IpmiInterface.Type = IPMI_TRANSPORT_LAN;
    const uint16_t ret = IpmiInterface.InitializeInterface(argv[1], argv[2], argv[3], 4);
    if (ret != IPMI_OK) {
        printf("SESSION %04X\n", ret);
        return 1;
    }
    const int status = run(argc, argv);
    fflush(stdout);
    return status;
}
