// Device identity, platform classification and GUID texts.
#include <cstring>

#include "IPMICOMM.h"

namespace {

constexpr uint32_t kMakerOwn = 10368;  // the maker's IANA enterprise number
constexpr uint32_t kMaker1050 = 1050;
constexpr uint32_t kMaker7244 = 7244;
constexpr uint32_t kMaker11161 = 11161;

// How a rule tests the high nibble of the device ID: ignore it, require it to equal high, or
// require it to differ from high.
enum class Nibble : uint8_t { Any, Is, IsNot };
// How a rule tests the product ID: ignore it, require it to be product1 or product2, or require it
// to be neither. These are two single values, not a range, so In 580, 612 does not take 600.
enum class Products : uint8_t { Any, In, NotIn };

// One classification rule; the first rule that holds gives the platform number.
struct Rule {
    // Platform number returned on a match, and the index into kSysIdNames.
    uint16_t sysId;
    uint32_t manufacturer;
    uint8_t deviceMask;  // FFh: whole device ID; 0Fh: low nibble
    uint8_t device;
    Nibble highTest;
    uint8_t high;        // high nibble of the device ID
    Products productTest;
    uint16_t product1;
    uint16_t product2;
};

// Order matters, because a specific rule must come before a looser one for the same device. Maker
// 11161 with device 20h stops at the sysId 2 rule for product 1, and any other product falls
// through to 3. For the own maker, device 21h with product 100 gives 8, with product 520 it gives
// 9, and device 31h always gives 9.
constexpr Rule kRules[] = {
    {1, kMaker1050, 0xFF, 0x01, Nibble::Any, 0, Products::Any, 0, 0},
    {2, kMaker1050, 0xFF, 0x20, Nibble::Any, 0, Products::Any, 0, 0},
    {2, kMaker11161, 0xFF, 0x20, Nibble::Any, 0, Products::In, 1, 1},
    {3, kMaker11161, 0xFF, 0x20, Nibble::Any, 0, Products::Any, 0, 0},
    {4, kMaker7244, 0xFF, 0x00, Nibble::Any, 0, Products::Any, 0, 0},
    {5, kMaker7244, 0xFF, 0x01, Nibble::Any, 0, Products::Any, 0, 0},
    {5, kMaker7244, 0xFF, 0x02, Nibble::Any, 0, Products::Any, 0, 0},
    {21, kMaker7244, 0xFF, 0x20, Nibble::Any, 0, Products::Any, 0, 0},
    {6, kMakerOwn, 0x0F, 0x0, Nibble::IsNot, 2, Products::NotIn, 260, 264},
    {7, kMakerOwn, 0x0F, 0x0, Nibble::IsNot, 2, Products::In, 260, 264},
    {17, kMakerOwn, 0x0F, 0x0, Nibble::Is, 2, Products::Any, 0, 0},
    {8, kMakerOwn, 0x0F, 0x1, Nibble::IsNot, 3, Products::NotIn, 520, 531},
    {9, kMakerOwn, 0x0F, 0x1, Nibble::Any, 0, Products::Any, 0, 0},
    {10, kMakerOwn, 0x0F, 0x2, Nibble::IsNot, 3, Products::Any, 0, 0},
    {11, kMakerOwn, 0x0F, 0x2, Nibble::Is, 3, Products::In, 580, 612},
    {12, kMakerOwn, 0x0F, 0x2, Nibble::Is, 3, Products::Any, 0, 0},
    {13, kMakerOwn, 0x0F, 0x3, Nibble::IsNot, 3, Products::Any, 0, 0},
    {14, kMakerOwn, 0x0F, 0x3, Nibble::Is, 3, Products::Any, 0, 0},
    {15, kMakerOwn, 0x0F, 0x4, Nibble::IsNot, 3, Products::Any, 0, 0},
    {16, kMakerOwn, 0x0F, 0x4, Nibble::Is, 3, Products::Any, 0, 0},
    {18, kMakerOwn, 0x0F, 0xE, Nibble::Any, 0, Products::In, 1, 1},
    {19, kMakerOwn, 0x0F, 0xE, Nibble::Any, 0, Products::In, 2, 2},
    {20, kMakerOwn, 0x0F, 0xE, Nibble::Any, 0, Products::In, 3, 3},
};

// Indexed by sysId: 22 entries for 0 to 21.
constexpr const char* kSysIdNames[] = {
    "Unknown",          "NIVO60",
    "KELT20",           "PROA30",
    "TAVO12",           "TAVO24",
    "Sillamo",          "SillamoTAVO24",
    "Torq/Varden",      "Torq/VardenTAVO24",
    "Torq/VardenII",    "Torq/VardenIITAVO24",
    "Torq/VardenIITAVO36", "Torq/VardenIII",
    "Torq/VardenIII_TAVO", "Torq/VardenIV",
    "Torq/VardenIV_TAVO", "Orvella",
    "uBMC/Quessa",      "uBMC/MERU72",
    "uBMC/MERU70",      "DUNE50",
};

// Checks the maker and the masked device ID first, then the high nibble, then the product list.
// Example: the sysId 17 rule with device 20h matches low nibble 0 and meets Is 2, and the product
// is ignored.
bool Holds(const Rule& rule, uint32_t manufacturer, uint8_t device, uint16_t product)
{
    if (rule.manufacturer != manufacturer || (device & rule.deviceMask) != rule.device) {
        return false;
    }
    const uint8_t high = device >> 4;
    if ((rule.highTest == Nibble::Is && high != rule.high) || (rule.highTest == Nibble::IsNot && high == rule.high)) {
        return false;
    }
    const bool listed = product == rule.product1 || product == rule.product2;
    return !((rule.productTest == Products::In && !listed) || (rule.productTest == Products::NotIn && listed));
}

bool Between(uint16_t value, uint16_t low, uint16_t high)
{
    return value >= low && value <= high;
}

}  // namespace

