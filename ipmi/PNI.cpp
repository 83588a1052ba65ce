// Platform Network Inventory: navigation over modules, ports and port functions, the text
// getters and the console dumps at level 0 (every field) and level 1 (one row per function).
#include "PNI.h"

#include <cstdio>
#include <cstring>

#include "STRTRIM.h"

namespace {

// Printed above, between and below the level 1 table's heading rows, and after each module's rows.
constexpr char kRule[] =
    "  ----------------------------------------------------------------------------------------------------------"
    "----------------------------";
// Indent of the element lines: ten blanks at level 0, the table's columns at level 1.
constexpr char kLevel0Indent[] = "          ";
// Blanks every column up to the function specifics, so the second and later field lines of a level
// 1 function line up under its first field.
constexpr char kColumns[] = "  | |                    |               |       |         | |   | |         |";

const char* Indent(int level)
{
    return level == 0 ? kLevel0Indent : kColumns;
}

// Fixed parts: a module holds its area ID, length and port count; a port those and its
// wake-on-LAN byte; a function its area ID, lengths and boot option ID.
bool ModuleHead(const PNI_VIEW& v)
{
    // Field(0, 3) needs the area ID, length and port count read. Byte 1 is where pPniPortArea
    // starts the first port, so a value below 3 would put that port inside the module's own fixed
    // part.
    const uint8_t* b = v.Field(0, 3);
    return b && b[1] >= 3;
}

bool PortHead(const PNI_VIEW& v)
{
    // Same test for a port: byte 1 locates its first function and must clear the four fixed bytes.
    const uint8_t* b = v.Field(0, 4);
    return b && b[1] >= 4;
}

bool FunctionHead(const PNI_VIEW& v)
{
    // Byte 1 of a function counts four-byte units (see FunctionSpan), so 1 already covers the
    // fixed part. A 0 would give a zero span and is refused.
    const uint8_t* b = v.Field(0, 4);
    return b && b[1] >= 1;
}

// The bytes an element takes with everything that follows it (0: the walk ends in it).
size_t FunctionSpan(const PNI_VIEW& v)
{
    // Byte 1 is read only after FunctionHead has checked four bytes. For example, a length of 0x0C
    // gives 48 bytes to the next function.
    return FunctionHead(v) ? size_t(v.Pointer()[1]) * 4 : 0;
}

// Steps from position over index elements, each span(position) bytes long. An index equal to count
// is allowed and yields the position just behind the last element, which the span functions use as
// an end. An element found below count must also pass head.
template <class Head, class Span>
PNI_VIEW Nth(PNI_VIEW position, unsigned index, unsigned count, Head head, Span span)
{
    if (index > count)
        return PNI_VIEW();
    for (unsigned i = 0; i < index && position; ++i) {
        const size_t bytes = span(position);
        // A zero span, or one that runs past the bytes read (At gives null), ends the walk with a
        // null view.
        position = bytes ? position.At(bytes) : PNI_VIEW();
    }
    // The end position is not tested, since nothing has to start there. It may be an empty view at
    // the very end of the image.
    if (position && index < count && !head(position))
        return PNI_VIEW();
    return position;
}

// A port spans from its start to the end position of its functions. For example, take a port whose
// byte 1 is 4, with two functions of length 0x0C: the first function starts at 4 and each takes 48
// bytes, so the span is 4 + 96 = 100.
size_t PortSpan(const PNI_VIEW& v)
{
    if (!PortHead(v))
        return 0;
    const PNI_PORT_AREA port(v.Pointer(), v.BytesLeft());
    const PNI_VIEW end = port.pPniPortFunction(port.NumberOfPortFunctions());
    // A null end, from a function that could not be measured, gives 0 and so ends the walk over
    // ports.
    return end ? size_t(end.Pointer() - v.Pointer()) : 0;
}

// A module spans itself, its ports and each of their functions, measured by the same walk one
// level up. Every index walks again from the first element, so asking for module m measures
// modules 0 to m-1 again.
size_t ModuleSpan(const PNI_VIEW& v)
{
    if (!ModuleHead(v))
        return 0;
    const PNI_MODULE_AREA module(v.Pointer(), v.BytesLeft());
    const PNI_VIEW end = module.pPniPortArea(module.NumberOfPorts());
    return end ? size_t(end.Pointer() - v.Pointer()) : 0;
}

// Maps a code byte to its table name. 0xFF reads "Unknown", and any other code past the table
// prints as hex, e.g. 9 gives "09h". The result may be the caller's buffer, so it holds only until
// that caller runs again.
const char* Named(unsigned code, const char* const* names, unsigned count, char* buffer, size_t size)
{
    if (code < count)
        return names[code];
    if (code == 0xFF)
        return "Unknown";
    snprintf(buffer, size, "%02Xh", code);
    return buffer;
}

// One "name = value" line of a byte, when it was read.
void ByteLine(const PNI_VIEW& v, size_t offset, const char* format)
{
    unsigned value;
    if (v.Byte(offset, &value))
        printf(format, value);
}

void TextLine(const PNI_VIEW& v, const char* indent, size_t offset, size_t width, const char* format)
{
    // 256 bytes hold the widest field here, the 255-character iSCSI initiator, plus the
    // terminator, as Text needs width + 1.
    char text[256];
    if (const char* t = v.Text(offset, width, text))
        printf(format, indent, t);
}

void MacLine(const PNI_VIEW& v, const char* indent, size_t offset, const char* format)
{
    if (const uint8_t* mac = v.Field(offset, 6))
        printf(format, indent, PNI::sMAC(mac));
}

void GuidLine(const PNI_VIEW& v, const char* indent, size_t offset, const char* format)
{
    if (const uint8_t* guid = v.Field(offset, 8))
        printf(format, indent, PNI::sGUID(guid));
}

// The IPv4 addresses, four bytes each, come first, and the IPv6 addresses, sixteen bytes each,
// follow at once. For example, counts 0x12 with a first offset of 45 give IPv4 at 45 and 49, then
// one IPv6 at 53.
void AddressList(const PNI_VIEW& v, const char* indent, size_t offset, unsigned ipv4, unsigned ipv6)
{
    for (unsigned i = 0; i < ipv4; ++i, offset += 4) {
        const uint8_t* a = v.Field(offset, 4);
        // Returning here also drops the IPv6 list, which lies behind.
        if (a == nullptr)
            return;
        printf("%sipv4Address[%u] = %u.%u.%u.%u\n", indent, i, a[0], a[1], a[2], a[3]);
    }
    for (unsigned i = 0; i < ipv6; ++i, offset += 16) {
        const uint8_t* a = v.Field(offset, 16);
        if (a == nullptr)
            return;
        // Two bytes per group, in stored order, with no shortening of zero groups.
        printf("%sipv6Address[%u] = %02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X:%02X%02X\n",
               indent, i, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12],
               a[13], a[14], a[15]);
    }
}

