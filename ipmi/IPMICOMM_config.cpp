// LAN, serial/modem, PEF and boot option configuration parameters as raw byte strings; what
// the parameters mean is the callers' concern.
#include <cstring>

#include "DEB.h"
#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"

using vestrimo::dprintf;

namespace {

// Command codes sent with the network functions the wrappers below pass: transport for LAN and
// serial, sensor for PEF, chassis for boot options.
constexpr uint8_t kSetLanConfig = 0x01;
constexpr uint8_t kGetLanConfig = 0x02;
constexpr uint8_t kSetSerialConfig = 0x10;
constexpr uint8_t kGetSerialConfig = 0x11;
constexpr uint8_t kSetPefConfig = 0x12;
constexpr uint8_t kSetBootOptions = 0x08;

constexpr uint16_t kGetRoom = 21;  // parameter revision and 20 data bytes
// Most data bytes a set request may carry after its head; a two-byte head plus 20 bytes makes 22,
// which fits the 23-byte request buffer in SetConfigParm.
constexpr uint16_t kMostChannelData = 20;
// The PEF head is one byte, so 21 data bytes also make a 22-byte request.
constexpr uint16_t kMostPefData = 21;
constexpr uint16_t kMostBootData = 20;

}  // namespace

// *length is in/out: on entry the room in data, on return the bytes copied, never more than the
// reply holds after its revision byte. The 4-byte request and the reply share one buffer. Example:
// *length 16 and a 6-byte reply give *length 5 and copy buffer[1] to buffer[5].
uint16_t CIPMI_COMM::GetConfigParm(uint16_t netFnLun, uint8_t cmd, uint16_t channel, uint16_t parameter,
                                   uint16_t setSelector, uint16_t* length, uint8_t* data)
{
    // A null data is accepted only when no bytes are asked for.
    if (!length || (!data && *length)) {
        return IPMI_ERR_NO_MEMORY;
    }
    // The fourth request byte is always sent as 0.
    uint8_t buffer[kGetRoom] = {uint8_t(channel), uint8_t(parameter), uint8_t(setSelector), 0x00};
    uint16_t got = kGetRoom;
    const uint16_t ret = ExecuteCommand(netFnLun, cmd, 4, &got, buffer);
    if (ret != IPMI_OK) {
        return ret;
    }
    // An empty reply lacks even the revision byte, and got - 1 would wrap around.
    if (got == 0) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    // The first byte is the parameter revision.
    if (got < *length + 1u) {
        *length = uint16_t(got - 1);
    }
    memcpy(data, buffer + 1, *length);
    return IPMI_OK;
}

// Sends head and data back to back as one request and keeps no reply data. Any length above most
// is rejected before anything is sent.
uint16_t CIPMI_COMM::SetConfigParm(uint16_t netFnLun, uint8_t cmd, const uint8_t* head, uint16_t headLength,
                                   uint16_t most, uint16_t length, const uint8_t* data)
{
    if (length > most) {
        return IPMI_ERR_SHORT_RESPONSE;
    }
    if (!data && length) {
        return IPMI_ERR_NO_MEMORY;
    }
    uint8_t request[2 + kMostPefData] = {};
    memcpy(request, head, headLength);
    if (length) {
        memcpy(request + headLength, data, length);
    }
    uint16_t room = 0;
    return ExecuteCommand(netFnLun, cmd, uint16_t(headLength + length), &room, request);
}

uint16_t CIPMI_COMM::GetLANConfigParm(uint16_t channel, uint16_t parameter, uint16_t setSelector, uint16_t* length,
                                      uint8_t* data)
{
    dprintf("GetLANConfigParm(Channel=%u, ParmSelector=%u)\n", channel, parameter);
    return GetConfigParm(IPMI_NETFN_TRANSPORT, kGetLanConfig, channel, parameter, setSelector, length, data);
}

uint16_t CIPMI_COMM::SetLANConfigParm(uint16_t channel, uint16_t parameter, uint16_t length, const uint8_t* data)
{
    dprintf("SetLANConfigParm(Channel=%u, ParmSelector=%u)\n", channel, parameter);
    const uint8_t head[] = {uint8_t(channel), uint8_t(parameter)};
    // Channel and selector are cut to one byte each, so channel 101h goes out as 01h.
    return SetConfigParm(IPMI_NETFN_TRANSPORT, kSetLanConfig, head, sizeof head, kMostChannelData, length, data);
}

uint16_t CIPMI_COMM::GetSerialConfigParm(uint16_t channel, uint16_t parameter, uint16_t setSelector,
                                         uint16_t* length, uint8_t* data)
{
    return GetConfigParm(IPMI_NETFN_TRANSPORT, kGetSerialConfig, channel, parameter, setSelector, length, data);
}

uint16_t CIPMI_COMM::SetSerialConfigParm(uint16_t channel, uint16_t parameter, uint16_t length, const uint8_t* data)
{
    const uint8_t head[] = {uint8_t(channel), uint8_t(parameter)};
    return SetConfigParm(IPMI_NETFN_TRANSPORT, kSetSerialConfig, head, sizeof head, kMostChannelData, length, data);
}

uint16_t CIPMI_COMM::SetPEFConfigParm(uint16_t parameter, uint16_t length, const uint8_t* data)
{
    const uint8_t head[] = {uint8_t(parameter)};
    // The PEF head has no channel byte, only the parameter selector.
    return SetConfigParm(IPMI_NETFN_SENSOR, kSetPefConfig, head, sizeof head, kMostPefData, length, data);
}

uint16_t CIPMI_COMM::SetSystemBootOptions(uint16_t parameter, uint16_t length, const uint8_t* data)
{
    dprintf("SetSystemBootOptions(ParmSelector=%u)\n", parameter);
    const uint8_t head[] = {uint8_t(parameter)};
    return SetConfigParm(IPMI_NETFN_CHASSIS, kSetBootOptions, head, sizeof head, kMostBootData, length, data);
}
