// The maker's OEM command family: how its requests are built and checked, the configuration
// space and the small commands on it, and the BMC's own texts of SEL entries.
#include "IPMICOMM.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DEB.h"
#include "IPMITRANSPORT.h"
#include "STRTRIM.h"

using vestrimo::dprintf;

namespace {

constexpr uint8_t kEnterprise[] = {0x80, 0x28, 0x00};  // 10368, least significant byte first
constexpr uint8_t kOemCmd = 0xF5;
constexpr uint8_t kConfigCmd = 0xE0;
// Sub-function 0x01 of this command reads a configuration value and 0x02 writes one.
constexpr uint8_t kDisplayCmd = 0x10;
constexpr uint8_t kClear[] = {0x43, 0x4C, 0x52, 0xAA};  // "CLR", AAh

// Three parts of at most kFirmwareBuildPart bytes, two " - " separators and the terminator: 3 × 64
// + 2 × 3 + 1 = 199.
constexpr size_t kFirmwareBuildSize = 199;
constexpr uint16_t kFirmwareBuildPart = 64;
// Longest text WriteToSystemDisplay sends; longer texts are cut to this many bytes.
constexpr size_t kDisplayLine = 20;

// Reads four bytes as an unsigned value, least significant byte first; used for the error codes
// and addresses taken from SEL data.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Returns null when memory runs out instead of throwing, and callers turn that into
// IPMI_ERR_NO_MEMORY. A size of 0 still allocates one byte, so a null result only ever means
// failure.
std::unique_ptr<uint8_t[]> Allocate(size_t size)
{
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size ? size : 1]);
}

// Copies at most most bytes of a BMC text into text and terminates it, cleaned so that no
// control byte reaches a report line.
void TakeText(char* text, const uint8_t* from, unsigned most)
{
    // text must hold most + 1 bytes and from must have most readable bytes; the terminator goes at
    // index most.
    memcpy(text, from, most);
    text[most] = 0;
    strtrim(nullptr, text, most, 0);
}

// The short texts of a SEL entry: severity at byte at, text length behind it, then at most
// 20 text bytes. Answers shorter than the text's start give 4.
uint16_t TakeShortText(uint16_t ret, const uint8_t* response, uint16_t got, unsigned at, uint16_t* severity, char* text)
{
    if (ret != IPMI_OK) {
        return ret;
    }
    const unsigned start = at + 2;
    if (got < start) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    if (severity) {
        *severity = response[at];
    }
    // The copied length is the smallest of what arrived after the header, what the BMC declares
    // and 20, so text must hold 21 bytes; e.g. got 30 with start 14 and a declared 25 copies 16.
    TakeText(text, response + start, std::min({unsigned(got - start), unsigned(response[at + 1]), 20u}));
    dprintf("    \"%s\"\n", text);
    return IPMI_OK;
}

}  // namespace

// Builds the request as the three enterprise bytes, the sub-function byte and the parameters, and
// sends it through ExecuteCommand, which uses one buffer both for the request going out and for
// the answer coming back; that is why the buffer takes the larger of the two sizes. room caps how
// much answer is accepted and copied into response, which must hold room bytes; got reports 0 on
// any failure.
uint16_t CIPMI_COMM::OemRequest(uint16_t netFnLun, uint8_t cmd, uint8_t sub, const uint8_t* params,
                                uint16_t paramLength, uint16_t room, uint8_t* response, uint16_t* got)
{
    // Callers keep paramLength small enough for this sum to fit 16 bits: SillaWriteConfigSpace
    // allows at most 0xFFFF - 8 data bytes plus its 4 header bytes, giving exactly 0xFFFF.
    const uint16_t reqLength = uint16_t(sizeof kEnterprise + 1 + paramLength);
    std::unique_ptr<uint8_t[]> buffer = Allocate(std::max(reqLength, room));
    if (!buffer) {
        return IPMI_ERR_NO_MEMORY;
    }
    memcpy(buffer.get(), kEnterprise, sizeof kEnterprise);
    buffer[3] = sub;
    if (paramLength) {
        memcpy(buffer.get() + 4, params, paramLength);
    }
    uint16_t length = room;
    const uint16_t ret = ExecuteCommand(netFnLun, cmd, reqLength, &length, buffer.get());
    // Clamped again in case the transport reports more than it was allowed, so the copy never
    // exceeds room.
    length = std::min(length, room);
    if (response && length) {
        memcpy(response, buffer.get(), length);
    }
    if (got) {
        *got = ret == IPMI_OK ? length : 0;
    }
    return ret;
}