// The IP address lists of NIC and RoCE functions: the counts at 44, the addresses from first;
// an address that was not all read ends the list.
void AddressLines(const PNI_VIEW& v, int level, size_t first)
{
    const char* indent = Indent(level);
    unsigned counts;
    if (!v.Byte(44, &counts))
        return;
    // The low four bits are the IPv4 count and the high four the IPv6 count, so each list holds at
    // most 15 addresses.
    const unsigned ipv4 = counts & 0x0F;
    const unsigned ipv6 = counts >> 4;
    // At level 1 only the addresses appear.
    if (level == 0) {
        printf("          ipv4           = %u\n", ipv4);
        printf("          ipv6           = %u\n", ipv6);
    }
    return AddressList(v, indent, first, ipv4, ipv6);
}

}  // namespace

const uint8_t* PNI_VIEW::Field(size_t offset, size_t size) const
{
    // offset is checked first so Left - offset cannot wrap, and comparing size with the rest keeps
    // offset + size from overflowing. For example, Left 10, offset 8, size 4: 4 > 2, so null. A
    // size of 0 at offset Left gives a pointer just past the end.
    if (Bytes == nullptr || offset > Left || size > Left - offset)
        return nullptr;
    return Bytes + offset;
}

PNI_VIEW PNI_VIEW::At(size_t offset) const
{
    // An offset equal to Left yields a non-null view with no bytes, which Nth uses as an end
    // position.
    if (Bytes == nullptr || offset > Left)
        return PNI_VIEW();
    return PNI_VIEW(Bytes + offset, Left - offset);
}

