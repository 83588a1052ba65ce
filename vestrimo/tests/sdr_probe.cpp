// Test helper: runs start-up over LAN and prints the SDR table, every sensor's state, value
// and thresholds, and the FRU images behind the locator records, one item per line, for the
// end-to-end comparison with other IPMI tools.
//   sdr_probe HOST USER PASSWORD [sdr|sensors|fru|readings|writefru=SLOT:FILE]...
// (nothing: the first three); writefru writes FILE's bytes through the locator in SLOT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMIFRU.h"
#include "IPMIInterface.h"
#include "VESTRIMO.h"

namespace {

void PrintValue(long double value)
{
    if (value == kNoValue) {
        printf(" NONE");
    } else {
        printf(" %.6Lf", value);
    }
}

void PrintSdr()
{
    printf("COUNT %u\n", IpmiComm.SdrCount);
    for (unsigned i = 0; i < IpmiComm.SdrCount; ++i) {
        IPMI_SDR slot = IpmiComm.Sdr[i];  // a copy: the name getter writes into its slot
        printf("SLOT %u", i);
        for (uint8_t byte : slot.Bytes) {
            printf(" %02X", byte);
        }
        printf("\nNAME %u %s\n", i, slot.sIDString());
    }
}

// The state and value of one sensor slot.
void PrintReading(unsigned i)
{
    IPMI_SDR* slot = &IpmiComm.Sdr[i];
    uint16_t status = 0;
    long double value = 0;
    uint16_t ret = IpmiComm.GetSensorReading(slot, &status, &value);
    printf("READ %u %02X %04X %04X", i, slot->Bytes[7], ret, status);
    PrintValue(value);
    printf("\n");
}

// Readings with thresholds and units.
void PrintSensors()
{
    for (unsigned i = 0; i < IpmiComm.SdrCount; ++i) {
        IPMI_SDR* slot = &IpmiComm.Sdr[i];
        if (!slot->IsSensor()) {
            continue;
        }
        PrintReading(i);
        long double thresholds[12];
        uint16_t ret = IpmiComm.GetSensorThresholds(slot, thresholds);
        printf("THRESHOLDS %u %04X", i, ret);
        for (long double threshold : thresholds) {
            PrintValue(threshold);
        }
        char unit[IPMI_SDR::kUnitTextRoom];
        slot->DetermineSensorUnits(unit);
        printf("\nUNIT %u %s\n", i, unit);
    }
}

// Readings alone, as a sensor list shows them.
void PrintReadings()
{
    for (unsigned i = 0; i < IpmiComm.SdrCount; ++i) {
        if (IpmiComm.Sdr[i].IsSensor()) {
            PrintReading(i);
        }
    }
}

void PrintFru()
{
    static unsigned char image[12288];
    for (unsigned i = 0; i < IpmiComm.SdrCount; ++i) {
        IPMI_SDR* slot = &IpmiComm.Sdr[i];
        if (slot->Type() != IPMI_SDR::FruLocator && !slot->IsType12hWithFRU()) {
            continue;
        }
        FRU_LOCATOR_SOURCE source{&IpmiComm, slot};
        unsigned short length = 0;
        uint16_t ret = ReadFRUImage(CIPMI_COMM::ReadLocatorImage, &source, image, sizeof image, &length);
        printf("FRU %u %04X", i, ret);
        for (unsigned n = 0; ret == IPMI_OK && n < length; ++n) {
            printf(" %02X", image[n]);
        }
        printf("\n");
    }
}

// "SLOT:FILE": the file's bytes go to the FRU behind the locator record in that slot.
void WriteFru(const char* what)
{
    static unsigned char image[12288];
    char* rest = nullptr;
    const unsigned long index = strtoul(what, &rest, 10);
    uint16_t ret = IPMI_ERR_NOT_A_FRU_LOCATOR;
    size_t length = 0;
    if (*rest == ':' && index < IpmiComm.SdrCount) {
        if (FILE* file = fopen(rest + 1, "rb")) {
            length = fread(image, 1, sizeof image, file);
            fclose(file);
            ret = IpmiComm.WriteFRUInformation(&IpmiComm.Sdr[index], uint16_t(length), image);
        }
    }
    printf("WRITEFRU %lu %04X %zu\n", index, ret, length);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: sdr_probe HOST USER PASSWORD [sdr|sensors|fru|readings|writefru=SLOT:FILE]...\n");
        return 2;
    }
    if (getenv("SDR_PROBE_TRACE")) {
        Deb = 1;
    }
    IpmiInterface.Type = IPMI_TRANSPORT_LAN;
    uint16_t ret = IpmiInterface.InitializeInterface(argv[1], argv[2], argv[3], 4);
    if (ret == IPMI_OK) {
        ret = IpmiComm.Startup();
    }
    printf("STARTUP %04X\n", ret);
    if (ret != IPMI_OK) {
        return 1;
    }
    const bool all = argc == 4;
    for (int i = 4; i < argc; ++i) {
        if (strncmp(argv[i], "writefru=", 9) == 0) {
            WriteFru(argv[i] + 9);
        }
    }
    for (const char* part : {"sdr", "sensors", "fru", "readings"}) {
        bool wanted = all && strcmp(part, "readings") != 0;
        for (int i = 4; i < argc; ++i) {
            wanted = wanted || strcmp(argv[i], part) == 0;
        }
        if (!wanted) {
            continue;
        }
        if (strcmp(part, "sdr") == 0) PrintSdr();
        if (strcmp(part, "sensors") == 0) PrintSensors();
        if (strcmp(part, "fru") == 0) PrintFru();
        if (strcmp(part, "readings") == 0) PrintReadings();
    }
    fflush(stdout);
    return 0;
}
