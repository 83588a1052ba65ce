// Test helper: drives the maker's OEM methods over LAN after start-up and prints what they
// return, one item per line, for the end-to-end comparison with ipmitool.
//   oem_probe HOST USER PASSWORD readcfg VALUE OBJECT CAPACITY   "CFG ret length bytes..."
//   oem_probe HOST USER PASSWORD writecfg VALUE OBJECT BYTE...     "WRITECFG ret"
//   oem_probe HOST USER PASSWORD fwbuild | ipv6 | sdcard | guid
//   oem_probe HOST USER PASSWORD reset nv|cfg|factory               "RESET ret"
//   oem_probe HOST USER PASSWORD display LINE TEXT                  "DISPLAY ret"
//   oem_probe HOST USER PASSWORD fans | fantest | leds | setleds ID ERR | signals | setsignal N STATUS
//             | testmode M | pics | selector | setselector S | eeprom | tftp SELECT POLLS
//             | cli COMMAND SIZE | mem ADDRESS LENGTH | resetdefault MODE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "IPMICOMM.h"
#include "IPMIInterface.h"
#include "VESTRIMO.h"
#include "probe_session.h"

namespace {

// Reads a number in C notation, so 0x18, 030 and 24 all give 24. Text that is not a number gives
// 0.
unsigned Number(const char* text)
{
    return unsigned(strtoul(text, nullptr, 0));
}

// Selects the request by argv[4] and the argument count. It prints each item on its own line with
// the return code in hex, then returns 0 after a request ran, or 2 when none matched.
int Run(CIPMI_COMM& comm, int argc, char** argv)
{
    const char* what = argv[4];
    if (strcmp(what, "readcfg") == 0 && argc == 8) {
        uint8_t data[256] = {};
        // The capacity given on the command line goes in as the room in data and comes back as the
        // length read. A capacity above the 256-byte buffer is refused with 2 before any call.
        uint16_t length = uint16_t(Number(argv[7]));
        if (length > sizeof data) return 2;
        const uint16_t ret = comm.SillaReadConfigSpace(uint16_t(Number(argv[5])), uint16_t(Number(argv[6])), &length, data);
        // On failure the printed length is 0 and no bytes follow, whatever the call left in
        // length.
        printf("CFG %04X %u", ret, ret == IPMI_OK ? length : 0u);
        for (unsigned i = 0; ret == IPMI_OK && i < length; ++i) printf(" %02X", data[i]);
        printf("\n");
        return 0;
    }
    if (strcmp(what, "writecfg") == 0 && argc >= 7) {
        uint8_t data[256];
        uint16_t length = 0;
        // Bytes after the 256th are dropped. With argc 7 no bytes are given, and a zero-length
        // write is sent.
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
        // An unknown reset kind prints IPMI_ERR_NOT_SUPPORTED without any call to the BMC.
        uint16_t ret = IPMI_ERR_NOT_SUPPORTED;
        if (strcmp(argv[5], "nv") == 0) ret = comm.VardenResetNonVolatileConfig();
        if (strcmp(argv[5], "cfg") == 0) ret = comm.VardenResetConfigSpace();
        if (strcmp(argv[5], "factory") == 0) ret = comm.VardenSetFactorySettings();
        printf("RESET %04X\n", ret);
        return 0;
    }
    if (strcmp(what, "display") == 0 && argc == 7) {
        printf("DISPLAY %04X\n", comm.WriteToSystemDisplay(uint16_t(Number(argv[5])), argv[6]));
        return 0;
    }
    if (strcmp(what, "fans") == 0) {
        uint16_t position = 0;
        // Only full sensor records whose byte 12 equals 4 are taken. position counts these
        // records, so each one's dynamic info is requested by its index among them.
        for (unsigned i = 0; i < comm.SdrCount; ++i) {
            IPMI_SDR& sdr = comm.Sdr[i];
            if (sdr.Type() != IPMI_SDR::FullSensor || sdr.Bytes[12] != 0x04) continue;
            long double current, nominal;
            uint16_t status;
            uint16_t ret = comm.SillaReadFanMaxSpeed(&sdr, &current, &nominal, &status);
            // A value equal to kNoValue prints as "-". Byte 7 of the record labels the line.
            printf("FAN %02X %04X %s %s %s\n", sdr.Bytes[7], ret, current == kNoValue ? "-" : std::to_string(double(current)).c_str(),
                   nominal == kNoValue ? "-" : std::to_string(double(nominal)).c_str(),
                   comm.sSensorStatus(0xE6, 0, 0x6F, status, 0, 0, 0));
            IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO info = {};
            ret = comm.VardenGetDynamicFantestInfo(&sdr, position++, &info);
            printf("DYNAMIC %04X", ret);
            // Calibration points are listed only after a successful call, up to the count that
            // info reports.
            for (uint16_t p = 0; ret == IPMI_OK && p < info.NumberOfCalibrationMeasurementPoints(); ++p) {
                printf(" [%s]", info.sInfo(p));
            }
            printf("\n");
            printf("RESETNOMINAL %04X\n", comm.SillaResetFanNominalMaxSpeed(sdr.Bytes[7]));
        }
        return 0;
    }
    if (strcmp(what, "fantest") == 0) {
        printf("FANTEST %04X\n", comm.SillaStartFanTest());
        // After the start, the wait is called first with 1 and then with 0, and the status of each
        // call is printed in turn.
        printf("RUNNING %04X\n", comm.VardenWaitForFanTestReady(1));
        printf("READY %04X\n", comm.VardenWaitForFanTestReady(0));
        return 0;
    }
    if (strcmp(what, "leds") == 0) {
        // Pre-filled with 0xFFFF, so an output the call leaves untouched prints as 65535.
        uint16_t identify = 0xFFFF, error = 0xFFFF;
        const uint16_t ret = comm.SillaGetLEDStatus(&identify, &error);
        printf("LEDS %04X %u %u\n", ret, identify, error);
        return 0;
    }
    if (strcmp(what, "setleds") == 0 && argc == 7) {
        printf("SETLEDS %04X\n", comm.SillaSetLEDStatus(uint16_t(Number(argv[5])), uint16_t(Number(argv[6]))));
        return 0;
    }
    if (strcmp(what, "signals") == 0 || (strcmp(what, "setsignal") == 0 && argc == 7)) {
        IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL signals[200];
        // "signals" asks for the count given in argv[5] when present, otherwise 200. "setsignal"
        // reads up to 200 entries and sends back the entry argv[5] names (taken modulo 200) with
        // byte 3 set to argv[6].
        uint16_t count = argc >= 6 && strcmp(what, "signals") == 0 ? uint16_t(Number(argv[5])) : 200;
        uint16_t ret = comm.SillaGetComponentStatusSignals(&count, signals);
        if (strcmp(what, "setsignal") == 0) {
            IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL entry = signals[Number(argv[5]) % 200];
            entry.Bytes[3] = uint8_t(Number(argv[6]));
            printf("SETSIGNAL %04X\n", comm.SillaSetComponentStatusSignal(&entry));
            return 0;
        }
        printf("SIGNALS %04X %u\n", ret, count);
        for (unsigned i = 0; i < count; ++i) {
            printf("SIGNAL %02X %02X %02X %s\n", signals[i].Bytes[0], signals[i].Bytes[1], signals[i].Bytes[2],
                   signals[i].sSignalStatus());
        }
        return 0;
    }
    if (strcmp(what, "testmode") == 0 && argc == 6) {
        printf("TESTMODE %04X\n", comm.SillaSetResetCSSTestmode(uint16_t(Number(argv[5]))));
        return 0;
    }
    if (strcmp(what, "pics") == 0) {
        IPMI_COMM_SILLA_PIC_INFO pics[8];
        uint16_t count = 8;
        // The return code gets its own printf so the call has run before count is read. Within a
        // single printf the order in which arguments are evaluated is unspecified.
        printf("PICS %04X", comm.SillaGetPICInfos(&count, pics));
        printf(" %u\n", count);
        // count came back from the call as the number of entries filled, out of the room for 8.
        for (unsigned i = 0; i < count; ++i) printf("PIC %s\n", pics[i].sPicInfo(comm));
        return 0;
    }
    if (strcmp(what, "selector") == 0) {
        uint16_t selector = 0xFFFF, image = 0xFFFF;
        const uint16_t ret = comm.VardenGetFirmwareSelector(&selector, &image);
        printf("SELECTOR %04X %u %u\n", ret, selector, image);
        return 0;
    }
    if (strcmp(what, "setselector") == 0 && argc == 6) {
        printf("SETSELECTOR %04X\n", comm.VardenSetFirmwareSelector(uint16_t(Number(argv[5]))));
        return 0;
    }
    if (strcmp(what, "eeprom") == 0) {
        IPMI_COMM_VARDEN_EEPROM_VERSION versions[2] = {};
        const uint16_t ret = comm.VardenGetEEPROMVersions(versions);
        printf("EEPROM %04X", ret);
        printf(" %s", versions[0].sVersion());
        printf(" %s\n", versions[1].sVersion());
        return 0;
    }
    if (strcmp(what, "tftp") == 0 && argc == 7) {
        // Starts the flash with argv[5], then polls the status argv[6] times back to back, with no
        // wait between polls.
        printf("TFTPSTART %04X\n", comm.StartTorqTFTPFlash(uint16_t(Number(argv[5]))));
        for (unsigned i = 0; i < Number(argv[6]); ++i) {
            uint16_t status = 0xFFFF, progress = 0xFFFF;
            const uint16_t ret = comm.GetTorqTFTPFlashStatus(&status, &progress);
            printf("TFTPSTATUS %04X %u %u\n", ret, status, progress);
        }
        return 0;
    }
    if (strcmp(what, "cli") == 0 && argc == 7) {
        const uint16_t size = uint16_t(Number(argv[6]));
        // The buffer holds size bytes, at least 1. It is printed up to its first zero byte, so the
        // printed length is that of the text, not of the buffer.
        std::string output(size ? size : 1, '\0');
        const uint16_t ret = comm.VardenTestCLI(argv[5], size, &output[0]);
        printf("CLI %04X %zu\n%s", ret, strlen(output.c_str()), output.c_str());
        return 0;
    }
    if (strcmp(what, "mem") == 0 && argc == 7) {
        const uint16_t length = uint16_t(Number(argv[6]));
        // With length 0 an empty buffer is passed, and only the return code is printed.
        std::string data(length, '\0');
        const uint16_t ret = comm.VardenReadFromMemory(uint32_t(Number(argv[5])), length,
                                                       reinterpret_cast<uint8_t*>(&data[0]));
        printf("MEM %04X", ret);
        for (unsigned i = 0; ret == IPMI_OK && i < length; ++i) printf(" %02X", uint8_t(data[i]));
        printf("\n");
        return 0;
    }
    if (strcmp(what, "resetdefault") == 0 && argc == 6) {
        // the waits of the reset are shortened: the test BMC comes back within moments
        IpmiSleepMs = [](uint32_t ms) { usleep(useconds_t(ms < 1000 ? ms : 1000) * 10); };
        // With the sleep set just above, each wait lasts ms*10 microseconds with ms capped at
        // 1000. That is at most 10 ms, a hundredth of what was asked.
        printf("RESETDEFAULT %04X\n", comm.VardenResetToDefault(uint16_t(Number(argv[5]))));
        return 0;
    }
    // Reached by any name that is not matched, or that is matched with the wrong argument count.
    fprintf(stderr, "oem_probe: unknown request\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    return ProbeSession(argc, argv, "oem_probe HOST USER PASSWORD readcfg|writecfg|fwbuild|ipv6|sdcard|guid|reset|display ...",
                        [](int argc, char** argv) {
                            // Start-up runs before every request and is printed with the system
                            // ID. A failed start-up does not stop the request.
                            const uint16_t started = IpmiComm.Startup();
                            printf("STARTUP %04X %u\n", started, IpmiComm.SysId);
                            return Run(IpmiComm, argc, argv);
                        });
}