bool PNI_VIEW::Byte(size_t offset, unsigned* value) const
{
    // On failure *value is left as it was.
    const uint8_t* b = Field(offset, 1);
    if (b)
        *value = b[0];
    return b != nullptr;
}

bool PNI_VIEW::Word(size_t offset, unsigned* value) const
{
    const uint8_t* b = Field(offset, 2);
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    if (b)
        *value = unsigned(b[0]) | unsigned(b[1]) << 8;
    return b != nullptr;
}

bool PNI_VIEW::DWord(size_t offset, unsigned long* value) const
{
    const uint8_t* b = Field(offset, 4);
    // Each byte is widened before shifting, so byte 3 shifted by 24 does not land in a signed int.
    if (b)
        *value = (unsigned long)b[0] | (unsigned long)b[1] << 8 | (unsigned long)b[2] << 16 |
                 (unsigned long)b[3] << 24;
    return b != nullptr;
}

const char* PNI_VIEW::Text(size_t offset, size_t width, char* buffer) const
{
    const uint8_t* b = Field(offset, width);
    if (b == nullptr)
        return nullptr;
    // width is narrowed to unsigned for strtrim; the widths in this file go up to 255.
    return strtrim(buffer, const_cast<char*>(reinterpret_cast<const char*>(b)), unsigned(width), 0);
}

void PNI_AREA_ID::Dump(int indent) const
{
    // %*s with an empty string prints indent blanks. For example, 0xC5 gives id 0x05, enable 1,
    // endOfList 1.
    printf("%*sid                   = 0x%02X\n", indent, "", Value & 0x3Fu);
    printf("%*senable               = %u\n", indent, "", Value >> 6 & 1u);
    printf("%*sendOfList            = %u\n", indent, "", Value >> 7 & 1u);
}

void IPMI_FRU_COMMON_HEADER::Dump() const
{
    // Only a null view is skipped. A view with no bytes left prints the title alone, since each
    // line below checks its own byte.
    if (!*this)
        return;
    printf("    IPMI_FRU_COMMON_HEADER:\n");
    ByteLine(*this, 0, "      formatVersion         = 0x%02X\n");
    ByteLine(*this, 1, "      internalUseAreaOffset = 0x%02X\n");
    ByteLine(*this, 2, "      chassisInfoAreaOffset = 0x%02X\n");
    ByteLine(*this, 3, "      boardAreaOffset       = 0x%02X\n");
    ByteLine(*this, 4, "      productInfoAreaOffset = 0x%02X\n");
    ByteLine(*this, 5, "      multiRecordAreaOffset = 0x%02X\n");
    ByteLine(*this, 7, "      checksum              = 0x%02X\n");
}

void OEM_INTERNAL_USE_AREA::Dump() const
{
    if (!*this)
        return;
    printf("    OEM_INTERNAL_USE_AREA:\n");
    ByteLine(*this, 0, "      formatVersion            = 0x%02X\n");
    ByteLine(*this, 1, "      areaSubtype              = 0x%02X\n");
    ByteLine(*this, 2, "      oemMultirecordAreaOffset = 0x%02X\n");
    ByteLine(*this, 3, "      oemMultirecordCount      = %u\n");
    ByteLine(*this, 7, "      checksum                 = 0x%02X\n");
}

// The sum is bounded both by the length word at 2 and by the bytes read from offset 6 on. For
// example, record bytes 0x10 and 0x20 sum to 0x30, giving 0xD0. When the word is not read, length
// stays 0.
uint8_t OEM_PNI_MULTIRECORD_HEADER::RecordChecksum() const
{
    unsigned length = 0;
    Word(2, &length);
    const PNI_VIEW record = At(6);
    unsigned sum = 0;
    for (size_t i = 0; record && i < length && i < record.BytesLeft(); ++i)
        sum += record.Pointer()[i];
    // With a sum of 0, 0x100 truncates to 0x00.
    return uint8_t(0x100 - (sum & 0xFF));
}

