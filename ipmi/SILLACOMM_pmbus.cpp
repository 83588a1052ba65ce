// Power-supply PMBus inventory: the OEM I2C write-read through the BMC and the manufacturer
// texts of the power supplies and PMBus controllers that a product carries.
#include "SILLACOMM_pmbus.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "DEB.h"
#include "IPMICOMM.h"
#include "STRTRIM.h"

namespace {

constexpr uint8_t kCmdOem = 0xF5;
// Operation byte of the extended write-read, sent with kCmdOem by VdExtendedMasterWriteRead.
constexpr uint8_t kSubExtendedWriteRead = 0x8C;

struct PMBusValue {
    uint8_t command;
    const char* designation;
};

// PMBus command codes, indexed 0 to 7 as in Value[device][index]; each is read back as an SMBus
// block.
constexpr PMBusValue kValues[PMBUS_INVENTORY_INFO::kValues] = {
    {0x99, "MFR_ID"},     {0x9A, "MFR_MODEL"},  {0x9B, "MFR_REVISION"}, {0x9C, "MFR_LOCATION"},
    {0x9D, "MFR_DATE"},   {0x9E, "MFR_SERIAL"}, {0xAD, "IC_DEVICE_ID"}, {0xAE, "IC_DEVICE_REV"},
};

struct PMBusDevice {
    uint8_t kind;
    uint8_t bus;
    uint8_t slave;  // 8-bit form
};

struct PMBusProduct {
    uint16_t products[2];
    // Each device is a kind, a bus and an 8-bit slave address, where kind 1 is a power supply and
    // 2 a PMBus controller. A product with fewer devices leaves the rest zero, which ends the
    // list.
    PMBusDevice devices[PMBUS_INVENTORY_INFO::kDevices];  // ends at the first kind 0
};

// Each entry names two product IDs that share the same device list.
constexpr PMBusProduct kProducts[] = {
    {{1091, 1171}, {{1, 8, 0xB0}, {1, 9, 0xB2}, {1, 10, 0xB0}, {1, 11, 0xB2}}},
    {{1061, 1062}, {{2, 2, 0x80}}},
    {{1059, 1063}, {{2, 6, 0xB0}, {2, 6, 0xB2}}},
};

constexpr uint8_t kModel = 1;  // MFR_MODEL
// An SMBus block holds at most 255 bytes; above 253 the second read would not fit its
// length byte and the two more read, so such a value is left out.
constexpr unsigned kMostBlockLength = 253;

}  // namespace

PMBUS_INVENTORY_INFO::PMBUS_INVENTORY_INFO()
{
    // All kinds and texts start zeroed, so unfilled devices read as absent and their values as
    // empty.
    memset(Kind, 0, sizeof Kind);
    memset(Value, 0, sizeof Value);
}

uint8_t PMBUS_INVENTORY_INFO::Command(uint16_t index)
{
    return index < kValues ? ::kValues[index].command : 0;
}

const char* PMBUS_INVENTORY_INFO::sDesignation(uint16_t index)
{
    return index < kValues ? ::kValues[index].designation : "?";
}

const char* PMBUS_INVENTORY_INFO::sValue(uint16_t device, uint16_t index) const
{
    // The range and kind checks come first, so callers can loop over every device and value pair.
    if (device >= kDevices || index >= kValues || Kind[device] == 0)
        return "";
    return Value[device][index];
}

void PMBUS_INVENTORY_INFO::Dump() const
{
    for (uint16_t device = 0; device < kDevices; ++device) {
        if (Kind[device] == 0)
            continue;
        // Devices are numbered from 1, and only nonempty values are printed.
        printf("PMBus Controller %u:\n", device + 1u);
        for (uint16_t index = 0; index < kValues; ++index)
            if (*sValue(device, index))
                printf("  %-13.13s = \"%s\"\n", sDesignation(index), sValue(device, index));
        printf("\n");
    }
}

void PMBUS_INVENTORY_INFO::SCD(FILE* file) const
{
    for (uint16_t device = 0; device < kDevices; ++device) {
        if (Kind[device] == 0)
            continue;
        // One section is written per present device, named by kind, with each nonempty value as
        // key="text". A power supply with a model also gets a TYPCONTROLPSU line repeating it,
        // followed by a blank line.
        fprintf(file, Kind[device] == 1 ? "[PowerSupply%u]\n" : "[PMBusController%u]\n", device + 1u);
        for (uint16_t index = 0; index < kValues; ++index)
            if (*sValue(device, index))
                fprintf(file, "  %s=\"%s\"\n", sDesignation(index), sValue(device, index));
        if (Kind[device] == 1 && *sValue(device, kModel))
            fprintf(file, "  TYPCONTROLPSU=\"%s\"\n\n", sValue(device, kModel));
    }
}

