// Test support: IPMB messages and LAN response datagrams as a BMC would send them.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "IPMIInterface.h"

// Puts a transport into an active MD5 session.
inline void SetSession(CIPMI_INTERFACE& lan, const char* password, uint32_t sessionId, uint32_t sequence)
{
    memset(lan.Password, 0, sizeof lan.Password);
    memcpy(lan.Password, password, strlen(password));
    lan.AuthType = IPMI_AUTH_MD5;
    lan.SessionId = sessionId;
    lan.SessionSequenceNumber = sequence;
}

// rqSA (or channel), netFn/LUN, check 1, rsSA, rqSeq/LUN, cmd, cc, data, check 2.
inline std::vector<uint8_t> IpmbMessage(uint8_t rqSA, uint8_t netFnLun, uint8_t rsSA, uint8_t seqLun, uint8_t cmd,
                                        uint8_t cc, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> m = {rqSA, netFnLun, 0, rsSA, seqLun, cmd, cc};
    m[2] = ZeroChecksum(m.data(), 2);
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(ZeroChecksum(m.data() + 3, m.size() - 3));
    return m;
}

// A datagram carrying the message, authenticated as the transport's session expects
// (authType -1: the transport's own type).
inline std::vector<uint8_t> ResponseRaw(CIPMI_INTERFACE& lan, const std::vector<uint8_t>& message, uint32_t sequence,
                                        int authType = -1)
{
    const uint8_t type = authType < 0 ? lan.AuthType : uint8_t(authType);
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x07, type};
    d.resize(13);
    PutLe32(d.data() + 5, sequence);
    PutLe32(d.data() + 9, lan.SessionId);
    if (type != IPMI_AUTH_NONE) {
        const uint8_t* code = lan.BuildMsgAuthCode(sequence, message.data(), message.size());
        d.insert(d.end(), code, code + 16);
    }
    d.push_back(uint8_t(message.size()));
    d.insert(d.end(), message.begin(), message.end());
    return d;
}

inline std::vector<uint8_t> ResponseDatagram(CIPMI_INTERFACE& lan, uint8_t netFnLun, uint8_t cmd, uint8_t cc,
                                             const std::vector<uint8_t>& data, uint32_t sequence,
                                             uint8_t seqLun = 0x00, int authType = -1)
{
    return ResponseRaw(lan, IpmbMessage(0x81, netFnLun, 0x20, seqLun, cmd, cc, data), sequence, authType);
}
