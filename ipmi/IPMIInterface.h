// The IPMI transport of the Linux build: the OpenIPMI device or an IPMI 1.5 LAN session
// (RMCP, UDP port 623, MD5 authentication). Other builds put their own transports below the
// command layer's interface, IPMI_TRANSPORT, without this header.
#pragma once
#include <cstddef>
#include <cstdint>

#include "IPMILAN.h"
#include "IPMITRANSPORT.h"

#include <sys/socket.h>

class CIPMI_INTERFACE : public IPMI_TRANSPORT, public IPMI_LAN_FRAME {
public:
    uint32_t Type;
    uint16_t BmcAddr;
    int32_t DeviceDescriptor;
    int32_t Socket;
    sockaddr_storage PeerAddress;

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
    int LastRequestRqSeq() const override { return Type == IPMI_TRANSPORT_LAN ? (RqSeq + 63) & 63 : -1; }


    // LAN path.
    uint16_t InitializeInterfaceLAN(const char* host, const char* user, const char* password,
                                    uint8_t privilegeLevel);
    void ReleaseInterfaceLAN();
    uint16_t SendRequestReceiveResponseMessageLAN(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength,
                                                  uint16_t* length, uint8_t* buffer);
    // Waits for the reply whose rqSeq is one of rqSeqs (RqSeqBit), from the BMC's address and port;
    // other datagrams are dropped while the wait goes on.
    uint16_t ReceiveResponseMessageLAN(uint64_t rqSeqs, uint16_t* netFnLun, uint8_t* cmd,
                                       uint8_t* completionCode, uint16_t* length, uint8_t* data,
                                       uint8_t* rawCopy);
    // True when a datagram's sender is the BMC's address and port.
    bool IsPeer(const sockaddr_storage& sender) const;
    // Builds a request datagram into out (at least 37 + 248 bytes); returns its length.
    size_t BuildRequestDatagram(uint16_t netFnLun, uint8_t cmd, const uint8_t* data,
                                uint16_t dataLength, uint8_t* out);

    // Local OpenIPMI device path.
    uint16_t InitializeInterfaceOpenIPMI();
    void ReleaseInterfaceOpenIPMI();
    uint16_t SendRequestReceiveResponseMessageOpenIPMI(uint16_t netFnLun, uint8_t cmd,
                                                       uint16_t reqLength, uint16_t* length,
                                                       uint8_t* buffer);

protected:
    uint16_t SessionExchange(uint16_t netFnLun, uint8_t cmd, uint16_t reqLength, uint16_t* length,
                             uint8_t* buffer) override;
};