// Returns 0, printed as Unknown, when no rule holds, which includes every maker absent from the
// table.
uint16_t ClassifyPlatform(uint32_t manufacturerId, uint8_t deviceId, uint16_t productId)
{
    for (const Rule& rule : kRules) {
        if (Holds(rule, manufacturerId, deviceId, productId)) {
            return rule.sysId;
        }
    }
    return 0;
}

const char* SysIdName(uint16_t sysId)
{
    // Numbers past the table print as Unknown instead of reading beyond it.
    return sysId < sizeof kSysIdNames / sizeof kSysIdNames[0] ? kSysIdNames[sysId] : kSysIdNames[0];
}

// With these three zeroed, IsValid stays false until a reply fills them.
IPMI_DEVICE_ID::IPMI_DEVICE_ID()
{
    DeviceId = 0;
    memset(ManufacturerIdBytes, 0, sizeof ManufacturerIdBytes);
    memset(ProductIdBytes, 0, sizeof ProductIdBytes);
}

bool IPMI_DEVICE_ID::IsValid() const
{
    // A record whose three identity fields are all zero counts as not filled.
    return DeviceId != 0 || ManufacturerId() != 0 || ProductId() != 0;
}

const char* IPMI_DEVICE_ID::sFirmwareRevision() const
{
    // The text lives in a static buffer that the next call overwrites.
    static char text[16];
    // Bit 7 of the first byte is masked off (Dump prints it as DeviceAvailable). The second byte
    // prints in hex, so BCD 25h shows as 25: bytes 03h and 25h give 3.25.
    snprintf(text, sizeof text, "%u.%02X", FirmwareRevision1 & 0x7Fu, FirmwareRevision2);
    return text;
}

uint8_t IPMI_DEVICE_ID::MinorFirmwareRevision() const
{
    // Turns the BCD minor revision into decimal: 25h gives 2*10+5 = 25.
    return uint8_t((FirmwareRevision2 >> 4) * 10 + (FirmwareRevision2 & 0x0F));
}

uint32_t IPMI_DEVICE_ID::ManufacturerId() const
{
    // Three bytes, low first, keeping only the low 4 bits of the third, which gives a 20-bit
    // value: 80h, 28h, 00h give 2880h = 10368.
    return (ManufacturerIdBytes[2] & 0x0Fu) << 16 | uint32_t(ManufacturerIdBytes[1]) << 8 | ManufacturerIdBytes[0];
}

uint16_t IPMI_DEVICE_ID::ProductId() const
{
    // Two bytes, low first: 04h, 01h give 0104h.
    return uint16_t(ProductIdBytes[0] | ProductIdBytes[1] << 8);
}

uint16_t IPMI_DEVICE_ID::SysId() const
{
    return ClassifyPlatform(ManufacturerId(), DeviceId, ProductId());
}

const char* IPMI_DEVICE_ID::sSysId() const
{
    return SysIdName(SysId());
}