void OEM_PNI_MULTIRECORD_HEADER::Dump() const
{
    if (!*this)
        return;
    unsigned value;
    printf("    OEM_PNI_MULTIRECORD_HEADER:\n");
    ByteLine(*this, 0, "      recordTypeId        = 0x%02X\n");
    // The low four bits are the same nibble PNI::Format reads at image byte 17. Bit 7 is the end
    // of list; bits 4 to 6 are not printed.
    if (Byte(1, &value)) {
        printf("      recordFormatVersion = 0x%X\n", value & 0x0F);
        printf("      endOfList           = %u\n", value >> 7);
    }
    if (Word(2, &value))
        printf("      recordLength        = 0x%04X\n", value);
    if (Byte(4, &value))
        printf("      recordChecksum      = 0x%02X (0x%02X)\n", value, unsigned(RecordChecksum()));
    ByteLine(*this, 5, "      headerChecksum      = 0x%02X\n");
}

void PNI_COMMON_AREA::Dump() const
{
    if (!*this)
        return;
    printf("    PNI_COMMON_AREA:\n");
    if (const uint8_t* id = Field(0, 3))
        printf("      manufactureId   = 0x%02X 0x%02X 0x%02X\n", id[0], id[1], id[2]);
    ByteLine(*this, 3, "      subRecordTypeId = 0x%02X\n");
}

// NIC layout: MACs at 0 and 6, a 32-character option ROM version at 12 to 43, address counts at 44
// and addresses from 45.
void PNI_PORTFN_NIC::Dump(int level) const
{
    const char* indent = Indent(level);
    if (level == 0)
        printf("        PNI_PORTFN_NIC:\n");
    MacLine(*this, indent, 0, "%smfgMACAddr     = %s\n");
    MacLine(*this, indent, 6, "%sactiveMACAddr  = %s\n");
    TextLine(*this, indent, 12, 32, "%sopromVersion   = \"%s\"\n");
    AddressLines(*this, level, 45);
}

void PNI_PORTFN_FC::Dump(int level) const
{
    const char* indent = Indent(level);
    if (level == 0)
        printf("        PNI_PORTFN_FC:\n");
    // The WWNs are printed as 16-character text, not as hex bytes.
    TextLine(*this, indent, 0, 16, "%smfgWWNN      = %s\n");
    TextLine(*this, indent, 16, 16, "%smfgWWPN      = %s\n");
    TextLine(*this, indent, 32, 16, "%sactiveWWNN   = %s\n");
    TextLine(*this, indent, 48, 16, "%sactiveWWPN   = %s\n");
    TextLine(*this, indent, 64, 32, "%sopromVersion = \"%s\"\n");
}

void PNI_PORTFN_FCOE::Dump(int level) const
{
    const char* indent = Indent(level);
    if (level == 0)
        printf("        PNI_PORTFN_FCOE:\n");
    // Four 16-character names fill 0 to 63, so the MACs follow at 64 and 70 and the option ROM
    // version at 76.
    TextLine(*this, indent, 0, 16, "%smfgWWNN       = %s\n");
    TextLine(*this, indent, 16, 16, "%smfgWWPN       = %s\n");
    TextLine(*this, indent, 32, 16, "%sactiveWWNN    = %s\n");
    TextLine(*this, indent, 48, 16, "%sactiveWWPN    = %s\n");
    MacLine(*this, indent, 64, "%smfgMACAddr    = %s\n");
    MacLine(*this, indent, 70, "%sactiveMACAddr = %s\n");
    TextLine(*this, indent, 76, 32, "%sopromVersion  = \"%s\"\n");
}

void PNI_PORTFN_ISCSI::Dump(int level) const
{
    const char* indent = Indent(level);
    if (level == 0)
        printf("        PNI_PORTFN_ISCSI:\n");
    MacLine(*this, indent, 0, "%smfgMACAddr     = %s\n");
    MacLine(*this, indent, 6, "%sactiveMACAddr  = %s\n");
    TextLine(*this, indent, 12, 255, "%siSCSIInitiator = \"%s\"\n");
    // The 255-character initiator at 12 ends at 266, so the version starts at 267.
    TextLine(*this, indent, 267, 32, "%sopromVersion   = \"%s\"\n");
}

void PNI_PORTFN_IB::Dump(int level) const
{
    const char* indent = Indent(level);
    if (level == 0)
        printf("        PNI_PORTFN_IB:\n");
    GuidLine(*this, indent, 0, "%smfgGUID      = %s\n");
    GuidLine(*this, indent, 8, "%sactiveGUID   = %s\n");
    TextLine(*this, indent, 16, 32, "%sopromVersion = \"%s\"\n");
}