// *length is the caller's capacity on entry and the number of bytes stored on return; a null data
// is accepted only with zero capacity.
uint16_t CIPMI_COMM::SillaReadConfigSpace(uint16_t valueId, uint16_t object, uint16_t* length, uint8_t* data)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("ReadConfigurationSpace(ValueID = 0x%04X, ObjectIndex = %u)\n", valueId, object);
    if (!length || (!data && *length)) {
        return IPMI_ERR_NO_MEMORY;
    }
    const uint16_t capacity = *length;
    // Keeps capacity + 7 for the buffer and capacity + 4 for the room within 16 bits.
    if (capacity > 0xFFFF - 7) {
        return IPMI_ERR_NO_MEMORY;
    }
    std::unique_ptr<uint8_t[]> response = Allocate(capacity + 7u);
    if (!response) {
        return IPMI_ERR_NO_MEMORY;
    }
    const uint8_t params[] = {uint8_t(object), uint8_t(valueId), uint8_t(valueId >> 8)};
    uint16_t got = 0;
    const uint16_t ret =
        OemRequest(IPMI_NETFN_OEM, kConfigCmd, 0x01, params, sizeof params, uint16_t(capacity + 4), response.get(), &got);
    if (ret != IPMI_OK) {
        return ret;
    }
    // The answer carries the value's own length at byte 3 and the value from byte 4 on, so at
    // least four bytes are needed.
    if (got <= 3) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    // The smallest of the bytes after the header, the capacity and the declared length; e.g.
    // capacity 16, got 12 and a declared 20 store 8 bytes.
    const uint16_t stored = std::min({uint16_t(got - 4), capacity, uint16_t(response[3])});
    if (stored) {
        memcpy(data, response.get() + 4, stored);
    }
    *length = stored;
    return IPMI_OK;
}

// Sends object, value id low and high byte, one length byte and the data, and accepts a three-byte
// answer.
uint16_t CIPMI_COMM::SillaWriteConfigSpace(uint16_t valueId, uint16_t object, uint16_t length, const uint8_t* data)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("WriteConfigurationSpace(ValueID = 0x%04X, ObjectIndex = %u)\n", valueId, object);
    if ((!data && length) || length > 0xFFFF - 8) {
        return IPMI_ERR_NO_MEMORY;
    }
    std::unique_ptr<uint8_t[]> params = Allocate(length + 4u);
    if (!params) {
        return IPMI_ERR_NO_MEMORY;
    }
    params[0] = uint8_t(object);
    params[1] = uint8_t(valueId);
    params[2] = uint8_t(valueId >> 8);
    params[3] = uint8_t(length);
    if (length) {
        memcpy(params.get() + 4, data, length);
    }
    return OemRequest(IPMI_NETFN_OEM, kConfigCmd, 0x02, params.get(), uint16_t(length + 4), 3);
}

// Joins three parts of configuration value 0x2150, read as objects 1, 0 and 2 in that order, with
// " - " between them. The result lives in a static buffer that the next call overwrites; a part
// that fails to read leaves its place empty, but its separator stays.
const char* CIPMI_COMM::VardenGetFirmwareBuild()
{
    static char text[kFirmwareBuildSize];
    if (!IsSysId(15, 16, 0)) {
        return nullptr;
    }
    memset(text, 0, sizeof text);
    static constexpr uint16_t kOrder[] = {1, 0, 2};
    for (unsigned i = 0; i < 3; ++i) {
        if (i) {
            strcat(text, " - ");
        }
        const size_t used = strlen(text);
        uint16_t length = kFirmwareBuildPart;
        uint8_t part[kFirmwareBuildPart];
        if (SillaReadConfigSpace(0x2150, kOrder[i], &length, part) == IPMI_OK) {
            // Caps the part at the room left before the terminator, so text never grows past
            // kFirmwareBuildSize.
            length = uint16_t(std::min<size_t>(length, sizeof text - 1 - used));
            TakeText(text + used, part, length);
        }
    }
    return text;
}

