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

// Transport result words (command-layer codes and 100h + cc are elsewhere).
enum : uint16_t {
    IPMI_OK = 0,
    IPMI_ERR_TRANSPORT_TYPE = 1,
    IPMI_ERR_NETFN = 2,
    IPMI_ERR_CMD = 3,
    IPMI_ERR_SHORT_RESPONSE = 4,
    IPMI_ERR_RESOLVE = 17,
    IPMI_ERR_SOCKET = 18,
    IPMI_ERR_BIND = 20,
    IPMI_ERR_PASSWORD_LENGTH = 21,
    IPMI_ERR_REQUEST_LENGTH = 22,
    IPMI_ERR_SEND = 23,
    IPMI_ERR_TIMEOUT = 24,
    IPMI_ERR_RECEIVE = 25,
    IPMI_ERR_BAD_DATAGRAM = 26,
    IPMI_ERR_RESPONSE_LENGTH = 27,
    IPMI_ERR_NO_MD5 = 28,
    IPMI_ERR_USER_LENGTH = 29,
    IPMI_ERR_PRIVILEGE = 30,
    IPMI_ERR_DEVICE_OPEN = 48,
    IPMI_ERR_DEVICE_EVENTS = 49,
    IPMI_ERR_DEVICE_SEND = 50,
    IPMI_ERR_DEVICE_WAIT = 51,
    IPMI_ERR_DEVICE_NOT_READABLE = 52,
    IPMI_ERR_DEVICE_RECEIVE = 53,
    IPMI_ERR_DEVICE_EMPTY = 54,
    IPMI_ERR_COMPLETION_CODE = 0x100,
    // Inside the LAN receive only: a well-formed datagram that is not the reply to the request
    // (other rqSeq, session, authentication or sender). It is dropped and the wait goes on;
    // no exchange ever returns it.
    IPMI_LAN_NOT_OUR_REPLY = 0xFFFF,
};

// What a transport is, whatever number its build gives it.
enum class IPMI_TRANSPORT_KIND { None, OpenIPMI, Lan, Wmi, Imb };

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
    // The kind behind TransportType(); the Linux numbers unless a transport says otherwise.
    virtual IPMI_TRANSPORT_KIND Kind() const
    {
        switch (TransportType()) {
        case IPMI_TRANSPORT_OPENIPMI: return IPMI_TRANSPORT_KIND::OpenIPMI;
        case IPMI_TRANSPORT_LAN: return IPMI_TRANSPORT_KIND::Lan;
        default: return IPMI_TRANSPORT_KIND::None;
        }
    }
    // Results of this transport that the command layer repeats besides its own list.
    virtual bool Repeats(uint16_t) const { return false; }
    // A transport that reaches other controllers by itself sends the request to target and
    // returns true with *result; false: the command layer bridges it.
    virtual bool SendToResponder(uint16_t, uint16_t, uint8_t, uint16_t, uint16_t*, uint8_t*, uint16_t*)
    {
        return false;
    }
    // Start-up's hook after the SDR table is read: the first management controller locator
    // record (null when there is none).
    virtual void TakeBmcAddressFromSdr(const uint8_t*) {}

protected:
    ~IPMI_TRANSPORT() = default;
};