// Laid out like NIC up to the counts at 44, but a RoCE type byte sits at 45 and the addresses
// start at 46. When that byte is not read, the addresses are not printed either.
void PNI_PORTFN_ROCE::Dump(int level) const
{
    const char* indent = Indent(level);
    if (level == 0)
        printf("        PNI_PORTFN_ROCE:\n");
    MacLine(*this, indent, 0, "%smfgMACAddr     = %s\n");
    MacLine(*this, indent, 6, "%sactiveMACAddr  = %s\n");
    TextLine(*this, indent, 12, 32, "%sopromVersion   = \"%s\"\n");
    unsigned counts;
    if (!Byte(44, &counts))
        return;
    if (level == 0) {
        printf("          ipv4           = %u\n", counts & 0x0F);
        printf("          ipv6           = %u\n", counts >> 4);
    }
    unsigned type;
    if (!Byte(45, &type))
        return;
    printf("%sRoCeType       = %u\n", indent, type);
    AddressList(*this, indent, 46, counts & 0x0F, counts >> 4);
}

// Format 0A stores the name as ten characters at 14; 0B stores a code there, e.g. 6 gives
// "Eth/RoCe" and 7 gives "07h". The result may be the static text, overwritten by the next call
// for any function. Null means the field was not read.
const char* PNI_PORTFN_COMMON::sTechnologyType(unsigned format) const
{
    static char text[16];
    static const char* const kNames[] = {"NIC", "FC", "FCoE", "iSCSI", "IB", "SAS", "Eth/RoCe"};
    unsigned code;
    switch (format) {
    case PNI_FORMAT_0A:
        return Text(14, 10, text);
    case PNI_FORMAT_0B:
        if (!Byte(14, &code))
            return nullptr;
        return Named(code, kNames, 7, text, sizeof text);
    default:
        return "?";
    }
}

// Format 0B packs a word at 15: the low 14 bits are the value and the top two bits the unit (0
// Mb/s, 1 Gb/s, 2 Gb/s times ten, 3 undefined). For example, 0x8004 is unit 2, value 4, giving "40
// Gb/s"; 0x03E8 gives "1000 Mb/s".
const char* PNI_PORTFN_COMMON::sSpeed(unsigned format) const
{
    static char text[24];
    unsigned word;
    switch (format) {
    case PNI_FORMAT_0A:
        return Text(24, 10, text);
    case PNI_FORMAT_0B: {
        if (!Word(15, &word))
            return nullptr;
        const unsigned value = word & 0x3FFF;
        const unsigned unit = word >> 14;
        if (value == 0x3FFF || unit == 3)
            return "NotDefined";
        snprintf(text, sizeof text, unit == 0 ? "%u Mb/s" : "%u Gb/s", unit == 2 ? value * 10 : value);
        return text;
    }
    default:
        return "?";
    }
}

// The ID word sits at 34 in format 0A and at 17 in 0B. For example, 0x0064 gives "0x0064", which
// with its terminator fits the eight bytes of text. An unknown format gives "NotDefined" rather
// than "?".
const char* PNI_PORTFN_COMMON::sVlanId(unsigned format) const
{
    static char text[8];
    unsigned id;
    if (format != PNI_FORMAT_0A && format != PNI_FORMAT_0B)
        return "NotDefined";
    if (!Word(format == PNI_FORMAT_0A ? 34 : 17, &id))
        return nullptr;
    if (id == 0xFFFF)
        return "NotDefined";
    if (id == 0)
        return "Disabled/Native";
    snprintf(text, sizeof text, "0x%04X", id);
    return text;
}

PNI_VIEW PNI_PORTFN_COMMON::Technology() const
{
    // Reads byte 2 unchecked, so the view must hold it. Every function that pPniPortFunction
    // returns below the count has passed FunctionHead's four-byte check.
    return At(Bytes[2]);
}