// Returns the first cached SDR with type 0xC0 at byte 3, this maker's enterprise bytes at 5 to 7,
// a 1 at byte 8 and 0x22 at byte 10, viewed as the SDRR version record; null when none matches.
const IPMI_COMM_SILLA_SDRR_VERSION* CIPMI_COMM::SillaGetSDRRVersion() const
{
    for (unsigned i = 0; i < SdrCount; ++i) {
        const uint8_t* slot = Sdr[i].Bytes;
        if (slot[3] == 0xC0 && slot[5] == 0x80 && slot[6] == 0x28 && slot[7] == 0x00 && slot[8] == 0x01 &&
            slot[10] == 0x22) {
            return reinterpret_cast<const IPMI_COMM_SILLA_SDRR_VERSION*>(&Sdr[i]);
        }
    }
    return nullptr;
}

// Four hex digits of the id, two each for major and minor, then byte 14 as a letter only if
// printable; all calls share the static buffer.
const char* IPMI_COMM_SILLA_SDRR_VERSION::sVersion() const
{
    static char text[24];
    const uint8_t letter = Bytes[14];
    char suffix[2] = {letter >= 0x20 && letter <= 0x7E ? char(letter) : '\0', '\0'};
    snprintf(text, sizeof text, "%04X,%02X.%02X%s", SdrrId(), Major(), Minor(), suffix);
    return text;
}

// Eight groups of four upper-case hex digits joined by colons, with no shortening of zero runs: 8
// × 4 + 7 = 39 characters plus the terminator fill the 40 bytes.
const char* IPv6_ADDRESS::sAddress() const
{
    static char text[40];
    char* at = text;
    for (unsigned i = 0; i < 16; i += 2) {
        at += snprintf(at, text + sizeof text - at, "%s%02X%02X", i ? ":" : "", Bytes[i], Bytes[i + 1]);
    }
    return text;
}

const char* IPMI_COMM_VARDEN_IPV6_CONFIG::sAddressType(uint8_t type)
{
    static constexpr const char* kNames[] = {"Unspecified",   "Multicast",     "LinkLocal", "SiteLocal",
                                             "StaticAddress", "GlobalUnicast", "V4Compatible", "V4Mapped",
                                             "Loopback",      "UniqueLocal"};
    // Types 0 to 9 have names, 0xFF prints as Unknown and every other value as "?".
    if (type < sizeof kNames / sizeof kNames[0]) {
        return kNames[type];
    }
    return type == 0xFF ? "Unknown" : "?";
}

