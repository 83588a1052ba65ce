// The IPMI transport of the Linux build: the OpenIPMI device or an IPMI 1.5 LAN session
// (RMCP, UDP port 623, MD5 authentication).
#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

#include "IPMITRANSPORT.h"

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

enum : uint8_t {
    IPMI_AUTH_NONE = 0,
    IPMI_AUTH_MD5 = 2,
};

constexpr uint16_t IPMI_LAN_MAX_REQUEST_DATA = 248;

// The rqSeq values a LAN reply may carry to belong to the request just sent: one bit per value.
inline uint64_t RqSeqBit(unsigned rqSeq)
{
    return uint64_t(1) << (rqSeq & 63);
}
constexpr uint64_t IPMI_ANY_RQSEQ = ~uint64_t(0);

// How long a LAN receive waits for the reply, in milliseconds (5 s; tests shorten it).
extern int IpmiLanReceiveTimeoutMs;

// IPMB request message: rsSA, netFn/rsLUN, check 1, rqSA, rqSeq/rqLUN, cmd, data..., check 2.
struct IPMI_REQUEST {
    uint8_t Bytes[6 + IPMI_LAN_MAX_REQUEST_DATA + 1];
    void BuildChecksums(uint16_t dataLength);
};

// IPMB response message: rqSA, netFn/rqLUN, check 1, rsSA, rqSeq/rsLUN, cmd, cc, data..., check 2.
struct IPMI_RESPONSE {
    uint8_t Bytes[256 + 8];
    bool ChecksumsValid(uint16_t dataLength) const;
};

// 8-bit two's complement of the byte sum, so that data plus it sum to 0 modulo 256.
uint8_t ZeroChecksum(const uint8_t* data, size_t length);

class CIPMI_INTERFACE : public IPMI_TRANSPORT {
public:
    uint32_t Type;
    uint16_t BmcAddr;
    int32_t DeviceDescriptor;
    int32_t Socket;
    sockaddr_storage PeerAddress;
    uint8_t Password[16];
    uint8_t AuthType;
    uint32_t SessionId;
    uint32_t SessionSequenceNumber;
    uint16_t RqSeq;

    CIPMI_INTERFACE();
    ~CIPMI_INTERFACE();
    CIPMI_INTERFACE(const CIPMI_INTERFACE&) = delete;
    CIPMI_INTERFACE& operator=(const CIPMI_INTERFACE&) = delete;

    uint16_t InitializeInterface(const char* host, const char* user, const char* password,
                                 uint8_t privilegeLevel);
    uint16_t SendRequestReceiveResponseMessage(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                               uint16_t* length, uint8_t* buffer) override;
    uint16_t BmcAddress() const override { return BmcAddr; }
    uint32_t TransportType() const override { return Type; }

    static uint16_t CheckResponse(uint16_t reqNetFnLun, uint8_t reqCmd, uint16_t rspNetFnLun,
                                  uint8_t rspCmd, uint8_t completionCode);

    // LAN path.
    uint16_t InitializeInterfaceLAN(const char* host, const char* user, const char* password,
                                    uint8_t privilegeLevel);
    // The session set-up on the open socket: challenge, MD5 activation, privilege level.
    uint16_t OpenSessionLAN(const char* user, const char* password, uint8_t privilegeLevel);
    void ReleaseInterfaceLAN();
    uint16_t SendRequestReceiveResponseMessageLAN(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                                  uint16_t* length, uint8_t* buffer);
    // Waits for the reply whose rqSeq is one of rqSeqs (RqSeqBit), from the BMC's address and port;
    // other datagrams are dropped while the wait goes on.
    uint16_t ReceiveResponseMessageLAN(uint64_t rqSeqs, uint16_t* netFnLun, uint8_t* cmd,
                                       uint8_t* completionCode, uint16_t* length, uint8_t* data,
                                       uint8_t* rawCopy);
    // Checks one received datagram and takes its response apart (no socket involved).
    // IPMI_LAN_NOT_OUR_REPLY: another authentication type, session ID, authentication code, or an
    // rqSeq outside rqSeqs; nothing is copied then.
    uint16_t ParseResponseDatagram(const uint8_t* datagram, size_t datagramLength, uint64_t rqSeqs,
                                   uint16_t* netFnLun, uint8_t* cmd, uint8_t* completionCode,
                                   uint16_t* length, uint8_t* data, uint8_t* rawCopy);
    // True when a datagram's sender is the BMC's address and port.
    bool IsPeer(const sockaddr_storage& sender) const;
    // Builds a request datagram into out (at least 37 + 248 bytes); returns its length.
    size_t BuildRequestDatagram(uint16_t netFnLun, uint8_t cmd, const uint8_t* data,
                                uint16_t dataLength, uint8_t* out);
    const uint8_t* BuildMsgAuthCode(uint32_t sessionSequenceNumber, const uint8_t* message,
                                    size_t messageLength);

    // Local OpenIPMI device path.
    uint16_t InitializeInterfaceOpenIPMI();
    void ReleaseInterfaceOpenIPMI();
    uint16_t SendRequestReceiveResponseMessageOpenIPMI(uint16_t netFnLun, uint8_t cmd,
                                                       uint16_t reqLength, uint16_t* length,
                                                       uint8_t* buffer);

private:
    uint16_t SessionCommand(uint8_t cmd, uint16_t reqLength, uint16_t room, uint16_t* length,
                            uint8_t* buffer);
};

// Little-endian 32-bit fields of the LAN session header.
inline uint32_t GetLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