const char* IPMI_DEVICE_ID::sAuxFWRevInfo() const
{
    // Static buffer again; each call overwrites the previous text.
    static char text[96];
    const uint8_t* aux = AuxFirmwareRevision;
    // All four bytes FFh yield an empty text.
    if (aux[0] == 0xFF && aux[1] == 0xFF && aux[2] == 0xFF && aux[3] == 0xFF) {
        text[0] = '\0';
        return text;
    }
    // at is the length written so far, and the platform-specific part is appended after it.
    int at = snprintf(text, sizeof text, "0x%02X,0x%02X,0x%02X,0x%02X", aux[0], aux[1], aux[2], aux[3]);
    const uint16_t platform = SysId();
    if (Between(platform, 6, 16)) {
        // The fourth byte shows as a letter only in 'A' to 'z', otherwise as a space. Bytes 2, 5,
        // 0, 42h give 0x02,0x05,0x00,0x42,"2.05B".
        const char letter = (aux[3] >= 'A' && aux[3] <= 'z') ? char(aux[3]) : ' ';
        snprintf(text + at, sizeof text - at, ",\"%u.%02u%c\"", aux[0], aux[1], letter);
    } else if (Between(platform, 18, 20)) {
        // Second byte, then first byte, then a 16-bit build number low byte first: bytes 3, 1,
        // 10h, 01h give SCDR1.3/Build272.
        snprintf(text + at, sizeof text - at, ",\"SCDR%u.%u/Build%u\"", aux[1], aux[0], unsigned(aux[2] | aux[3] << 8));
    }
    return text;
}

void IPMI_DEVICE_ID::Dump(uint16_t bmcAddress) const
{
    printf("DEVICE_ID:\n");
    printf("  BMC I2C Address         0x%02X\n", bmcAddress);
    printf("  DeviceID                0x%02X (%s)\n", DeviceId, sSysId());
    printf("  DeviceRevision          %u\n", DeviceRevision & 0x0Fu);
    printf("  ProvidesDeviceSDRs      %u\n", DeviceRevision >> 7);
    printf("  FirmwareRevision        %s\n", sFirmwareRevision());
    printf("  DeviceAvailable         %u\n", FirmwareRevision1 >> 7);
    // The low nibble is printed as the major version, so 51h shows as 1.5.
    printf("  IPMIVersion             %X.%X\n", IpmiVersion & 0x0Fu, IpmiVersion >> 4);
    printf("  AdditionalDeviceSupport 0x%02X\n", AdditionalDeviceSupport);
    printf("  ManufacturerID          0x%05lX\n", static_cast<unsigned long>(ManufacturerId()));
    printf("  ProductID               0x%04X\n", ProductId());
    printf("  AuxFWRevInfo            %s\n\n", sAuxFWRevInfo());
}

// Writes key=value lines for a subset of the Dump fields, each key preceded by keyPrefix. The BMC
// address, SDR, availability, IPMI version and support lines are left out.
void IPMI_DEVICE_ID::SCD(FILE* file, const char* keyPrefix) const
{
    fprintf(file, "  %sDeviceID=0x%02X\n", keyPrefix, DeviceId);
    fprintf(file, "  %sDeviceRevision=%u\n", keyPrefix, DeviceRevision & 0x0Fu);
    fprintf(file, "  %sFirmwareRevision=%s\n", keyPrefix, sFirmwareRevision());
    fprintf(file, "  %sManufacturerID=0x%05lX\n", keyPrefix, static_cast<unsigned long>(ManufacturerId()));
    fprintf(file, "  %sProductID=0x%04X\n", keyPrefix, ProductId());
    fprintf(file, "  %sAuxFWRevInfo=%s\n\n", keyPrefix, sAuxFWRevInfo());
}

IPMI_GUID::IPMI_GUID()
{
    // All bytes FFh mark a GUID that has not been filled, which Valid tests for.
    memset(Bytes, 0xFF, sizeof Bytes);
}

// Any single byte other than FFh makes the GUID valid.
bool IPMI_GUID::Valid() const
{
    for (uint8_t b : Bytes) {
        if (b != 0xFF) {
            return true;
        }
    }
    return false;
}

const char* IPMI_GUID::sGuid() const
{
    static char text[40];
    if (!Valid()) {
        // An invalid GUID prints as "-" and leaves the static buffer untouched.
        return "-";
    }
    const uint8_t* b = Bytes;
    // The groups go out from the highest bytes down. Bytes 12-15, 10-11 and 8-9 keep ascending
    // order inside their groups, while 7-6 and 5-0 descend. The 36 characters and the terminator
    // fit the 40-byte buffer.
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[12], b[13],
             b[14], b[15], b[10], b[11], b[8], b[9], b[7], b[6], b[5], b[4], b[3], b[2], b[1], b[0]);
    return text;
}