// Fills config from configuration values 0x1A20 to 0x1A2C. The whole struct is zeroed first, so an
// early return leaves every field not yet read at zero.
uint16_t CIPMI_COMM::VardenGetIPv6Info(IPMI_COMM_VARDEN_IPV6_CONFIG* config)
{
    if (!IsSysId(10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!config) {
        return IPMI_ERR_NO_MEMORY;
    }
    memset(config, 0, sizeof *config);
    // Each read passes the destination size as capacity, so no read stores more than the field
    // holds.
    auto read = [this](uint16_t valueId, uint16_t object, uint16_t size, void* into) {
        uint16_t length = size;
        return SillaReadConfigSpace(valueId, object, &length, static_cast<uint8_t*>(into));
    };
    const unsigned most = IPMI_COMM_VARDEN_IPV6_CONFIG::kMaxAddresses;
    uint16_t ret;
    // A Present of 0 ends the query with IPMI_OK and everything else left zero.
    if ((ret = read(0x1A20, 0, 1, &config->Present)) != IPMI_OK || config->Present == 0) {
        return ret;
    }
    if ((ret = read(0x1A22, 0, 1, &config->Enabled)) != IPMI_OK ||
        (ret = read(0x1A23, 0, 1, &config->AddressCount)) != IPMI_OK) {
        return ret;
    }
    // Clamped before the loop so the per-address arrays are indexed only below kMaxAddresses.
    config->AddressCount = uint8_t(std::min<unsigned>(config->AddressCount, most));
    for (uint16_t i = 0; i < config->AddressCount; ++i) {
        if ((ret = read(0x1A24, i, 1, &config->AddressType[i])) != IPMI_OK ||
            (ret = read(0x1A25, i, 16, config->Address[i].Bytes)) != IPMI_OK ||
            (ret = read(0x1A27, i, 1, &config->PrefixLength[i])) != IPMI_OK) {
            return ret;
        }
    }
    // Only the gateway is optional: a failed read zeroes it and goes on, while any other failed
    // read aborts with its code.
    if (read(0x1A2A, 0, 16, config->Gateway.Bytes) != IPMI_OK) {
        memset(config->Gateway.Bytes, 0, sizeof config->Gateway.Bytes);
    }
    if ((ret = read(0x1A2B, 0, 1, &config->RouterCount)) != IPMI_OK) {
        return ret;
    }
    // Clamped to the same bound as the address count before indexing Router.
    config->RouterCount = uint8_t(std::min<unsigned>(config->RouterCount, most));
    for (uint16_t i = 0; i < config->RouterCount; ++i) {
        if ((ret = read(0x1A2C, i, 16, config->Router[i].Bytes)) != IPMI_OK) {
            return ret;
        }
    }
    return IPMI_OK;
}

// Sends a reset sub-function with the four fixed bytes of kClear as parameters and accepts a
// three-byte answer.
uint16_t CIPMI_COMM::OemReset(uint8_t sub)
{
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, sub, kClear, sizeof kClear, 3);
}

uint16_t CIPMI_COMM::VardenResetNonVolatileConfig()
{
    if (IsSysId(15, 16, 0)) {
        return IPMI_OK;  // these BMCs keep no such variables apart
    }
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("ResetNonvolatileCfgVariablesToDefault()\n");
    return OemReset(0xDF);
}

uint16_t CIPMI_COMM::VardenResetConfigSpace()
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("ResetConfigSpaceVariablesToDefault()\n");
    return OemReset(0xE0);
}

