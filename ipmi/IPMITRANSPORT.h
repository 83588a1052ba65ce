// What the command layer needs of a transport: one request out, its response back.
// The Linux transport and the later Windows transports implement it; tests plug a scripted one.
#pragma once
#include <cstdint>

enum : uint32_t {
    IPMI_TRANSPORT_NONE = 0,
    IPMI_TRANSPORT_OPENIPMI = 1,
    IPMI_TRANSPORT_LAN = 2,
};

// netFn/LUN bytes (netFn shifted left by 2, LUN 0) of the command groups in use.
enum : uint16_t {
    IPMI_NETFN_CHASSIS = 0x00,
    IPMI_NETFN_SENSOR = 0x10,
    IPMI_NETFN_APP = 0x18,
    IPMI_NETFN_FIRMWARE = 0x20,
    IPMI_NETFN_STORAGE = 0x28,
    IPMI_NETFN_TRANSPORT = 0x30,
    IPMI_NETFN_OEM = 0xB8,
};

class IPMI_TRANSPORT {
public:
    // netFnLun and cmd address the command; reqLength request data bytes go out in buffer;
    // *length holds the buffer's response capacity on input and the response data length
    // (without the completion code) on output. Returns the 16-bit result word.
    virtual uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd,
                                                       uint16_t reqLength, uint16_t* length,
                                                       uint8_t* buffer) = 0;
    // Responder address of every request; a target equal to it is the BMC itself.
    virtual uint16_t BmcAddress() const = 0;
    virtual uint32_t TransportType() const = 0;
    // The rqSeq of the request sent last, where the transport numbers its requests (LAN);
    // -1 where it does not.
    virtual int LastRequestRqSeq() const { return -1; }

protected:
    ~IPMI_TRANSPORT() = default;
};
