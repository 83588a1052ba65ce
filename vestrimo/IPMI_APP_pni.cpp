// The platform network inventory's keys in the system configuration description: per module
// its name, technology, type and firmware, per port function its PCI location and the
// addresses, names and option-ROM version of its technology.
#include <cstdio>
#include <cstring>

#include "IPMI_APP.h"
#include "PNI.h"

namespace {

// The module area length of the records this description accepts.
constexpr unsigned kModuleAreaLength = 0x38;

// One key that a technology yields: its offset in the technology-specific area, how its bytes are
// shown, and for Text the number of bytes read.
struct TechnologyKeys {
    const char* technology;
    const char* key;       // "PNIPort%u<key>.%u"
    unsigned offset;       // in the technology-specific area
    enum { Mac, Guid, Text } kind;
    unsigned width;        // Text
};

// Rows are picked by an exact strcmp against the function's technology text, so "FC" does not
// match "FCoE". A technology's keys appear in table order: FC gives FCWWNN, then FCWWPN, then
// FCOprom.
constexpr TechnologyKeys kTechnologyKeys[] = {
    {"NIC", "NICMAC", 0, TechnologyKeys::Mac, 0},
    {"NIC", "NICOprom", 12, TechnologyKeys::Text, 32},
    {"FC", "FCWWNN", 0, TechnologyKeys::Text, 16},
    {"FC", "FCWWPN", 16, TechnologyKeys::Text, 16},
    {"FC", "FCOprom", 64, TechnologyKeys::Text, 32},
    {"FCoE", "FCoEWWNN", 0, TechnologyKeys::Text, 16},
    {"FCoE", "FCoEWWPN", 16, TechnologyKeys::Text, 16},
    {"FCoE", "FCoEMAC", 64, TechnologyKeys::Mac, 0},
    {"FCoE", "FCoEOprom", 76, TechnologyKeys::Text, 32},
    {"iSCSI", "iSCSIMAC", 0, TechnologyKeys::Mac, 0},
    {"iSCSI", "iSCSIOprom", 267, TechnologyKeys::Text, 32},
    {"IB", "IBGUID", 0, TechnologyKeys::Guid, 0},
    {"IB", "IBOprom", 16, TechnologyKeys::Text, 32},
    {"Eth/RoCe", "RoCeMAC", 0, TechnologyKeys::Mac, 0},
    {"Eth/RoCe", "RoCeOprom", 12, TechnologyKeys::Text, 32},
};

// Writes one function's keys, such as "PNIPort1NICMAC.0" for port 1 of module 0. The two PCI keys
// come from dwords at offsets 22 and 26, only in format 0B. The rows of kTechnologyKeys for the
// function's technology follow.
void FunctionKeys(FILE* file, const PNI_PORTFN_COMMON& function, unsigned format, unsigned port, unsigned module)
{
    unsigned long value;
    if (format == PNI_FORMAT_0B && function.DWord(22, &value))
        fprintf(file, "  PNIPort%uPCIVendorDeviceID.%u=0x%08lX\n", port, module, value);
    if (format == PNI_FORMAT_0B && function.DWord(26, &value))
        fprintf(file, "  PNIPort%uPCISegBusDevFct.%u=0x%08lX\n", port, module, value);

    const char* technology = function.sTechnologyType(format);
    const PNI_VIEW area = function.Technology();
    // With no technology text or no technology area, only the PCI keys are written.
    if (technology == nullptr || !area)
        return;
    for (const TechnologyKeys& k : kTechnologyKeys) {
        if (strcmp(k.technology, technology) != 0)
            continue;
        // The widest Text row is 32 bytes, inside this 40-byte buffer. A key is written only when
        // Field or Text return data.
        char text[40];
        const uint8_t* bytes;
        switch (k.kind) {
        case TechnologyKeys::Mac:
            if ((bytes = area.Field(k.offset, 6)))
                fprintf(file, "  PNIPort%u%s.%u=%s\n", port, k.key, module, PNI::sMAC(bytes));
            break;
        case TechnologyKeys::Guid:
            if ((bytes = area.Field(k.offset, 8)))
                fprintf(file, "  PNIPort%u%s.%u=\"%s\"\n", port, k.key, module, PNI::sGUID(bytes));
            break;
        case TechnologyKeys::Text:
            if (const char* t = area.Text(k.offset, k.width, text))
                fprintf(file, "  PNIPort%u%s.%u=\"%s\"\n", port, k.key, module, t);
            break;
        }
    }
}

}  // namespace

// Modules are taken in order until one is missing or its second byte is not 38h, and the walk
// stops there. The port and function loops likewise stop at the first missing entry.
void ScdPniKeys(FILE* file, const uint8_t* image, size_t length)
{
    const PNI pni(image, length);
    const unsigned format = pni.Format();
    for (unsigned m = 0; m < pni.NumberOfModules(); ++m) {
        const PNI_MODULE_AREA module = pni.pPniModuleArea(m);
        if (!module || module.Pointer()[1] != kModuleAreaLength)
            break;
        if (const char* name = module.sModuleName(format))
            fprintf(file, "  PNIModuleName.%u=\"%s\"\n", m, name);
        // Technology and module type keys exist only in format 0B; name and firmware version are
        // written in any format.
        if (format == PNI_FORMAT_0B) {
            if (const char* technology = module.sModuleTechnologyType(format))
                fprintf(file, "  PNIModuleTechnologyType.%u=%s\n", m, technology);
            if (const char* type = module.sModuleType(format))
                fprintf(file, "  PNIModuleType.%u=%s\n", m, type);
        }
        if (const char* version = module.sFirmwareVersion())
            fprintf(file, "  PNIModuleFirmwareVersion.%u=\"%s\"\n", m, version);
        for (unsigned p = 0; p < module.NumberOfPorts(); ++p) {
            const PNI_PORT_AREA port = module.pPniPortArea(p);
            if (!port)
                break;
            for (unsigned k = 0; k < port.NumberOfPortFunctions(); ++k) {
                const PNI_PORTFN_COMMON function = port.pPniPortFunction(k);
                if (!function)
                    break;
                FunctionKeys(file, function, format, p, m);
            }
        }
        // A blank line closes each module's keys.
        fprintf(file, "\n");
    }
}
