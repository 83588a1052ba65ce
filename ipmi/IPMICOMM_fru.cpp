// FRU devices through their locator records: logical FRU devices by the FRU inventory
// commands, EEPROMs on a private I2C bus of the BMC by Master Write-Read.
#include <algorithm>
#include <cstring>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

// Network functions with LUN 0 in the low two bits; callers OR a LUN into them.
constexpr uint16_t kNetFnStorage = 0x28;
constexpr uint16_t kNetFnApp = 0x18;
constexpr uint8_t kGetFruAreaInfo = 0x10;
constexpr uint8_t kReadFruData = 0x11;
constexpr uint8_t kWriteFruData = 0x12;
constexpr uint8_t kMasterWriteRead = 0x52;
// Bytes per Read FRU Data or Master Write-Read read; kWritePiece bytes go per Write FRU Data.
constexpr uint16_t kReadPiece = 16;
constexpr uint16_t kWritePiece = 8;
// Pause after each one-byte PROM write, so writing n bytes waits about n * 50 ms: 256 bytes wait
// 12.8 s.
constexpr uint32_t kPromByteWaitMs = 50;

// EEPROM size by IPMI device type 08h to 0Fh.
constexpr uint16_t kPromBytes[] = {128, 256, 512, 1024, 2048, 2048, 4096, 8192};

// Returns false for types outside 08h-0Fh and leaves *size untouched. Type 0Bh gives 1024.
bool PromSize(uint16_t deviceType, uint16_t* size)
{
    if (deviceType < 0x08 || deviceType > 0x0F) {
        return false;
    }
    *size = kPromBytes[deviceType - 0x08];
    return true;
}

// Bus byte and slave address of one PROM access: the offset bits above the low 8 travel in
// the slave address.
void PromAddress(uint8_t* request, uint16_t busId, uint16_t slaveAddress, unsigned offset)
{
    // The bus ID goes into bits 3-1 with bit 0 left 0, so bus 2 gives 04h.
    request[0] = uint8_t(busId << 1);
    // Offset 1F3h on slave A0h: 1F3h >> 8 = 1, shifted to 2, gives A2h. Only offset bits 7-0
    // travel in the data byte.
    request[1] = uint8_t(slaveAddress | ((offset >> 8) << 1));
}

}  // namespace

namespace {

// Where a locator's FRU data lives: a logical FRU device at an IPMB address, or a PROM on a
// private bus of the BMC.
struct FruRoute {
    // None means the record names no FRU data: reads then return zero bytes, and writes fail.
    enum Kind { None, Inventory, Prom } kind = None;
    uint16_t address = 0;
    uint16_t lun = 0;
    uint16_t fruId = 0;
    uint16_t bus = 0;
    uint16_t slave = 0;
    // IPMI device type code from the locator, which PromSize maps to a byte count.
    uint16_t deviceType = 0;
};

// For a FRU locator, bit 7 of byte 7 picks a logical device over a PROM, bits 4-3 give the LUN and
// bits 2-0 the bus. Byte 6 is the FRU ID or the slave address. A controller locator with FRU data
// becomes FRU ID 0, LUN 0 at its controller's address.
FruRoute RouteOf(const CIPMI_COMM& comm, const IPMI_SDR* locator)
{
    const uint8_t* b = locator->Bytes;
    FruRoute route;
    if (locator->Type() == IPMI_SDR::FruLocator) {
        route.lun = (b[7] >> 3) & 0x03;
        if (b[7] & 0x80) {
            route.kind = FruRoute::Inventory;
            route.address = comm.ControllerAddress(locator);
            route.fruId = b[6];
        } else {
            route.kind = FruRoute::Prom;
            route.bus = b[7] & 0x07;
            route.slave = b[6] & 0xFE;
            route.deviceType = b[10];
        }
    } else if (locator->IsType12hWithFRU()) {
        route.kind = FruRoute::Inventory;
        route.address = comm.ControllerAddress(locator);
    }
    return route;
}

}  // namespace