void PNI_PORTFN_COMMON::Dump(int level, unsigned format) const
{
    if (!*this)
        return;
    // technology is fetched once and kept. The later getters use their own static buffers, so it
    // stays valid through this call.
    const char* indent = Indent(level);
    const char* technology = sTechnologyType(format);
    if (level == 0) {
        printf("        PNI_PORTFN_COMMON:\n");
        AreaId().Dump(10);
        printf("          totalRecordLen       = 0x%02X\n", Bytes[1]);
        // Ends with the level 0 indent so the bootOptionId line below serves both levels. At level
        // 1 that line follows the enable and technology cells on the same row.
        printf("          commonAreaLen        = 0x%02X\n          ", Bytes[2]);
    } else {
        // The enable bit and a name cut or padded to nine characters fill the function's two
        // cells.
        printf("%u|%-9.9s|", AreaId().Enable(), technology ? technology : "");
    }
    printf("bootOptionId         = 0x%02X\n", Bytes[3]);
    TextLine(*this, indent, 4, 10, "%sbootOptionName       = \"%s\"\n");
    if (level == 0 && technology)
        printf("          technologyType       = \"%.10s\"\n", technology);
    if (const char* speed = sSpeed(format))
        printf("%sspeed                = \"%.10s\"\n", indent, speed);
    if (const char* vlan = sVlanId(format))
        printf("%svlanId               = %s\n", indent, vlan);

    if (format == PNI_FORMAT_0A || format == PNI_FORMAT_0B) {
        // Bandwidth, rate limit and remote deploy sit at 36 to 38 in 0A and at 19 to 21 in 0B.
        // Only bit 0 of the remote deploy byte is shown.
        const size_t base = format == PNI_FORMAT_0A ? 36 : 19;
        unsigned value;
        if (Byte(base, &value))
            printf("%sbandwidth            = %u %%\n", indent, value);
        if (Byte(base + 1, &value))
            printf("%srateLimit            = %u %%\n", indent, value);
        if (Byte(base + 2, &value))
            printf("%senableRemoteDeploy   = %u\n", indent, value & 1);
        unsigned long id;
        // The PCI IDs are read only in format 0B, little-endian at 22 and 26.
        if (format == PNI_FORMAT_0B && DWord(22, &id))
            printf("%sPCIVendorDeviceID    = 0x%08lX\n", indent, id);
        if (format == PNI_FORMAT_0B && DWord(26, &id))
            printf("%sPCISegBusDevFct      = 0x%08lX\n", indent, id);
    }
    if (level == 1)
        printf("  | |                    |               |       |         | |   | |         "
               "-----------------------------------------------------------\n");

    const PNI_VIEW area = Technology();
    const char* name = technology ? technology : "";
    // The area is chosen by comparing names, so a 0A text must match one of these exactly. SAS,
    // "Unknown", hex codes and other texts dump no area, and level 1 then prints an empty line.
    if (area && strcmp(name, "NIC") == 0)
        PNI_PORTFN_NIC(area.Pointer(), area.BytesLeft()).Dump(level);
    else if (area && strcmp(name, "FC") == 0)
        PNI_PORTFN_FC(area.Pointer(), area.BytesLeft()).Dump(level);
    else if (area && strcmp(name, "FCoE") == 0)
        PNI_PORTFN_FCOE(area.Pointer(), area.BytesLeft()).Dump(level);
    else if (area && strcmp(name, "iSCSI") == 0)
        PNI_PORTFN_ISCSI(area.Pointer(), area.BytesLeft()).Dump(level);
    else if (area && strcmp(name, "IB") == 0)
        PNI_PORTFN_IB(area.Pointer(), area.BytesLeft()).Dump(level);
    else if (area && strcmp(name, "Eth/RoCe") == 0)
        PNI_PORTFN_ROCE(area.Pointer(), area.BytesLeft()).Dump(level);
    else if (level == 1)
        printf("\n");
}

PNI_PORTFN_COMMON PNI_PORT_AREA::pPniPortFunction(unsigned index) const
{
    if (!*this)
        return PNI_PORTFN_COMMON();
    // The first function starts at the offset held in the port's byte 1. An index equal to the
    // count gives the position behind the last function, which PortSpan uses.
    const PNI_VIEW v = Nth(At(Bytes[1]), index, NumberOfPortFunctions(), FunctionHead, FunctionSpan);
    return PNI_PORTFN_COMMON(v.Pointer(), v.BytesLeft());
}

const char* PNI_PORT_AREA::sWoLBehaviour() const
{
    static char text[8];
    static const char* const kNames[] = {"Disabled", "Enabled/BootSequence", "Enabled/ForceLANBoot", "ACPIControlled"};
    // Codes 0 to 3 have names; others print as hex, e.g. 4 gives "04h". Byte 3 is read unchecked,
    // relying on PortHead's four-byte check for every port pPniPortArea returns below the count.
    if (Bytes[3] < 4)
        return kNames[Bytes[3]];
    snprintf(text, sizeof text, "%02Xh", Bytes[3]);
    return text;
}

