// Test helper: one bridged command over the local device (/dev/ipmi0), through the command
// layer, printing its result word and the response data.
//   local_bridge_probe TARGET NETFN_LUN CMD [DATA...]    numbers in C notation
// Prints "Ret = 0x%04X" and, on success, "D=" with "%02X " per data byte.
#include <cstdio>
#include <cstdlib>

#include "IPMICOMM.h"
#include "IPMIInterface.h"

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 4 + 32) {
        fprintf(stderr, "usage: %s TARGET NETFN_LUN CMD [DATA...]\n", argv[0]);
        return 2;
    }
    uint8_t buffer[256] = {};
    const int dataLength = argc - 4;
    for (int i = 0; i < dataLength; ++i) {
        buffer[i] = uint8_t(strtoul(argv[4 + i], nullptr, 0));
    }
    CIPMI_INTERFACE local;
    local.Type = IPMI_TRANSPORT_OPENIPMI;
    uint16_t ret = local.InitializeInterface(nullptr, nullptr, nullptr, 0);
    uint16_t length = 200;
    if (ret == IPMI_OK) {
        CIPMI_COMM comm(local);
        ret = comm.ExecuteCommand(uint16_t(strtoul(argv[1], nullptr, 0)), uint16_t(strtoul(argv[2], nullptr, 0)),
                                  uint8_t(strtoul(argv[3], nullptr, 0)), uint16_t(dataLength), &length, buffer);
    }
    printf("Ret = 0x%04X\n", ret);
    if (ret == IPMI_OK) {
        printf("D=");
        for (uint16_t i = 0; i < length; ++i) {
            printf("%02X ", buffer[i]);
        }
        printf("\n");
    }
    return ret == IPMI_OK ? 0 : 1;
}