// *length is in/out: the room in buffer on entry, the bytes read on return.
uint16_t CIPMI_COMM::ReadFRUInformation(IPMI_SDR* locator, uint16_t* length, uint8_t* buffer)
{
    const FruRoute r = RouteOf(*this, locator);
    switch (r.kind) {
    case FruRoute::Inventory: return ReadFRUInventoryData(r.address, r.lun, r.fruId, length, buffer);
    case FruRoute::Prom: return MasterReadI2CProm(r.lun, r.bus, r.slave, r.deviceType, length, buffer);
    // A record without FRU data reads as zero bytes, not as an error.
    default: *length = 0; return IPMI_OK;
    }
}

uint16_t CIPMI_COMM::WriteFRUInformation(IPMI_SDR* locator, uint16_t length, uint8_t* buffer)
{
    const FruRoute r = RouteOf(*this, locator);
    switch (r.kind) {
    case FruRoute::Inventory: return WriteFRUInventoryData(r.address, r.lun, r.fruId, length, buffer);
    case FruRoute::Prom: return MasterWriteI2CProm(r.lun, r.bus, r.slave, r.deviceType, length, buffer);
    default: return IPMI_ERR_NOT_A_FRU_LOCATOR;
    }
}

uint16_t CIPMI_COMM::ReadLocatorImage(void* source, uint16_t* length, uint8_t* buffer)
{
    // source must point to a FRU_LOCATOR_SOURCE. The read runs on its comm with its locator,
    // whatever object this is called on.
    FRU_LOCATOR_SOURCE* from = static_cast<FRU_LOCATOR_SOURCE*>(source);
    return from->comm->ReadFRUInformation(from->locator, length, buffer);
}

// The area size and access mode of a logical FRU device; *wordAccess tells whether offsets
// count in words.
static uint16_t AreaInfo(CIPMI_COMM* comm, uint16_t address, uint16_t lun, uint16_t fruId, uint16_t* size,
                         bool* wordAccess)
{
    dprintf("GetFRUInventoryAreaInfo(FruDeviceId=0x%02X)\n", fruId);
    uint8_t info[3] = {uint8_t(fruId)};
    uint16_t got = sizeof info;
    // One buffer carries the one-byte request and the three-byte reply.
    uint16_t ret = comm->ExecuteCommand(address, uint16_t(kNetFnStorage | lun), kGetFruAreaInfo, 1, &got, info);
    if (ret != IPMI_OK) {
        return ret;
    }
    // The reply holds the size in bytes 0-1, low first, and the word-access flag in bit 0 of byte
    // 2.
    if (got < 3) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    *size = uint16_t(info[0] | info[1] << 8);
    // Platforms 4 and 5 report word access but take byte offsets.
    *wordAccess = (info[2] & 0x01) && !comm->IsSysId(4, 5, 0);
    return IPMI_OK;
}

// Clips *length to the area size, then reads 16-byte pieces: *length 40 gives pieces at 0, 16 and
// 32 of 16, 16 and 8 bytes. If a piece fails, the error is returned with the earlier pieces
// already in buffer and *length left at the clipped value.
uint16_t CIPMI_COMM::ReadFRUInventoryData(uint16_t address, uint16_t lun, uint16_t fruId, uint16_t* length,
                                          uint8_t* buffer)
{
    uint16_t size = 0;
    bool words = false;
    uint16_t ret = AreaInfo(this, address, lun, fruId, &size, &words);
    if (ret != IPMI_OK) {
        return ret;
    }
    *length = std::min(*length, size);
    for (unsigned offset = 0; offset < *length; offset += kReadPiece) {
        dprintf("ReadFRUInventoryData(FruDeviceId=0x%02X, Offset=%u)\n", fruId, offset);
        const uint8_t count = uint8_t(std::min<unsigned>(*length - offset, kReadPiece));
        // In word mode the offset sent is halved, so byte offset 32 goes out as 16.
        const unsigned at = words ? offset / 2 : offset;
        // The request is FRU ID, offset low then high, and count. The same buffer takes the reply,
        // a count byte followed by the data, hence count + 1 bytes of room.
        uint8_t piece[kReadPiece + 1] = {uint8_t(fruId), uint8_t(at), uint8_t(at >> 8), count};
        uint16_t got = uint16_t(count + 1);
        if ((ret = ExecuteCommand(address, uint16_t(kNetFnStorage | lun), kReadFruData, 4, &got, piece)) !=
            IPMI_OK) {
            return ret;
        }
        // A reply shorter than asked ends the read with an error instead of leaving a gap in
        // buffer.
        if (got < count + 1u) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        memcpy(buffer + offset, piece + 1, count);
    }
    return IPMI_OK;
}