void PNI_PORT_AREA::Dump(int level, unsigned format) const
{
    if (!*this)
        return;
    if (level == 0) {
        printf("      PNI_PORT_AREA:\n");
        AreaId().Dump(8);
        printf("        recordLen            = 0x%02X\n", Bytes[1]);
        printf("        pfCount              = %u\n", Bytes[2]);
        printf("        wolBehaviour         = %s\n", sWoLBehaviour());
    } else {
        // At level 1 the enable bit and the raw WoL byte, three columns wide, fill the port's
        // cells.
        printf("%u|%3u|", AreaId().Enable(), Bytes[3]);
    }
    const unsigned count = NumberOfPortFunctions();
    bool rowEnded = false;
    // The loop stops at the first function that cannot be read, so later ones are not shown.
    for (unsigned k = 0; k < count; ++k) {
        const PNI_PORTFN_COMMON function = pPniPortFunction(k);
        if (!function)
            break;
        if (level == 1 && k > 0)
            printf("  | |                    |               |       |         | |   |");
        function.Dump(level, format);
        rowEnded = true;
        // A separator runs across the function cells between functions, not after the last one.
        if (level == 1 && k + 1 < count)
            printf("  | |                    |               |       |         | |   "
                   "-----------------------------------------------------------------------\n");
    }
    // A port with no function shown still needs its row ended.
    if (level == 1 && !rowEnded)
        printf("\n");
}

PNI_PORT_AREA PNI_MODULE_AREA::pPniPortArea(unsigned index) const
{
    if (!*this)
        return PNI_PORT_AREA();
    // As with functions, the first port starts at the offset in the module's byte 1. An index
    // equal to the count is the end position that ModuleSpan uses.
    const PNI_VIEW v = Nth(At(Bytes[1]), index, NumberOfPorts(), PortHead, PortSpan);
    return PNI_PORT_AREA(v.Pointer(), v.BytesLeft());
}

const char* PNI_MODULE_AREA::sModuleName(unsigned format) const
{
    static char text[24];
    // 0A names take 21 characters at 3, up to the firmware version at 24. 0B names take 19, ending
    // at 22, which leaves bytes 22 and 23 for the technology and module type codes.
    if (format == PNI_FORMAT_0A)
        return Text(3, 21, text);
    if (format == PNI_FORMAT_0B)
        return Text(3, 19, text);
    return "?";
}

const char* PNI_MODULE_AREA::sModuleTechnologyType(unsigned format) const
{
    static char text[8];
    static const char* const kNames[] = {"CNA", "FC", "IB", "Eth", "SAS"};
    unsigned code;
    if (format == PNI_FORMAT_0A)
        return "-";
    if (format != PNI_FORMAT_0B)
        return "?";
    // For example, code 0 gives "CNA" and 0xFF gives "Unknown".
    return Byte(22, &code) ? Named(code, kNames, 5, text, sizeof text) : nullptr;
}

const char* PNI_MODULE_AREA::sModuleType(unsigned format) const
{
    static char text[8];
    static const char* const kNames[] = {"Onboard", "Mezzanine", "PCI-AddIn"};
    unsigned code;
    if (format == PNI_FORMAT_0A)
        return "-";
    if (format != PNI_FORMAT_0B)
        return "?";
    return Byte(23, &code) ? Named(code, kNames, 3, text, sizeof text) : nullptr;
}

const char* PNI_MODULE_AREA::sFirmwareVersion() const
{
    static char text[33];
    // The same 32 characters at 24 in both formats; text has room for the terminator.
    return Text(24, 32, text);
}