uint16_t CIPMI_COMM::VdExtendedMasterWriteRead(uint16_t bus, uint16_t slaveAddress, uint16_t writeCount,
                                               uint16_t readCount, const uint8_t* writeData, uint8_t* readData)
{
    if (!IsSysId(15, 16, 0))
        return IPMI_ERR_NOT_SUPPORTED;
    vestrimo::dprintf("VdExtendedMasterWriteRead(Port=%u, SlaveAddress=0x%02X)\n", bus, slaveAddress);
    // Both counts must fit in one request byte.
    if ((writeCount && !writeData) || (readCount && !readData) || readCount > 0xFF || writeCount > 0xFF)
        return IPMI_ERR_NO_MEMORY;
    // Parameters are 0x01, bus, slave, 0x00, the read count and then the written bytes. The reply
    // carries three bytes before the read data.
    std::unique_ptr<uint8_t[]> params(new (std::nothrow) uint8_t[5 + writeCount]);
    std::unique_ptr<uint8_t[]> response(new (std::nothrow) uint8_t[3 + readCount]);
    if (!params || !response)
        return IPMI_ERR_NO_MEMORY;
    uint8_t* p = params.get();
    p[0] = 0x01;
    p[1] = uint8_t(bus);
    p[2] = uint8_t(slaveAddress);
    p[3] = 0x00;
    p[4] = uint8_t(readCount);
    if (writeCount)
        memcpy(p + 5, writeData, writeCount);
    uint16_t got = 0;
    const uint16_t ret = OemRequest(IPMI_NETFN_OEM, kCmdOem, kSubExtendedWriteRead, p, uint16_t(5 + writeCount),
                                    uint16_t(3 + readCount), response.get(), &got);
    if (ret != 0)
        return ret;
    // A reply without all readCount data bytes after the three leading bytes returns 4.
    if (got < readCount + 3)
        return 4;
    if (readCount)
        memcpy(readData, response.get() + 3, readCount);
    return 0;
}

uint16_t CIPMI_COMM::VdGetPMBusInfo(PMBUS_INVENTORY_INFO* info)
{
    if (!info)
        return IPMI_ERR_NO_MEMORY;
    const uint16_t product = DeviceId.ProductId();
    const PMBusProduct* list = nullptr;
    // If a product ID appeared in more than one entry, the last one would be used. An unknown
    // product returns 0 and leaves info as it was.
    for (const PMBusProduct& p : kProducts)
        if (p.products[0] == product || p.products[1] == product)
            list = &p;
    if (!list)
        return 0;

    // Kind is copied from the table first and cleared again if none of the eight values could be
    // read.
    for (uint16_t i = 0; i < PMBUS_INVENTORY_INFO::kDevices && list->devices[i].kind; ++i) {
        const PMBusDevice& device = list->devices[i];
        info->Kind[i] = device.kind;
        bool any = false;
        for (uint16_t index = 0; index < PMBUS_INVENTORY_INFO::kValues; ++index) {
            const uint8_t command = PMBUS_INVENTORY_INFO::Command(index);
            uint8_t block[2 + 0xFF];
            // The first read takes one byte, the SMBus block count.
            if (VdExtendedMasterWriteRead(device.bus, device.slave, 1, 1, &command, block) != 0 ||
                block[0] > kMostBlockLength)
                continue;
            // The second read asks for the count byte, the text and one byte more, and the text is
            // cut to 32 characters. For example, a count of 40 gives length 32 and a 34-byte read,
            // of which bytes 1 to 32 are kept.
            const unsigned length = std::min<unsigned>(block[0], PMBUS_INVENTORY_INFO::kValueSize - 1);
            if (VdExtendedMasterWriteRead(device.bus, device.slave, 1, uint16_t(length + 2), &command, block) != 0)
                continue;
            char* value = info->Value[i][index];
            memcpy(value, block + 1, length);
            value[length] = 0;
            // Every character outside 20h-7Eh and every quote becomes '_'; blanks stay.
            strtrim(nullptr, value, 0, 0);
            any = true;
        }
        if (!any)
            info->Kind[i] = 0;
    }
    return 0;
}
