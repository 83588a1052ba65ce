// MEMINFO, MEMINFOX and CSSINFO: the memory module table and the component status signals
// of the maker's BMCs, each judged into 0 (all well), 85 (nothing to report) or 255.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"
#include "IPMI_APP.h"
#include "VESTRIMO.h"

namespace {

// The verdicts: 0 when nothing is judged bad, and 85 when no module data, signals or LED status
// came back. 255 covers a bad finding, a failed allocation or a failed Startup.
constexpr uint16_t kAllWell = 0;
constexpr uint16_t kNothing = 85;
constexpr uint16_t kBad = 255;
constexpr uint16_t kMaxSignals = 200;
constexpr size_t kSpdBytes = 512;

// A module counts as bad when bit 0 of Enable is clear, its Status is 3, 4 or 5, or its
// Configuration is 1 or 5.
bool ModuleIsBad(const IPMI_COMM_VARDEN_MEMORY_MODULE_INFO& m)
{
    return !(m.Enable & 0x01) || m.Status == 3 || m.Status == 4 || m.Status == 5 || m.Configuration == 1 ||
           m.Configuration == 5;
}

}  // namespace

uint16_t MemoryReport(CIPMI_COMM& comm, unsigned short withSpd)
{
    const unsigned most = IPMI_COMM_VARDEN_MEMORY_MODULE_INFO::kMaxModules;
    std::unique_ptr<IPMI_COMM_VARDEN_MEMORY_MODULE_INFO[]> modules(new (std::nothrow)
                                                                       IPMI_COMM_VARDEN_MEMORY_MODULE_INFO[most]);
    std::unique_ptr<uint8_t[]> spd(new (std::nothrow) uint8_t[kSpdBytes]);
    if (!modules || !spd) {
        return kBad;
    }
    uint16_t count = 0;
    // The call's own result is not checked. count starts at 0, so unless the call raises it the
    // report prints nothing and returns 85.
    comm.VardenGetMemoryModuleInfo(&count, modules.get());
    if (count == 0) {
        return kNothing;
    }
    printf("Num ------Name------ [MB] [MHz] Enable/Disable Status- --Config-- Approved\n");
    for (unsigned i = 0; i < count; ++i) {
        const IPMI_COMM_VARDEN_MEMORY_MODULE_INFO& m = modules[i];
        // the 64-bit size in the five places of its column, whatever the width of long
        printf("%3u %-16.16s%5llu %5u %-14.14s %-7.7s %-10.10s %-8.8s\n", i, m.Name,
               static_cast<unsigned long long>(m.Size), m.Frequency, m.sEnableDisable(), m.sStatus(),
               m.sConfiguration(), m.sApprovedState());
    }
    printf("\n");
    if (withSpd) {
        for (unsigned i = 0; i < count; ++i) {
            const IPMI_COMM_VARDEN_MEMORY_MODULE_INFO& m = modules[i];
            // Modules whose Status is 0 or FFh get no SPD dump.
            if (m.Status == 0 || m.Status == 0xFF) {
                continue;
            }
            printf("%s:\n", m.Name);
            // never show the previous module's bytes as this one's
            memset(spd.get(), 0, kSpdBytes);
            // SPD data is asked for by the module's table index. On failure only the name and a
            // blank line appear.
            if (comm.VardenGetMemorySPDData(uint16_t(i), spd.get()) == IPMI_OK) {
                const uint16_t saved = Deb;
                Deb = 1;
                dumphex(spd.get(), kSpdBytes);
                Deb = saved;
            }
            printf("\n");
        }
    }
    // Every module in the table is judged, including those skipped for SPD, and one bad module
    // makes the result 255.
    uint16_t result = kAllWell;
    for (unsigned i = 0; i < count; ++i) {
        if (ModuleIsBad(modules[i])) {
            result = kBad;
        }
    }
    return result;
}

uint16_t MemInfo(unsigned short withSpd)
{
    // A failed Startup gives 255, not 85.
    if (IpmiComm.Startup() != IPMI_OK) {
        return kBad;
    }
    return MemoryReport(IpmiComm, withSpd);
}

// Prints each component status signal with a name, then the identify, error and CSS LEDs. A signal
// whose byte 3 is 2 or 3, or an error LED state other than 0, makes the result 255.
uint16_t CssReport(CIPMI_COMM& comm)
{
    std::unique_ptr<IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL[]> signals(
        new (std::nothrow) IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL[kMaxSignals]);
    std::unique_ptr<const char*[]> names(new (std::nothrow) const char*[kMaxSignals]);
    if (!signals || !names) {
        return kBad;
    }
    // Goes in as the capacity of 200 entries and comes back as the number of signals returned.
    uint16_t count = kMaxSignals;
    if (comm.SillaGetComponentStatusSignals(&count, signals.get()) != IPMI_OK) {
        return kNothing;
    }
    // Own names, terminated apart from the signal bytes (16 characters need not end in a zero).
    std::unique_ptr<char[][17]> own(new (std::nothrow) char[kMaxSignals][17]);
    if (!own) {
        return kBad;
    }
    // Each name starts as the signal's own 16 bytes from offset 6. When byte 5 is 0, it is
    // replaced by the ID string of a sensor SDR whose bytes 8, 9 and 12 equal signal bytes 0, 1
    // and 2; the last such record wins.
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* s = signals[i].Bytes;
        memcpy(own[i], s + 6, 16);
        own[i][16] = 0;
        names[i] = own[i];
        if (s[5] != 0) {
            continue;
        }
        for (unsigned k = 0; k < comm.SdrCount; ++k) {
            IPMI_SDR& sdr = comm.Sdr[k];
            if (sdr.IsSensor() && sdr.Bytes[8] == s[0] && sdr.Bytes[9] == s[1] && sdr.Bytes[12] == s[2]) {
                names[i] = sdr.sIDString();
            }
        }
    }
    printf("Num ----EntityID/Instance----- ------SensorType------- ------Name------ LED CSS Status\n");
    uint16_t result = kAllWell;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t* s = signals[i].Bytes;
        // The low seven bits of byte 4 fill the LED column and its top bit fills the CSS column.
        printf("%3u %02X/%02X %-20.20s %02X %-20.20s %-16.16s %s %s %-10.10s\n", i, s[0], s[1],
               CIPMI_COMM::sEntityID(s[0]), s[2], CIPMI_COMM::sSensorType(s[2]), names[i], (s[4] & 0x7F) ? "Yes" : "No ",
               (s[4] & 0x80) ? "Yes" : "No ", signals[i].sSignalStatus());
        if (s[3] == 2 || s[3] == 3) {
            result = kBad;
        }
    }
    printf("\n");
    uint16_t identify = 0, combined = 0;
    // A failed LED read returns 85, whatever the signals gave.
    if (comm.SillaGetLEDStatus(&identify, &combined) != IPMI_OK) {
        return kNothing;
    }
    printf("Identify LED: %s\n", CIPMI_COMM::sSillaLEDStatus(identify));
    // combined holds both LEDs as error + 3 × CSS, so 5 gives error state 2 and CSS state 1.
    printf("Error LED:    %s\n", CIPMI_COMM::sSillaLEDStatus(combined % 3));
    printf("CSS LED:      %s\n\n", CIPMI_COMM::sSillaLEDStatus(combined / 3));
    if (combined % 3 != 0) {
        result = kBad;
    }
    return result;
}

uint16_t CssInfo()
{
    if (IpmiComm.Startup() != IPMI_OK) {
        return kBad;
    }
    return CssReport(IpmiComm);
}