void PNI_MODULE_AREA::Dump(int level, unsigned format) const
{
    if (!*this)
        return;
    if (level == 0) {
        printf("    PNI_MODULE_AREA:\n");
        AreaId().Dump(6);
        printf("      recordLen            = 0x%02X\n", Bytes[1]);
        printf("      portCount            = %u\n", Bytes[2]);
        if (const char* name = sModuleName(format))
            printf("      moduleName           = \"%s\"\n", name);
        if (const char* technology = sModuleTechnologyType(format))
            printf("      moduleTechnologyType = %s\n", technology);
        if (const char* type = sModuleType(format))
            printf("      moduleType           = %s\n", type);
        if (const char* version = sFirmwareVersion())
            printf("      fwVersion            = \"%s\"\n", version);
    } else {
        const char* name = sModuleName(format);
        const char* version = sFirmwareVersion();
        const char* technology = sModuleTechnologyType(format);
        const char* type = sModuleType(format);
        // Widths 20, 15, 7 and 9 match the table heading; longer values are cut.
        printf("  |%u|%-20.20s|%-15.15s|%-7.7s|%-9.9s|", AreaId().Enable(), name ? name : "",
               version ? version : "", technology ? technology : "", type ? type : "");
    }
    const unsigned count = NumberOfPorts();
    bool rowEnded = false;
    // The loop stops at the first port that cannot be read.
    for (unsigned j = 0; j < count; ++j) {
        const PNI_PORT_AREA port = pPniPortArea(j);
        if (!port)
            break;
        if (level == 1 && j > 0)
            printf("  | |                    |               |       |         |");
        port.Dump(level, format);
        rowEnded = true;
        if (level == 1 && j + 1 < count)
            printf("  | |                    |               |       |         "
                   "-----------------------------------------------------------------------------\n");
    }
    // A module with no port shown still ends its row.
    if (level == 1 && !rowEnded)
        printf("\n");
}

unsigned PNI::Format() const
{
    // Byte 17 is byte 1 of the multirecord header at 16, whose low nibble that header's dump
    // prints. An image of 17 bytes or fewer yields 0, which matches neither format.
    return Length > 17 ? Image[17] & 0x0Fu : 0;
}

unsigned PNI::NumberOfModules() const
{
    // Byte 11 is byte 3 of the internal use area at 8, the one its dump prints as
    // oemMultirecordCount.
    return Length > 11 ? Image[11] : 0;
}

PNI_MODULE_AREA PNI::pPniModuleArea(unsigned index) const
{
    // Modules start at 26, right behind the four-byte common area at 22. A shorter image gives a
    // null view, so no module is found.
    const PNI_VIEW first = PNI_VIEW(Image, Length).At(kModulesOffset);
    const PNI_VIEW v = Nth(first, index, NumberOfModules(), ModuleHead, ModuleSpan);
    return PNI_MODULE_AREA(v.Pointer(), v.BytesLeft());
}

void PNI::Dump(int level) const
{
    const PNI_VIEW image(Image, Length);
    if (level == 0) {
        // These are fixed offsets of the four header parts. An offset past the image gives a null
        // view, whose Dump prints nothing.
        const PNI_VIEW header = image.At(0), internal = image.At(8), record = image.At(16), common = image.At(22);
        IPMI_FRU_COMMON_HEADER(header.Pointer(), header.BytesLeft()).Dump();
        OEM_INTERNAL_USE_AREA(internal.Pointer(), internal.BytesLeft()).Dump();
        OEM_PNI_MULTIRECORD_HEADER(record.Pointer(), record.BytesLeft()).Dump();
        PNI_COMMON_AREA(common.Pointer(), common.BytesLeft()).Dump();
    } else {
        printf("%s\n", kRule);
        printf("  |                MODULE                                  |PORT |         FUNCTION\n");
        printf("%s\n", kRule);
        printf("  |E|ModuleName          |FirmwareVersion|Technol|Type     |E|WoL|E|TechnType|PhysicalFunctionSpecifics\n");
        printf("%s\n", kRule);
    }
    const unsigned format = Format();
    // Modules are dumped until the count is reached or one cannot be read.
    for (unsigned m = 0; m < NumberOfModules(); ++m) {
        const PNI_MODULE_AREA module = pPniModuleArea(m);
        if (!module)
            break;
        module.Dump(level, format);
        if (level == 1)
            printf("%s\n", kRule);
    }
    printf("\n");
}

// b must hold six bytes; callers pass fields that Field has checked. text fits 17 characters and
// the terminator, and is overwritten by each call.
const char* PNI::sMAC(const uint8_t* b)
{
    static char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

const char* PNI::sGUID(const uint8_t* b)
{
    // Eight bytes in, 23 characters and a terminator out, in a buffer each call overwrites.
    static char text[24];
    snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5], b[6],
             b[7]);
    return text;
}
