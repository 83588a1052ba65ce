// The IPMI 1.5 LAN session as far as it is the same on every system: the RMCP/IPMI datagram
// of a request, the checks of a reply datagram, the MD5 authentication code and the session
// set-up. The socket side lives with each system's transport.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IPMITRANSPORT.h"

enum : uint8_t {
    IPMI_AUTH_NONE = 0,
    IPMI_AUTH_MD5 = 2,
};

constexpr uint16_t IPMI_LAN_MAX_REQUEST_DATA = 248;
// RMCP header, session header with authentication code, length byte, IPMB framing, data.
constexpr size_t IPMI_LAN_MAX_REQUEST_DATAGRAM = 13 + 16 + 1 + 7 + IPMI_LAN_MAX_REQUEST_DATA;
// How long a LAN receive waits for the reply, in milliseconds (5 s; tests shorten it).
extern int IpmiLanReceiveTimeoutMs;
// Receive buffer of one reply datagram.
constexpr size_t IPMI_LAN_MAX_RECEIVE = 1000;

// The rqSeq values a LAN reply may carry to belong to the request just sent: one bit per value.
inline uint64_t RqSeqBit(unsigned rqSeq)
{
    return uint64_t(1) << (rqSeq & 63);
}
constexpr uint64_t IPMI_ANY_RQSEQ = ~uint64_t(0);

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

class IPMI_LAN_FRAME {
public:
    uint8_t Password[16];
    uint8_t AuthType;
    uint32_t SessionId;
    uint32_t SessionSequenceNumber;
    uint16_t RqSeq;

    IPMI_LAN_FRAME();

    static uint16_t CheckResponse(uint16_t reqNetFnLun, uint8_t reqCmd, uint16_t rspNetFnLun,
                                  uint8_t rspCmd, uint8_t completionCode);

    // MD5(password, session ID, message, sequence number, password).
    const uint8_t* BuildMsgAuthCode(uint32_t sessionSequenceNumber, const uint8_t* message,
                                    size_t messageLength);
    // Builds a request datagram into out (IPMI_LAN_MAX_REQUEST_DATAGRAM bytes); returns its length.
    size_t FrameRequest(uint8_t rsSA, uint8_t rqSA, uint16_t netFnLun, uint8_t cmd, const uint8_t* data,
                        uint16_t dataLength, uint8_t* out);
    // After a request went out: rqSeq + 1 modulo 64, the session sequence number + 1 (never 0)
    // while authenticated.
    void AdvanceSequenceNumbers();
    // Checks one received datagram and takes its response apart (no socket involved).
    // IPMI_LAN_NOT_OUR_REPLY: another authentication type, session ID, authentication code, or an
    // rqSeq outside rqSeqs; nothing is copied then.
    uint16_t ParseResponseDatagram(const uint8_t* datagram, size_t datagramLength, uint64_t rqSeqs,
                                   uint16_t* netFnLun, uint8_t* cmd, uint8_t* completionCode,
                                   uint16_t* length, uint8_t* data, uint8_t* rawCopy);
    // The session set-up on the open socket: challenge, MD5 activation, privilege level.
    uint16_t OpenSessionLAN(const char* user, const char* password, uint8_t privilegeLevel);
    // Close Session when a session is held.
    void CloseSessionLAN();

protected:
    ~IPMI_LAN_FRAME() = default;
    // One exchange of the session set-up over the socket.
    virtual uint16_t SessionExchange(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                                     uint8_t* buffer) = 0;
    // The Linux session insists on the privilege level asked for; the Windows one only asks.
    bool PrivilegeLevelRequired = true;

private:
    uint16_t SessionCommand(uint8_t cmd, uint16_t reqLength, uint16_t room, uint16_t* length, uint8_t* buffer);
};