// Writes 8-byte pieces, each sent as FRU ID, offset low and high, then the data. length is first
// clipped to the area size, so bytes beyond it are not sent.
uint16_t CIPMI_COMM::WriteFRUInventoryData(uint16_t address, uint16_t lun, uint16_t fruId, uint16_t length,
                                           uint8_t* buffer)
{
    uint16_t size = 0;
    bool words = false;
    uint16_t ret = AreaInfo(this, address, lun, fruId, &size, &words);
    if (ret != IPMI_OK) {
        return ret;
    }
    length = std::min(length, size);
    for (unsigned offset = 0; offset < length; offset += kWritePiece) {
        dprintf("WriteFRUInventoryData(FruDeviceId=0x%02X, Offset=%u)\n", fruId, offset);
        const unsigned count = std::min<unsigned>(length - offset, kWritePiece);
        const unsigned at = words ? offset / 2 : offset;
        uint8_t piece[3 + kWritePiece] = {uint8_t(fruId), uint8_t(at), uint8_t(at >> 8)};
        memcpy(piece + 3, buffer + offset, count);
        // Room for a one-byte reply; its content is not used.
        uint16_t got = 1;
        if ((ret = ExecuteCommand(address, uint16_t(kNetFnStorage | lun), kWriteFruData, uint16_t(3 + count), &got,
                                  piece)) != IPMI_OK) {
            return ret;
        }
    }
    return IPMI_OK;
}

// Clips *length to the size of the device type, then reads up to 16 bytes per Master Write-Read.
// Each read writes the low offset byte and reads count bytes, and the reply lands at piece[0]. An
// unknown type fails before any command is sent.
uint16_t CIPMI_COMM::MasterReadI2CProm(uint16_t lun, uint16_t busId, uint16_t slaveAddress, uint16_t deviceType,
                                       uint16_t* length, uint8_t* buffer)
{
    uint16_t size = 0;
    if (!PromSize(deviceType, &size)) {
        return IPMI_ERR_FRU_DEVICE_TYPE;
    }
    *length = std::min(*length, size);
    for (unsigned offset = 0; offset < *length; offset += kReadPiece) {
        const uint8_t count = uint8_t(std::min<unsigned>(*length - offset, kReadPiece));
        uint8_t piece[kReadPiece] = {};
        PromAddress(piece, busId, slaveAddress, offset);
        // The request is bus, slave with the high offset bits, read count, then one written byte:
        // the low offset.
        piece[2] = count;
        piece[3] = uint8_t(offset);
        uint16_t got = count;
        uint16_t ret = ExecuteCommand(uint16_t(kNetFnApp | lun), kMasterWriteRead, 4, &got, piece);
        if (ret != IPMI_OK) {
            return ret;
        }
        if (got < count) {
            return IPMI_ERR_SHORT_RESPONSE;
        }
        memcpy(buffer + offset, piece, count);
    }
    return IPMI_OK;
}

// One Master Write-Read per byte, with read count 0, then the offset and the byte, each followed
// by the wait.
uint16_t CIPMI_COMM::MasterWriteI2CProm(uint16_t lun, uint16_t busId, uint16_t slaveAddress, uint16_t deviceType,
                                        uint16_t length, uint8_t* buffer)
{
    uint16_t size = 0;
    if (!PromSize(deviceType, &size)) {
        return IPMI_ERR_FRU_DEVICE_TYPE;
    }
    // Bytes past the PROM's end would land on other devices of the bus.
    length = std::min(length, size);
    for (unsigned offset = 0; offset < length; ++offset) {
        uint8_t request[5];
        PromAddress(request, busId, slaveAddress, offset);
        request[2] = 0;
        request[3] = uint8_t(offset);
        request[4] = buffer[offset];
        uint16_t got = 0;
        uint16_t ret = ExecuteCommand(uint16_t(kNetFnApp | lun), kMasterWriteRead, sizeof request, &got, request);
        if (ret != IPMI_OK) {
            return ret;
        }
        IpmiSleepMs(kPromByteWaitMs);
    }
    return IPMI_OK;
}