uint16_t CIPMI_COMM::VardenSetFactorySettings()
{
    if (!IsSysId(15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("SetFactorySettings()\n");
    return OemReset(0xDE);
}

// *value is set to 0xFFFF before any check, so it stays 0xFFFF when the system is unsupported, the
// command fails or the answer has no byte 3.
uint16_t CIPMI_COMM::VardenMiscControl(uint16_t function, uint16_t* value)
{
    if (value) {
        *value = 0xFFFF;
    }
    if (!IsSysId(15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("MiscControl(%u)\n", function);
    const uint8_t param = uint8_t(function);
    uint8_t response[4] = {};
    uint16_t got = 0;
    const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0xA4, &param, 1, sizeof response, response, &got);
    if (ret != IPMI_OK) {
        return ret;
    }
    // Three bytes count as a valid answer without a value; only a fourth byte sets *value.
    if (got <= 2) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    if (got >= 4 && value) {
        *value = response[3];
    }
    return IPMI_OK;
}

// A value with bit 0 and the high byte clear is NotPresent; otherwise bits 0 to 3 and the high
// byte choose the state. E.g. 0x0003 gives Present_Mounted, 0x0002 gives NotPresent, and 0x0103 or
// the 0xFFFF of a failed VardenMiscControl give Unknown.
const char* CIPMI_COMM::sVardenSDCardStatus(uint16_t value)
{
    if ((value & 0xFF01) == 0) {
        return "NotPresent";
    }
    switch (value & 0xFF0F) {
    case 1:
        return "Present_NotMounted";
    case 3:
        return "Present_Mounted";
    case 5:
        return "Present_CheckingFS";
    case 9:
        return "Present_CreatingFS";
    default:
        return "Unknown";
    }
}

uint16_t CIPMI_COMM::WriteToSystemDisplay(uint16_t line, const char* text)
{
    if (!IsSysId(6, 8, 10, 13, 15, 17, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    // A null text sends an empty line.
    const size_t length = text ? strnlen(text, kDisplayLine) : 0;
    uint8_t params[5 + kDisplayLine];
    params[0] = uint8_t(line);
    params[1] = 0x00;
    params[2] = 0x00;
    // The length byte counts one more than the text bytes appended: "HELLO" gives 6 while five
    // bytes follow.
    params[3] = uint8_t(length + 1);
    params[4] = 0x00;
    if (length) {
        memcpy(params + 5, text, length);
    }
    return OemRequest(IPMI_NETFN_OEM, kDisplayCmd, 0x02, params, uint16_t(5 + length), 3);
}

// Calls the standard transport command 0x02 directly rather than OemRequest, so what is copied out
// is the raw answer, at most 20 bytes, from its first byte on.
uint16_t CIPMI_COMM::SillaGetLANConfigParm(uint16_t channel, uint16_t parameter, uint16_t setSelector,
                                           uint16_t* length, uint8_t* data)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!length || (!data && *length)) {
        return IPMI_ERR_NO_MEMORY;
    }
    uint8_t buffer[20] = {uint8_t(channel), uint8_t(parameter), uint8_t(setSelector), 0x00, 0x00};
    // ExecuteCommand sends the five request bytes from buffer and writes the answer over them; got
    // carries the room in and the answer length out.
    uint16_t got = sizeof buffer;
    const uint16_t ret = ExecuteCommand(IPMI_NETFN_TRANSPORT, 0x02, 5, &got, buffer);
    if (ret != IPMI_OK) {
        return ret;
    }
    const uint16_t stored = std::min<uint16_t>({*length, got, uint16_t(sizeof buffer)});
    if (stored) {
        memcpy(data, buffer, stored);
    }
    *length = stored;
    return IPMI_OK;
}

// Unlike the other commands here it checks no system id before sending.
uint16_t CIPMI_COMM::VardenDeleteUserId(uint16_t userId)
{
    dprintf("DeleteUserID(%u)\n", userId);
    const uint8_t param = uint8_t(userId);
    return OemRequest(IPMI_NETFN_OEM, kOemCmd, 0xF8, &param, 1, 3);
}

// ---- SEL entry texts ----

uint16_t CIPMI_COMM::SillaGetSELEntryLongText(uint16_t recordId, uint16_t* severity, char* text)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!text) {
        return IPMI_ERR_NO_MEMORY;
    }
    // text must hold 257 bytes: up to 256 text bytes and the terminator.
    constexpr unsigned kTextSize = 257;
    memset(text, 0, kTextSize);
    // Asks for eight bytes at a time at offsets 0, 8, …, 248. Each answer has severity at byte 12,
    // the total text length at byte 13 and text from byte 14, of which got - 15 bytes are taken.
    // With full answers (got 23) and a total of 20, the loop stops after the third piece, since 24
    // ≥ 20.
    for (unsigned offset = 0; offset <= 255; offset += 8) {
        dprintf("GetSELEntryLongText(RecordID = 0x%04X)\n", recordId);
        const uint8_t params[] = {uint8_t(recordId), uint8_t(recordId >> 8), uint8_t(offset), 0x08};
        uint8_t response[23];
        uint16_t got = 0;
        const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x43, params, sizeof params, sizeof response,
                                        response, &got);
        if (ret != IPMI_OK) {
            return ret;
        }
        if (got < 15) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        // Taken from every answer, so a later failure can leave *severity set while the call
        // returns an error; SillaTranslateSELEntry relies on that.
        if (severity) {
            *severity = response[12];
        }
        // Capped at 256 - offset, so the terminator below never lands past index 256.
        const unsigned piece = std::min(unsigned(got - 15), 256 - offset);
        memcpy(text + offset, response + 14, piece);
        text[offset + piece] = 0;
        if (offset + piece >= response[13]) {
            break;
        }
    }
    // Cleaned as every BMC text: the caller prints it into a report line.
    strtrim(nullptr, text, kTextSize - 1, 0);
    dprintf("    \"%s\"\n", text);
    return IPMI_OK;
}

// Severity comes at byte 12, the length at 13 and up to 20 text bytes from 14; text must hold 21
// bytes.
uint16_t CIPMI_COMM::SillaGetSELEntryText(uint16_t recordId, uint16_t* severity, char* text)
{
    if (!IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!text) {
        return IPMI_ERR_NO_MEMORY;
    }
    dprintf("GetSELEntryText(RecordID = 0x%04X)\n", recordId);
    const uint8_t params[] = {uint8_t(recordId), uint8_t(recordId >> 8)};
    uint8_t response[34];
    uint16_t got = 0;
    const uint16_t ret =
        OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x45, params, sizeof params, sizeof response, response, &got);
    return TakeShortText(ret, response, got, 12, severity, text);
}

// Asks the BMC to render a text from record bytes 7 and 10 to 15, answered with severity at byte 3
// and text from byte 5. Records that are not system events return 0xFFFF without a request.
uint16_t CIPMI_COMM::SillaConvertSELDataToText(const IPMI_SEL_RECORD* record, uint16_t* severity, char* text)
{
    if (!IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    if (!record || !text) {
        return IPMI_ERR_NO_MEMORY;
    }
    if (!record->IsSystemEvent()) {
        return 0xFFFF;
    }
    dprintf("ConvertSELDataToText()\n");
    const uint8_t* r = record->Bytes;
    const uint8_t params[] = {r[7], r[10], r[11], r[12], r[13], r[14], r[15]};
    uint8_t response[25];
    uint16_t got = 0;
    const uint16_t ret =
        OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x46, params, sizeof params, sizeof response, response, &got);
    return TakeShortText(ret, response, got, 3, severity, text);
}

uint16_t CIPMI_COMM::VdGetErrorCodeFromSELData(uint16_t recordId, uint32_t* errorCode, uint16_t* severity)
{
    if (!IsSysId(13, 14, 15, 16, 0)) {
        return IPMI_ERR_NOT_SUPPORTED;
    }
    dprintf("GetErrorCodeFromSELData(RecordID=0x%04X)\n", recordId);
    const uint8_t params[] = {0x01, uint8_t(recordId), uint8_t(recordId >> 8)};
    uint8_t response[50];
    uint16_t got = 0;
    const uint16_t ret =
        OemRequest(IPMI_NETFN_OEM, kOemCmd, 0x72, params, sizeof params, sizeof response, response, &got);
    if (ret != IPMI_OK) {
        return ret;
    }
    // Eight bytes are needed: the error code in bytes 3 to 6, least significant first, and the
    // severity in byte 7; both outputs are optional.
    if (got < 8) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    const uint32_t code = Le32(response + 3);
    if (errorCode) {
        *errorCode = code;
    }
    if (severity) {
        *severity = response[7];
    }
    dprintf("  ErrorCode = 0x%08lX\n", static_cast<unsigned long>(code));
    return IPMI_OK;
}

// Bits 4 to 6 pick the class, e.g. 0x25 gives 2, MAJOR; classes 4 to 7 give an empty name. Bit 7
// is shown apart as CSS by SillaTranslateSELEntry.
const char* CIPMI_COMM::sSillaSeverity(uint16_t severity)
{
    static constexpr const char* kClasses[] = {"INFO", "MINOR", "MAJOR", "CRITICAL", "", "", "", ""};
    return kClasses[(severity >> 4) & 0x07];
}

// Appends the columns of one cached SEL record to SelText: error code, severity, then a text.
// Returns 0 once a text column was chosen, and -1 when the system, index or buffer is not usable
// or no text applies.
int CIPMI_COMM::SillaTranslateSELEntry(uint16_t index)
{
    if (!IsSysId(5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0) || index >= SelRecordCount || !SelText) {
        return -1;
    }
    const IPMI_SEL_RECORD& record = SelRecords[index];
    char* line = SelText.get();
    // 0xFFFF marks the severity as unknown; each source below may set it, and the fallbacks run
    // only while it is still unknown.
    SelEntrySeverity = 0xFFFF;

    uint32_t errorCode = 0;
    if (VdGetErrorCodeFromSELData(record.RecordId(), &errorCode, &SelEntrySeverity) == IPMI_OK) {
        // Either a space and eight hex digits or nine spaces, so the next column starts at the
        // same place.
        AppendText(line, kSelTextSize, " %08lX", static_cast<unsigned long>(errorCode));
    } else {
        AppendText(line, kSelTextSize, "%9s", "");
    }

    char scratch[257];
    // A failed long text may still have set the severity from an earlier piece, and then no
    // fallback is asked.
    const uint16_t longText = SillaGetSELEntryLongText(record.RecordId(), &SelEntrySeverity, scratch);
    if (longText != IPMI_OK && SelEntrySeverity == 0xFFFF) {
        char other[257];
        // The fallback texts land in other and serve here only for their severity; the line gets
        // no text from them.
        SillaGetSELEntryText(record.RecordId(), &SelEntrySeverity, other);
        if (SelEntrySeverity == 0xFFFF) {
            SillaConvertSELDataToText(&record, &SelEntrySeverity, other);
        }
    }

    // The column is 13 wide either way: a space, 8 for the class, a space and 3 for the CSS mark.
    if (SelEntrySeverity != 0xFFFF) {
        AppendText(line, kSelTextSize, " %-8s %-3s", sSillaSeverity(SelEntrySeverity),
                   SelEntrySeverity & 0x80 ? "CSS" : "");
    } else {
        AppendText(line, kSelTextSize, "%13s", "");
    }

    if (longText == IPMI_OK) {
        AppendText(line, kSelTextSize, " %s", scratch);
        return 0;
    }
    const uint8_t* r = record.Bytes;
    // Without a long text, type 0xC0 is decoded locally: module from byte 10 and address from
    // bytes 12 to 15.
    if (IsSysId(5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0) && record.RecordType() == 0xC0) {
        AppendText(line, kSelTextSize, " CorrectableMemoryError Module");
        AppendText(line, kSelTextSize, "-MEM%u Address[43:12]=0x%08lX", r[10], static_cast<unsigned long>(Le32(r + 12)));
        return 0;
    }
    // System 17 decodes on its own: for type 0xC0, byte 15 indexes the 16 texts below, and 16 or
    // more appends nothing but still returns 0; type 0xE0 shows byte 3 and bytes 4 to 7.
    if (IsSysId(17, 0)) {
        static constexpr const char* kPowerSequence[] = {
            " POWERGOOD and RESET ok", " POWERGOOD ok and RESET stuck", " Cache VREG failed", " Core VREG failed",
            " P_VTT VREG failed",      " P1V5 VREG failed",             " P1V35 VREG failed", " P1V8 VID_VREG failed",
            " P3V3 VREG failed",       " P1V8 VREG failed",             " P5V VREG failed",   " PS_PWROK missing",
            " Cache / VID / CPU mismatch", " CPU/VRM config violation", " 3.3 Standby ok",   " PS THERMTRIP occured",
        };
        if (record.RecordType() == 0xC0) {
            if (r[15] < sizeof kPowerSequence / sizeof kPowerSequence[0]) {
                AppendText(line, kSelTextSize, "%s", kPowerSequence[r[15]]);
            }
            return 0;
        }
        if (record.RecordType() == 0xE0) {
            AppendText(line, kSelTextSize, " XMB%u: FERR=0x%08lX", r[3], static_cast<unsigned long>(Le32(r + 4)));
            return 0;
        }
    }
    // Any other record keeps only the error code and severity columns.
    return -1;
}
